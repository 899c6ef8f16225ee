#include "Files/Extension/Extension_Dll.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Args.h"
#include "Files/IO/IO_LoadSave.h"

#include <dlfcn.h>
#include <ffi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMaxArgs = 16;

struct DllFunction {
    std::string library;  // the resolved path
    void* module = nullptr;
    std::string name;
    void* address = nullptr;
    int32_t argc = 0;
    bool textArgs[kMaxArgs] = {};
    bool textResult = false;
};

std::vector<std::unique_ptr<DllFunction>>& Functions()
{
    static std::vector<std::unique_ptr<DllFunction>> functions;
    return functions;
}

// The game folder's file of that name; "" when there is none. A path with
// no folder part gets "./" so that dlopen never searches the system.
std::string ResolveLibrary(const char* name)
{
    if (!name || !*name || !LoadSave_BundleFileExists(name))
        return {};
    // Only names inside the game folder: not absolute, no ".." part.
    const std::string text = name;
    if (text[0] == '/' || text[0] == '\\')
        return {};
    for (size_t start = 0; start <= text.size();) {
        const size_t end = text.find_first_of("/\\", start);
        const size_t stop = end == std::string::npos ? text.size() : end;
        if (text.compare(start, stop - start, "..") == 0)
            return {};
        start = stop + 1;
    }
    char path[LOADSAVE_MAX_NAME];
    if (LoadSave_BundleFileName(path, sizeof path, name) != 0 || !*path)
        return {};
    std::string resolved = path;
    if (resolved.find('/') == std::string::npos)
        resolved = "./" + resolved;
    return resolved;
}

void* FindOrLoad(const std::string& path)
{
    for (const auto& f : Functions())
        if (f->module && f->library == path)
            return f->module;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        g_OutputConsole.Output("LoadLibraryW(\"%s\") failed with error code %d (\"%s\")\n", path.c_str(), 0,
                               why ? why : "?");
    }
    return module;
}

}  // namespace

int32_t DLL_Define(const char* library, const char* function, int32_t, int32_t argc, const bool* textArgs,
                   bool textResult)
{
    if (!function || argc < 0 || argc > kMaxArgs)
        return -1;
    if (argc > 4 && textArgs)
        for (int32_t i = 0; i < argc; ++i)
            if (textArgs[i])
                return -1;
    const std::string path = ResolveLibrary(library);
    if (path.empty())
        return -1;
    void* module = FindOrLoad(path);
    if (!module)
        return -1;
    auto& functions = Functions();
    DllFunction* record = nullptr;
    int32_t index = -1;
    for (size_t i = 0; i < functions.size(); ++i) {
        if (functions[i]->library == path && functions[i]->name == function) {
            record = functions[i].get();
            index = static_cast<int32_t>(i);
            break;
        }
    }
    if (!record) {
        void* address = dlsym(module, function);
        if (!address) {
            std::string types;
            for (int32_t i = 0; i < argc; ++i)
                types += (i ? ", " : "") + std::to_string(textArgs && textArgs[i] ? 1 : 0);
            g_OutputConsole.Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", function,
                                   path.c_str(), types.c_str());
            return -1;
        }
        auto made = std::make_unique<DllFunction>();
        made->library = path;
        made->module = module;
        made->name = function;
        made->address = address;
        record = made.get();
        index = static_cast<int32_t>(functions.size());
        functions.push_back(std::move(made));
    }
    record->argc = argc;
    for (int32_t i = 0; i < kMaxArgs; ++i)
        record->textArgs[i] = textArgs && i < argc && textArgs[i];
    record->textResult = textResult;
    return index;
}

void DLL_Call(CInstance*, CInstance*, int32_t index, int32_t argc, RValue* args, RValue* result)
{
    result->FromReal(0);
    auto& functions = Functions();
    if (index < 0 || static_cast<size_t>(index) >= functions.size())
        return;
    const DllFunction& f = *functions[static_cast<size_t>(index)];
    if (!f.module || !f.address || argc != f.argc)
        return;
    ffi_type* types[kMaxArgs];
    void* values[kMaxArgs];
    double numbers[kMaxArgs];
    const char* texts[kMaxArgs];
    for (int32_t i = 0; i < argc; ++i) {
        const uint32_t kind = args[i].kind & KIND_MASK;
        if (f.textArgs[i]) {
            texts[i] = nullptr;
            if (args[i].kind == VALUE_PTR)
                texts[i] = static_cast<const char*>(args[i].ptr);
            else if (kind == VALUE_STRING)
                texts[i] = Value_StringText(&args[i]);
            types[i] = &ffi_type_pointer;
            values[i] = &texts[i];
        } else {
            const bool numeric = kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 ||
                                 kind == VALUE_BOOL || kind == VALUE_REF;
            numbers[i] = numeric ? Arg_GetReal(args, i) : 0.0;
            types[i] = &ffi_type_double;
            values[i] = &numbers[i];
        }
    }
    ffi_cif cif;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(argc), f.textResult ? &ffi_type_pointer : &ffi_type_double,
                     types) != FFI_OK)
        return;
    if (f.textResult) {
        ffi_arg text = 0;
        ffi_call(&cif, FFI_FN(f.address), &text, values);
        const char* returned = reinterpret_cast<const char*>(static_cast<uintptr_t>(text));
        Value_InitString(result, returned ? returned : "");
    } else {
        double number = 0;
        ffi_call(&cif, FFI_FN(f.address), &number, values);
        result->FromReal(number);
    }
}

void DLL_Free(const char* library)
{
    const std::string path = ResolveLibrary(library);
    if (path.empty())
        return;
    bool released = false;
    for (const auto& f : Functions()) {
        if (!f->module || f->library != path)
            continue;
        if (!released)
            dlclose(f->module);
        released = true;
        f->module = nullptr;
    }
}

void DLL_FreeAll()
{
    auto& functions = Functions();
    std::vector<void*> modules;
    for (const auto& f : functions)
        if (f->module && std::find(modules.begin(), modules.end(), f->module) == modules.end())
            modules.push_back(f->module);
    for (void* module : modules)
        dlclose(module);
    functions.clear();
}
