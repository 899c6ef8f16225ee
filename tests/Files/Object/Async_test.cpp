// Async delivery: the payload map belongs to the event and goes with it.
#include "Files/Function/Function_DataStructures.h"
#include "Files/Object/Object_Async.h"

#include <gtest/gtest.h>

namespace {

TEST(AsyncDispatch, DestroysThePayloadMapAndResetsAsyncLoad)
{
    for (int32_t kind : {62, 65, 90}) {  // delivered, and two kinds that are not async ones
        const int32_t index = CreateDsMap(1, "status", 0.0, (const char*)nullptr);
        ASSERT_NE(GetDsMap(index), nullptr);
        Async_DispatchEvent(kind, index);
        EXPECT_EQ(GetDsMap(index), nullptr) << kind;
        EXPECT_EQ(g_AsyncLoadIndex, -1);
    }
    Async_DispatchEvent(62, -1);
    EXPECT_EQ(g_AsyncLoadIndex, -1);
}

}  // namespace
