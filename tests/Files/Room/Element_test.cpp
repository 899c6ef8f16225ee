// Element pools, the lookups behind the one-entry cache, the removal of
// elements and layers, and the room record's own lists.
#include "InOwnProcess.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_ElementRemovals.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Reports are joined with nothing between them, so comparing the whole string also shows that no
// other report came.
std::string s_errors;

// Each test works on a room of its own, while the pools its elements come from are shared by the
// whole process. What a test queues must therefore be cleared in TearDown.
class ElementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_errors.clear();
        Error_SetHook([](const char* text) { s_errors += text; });
        Console_SetSink([](unsigned char, const char*) {});
        // The layers and elements of the tests come from these pools, so this precedes any use of
        // the room.
        LayerPools_Init();
    }
    void TearDown() override
    {
        // TearDown runs before m_room is destroyed, so the queues are emptied while the room still
        // exists.
        Object_ResetDeferred();
        Room_ElementRemovals().Clear();
        Error_SetHook(nullptr);
        Console_SetSink(nullptr);
    }
    CRoom m_room;
};

TEST_F(ElementTest, PoolsRefillInDoublingBatchesAndHandBackTheLastReturned)
{
    // The pools live for the process and only grow: their first batches are seen in a fresh one.
    InOwnProcess([&] {
        ElementPool<CLayerTileElement>& pool = TileElementPool();
        EXPECT_EQ(pool.FreeCount(), 1024);
        std::vector<CLayerTileElement*> taken;
        for (int32_t i = 0; i < 1024; ++i)
            taken.push_back(pool.Take());
        EXPECT_EQ(pool.FreeCount(), 0);
        taken.push_back(pool.Take());  // the 1025th refills 1024
        // The refill added 1024 and one was taken at once. The batch size has already doubled to
        // 2048, but that applies to the next refill.
        EXPECT_EQ(pool.FreeCount(), 1023);
        EXPECT_EQ(pool.BatchSize(), 2048);
        for (int32_t i = 0; i < 1023; ++i)
            taken.push_back(pool.Take());
        // The 1023 takes before this emptied the pool again, so this one triggers the refill of
        // 2048 and leaves 2047.
        taken.push_back(pool.Take());
        EXPECT_EQ(pool.FreeCount(), 2047);  // the next refill adds 2048

        CLayer* layer = m_room.CreateLayer(0, "sprites");
        CLayerSpriteElement* sprite = LayerElement_NewSprite();
        m_room.AddElementToLayer(layer, sprite, false);
        // The fields are moved off their defaults so that the checks below can tell a reset
        // element from one handed out as it was.
        sprite->blend = 0x123456;
        sprite->xscale = 3.0f;
        sprite->SetSprite(8);
        // The array is given over to the element: the test never deletes it and expects the
        // pointer to be null after the removal.
        sprite->clipRect = new float[4]{0, 0, 1, 1};
        m_room.RemoveElement(layer, sprite, false, true);
        CLayerSpriteElement* again = LayerElement_NewSprite();
        // The pool hands out the element returned last, so the same address comes back, with its
        // old id, layer and look gone.
        EXPECT_EQ(again, sprite);
        EXPECT_EQ(again->id, -1);
        EXPECT_EQ(again->blend, 0xFFFFFFFFu);
        EXPECT_EQ(again->xscale, 1.0f);
        EXPECT_EQ(again->Sprite(), -1);
        EXPECT_EQ(again->layer, nullptr);
        EXPECT_EQ(again->clipRect, nullptr);
        // This element was never added to a room, so the test returns it by hand, as it does the
        // tiles.
        SpriteElementPool().Return(again);
        for (CLayerTileElement* tile : taken)
            pool.Return(tile);
    });
}

TEST_F(ElementTest, LookupsByIdGoThroughTheCache)
{
    CLayer* layer = m_room.CreateLayer(0, "l");
    CLayerSpriteElement* a = LayerElement_NewSprite();
    CLayerSpriteElement* b = LayerElement_NewSprite();
    const int32_t idA = m_room.AddElementToLayer(layer, a, false);
    const int32_t idB = m_room.AddElementToLayer(layer, b, false);
    CLayer* found = nullptr;
    // Besides the element, the lookup can give its layer through the optional second argument.
    // Afterwards this element is the cached one.
    EXPECT_EQ(m_room.GetElementById(idA, &found), a);
    EXPECT_EQ(found, layer);
    // Taken out of the map behind the room's back: the second lookup never
    // searches it, the cache answers.
    m_room.elementMap.Delete(idA);
    EXPECT_EQ(m_room.GetElementById(idA), a);
    // Put back so that the map and the layer agree again before the element is destroyed below.
    m_room.elementMap.Insert(idA, a);
    EXPECT_EQ(m_room.GetElementById(idB), b);
    // The cache holds one entry, so looking up b pushes a out.
    EXPECT_EQ(m_room.elementCache, b);
    m_room.DestroyElement(idB, true, false, true);
    // Destroying the cached element must empty the cache, or the next lookup of its id would
    // answer with an element that is already gone.
    EXPECT_EQ(m_room.elementCache, nullptr);
    EXPECT_EQ(m_room.GetElementById(idB), nullptr);
    EXPECT_EQ(m_room.GetElementById(12345), nullptr);
    // An unmanaged layer stays when its last element goes.
    m_room.DestroyElement(idA, true, false, true);
    EXPECT_EQ(m_room.GetLayerById(layer->id), layer);
}

TEST_F(ElementTest, FindLayerAtDepthStopsAtTheFirstDeeperLayer)
{
    CLayer* ui = m_room.CreateLayer(100, "ui", LAYER_KIND_UI);
    CLayer* room50 = m_room.CreateLayer(50, "fifty");
    EXPECT_EQ(m_room.firstLayer, ui);
    // The search starts at firstLayer, which is the UI layer at 100, and gives up there although a
    // layer at 50 exists.
    EXPECT_EQ(m_room.FindLayerAtDepth(50, false), nullptr);  // behind the UI layer
    EXPECT_EQ(m_room.FindLayerAtDepth(100, false), ui);
    m_room.DestroyLayer(ui->id);
    // With the UI layer gone, the layer at 50 is first in the list and is found.
    EXPECT_EQ(m_room.FindLayerAtDepth(50, false), room50);
    // The same layer is passed over when the second argument is true.
    EXPECT_EQ(m_room.FindLayerAtDepth(50, true), nullptr);
}

TEST_F(ElementTest, RemovalKeepsInstancesAliveAndManagedLayersGoWithTheirLast)
{
    // The third argument is the instance's id. Neither instance has a layer yet.
    auto* a = new CInstance(0, 0, 1, -1, false);
    auto* b = new CInstance(0, 0, 2, -1, false);
    for (CInstance* instance : {a, b}) {
        m_room.AddInstance(instance);
        m_room.PlaceInstanceOnLayer(instance);
    }
    const int32_t managed = a->i_layer;
    // Both have the same depth, so placing the second reuses the layer that was made for the
    // first.
    ASSERT_EQ(b->i_layer, managed);
    m_room.RemoveInstanceElement(m_room.GetLayerById(managed), a);
    EXPECT_FALSE(a->IsDestroyed());
    // Leaving the layer resets the instance's layer id to -1. The layer itself stays, as b is
    // still on it.
    EXPECT_EQ(a->i_layer, -1);
    EXPECT_NE(m_room.GetLayerById(managed), nullptr);
    m_room.RemoveInstanceFromLayer(b);
    // b was the last one, so the managed layer is removed with it, and the layer count and the
    // element map both fall to zero.
    EXPECT_EQ(m_room.GetLayerById(managed), nullptr);
    EXPECT_EQ(m_room.layerCount, 0);
    EXPECT_EQ(m_room.instanceElementMap.Count(), 0);

    // An element of another layer than its instance's layer id says.
    CLayer* one = m_room.CreateLayer(0, "one");
    CLayer* two = m_room.CreateLayer(0, "two");
    m_room.AddInstanceToLayer(one, a, 0);
    // The instance is on layer one, so a removal asked of layer two must change nothing: the flag
    // and the element both stay.
    m_room.RemoveInstanceElement(two, a);
    EXPECT_TRUE(a->m_Instflags & INSTANCE_FLAG_ON_LAYER);
    EXPECT_EQ(one->elements.count, 1);
    m_room.RemoveInstanceFromLayer(a);
    for (CInstance* instance : {a, b}) {
        // Unlinked before the delete, so the room's list never holds a freed instance.
        m_room.RemoveInstance(instance);
        delete instance;
    }
}

TEST_F(ElementTest, AnElementOfNoKnownKindStays)
{
    CLayer* layer = m_room.CreateLayer(0, "l");
    CLayerSpriteElement* sprite = LayerElement_NewSprite();
    m_room.AddElementToLayer(layer, sprite, false);
    // Overwrites the kind with a value that the removal does not know. It then reports that number
    // and leaves the element on its layer.
    sprite->kindWord = 77;
    m_room.RemoveElement(layer, sprite, false, true);
    EXPECT_EQ(s_errors, "Trying to remove layer element of unknown type: 77\n");
    EXPECT_EQ(layer->elements.count, 1);
    // The real kind is restored before the room goes, since an element of unknown kind is refused
    // removal.
    sprite->kindWord = LAYER_ELEMENT_SPRITE;
}

TEST_F(ElementTest, PendingRemovalsHideTheKindUntilTheFlush)
{
    CLayer* layer = m_room.GetOrCreateLayerAtDepth(5);
    CLayerSpriteElement* sprite = LayerElement_NewSprite();
    const int32_t id = m_room.AddElementToLayer(layer, sprite, false);
    Room_QueueElementRemoval(sprite);
    // The element can still be found by its id while it waits, but its kind word now reads 65540,
    // which is 65536 + 4.
    EXPECT_EQ(int32_t(m_room.GetElementById(id)->kindWord), 65540);
    // Removed directly meanwhile: it leaves the set too.
    m_room.RemoveElement(layer, sprite, false, true);
    // If it stayed in the set, a later flush would reach an element that has already gone back to
    // its pool.
    EXPECT_EQ(Room_ElementRemovals().Count(), 0u);
}

TEST_F(ElementTest, FreshRoomsHaveTheDefaults)
{
    CRoom room;
    EXPECT_EQ(room.width, 640);
    EXPECT_EQ(room.height, 480);
    EXPECT_EQ(room.speed, 30);
    EXPECT_FALSE(room.persistent);
    for (const CRoomView& view : room.views) {
        EXPECT_FALSE(view.visible);
        EXPECT_EQ(view.width, 640.0f);
        EXPECT_EQ(view.height, 480.0f);
        EXPECT_EQ(view.portWidth, 640);
        EXPECT_EQ(view.portHeight, 480);
        EXPECT_EQ(view.hBorder, 32);
        EXPECT_EQ(view.vBorder, 32);
        EXPECT_EQ(view.hSpeed, -1);
        EXPECT_EQ(view.vSpeed, -1);
        EXPECT_EQ(view.followedObject, -1);
        EXPECT_EQ(view.surfaceId, -1);
        EXPECT_EQ(view.cameraId, -1);
    }
    room.AddFxLayer(4);
    // Adding the same id twice keeps one entry, and removing an id that is not listed, as with 9
    // below, changes nothing.
    room.AddFxLayer(4);
    room.AddFxLayer(5);
    room.AddFxLayer(6);
    EXPECT_EQ(room.fxLayers, (std::vector<int32_t>{4, 5, 6}));
    room.RemoveFxLayer(5);
    EXPECT_EQ(room.fxLayers, (std::vector<int32_t>{4, 6}));
    room.RemoveFxLayer(9);
    EXPECT_EQ(room.fxLayers.size(), 2u);
    room.AddCreationOrderId(3, 0);
    // The first id reserves room for 256 at once; a vector growing by itself would not start that
    // large.
    EXPECT_EQ(room.creationOrder.capacity(), 256u);
}

TEST_F(ElementTest, RemovingAnInstanceWhoseDeactivationIsPendingKeepsTheListsConsistent)
{
    auto* a = new CInstance(0, 0, 71, -1, false);
    auto* b = new CInstance(0, 0, 72, -1, false);
    for (CInstance* instance : {a, b}) {
        m_room.AddInstance(instance);
        // Entered in the room's list and in the id map, as the removal has to clear both.
        InstanceMap_Add(instance);
    }
    b->Deactivate();  // requested (0x2), still on the active list
    ASSERT_TRUE(b->m_Instflags & INSTANCE_FLAG_DEACTIVATED);
    m_room.RemoveInstance(b, true, true, true);  // deletes it: no collector runs
    // The removal must go by the list that b is really on, not by its flag. Taking it from the
    // deactivated list would leave the active count at 2 and the tail on a deleted instance.
    EXPECT_EQ(m_room.active.count, 1);
    EXPECT_EQ(m_room.active.head, a);
    EXPECT_EQ(m_room.active.tail, a);
    EXPECT_EQ(m_room.deactivated.count, 0);
    // b has been deleted, so only its id is used from here on.
    EXPECT_EQ(InstanceMap_Find(72), nullptr);
    EXPECT_EQ(InstanceMap_Find(71), a);
    Object_ResetDeferred();
    Room_ElementRemovals().Clear();
    m_room.RemoveInstance(a, true, true, true);
    EXPECT_EQ(m_room.active.count, 0);
}

TEST_F(ElementTest, DroppingKeepsUiLayerInstancesAndDetachingNeverDeletes)
{
    CLayer* ui = m_room.CreateLayer(0, "ui", LAYER_KIND_UI);
    auto* plain = new CInstance(0, 0, 81, -1, false);
    auto* onUi = new CInstance(0, 0, 82, -1, false);
    auto* carried = new CInstance(0, 0, 83, -1, false);
    for (CInstance* instance : {plain, onUi, carried}) {
        m_room.AddInstance(instance);
        InstanceMap_Add(instance);
    }
    m_room.PlaceInstanceOnLayer(plain);
    // This one goes on the UI layer, which is what spares it in the first drop below.
    m_room.AddInstanceToLayer(ui, onUi, 0);
    m_room.PlaceInstanceOnLayer(carried);
    // No collector runs here: a carried instance must survive its detach.
    m_room.DetachInstance(carried, true);
    EXPECT_FALSE(m_room.active.Contains(carried));
    EXPECT_EQ(InstanceMap_Find(83), nullptr);
    EXPECT_FALSE(carried->m_Instflags & INSTANCE_FLAG_ON_LAYER);
    // Detaching cleared the list entry, the map entry and the layer flag but left the object
    // alive, so the test has to delete it.
    delete carried;

    m_room.DropActiveInstances(true);  // deletes plain
    EXPECT_EQ(m_room.active.count, 1);
    EXPECT_EQ(m_room.active.head, onUi);
    EXPECT_EQ(InstanceMap_Find(81), nullptr);
    EXPECT_EQ(ui->elements.count, 1);
    // With false the UI layer gives no protection, and the last instance goes as well.
    m_room.DropActiveInstances(false);
    EXPECT_EQ(m_room.active.count, 0);
    EXPECT_EQ(InstanceMap_Find(82), nullptr);
}

TEST_F(ElementTest, InstanceDefinitionsCarryNoCode)
{
    CRoom room;
    const int32_t first = room.AddInstanceDefinition(3.7f, -2.2f, 4);
    const int32_t second = room.AddInstanceDefinition(0, 0, 5);
    EXPECT_EQ(second, first + 1);
    // Asserted, not just expected, because the reads below index into these records.
    ASSERT_EQ(room.instanceDefinitions->count, 2);
    // Reads four bytes at a byte offset inside a raw record. Copying them out avoids reading the
    // bytes through a pointer of the wrong type.
    auto field = [&](int32_t record, uint32_t at) {
        int32_t v;
        std::memcpy(&v, room.instanceDefinitions->records[record] + at, 4);
        return v;
    };
    EXPECT_EQ(field(0, 0), 3);
    // Positions are cut toward zero: 3.7 becomes 3 and -2.2 becomes -2, where rounding down would
    // give -3.
    EXPECT_EQ(field(0, 4), -2);
    EXPECT_EQ(field(0, 12), first);
    // The fields at 16 and 44 must hold -1, not 0.
    EXPECT_EQ(field(0, 16), -1);
    EXPECT_EQ(field(0, 44), -1);
    EXPECT_EQ(uint32_t(field(1, 36)), 0xFFFFFFFFu);
    // The object number passed as the last argument, 5 for the second record, is stored at offset
    // 8.
    EXPECT_EQ(field(1, 8), 5);
}

}  // namespace
