// Functions of native libraries: the extension packages' libraries loaded at
// start-up and those defined at run time (external_define, external_call,
// external_free). Main thread only; library functions run on the caller's
// thread.
//
// Library names come from the game data and from scripts, so a name is
// resolved in the read-only game folder only: never the save area (scripts
// and downloads write there) and never the system's search path. A name
// that is absolute or has a ".." part maps to nothing; a name that is no
// file of the game folder fails like a load failure (code 126) without
// reaching the system loader.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>
#include <string>

struct DLL_CallDescription;

constexpr int32_t DLL_MAX_ARGS = 16;
constexpr int32_t DLL_PATH_SIZE = 1024;
// Argument and result types of a record.
constexpr int32_t DLL_TYPE_NUMBER = 0;
constexpr int32_t DLL_TYPE_TEXT = 1;
// Call conventions: the plain name, the decorated "_%s@%d" name, the native
// signature (result, self, other, argc, args).
constexpr int32_t DLL_CONVENTION_PLAIN = 0;
constexpr int32_t DLL_CONVENTION_DECORATED = 1;
constexpr int32_t DLL_CONVENTION_NATIVE = 2;
// The runner's own machine type (x64/AMD64).
constexpr uint16_t DLL_RUNNER_MACHINE = 0x8664;

// One defined library function. The call description is prepared when the
// types are set, not on every call.
struct DLL_RFunction {
    DLL_RFunction();
    ~DLL_RFunction();
    DLL_RFunction(const DLL_RFunction&) = delete;
    DLL_RFunction& operator=(const DLL_RFunction&) = delete;

    char* library;  // the resolved path
    void* module;   // null after DLL_Free, until defined again
    char* name;     // as asked for, undecorated
    void* address;  // null with the module
    int32_t convention;
    int32_t argc;
    int32_t types[DLL_MAX_ARGS];
    int32_t resultType;
    DLL_CallDescription* call;  // null when not prepared (convention 2 needs none)
};

// The back end of external_define: loads the library and defines the
// function under the resolved path. types may be null (all numbers). A load
// that no record takes is given back.
int32_t DLL_Define(const char* library, const char* function, int32_t convention, int32_t argc,
                   const int32_t* types, int32_t resultType);
// The index of the record, or -1 (no module, a limit broken, no symbol). A
// record of the same path and name keeps its index; one whose library was
// freed takes this module and the symbol found in it.
int32_t DLL_DefineFunction(void* module, const char* path, const char* function, int32_t convention, int32_t argc,
                           const int32_t* types, int32_t resultType);
// result is always set (real 0 unless the call produced something): an
// unknown index, a freed library or an argument count other than the
// defined one call nothing, and neither does "-ext" for conventions 0 and 1.
void DLL_Call(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args, RValue* result);
// Gives the library back; its functions keep their indices and call nothing
// until they are defined again.
void DLL_Free(const char* library);
// Frees every library and forgets every function (game end, tests).
void DLL_FreeAll();
DLL_RFunction* DLL_GetFunction(int32_t index);
int32_t DLL_GetFunctionCount();

// Loading: path receives the resolved path (DLL_PATH_SIZE bytes). Null in
// live-wallpaper mode, or when no variant of the name loads.
void* DLL_Load(const char* name, char* path);
void* DLL_LoadWithVariants(const char* name, char* path);
void* DLL_FindOrLoad(const char* name, char* path);
// The game-folder path of the name into out ("" when the name cannot be
// mapped there).
void DLL_ResolvePath(const char* name, char* out, int32_t size);
void* DLL_LoadLibrary(const char* path);
// The address and the convention it was found under, trying the plain, the
// decorated and the native signature names; null when none exists.
void* DLL_FindSymbol(void* module, const char* name, int32_t* convention, int32_t argc, const int32_t* types);

// Why a file that failed to load is no library of this runner's machine:
// "" when nothing is wrong with it. The texts are the loader's log texts.
std::string DLL_InspectFile(const char* path);
// The PE/COFF machine constant's name ("Unknown" for others).
const char* DLL_MachineTypeName(uint32_t machine);
