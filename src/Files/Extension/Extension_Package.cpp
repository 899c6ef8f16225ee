/*
 * Keeps the extension packages in one resizable array and answers questions about their functions,
 * versions and options. A package owns its files and options, a file owns its functions, and
 * deleting or shrinking an owner deletes what it held. Resizing the package array also hands the
 * two function lookups to the function table. Option values are stored as base64 text and decoded
 * anew at each read into a value the reader's caller frees. The readers that return plain text
 * first put it in a store that outlives that value.
 */
#include "Files/Extension/Extension_Package.h"

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ExtensionTable.h"
#include "Files/Code/Code_Object.h"
#include "Files/Support/Support_Base64.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Random.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Frees the old copy and stores a new one.
void Replace(char** field, const char* text)
{
    // The old copy goes first, so text must not point into the field being replaced.
    if (*field)
        Runtime_Free(*field);
    *field = String_Duplicate(text);
}

void Free(char** field)
{
    if (*field)
        Runtime_Free(*field);
    *field = nullptr;
}

// The one resizing rule of the three record arrays.
template <class T>
void Resize(T**& items, int32_t& capacity, int32_t& count, int32_t n)
{
    if (n < 0)
        n = 0;
    // Shrinking from 5 to 2 deletes records 2, 3 and 4 while the array still holds their pointers.
    // Growing from 2 to 4 skips this loop and creates records 2 and 3 below.
    for (int32_t i = n; i < count; ++i) {
        delete items[i];
        items[i] = nullptr;
    }
    if (n == 0) {
        MemoryManager_Free(items);
        items = nullptr;
    } else {
        // items is a reference to the owner's member, so the owner sees the new address if the
        // block moves.
        MemoryManager_ReallocVar(reinterpret_cast<void**>(&items), sizeof(T*) * static_cast<uint64_t>(n), __FILE__,
                                 __LINE__);
    }
    capacity = n;
    // The packages' searches use the slots below the count without a null test, so each new slot
    // needs a record before the count is raised.
    for (int32_t i = count; i < n; ++i)
        items[i] = new T();
    count = n;
}

CExtensionPackage** s_packages = nullptr;
int32_t s_packageCount = 0;

void Undefined(RValue* result)
{
    result->v64 = 0;
    result->kind = VALUE_UNDEFINED;
}

constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// Texts handed to native code stay alive until the run ends; equal texts
// share one copy, so the set grows only with distinct texts. A set's
// elements never move (a vector's short strings would, as it grows), and
// libraries may ask from their own threads, hence the lock.
const char* Keep(const char* text)
{
    static std::mutex lock;
    static std::unordered_set<std::string> kept;
    const std::lock_guard<std::mutex> hold(lock);
    // emplace returns the element already present when the text is known, so equal texts give the
    // same pointer. A null text is kept as an empty one.
    return kept.emplace(text ? text : "").first->c_str();
}

}  // namespace

// ---- CExtensionFunction ----

CExtensionFunction::CExtensionFunction()
{
    // The array has no initialiser in the class, so without this loop the types would be
    // indeterminate.
    for (int32_t& t : m_argTypes)
        t = EXTENSION_TYPE_NUMBER;
}

CExtensionFunction::~CExtensionFunction()
{
    Free(&m_name);
    Free(&m_externalName);
    Free(&m_text);
}

void CExtensionFunction::SetName(const char* text) { Replace(&m_name, text); }
void CExtensionFunction::SetExternalName(const char* text) { Replace(&m_externalName, text); }
void CExtensionFunction::SetText(const char* text) { Replace(&m_text, text); }

// ---- CExtensionFile ----

CExtensionFile::~CExtensionFile()
{
    SetFunctionCount(0);
    Free(&m_fileName);
    Free(&m_initName);
    Free(&m_finalName);
}

// The constructor calls this too; the member initialisers have set the pointers to null by then,
// so there is nothing to free on a new record.
void CExtensionFile::Reset()
{
    Free(&m_fileName);
    Free(&m_initName);
    Free(&m_finalName);
    m_kind = 0;
    SetFunctionCount(0);
}

void CExtensionFile::SetFunctionCount(int32_t n) { Resize(m_functions, m_functionCapacity, m_functionCount, n); }
void CExtensionFile::SetFileName(const char* text) { Replace(&m_fileName, text); }
void CExtensionFile::SetFinalName(const char* text) { Replace(&m_finalName, text); }

// ---- CExtensionOption ----

CExtensionOption::~CExtensionOption()
{
    Free(&m_name);
    Free(&m_value);
}

void CExtensionOption::SetName(const char* text) { Replace(&m_name, text); }
void CExtensionOption::SetValue(const char* text) { Replace(&m_value, text); }

void CExtensionOption::Decode(RValue* result) const
{
    const char* text = m_value ? m_value : "";
    const uint64_t length = std::strlen(text);
    // The decoder writes at most size bytes and a NUL: (3 / 4 of the text)
    // plus slack always holds both.
    const uint64_t size = length * 3 / 4 + 4;
    uint8_t* block = static_cast<uint8_t*>(MemoryManager_Alloc(size, __FILE__, __LINE__, true));
    if (!block) {
        Undefined(result);
        return;
    }
    // Eight characters of text give a size of 10. They decode to at most 6 bytes, and the decoder
    // is told 9, which leaves one byte of the block for the NUL.
    Base64_DecodeToBuffer(text, static_cast<int32_t>(size - 1), block, true);
    const char* decoded = reinterpret_cast<const char*>(block);
    switch (m_kind) {
    // The comparison is exact, so "true" or "1" decodes to false.
    case EXTENSION_OPTION_BOOL: result->FromBool(std::strcmp(decoded, "True") == 0); break;
    // strtod reads the leading number and gives 0 when there is none, so "12abc" becomes 12.
    case EXTENSION_OPTION_REAL: result->FromReal(std::strtod(decoded, nullptr)); break;
    case EXTENSION_OPTION_STRING: Value_InitString(result, decoded); break;
    default: Undefined(result); break;
    }
    MemoryManager_Free(block);
}

// ---- CExtensionPackage ----

CExtensionPackage::~CExtensionPackage()
{
    SetFileCount(0);
    SetOptionCount(0);
    Free(&m_name);
    Free(&m_version);
    Free(&m_originName);
    Free(&m_fourthText);
}

void CExtensionPackage::Reset()
{
    Free(&m_name);
    Free(&m_version);
    Free(&m_fourthText);
    char origin[32];
    // "temp" and a 32-bit number take at most 15 characters and a NUL, well within the buffer.
    std::snprintf(origin, sizeof origin, "temp%d", Random_Int(999));
    Replace(&m_originName, origin);
    SetFileCount(0);
    SetOptionCount(0);
}

void CExtensionPackage::SetFileCount(int32_t n) { Resize(m_files, m_fileCapacity, m_fileCount, n); }
void CExtensionPackage::SetOptionCount(int32_t n) { Resize(m_options, m_optionCapacity, m_optionCount, n); }
void CExtensionPackage::SetName(const char* text) { Replace(&m_name, text); }
void CExtensionPackage::SetVersion(const char* text) { Replace(&m_version, text); }
void CExtensionPackage::SetOriginName(const char* text) { Replace(&m_originName, text); }
void CExtensionPackage::SetFourthText(const char* text) { Replace(&m_fourthText, text); }

CExtensionFunction* CExtensionPackage::FindFunctionById(int32_t id) const
{
    for (int32_t f = 0; f < m_fileCount; ++f)
        for (int32_t i = 0; i < m_files[f]->GetFunctionCount(); ++i)
            if (m_files[f]->GetFunction(i)->GetId() == id)
                return m_files[f]->GetFunction(i);
    return nullptr;
}

CExtensionFunction* CExtensionPackage::FindFunctionByName(const char* text) const
{
    if (!text)
        return nullptr;
    for (int32_t f = 0; f < m_fileCount; ++f) {
        for (int32_t i = 0; i < m_files[f]->GetFunctionCount(); ++i) {
            CExtensionFunction* function = m_files[f]->GetFunction(i);
            const char* external = function->GetExternalName();
            const char* name = function->GetName();
            // Both names of one function are tested before the next function, so an earlier
            // function matched by its plain name wins over a later one matched by its external
            // name.
            if ((external && std::strcmp(external, text) == 0) || (name && std::strcmp(name, text) == 0))
                return function;
        }
    }
    return nullptr;
}

CExtensionOption* CExtensionPackage::FindOption(const char* name) const
{
    if (!name)
        return nullptr;
    // Options without a name are passed over, and of two with equal names the earlier is returned.
    for (int32_t i = 0; i < m_optionCount; ++i)
        if (m_options[i]->GetName() && std::strcmp(m_options[i]->GetName(), name) == 0)
            return m_options[i];
    return nullptr;
}

// ---- The package array ----

int32_t Extension_GetPackageCount() { return s_packageCount; }

CExtensionPackage* Extension_GetPackage(int32_t index)
{
    // Null means either an index outside the array or a slot not filled yet; callers treat both as
    // no package.
    return index >= 0 && index < s_packageCount ? s_packages[index] : nullptr;
}

// Unlike Resize, growth leaves the new slots null for Extension_SetPackage to fill, so code
// walking the array must test each entry. Pointers to removed packages are dead after this call.
void Extension_SetPackageCount(int32_t n)
{
    if (n < 0)
        n = 0;
    for (int32_t i = n; i < s_packageCount; ++i)
        delete s_packages[i];
    if (n == 0) {
        MemoryManager_Free(s_packages);
        s_packages = nullptr;
    } else {
        MemoryManager_ReallocVar(reinterpret_cast<void**>(&s_packages), sizeof(CExtensionPackage*) * static_cast<uint64_t>(n),
                                 __FILE__, __LINE__);
        for (int32_t i = s_packageCount; i < n; ++i)
            s_packages[i] = nullptr;
    }
    s_packageCount = n;
    // A package can only be stored once the array has room for it, so installing the lookups here
    // puts them in place before there is anything to find.
    Extension_InstallFunctionLookup();
}

void Extension_SetPackage(int32_t index, CExtensionPackage* package)
{
    if (index < 0 || index >= s_packageCount) {
        // Ownership passes even with a bad index: the package is deleted, and the caller must not
        // use it afterwards.
        delete package;
        return;
    }
    // Deleting an empty slot does nothing. The package passed in must not be the one already
    // stored here, as that one is destroyed first.
    delete s_packages[index];
    s_packages[index] = package;
}

void Extension_ClearPackages() { Extension_SetPackageCount(0); }

int32_t Extension_AddPackage(const char* name, const char* version)
{
    const int32_t index = s_packageCount;
    // The slot has to exist first, because Extension_SetPackage deletes a package whose index lies
    // outside the array.
    Extension_SetPackageCount(index + 1);
    auto* package = new CExtensionPackage();
    package->SetName(name ? name : "");
    package->SetVersion(version ? version : "");
    Extension_SetPackage(index, package);
    return index;
}

void Extension_AddPackageOption(int32_t index, const char* name, const char* value)
{
    CExtensionPackage* package = Extension_GetPackage(index);
    if (!package)
        return;
    const int32_t n = package->GetOptionCount();
    package->SetOptionCount(n + 1);
    CExtensionOption* option = package->GetOption(n);
    option->SetName(name ? name : "");
    option->SetKind(EXTENSION_OPTION_STRING);
    const char* text = value ? value : "";
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    // Decode expects base64, so the plain text is encoded before it is stored. Each started group
    // of 3 bytes becomes 4 characters: 5 bytes need 4 * (7 / 3) + 1 = 9, eight characters and the
    // NUL.
    std::vector<char> encoded(static_cast<size_t>(4 * ((length + 2) / 3) + 1));
    Base64_EncodeToBuffer(reinterpret_cast<const uint8_t*>(text), length, encoded.data(),
                          static_cast<int32_t>(encoded.size()));
    option->SetValue(encoded.data());
}

int32_t Extension_FindPackage(const char* name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < s_packageCount; ++i)
        if (s_packages[i] && s_packages[i]->GetName() && std::strcmp(s_packages[i]->GetName(), name) == 0)
            return i;
    return -1;
}

int32_t Extension_FindPackageFunction(const char* name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < s_packageCount; ++i) {
        if (!s_packages[i])
            continue;
        const CExtensionFunction* function = s_packages[i]->FindFunctionByName(name);
        // A negative id counts as no match and the search moves to the next package; further
        // functions of that name in this package are not tried.
        if (function && function->GetId() >= 0)
            return function->GetId();
    }
    return -1;
}

const char* Extension_GetPackageFunctionName(int32_t id)
{
    const char* found = nullptr;
    for (int32_t i = 0; i < s_packageCount; ++i) {
        if (!s_packages[i])
            continue;
        const CExtensionFunction* function = s_packages[i]->FindFunctionById(id);
        if (!function)
            continue;
        const char* name = function->GetName();
        if (name && *name)
            return name;
        // Remembers that the id exists although its name is empty, which the caller can tell from
        // null, while a later package may still supply a name.
        found = "";
    }
    return found;
}

void Extension_InstallFunctionLookup()
{
    Code_ExtensionSetPackageLookup(&Extension_FindPackageFunction, &Extension_GetPackageFunctionName);
}

bool Extension_PackageExists(int32_t package) { return Extension_GetPackage(package) != nullptr; }

void Extension_GetVersion(int32_t index, RValue* result)
{
    const CExtensionPackage* p = Extension_GetPackage(index);
    if (p)
        Value_InitString(result, p->GetVersion() ? p->GetVersion() : "");
    else
        Undefined(result);
}

void Extension_GetOptions(int32_t index, ZRObjectBase* into)
{
    const CExtensionPackage* p = Extension_GetPackage(index);
    if (!p || !into)
        return;
    for (int32_t i = 0; i < p->GetOptionCount(); ++i) {
        const CExtensionOption* option = p->GetOption(i);
        const char* name = option->GetName() ? option->GetName() : "";
        // Looked up again by name: of two options with one name both
        // members take the first one's value.
        const CExtensionOption* first = p->FindOption(name);
        // FindOption passes over options without a name, so for one of those it can return null,
        // and the option then decodes itself.
        RValue value;
        (first ? first : option)->Decode(&value);
        into->SetValueByName(name, &value, kMemberFlags);
        value.FreeValue();
    }
}

void Extension_GetOptionCount(int32_t index, RValue* result)
{
    const CExtensionPackage* p = Extension_GetPackage(index);
    if (p)
        result->FromReal(static_cast<double>(p->GetOptionCount()));
    else
        Undefined(result);
}

void Extension_GetOptionNames(int32_t index, RValue* result)
{
    const CExtensionPackage* p = Extension_GetPackage(index);
    if (!p) {
        Undefined(result);
        return;
    }
    // A package without options gives an empty array, which differs from the undefined given for a
    // missing package.
    Value_MakeArray(result);
    for (int32_t i = 0; i < p->GetOptionCount(); ++i) {
        RValue name;
        Value_InitString(&name, p->GetOption(i)->GetName() ? p->GetOption(i)->GetName() : "");
        // Position i matches GetOption(i), so the names come in stored order and repeated names
        // are kept.
        ValueArray_Put(result, &name, nullptr, i);
        name.FreeValue();
    }
}

void Extension_GetPackageOption(int32_t index, const char* option, RValue* result)
{
    const CExtensionPackage* p = Extension_GetPackage(index);
    // A missing package leaves found null, so it ends as undefined just like an unknown option
    // name.
    const CExtensionOption* found = p ? p->FindOption(option) : nullptr;
    if (found)
        found->Decode(result);
    else
        Undefined(result);
}

void Extension_GetOptionValue(RValue* result, const char* package, const char* option)
{
    // An unknown package name gives index -1, which the callee answers with undefined, so no check
    // is needed here.
    Extension_GetPackageOption(Extension_FindPackage(package), option, result);
}

double Extension_GetOptionReal(const char* package, const char* option)
{
    RValue value;
    Extension_GetOptionValue(&value, package, option);
    // Number and boolean options have a real payload; the others read as 0.
    const uint32_t kind = value.kind & KIND_MASK;
    // Read before the value is freed. A string option holding "5" gives 0.0, as no text is parsed
    // here.
    const double real = kind == VALUE_REAL || kind == VALUE_BOOL ? value.real : 0.0;
    value.FreeValue();
    return real;
}

const char* Extension_GetOptionString(const char* package, const char* option)
{
    RValue value;
    Extension_GetOptionValue(&value, package, option);
    // Kept before the value is freed, since the text may belong to it.
    const char* text = Keep(Arg_GetString(&value, 0));
    value.FreeValue();
    return text;
}

const char* Extension_GetVersionString(const char* package)
{
    RValue value;
    // An unknown package gives index -1 and so an undefined value. As above, the text is kept
    // before the value is freed.
    Extension_GetVersion(Extension_FindPackage(package), &value);
    const char* text = Keep(Arg_GetString(&value, 0));
    value.FreeValue();
    return text;
}
