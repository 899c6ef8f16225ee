// The collector proxy of a data structure: what a container holds stays
// alive while the container does.
#include "Files/Code/Code_DataStructures.h"
#include "GC_TestFixture.h"

namespace {

using DsProxyTest = GCTest;

TEST_F(DsProxyTest, ListKeepsItsStructAliveUntilCleared)
{
    CDS_List list;
    list.Add(RValue::Real(1));
    EXPECT_EQ(list.proxy, nullptr);  // nothing the collector must see yet
    ZRObjectBase* s = Make();
    RValue v;
    v.FromObject(s);
    list.Add(v);
    v.kind = VALUE_UNDEFINED;  // no script variable refers to it now
    ASSERT_NE(list.proxy, nullptr);
    DS_GCProxy* proxy = list.proxy;
    EXPECT_EQ(proxy->containerKind, DS_KIND_LIST);
    GC_Collect(4);
    EXPECT_TRUE(Alive(s));
    EXPECT_TRUE(Alive(proxy));
    list.Clear();
    EXPECT_EQ(list.proxy, nullptr);
    EXPECT_EQ(proxy->containerKind, DS_KIND_DETACHED);
    GC_Collect(4);
    EXPECT_FALSE(Alive(s));
}

TEST_F(DsProxyTest, EveryKindMarksWhatItHolds)
{
    CDS_Map map;
    CDS_Queue queue;
    CDS_Grid grid;
    grid.Resize(2, 2);
    ZRObjectBase* key = Make();
    ZRObjectBase* inQueue = Make();
    ZRObjectBase* inGrid = Make();
    RValue k, q, g;
    k.FromObject(key);
    q.FromObject(inQueue);
    g.FromObject(inGrid);
    map.Add(k, RValue::Real(0));
    queue.Enqueue(q);
    grid.SetAll(g);
    k.kind = q.kind = g.kind = VALUE_UNDEFINED;
    GC_Collect(4);
    EXPECT_TRUE(Alive(key));
    EXPECT_TRUE(Alive(inQueue));
    EXPECT_TRUE(Alive(inGrid));
    map.Clear();
    queue.Clear();
    grid.Release();
    GC_Collect(4);
    EXPECT_FALSE(Alive(key));
    EXPECT_FALSE(Alive(inQueue));
    EXPECT_FALSE(Alive(inGrid));
}

}  // namespace
