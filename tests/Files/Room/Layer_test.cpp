// The layer order, ids, where instances and elements go on a layer, and how
// a layer moves with its instance's depth.
#include "Files/Base/Base_Console.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string s_console;

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_console.clear();
        Console_SetSink([](unsigned char, const char* text) { s_console += text; });
    }
    void TearDown() override
    {
        for (CInstance* instance : m_instances) {
            m_room.RemoveInstanceFromLayer(instance);
            m_room.RemoveInstance(instance);
            InstanceMap_Remove(instance);
            delete instance;
        }
        Console_SetSink(nullptr);
    }
    CInstance* Make(float depth, bool deactivated = false)
    {
        auto* instance = new CInstance(0.0f, 0.0f, 1000 + int32_t(m_instances.size()), -1, false);
        instance->i_depth = depth;
        m_instances.push_back(instance);
        if (deactivated)
            m_room.AddInstanceAtHead(instance, true);
        else
            m_room.AddInstance(instance);
        InstanceMap_Add(instance);
        return instance;
    }
    std::vector<int32_t> LayerDepths() const
    {
        std::vector<int32_t> depths;
        for (const CLayer* layer = m_room.firstLayer; layer; layer = layer->next)
            depths.push_back(layer->depth);
        return depths;
    }

    CRoom m_room;
    std::vector<CInstance*> m_instances;
};

TEST_F(LayerTest, IdsComeFromCountersThatNeverGoBack)
{
    // Ids start at 1 for layers and 0 for elements in a fresh process; other
    // tests in this process may have moved both counters on.
    const int32_t first = m_room.CreateLayer(0, "a")->id;
    EXPECT_GE(first, 1);
    CLayerSpriteElement* sprite = LayerElement_NewSprite();
    EXPECT_GE(m_room.AddElementToLayer(m_room.firstLayer, sprite, false), 0);
    Layer_RaiseIdFloor(first + 500);
    EXPECT_EQ(m_room.CreateLayer(0, "b")->id, first + 501);
    Layer_RaiseIdFloor(20);  // a lower floor changes nothing
    EXPECT_EQ(m_room.GetOrCreateLayerAtDepth(0)->id, first + 502);
    EXPECT_EQ(m_room.GetLayerById(first + 501)->name, std::string("b"));
    EXPECT_EQ(m_room.GetLayerByName("A"), m_room.GetLayerById(first));
    EXPECT_EQ(m_room.GetLayerByName(nullptr), nullptr);
}

TEST_F(LayerTest, LayerOrderPutsUiLayersFirstThenAscendingDepth)
{
    struct Case {
        int32_t depth;
        int32_t kind;
    };
    // Creation order; ids tell them apart.
    const std::vector<Case> made = {{100, 1}, {100, 1}, {-10000, 1}, {10000, 2}, {50, 1}, {5, 4}};
    std::vector<int32_t> ids;
    for (const Case& c : made)
        ids.push_back(m_room.CreateLayer(c.depth, nullptr, c.kind)->id);
    std::vector<int32_t> order;
    for (const CLayer* layer = m_room.firstLayer; layer; layer = layer->next)
        order.push_back(layer->id);
    // UI layers first (ascending among themselves), equal depths in creation order.
    EXPECT_EQ(order, (std::vector<int32_t>{ids[5], ids[3], ids[2], ids[4], ids[0], ids[1]}));
    EXPECT_EQ(m_room.layerCount, 6);
    EXPECT_EQ(m_room.lastLayer->id, ids[1]);
}

TEST_F(LayerTest, InstancesLandOnTheManagedLayerOfTheirTruncatedDepth)
{
    CInstance* a = Make(99.7f);
    m_room.PlaceInstanceOnLayer(a);
    CLayer* layer = m_room.GetLayerById(a->i_layer);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->managed);
    EXPECT_EQ(layer->depth, 99);
    EXPECT_EQ(a->i_depth, 99.0f);
    EXPECT_TRUE(a->m_Instflags & INSTANCE_FLAG_ON_LAYER);
    EXPECT_FALSE(a->m_Instflags & INSTANCE_FLAG_ON_UI_LAYER);
    // An unmanaged layer of that depth is passed over.
    m_room.CreateLayer(5, "named");
    CInstance* b = Make(5.0f);
    m_room.PlaceInstanceOnLayer(b);
    EXPECT_TRUE(m_room.GetLayerById(b->i_layer)->managed);
    EXPECT_EQ(m_room.GetLayerIdOfInstance(b->i_id), b->i_layer);
    EXPECT_EQ(m_room.GetLayerIdOfInstance(12345), -1);
}

TEST_F(LayerTest, UiLayersDeeperThanTheInstanceDoNotSplitItsLayer)
{
    // The walk skips non-room layers: a UI layer at 1000 neither stops it
    // nor takes instances.
    m_room.CreateLayer(1000, "ui", LAYER_KIND_UI);
    for (int32_t i = 0; i < 100; ++i)
        m_room.PlaceInstanceOnLayer(Make(0.0f));
    EXPECT_EQ(m_room.layerCount, 2);
    EXPECT_EQ(m_room.lastLayer->elements.count, 100);
    CLayerSpriteElement* sprite = LayerElement_NewSprite();
    EXPECT_EQ(m_room.AddElementAtDepth(0, sprite, false, true), sprite->id);
    EXPECT_EQ(sprite->layer, m_room.lastLayer);
    // Without managed-only a missing depth is no layer.
    EXPECT_EQ(m_room.AddElementAtDepth(7, LayerElement_NewSprite(), false, false), -1);
}

TEST_F(LayerTest, DepthChangesMoveALoneLayerOrTheInstance)
{
    CInstance* a = Make(100.0f);
    m_room.PlaceInstanceOnLayer(a);
    CLayer* own = m_room.GetLayerById(a->i_layer);
    m_room.CreateLayer(105, "between");

    a->i_depth = 110.0f;  // alone and less than 20 away: the layer moves
    m_room.UpdateInstanceLayer(a);
    EXPECT_EQ(a->i_layer, own->id);
    EXPECT_EQ(own->depth, 110);
    EXPECT_EQ(LayerDepths(), (std::vector<int32_t>{105, 110}));

    a->i_depth = 130.0f;  // 20 away: onto another layer; the empty managed one goes
    const int32_t oldId = own->id;
    m_room.UpdateInstanceLayer(a);
    EXPECT_NE(a->i_layer, oldId);
    EXPECT_EQ(m_room.GetLayerById(oldId), nullptr);
    EXPECT_EQ(m_room.GetLayerById(a->i_layer)->depth, 130);
    EXPECT_EQ(LayerDepths(), (std::vector<int32_t>{105, 130}));

    // Sharing the layer: even a small change moves the instance, not the layer.
    CInstance* b = Make(130.0f);
    m_room.PlaceInstanceOnLayer(b);
    ASSERT_EQ(b->i_layer, a->i_layer);
    b->i_depth = 135.0f;
    m_room.UpdateInstanceLayer(b);
    EXPECT_NE(b->i_layer, a->i_layer);
    EXPECT_EQ(m_room.GetLayerById(a->i_layer)->depth, 130);
    EXPECT_EQ(m_room.GetLayerById(b->i_layer)->depth, 135);
}

TEST_F(LayerTest, RisingLayerMergesIntoAManagedLayerOfTheNewDepth)
{
    CInstance* a = Make(100.0f);
    CInstance* b = Make(110.0f);
    m_room.PlaceInstanceOnLayer(a);
    m_room.PlaceInstanceOnLayer(b);
    const int32_t aLayer = a->i_layer;
    const int32_t bLayer = b->i_layer;
    b->i_depth = 100.0f;
    m_room.UpdateInstanceLayer(b);
    EXPECT_EQ(b->i_layer, aLayer);
    EXPECT_EQ(m_room.GetLayerById(bLayer), nullptr);
    CLayer* merged = m_room.GetLayerById(aLayer);
    EXPECT_EQ(merged->elements.count, 2);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(merged->elements.first)->instance, b);
    EXPECT_EQ(m_room.layerCount, 1);
}

TEST_F(LayerTest, ElementsKeepActiveInstancesFirstAndDeactivatedLast)
{
    CLayer* layer = m_room.CreateLayer(0, "mixed");
    CInstance* sleeping = Make(0.0f, true);
    CInstance* first = Make(0.0f);
    CInstance* second = Make(0.0f);
    for (CInstance* instance : {sleeping, first, second})
        m_room.AddInstanceToLayer(layer, instance, 0);
    CLayerSpriteElement* sprite = LayerElement_NewSprite();
    m_room.AddElementToLayer(layer, sprite, false);
    std::vector<CLayerElement*> order;
    for (CLayerElement* e = layer->elements.first; e; e = e->next)
        order.push_back(e);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[2], sprite);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(order[0])->instance, second);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(order[3])->instance, sleeping);
    EXPECT_EQ(layer->elements.last, order[3]);

    // Adding one twice: the element map already shows it.
    first->m_Instflags &= ~INSTANCE_FLAG_ON_LAYER;
    m_room.AddInstanceToLayer(layer, first, 0);
    EXPECT_NE(s_console.find("Attempting to add instance 1001 multiple times to a layer\n"), std::string::npos);
    EXPECT_EQ(layer->elements.count, 4);
    first->m_Instflags |= INSTANCE_FLAG_ON_LAYER;
}

TEST_F(LayerTest, UiLayersSetTheInstanceFlagsAndSortByOrderKey)
{
    CLayer* ui = m_room.CreateLayer(0, "hud", LAYER_KIND_UI_GUI);
    CInstance* a = Make(0.0f);
    m_room.AddInstanceToLayer(ui, a, 5);
    EXPECT_TRUE(a->m_Instflags & INSTANCE_FLAG_ON_UI_LAYER);
    EXPECT_TRUE(a->m_Instflags & INSTANCE_FLAG_ON_UI_LAYER_4);
    std::vector<int32_t> keys;
    for (int32_t key : {3, 9, 5}) {
        CLayerSpriteElement* sprite = LayerElement_NewSprite();
        sprite->orderKey = key;
        m_room.AddElementToLayer(ui, sprite, false);
    }
    for (CLayerElement* e = ui->elements.first; e; e = e->next)
        keys.push_back(e->orderKey);
    EXPECT_EQ(keys, (std::vector<int32_t>{9, 5, 5, 3}));
    m_room.RemoveInstanceFromLayer(a);
    EXPECT_EQ(a->m_Instflags & (INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_ON_UI_LAYER | INSTANCE_FLAG_ON_UI_LAYER_4), 0u);
    EXPECT_EQ(a->i_layer, -1);
}

}  // namespace

namespace {

// What the room end does to a UI layer: off its room's list and map, its
// elements still on it, parked for the next room.
void Park(CRoom& room, CLayer* layer)
{
    room.UnlinkLayer(layer);
    Layer_DetachForNextRoom(layer);
}

}  // namespace

TEST_F(LayerTest, ParkedUiLayersEnterTheNextRoomWithTheirElements)
{
    // Layers an earlier test of this process parked go back to the pool
    // first: their sequence elements would be started in the next room too.
    {
        CRoom scratch;
        Layer_FreePending(&scratch);
        while (CLayer* layer = scratch.firstLayer) {
            scratch.UnlinkLayer(layer);
            while (CLayerElement* element = layer->elements.first)
                scratch.RemoveElement(layer, element, false, true);
            Layer_Return(layer);
        }
    }
    CRoom& old = m_room;
    CLayer* deep = old.CreateLayer(10, "gui_deep", LAYER_KIND_UI);
    CLayer* shallow = old.CreateLayer(-5, "gui_shallow", LAYER_KIND_UI);
    CLayer* sameA = old.CreateLayer(20, "gui_a", LAYER_KIND_UI);
    CLayer* sameB = old.CreateLayer(20, "gui_b", LAYER_KIND_UI);
    CLayerSpriteElement* sprite = LayerElement_NewSprite();
    CLayerSequenceElement* sequence = LayerElement_NewSequence();
    old.AddElementToLayer(deep, sprite, false);
    old.AddElementToLayer(deep, sequence, false);
    CInstance* instance = Make(0.0f);
    old.RemoveInstanceFromLayer(instance);
    old.AddInstanceToLayer(shallow, instance, 0);
    for (CLayer* layer : {deep, shallow, sameA, sameB})
        Park(old, layer);

    // Earlier tests in this process may have left layers parked.
    int32_t parked = 0;
    for (CLayer* layer = Layer_FirstDetached(); layer; layer = layer->next)
        ++parked;

    CRoom next;
    CLayer* roomLayer = next.CreateLayer(-100, "room");
    Layer_FreePending(&next);
    EXPECT_EQ(Layer_FirstDetached(), nullptr);
    // By kind and depth, all before the room layers; of equal depth the one
    // parked last comes first.
    const std::vector<CLayer*> ours = {shallow, deep, sameB, sameA, roomLayer};
    std::vector<CLayer*> order;
    for (CLayer* layer = next.firstLayer; layer; layer = layer->next)
        if (std::find(ours.begin(), ours.end(), layer) != ours.end())
            order.push_back(layer);
    EXPECT_EQ(order, ours);
    EXPECT_EQ(next.layerCount, parked + 1);
    EXPECT_EQ(next.GetLayerById(deep->id), deep);
    CLayer* found = nullptr;
    EXPECT_EQ(next.GetElementById(sprite->id, &found), sprite);
    EXPECT_EQ(found, deep);
    ASSERT_NE(next.instanceElementMap.FindValue(instance->i_id), nullptr);
    EXPECT_EQ(next.startedSequenceElements, (std::vector<uint32_t>{uint32_t(sequence->id)}));

    // Without a room they stay parked.
    Park(next, sameA);
    Layer_FreePending(nullptr);
    EXPECT_EQ(Layer_FirstDetached(), sameA);
    Layer_FreePending(&next);
    EXPECT_EQ(next.GetLayerById(sameA->id), sameA);

    // The instance's element now belongs to the new room.
    next.RemoveInstanceFromLayer(instance);
}
