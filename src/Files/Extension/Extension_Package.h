// The extension packages named by the game data (EXTN): each a bundle of
// files (native libraries or script files) with the functions they offer,
// their initialisation and finalisation functions, and typed options.
// Looked up by name and id for the function table, the extension_* built-ins
// and the runner interface table. Main thread only.
//
// Every text a record holds is its own copy (String_Duplicate), freed with
// the record. Packages are read once and live for the whole run.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

class ZRObjectBase;
class CExtensionPackage;

constexpr int32_t EXTENSION_MAX_ARGS = 16;
// Argument and result type codes of a function record.
constexpr int32_t EXTENSION_TYPE_TEXT = 1;
constexpr int32_t EXTENSION_TYPE_NUMBER = 2;
// A call kind of 12 selects the plain call convention, any other the
// decorated one.
constexpr int32_t EXTENSION_CALL_KIND_PLAIN = 12;
// Option kinds.
constexpr int32_t EXTENSION_OPTION_BOOL = 0;
constexpr int32_t EXTENSION_OPTION_REAL = 1;
constexpr int32_t EXTENSION_OPTION_STRING = 2;

class CExtensionFunction {
public:
    CExtensionFunction();
    virtual ~CExtensionFunction();
    CExtensionFunction(const CExtensionFunction&) = delete;
    CExtensionFunction& operator=(const CExtensionFunction&) = delete;

    const char* GetName() const { return m_name; }
    void SetName(const char* text);
    const char* GetExternalName() const { return m_externalName; }
    void SetExternalName(const char* text);
    int32_t GetCallKind() const { return m_callKind; }
    void SetCallKind(int32_t kind) { m_callKind = kind; }
    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }
    // -1 until set; may exceed EXTENSION_MAX_ARGS (only the first 16 types
    // are kept).
    int32_t GetArgCount() const { return m_argCount; }
    void SetArgCount(int32_t count) { m_argCount = count; }
    int32_t GetArgType(int32_t i) const { return i >= 0 && i < EXTENSION_MAX_ARGS ? m_argTypes[i] : EXTENSION_TYPE_NUMBER; }
    void SetArgType(int32_t i, int32_t type)
    {
        if (i >= 0 && i < EXTENSION_MAX_ARGS)
            m_argTypes[i] = type;
    }
    int32_t GetReturnType() const { return m_returnType; }
    void SetReturnType(int32_t type) { m_returnType = type; }
    const char* GetText() const { return m_text; }
    void SetText(const char* text);
    CExtensionPackage* GetPackage() const { return m_package; }
    void SetPackage(CExtensionPackage* package) { m_package = package; }

private:
    char* m_name = nullptr;
    char* m_externalName = nullptr;
    int32_t m_callKind = 0;
    int32_t m_id = 0;
    int32_t m_argCount = -1;
    int32_t m_argTypes[EXTENSION_MAX_ARGS];
    int32_t m_returnType = EXTENSION_TYPE_NUMBER;
    char* m_text = nullptr;  // owned, never set by loading
    CExtensionPackage* m_package = nullptr;
};

class CExtensionFile {
public:
    CExtensionFile() { Reset(); }
    virtual ~CExtensionFile();
    CExtensionFile(const CExtensionFile&) = delete;
    CExtensionFile& operator=(const CExtensionFile&) = delete;

    // Texts cleared, kind 0, no functions.
    void Reset();
    // n below 0 counts as 0; records at n and above are deleted, new
    // positions get default records.
    void SetFunctionCount(int32_t n);
    int32_t GetFunctionCount() const { return m_functionCount; }
    CExtensionFunction* GetFunction(int32_t i) const
    {
        return i >= 0 && i < m_functionCount ? m_functions[i] : nullptr;
    }

    const char* GetFileName() const { return m_fileName; }
    void SetFileName(const char* text);
    int32_t GetKind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }
    const char* GetInitName() const { return m_initName; }
    // Stores without freeing an old copy: set once, on a fresh record.
    void SetInitName(const char* text) { m_initName = String_Duplicate(text); }
    const char* GetFinalName() const { return m_finalName; }
    void SetFinalName(const char* text);

private:
    char* m_fileName = nullptr;
    int32_t m_kind = 0;
    char* m_initName = nullptr;
    char* m_finalName = nullptr;
    int32_t m_functionCapacity = 0;
    CExtensionFunction** m_functions = nullptr;
    int32_t m_functionCount = 0;
};

class CExtensionOption {
public:
    CExtensionOption() = default;
    virtual ~CExtensionOption();
    CExtensionOption(const CExtensionOption&) = delete;
    CExtensionOption& operator=(const CExtensionOption&) = delete;

    const char* GetName() const { return m_name; }
    void SetName(const char* text);
    // The stored (base64) text.
    const char* GetValue() const { return m_value; }
    void SetValue(const char* text);
    int32_t GetKind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }
    // The decoded value: kind 0 a bool (true only for "True"), 1 a real,
    // 2 a string; any other kind undefined.
    void Decode(RValue* result) const;

private:
    char* m_name = nullptr;
    char* m_value = nullptr;
    int32_t m_kind = 0;
};

class CExtensionPackage {
public:
    CExtensionPackage() { Reset(); }
    virtual ~CExtensionPackage();
    CExtensionPackage(const CExtensionPackage&) = delete;
    CExtensionPackage& operator=(const CExtensionPackage&) = delete;

    // Texts cleared, the origin "temp%d" with a random number below 999,
    // no files, no options.
    void Reset();
    void SetFileCount(int32_t n);
    void SetOptionCount(int32_t n);
    int32_t GetFileCount() const { return m_fileCount; }
    CExtensionFile* GetFile(int32_t i) const { return i >= 0 && i < m_fileCount ? m_files[i] : nullptr; }
    int32_t GetOptionCount() const { return m_optionCount; }
    CExtensionOption* GetOption(int32_t i) const { return i >= 0 && i < m_optionCount ? m_options[i] : nullptr; }

    // The first function over files and their functions in order.
    CExtensionFunction* FindFunctionById(int32_t id) const;
    // Whose external name or name equals the text.
    CExtensionFunction* FindFunctionByName(const char* text) const;
    CExtensionOption* FindOption(const char* name) const;

    const char* GetName() const { return m_name; }
    void SetName(const char* text);
    const char* GetVersion() const { return m_version; }
    void SetVersion(const char* text);
    const char* GetOriginName() const { return m_originName; }
    void SetOriginName(const char* text);
    const char* GetFourthText() const { return m_fourthText; }
    void SetFourthText(const char* text);

private:
    char* m_name = nullptr;
    char* m_version = nullptr;
    char* m_originName = nullptr;
    char* m_fourthText = nullptr;  // kept, not used
    int32_t m_fileCapacity = 0;
    CExtensionFile** m_files = nullptr;
    int32_t m_fileCount = 0;
    int32_t m_optionCapacity = 0;
    CExtensionOption** m_options = nullptr;
    int32_t m_optionCount = 0;
};

// ---- The package array (entries may be null) ----
int32_t Extension_GetPackageCount();
CExtensionPackage* Extension_GetPackage(int32_t index);
// Resizes the array to n entries: entries kept, new ones null, removed ones
// deleted.
void Extension_SetPackageCount(int32_t n);
// Stores a package at index (the array takes ownership; an old entry is
// deleted).
void Extension_SetPackage(int32_t index, CExtensionPackage* package);
void Extension_ClearPackages();

// Test and tool seams: a package with its name and version appended; an
// option added to it becomes a string option holding the text.
int32_t Extension_AddPackage(const char* name, const char* version);
void Extension_AddPackageOption(int32_t package, const char* name, const char* value);

// Index of the first package whose name equals the text exactly; -1 if none.
int32_t Extension_FindPackage(const char* name);
// The package functions' lookups behind the function table (installed into
// it by Extension_InstallFunctionLookup): an id (-1 if none) and a name
// (the first non-empty over packages; "" when every match is empty; null
// when nothing matches).
int32_t Extension_FindPackageFunction(const char* name);
const char* Extension_GetPackageFunctionName(int32_t id);
void Extension_InstallFunctionLookup();

// Each answers undefined for an index outside the table.
void Extension_GetVersion(int32_t package, RValue* result);
// Whether the index names a package.
bool Extension_PackageExists(int32_t package);
// One member per option into the caller's new struct (two options of one
// name both take the first one's value).
void Extension_GetOptions(int32_t package, ZRObjectBase* into);
void Extension_GetOptionCount(int32_t package, RValue* result);
void Extension_GetOptionNames(int32_t package, RValue* result);
// Undefined also when no option has that name.
void Extension_GetPackageOption(int32_t package, const char* option, RValue* result);

// The runner interface table's readers, by package and option name.
void Extension_GetOptionValue(RValue* result, const char* package, const char* option);
double Extension_GetOptionReal(const char* package, const char* option);
// Texts stay valid after the call.
const char* Extension_GetOptionString(const char* package, const char* option);
const char* Extension_GetVersionString(const char* package);
