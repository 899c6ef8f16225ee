// UI layers from the game data file (the UILR chunk written by the data
// writer): what the reader builds, its refusals of damaged records, the
// lifetime and ownership of layers and boxes, and the struct form of layer
// elements through the flexpanel built-ins.
#include "DataWriter.h"
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Object.h"
#include "Files/Object/Object_Main.h"
#include "Files/Function/Function_TestSupport.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Sprite/Sprite_Main.h"
#include "ui/FlexPanel.h"
#include "ui/UILayer.h"
#include "ui/UILayer_Load.h"

#include <stdexcept>
#include <string>
#include <vector>

using namespace qf::uilayer;
using Node = DataWriter::UILRNode;

namespace {

// Function-local static, so the console sink set in SetUp, a lambda without captures, can reach
// the collected text. The string outlives every fixture, which is why SetUp clears it before each
// test.
std::string& DebugOut()
{
    static std::string s;
    return s;
}

// The children are taken by value and moved in, so a node passed to a builder is copied. Change a
// child before it goes in, or reach it afterwards through children[i].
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
Node Panel(const char* name, std::vector<Node> children)
{
    Node n;
    n.type = UILR_PANEL;
    n.name = name;
    n.children = std::move(children);
    return n;
}
// Sets both scales to 1; tests that need another scale overwrite the field afterwards. The index
// is written as given and need not name an existing sprite, because loading a layer keeps it as a
// plain number.
Node Sprite(const char* name, int32_t index)
{
    Node n;
    n.type = UILR_SPRITE;
    n.name = name;
    n.graphic.assetIndex = index;
    n.graphic.scaleX = n.graphic.scaleY = 1;
    return n;
}
// A sequence uses the same graphic fields as a sprite, so only the type differs.
Node Sequence(int32_t index)
{
    Node n = Sprite("", index);
    n.type = UILR_SEQUENCE;
    return n;
}
Node Text(const char* text)
{
    Node n;
    n.type = UILR_TEXT;
    n.text = text;
    return n;
}
// -1 in both code fields means the instance has no code. Any other value must be a valid index
// into the code entries, or the load is refused.
Node Instance(int32_t object)
{
    Node n;
    n.type = UILR_INSTANCE;
    n.instance.objectIndex = object;
    n.instance.creationCode = n.instance.preCreationCode = -1;
    return n;
}
// A record with nothing but a type number, used to feed the reader types it does not know.
Node Bare(uint32_t type)
{
    Node n;
    n.type = type;
    return n;
}

class UILayerTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // Registration lasts beyond a single test, so it runs only while the flexpanel built-ins
        // cannot be found.
        if (Code_FunctionFindBuiltin("flexpanel_create_node") < 0)
            Misc_RegisterFunctions();
        DebugOut().clear();
        // Only text that arrives with a nonzero flag is collected. Tests compare the whole string,
        // so any additional flagged output makes them fail.
        Console_SetSink([](unsigned char flag, const char* text) {
            if (flag)
                DebugOut() += text;
        });
        // Some tests change the number of code entries to move the limit for valid code indices.
        // TearDown puts this count back.
        m_codeCount = g_CodeEntryCount;
    }
    void TearDown() override
    {
        // Layers go first, while the code entries and the rest of the base fixture are still in
        // place.
        UILayer_DeleteLoaded();
        Code_SetCodeEntryCount(m_codeCount);
        Console_SetSink(nullptr);
        BuiltinTest::TearDown();
    }
    // Writes the nodes to a complete file image, finds the UILR chunk in it and hands both to the
    // reader, returning the reader's verdict. The chunk check is an EXPECT because gtest's ASSERT
    // macros need a function returning void.
    bool Load(const std::vector<Node>& layers)
    {
        DataWriter w;
        m_records = w.WriteUILR(layers);
        m_image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "UILR", &body, &length));
        return UILayer_LoadUILRChunk(body, length, m_image.data(), m_image.size());
    }
    static RValue Handle(YGNodeRef node) { return FlexPanel_MakeHandle(node); }
    static RValue NodeStruct(YGNodeRef node) { return Call("flexpanel_node_get_struct", {Handle(node)}); }
    // Null when the struct has no such member. Only a null object pointer is caught here, so the
    // value passed in must really be a struct.
    static RValue* Member(const RValue& s, const char* name) { return s.obj ? s.obj->FindSlotByName(name) : nullptr; }
    // A missing member gives -12345, a number no test expects, so the comparison fails with a
    // readable value instead of dereferencing null.
    static double Num(const RValue& s, const char* name)
    {
        RValue* v = Member(s, name);
        return v ? v->AsReal() : -12345;
    }
    static std::string Str(const RValue& s, const char* name)
    {
        RValue* v = Member(s, name);
        return v && v->Kind() == VALUE_STRING ? Value_StringText(v) : "<none>";
    }
    // No range check: the value must be an array and the index below its length.
    static RValue Item(const RValue& array, int32_t i) { return array.arr->items[i]; }

    // Kept in the fixture because the reader's KeptUILRChunk goes on pointing into this buffer
    // after Load returns.
    std::vector<uint8_t> m_image;
    std::vector<uint32_t> m_records;
    int32_t m_codeCount = 0;
};

TEST_F(UILayerTest, ReadsLayersPanelsAndElementsInFileOrder)
{
    Node panel = Panel("box", {Text("hello"), Instance(3)});
    // Lengths are pairs of value and unit. The units match Yoga's numbering: 1 is points, 2
    // percent, 3 auto, so {50, 2} below is 50 percent.
    panel.panel.width = {0, 3};       // auto
    panel.panel.minWidth = {40, 3};   // auto has no handler here
    panel.panel.height = {50, 2};
    // Four different values, so that two edges swapped by the reader would show up in the position
    // checks.
    panel.panel.left = {1, 1};
    panel.panel.right = {2, 1};
    panel.panel.top = {3, 1};
    panel.panel.bottom = {4, 1};
    panel.panel.marginTop = {0, 3};
    panel.panel.flexGrow = 2;
    panel.panel.clipContent = 1;
    panel.panel.container.paddingLeft = {7, 1};
    // The indices follow the list given to Panel above: 0 is the text, 1 the instance.
    panel.children[0].textRecord.fontIndex = 2;
    panel.children[0].textRecord.x = -5;
    // Any nonzero value counts as on: the 2 written here is read as true and comes out of the
    // struct as 1.
    panel.children[0].textRecord.wrapMode = 2;
    panel.children[0].textRecord.frameWidth = 120;
    panel.children[1].instance.x = 11;
    panel.children[1].instance.imageIndex = 4;
    panel.children[1].instance.colour = 0x80FF0000u;
    panel.children[1].instance.flex.anchor = ORIGIN_BOTTOM_RIGHT;
    // The panel is copied into the layer here, so all changes to it have to stand above this line.
    Node gui = Layer("hud", UILAYER_KIND_GUI, {Sprite("spr_a", 7), panel, Sequence(2), Panel("second", {})});
    gui.layer.container.flexDirection = YGFlexDirectionRow;
    gui.layer.container.rowGap = 6;
    gui.children[0].graphic.scaleX = 2;
    gui.children[0].graphic.flex.stretchWidth = 1;
    Node view = Layer("view", UILAYER_KIND_VIEW, {Sprite("", 1)});
    ASSERT_TRUE(Load({gui, view}));
    EXPECT_TRUE(Reports().empty());
    ASSERT_EQ(UILayerList.size(), 2u);

    UILayer& a = *UILayerList[0];
    EXPECT_EQ(a.GetName(), "hud");
    EXPECT_EQ(a.GetKind(), UILAYER_KIND_GUI);
    EXPECT_TRUE(a.GetVisible());
    EXPECT_TRUE(FlexPanel_NodeGetContainer(a.GetFlexNode())->IsRoot());
    EXPECT_EQ(YGNodeStyleGetFlexDirection(a.GetFlexNode()), YGFlexDirectionRow);
    EXPECT_EQ(YGNodeStyleGetGap(a.GetFlexNode(), YGGutterRow), 6.0f);
    // The four children are split by type. The sprite and the sequence become elements of the
    // layer, while the two panels become child nodes of its flex node, each group keeping its file
    // order.
    ASSERT_EQ(a.Elements().size(), 2u);
    ASSERT_EQ(YGNodeGetChildCount(a.GetFlexNode()), 2u);
    YGNodeRef boxNode = YGNodeGetChild(a.GetFlexNode(), 0);
    EXPECT_STREQ(FlexPanel_GetContext(boxNode)->name, "box");
    EXPECT_STREQ(FlexPanel_GetContext(YGNodeGetChild(a.GetFlexNode(), 1))->name, "second");
    EXPECT_STREQ(FlexPanel_GetContext(a.GetFlexNode())->name, "hud");
    // The cast is unchecked and the assertion only rules out null. It holds because this node was
    // built from a panel record; the container of a root node is the layer itself.
    auto* box = static_cast<UILayerFlexPanel*>(FlexPanel_NodeGetContainer(boxNode));
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->IsRoot());
    EXPECT_TRUE(box->GetClipContent());

    // Orders run depth first over the layer: A, B and C in the panel, D.
    ASSERT_EQ(box->Elements().size(), 2u);
    // Orders go up in steps of 10, and a panel takes none itself: sprite 10, text 20, instance 30,
    // sequence 40. Counting starts again at 10 in the next layer.
    EXPECT_EQ(a.Elements()[0]->order, 10);
    EXPECT_EQ(box->Elements()[0]->order, 20);
    EXPECT_EQ(box->Elements()[1]->order, 30);
    EXPECT_EQ(a.Elements()[1]->order, 40);
    EXPECT_EQ(UILayerList[1]->Elements()[0]->order, 10);
    EXPECT_EQ(UILayerList[1]->GetKind(), UILAYER_KIND_VIEW);

    // Lengths: auto width, minWidth left unset, edges left, right, top, bottom.
    EXPECT_EQ(YGNodeStyleGetWidth(boxNode).unit, YGUnitAuto);
    EXPECT_EQ(YGNodeStyleGetMinWidth(boxNode).unit, YGUnitUndefined);
    EXPECT_EQ(YGNodeStyleGetHeight(boxNode).unit, YGUnitPercent);
    EXPECT_EQ(YGNodeStyleGetPosition(boxNode, YGEdgeLeft).value, 1.0f);
    EXPECT_EQ(YGNodeStyleGetPosition(boxNode, YGEdgeRight).value, 2.0f);
    EXPECT_EQ(YGNodeStyleGetPosition(boxNode, YGEdgeTop).value, 3.0f);
    EXPECT_EQ(YGNodeStyleGetPosition(boxNode, YGEdgeBottom).value, 4.0f);
    EXPECT_EQ(YGNodeStyleGetMargin(boxNode, YGEdgeTop).unit, YGUnitAuto);
    EXPECT_EQ(YGNodeStyleGetPadding(boxNode, YGEdgeLeft).value, 7.0f);
    EXPECT_EQ(YGNodeStyleGetFlexGrow(boxNode), 2.0f);
    // The panel object keeps the lengths as they were read. That includes minWidth, whose auto
    // unit 3 is still here although the Yoga node was left undefined.
    EXPECT_EQ(box->right.value, 2.0f);
    EXPECT_EQ(box->minWidth.unit, 3);

    auto* sprite = static_cast<UILayerSpriteGraphic*>(a.Elements()[0]);
    EXPECT_EQ(sprite->Kind(), ElementKind::Sprite);
    EXPECT_EQ(sprite->data.name, "spr_a");
    EXPECT_EQ(sprite->data.assetIndex, 7);
    EXPECT_EQ(sprite->data.scaleX, 2.0f);
    EXPECT_TRUE(sprite->data.flex.stretchWidth);
    EXPECT_EQ(a.Elements()[1]->Kind(), ElementKind::Sequence);
    // The position in the list decides which type is right for these casts, so they must follow
    // the order of the children above.
    auto* text = static_cast<UILayerTextItem*>(box->Elements()[0]);
    EXPECT_EQ(text->data.text, "hello");
    EXPECT_EQ(text->data.fontIndex, 2);
    EXPECT_EQ(text->data.x, -5.0f);
    EXPECT_TRUE(text->data.wrapMode);
    EXPECT_EQ(text->data.frameWidth, 120.0f);
    auto* inst = static_cast<UILayerInstance*>(box->Elements()[1]);
    EXPECT_EQ(inst->data.objectIndex, 3);
    EXPECT_EQ(inst->data.x, 11.0f);
    EXPECT_EQ(inst->data.imageIndex, 4.0f);
    EXPECT_EQ(inst->data.colour, 0x80FF0000u);
    // Loading alone gives an element no id and creates no instance; both stay at -1, and the
    // struct below reports the same.
    EXPECT_EQ(inst->elementId, -1);
    EXPECT_EQ(inst->instanceId, -1);

    // The same through the node's struct.
    RValue s = NodeStruct(boxNode);
    RValue* elements = Member(s, "layerElements");
    ASSERT_TRUE(elements && elements->Kind() == VALUE_ARRAY);
    ASSERT_EQ(elements->arr->length, 2);
    EXPECT_EQ(Num(s, "clipContent"), 1.0);
    const RValue t = Item(*elements, 0), i = Item(*elements, 1);
    EXPECT_EQ(Str(t, "type"), "Text");
    EXPECT_EQ(Str(t, "textText"), "hello");
    EXPECT_EQ(Num(t, "elementOrder"), 20.0);
    EXPECT_EQ(Num(t, "textOffsetX"), -5.0);
    EXPECT_EQ(Num(t, "textWrapMode"), 1.0);
    EXPECT_EQ(Str(i, "type"), "Instance");
    // The anchor leaves as a name, not as its number.
    EXPECT_EQ(Str(i, "flexAnchor"), "BottomRight");
    EXPECT_EQ(Num(i, "instanceImageIndex"), 4.0);
    EXPECT_EQ(Num(i, "elementId"), -1.0);
    RValue* vars = Member(i, "instanceVariables");
    ASSERT_TRUE(vars && vars->Kind() == VALUE_OBJECT);
    // Without pre-creation code the member is still a struct, just an empty one. The variable map
    // may not have been allocated at all, so both forms count as empty.
    EXPECT_TRUE(!vars->obj->varMap || vars->obj->varMap->used == 0);
    EXPECT_EQ(Str(Item(*Member(NodeStruct(a.GetFlexNode()), "layerElements"), 0), "flexAnchor"), "TopLeft");
}

TEST_F(UILayerTest, SkipsEmptySlotsOtherTopLevelRecordsAndUnknownElements)
{
    // A slot in the layer list that has no record behind it. Such slots are passed over and the
    // load still succeeds.
    Node gap;
    gap.missing = true;
    ASSERT_TRUE(Load({gap, gap}));
    EXPECT_TRUE(UILayerList.empty());
    // Only layer records count at the top level. The panel is dropped together with the sprite in
    // it, without failing the load.
    ASSERT_TRUE(Load({Panel("p", {Sprite("", 0)}), gap}));
    EXPECT_TRUE(UILayerList.empty());

    // Between two valid sprites stand two unknown types and a layer nested in a layer, which is
    // also refused as a child. Kind 5 is accepted, whereas kind 0 fails the load in the next test.
    ASSERT_TRUE(Load({Layer("l", 5, {Sprite("", 0), Bare(2), Bare(9), Layer("inner", 1, {}), Sprite("", 1)})}));
    ASSERT_EQ(UILayerList.size(), 1u);
    ASSERT_EQ(UILayerList[0]->Elements().size(), 2u);
    // Skipped records use up no order number: the second sprite gets 20, not 50.
    EXPECT_EQ(UILayerList[0]->Elements()[1]->order, 20);
    // The output was not cleared between the three loads, so this also proves that empty slots and
    // the top-level panel are passed over silently. The nested layer is reported as type 0.
    EXPECT_EQ(DebugOut(), "Unexpected node type 2 in UILR chunk\nUnexpected node type 9 in UILR chunk\n"
                          "Unexpected node type 0 in UILR chunk\n");
}

TEST_F(UILayerTest, DamagedRecordsFailTheLoadWithTheOffset)
{
    // With two entries the valid code indices are 0 and 1. The creation code 2 below is therefore
    // the first one out of range, and the 1 at the end of the test the last one allowed.
    Code_SetCodeEntryCount(2);
    // Starts with one panel and wraps it 64 times, giving 65 nested panels below the layer, just
    // past the limit.
    auto deep = [] {
        Node n = Panel("", {});
        for (int i = 0; i < 64; ++i)
            n = Panel("", {n});
        return Layer("deep", 1, {n});
    };
    struct Case {
        const char* what;
        Node layer;
    } cases[] = {
        {"layer offset past the end", [] { Node n = Layer("l", 1, {}); n.offsetOverride = 0x7FFFFFF0; return n; }()},
        {"properties past the end", [] { Node n = Layer("l", 1, {}); n.propsOverride = 0x7FFFFFF0; return n; }()},
        {"child count past the end", [] { Node n = Layer("l", 1, {}); n.childCountOverride = 0x40000000; return n; }()},
        {"child offset past the end",
         [] { Node c = Sprite("", 0); c.offsetOverride = 0xFFFFFFFF; return Layer("l", 1, {c}); }()},
        {"child pointing back at its layer",
         [] { Node c = Panel("", {}); c.pointsBackTo = 0; return Layer("l", 1, {Panel("", {c})}); }()},
        {"child pointing back at its parent",
         [] { Node c; c.pointsBackTo = 0; return Layer("l", 1, {Panel("", {c})}); }()},
        {"nesting deeper than 64", deep()},
        {"layer without a name", Layer("", 1, {})},
        {"layer of kind 0", Layer("l", 0, {})},
        {"name outside the file", [] { Node n = Layer("l", 1, {}); n.nameOverride = 0xFFFFFF00; return n; }()},
        {"text element without a text", Layer("l", 1, {Text("")})},
        {"text past the end", [] { Node t = Text("x"); t.textOverride = 0xFFFFFF00; return Layer("l", 1, {t}); }()},
        {"creation code out of range",
         [] { Node i = Instance(0); i.instance.creationCode = 2; return Layer("l", 1, {i}); }()},
        {"pre-creation code negative",
         [] { Node i = Instance(0); i.instance.preCreationCode = -2; return Layer("l", 1, {i}); }()},
    };
    // Each bad layer follows a good one. That the list is empty afterwards shows that a failure
    // also discards layers already built: a load succeeds as a whole or leaves nothing, including
    // the kept chunk.
    for (const Case& c : cases) {
        // Exactly one report is expected for each case, so those of the case before must go.
        ClearReports();
        EXPECT_FALSE(Load({Layer("good", 1, {Sprite("", 0)}), c.layer})) << c.what;
        EXPECT_TRUE(UILayerList.empty()) << c.what;
        EXPECT_EQ(KeptUILRChunk.body, nullptr) << c.what;
        ASSERT_EQ(Reports().size(), 1u) << c.what;
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // offset that follows differs from case to case and is not compared.
        EXPECT_EQ(Reports()[0].rfind("Error on load\nchunk UILR at offset ", 0), 0u) << c.what << ": " << Reports()[0];
    }
    // A code index of a CODE entry, and -1, are fine.
    Node ok = Instance(0);
    ok.instance.creationCode = 1;
    EXPECT_TRUE(Load({Layer("l", 1, {ok})}));
}

TEST_F(UILayerTest, AFreshLayerAndTheSecondLoadStartClean)
{
    ASSERT_TRUE(Load({Layer("a", 1, {Sprite("", 0)}), Layer("b", 2, {})}));
    // Valid only until the next Load, which replaces the layers in the list.
    const UILayer& l = *UILayerList[0];
    EXPECT_EQ(l.GetX(), 0.0f);
    EXPECT_EQ(l.GetY(), 0.0f);
    EXPECT_EQ(l.GetLastPass(), 0);
    const Rect r = l.GetLastRect();
    EXPECT_TRUE(r.x1 == 0 && r.y1 == 0 && r.x2 == 0 && r.y2 == 0);
    EXPECT_EQ(l.GetRoomLayer(), nullptr);
    EXPECT_FALSE(l.GetLaidOut());
    EXPECT_FALSE(l.GetClipContent());
    EXPECT_EQ(KeptUILRChunk.image, m_image.data());

    // A load replaces what the previous one built instead of adding to it: after a and b only c is
    // listed.
    ASSERT_TRUE(Load({Layer("c", 1, {})}));
    ASSERT_EQ(UILayerList.size(), 1u);
    EXPECT_EQ(UILayerList[0]->GetName(), "c");

    // Freeing the game data has to drop both the layers and the kept chunk, since the chunk points
    // into the file image.
    Game_FreeData();
    EXPECT_TRUE(UILayerList.empty());
    EXPECT_EQ(KeptUILRChunk.body, nullptr);
}

TEST_F(UILayerTest, DeletingALayerLeavesPlainNodesAndAPanelGoesWithItsNode)
{
    // The tree is root with p and r, and q inside p. Having q one level further down shows that
    // the whole subtree is detached, not just the direct children of the root.
    ASSERT_TRUE(Load({Layer("a", 1, {Panel("p", {Panel("q", {Sprite("", 0)})}), Panel("r", {Sprite("", 1)})})}));
    UILayer* layer = UILayerList[0];
    YGNodeRef root = layer->GetFlexNode();
    // These pointers are taken while the layer exists and stay usable after it is deleted, because
    // the nodes remain.
    YGNodeRef p = YGNodeGetChild(root, 0), q = YGNodeGetChild(p, 0), r = YGNodeGetChild(root, 1);

    // A panel's node deleted while the layer lives takes the panel along.
    Call("flexpanel_delete_node", {Handle(r)});
    EXPECT_EQ(YGNodeGetChildCount(root), 1u);

    // The destructor takes the layer off the list and removes the containers from its nodes, but
    // leaves the nodes themselves to be freed separately.
    delete layer;
    EXPECT_TRUE(UILayerList.empty());
    EXPECT_EQ(FlexPanel_NodeGetContainer(root), nullptr);
    EXPECT_EQ(FlexPanel_NodeGetContainer(p), nullptr);
    EXPECT_EQ(FlexPanel_NodeGetContainer(q), nullptr);
    RValue s = NodeStruct(q);
    // A node without a container has no layerElements member at all, not an empty array.
    EXPECT_EQ(Member(s, "layerElements"), nullptr);
    RValue child = Call("flexpanel_create_node", {});
    Call("flexpanel_node_insert_child", {Handle(q), child, RValue::Real(0)});
    EXPECT_EQ(YGNodeGetChildCount(q), 1u);
    // Remembered as a number because q dangles once the root's subtree is deleted; the lookup by
    // index then shows that its table entry is empty.
    const int32_t qIndex = FlexPanel_NodeGetIndex(q);
    // The true argument deletes the children as well, which reaches q two levels down. The root
    // can be deleted here because its layer is already gone.
    Call("flexpanel_delete_node", {Handle(root), RValue::Bool(true)});
    EXPECT_EQ(FlexPanel_NodeAt(qIndex), nullptr);
}

TEST_F(UILayerTest, DeletingALayerRootNodeTakesTheLayerOutOfTheList)
{
    ASSERT_TRUE(Load({Layer("a", 1, {Panel("p", {Sprite("", 0)})})}));
    YGNodeRef root = UILayerList[0]->GetFlexNode();
    YGNodeRef p = YGNodeGetChild(root, 0);
    // Scripts may not delete it; the node table's free still must not leave
    // the list naming a deleted layer.
    Call("flexpanel_delete_node", {Handle(root)});
    // The built-in refused: a layer's root node stays, and so does the layer.
    EXPECT_EQ(UILayerList.size(), 1u);
    // Passing false frees the root without its children, so p survives as a plain node and has to
    // be deleted at the end of the test.
    FlexPanel_FreeNode(root, false);
    EXPECT_TRUE(UILayerList.empty());
    EXPECT_EQ(FlexPanel_NodeGetContainer(p), nullptr);
    Call("flexpanel_delete_node", {Handle(p)});
}

// Acts as the compiled pre-creation code of an object: it sets one variable on the instance it is
// run for.
void SetHp(CInstance* self, CInstance*) { reinterpret_cast<ZRObjectBase*>(self)->SetRealByName("hp", 5, 7); }

TEST_F(UILayerTest, AFileInstanceWritesBackWhatItsPreCreationCodeSets)
{
    // Four entries make the pre-creation index 2 valid; with too few, the load would be refused.
    Code_SetCodeEntryCount(4);
    Node withCode = Instance(0), without = Instance(0);
    withCode.instance.preCreationCode = 2;
    ASSERT_TRUE(Load({Layer("l", 1, {withCode, without})}));
    auto* inst = static_cast<UILayerInstance*>(UILayerList[0]->Elements()[0]);
    CCode* code = Code_Get(inst->data.preCreateCode);
    ASSERT_TRUE(code);
    // Static, so the code entry never points at a dead object, even if an assertion leaves the
    // test before the pointer is reset. The function is stored under a generic pointer type and
    // has to be cast back to its real signature before it is called.
    static CompiledFunctionEntry entry{"qfl_Object_obj_ui_PreCreate_0", reinterpret_cast<void (*)()>(SetHp), nullptr};
    code->compiled = &entry;

    // Building the struct is what runs the pre-creation code, so the compiled entry must be
    // attached before this line.
    RValue elements = *Member(NodeStruct(UILayerList[0]->GetFlexNode()), "layerElements");
    RValue vars = *Member(Item(elements, 0), "instanceVariables");
    EXPECT_EQ(Num(vars, "hp"), 5.0);
    // The second instance has no code and must not pick up hp from the first.
    RValue empty = *Member(Item(elements, 1), "instanceVariables");
    ASSERT_EQ(empty.Kind(), static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(Member(empty, "hp"), nullptr);
    code->compiled = nullptr;
}

// The struct form through flexpanel_create_node's JSON form: the reporter
// returns in tests (the error hook), so each row also shows where the
// construction stops.
class UILayerStructTest : public UILayerTest {
protected:
    void SetUp() override
    {
        UILayerTest::SetUp();
        // Saved so that TearDown can restore it. The replacement table points into this fixture
        // and would dangle after the test.
        m_spritesSaved = g_SpriteSlots;
        // Two slots make sprite references 0 and 1 valid for the JSON entries below.
        Sprite_SetSlots({m_fakeSprites, 2});
        // The instance entries refer to object 0, which has to exist or the reference would be
        // refused. It is added only when an earlier test has not already left one behind.
        if (!Object_Exists(0))
            Object_Add("obj_ui");
    }
    void TearDown() override
    {
        Sprite_SetSlots(m_spritesSaved);
        UILayerTest::TearDown();
    }
    // The node's box, or null.
    static UILayerContainer* BoxOf(const RValue& handle)
    {
        // The low 32 bits of a handle are the node's index in the node table, so the upper half is
        // masked off before the lookup.
        return FlexPanel_NodeGetContainer(FlexPanel_NodeAt(static_cast<int32_t>(handle.v64 & 0xFFFFFFFF)));
    }
    // The qualified name is needed because the two-argument Str of UILayerTest hides the one that
    // makes a string value.
    static RValue Json(const std::string& text) { return Call("flexpanel_create_node", {BuiltinTest::Str(text.c_str())}); }
    // Takes the inside of the array, so several entries can be given separated by commas, and even
    // one that is not a struct, such as 7.
    static RValue Elements(const std::string& entries) { return Json("{\"layerElements\": [" + entries + "]}"); }

    SpriteSlots m_spritesSaved;
    // Never dereferenced: the sprite reference reader only tests the slot.
    CSprite* m_fakeSprites[2] = {reinterpret_cast<CSprite*>(&m_spritesSaved), reinterpret_cast<CSprite*>(&m_spritesSaved)};
};

TEST_F(UILayerStructTest, EntriesAreReadWithTheirDefaultsAndChecks)
{
    // The count tells two sorts of error apart. An unknown type skips its entry, while an unknown
    // property or a wrong instanceVariables still yields the element, and reading goes on. A
    // missing required key or an invalid anchor ends the whole array, so the valid sprite after it
    // is not made either.
    struct Case {
        const char* entries;
        size_t elements;     // made in the box
        const char* report;  // the one report, or ""
    } cases[] = {
        {R"({"type": "Sprite", "spriteIndex": 1})", 1, ""},
        {R"({"spriteIndex": 1})", 0, "Required key 'type' missing in flexpanel struct"},
        {R"(7, {"type": "Sprite", "spriteIndex": 1})", 0, "Required key 'type' missing in flexpanel struct"},
        {R"({"type": "sprite"}, {"type": "Sprite", "spriteIndex": 0})", 1,
         "Unknown layer element type 'sprite' in flexpanel element data"},
        {R"({"type": "Sprite", "spriteIndex": 1, "foo": 3})", 1, "Unknown property 'foo' in flexpanel element data"},
        {R"({"type": "Sprite", "spriteIndex": 1, "flexAnchor": "MiddleCenter"}, {"type": "Sprite", "spriteIndex": 0})", 0,
         "Invalid enum constant 'MiddleCenter' in flexpanel struct"},
        {R"({"type": "Sprite"}, {"type": "Sprite", "spriteIndex": 0})", 0,
         "Required key 'spriteIndex' missing in flexpanel struct"},
        {R"({"type": "Instance", "instanceObjectIndex": 0, "instanceId": 55, "elementId": 3})", 1, ""},
        {R"({"type": "Instance", "instanceObjectIndex": 0, "instanceVariables": 4})", 1,
         "'instanceVariables' property in flexpanel element data must be a struct"},
        {R"({"type": "Text", "textFontIndex": 0})", 0, "*"},  // no font 0: the reference reader's report
    };
    for (const Case& c : cases) {
        ClearReports();
        RValue node = Elements(c.entries);
        UILayerContainer* box = BoxOf(node);
        // The box exists even when no entry could be read, because the array alone is enough to
        // create it.
        ASSERT_TRUE(box) << c.entries;
        EXPECT_EQ(box->Elements().size(), c.elements) << c.entries;
        // The star asks for at least one report without fixing its wording or number.
        if (std::string(c.report) == "*") {
            EXPECT_FALSE(Reports().empty()) << c.entries;
        } else if (*c.report) {
            ASSERT_EQ(Reports().size(), 1u) << c.entries;
            EXPECT_EQ(Reports()[0], c.report) << c.entries;
        } else {
            // The streamed part is evaluated only when the check fails, so Reports()[0] is never
            // read from an empty list.
            EXPECT_TRUE(Reports().empty()) << c.entries << ": " << Reports()[0];
        }
        Call("flexpanel_delete_node", {node});
    }
}

TEST_F(UILayerStructTest, DefaultsAndTheWrittenBackStruct)
{
    RValue node = Elements(R"({"type": "Sprite", "spriteIndex": 1},
        {"type": "Instance", "instanceObjectIndex": 0, "instanceVariables": {"hp": 3}},
        {"type": "Sequence", "sequenceIndex": 0, "elementOrder": 7})");
    UILayerContainer* box = BoxOf(node);
    ASSERT_TRUE(box);
    // The sequence table is empty in tests: its reference is refused, the
    // two before it stay.
    ASSERT_GE(box->Elements().size(), 2u);
    const auto& sprite = static_cast<UILayerSpriteGraphic*>(box->Elements()[0])->data;
    EXPECT_EQ(sprite.scaleX, 1.0f);
    EXPECT_EQ(sprite.scaleY, 1.0f);
    EXPECT_EQ(sprite.colour, 0xFFFFFFFFu);
    EXPECT_EQ(sprite.imageIndex, 0.0f);
    EXPECT_EQ(sprite.flex.anchor, ORIGIN_TOP_LEFT);
    EXPECT_TRUE(sprite.flex.visible);
    EXPECT_FALSE(sprite.flex.stretchWidth || sprite.flex.stretchHeight || sprite.flex.keepAspect);
    const auto* inst = static_cast<UILayerInstance*>(box->Elements()[1]);
    // The default differs by type: an instance starts at image index 1, a sprite at 0.
    EXPECT_EQ(inst->data.imageIndex, 1.0f);
    EXPECT_EQ(inst->data.instanceId, -1);
    EXPECT_EQ(inst->data.creationCode, -1);
    ASSERT_TRUE(inst->data.instanceVariables);

    RValue s = NodeStruct(FlexPanel_NodeAt(static_cast<int32_t>(node.v64 & 0xFFFFFFFF)));
    RValue* elements = Member(s, "layerElements");
    ASSERT_TRUE(elements && elements->Kind() == VALUE_ARRAY);
    EXPECT_EQ(Num(s, "clipContent"), 0.0);
    const RValue i = Item(*elements, 1);
    RValue* vars = Member(i, "instanceVariables");
    ASSERT_TRUE(vars && vars->Kind() == VALUE_OBJECT);
    // The struct handed out is a separate copy with the same contents, so a script that changes it
    // does not alter the element's own variables.
    EXPECT_NE(vars->obj, inst->data.instanceVariables);
    EXPECT_EQ(Num(*vars, "hp"), 3.0);
    // The default colour 0xFFFFFFFF is written as a signed 32-bit number, which gives -1.
    EXPECT_EQ(Num(Item(*elements, 0), "spriteColour"), -1.0);
    Call("flexpanel_delete_node", {node});
}

TEST_F(UILayerStructTest, LayerElementsAndClipContentMakeTheBox)
{
    // Clipping alone is enough to give a node a box, with no elements in it.
    RValue clip = Json(R"({"clipContent": true})");
    ASSERT_TRUE(BoxOf(clip));
    EXPECT_TRUE(BoxOf(clip)->GetClipContent());
    EXPECT_TRUE(BoxOf(clip)->Elements().empty());
    RValue s = NodeStruct(FlexPanel_NodeAt(static_cast<int32_t>(clip.v64 & 0xFFFFFFFF)));
    EXPECT_EQ(Num(s, "clipContent"), 1.0);
    // An empty array may come without any storage, so a null arr counts as length 0.
    EXPECT_EQ(Member(s, "layerElements")->arr ? Member(s, "layerElements")->arr->length : 0, 0);

    ClearReports();
    // A layerElements of the wrong type stops the box from being made, even though clipContent
    // alone would have created one.
    RValue bad = Json(R"({"layerElements": 3, "clipContent": true})");
    EXPECT_EQ(BoxOf(bad), nullptr);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "'layerElements' property in flexpanel data must be an array");

    RValue none = Json(R"({"width": 3})");
    EXPECT_EQ(BoxOf(none), nullptr);
    // All three calls returned a node, the refused one included, so each has to be deleted.
    for (RValue* n : {&clip, &bad, &none})
        Call("flexpanel_delete_node", {*n});
}

TEST_F(UILayerStructTest, ARaisedErrorFreesThePartlyBuiltBox)
{
    // A reporter that raises, as script errors do outside a debugger evaluation.
    const ErrorHook quiet = Error_SetHook([](const char* t) { throw std::runtime_error(t); });
    // Marks where the search for leftover nodes starts; the throwing calls return no handle by
    // which to find them.
    const int32_t before = FlexPanel_NodeCount();
    // By the time the unknown key raises, the sprite is already in the box and the instance has
    // read its variables, so both a finished and a half-built element have to be released.
    EXPECT_THROW(Elements(R"({"type": "Sprite", "spriteIndex": 0},
        {"type": "Instance", "instanceObjectIndex": 0, "instanceVariables": {"hp": 1}, "bad": 1})"),
                 std::runtime_error);
    EXPECT_THROW(Elements(R"({"type": "Sprite", "spriteIndex": 0}, {"type": "Sprite", "flexAnchor": "Centre"})"),
                 std::runtime_error);
    // Put back before the checks, so that errors from here on, including those in TearDown, are no
    // longer thrown.
    Error_SetHook(quiet);
    // The nodes were made before their boxes; none has a box.
    for (int32_t i = before; i < FlexPanel_NodeCount(); ++i)
        if (YGNodeRef n = FlexPanel_NodeAt(i)) {
            EXPECT_EQ(FlexPanel_NodeGetContainer(n), nullptr);
            // The exception cut off the call that would have returned the handle, so the test has
            // to free the node itself.
            FlexPanel_FreeNode(n, false);
        }
}

TEST_F(UILayerStructTest, AnAnchorOutsideTheTableIsWrittenAsCustom)
{
    Node sprite = Sprite("", 0);
    // A number without a name in the anchor table. The file reader accepts it, unlike the JSON
    // form, which refuses an unknown anchor name.
    sprite.graphic.flex.anchor = 42;
    sprite.graphic.flex.keepAspect = 1;
    ASSERT_TRUE(Load({Layer("l", 1, {sprite})}));
    RValue s = NodeStruct(UILayerList[0]->GetFlexNode());
    const RValue e = Item(*Member(s, "layerElements"), 0);
    EXPECT_EQ(Str(e, "flexAnchor"), "Custom");
    EXPECT_EQ(Num(e, "flexStretchKeepAspect"), 1.0);
}

}  // namespace
