// A method callback is kept alive by its source's proxy, and only by it.
#include "Files/Code/GC_TestFixture.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_TimeSource.h"

namespace {

void Nothing(RValue& result, CInstance*, CInstance*, int, RValue*) { result.kind = VALUE_UNDEFINED; }

class TimeSourceGCTest : public GCTest {};

TEST_F(TimeSourceGCTest, CallbackMethodLivesAsLongAsItsSource)
{
    TimeSource_Shutdown();
    TimeSource_Init();
    CScriptRef* method = Function_CreateNative(Nothing, -1, false);
    RValue callback;
    callback.FromObject(method);
    const int32_t id = TimeSource_Create(1, 1.0, TIME_SOURCE_FRAMES, callback, nullptr, 1, 1);
    callback.MakeUnset();
    // The collection may move it to a lower slot (holes earlier tests left).
    GC_Collect(4);
    EXPECT_TRUE(Alive(method));
    const int32_t slot = method->gcSlot;
    TimeSource_Destroy(id);
    GC_Collect(4);
    EXPECT_NE(g_GCSlotTable.At(slot), static_cast<ZRObjectBase*>(method));
    TimeSource_Shutdown();
}

}  // namespace
