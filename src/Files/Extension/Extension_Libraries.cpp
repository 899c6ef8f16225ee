// Loading the packages' native libraries at start-up: the call table for
// every function id, each function defined in the function table, and
// each library's initialisation entry called with the runner interface
// table.
#include "Files/Code/Code_ExtensionTable.h"
#include "Files/Extension/Extension_Dll.h"
#include "Files/Extension/Extension_Interface.h"
#include "Files/Extension/Extension_Load.h"
#include "Files/Extension/Extension_Package.h"

#include <cstring>

namespace {

// Packages of this origin answer lookups but load no library.
constexpr const char* kSkippedOrigin = "Zorrelsoft";

// The initialisation entry under the three results it may be declared with
// (nothing, a boolean, a double); the result is ignored.
constexpr const char* kInitialiseNames[] = {
    "?ZRExtensionInitialise@@YAXPEBUZRRunnerInterface@@_K@Z",
    "?ZRExtensionInitialise@@YA_NPEBUZRRunnerInterface@@_K@Z",
    "?ZRExtensionInitialise@@YANPEBUZRRunnerInterface@@_K@Z",
};

using InitialiseEntry = void (*)(const ZRRunnerInterface* table, uint64_t size);

bool Loaded(const CExtensionPackage* package)
{
    return package && !(package->GetOriginName() && std::strcmp(package->GetOriginName(), kSkippedOrigin) == 0);
}

// A file is a library unless its name has no '.' or its extension begins
// with "qfl" (a script file).
bool IsLibrary(const char* fileName)
{
    const char* dot = fileName ? std::strrchr(fileName, '.') : nullptr;
    return dot && std::strncmp(dot + 1, "qfl", 3) != 0;
}

void LoadFile(CExtensionPackage* package, const CExtensionFile* file)
{
    char path[DLL_PATH_SIZE];
    void* module = DLL_Load(file->GetFileName(), path);
    for (int32_t k = 0; k < file->GetFunctionCount(); ++k) {
        CExtensionFunction* function = file->GetFunction(k);
        function->SetPackage(package);
        int32_t types[DLL_MAX_ARGS + 1];
        for (int32_t p = 0; p <= DLL_MAX_ARGS; ++p)
            types[p] = function->GetArgType(p) == EXTENSION_TYPE_TEXT ? DLL_TYPE_TEXT : DLL_TYPE_NUMBER;
        const int32_t convention =
            function->GetCallKind() == EXTENSION_CALL_KIND_PLAIN ? DLL_CONVENTION_PLAIN : DLL_CONVENTION_DECORATED;
        const int32_t result = function->GetReturnType() == EXTENSION_TYPE_TEXT ? DLL_TYPE_TEXT : DLL_TYPE_NUMBER;
        const int32_t index = DLL_DefineFunction(module, path, function->GetExternalName(), convention,
                                                 function->GetArgCount(), types, result);
        Code_ExtensionSetCallEntry(function->GetId(), index,
                               file->GetKind() == 5 ? EXTENSION_ENTRY_KIND5 : EXTENSION_ENTRY_LIBRARY);
    }
    if (!module)
        return;
    for (const char* name : kInitialiseNames) {
        const int32_t index = DLL_DefineFunction(module, path, name, DLL_CONVENTION_PLAIN, 0, nullptr, DLL_TYPE_NUMBER);
        if (index < 0)
            continue;
        reinterpret_cast<InitialiseEntry>(DLL_GetFunction(index)->address)(Extension_GetRunnerInterface(),
                                                                            EXTENSION_INTERFACE_BYTES);
        break;
    }
}

}  // namespace

void Extension_LoadDLLs()
{
    int32_t highest = 0;
    for (int32_t p = 0; p < Extension_GetPackageCount(); ++p) {
        const CExtensionPackage* package = Extension_GetPackage(p);
        if (!Loaded(package))
            continue;
        for (int32_t f = 0; f < package->GetFileCount(); ++f)
            for (int32_t k = 0; k < package->GetFile(f)->GetFunctionCount(); ++k)
                if (package->GetFile(f)->GetFunction(k)->GetId() > highest)
                    highest = package->GetFile(f)->GetFunction(k)->GetId();
    }
    Code_ExtensionResetCallTable(highest + 1);
    Code_ExtensionSetLibraryCall(&DLL_Call);
    Extension_InstallFunctionLookup();
    for (int32_t p = 0; p < Extension_GetPackageCount(); ++p) {
        CExtensionPackage* package = Extension_GetPackage(p);
        if (!Loaded(package))
            continue;
        for (int32_t f = 0; f < package->GetFileCount(); ++f)
            if (IsLibrary(package->GetFile(f)->GetFileName()))
                LoadFile(package, package->GetFile(f));
    }
}
