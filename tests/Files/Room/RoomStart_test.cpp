// Room start and room end of rooms read from a ROOM chunk of the data
// writer: the running copy, the create order, elements started and
// stopped, view cameras, and the UI layers carried to the next room.
#include "DataWriter.h"
#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_ElementRemovals.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Persistent.h"
#include "Files/Run/Run_RoomChange.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using W = DataWriter;

// Filled by OnCreate, which SetUp registers as the create event of obj_a. A test clears it before
// a room change and then compares the whole list, so a missing event, an extra one and a wrong
// order all show. It sits at namespace scope because the handler is a plain function with no
// access to the fixture.
std::vector<int32_t> s_created;
void OnCreate(CInstance* self, CInstance*) { s_created.push_back(self->i_id); }

// Rooms, objects, cameras, parked layers and hooks are global state, so the fixture resets them on
// both sides of a test. Tests describe rooms as RoomEntry values, pass them through Load, and then
// drive them with Run_RoomStart and Enter.
class RoomStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Console_SetSink([](unsigned char, const char*) {});
        Error_SetHook([](const char*) {});
        s_created.clear();
        Object_FreeAll();
        Room_FreeDefinitionTable();
        Room_ClearTable();
        CameraManager_Reset();
        Object_ResetDeferred();
        Room_ElementRemovals().Clear();
        // UI layers an earlier room of this process parked for the next one.
        {
            // The scratch room serves as a place to collect the parked layers: after
            // Layer_FreePending they are taken from its own layer list and given back one at a
            // time.
            CRoom scratch;
            Layer_FreePending(&scratch);
            while (CLayer* layer = scratch.firstLayer) {
                // The loop reads firstLayer again on each pass, so the layer has to leave the list
                // here or the loop would not end. The inner loop depends on RemoveElement in the
                // same way.
                scratch.UnlinkLayer(layer);
                while (CLayerElement* element = layer->elements.first)
                    scratch.RemoveElement(layer, element, false, true);
                Layer_Return(layer);
            }
            scratch.ClearLayers();
        }
        // Added after Object_FreeAll, which would otherwise remove it again. The create handler is
        // then registered under this object's index.
        m_object = Object_Add("obj_a");
        m_events.Add(m_object, EVENT_CREATE, 0, OnCreate, m_object->m_index, "create");
    }
    void TearDown() override
    {
        // The order matters: no room is current by the time RoomArray_Free releases the rooms, and
        // the layers those rooms parked are dropped after that.
        Room_SetCurrent(nullptr, -1);
        RoomArray_Free();
        DropDetached();
        Room_FreePersistentInstances();
        InstanceMap_FreeAll();
        Room_FreeDefinitionTable();
        Room_ClearNames();
        CCameraManager::Reset();
        Object_FreeAll();
        m_events.Clear();
        // The file bytes belong to m_image, which is destroyed with the fixture, so the global
        // image pointer is cleared first.
        WAD_SetImage(nullptr, 0);
        Error_SetHook(nullptr);
        Console_SetSink(nullptr);
    }
    // UI layers parked by rooms that ended: gone, so that the next test
    // starts without them.
    static void DropDetached()
    {
        CRoom scratch;
        Layer_FreePending(&scratch);
        while (CLayer* layer = scratch.firstLayer)
            scratch.DestroyLayer(layer->id);
    }
    // Writes the rooms as a ROOM chunk, finds that chunk in the finished image and reads it back,
    // so the tests run on definitions that came through the reader. Returns false when the chunk
    // is not found or the reader rejects it, hence the ASSERT_TRUE around each call.
    bool Load(const std::vector<W::RoomEntry>& rooms)
    {
        W w;
        w.WriteROOM(rooms);
        m_image = w.Finish();
        const uint8_t* body;
        uint32_t length;
        if (!DataWriter_FindChunk(m_image.data(), m_image.size(), "ROOM", &body, &length))
            return false;
        if (!Room_LoadChunk(body, length, m_image.data(), m_image.size(), 14, 60.0f))
            return false;
        // The room order is the order of the entries: two rooms give {0, 1}. A test can therefore
        // use an entry's position as its room index.
        std::vector<int32_t> order;
        for (size_t i = 0; i < rooms.size(); ++i)
            order.push_back(int32_t(i));
        RoomOrder_Load(order.data(), int32_t(order.size()));
        return true;
    }
    W::RoomEntry Entry(const char* name)
    {
        W::RoomEntry e;
        e.name = name;
        e.caption = name;
        return e;
    }
    // Each record uses the index of obj_a, so an instance made from it runs OnCreate and appears
    // in s_created.
    W::RoomInstance Record(int32_t id, int32_t x = 0)
    {
        W::RoomInstance r;
        r.x = x;
        r.object = m_object->m_index;
        r.id = id;
        return r;
    }
    // The ids only refer to records. The instances themselves come from RoomEntry::instances, so
    // an id listed here needs a Record with the same id in the room.
    static W::RoomLayer InstanceLayer(int32_t id, int32_t depth, std::vector<int32_t> ids)
    {
        W::RoomLayer l;
        l.name = "Instances";
        l.id = id;
        l.type = 2;
        l.depth = depth;
        l.instanceIds = std::move(ids);
        return l;
    }
    // A room change as the tests perform it: the running room ends before the next one starts. It
    // needs a running room, so a test makes its first start with Run_RoomStart directly.
    static void Enter(int32_t index, bool first = false)
    {
        Run_RoomEnd(false);
        Run_RoomStart(index, first);
    }
    // Follows the list from firstLayer, so a comparison checks the order of the layers as well as
    // which ones are present.
    static std::vector<int32_t> LayerIds(const CRoom* room)
    {
        std::vector<int32_t> ids;
        for (const CLayer* l = room->firstLayer; l; l = l->next)
            ids.push_back(l->id);
        return ids;
    }

    CObject* m_object = nullptr;
    NativeEventStore m_events;
    // Kept for the whole test and not just for Load, because texts read from the file are shared
    // with these bytes.
    std::vector<uint8_t> m_image;
};

TEST_F(RoomStartTest, InstancesComeFromTheRecordsInCreationOrderThenRecordOrder)
{
    W::RoomEntry first = Entry("rm_first");
    first.instances = {Record(100001, 10), Record(100002, 20), Record(100003, 30)};
    // Differs from the record order 100001, 100002, 100003, so the test can tell which of the two
    // orders was used.
    first.creationOrder = {100002, 100001, 100003};
    first.layers = {InstanceLayer(5, 0, {100001, 100002})};  // 100003 has no element
    W::RoomEntry second = Entry("rm_second");
    second.instances = {Record(100010)};
    second.layers = {InstanceLayer(6, 0, {100010})};
    ASSERT_TRUE(Load({first, second}));

    Run_RoomStart(0, true);
    EXPECT_EQ(s_created, (std::vector<int32_t>{100002, 100001, 100003})) << "the stored order, first start";
    CInstance* loose = InstanceMap_Find(100003);
    ASSERT_NE(loose, nullptr);
    // Instance 100003 is in no layer's id list, so its layer is found through the i_layer it was
    // given when the room started.
    CLayer* managed = g_pCurrentRoom->GetLayerById(loose->i_layer);
    ASSERT_NE(managed, nullptr) << "a record without an element ends on a layer";
    EXPECT_TRUE(managed->managed);
    EXPECT_EQ(managed->depth, 0);
    EXPECT_EQ(InstanceMap_Find(100001)->i_layer, 5);
    // A mark on the running instance. If the next visit reused this instance, x would be 999 and
    // not the 10 of its record.
    InstanceMap_Find(100001)->i_x = 999;

    s_created.clear();
    Enter(1);
    EXPECT_EQ(s_created, (std::vector<int32_t>{100010}));
    s_created.clear();
    Enter(0);
    EXPECT_EQ(s_created, (std::vector<int32_t>{100001, 100002, 100003})) << "record order after the first start";
    EXPECT_EQ(InstanceMap_Find(100001)->i_x, 10.0f) << "fresh instances";

    // A persistent room keeps its instances and runs no create events.
    g_pCurrentRoom->persistent = true;
    InstanceMap_Find(100002)->i_x = 555;
    s_created.clear();
    Enter(1);
    Enter(0);
    // Room 1 is not persistent and makes 100010 again. Room 0 adds nothing to the list, because
    // its kept instances get no second create event.
    EXPECT_EQ(s_created, (std::vector<int32_t>{100010}));
    ASSERT_NE(InstanceMap_Find(100002), nullptr);
    EXPECT_EQ(InstanceMap_Find(100002)->i_x, 555.0f);
    EXPECT_EQ(InstanceMap_Find(100002)->i_layer, 5) << "started again: bound to its element";
}

TEST_F(RoomStartTest, AFirstRoomWithoutAStoredOrderCreatesInRecordOrder)
{
    W::RoomEntry first = Entry("rm_first");
    // Listed with the higher id first, so creating in id order would give a different result from
    // creating in record order.
    first.instances = {Record(100002), Record(100001)};
    ASSERT_TRUE(Load({first}));
    Run_RoomStart(0, true);
    EXPECT_EQ(s_created, (std::vector<int32_t>{100002, 100001}));
}

TEST_F(RoomStartTest, TilemapsDecodeAfreshAndDuplicatesMakeTheirInstancesWhenEntered)
{
    W::RoomEntry room = Entry("rm_tiles");
    room.instances = {Record(100001)};
    W::RoomLayer tiles;
    tiles.name = "Tiles";
    tiles.id = 7;
    tiles.type = 4;
    tiles.depth = 100;
    tiles.tileSet = 0;
    tiles.tilesWide = 2;
    tiles.tilesHigh = 2;
    tiles.packedTiles = {0x81, 9, 0, 0, 0, 0x02, 3, 0, 0, 0, 4, 0, 0, 0};
    room.layers = {InstanceLayer(5, 0, {100001}), tiles};
    room.views.resize(1);
    room.views[0].visible = 1;
    room.views[0].width = 320;
    ASSERT_TRUE(Load({room}));
    const CRoom* definition = Room_Get(0);
    const int32_t viewCamera = definition->views[0].cameraId;
    ASSERT_NE(CCameraManager::GetCamera(viewCamera), nullptr) << "the reader made the view's camera";
    // In whole numbers this asks that the camera id is not above FirstFree.
    EXPECT_LT(viewCamera, CCameraManager::FirstFree() + 1);

    // Copies the four cells out, so a result does not change with the room. It needs a decoded
    // tilemap as the first element of layer 7 and can't be used on the definition, whose cells
    // pointer is null.
    auto cells = [](const CRoom* r) {
        auto* e = static_cast<CLayerTilemapElement*>(r->GetLayerById(7)->elements.first);
        return std::vector<uint32_t>(e->cells, e->cells + 4);
    };
    Run_RoomStart(0, true);
    EXPECT_EQ(cells(g_pCurrentRoom), (std::vector<uint32_t>{9, 9, 3, 4}));
    // Changes the running copy only. The definition still has no cells, and the next start gives 9
    // in this place again, so the write did not reach what the cells are decoded from.
    static_cast<CLayerTilemapElement*>(g_pCurrentRoom->GetLayerById(7)->elements.first)->cells[0] = 77;
    EXPECT_EQ(static_cast<CLayerTilemapElement*>(definition->GetLayerById(7)->elements.first)->cells, nullptr);
    const int32_t clone = g_pCurrentRoom->views[0].cameraId;
    EXPECT_NE(clone, viewCamera);
    Run_RoomEnd(false);
    EXPECT_EQ(CCameraManager::GetCamera(clone), nullptr) << "the clone died with its room";
    EXPECT_NE(CCameraManager::GetCamera(viewCamera), nullptr) << "the view camera survives room ends";
    Run_RoomStart(0, false);
    EXPECT_EQ(cells(g_pCurrentRoom), (std::vector<uint32_t>{9, 9, 3, 4})) << "decoded again at the next start";

    // room_duplicate: same layer and element ids, no instances until entered.
    const int32_t copy = Room_Duplicate(0);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(LayerIds(Room_Get(copy)), LayerIds(definition));
    // The one instance is 100001 of the running room. The duplicate has added none yet, although
    // its layer lists the same id.
    EXPECT_EQ(InstanceMap_Count(), 1);
    const int32_t copyCamera = Room_Get(copy)->views[0].cameraId;
    ASSERT_NE(CCameraManager::GetCamera(copyCamera), nullptr);
    EXPECT_FALSE(CCameraManager::GetCamera(copyCamera)->roomOwned) << "the duplicate's camera outlives room ends";
    s_created.clear();
    Enter(copy);
    EXPECT_EQ(s_created, (std::vector<int32_t>{100001}));
    EXPECT_EQ(cells(g_pCurrentRoom), (std::vector<uint32_t>{9, 9, 3, 4}));
    // Leaving the duplicate ends its running copy. The camera checked next belongs to the
    // duplicate's definition and has to remain.
    Enter(0);
    EXPECT_NE(CCameraManager::GetCamera(copyCamera), nullptr);
}

TEST_F(RoomStartTest, AnOwnedTextIsCopiedForTheRunningRoom)
{
    W::RoomEntry room = Entry("rm_text");
    room.layers = {InstanceLayer(5, 0, {})};
    ASSERT_TRUE(Load({room}));
    // A text the definition owns, as layer_text_create through the room
    // makes (file texts are shared).
    CRoom* definition = Room_Get(0);
    CLayerTextElement* text = LayerElement_NewText();
    // Six bytes hold the five letters of "hello" and the closing zero. The element takes this
    // block as its text, and the test keeps the pointer only to compare addresses.
    char* owned = static_cast<char*>(MEM_ALLOC(6));
    std::memcpy(owned, "hello", 6);
    text->text = owned;
    definition->AddElementToLayer(definition->GetLayerById(5), text, false);
    Run_RoomStart(0, true);
    // Starting three times with two ends between is the point of the test. If the running copy
    // shared the definition's pointer, the first end would free it and the next start would read
    // freed memory.
    Enter(0);  // the first copy's text is freed with its room
    Enter(0);
    CLayerElement* copy = g_pCurrentRoom->GetElementById(text->id);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(static_cast<CLayerTextElement*>(copy)->text, owned);
    EXPECT_STREQ(static_cast<CLayerTextElement*>(copy)->text, "hello");
    EXPECT_STREQ(text->text, "hello");
}

TEST_F(RoomStartTest, StartingAnElementTakesTheInstanceFromItsOldElementAndBothMaps)
{
    CRoom room;
    // The room lives on the stack, so the test has to make no room current again before it
    // returns.
    Room_SetCurrent(&room, 0);
    CLayer* ui = room.CreateLayer(0, "ui", LAYER_KIND_UI);
    CLayer* own = room.CreateLayer(0, "own");
    auto* instance = new CInstance(0, 0, 100001, m_object->m_index, true);
    InstanceMap_Add(instance);
    room.AddInstance(instance);
    // Gives the instance an element on the UI layer, which is the old element that StartLayers has
    // to replace.
    room.AddInstanceToLayer(ui, instance, 0);
    CLayerInstanceElement* old = room.FindInstanceElement(100001);
    ASSERT_NE(old, nullptr);
    const int32_t oldId = old->id;
    // The room's own element for the id, not started yet.
    CLayerInstanceElement* mine = InstanceElementPool().Take();
    // A new element with the right instance id but no instance pointer yet. Binding it to the
    // instance is the work of StartLayers.
    mine->id = LayerElement_NewId();
    mine->instanceId = 100001;
    room.LinkElement(own, mine, true);
    // Whatever LinkElement left in the map for this id, the lookup now gives the old element, so
    // StartLayers has to correct it.
    room.instanceElementMap.Insert(100001, old);  // as a carried instance leaves it
    room.StartLayers();
    EXPECT_EQ(room.GetElementById(oldId), nullptr) << "the pooled element is out of the element map";
    EXPECT_EQ(room.FindInstanceElement(100001), mine);
    EXPECT_EQ(mine->instance, instance);
    EXPECT_EQ(instance->i_layer, own->id);
    EXPECT_FALSE(instance->m_Instflags & INSTANCE_FLAG_ON_UI_LAYER);
    EXPECT_EQ(ui->elements.count, 0);
    // The instance leaves its layer, the room and the global instance map before the delete, since
    // each of them would otherwise keep a pointer to freed memory.
    room.RemoveInstanceFromLayer(instance);
    room.RemoveInstance(instance);
    InstanceMap_Remove(instance);
    delete instance;
    Room_SetCurrent(nullptr, -1);
}

TEST_F(RoomStartTest, UILayersTravelToTheNextRoomWithTheirElements)
{
    W::RoomEntry a = Entry("rm_a");
    a.layers = {InstanceLayer(5, 0, {})};
    W::RoomEntry b = Entry("rm_b");
    // At depth -1000 this layer would come first if depth alone decided. The test expects it last,
    // after all the UI layers.
    b.layers = {InstanceLayer(6, -1000, {})};
    ASSERT_TRUE(Load({a, b}));
    Run_RoomStart(0, true);
    CRoom* room = g_pCurrentRoom;
    CLayer* high = room->CreateLayer(10, "my_gui_layer_high", LAYER_KIND_UI);
    CLayer* low = room->CreateLayer(-5, "my_gui_layer_low", LAYER_KIND_UI);
    CLayer* plain = room->CreateLayer(3, "plain");
    CLayer* twinA = room->CreateLayer(50, "twin_a", LAYER_KIND_UI);
    CLayer* twinB = room->CreateLayer(50, "twin_b", LAYER_KIND_UI);
    // The ids are taken now because the pointers can't be relied on after the room change, where
    // the plain layer stays behind. Later checks go through lookups by id.
    const int32_t highId = high->id, lowId = low->id, plainId = plain->id, aId = twinA->id, bId = twinB->id;
    CLayerSpriteElement* sprite = LayerElement_NewSprite();
    const int32_t spriteId = room->AddElementToLayer(high, sprite, true);
    CLayerSequenceElement* sequence = LayerElement_NewSequence();
    const int32_t sequenceId = room->AddElementToLayer(low, sequence, true);

    Enter(1);
    CRoom* next = g_pCurrentRoom;
    ASSERT_NE(next->GetLayerById(highId), nullptr);
    EXPECT_EQ(next->GetLayerById(plainId), nullptr) << "a room layer stays behind";
    // The UI layers run -5, 10, 50, 50. The twins at equal depth arrive in the reverse of their
    // order in the room before, so a second move restores it.
    EXPECT_EQ(LayerIds(next), (std::vector<int32_t>{lowId, highId, bId, aId, 6})) << "UI first by depth; twins swap";
    CLayer* found = nullptr;
    // The second argument receives the layer holding the element, which shows that the sprite is
    // still on the layer it was put on.
    ASSERT_NE(next->GetElementById(spriteId, &found), nullptr);
    EXPECT_EQ(found->id, highId);
    EXPECT_NE(std::find(next->startedSequenceElements.begin(), next->startedSequenceElements.end(),
                        uint32_t(sequenceId)),
              next->startedSequenceElements.end());

    // A persistent room gives its UI layers up too; the twins swap back.
    next->persistent = true;
    Enter(0);
    EXPECT_EQ(LayerIds(g_pCurrentRoom), (std::vector<int32_t>{lowId, highId, aId, bId, 5}));
    // Room 1 is persistent and still exists while room 0 runs. Both its layer list and its element
    // lookup must have let go of what moved on.
    EXPECT_EQ(RoomArray_Get(1)->GetLayerById(highId), nullptr);
    EXPECT_EQ(RoomArray_Get(1)->GetElementById(spriteId), nullptr) << "the kept room forgets the element";
    EXPECT_NE(g_pCurrentRoom->GetElementById(spriteId), nullptr);
}

}  // namespace
