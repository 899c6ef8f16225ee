// UI layers in rooms: the room elements made from the layer elements, the
// measure and placement of elements in their boxes, the room-layer
// lifecycle and layout pass, the flexpanel built-ins on UI-layer nodes, the
// debugger section and the game end.
#include "DataWriter.h"
#include "Files/Base/Base_Console.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_GC.h"
#include "Files/Run/Run_Main.h"
#include "Files/Code/Code_Link.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Layer.h"
#include "Files/Function/Function_TestSupport.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Deferred.h"
#include "Files/Run/Run_GameEnd.h"
#include "Files/Run/Run_Lifecycle.h"
#include "Files/Run/Run_RoomChange.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"
#include "ui/FlexPanel.h"
#include "ui/UILayer.h"
#include "ui/UILayer_Load.h"
#include "ui/UILayer_Records.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace qf::uilayer;
using Node = DataWriter::UILRNode;

namespace {

// Collects console text for the whole process, since the sink lambda in SetUp captures nothing;
// SetUp empties it so that no test sees another's output.
std::string& DebugOut()
{
    static std::string s;
    return s;
}

// A fixed advance: 8 pixels a character, 10 a line.
void FakeMeasure(const char* text, int32_t, float, float, float, float* w, float* h)
{
    *w = 8.0f * float(std::strlen(text));
    *h = *w > 0 ? 10.0f : 0.0f;
}
// Wraps by character count, not at words. Ten characters in a frame of 40 give 5 a line and 2
// lines, so 40 x 20; an empty text gives 0 x 0.
void FakeMeasureWrapped(const char* text, int32_t, float frameWidth, bool, int32_t, float, float, float, float* w,
                        float* h)
{
    const int32_t n = int32_t(std::strlen(text));
    // At least one character a line, or a frame narrower than 8 would divide by zero below.
    const int32_t perLine = std::max(1, int32_t(frameWidth / 8));
    *w = 8.0f * float(std::min(n, perLine));
    *h = 10.0f * float((n + perLine - 1) / perLine);
}

// Layers start visible; a test that wants a hidden one clears the flag in the returned node.
Node Layer(const char* name, int32_t kind, std::vector<Node> children)
{
    Node n;
    n.type = UILR_LAYER;
    n.name = name;
    n.layer.kind = kind;
    n.layer.visible = 1;
    n.children = std::move(children);
    return n;
}
// Both sizes are automatic here; tests that need a fixed box overwrite them in the returned node.
Node Panel(std::vector<Node> children)
{
    Node n;
    n.type = UILR_PANEL;
    n.panel.width = n.panel.height = {0, YGUnitAuto};
    n.children = std::move(children);
    return n;
}
// The index refers to the three slots SetUp installs, so anything from 3 up stands for a missing
// sprite.
Node Sprite(int32_t index)
{
    Node n;
    n.type = UILR_SPRITE;
    n.graphic.assetIndex = index;
    n.graphic.scaleX = n.graphic.scaleY = 1;
    n.graphic.colour = 0xFFFFFFFFu;
    return n;
}
// Sequences use the same graphic record as sprites, so only the type has to change.
Node Sequence(int32_t index)
{
    Node n = Sprite(index);
    n.type = UILR_SEQUENCE;
    return n;
}
Node Text(const char* text, int32_t font)
{
    Node n;
    n.type = UILR_TEXT;
    n.text = text;
    n.textRecord.fontIndex = font;
    n.textRecord.scaleX = n.textRecord.scaleY = 1;
    n.textRecord.colour = 0xFFFFFFFFu;
    return n;
}
// An id of -1 lets the loader hand out the next free instance id, and -1 in the code fields means
// that the instance has no creation code.
Node Instance(int32_t object, int32_t id = -1)
{
    Node n;
    n.type = UILR_INSTANCE;
    n.instance.objectIndex = object;
    n.instance.instanceId = id;
    n.instance.scaleX = n.instance.scaleY = 1;
    n.instance.colour = 0xFFFFFFFFu;
    n.instance.creationCode = n.instance.preCreationCode = -1;
    return n;
}

// Events that ran, in order, by instance id. The handlers are plain functions without access to
// the fixture, hence the static; SetUp clears it.
std::map<int32_t, std::vector<std::string>> s_ran;
void OnCreate(CInstance* self, CInstance*) { s_ran[self->i_id].push_back("create"); }
void OnPreCreate(CInstance* self, CInstance*) { s_ran[self->i_id].push_back("precreate"); }

// Gives each test a small world: one object with recorded events, three sprites, a font with a
// fake measure and two sequences. Tests call Load for the data alone or Start to get room layers
// too, then go from flex nodes to boxes, from boxes to UI elements and by id to the room elements.
class UILayerRoomTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // The function table may already hold these from an earlier test, so each group is
        // registered only when a lookup of one of its names fails.
        if (Code_FunctionFindBuiltin("flexpanel_create_node") < 0)
            Misc_RegisterFunctions();
        if (Code_FunctionFindBuiltin("layer_x") < 0)
            Layer_RegisterBuiltins();
        DebugOut().clear();
        Console_SetSink([](unsigned char flag, const char* text) {
            if (flag)
                DebugOut() += text;
        });
        // Text sizes now follow from the character count alone, which lets the tests expect exact
        // numbers.
        UILayer_SetTextMeasure(FakeMeasure, FakeMeasureWrapped);
        LayerPools_Init();
        s_ran.clear();
        m_codeCount = g_CodeEntryCount;
        Object_FreeAll();
        m_object = Object_Add("obj_ui");
        m_events.Add(m_object, EVENT_CREATE, 0, OnCreate, m_object->m_index, "create");
        m_events.Add(m_object, EVENT_PRECREATE, 0, OnPreCreate, m_object->m_index, "precreate");
        m_spritesSaved = g_SpriteSlots;
        m_fontSprite = Sprite_AddEmpty("spr_font");
        Sprite_Get(m_fontSprite)->frameCount = 1;
        m_font = Font_AddSprite(m_fontSprite, 'A', 0, 0);
        // Taken after spr_font was added, so the slots TearDown puts back contain that sprite and
        // Sprite_Delete can find it.
        m_spritesSaved = g_SpriteSlots;
        for (int32_t i = 0; i < 3; ++i) {
            // Sprite 0 is 40 x 20, the other two are 20 x 10; the expected scales and sizes below
            // are worked out from these.
            m_sprites[i].width = i == 0 ? 40 : 20;
            m_sprites[i].height = i == 0 ? 20 : 10;
            m_spritePointers[i] = &m_sprites[i];
        }
        // From here the global table points into the fixture, so it has to be switched back before
        // the fixture goes away.
        Sprite_SetSlots({m_spritePointers, 3});
        m_sequence = new CSequence();
        m_sequence->width = 40;
        m_sequence->height = 20;
        // The fixture never deletes its sequences itself; TearDown leaves them to
        // SequenceManager::FreeAll.
        m_sequenceIndex = SequenceManager::AddFromGameData(m_sequence);
        // Its height of 0 would make width / height infinite, the case
        // ZeroNaturalSizesKeepTheDataScales needs.
        m_flat = new CSequence();
        m_flat->width = 40;
        m_flat->height = 0;
        m_flatIndex = SequenceManager::AddFromGameData(m_flat);
    }
    void TearDown() override
    {
        // UI layers are freed before the room, because their room layers and elements live in it.
        UILayer_FreeAll();
        UILayer_DeleteLoaded();
        if (m_room) {
            Room_SetCurrentPointer(nullptr);
            delete m_room;
        }
        // Layers a room end kept for the next room hold instance elements.
        Layer_FreeDetached();
        InstanceMap_FreeAll();
        SequenceManager::FreeAll();
        // The saved slots must be back before Sprite_Delete, since m_fontSprite is an index into
        // them and not into the fixture's three.
        Sprite_SetSlots(m_spritesSaved);
        Font_Delete(m_font);
        Sprite_Delete(m_fontSprite);
        Code_SetCodeEntryCount(m_codeCount);
        // The offset is global and one layout test changes it; left set, it would move the layers
        // of later tests.
        Graphics_SetGuiOffset(GUI_OFFSET_UNSET, GUI_OFFSET_UNSET);
        Console_SetSink(nullptr);
        Object_FreeAll();
        m_events.Clear();
        BuiltinTest::TearDown();
    }
    // Runs the nodes through the real file format: write the chunk, find it in the image, load it.
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    bool Load(const std::vector<Node>& layers)
    {
        DataWriter w;
        w.WriteUILR(layers);
        m_image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "UILR", &body, &length));
        return UILayer_LoadUILRChunk(body, length, m_image.data(), m_image.size());
    }
    // A running room of 640 x 480 without views, the layers loaded and given
    // their room layers as the first room start does.
    void Start(const std::vector<Node>& layers)
    {
        // A failed ASSERT leaves only Start, not the test that called it.
        ASSERT_TRUE(Load(layers));
        m_room = new CRoom();
        m_room->width = 640;
        m_room->height = 480;
        // The room must be current before the next call, which makes the room layers and elements
        // in it.
        Room_SetCurrentPointer(m_room);
        UILayer_UpdateLayouts();
    }
    // Looks the element up by id on each call, so the result follows deletions and recreations; it
    // is null for an element whose id is still -1.
    static CLayerElement* RoomElement(const UILayerElement* e) { return g_pCurrentRoom->GetElementById(e->elementId); }
    // The cast is unchecked: the caller has to name the class that fits the element. Null stays
    // null.
    template <typename T>
    static T* As(const UILayerElement* e)
    {
        return static_cast<T*>(RoomElement(e));
    }
    static YGNodeRef Child(YGNodeRef n, size_t i) { return YGNodeGetChild(n, i); }
    // Null for a plain flex node, which is also what a layer's nodes become after UILayer_FreeAll.
    static UILayerContainer* Box(YGNodeRef n) { return FlexPanel_NodeGetContainer(n); }
    static RValue Handle(YGNodeRef node) { return FlexPanel_MakeHandle(node); }

    // Made by Start or by the test itself and deleted in TearDown; it stays null in tests that
    // need no room or use the room table.
    CRoom* m_room = nullptr;
    CObject* m_object = nullptr;
    NativeEventStore m_events;
    // Keeps the bytes of the last Load alive until the next Load or the end of the test.
    std::vector<uint8_t> m_image;
    int32_t m_codeCount = 0;
    SpriteSlots m_spritesSaved;
    CSprite m_sprites[3];
    CSprite* m_spritePointers[3] = {};
    int32_t m_font = -1, m_fontSprite = -1;
    CSequence* m_sequence = nullptr;
    CSequence* m_flat = nullptr;
    int32_t m_sequenceIndex = -1, m_flatIndex = -1;
};

// ---- Elements on room layers ----

TEST_F(UILayerRoomTest, RoomElementsTakeColourAlphaAndAngleFromTheData)
{
    // Gives each node the same colour and angle whatever its record type. Text is stretched in
    // height, the others in width, so both stretch flags get used.
    auto set = [](Node n, bool stretch) {
        const uint32_t colour = 0x80FF0000u;
        switch (n.type) {
        case UILR_INSTANCE:
            n.instance.colour = colour, n.instance.angle = 30, n.instance.flex.stretchWidth = stretch;
            break;
        case UILR_TEXT: n.textRecord.colour = colour, n.textRecord.angle = 30, n.textRecord.flex.stretchHeight = stretch; break;
        default: n.graphic.colour = colour, n.graphic.angle = 30, n.graphic.flex.stretchWidth = stretch; break;
        }
        return n;
    };
    std::vector<Node> plain, stretched;
    // Both layers receive the four kinds in the same order, and the element numbers in the table
    // below depend on it.
    for (bool s : {false, true})
        for (const Node& n : {Sprite(1), Sequence(m_sequenceIndex), Text("hi", m_font), Instance(m_object->m_index)})
            (s ? stretched : plain).push_back(set(n, s));
    Start({Layer("plain", UILAYER_KIND_VIEW, plain), Layer("stretched", UILAYER_KIND_VIEW, stretched)});
    EXPECT_EQ(DebugOut(), "");

    struct Case {
        const char* name;
        int32_t layer, element;
        float angle;
    };
    // Stretching in one direction is enough to drop the 30 degrees to 0 for sprites, sequences and
    // instances; text keeps its angle.
    const Case cases[] = {
        {"sprite", 0, 0, 30}, {"sequence", 0, 1, 30}, {"text", 0, 2, 30}, {"instance", 0, 3, 30},
        {"stretched sprite", 1, 0, 0}, {"stretched sequence", 1, 1, 0}, {"stretched text", 1, 2, 30},
        {"stretched instance", 1, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UILayerElement* e = UILayerList[c.layer]->Elements()[c.element];
        CLayerElement* re = RoomElement(e);
        ASSERT_NE(re, nullptr);
        // The link back from the room element is what lets the layer built-ins reach the UI item
        // behind it.
        EXPECT_EQ(re->uiItem, static_cast<void*>(e));
        EXPECT_EQ(re->layer, UILayerList[c.layer]->GetRoomLayer());
        // Equal only at creation: a later shift of the UI orders leaves the room element's key
        // alone.
        EXPECT_EQ(re->orderKey, e->order);
        uint32_t blend = 0;
        float alpha = 0, angle = 0;
        switch (re->Kind()) {
        case LAYER_ELEMENT_SPRITE: {
            auto* s = static_cast<CLayerSpriteElement*>(re);
            blend = s->blend, alpha = s->alpha, angle = s->angle;
            break;
        }
        case LAYER_ELEMENT_SEQUENCE: {
            auto* s = static_cast<CLayerSequenceElement*>(re);
            blend = s->blend, alpha = s->alpha, angle = s->angle;
            break;
        }
        case LAYER_ELEMENT_TEXT: {
            auto* s = static_cast<CLayerTextElement*>(re);
            blend = s->blend, alpha = s->alpha, angle = s->angle;
            EXPECT_STREQ(s->text, "hi");
            break;
        }
        // For an instance the values sit on the CInstance itself, not on its layer element.
        default: {
            CInstance* i = static_cast<CLayerInstanceElement*>(re)->instance;
            ASSERT_NE(i, nullptr);
            blend = i->i_imageblend, alpha = i->i_imagealpha, angle = i->i_imageangle;
        }
        }
        // The data packs alpha and colour in one word: 0x80FF0000 splits into alpha 0x80, which is
        // 128 / 255, and blend 0xFF0000.
        EXPECT_EQ(blend, 0xFF0000u);
        EXPECT_FLOAT_EQ(alpha, 128.0f / 255.0f);
        EXPECT_FLOAT_EQ(angle, c.angle);
    }
}

TEST_F(UILayerRoomTest, InstanceIdsEventsHiddenLayersAndBadIndices)
{
    // Occupies id 777001 before the layers load, so that the third element below collides with it.
    CInstance* live = new CInstance(0, 0, 777001, m_object->m_index, true);
    InstanceMap_Add(live);
    // The first id the loader will hand out; read after the live instance was made, in case that
    // moved the counter.
    const int32_t next = int32_t(Room_InstanceIdCounter()) + 1;
    Node hidden = Layer("hidden", UILAYER_KIND_GUI, {Instance(m_object->m_index)});
    hidden.layer.visible = 0;
    Start({Layer("ids", UILAYER_KIND_VIEW,
                 {Instance(m_object->m_index), Instance(m_object->m_index, 777002), Instance(m_object->m_index, 777001),
                  Instance(99), Text("x", 4242)}),
           hidden});

    std::vector<UILayerElement*>& e = UILayerList[0]->Elements();
    // Three ways to an id: -1 in the data takes the next one, a free id is kept, and an id in use
    // is replaced by the following new one.
    EXPECT_EQ(static_cast<UILayerInstance*>(e[0])->instanceId, next);
    EXPECT_EQ(static_cast<UILayerInstance*>(e[1])->instanceId, 777002);
    const int32_t given = static_cast<UILayerInstance*>(e[2])->instanceId;
    EXPECT_EQ(given, next + 1);
    // Elements with a bad index stay in the list without a room element, so the positions of the
    // others still match the data.
    EXPECT_EQ(e[3]->elementId, -1);
    EXPECT_EQ(e[4]->elementId, -1);
    EXPECT_EQ(DebugOut(), "UI layer instance id 777001 already in use, given " + std::to_string(next + 1) +
                              "\nUI layer element skipped: invalid object or font index 99\n"
                              "UI layer element skipped: invalid object or font index 4242\n");
    // The first room start runs no instance events.
    EXPECT_TRUE(s_ran.empty());
    EXPECT_EQ(InstanceMap_Find(777001), live);
    CInstance* h = InstanceMap_Find(static_cast<UILayerInstance*>(UILayerList[1]->Elements()[0])->instanceId);
    ASSERT_NE(h, nullptr);
    // Instances of a hidden layer are created all the same, but start deactivated.
    EXPECT_TRUE(h->IsDeactivated());
    EXPECT_FALSE(InstanceMap_Find(next)->IsDeactivated());
    EXPECT_TRUE(InstanceMap_Find(next)->m_Instflags & INSTANCE_FLAG_ON_UI_LAYER);
    // The test owns this instance; it has to leave the map before the delete, or TearDown's
    // InstanceMap_FreeAll would find a dangling pointer.
    InstanceMap_Remove(live);
    delete live;
}

TEST_F(UILayerRoomTest, DisplayNoneHidesTheSubtreeAndOrdersShift)
{
    // Load instead of Start, so that the display style can be set before any room element exists.
    ASSERT_TRUE(Load({Layer("l", UILAYER_KIND_VIEW, {Panel({Sprite(1), Sprite(2), Panel({Sprite(1)})}), Sprite(2)})}));
    YGNodeRef root = UILayerList[0]->GetFlexNode();
    // Elements are not flex children: p holds two sprites before its panel, yet that panel is
    // child 0.
    YGNodeRef p = Child(root, 0), q = Child(p, 0);
    YGNodeStyleSetDisplay(p, YGDisplayNone);
    m_room = new CRoom();
    Room_SetCurrentPointer(m_room);
    UILayer_UpdateLayouts();
    EXPECT_FALSE(RoomElement(Box(p)->Elements()[0])->visible);
    EXPECT_FALSE(RoomElement(Box(p)->Elements()[1])->visible);
    EXPECT_FALSE(RoomElement(Box(q)->Elements()[0])->visible);
    EXPECT_TRUE(RoomElement(UILayerList[0]->Elements()[0])->visible);

    // Display 0 shows p and, with it, the panel inside; display 1 on the inner panel then hides
    // only that one.
    Call("flexpanel_node_style_set_display", {Handle(p), RValue::Real(0)});
    EXPECT_TRUE(RoomElement(Box(q)->Elements()[0])->visible);
    Call("flexpanel_node_style_set_display", {Handle(q), RValue::Real(1)});
    EXPECT_TRUE(RoomElement(Box(p)->Elements()[0])->visible);
    EXPECT_FALSE(RoomElement(Box(q)->Elements()[0])->visible);

    // Orders 10, 20 and the child box's 30, shifted by -5.
    Box(p)->ShiftElementOrders(-5);
    EXPECT_EQ(Box(p)->Elements()[0]->order, 5);
    EXPECT_EQ(Box(p)->Elements()[1]->order, 15);
    EXPECT_EQ(Box(q)->Elements()[0]->order, 25);
    // Counts the box's own elements only: 15, although the child box holds 25.
    EXPECT_EQ(Box(p)->MaxElementOrder(), 15);
    // With just negative orders the maximum is 0, not -3; the search never goes below 0.
    Box(p)->Elements()[0]->order = -3;
    Box(p)->Elements()[1]->order = -7;
    EXPECT_EQ(Box(p)->MaxElementOrder(), 0);
    // Room elements keep the order they were made with.
    EXPECT_EQ(RoomElement(Box(p)->Elements()[0])->orderKey, 10);
}

TEST_F(UILayerRoomTest, CreatingAgainOnlyMovesTheRoomElement)
{
    Start({Layer("l", UILAYER_KIND_VIEW, {Sprite(1), Instance(m_object->m_index)})});
    CLayer* first = UILayerList[0]->GetRoomLayer();
    // A second room layer to move to; the elements start out on the first one.
    CLayer* other = m_room->CreateLayer(50, "other", LAYER_KIND_UI);
    for (UILayerElement* e : UILayerList[0]->Elements()) {
        const int32_t id = e->elementId;
        // The room element exists already, so the call keeps its id and changes only the layer it
        // is on. Asking for events with true still runs none.
        e->CreateLayerElement(other, true);
        EXPECT_EQ(e->elementId, id);
        EXPECT_EQ(RoomElement(e)->layer, other);
    }
    EXPECT_EQ(first->elements.count, 0);
    EXPECT_EQ(other->elements.count, 2);
    EXPECT_TRUE(s_ran.empty()) << "no events for an instance that exists";
}

// ---- Measure and placement ----

TEST_F(UILayerRoomTest, MeasureAndPlacement)
{
    // Ten characters are 80 pixels on one line, twice the frame width of 40, so the text has to
    // wrap.
    Node wrapped = Text("abcdefghij", m_font);
    wrapped.textRecord.wrap = 1;
    wrapped.textRecord.frameWidth = 40;
    wrapped.textRecord.scaleX = wrapped.textRecord.scaleY = 2;
    wrapped.textRecord.flex.stretchWidth = wrapped.textRecord.flex.stretchHeight = 1;
    Node sequence = Sequence(m_sequenceIndex);
    sequence.graphic.scaleY = 2;
    sequence.graphic.flex.stretchWidth = 1;
    Node sprite = Sprite(1);
    sprite.graphic.scaleY = 2;
    sprite.graphic.flex.stretchWidth = 1;
    Node tiled = Sprite(1);
    tiled.graphic.flex.tileHorizontal = 1;
    Node rotated = Sprite(0);
    rotated.graphic.angle = 90;
    Node stretchedText = Text("abcd", m_font);  // 32 x 10
    stretchedText.textRecord.flex.stretchWidth = 1;
    // The panel is a flex child and not an element, so the element numbers below start at the
    // wrapped text: 0 text, 1 sequence, 2 sprite, 3 tiled, 4 rotated, 5 stretched text.
    Start({Layer("l", UILAYER_KIND_VIEW, {Panel({}), wrapped, sequence, sprite, tiled, rotated, stretchedText})});
    UILayer& layer = *UILayerList[0];
    YGNodeRef empty = Child(layer.GetFlexNode(), 0);
    std::vector<UILayerElement*>& e = layer.Elements();
    // A loose node that only carries the width and height styles the keep-aspect cases read; it
    // belongs to no layer and is freed at the end.
    YGNodeRef style = YGNodeNew();
    ElementFlexProperties keep;
    keep.keepAspect = keep.stretchWidth = true;
    // Box edges are inclusive, so this one is 100 x 50.
    const Rect box{0, 0, 99, 49};

    struct Case {
        const char* name;
        // YGSize serves as a plain pair of floats here, which lets one table check sizes, points
        // and scales alike.
        std::function<YGSize()> run;
        float w, h;
    };
    // The cases run in order and some build on earlier ones, through the style node and the
    // elements they share. An empty box has no content and measures 0 x 0 unless the mode demands
    // an exact size.
    const Case cases[] = {
        {"empty box, undefined modes",
         [&] { return UILayerContainer::MeasureNode(empty, 30, YGMeasureModeUndefined, 40, YGMeasureModeUndefined); }, 0,
         0},
        {"empty box, exactly modes",
         [&] { return UILayerContainer::MeasureNode(empty, 30, YGMeasureModeExactly, 40, YGMeasureModeExactly); }, 30, 40},
        {"empty box, at most", [&] { return UILayerContainer::MeasureNode(empty, 30, YGMeasureModeAtMost, 40, YGMeasureModeAtMost); },
         0, 0},
        {"sprite at 90 degrees swaps its sides", [&] { return e[4]->Measure(empty, 1000, 1000); }, 20, 40},
        {"keep aspect, fixed style width",
         [&] {
             // With a width in the style, the height follows from the available width: 300 * 50 /
             // 100 = 150. The width stays at the natural 100.
             YGNodeStyleSetWidth(style, 10);
             return UILayer_MeasureKeepAspect(style, 300, 1000, keep, 100, 50);
         },
         100, 150},
        {"keep aspect, auto width and fixed height",
         [&] {
             // The other way round: the width comes from the available height, 1000 * 100 / 50 =
             // 2000, and the height stays at the natural 50.
             YGNodeStyleSetWidthAuto(style);
             YGNodeStyleSetHeight(style, 10);
             return UILayer_MeasureKeepAspect(style, 300, 1000, keep, 100, 50);
         },
         2000, 50},
        {"keep aspect, both auto",
         [&] {
             // The width is still automatic from the case before; with neither side fixed the
             // natural size comes back unchanged.
             YGNodeStyleSetHeightAuto(style);
             return UILayer_MeasureKeepAspect(style, 300, 1000, keep, 100, 50);
         },
         100, 50},
        {"a wrapped text measures at the available width",
         [&] { return e[0]->Measure(empty, 64, 1000); }, 64, 60},  // 4 characters a line (64 / 2 / 8), 3 lines
        {"anchor middle centre",
         [&] {
             // The centre comes from the size, 100 / 2 and 50 / 2, and not from the mean of the
             // inclusive edges, which would be 49.5 and 24.5.
             ElementFlexProperties f;
             f.anchor = ORIGIN_MIDDLE_CENTRE;
             YGSize p;
             UILayer_AnchorPoint(box, 0, 0, f, &p.width, &p.height);
             return p;
         },
         50, 25},
        {"anchor bottom right",
         [&] {
             // The far corner is the last pixel inside the box, 99 and 49, not the size.
             ElementFlexProperties f;
             f.anchor = ORIGIN_BOTTOM_RIGHT;
             YGSize p;
             UILayer_AnchorPoint(box, 0, 0, f, &p.width, &p.height);
             return p;
         },
         99, 49},
        {"anchor custom",
         [&] {
             // A custom anchor returns the given offsets, here from a box that starts at 0.
             ElementFlexProperties f;
             f.anchor = ORIGIN_CUSTOM;
             YGSize p;
             UILayer_AnchorPoint(box, 7, 8, f, &p.width, &p.height);
             return p;
         },
         7, 8},
        {"sequence stretched in width: y scale 1",
         [&] {
             // The box is 80 wide and the sequence 40, so the x scale is 2. The y scale of 2 from
             // the data is replaced by 1, unlike for the sprite in the next case.
             e[1]->ApplyBox({0, 0, 79, 9}, box, false);
             auto* s = As<CLayerSequenceElement>(e[1]);
             return YGSize{s->xscale, s->yscale};
         },
         2, 1},
        {"sprite stretched in width keeps its y scale",
         [&] {
             // 80 / 20 = 4 across, and the 2 from the data stays for y.
             e[2]->ApplyBox({0, 0, 79, 9}, box, false);
             auto* s = As<CLayerSpriteElement>(e[2]);
             return YGSize{s->xscale, s->yscale};
         },
         4, 2},
        {"tiled sprite without clipping: clip x from the box",
         [&] {
             // The last argument says that the box itself does not clip. A horizontally tiled
             // sprite is still cut to its box in x, 10 to 49, and takes y from the outer clip, 5
             // to 60. Two edges are packed into each number: 10 * 1000 + 49 and 5 * 1000 + 60.
             e[3]->ApplyBox({10, 0, 49, 19}, {0, 5, 200, 60}, false);
             const float* c = RoomElement(e[3])->clipRect;
             return c ? YGSize{c[0] * 1000 + c[2], c[1] * 1000 + c[3]} : YGSize{-1, -1};
         },
         10049, 5060},
        {"a wrapped text keeps the data scales",
         [&] {
             // Both stretch flags are set and the box is far larger, yet neither scale changes,
             // because the text wraps.
             e[0]->ApplyBox({0, 0, 199, 99}, box, false);
             auto* t = As<CLayerTextElement>(e[0]);
             return YGSize{t->xscale, t->yscale};
         },
         2, 2},
        {"a stretched text fills the box width",
         [&] {
             // The box is 64 wide and the text 32, so it is scaled by 2 while the frame keeps the
             // unscaled 32.
             e[5]->ApplyBox({0, 0, 63, 9}, box, false);
             auto* t = As<CLayerTextElement>(e[5]);
             return YGSize{t->xscale, t->frameWidth};
         },
         2, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const YGSize s = c.run();
        EXPECT_NEAR(s.width, c.w, 1e-3);
        EXPECT_NEAR(s.height, c.h, 1e-3);
    }
    YGNodeFree(style);
}

// Natural sizes of 0 would make infinite or NaN aspects and scales.
TEST_F(UILayerRoomTest, ZeroNaturalSizesKeepTheDataScales)
{
    // Turns on everything that divides by a natural size. The x scale of 3 is a marker: it can
    // only come out again if no scale was computed.
    auto fit = [](Node n) {
        if (n.type == UILR_TEXT) {
            n.textRecord.flex.keepAspect = n.textRecord.flex.stretchWidth = n.textRecord.flex.stretchHeight = 1;
            n.textRecord.scaleX = 3;
        } else {
            n.graphic.flex.keepAspect = n.graphic.flex.stretchWidth = n.graphic.flex.stretchHeight = 1;
            n.graphic.scaleX = 3;
        }
        return n;
    };
    // Sprite 17 is beyond the three slots, so that element has no size to measure from.
    Start({Layer("l", UILAYER_KIND_VIEW, {fit(Text("x", m_font)), fit(Sequence(m_flatIndex)), fit(Sprite(17))})});
    const char* names[] = {"empty text", "sequence of height 0", "missing sprite"};
    std::vector<UILayerElement*>& e = UILayerList[0]->Elements();
    // The data has no empty texts; a script may set one.
    auto* text = As<CLayerTextElement>(e[0]);
    // The old text is freed and the new one taken through the memory manager's own pair, so the
    // element holds the same kind of pointer as before.
    MEM_FREE(const_cast<char*>(text->text));
    text->text = static_cast<char*>(MEM_ALLOC(1));
    YGNodeRef node = UILayerList[0]->GetFlexNode();
    for (size_t i = 0; i < e.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // Measured first, then placed: the aspect is at risk in the one and the scale in the
        // other.
        const YGSize m = e[i]->Measure(node, 300, 200);
        EXPECT_TRUE(std::isfinite(m.width) && std::isfinite(m.height));
        e[i]->ApplyBox({0, 0, 99, 49}, {0, 0, 99, 49}, false);
        CLayerElement* re = RoomElement(e[i]);
        if (!re)
            continue;  // the missing sprite's element
        const float xs = re->Kind() == LAYER_ELEMENT_TEXT       ? static_cast<CLayerTextElement*>(re)->xscale
                         : re->Kind() == LAYER_ELEMENT_SEQUENCE ? static_cast<CLayerSequenceElement*>(re)->xscale
                                                                : static_cast<CLayerSpriteElement*>(re)->xscale;
        // An exact comparison is right, since 3 must pass through without any arithmetic.
        EXPECT_EQ(xs, 3.0f);
    }
    // The layout of the whole layer stays finite.
    UILayer_Relayout(UILayerList[0]);
    // One NaN from an element would spread through the flex tree up to the root, so checking the
    // root's width is enough.
    EXPECT_FALSE(std::isnan(YGNodeLayoutGetWidth(node)));
}

// ---- The layout pass ----

TEST_F(UILayerRoomTest, LayoutPlacesBoxesClipsAndFollowsTheOffset)
{
    Node outer = Panel({Panel({Sprite(2)})});
    outer.panel.width = {60, YGUnitPoint};
    outer.panel.height = {30, YGUnitPoint};
    outer.panel.clipContent = 1;
    outer.panel.left = {10, YGUnitPoint};
    outer.panel.positionType = YGPositionTypeAbsolute;
    // A reference into outer's own children, so these edits must come before Start copies outer
    // into the layer.
    Node& inner = outer.children[0];
    inner.panel.width = {100, YGUnitPoint};
    inner.panel.height = {100, YGUnitPoint};
    inner.panel.left = {20, YGUnitPoint};
    inner.panel.top = {5, YGUnitPoint};
    inner.panel.positionType = YGPositionTypeAbsolute;
    inner.panel.clipContent = 1;
    Start({Layer("view", UILAYER_KIND_VIEW, {outer}), Layer("gui", UILAYER_KIND_GUI, {Sprite(1)})});
    UILayer& view = *UILayerList[0];
    EXPECT_TRUE(view.GetLaidOut());
    // The pass numbers are 2 for layers of the view kind and 4 for those of the GUI kind; a pass
    // places only the layers of its own kind.
    EXPECT_EQ(view.GetLastPass(), 2);
    EXPECT_EQ(UILayerList[1]->GetLastPass(), 4);
    // Depths count up from 1 in the order of the layer list.
    EXPECT_EQ(view.GetRoomLayer()->depth, 1);
    EXPECT_EQ(UILayerList[1]->GetRoomLayer()->depth, 2);
    EXPECT_EQ(view.GetRoomLayer()->kind, LAYER_KIND_UI);
    EXPECT_EQ(UILayerList[1]->GetRoomLayer()->kind, LAYER_KIND_UI_GUI);
    // Without views the display is the room.
    EXPECT_EQ(view.GetLastRect().x2, 640);
    EXPECT_EQ(view.GetLastRect().y2, 480);

    UILayerElement* s = Box(Child(Child(view.GetFlexNode(), 0), 0))->Elements()[0];
    auto* re = As<CLayerSpriteElement>(s);
    // The offsets add up along the tree: 10 + 20 = 30 across, 0 + 5 = 5 down.
    EXPECT_EQ(re->x, 30);
    EXPECT_EQ(re->y, 5);
    // {10..69} x {0..29} inside {30..129} x {5..104}.
    ASSERT_NE(re->clipRect, nullptr);
    // The intersection of both clipping panels: the larger of the left and top edges, the smaller
    // of the right and bottom ones.
    EXPECT_EQ(std::vector<float>(re->clipRect, re->clipRect + 4), (std::vector<float>{30, 5, 69, 29}));

    Call("layer_x", {Str("view"), RValue::Real(100)});
    EXPECT_EQ(view.GetX(), 100);
    EXPECT_EQ(re->x, 30) << "nothing moves before the next layout";
    UILayer_LayoutAllForTarget({0, 0, 640, 480}, 2);
    EXPECT_EQ(re->x, 130);
    EXPECT_EQ(re->clipRect[0], 130);
    // The GUI offset moves every layer.
    Graphics_SetGuiOffset(g_GuiState.guiOffsetX, 7);
    UILayer_Relayout(&view);
    EXPECT_EQ(re->y, 12);

    // A pass that is not the layer's leaves it alone.
    UILayer_LayoutAllForTarget({0, 0, 320, 200}, 4);
    // The two target sizes differ so that the last rectangle shows which layer each pass has
    // reached.
    EXPECT_EQ(view.GetLastRect().x2, 640);
    EXPECT_EQ(UILayerList[1]->GetLastRect().x2, 320);

    // A hidden layer keeps its last placement.
    Call("layer_set_visible", {Str("view"), RValue::Bool(false)});
    // The offset is stored although the layer is hidden; it shows only once the layer is laid out
    // again, when x returns from 130 to 30.
    Call("layer_x", {Str("view"), RValue::Real(0)});
    UILayer_LayoutAllForTarget({0, 0, 640, 480}, 2);
    EXPECT_EQ(re->x, 130);
    Call("layer_set_visible", {Str("view"), RValue::Bool(true)});
    EXPECT_EQ(re->x, 30) << "laid out again when shown";
}

// The text built-ins on a UI layer's text: the position setter lays the
// layer out first, so the item moves by the change from where the element
// stands now (here after a layer offset no layout has applied yet); the
// element keeps its own place until the next layout; the scale goes to the
// item as it is.
TEST_F(UILayerRoomTest, TextBuiltinsMoveTheItemOfAUiLayerText)
{
    Node text = Text("hi", m_font);
    text.textRecord.x = 5;
    Start({Layer("view", UILAYER_KIND_VIEW, {text})});
    UILayer& view = *UILayerList[0];
    // Two objects stand for one text: the item keeps the data that layouts start from, the element
    // holds the placed result.
    auto* item = static_cast<UILayerTextItem*>(view.Elements()[0]);
    auto* e = As<CLayerTextElement>(item);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->uiItem, item);
    EXPECT_EQ(UILayer_FindByRoomLayer(e->layer), &view);
    const float laidOut = e->x;
    // Leaves a layout pending, so the setter below meets an element whose position is out of date.
    Call("layer_x", {Str("view"), RValue::Real(100)});
    ASSERT_EQ(e->x, laidOut);
    const RValue id = RValue::Real(e->id);
    Call("layer_text_x", {id, RValue::Real(150)});
    // If the first layout had put the element at 5, the pending one brings it to 105. Moving to
    // 150 is then a change of 45, the item goes from 5 to 50, and the next layout gives 50 + 100 =
    // 150.
    EXPECT_EQ(item->data.x, 5 + 150 - (laidOut + 100));
    EXPECT_EQ(e->x, laidOut + 100) << "the element stays where the layout put it";
    UILayer_Relayout(&view);
    EXPECT_EQ(e->x, 150);
    Call("layer_text_yscale", {id, RValue::Real(3)});
    EXPECT_EQ(item->data.scaleY, 3.0f);
    // The element shows the new scale no earlier than the next layout.
    EXPECT_EQ(e->yscale, 1.0f);
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(UILayerRoomTest, LookupsAndALayerWithoutRoomLayer)
{
    ASSERT_TRUE(Load({Layer("Hud", UILAYER_KIND_VIEW, {Sprite(1)})}));
    UILayer* hud = UILayerList[0];
    // Names match whole and with their case; a prefix finds nothing.
    EXPECT_EQ(UILayer_FindByName("Hud"), hud);
    EXPECT_EQ(UILayer_FindByName("hud"), nullptr);
    EXPECT_EQ(UILayer_FindByName("Hu"), nullptr);
    EXPECT_EQ(UILayer_FindByRoomLayer(nullptr), nullptr);
    UILayer_Relayout(nullptr);
    // Before any room start: no room layer, so no pass check.
    hud->Layout({0, 0, 50, 60}, 4);
    EXPECT_TRUE(hud->GetLaidOut());
    EXPECT_EQ(hud->GetLastPass(), 4);
    EXPECT_EQ(YGNodeLayoutGetWidth(hud->GetFlexNode()), 50);
    hud->DestroyRoomLayer();  // none: nothing

    m_room = new CRoom();
    Room_SetCurrentPointer(m_room);
    UILayer_UpdateLayouts();
    // The link works both ways now: from room layer to UI layer, and by name within the room.
    EXPECT_EQ(UILayer_FindByRoomLayer(hud->GetRoomLayer()), hud);
    EXPECT_EQ(m_room->GetLayerByName("Hud"), hud->GetRoomLayer());
}

// ---- Through the room code ----

class UILayerRunTest : public UILayerRoomTest {
protected:
    void SetUp() override
    {
        UILayerRoomTest::SetUp();
        // The room code reads these globals: no change pending, the loop running, nothing
        // deferred. TearDown resets them, since they would otherwise reach the next test.
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        Run_SetMainLoopRunning(true);
        Run_ResetDeferred();
        Room_FreeDefinitionTable();
        Room_ClearTable();
        for (int32_t i = 0; i < 2; ++i) {
            m_rooms[i] = new CRoom();
            m_rooms[i]->ownsDefinition = true;
            m_rooms[i]->width = 800;
            m_rooms[i]->height = 600;
            // The definition table holds the rooms from here on; TearDown releases them through
            // the room code and does not delete them itself.
            Room_AddDefinition(i ? "rm_b" : "rm_a", m_rooms[i]);
        }
        const int32_t order[] = {0, 1};
        RoomOrder_Load(order, 2);
    }
    void TearDown() override
    {
        // UI layers go while the current room still exists, and the base class comes last; its
        // m_room stayed null, so it deletes no room.
        UILayer_FreeAll();
        Room_SetCurrent(nullptr, -1);
        RoomArray_Free();
        InstanceMap_FreeAll();
        Run_ResetDeferred();
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        Run_SetMainLoopRunning(false);
        Room_FreeDefinitionTable();
        Room_ClearNames();
        UILayerRoomTest::TearDown();
    }
    CRoom* m_rooms[2] = {};
};

TEST_F(UILayerRunTest, RoomStartsRoomChangesAndARestart)
{
    // The layers are loaded before the game starts, because the first room start is what gives
    // them room layers.
    ASSERT_TRUE(Load({Layer("hud", UILAYER_KIND_GUI, {Instance(m_object->m_index)}),
                      Layer("view", UILAYER_KIND_VIEW, {Sprite(1), Panel({Sprite(2)})})}));
    ASSERT_TRUE(Run_StartGame(false));
    UILayer* hud = UILayerList[0];
    UILayer* view = UILayerList[1];
    ASSERT_NE(hud->GetRoomLayer(), nullptr);
    EXPECT_EQ(hud->GetRoomLayer()->depth, 1);
    EXPECT_EQ(view->GetRoomLayer()->depth, 2);
    EXPECT_EQ(hud->GetLastPass(), 4);
    EXPECT_EQ(view->GetLastPass(), 2);
    EXPECT_EQ(view->GetLastRect().x2, 800);
    const int32_t instanceId = static_cast<UILayerInstance*>(hud->Elements()[0])->instanceId;
    ASSERT_NE(InstanceMap_Find(instanceId), nullptr);
    EXPECT_TRUE(s_ran[instanceId].empty()) << "no instance events at the first room start";
    const int32_t spriteId = view->Elements()[0]->elementId;

    // A room change keeps the layers, their room layers and elements.
    CLayer* viewLayer = view->GetRoomLayer();
    // A size no real layout would use: if the next room start laid the layer out, the 10 would be
    // gone.
    view->Layout({0, 0, 10, 10}, 2);
    // A code of 0 or more is the index of the room to go to, and the next call carries the change
    // out.
    Object_RoomSetChangeCode(1);
    EXPECT_FALSE(Run_ProcessRoomChange());
    EXPECT_EQ(g_CurrentRoomIndex, 1);
    ASSERT_EQ(UILayerList.size(), 2u);
    // The same CLayer object, not an equal copy, is now found in the new room under its old id.
    EXPECT_EQ(view->GetRoomLayer(), viewLayer);
    EXPECT_EQ(g_pCurrentRoom->GetLayerById(viewLayer->id), viewLayer);
    EXPECT_NE(g_pCurrentRoom->GetElementById(spriteId), nullptr);
    EXPECT_EQ(view->GetLastRect().x2, 10) << "the second room start lays nothing out";
    // Counts by name to catch a second "view" layer made beside the one that was carried over.
    int32_t named = 0;
    for (CLayer* l = g_pCurrentRoom->firstLayer; l; l = l->next)
        named += l->name && std::strcmp(l->name, "view") == 0;
    EXPECT_EQ(named, 1);
    EXPECT_NE(InstanceMap_Find(instanceId), nullptr);
    EXPECT_TRUE(s_ran[instanceId].empty());

    // Two visible views: each lays the view layer out at its size; the GUI
    // layer waits for the GUI pass.
    CRoom* room = g_pCurrentRoom;
    room->viewsEnabled = true;
    room->views[0].visible = room->views[1].visible = true;
    room->views[0].portWidth = 300, room->views[0].portHeight = 200;
    room->views[1].portWidth = 100, room->views[1].portHeight = 50;
    // With views enabled the display is view 0's port, 300 wide, and no longer the room's 800.
    EXPECT_EQ(UILayer_GetDisplaySize().x2, 300);
    const Rect hudBefore = hud->GetLastRect();
    for (int32_t v = 0; v < 2; ++v) {
        // Each call overwrites the last rectangle, so it has to be checked within the loop.
        UILayer_LayoutAllForTarget({0, 0, float(room->views[v].portWidth), float(room->views[v].portHeight)}, 2);
        EXPECT_EQ(view->GetLastRect().x2, float(room->views[v].portWidth));
        EXPECT_EQ(view->GetLastRect().y2, float(room->views[v].portHeight));
    }
    EXPECT_EQ(hud->GetLastRect().x2, hudBefore.x2);
    UILayer_LayoutAllForTarget({0, 0, 111, 222}, 4);
    EXPECT_EQ(hud->GetLastRect().x2, 111);

    // The game ends and restarts: the layers are built again from the kept
    // chunk and get new room layers at the next room start.
    Run_GameEnd();
    EXPECT_TRUE(UILayerList.empty());
    // With the flag cleared, the next room start counts as a first one and makes room layers
    // again.
    EXPECT_FALSE(LayoutsDone);
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    // No Load in between: the data read at the beginning is enough to rebuild both layers.
    ASSERT_TRUE(Run_StartGame(true));
    ASSERT_EQ(UILayerList.size(), 2u);
    EXPECT_NE(UILayerList[1]->GetRoomLayer(), nullptr);
    EXPECT_EQ(UILayerList[1]->GetRoomLayer()->depth, 2);
    EXPECT_NE(RoomElement(UILayerList[1]->Elements()[0]), nullptr);
}

// ---- Built-ins on UI-layer nodes ----

TEST_F(UILayerRoomTest, InsertDeleteAndLayoutBuiltins)
{
    Start({Layer("view", UILAYER_KIND_VIEW, {Sprite(1), Panel({Sprite(2)})})});
    UILayer& layer = *UILayerList[0];
    YGNodeRef root = layer.GetFlexNode();
    // An outer node with sprite 1 and one child node, which holds an instance and sprite 2. The
    // nesting checks that the insert reaches boxes below the inserted node.
    const std::string json = "{\"nodes\": [{\"layerElements\": [{\"type\": \"Instance\", \"instanceObjectIndex\": " +
                             std::to_string(m_object->m_index) +
                             "}, {\"type\": \"Sprite\", \"spriteIndex\": 2}]}], \"layerElements\": [{\"type\": "
                             "\"Sprite\", \"spriteIndex\": 1}]}";
    RValue sub = Call("flexpanel_create_node", {Str(json.c_str())});
    ASSERT_TRUE(Reports().empty()) << Reports()[0];
    // The low 32 bits of a handle's value are the index of its node.
    YGNodeRef subNode = FlexPanel_NodeAt(int32_t(sub.v64 & 0xFFFFFFFF));
    YGNodeRef inner = Child(subNode, 0);
    // Laid out last at another size: the insert lays the layer out again at
    // the display's.
    layer.Layout({0, 0, 10, 10}, 2);
    Call("flexpanel_node_insert_child", {Handle(root), sub, RValue::Real(0)});
    ASSERT_TRUE(Reports().empty()) << Reports()[0];
    // The deepest element goes just below the parent's highest order (10).
    std::vector<UILayerElement*>& e = Box(inner)->Elements();
    ASSERT_EQ(e.size(), 2u);
    // The highest of the three new orders is 10 - 1 = 9, so the whole subtree is shifted together
    // and stays under what was there.
    EXPECT_EQ(std::max(std::max(e[0]->order, e[1]->order), Box(subNode)->Elements()[0]->order), 9);
    for (UILayerElement* x : e)
        ASSERT_NE(RoomElement(x), nullptr);
    ASSERT_NE(RoomElement(Box(subNode)->Elements()[0]), nullptr);
    const int32_t made = static_cast<UILayerInstance*>(e[0])->instanceId;
    // An instance inserted at run time gets its events, pre-create first, in contrast to one made
    // at the first room start.
    EXPECT_EQ(s_ran[made], (std::vector<std::string>{"precreate", "create"}));
    EXPECT_EQ(layer.GetLastPass(), 2);
    EXPECT_EQ(layer.GetLastRect().x2, 640);
    EXPECT_EQ(YGNodeLayoutGetWidth(subNode), 640) << "the inserted node has its box";

    // The root refuses; an inner node goes with its panel and room elements.
    Call("flexpanel_delete_node", {Handle(root)});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "The root node of a UI layer cannot be deleted");
    // Read now, because e refers to a list inside the box that the next call destroys along with
    // the node.
    const int32_t spriteElement = e[1]->elementId;
    Call("flexpanel_delete_node", {Handle(inner)});
    EXPECT_EQ(m_room->GetElementById(spriteElement), nullptr);
    EXPECT_EQ(m_room->FindInstanceElement(made), nullptr);

    // A removed subtree keeps its box and elements.
    const int32_t kept = Box(subNode)->Elements()[0]->elementId;
    // Removing only unhooks the node. Unlike a delete it leaves the room elements in place, so the
    // subtree can be inserted again.
    Call("flexpanel_node_remove_child", {Handle(root), Handle(subNode)});
    EXPECT_NE(Box(subNode), nullptr);
    EXPECT_NE(m_room->GetElementById(kept), nullptr);
}

TEST_F(UILayerRoomTest, GetPositionLaysAViewLayerOutOnce)
{
    // Loaded without a room, so nothing has been laid out when the position is asked for; the
    // built-in has to do it, at the size of the back buffer.
    ASSERT_TRUE(Load({Layer("view", UILAYER_KIND_VIEW, {Panel({})})}));
    YGNodeRef p = Child(UILayerList[0]->GetFlexNode(), 0);
    RValue pos = Call("flexpanel_node_layout_get_position", {Handle(p)});
    EXPECT_TRUE(UILayerList[0]->GetLaidOut());
    const Rect back = UILayer_GetBackBufferRect();
    EXPECT_EQ(UILayerList[0]->GetLastRect().x2, back.x2);
    EXPECT_EQ(UILayerList[0]->GetLastRect().y2, back.y2);
    // Yoga leaves the width of a node as NaN until a layout has been calculated.
    EXPECT_FALSE(std::isnan(YGNodeLayoutGetWidth(p)));
}

// ---- Debugger section and game end ----

const char* InstanceName(int32_t n)
{
    // The returned pointer is good only until the next call, which reuses the string.
    static std::string s;
    s = "inst" + std::to_string(n);
    return s.c_str();
}

TEST_F(UILayerRoomTest, DebuggerSectionListsInstancesWithCreationCode)
{
    UILayer_SetInstanceNameLookup(InstanceName);
    // Copies the used bytes only; a growing buffer can have more room allocated.
    auto read = [](IBuffer& b) {
        std::vector<uint8_t> bytes(b.data, b.data + b.usedSize);
        return bytes;
    };
    {
        IBuffer b(0, BUFFER_GROW, 1);
        // With nothing to list, the section is still a four-byte count of 0.
        UILayer_WriteDebugInfo(&b, 0);
        EXPECT_EQ(read(b), (std::vector<uint8_t>{0, 0, 0, 0})) << "no chunk";
    }
    // The first positions of the code table are the CODE entries.
    Code_FreeTable();
    // Four entries make the creation codes 0 to 3 valid, which covers the 1, 2 and 3 used below.
    Code_SetCodeEntryCount(4);
    for (int32_t i = 0; i < 4; ++i)
        Code_Add(i, 0);
    ASSERT_TRUE(Load({Layer("a", 1, {Sprite(1), Instance(2)})}));
    {
        IBuffer b(0, BUFFER_GROW, 1);
        UILayer_WriteDebugInfo(&b, 0);
        EXPECT_EQ(read(b), (std::vector<uint8_t>{0, 0, 0, 0})) << "no creation code";
    }
    // The middle one has creation code but no object, so it is left out and uses up no number: the
    // other two become 7 and 8.
    Node first = Instance(5), second = Instance(6), none = Instance(-1);
    first.instance.creationCode = 1;
    second.instance.creationCode = 3;
    none.instance.creationCode = 2;
    ASSERT_TRUE(Load({Layer("a", 1, {Panel({first}), none}), Layer("b", 2, {second})}));
    IBuffer b(0, BUFFER_GROW, 1);
    const uint8_t lead = 0xAB;
    // One byte in front puts the section at an odd offset, which would expose padding or positions
    // counted from an aligned start.
    b.WriteBytes(&lead, 1, 1);
    UILayer_WriteDebugInfo(&b, 7);
    std::vector<uint8_t> out = read(b);
    // Copied with memcpy because the offsets are odd and a direct 32-bit read would be misaligned.
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, out.data() + at, 4);
        return v;
    };
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(u32(1), 2u);
    size_t at = 5;
    for (auto [code, object, name] : {std::tuple{1u, 5u, "inst7"}, std::tuple{3u, 6u, "inst8"}}) {
        // One record is 26 bytes: code index 4, identity 8, name length 4, name 6, object 4. The
        // first starts at 5, the second at 31, and the section ends at 57.
        ASSERT_GE(out.size(), at + 4 + 8 + 4 + 6 + 4);
        EXPECT_EQ(u32(at), uint32_t(Code_Get(int32_t(code))->index));
        uint64_t identity;
        std::memcpy(&identity, out.data() + at + 4, 8);
        EXPECT_EQ(identity, 0u) << "compiled code has no bytecode block";
        // The length includes the closing zero: five characters of "inst7" and one more.
        EXPECT_EQ(u32(at + 12), 6u);
        EXPECT_STREQ(reinterpret_cast<const char*>(out.data() + at + 16), name);
        EXPECT_EQ(u32(at + 22), object);
        at += 26;
    }
    EXPECT_EQ(out.size(), at);
    UILayer_SetInstanceNameLookup(nullptr);
    UILayer_DeleteLoaded();
    Code_FreeTable();
}

TEST_F(UILayerRoomTest, GameEndLeavesPlainNodesForOldHandles)
{
    Start({Layer("view", UILAYER_KIND_VIEW, {Panel({Sprite(1), Instance(m_object->m_index)})})});
    YGNodeRef root = UILayerList[0]->GetFlexNode();
    YGNodeRef p = Child(root, 0);
    // The ids are noted first, since the boxes and the room layer they are read from are gone
    // after UILayer_FreeAll.
    const int32_t instanceId = static_cast<UILayerInstance*>(Box(p)->Elements()[1])->instanceId;
    const int32_t layerId = UILayerList[0]->GetRoomLayer()->id;
    UILayer_FreeAll();
    EXPECT_TRUE(UILayerList.empty());
    EXPECT_EQ(m_room->GetLayerById(layerId), nullptr);
    // Back at 10, the order the first element of a newly loaded layer gets.
    EXPECT_EQ(ElementOrderCounter, 10);
    // The flex nodes outlive their boxes, which is why a script's old handles still lead
    // somewhere.
    EXPECT_EQ(Box(root), nullptr);
    EXPECT_EQ(Box(p), nullptr);
    CInstance* gone = InstanceMap_Find(instanceId);
    // The instance may be gone from the map or still be there marked as destroyed; both are
    // accepted.
    EXPECT_TRUE(!gone || gone->IsDestroyed());
    // The old handles name plain nodes now.
    Call("flexpanel_node_style_set_display", {Handle(p), RValue::Real(1)});
    RValue pos = Call("flexpanel_node_layout_get_position", {Handle(p)});
    RValue child = Call("flexpanel_create_node", {});
    Call("flexpanel_node_insert_child", {Handle(p), child, RValue::Real(0)});
    // The new child is the only one, because the panel's sprite and instance never were flex
    // children.
    EXPECT_EQ(YGNodeGetChildCount(p), 1u);
    // The root was protected only as part of a UI layer; now it can be deleted without a report.
    Call("flexpanel_delete_node", {Handle(root), RValue::Bool(true)});
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
