// The parts of a saved game that follow its header, over any bytes: the
// global variables ('g', objects skipped; 'G', objects read too), the
// cameras ('c') and the input state with its virtual keys ('i'). Each is
// checked first and applied only when the check passes, as a load does;
// the apply must then succeed too. The first byte picks the part.
//
// With QF_SEED_DIR set the target writes one saved block of each part
// there (made by the writers over the state it sets up) and exits.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_ValueSave.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Input/Input_State.h"
#include "Files/Input/Input_VirtualKey.h"
#include "Platform/Platform_Thread.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A global object of three named slots, one of them a string.
void NewGlobals()
{
    ZRObjectBase* global = ZRObjectBase_New(8, VALUE_UNSET, OBJECT_KIND_STRUCT);
    GC_SetGlobalObject(global);
    RValue v = RValue::Real(1250);
    Variable_GlobalSet(Variable_Instance_FindOrAdd("score"), ARRAY_NO_INDEX, &v);
    Value_MakeString(&v, "quill");
    Variable_GlobalSet(Variable_Instance_FindOrAdd("title"), ARRAY_NO_INDEX, &v);
    v.FreeValue();
    v = RValue::Real(-3);
    Variable_GlobalSet(Variable_Instance_FindOrAdd("lives"), ARRAY_NO_INDEX, &v);
}

bool Setup()
{
    Thread_SetMain();
    Error_SetHook([](const char*) {});
    Console_SetSink([](unsigned char, const char*) {});
    g_GCSettings.enabled = false;
    Variable_Global_Init();
    NewGlobals();
    VirtualKey_CreateSlots();
    CameraManager_Reset();
    return true;
}

void WriteSeed(const char* dir, char part, IBuffer& block)
{
    const std::string path = std::string(dir) + "/seed_" + part;
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fputc(part, out);
        std::fwrite(block.data, 1, block.position, out);
        std::fclose(out);
    }
}

template <typename Load>
void CheckThenApply(IBuffer& buffer, Load load)
{
    if (!load(false))
        return;
    buffer.Seek(0, 0);
    if (!load(true))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Setup();
    if (const char* dir = std::getenv("QF_SEED_DIR")) {
        Buffer_Standard globals(0, BUFFER_GROW, 1);
        Variable_SaveGlobalsToBuffer(&globals);
        WriteSeed(dir, 'g', globals);
        Buffer_Standard cameras(0, BUFFER_GROW, 1);
        CCameraManager::Serialise(&cameras);
        WriteSeed(dir, 'c', cameras);
        Buffer_Standard input(0, BUFFER_GROW, 1);
        IO_SaveState(&input);
        WriteSeed(dir, 'i', input);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    IBuffer buffer(int32_t(size - 1), BUFFER_FIXED, 1);
    if (size > 1)
        std::memcpy(buffer.data, data + 1, size - 1);
    buffer.usedSize = uint32_t(size - 1);
    switch (data[0]) {
    case 'g':
    case 'G': {
        const bool objects = data[0] == 'G';
        CheckThenApply(buffer, [&](bool apply) { return Variable_LoadGlobalsFromBuffer(&buffer, objects, apply); });
        break;
    }
    case 'c':
        CheckThenApply(buffer, [&](bool apply) { return CCameraManager::Deserialise(&buffer, apply); });
        CCameraManager::Reset();
        break;
    case 'i':
        CheckThenApply(buffer, [&](bool apply) { return IO_LoadState(&buffer, apply); });
        break;
    default:
        break;
    }
    return 0;
}
