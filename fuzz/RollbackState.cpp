// The rollback state readers over arbitrary bytes: the first byte picks one
// value ('v') or the detached instance records (anything else); the rest is
// the state.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Value.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Platform/Platform_Thread.h"
#include "multiplayer/Rollback_Serialise.h"

#include <cstdint>
#include <vector>

namespace {

bool Setup()
{
    Thread_SetMain();
    Error_SetHook([](const char*) {});
    Console_SetSink([](unsigned char, const char*) {});
    g_GCSettings.enabled = false;
    Object_Add("obj_a");
    g_InternalObjectIndex = Object_Add("__ZRInternalObject__")->m_index;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = Setup();
    (void)ready;
    if (size < 1)
        return 0;
    std::vector<uint8_t> copy(data + 1, data + size);
    copy.push_back(0);
    Buffer_Standard buffer(0, BUFFER_FIXED, 1);
    buffer.ConstructWrap(copy.data(), int32_t(size - 1), BUFFER_FIXED, 1, false);
    // The check that guards a load must agree with the reader.
    if (data[0] == 'v') {
        const bool fits = RollbackState_CheckValue(&buffer);
        RollbackReader reader(nullptr, 0);
        RValue value = RValue::Undefined();
        if (reader.ReadValue(&buffer, nullptr, nullptr, &value) != fits)
            __builtin_trap();
        value.FreeValue();
        return 0;
    }
    const bool fits = RollbackState_CheckInstances(&buffer, -1);
    std::vector<CInstance*> instances;
    if (RollbackState_ReadDetachedInstances(&buffer, &instances) != fits)
        __builtin_trap();
    for (CInstance* instance : instances)
        delete instance;
    return 0;
}
