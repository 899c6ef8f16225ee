/*
 * Binds functions of native libraries to numbered records and calls them with script values. A
 * definition resolves the library name inside the game folder, loads it or reuses the module of a
 * live record, looks up the symbol and prepares a libffi description from the argument types. A
 * call goes by index to that record and either passes the values straight to a native function or
 * converts them to doubles and text pointers for libffi. Records of one path share one load, so a
 * free releases the module once and clears it in each of them. Indices stay valid until
 * DLL_FreeAll.
 */
#include "Files/Extension/Extension_Dll.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Option/Option_Main.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/cArray.h"
#include "Shim/Process/Process_Library.h"

#include <ffi.h>

#include <cstdio>
#include <cstring>
#include <string>

// The libffi description of one record's call, made when its types are set.
struct DLL_CallDescription {
    ffi_cif cif;
    // ffi_prep_cif stores a pointer to this array rather than a copy, so it must live as long as
    // the cif and at a fixed address. That is why both sit in one heap object.
    ffi_type* args[DLL_MAX_ARGS];
};

namespace {

// The library name variants tried after the name itself, on the name
// without its extension; the last two are this platform's own names.
constexpr const char* kNamePatterns[] = {
    "lib%s.dll", "%s_x64.dll", "lib%s_x64.dll", "%s_arm.dll", "lib%s_arm.dll",
    "%s_arm64.dll", "lib%s_arm64.dll", "lib%s.so", "%s.so",
};

// DLL_FindSymbol puts the bare function name in place of %s. A symbol found under this name is
// called through NativeFunction.
constexpr const char* kNativeSignature = "?%s@@YAXAEAURValue@@PEAVCInstance@@1HPEAU1@@Z";

// The position in this array is the index handed to callers. The array grows ahead of use, so
// s_count, not its length, says which slots hold records.
cOwningArrayDelete<DLL_RFunction*> s_functions;
int32_t s_count = 0;

// The last path inspected after a load failure and what was found.
std::string s_inspectedPath;
std::string s_inspectedReason;

// Null becomes an empty string, so the record's strings can go to strcmp without a null test.
char* Copy(const char* text) { return String_Duplicate(text ? text : ""); }

// Rebuilds the call description from the record's argc, types and resultType, so it has to run
// after they change. On failure call stays null, which makes DLL_Call skip the function. Native
// functions need no description because they are called through a plain function pointer.
bool Prepare(DLL_RFunction& f)
{
    delete f.call;
    f.call = nullptr;
    if (f.convention == DLL_CONVENTION_NATIVE || f.argc < 0 || f.argc > DLL_MAX_ARGS)
        return false;
    auto* call = new DLL_CallDescription();
    // Up to 4 arguments each takes its own type; from 5 on all are numbers.
    for (int32_t i = 0; i < f.argc; ++i)
        call->args[i] = f.argc <= 4 && f.types[i] == DLL_TYPE_TEXT ? &ffi_type_pointer : &ffi_type_double;
    ffi_type* result = f.resultType == DLL_TYPE_TEXT ? &ffi_type_pointer : &ffi_type_double;
    if (ffi_prep_cif(&call->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(f.argc), result, call->args) != FFI_OK) {
        delete call;
        return false;
    }
    f.call = call;
    return true;
}

// Types 1 and 0 give "1, 0", for the message about a missing function.
std::string TypesText(int32_t argc, const int32_t* types)
{
    std::string text;
    for (int32_t i = 0; i < argc && i < DLL_MAX_ARGS; ++i)
        text += (i ? ", " : "") + std::to_string(types[i]);
    return text;
}

// The name refers to a place outside the game folder.
bool LeavesFolder(const char* name)
{
    // A leading slash of either kind or a drive prefix such as "C:" makes the name absolute.
    if (name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':'))
        return true;
    const std::string text = name;
    // Looks at each part between slashes of either kind. "a/../b" has the parts "a", ".." and "b"
    // and is refused, while "a..b" is one part and passes. At the last part start becomes size +
    // 1, which ends the loop.
    for (size_t start = 0; start <= text.size();) {
        const size_t end = text.find_first_of("/\\", start);
        const size_t stop = end == std::string::npos ? text.size() : end;
        if (text.compare(start, stop - start, "..") == 0)
            return true;
        start = stop + 1;
    }
    return false;
}

using NativeFunction = void (*)(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
using RegisterCallbacksFunction = void (*)(void*, void*, void*, void*);

// The typed locals let the compiler check each routine's signature before the casts to void* erase
// it. The library receives them by position, so their order must not change.
void RegisterCallbacks(void* address)
{
    HTTP_REQ_CONTEXT* (*post)(int32_t, int32_t) = &Async_PostEvent;
    int32_t (*create)(int32_t, ...) = &CreateDsMap;
    bool (*addReal)(int32_t, const char*, double) = &DsMap_AddReal;
    bool (*addString)(int32_t, const char*, const char*) = &DsMap_AddString;
    reinterpret_cast<RegisterCallbacksFunction>(address)(reinterpret_cast<void*>(post), reinterpret_cast<void*>(create),
                                                          reinterpret_cast<void*>(addReal),
                                                          reinterpret_cast<void*>(addString));
}

// Several records can share a module, so DLL_Define asks this before it gives a load back.
bool Held(const void* module)
{
    for (int32_t i = 0; i < s_count; ++i)
        if (s_functions[static_cast<uint64_t>(i)] && s_functions[static_cast<uint64_t>(i)]->module == module)
            return true;
    return false;
}

}  // namespace

DLL_RFunction::DLL_RFunction()
    : library(nullptr), module(nullptr), name(nullptr), address(nullptr), convention(0), argc(0), types{},
      resultType(DLL_TYPE_NUMBER), call(nullptr)
{
}

// The module is not released here, since other records may share it; DLL_Free and DLL_FreeAll do
// that. The body has to stay where DLL_CallDescription is complete, or delete could not destroy it
// properly.
DLL_RFunction::~DLL_RFunction()
{
    Runtime_Free(library);
    Runtime_Free(name);
    delete call;
}

DLL_RFunction* DLL_GetFunction(int32_t index) { return index >= 0 && index < s_count ? s_functions.Get(static_cast<uint64_t>(index)) : nullptr; }

int32_t DLL_GetFunctionCount() { return s_count; }

void DLL_ResolvePath(const char* name, char* out, int32_t size)
{
    if (size <= 0)
        return;
    // Set first, so that each refusal below leaves an empty path, which DLL_LoadLibrary then
    // treats as a missing file.
    out[0] = 0;
    if (!name || !*name || LeavesFolder(name))
        return;
    char path[DLL_PATH_SIZE];
    if (LoadSave_BundleFileName(path, sizeof path, name) != 0 || !path[0])
        return;
    // A path without a folder part must never send the loader searching.
    const bool bare = !std::strchr(path, '/');
    std::snprintf(out, static_cast<size_t>(size), "%s%s", bare ? "./" : "", path);
}

void* DLL_LoadLibrary(const char* path)
{
    void* module = nullptr;
    const char* reasonOfLoader = "";
    if (path && *path && File_Exists(path)) {
        const std::u16string wide = ShimProcess_ToUtf16(path, std::strlen(path));
        module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
        if (module)
            return module;
        reasonOfLoader = Shim_GetLibraryLoadReason();
    } else {
        // Gives the code below an error to report when the loader was not asked at all, so both
        // kinds of failure share one log line.
        SetLastError(ERROR_MOD_NOT_FOUND);
    }
    // Read before the calls below can replace the thread's last error.
    const DWORD code = GetLastError();
    char text[512];
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0x409, text,
                       sizeof text, nullptr) == 0)
        std::strcpy(text, "?");
    // System messages end with a line break, which would split the log line.
    size_t length = std::strlen(text);
    while (length && (text[length - 1] == '\r' || text[length - 1] == '\n'))
        text[--length] = 0;
    // The loader's own reason first: this platform's libraries are ELF,
    // which the inspection below always calls a wrong format.
    std::string message = text;
    if (*reasonOfLoader)
        message += std::string(" ") + reasonOfLoader;
    const std::string where = path ? path : "";
    // The result for the last failed path is kept, so a script that retries the same load does not
    // read the file each time. An empty path is inspected every time, because empty also marks
    // that nothing is stored yet.
    if (where != s_inspectedPath || s_inspectedPath.empty()) {
        s_inspectedPath = where;
        s_inspectedReason = DLL_InspectFile(where.c_str());
    }
    g_OutputConsole.Output("LoadLibraryW(\"%s\") failed with error code %d (\"%s\")%s%s\n", where.c_str(),
                           static_cast<int>(code), message.c_str(), s_inspectedReason.empty() ? "" : ". ",
                           s_inspectedReason.c_str());
    return nullptr;
}

// path must have room for DLL_PATH_SIZE bytes and receives the resolved path even when the load
// fails. A live record with the same path supplies its module without a second load; DLL_Free
// relies on this when it releases a path only once.
void* DLL_FindOrLoad(const char* name, char* path)
{
    char resolved[DLL_PATH_SIZE];
    DLL_ResolvePath(name, resolved, sizeof resolved);
    std::snprintf(path, DLL_PATH_SIZE, "%s", resolved);
    for (int32_t i = 0; i < s_count; ++i) {
        const DLL_RFunction* f = s_functions[static_cast<uint64_t>(i)];
        if (f && f->module && std::strcmp(f->library, resolved) == 0)
            return f->module;
    }
    return DLL_LoadLibrary(resolved);
}

void* DLL_LoadWithVariants(const char* name, char* path)
{
    if (void* module = DLL_FindOrLoad(name, path))
        return module;
    // Variants are built only for names with an extension. "tools.dll" has the stem "tools" and is
    // tried as "libtools.dll", "tools_x64.dll" and so on down to "tools.so". path ends up with the
    // variant that loaded, and that is the path the record is stored under.
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    if (!dot)
        return nullptr;
    const std::string stem(name, static_cast<size_t>(dot - name));
    for (const char* pattern : kNamePatterns) {
        char variant[DLL_PATH_SIZE];
        std::snprintf(variant, sizeof variant, pattern, stem.c_str());
        if (void* module = DLL_FindOrLoad(variant, path))
            return module;
    }
    return nullptr;
}

void* DLL_Load(const char* name, char* path)
{
    // The live-wallpaper return below comes before any path is resolved, so the buffer is made a
    // valid empty string here.
    path[0] = 0;
    if (g_Wallpaper) {
        g_OutputConsole.Output("Unable to load DLL %s in Live Wallpaper\n", name ? name : "");
        return nullptr;
    }
    return DLL_LoadWithVariants(name, path);
}

// The first name that exists decides the convention. When none does, *convention keeps the
// caller's value.
void* DLL_FindSymbol(void* module, const char* name, int32_t* convention, int32_t argc, const int32_t* types)
{
    if (!module || !name)
        return nullptr;
    auto address = [module](const char* symbol) {
        FARPROC found = GetProcAddress(module, symbol);
        void* pointer;
        // The bits are copied because static_cast cannot turn a function pointer into void*.
        std::memcpy(&pointer, &found, sizeof pointer);
        return pointer;
    };
    if (void* found = address(name)) {
        *convention = DLL_CONVENTION_PLAIN;
        return found;
    }
    // The decorated name carries the size of the arguments, 4 bytes for a text pointer and 8 for a
    // number. One text and one number make 12, so "f" is looked up as "_f@12".
    int32_t bytes = 0;
    for (int32_t i = 0; i < argc && i < DLL_MAX_ARGS; ++i)
        bytes += types && types[i] == DLL_TYPE_TEXT ? 4 : 8;
    // Arguments past DLL_MAX_ARGS count as numbers and their types are not read: 18 arguments add
    // 2 * 8 = 16 bytes here.
    for (int32_t i = DLL_MAX_ARGS; i < argc; ++i)
        bytes += 8;
    char symbol[DLL_PATH_SIZE];
    std::snprintf(symbol, sizeof symbol, "_%s@%d", name, bytes);
    if (void* found = address(symbol)) {
        *convention = DLL_CONVENTION_DECORATED;
        return found;
    }
    std::snprintf(symbol, sizeof symbol, kNativeSignature, name);
    if (void* found = address(symbol)) {
        *convention = DLL_CONVENTION_NATIVE;
        return found;
    }
    return nullptr;
}

int32_t DLL_DefineFunction(void* module, const char* path, const char* function, int32_t convention, int32_t argc,
                           const int32_t* types, int32_t resultType)
{
    if (!module || !function || !path)
        return -1;
    // A record is identified by resolved path and function name, both compared with case. Defining
    // the same pair again updates that record instead of adding one.
    int32_t index = -1;
    for (int32_t i = 0; i < s_count; ++i) {
        const DLL_RFunction* f = s_functions[static_cast<uint64_t>(i)];
        if (f && std::strcmp(f->library, path) == 0 && std::strcmp(f->name, function) == 0) {
            index = i;
            break;
        }
    }
    // Starts as the convention the caller asked for; the symbol search or the existing record
    // replaces it.
    int32_t found = convention;
    void* address = nullptr;
    // A record whose library was freed is bound again to this load.
    const bool rebind = index >= 0 && !s_functions[static_cast<uint64_t>(index)]->module;
    // Room is made before the search, five slots at a time, so a failed growth returns with no
    // record added.
    if (index < 0) {
        if (static_cast<uint64_t>(s_count) >= s_functions.Length() &&
            !s_functions.SetLength(static_cast<uint64_t>(s_count) + 5))
            return -1;
        address = DLL_FindSymbol(module, function, &found, argc, types);
    } else if (rebind) {
        address = DLL_FindSymbol(module, function, &found, argc, types);
    } else {
        // A live record keeps its address and convention; only its argument and result types are
        // set anew below.
        found = s_functions[static_cast<uint64_t>(index)]->convention;
    }
    bool anyText = false;
    for (int32_t i = 0; types && i < argc && i < DLL_MAX_ARGS; ++i)
        anyText = anyText || types[i] == DLL_TYPE_TEXT;
    // Native functions take their arguments as one RValue array, so the limits below do not apply
    // to them. The exemption needs a symbol that was really found: asking for the native
    // convention is not enough, and a missing symbol with 17 arguments reports the limit first.
    const bool native = (address || (index >= 0 && !rebind)) && found == DLL_CONVENTION_NATIVE;
    if (!native) {
        if (argc > DLL_MAX_ARGS) {
            g_DebugOutputConsole.Output("ERROR :: Extension function %s has too many parameters (limit 16) - has %d\n",
                                        function, argc);
            return -1;
        }
        if (argc > 4 && anyText) {
            g_DebugOutputConsole.Output(
                "ERROR :: Extension function %s has more than 4 parameters and they are not all numbers\n", function);
            return -1;
        }
    }
    if (index < 0 || rebind) {
        if (!address) {
            // With null types a missing function fails without a log line.
            if (types)
                g_OutputConsole.Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", function,
                                       path, TypesText(argc, types).c_str());
            return -1;
        }
    }
    // Reached only once the symbol is found, so a failed rebind leaves the record freed and
    // unchanged.
    if (rebind) {
        DLL_RFunction& freed = *s_functions[static_cast<uint64_t>(index)];
        freed.module = module;
        freed.address = address;
        freed.convention = found;
    } else if (index < 0) {
        auto* record = new DLL_RFunction();
        record->library = Copy(path);
        record->module = module;
        record->name = Copy(function);
        record->convention = found;
        record->address = address;
        index = s_count++;
        s_functions.Set(static_cast<uint64_t>(index), record);
    }
    DLL_RFunction& f = *s_functions[static_cast<uint64_t>(index)];
    // New, rebound and live records all pass through here. Any type other than text is stored as a
    // number and unused slots are reset: argc 2 with types 1 and 7 stores 1, 0 and then zeros.
    f.argc = argc;
    for (int32_t i = 0; i < DLL_MAX_ARGS; ++i)
        f.types[i] = types && i < argc && types[i] == DLL_TYPE_TEXT ? DLL_TYPE_TEXT : DLL_TYPE_NUMBER;
    f.resultType = resultType == DLL_TYPE_TEXT ? DLL_TYPE_TEXT : DLL_TYPE_NUMBER;
    Prepare(f);
    // The callbacks hook gets the four posting routines at once, but only
    // from a function declared with the four arguments it takes.
    if (std::strstr(function, "RegisterCallbacks") && argc == 4 && f.module && f.address)
        RegisterCallbacks(f.address);
    return index;
}

int32_t DLL_Define(const char* library, const char* function, int32_t convention, int32_t argc,
                   const int32_t* types, int32_t resultType)
{
    char path[DLL_PATH_SIZE];
    // The module may be a new load or one that other records already use; the Held test below
    // tells them apart if the definition fails.
    void* module = DLL_Load(library, path);
    if (!module)
        return -1;
    const int32_t index = DLL_DefineFunction(module, path, function, convention, argc, types, resultType);
    // A load that no record took would never be given back.
    if (index < 0 && !Held(module))
        FreeLibrary(module);
    return index;
}

void DLL_Call(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args, RValue* result)
{
    // Set before any check, so that every early return leaves real 0.
    result->FreeValue();
    result->FromReal(0);
    const DLL_RFunction* f = DLL_GetFunction(index);
    if (!f || !f->module || !f->address)
        return;
    // Handled before the count check, because a native function receives argc and judges the count
    // itself.
    if (f->convention == DLL_CONVENTION_NATIVE) {
        reinterpret_cast<NativeFunction>(f->address)(result, self, other, argc, args);
        return;
    }
    // A non-null call also means that argc is at most DLL_MAX_ARGS, since Prepare refuses more, so
    // the fixed arrays below are large enough.
    if (argc != f->argc || !f->call || g_ExtensionDebug)
        return;
    // ffi_call takes pointers to the arguments, so values points into numbers and texts, which
    // must stay alive until the call returns.
    double numbers[DLL_MAX_ARGS];
    const char* texts[DLL_MAX_ARGS];
    void* values[DLL_MAX_ARGS];
    for (int32_t i = 0; i < argc; ++i) {
        const RValue& a = args[i];
        const uint32_t kind = a.kind & KIND_MASK;
        // The prepared description decides, not the stored types, so the storage matches what
        // libffi will read. From five arguments on it holds numbers only.
        if (f->call->args[i] == &ffi_type_pointer) {
            // Stays null when the value is neither a pointer nor a string with text, so the
            // library function may receive a null text.
            texts[i] = nullptr;
            if (a.kind == VALUE_PTR)
                texts[i] = static_cast<const char*>(a.ptr);
            else if (kind == VALUE_STRING && a.str)
                texts[i] = a.str->text;
            values[i] = &texts[i];
        } else {
            // Other kinds, such as a string passed for a number, become 0.0 without reaching
            // Arg_GetReal.
            const bool numeric = kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 ||
                                 kind == VALUE_BOOL || kind == VALUE_REF;
            numbers[i] = numeric ? Arg_GetReal(args, i) : 0.0;
            values[i] = &numbers[i];
        }
    }
    if (f->resultType == DLL_TYPE_TEXT) {
        // libffi may write a small result as a whole ffi_arg, so the buffer has that type and is
        // converted to a pointer afterwards.
        ffi_arg text = 0;
        ffi_call(&f->call->cif, FFI_FN(f->address), &text, values);
        const char* returned = reinterpret_cast<const char*>(static_cast<uintptr_t>(text));
        if (returned) {
            Value_InitString(result, returned);
        } else {
            // A null result becomes a string value without text, so the script still gets the
            // declared type instead of real 0.
            result->str = nullptr;
            result->flags = 0;
            result->kind = VALUE_STRING;
        }
    } else {
        double number = 0;
        ffi_call(&f->call->cif, FFI_FN(f->address), &number, values);
        result->FromReal(number);
    }
}

void DLL_Free(const char* library)
{
    char path[DLL_PATH_SIZE];
    // Resolved the same way as on loading, because the records are compared by resolved path.
    DLL_ResolvePath(library, path, sizeof path);
    bool released = false;
    for (int32_t i = 0; i < s_count; ++i) {
        DLL_RFunction* f = s_functions[static_cast<uint64_t>(i)];
        if (!f || !f->module || std::strcmp(f->library, path) != 0)
            continue;
        // All live records of this path share one load, so only the first match releases it; the
        // rest are just cleared.
        if (!released)
            FreeLibrary(f->module);
        released = true;
        f->module = nullptr;
        f->address = nullptr;
    }
}

void DLL_FreeAll()
{
    for (int32_t i = 0; i < s_count; ++i) {
        DLL_RFunction* f = s_functions[static_cast<uint64_t>(i)];
        void* module = f ? f->module : nullptr;
        if (!module)
            continue;
        FreeLibrary(module);
        // Clears every record of the module just released, so the outer loop does not free it
        // twice. With records A, A, B, the first pass frees A and clears both, the second skips,
        // and the third frees B.
        for (int32_t j = i; j < s_count; ++j)
            if (s_functions[static_cast<uint64_t>(j)] && s_functions[static_cast<uint64_t>(j)]->module == module)
                s_functions[static_cast<uint64_t>(j)]->module = nullptr;
    }
    // Drops the records only after their modules are released. Indices handed out earlier become
    // invalid, and the next definition starts again at 0.
    s_functions.Clear();
    s_count = 0;
    s_inspectedPath.clear();
    s_inspectedReason.clear();
}
