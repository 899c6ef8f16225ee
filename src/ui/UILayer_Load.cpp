// The UILR reader. The file is outside input, so a check pass walks every
// record before anything is built:
//  - the offset table, each record and each child-offset array lie inside
//    the image (offsets are image offsets);
//  - a record met twice on one path (a child pointing back at an ancestor),
//    nesting deeper than kMaxDepth, or more visits in all than the chunk
//    has words (shared children) is refused;
//  - a layer has a name and a non-zero kind; a text element has a text; every
//    text is NUL-terminated inside the image;
//  - creation and pre-creation code indices are -1 or a CODE entry.
// Each fault fails the load with the offset (ChunkReader::Fail). The build
// pass then trusts the checked records. Enumerated settings go to the
// flexbox engine as stored (its misuse rules keep them harmless).
#include "ui/UILayer_Load.h"

#include "Files/Base/Base_ChunkRead.h"
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_CCode.h"
#include "ui/FlexPanel.h"
#include "ui/UILayer.h"
#include "ui/UILayer_Records.h"

#include <algorithm>
#include <cstring>

namespace qf::uilayer {

// Turns the UILR chunk into live layers, panels and elements in two passes over the same image.
// UILayer_LoadUILRChunk drops the earlier layers, keeps the chunk and hands over to
// UILayer_BuildFromKeptChunk, which can run again later for a rebuild. There Checker walks the
// records first; only then do the constructors recurse through the tree, reading without bounds
// checks. The kept chunk points into the caller's image, so that memory has to outlive it. The
// list, the chunk, the order counter and the layout flag are shared state that
// UILayer_DeleteLoaded resets together.
std::vector<UILayer*> UILayerList;
KeptChunk KeptUILRChunk;
int32_t ElementOrderCounter = 10;
bool LayoutsDone = false;

namespace {

// Bounds the recursion of the checker and of the constructors. The layer itself counts, so it can
// hold 63 panels nested one in another.
constexpr size_t kMaxDepth = 64;

// The copy avoids reading a record through a misaligned pointer, and T has to be trivially
// copyable for it.
template <typename T>
T ReadRecord(const uint8_t* image, uint32_t offset)
{
    T record;
    std::memcpy(&record, image + offset, sizeof record);
    return record;
}

// Takes a 64-bit offset so that sums such as record + 12 + 4 * i do not wrap.
uint32_t Word(const uint8_t* image, uint64_t offset)
{
    uint32_t v;
    std::memcpy(&v, image + offset, 4);
    return v;
}

// Methods return false at the first fault and their callers stop there, so one fault ends the
// whole check. In the methods that take both, field is the place an offset was read from and is
// what an error reports, while offset is where it leads.
struct Checker {
    ChunkReader reader;
    uint64_t budget;  // record visits left
    // Offsets of the boxes open between the layer and the current record. Box pushes before its
    // children and pops after them, so siblings do not see each other; a failed walk need not pop,
    // since the check ends there.
    std::vector<uint32_t> path;

    // A text that is absent comes back as null without failing, so the required flag alone decides
    // whether absence is a fault.
    bool Text(uint64_t field, bool required, const char* what)
    {
        const char* text = nullptr;
        if (!reader.String(field, &text))
            return false;
        if (!text && required)
            return reader.Fail(field, "%s without a text", what);
        return true;
    }

    bool CodeIndex(uint64_t field, const char* what)
    {
        // The cast turns a stored 0xFFFFFFFF into -1. With 10 code entries, -1 and 0 to 9 pass.
        const int32_t index = static_cast<int32_t>(reader.U32(field));
        if (index == -1 || (index >= 0 && index < g_CodeEntryCount))
            return true;
        return reader.Fail(field, "%s index %d names no code entry", what, index);
    }

    bool Record(uint64_t field, uint32_t offset, uint32_t bytes)
    {
        if (!reader.Holds(offset, bytes))
            return reader.Fail(field, "record offset %u (%u bytes) past the end of the file", offset, bytes);
        return true;
    }

    // A node or element record whose offset was read at `field`.
    bool Node(uint64_t field, uint32_t offset)
    {
        // The path catches only ancestors, so panels that list the same child twice would double
        // the visits at each level: 20 such levels make over a million. Every visit costs one
        // here, and a chunk of 400 bytes gets 101.
        if (budget == 0)
            return reader.Fail(field, "more records than the chunk can hold");
        --budget;
        if (!Record(field, offset, 4))
            return false;
        switch (reader.U32(offset)) {
        case UILR_LAYER:
        case UILR_PANEL: return Box(field, offset);
        case UILR_INSTANCE:
            return Record(field, offset, sizeof(UILRInstance)) &&
                   CodeIndex(offset + offsetof(UILRInstance, creationCode), "creation code") &&
                   CodeIndex(offset + offsetof(UILRInstance, preCreationCode), "pre-creation code");
        case UILR_SEQUENCE:
        case UILR_SPRITE:
            return Record(field, offset, sizeof(UILRGraphic)) &&
                   Text(offset + offsetof(UILRGraphic, name), false, "element name");
        case UILR_TEXT:
            return Record(field, offset, sizeof(UILRText)) && Text(offset + offsetof(UILRText, name), false, "element name") &&
                   Text(offset + offsetof(UILRText, text), true, "text element");
        default: return true;  // reported and skipped when built
        }
    }

    bool Box(uint64_t field, uint32_t offset)
    {
        if (std::find(path.begin(), path.end(), offset) != path.end())
            return reader.Fail(field, "record %u met twice on one path", offset);
        if (path.size() >= kMaxDepth)
            return reader.Fail(field, "UI layer nesting deeper than %zu", kMaxDepth);
        // A box starts with its type, the offset of its properties and its child count; the child
        // offsets follow from byte 12.
        if (!Record(field, offset, 12))
            return false;
        const bool layer = reader.U32(offset) == UILR_LAYER;
        const uint32_t props = reader.U32(offset + 4);
        if (!Record(offset + 4, props, layer ? sizeof(UILRLayerProps) : sizeof(UILRPanelProps)))
            return false;
        if (layer) {
            if (!Text(props + offsetof(UILRLayerProps, name), true, "layer"))
                return false;
            if (reader.U32(props + offsetof(UILRLayerProps, kind)) == 0)
                return reader.Fail(props + offsetof(UILRLayerProps, kind), "layer of kind 0");
        } else if (!Text(props + offsetof(UILRPanelProps, name), false, "panel name")) {
            return false;
        }
        const uint32_t count = reader.U32(offset + 8);
        // The 64-bit factor matters: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
        // pass.
        if (!reader.Holds(offset + 12ull, 4ull * count))
            return reader.Fail(offset + 8, "%u child offsets past the end of the file", count);
        path.push_back(offset);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = offset + 12ull + 4ull * i;
            const uint32_t child = reader.U32(at);
            // Offset 0 is an empty slot; the constructor skips it too.
            if (child != 0 && !Node(at, child))
                return false;
        }
        path.pop_back();
        return true;
    }
};

bool CheckChunk(const KeptChunk& c)
{
    Checker check{{"UILR", c.image, c.imageSize}, c.length / 4 + 1, {}};
    const uint64_t base = static_cast<uint64_t>(c.body - c.image);
    // Must come before the count test, where length - 4 would wrap for a shorter chunk.
    if (c.length < 4)
        return check.reader.Fail(base, "chunk too short for its count");
    const uint32_t count = check.reader.U32(base);
    // Dividing keeps the test free of overflow: a 20-byte chunk has room for (20 - 4) / 4 = 4
    // offsets.
    if (count > (c.length - 4) / 4)
        return check.reader.Fail(base, "%u layer offsets past the end of the chunk", count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = base + 4 + 4ull * i;
        const uint32_t offset = check.reader.U32(at);
        if (offset == 0)
            continue;
        if (!check.Record(at, offset, 4))
            return false;
        // A top-level record of another type is passed over unchecked, which works only because
        // the build and the debug walk skip it as well.
        if (check.reader.U32(offset) == UILR_LAYER && !check.Node(at, offset))
            return false;
    }
    return true;
}

LengthValue Length(UILRLength l) { return {l.value, l.unit}; }

ElementFlexProperties Flex(const UILRElementFlex& f)
{
    // The initialiser is positional, so it has to follow the field order of ElementFlexProperties.
    return {f.visible != 0, f.anchor, f.stretchWidth != 0, f.stretchHeight != 0, f.tileHorizontal != 0,
            f.tileVertical != 0, f.keepAspect != 0};
}

ContainerFlexProperties Container(const UILRContainer& c)
{
    ContainerFlexProperties p;
    p.alignItems = c.alignItems;
    p.flexDirection = c.flexDirection;
    p.flexWrap = c.flexWrap;
    p.alignContent = c.alignContent;
    p.rowGap = c.rowGap;
    p.columnGap = c.columnGap;
    p.paddingLeft = Length(c.paddingLeft);
    p.paddingRight = Length(c.paddingRight);
    p.paddingTop = Length(c.paddingTop);
    p.paddingBottom = Length(c.paddingBottom);
    p.justifyContent = c.justifyContent;
    p.direction = c.direction;
    return p;
}

// Gives an empty string for offset 0, so names and texts can be assigned without a null test. The
// pointer leads into the image.
const char* Text(const uint8_t* image, uint32_t offset)
{
    return offset ? reinterpret_cast<const char*>(image + offset) : "";
}

// Builds one element with the current ElementOrderCounter but leaves advancing it to the caller,
// who also owns the result. Null means the type is not an element; the container constructor takes
// panels out before calling.
UILayerElement* MakeElement(const uint8_t* image, uint32_t offset, uint32_t type)
{
    switch (type) {
    case UILR_INSTANCE: {
        const auto r = ReadRecord<UILRInstance>(image, offset);
        InstanceElementData d;
        d.order = ElementOrderCounter;
        d.objectIndex = r.objectIndex;
        d.instanceId = r.instanceId;
        d.creationCode = Code_Add(r.creationCode, 0);
        d.preCreateCode = Code_Add(r.preCreationCode, 0);
        d.x = static_cast<float>(r.x);
        d.y = static_cast<float>(r.y);
        d.scaleX = r.scaleX;
        d.scaleY = r.scaleY;
        d.imageSpeed = r.imageSpeed;
        d.imageIndex = static_cast<float>(r.imageIndex);
        d.colour = r.colour;
        d.angle = r.angle;
        d.flex = Flex(r.flex);
        return new UILayerInstance(d);
    }
    case UILR_SEQUENCE:
    case UILR_SPRITE: {
        const auto r = ReadRecord<UILRGraphic>(image, offset);
        GraphicElementData d;
        d.order = ElementOrderCounter;
        d.name = Text(image, r.name);
        d.assetIndex = r.assetIndex;
        d.x = static_cast<float>(r.x);
        d.y = static_cast<float>(r.y);
        d.scaleX = r.scaleX;
        d.scaleY = r.scaleY;
        d.colour = r.colour;
        d.imageSpeed = r.speed;
        d.speedType = r.speedType;
        d.imageIndex = r.imageIndex;
        d.angle = r.angle;
        d.flex = Flex(r.flex);
        if (type == UILR_SEQUENCE)
            return new UILayerSequenceGraphic(d);
        return new UILayerSpriteGraphic(d);
    }
    case UILR_TEXT: {
        const auto r = ReadRecord<UILRText>(image, offset);
        TextElementData d;
        d.order = ElementOrderCounter;
        d.name = Text(image, r.name);
        d.x = static_cast<float>(r.x);
        d.y = static_cast<float>(r.y);
        d.fontIndex = r.fontIndex;
        d.scaleX = r.scaleX;
        d.scaleY = r.scaleY;
        d.angle = r.angle;
        d.colour = r.colour;
        d.originX = r.originX;
        d.originY = r.originY;
        d.origin = r.origin;
        d.text = Text(image, r.text);
        d.alignment = r.alignment;
        d.characterSpacing = r.characterSpacing;
        d.lineSpacing = r.lineSpacing;
        d.paragraphSpacing = r.paragraphSpacing;
        d.frameWidth = r.frameWidth;
        d.frameHeight = r.frameHeight;
        d.wrap = r.wrap != 0;
        d.wrapMode = r.wrapMode != 0;
        d.flex = Flex(r.flex);
        return new UILayerTextItem(d);
    }
    default: return nullptr;
    }
}

// Undefined and unknown units leave the edge as it was. A null autoFn, as passed for padding and
// positions, makes auto do the same, while point and percent must be given.
void ApplyEdge(YGNodeRef node, YGEdge edge, LengthValue l, void (*point)(YGNodeRef, YGEdge, float),
               void (*percent)(YGNodeRef, YGEdge, float), void (*autoFn)(YGNodeRef, YGEdge))
{
    switch (l.unit) {
    case YGUnitPoint: point(node, edge, l.value); break;
    case YGUnitPercent: percent(node, edge, l.value); break;
    case YGUnitAuto:
        if (autoFn)
            autoFn(node, edge);
        break;
    default: break;
    }
}

}  // namespace

// A unit whose function is null, or that is unknown, leaves the node's style untouched.
void LengthDispatch::Apply(YGNodeRef node, LengthValue length) const
{
    switch (length.unit) {
    case YGUnitUndefined:
        if (undefinedFn)
            undefinedFn(node);
        break;
    case YGUnitPoint:
        if (pointFn)
            pointFn(node, length.value);
        break;
    case YGUnitPercent:
        if (percentFn)
            percentFn(node, length.value);
        break;
    case YGUnitAuto:
        if (autoFn)
            autoFn(node);
        break;
    default: break;
    }
}

void ContainerFlexProperties::Apply(YGNodeRef node) const
{
    YGNodeStyleSetAlignItems(node, static_cast<YGAlign>(alignItems));
    YGNodeStyleSetFlexDirection(node, static_cast<YGFlexDirection>(flexDirection));
    YGNodeStyleSetFlexWrap(node, static_cast<YGWrap>(flexWrap));
    YGNodeStyleSetAlignContent(node, static_cast<YGAlign>(alignContent));
    YGNodeStyleSetGap(node, YGGutterRow, rowGap);
    YGNodeStyleSetGap(node, YGGutterColumn, columnGap);
    ApplyEdge(node, YGEdgeLeft, paddingLeft, YGNodeStyleSetPadding, YGNodeStyleSetPaddingPercent, nullptr);
    ApplyEdge(node, YGEdgeRight, paddingRight, YGNodeStyleSetPadding, YGNodeStyleSetPaddingPercent, nullptr);
    ApplyEdge(node, YGEdgeTop, paddingTop, YGNodeStyleSetPadding, YGNodeStyleSetPaddingPercent, nullptr);
    ApplyEdge(node, YGEdgeBottom, paddingBottom, YGNodeStyleSetPadding, YGNodeStyleSetPaddingPercent, nullptr);
    YGNodeStyleSetJustifyContent(node, static_cast<YGJustify>(justifyContent));
    YGNodeStyleSetDirection(node, static_cast<YGDirection>(direction));
}

// Builds the whole subtree while the base part is constructed, so a derived constructor's body
// runs after all its children exist and only adds its own properties.
UILayerContainer::UILayerContainer(UILayerContainer* parent, const uint8_t* image, uint32_t record)
    : m_node(FlexPanel_CreateNode(this)), m_clipContent(false)
{
    // Inserting at the current child count appends, which keeps siblings in record order.
    if (parent)
        YGNodeInsertChild(parent->m_node, m_node, YGNodeGetChildCount(parent->m_node));
    const uint32_t count = Word(image, record + 8ull);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t child = Word(image, record + 12ull + 4ull * i);
        if (child == 0)
            continue;
        const uint32_t type = Word(image, child);
        if (type == UILR_PANEL) {
            new UILayerFlexPanel(this, image, child);  // owned through its node
        } else if (UILayerElement* element = MakeElement(image, child, type)) {
            m_elements.push_back(element);
            // One counter runs through nested panels in record order: an element, a panel holding
            // one element and another element get 10, 20 and 30. Panels use no number.
            ElementOrderCounter += 10;
        } else {
            g_DebugOutputConsole.Output("Unexpected node type %d in UILR chunk\n", static_cast<int32_t>(type));
        }
    }
}

UILayer::UILayer(const uint8_t* image, uint32_t record)
    : UILayerContainer(nullptr, image, record)
{
    const auto props = ReadRecord<UILRLayerProps>(image, Word(image, record + 4ull));
    // Kept in the layer as well as set on the node, since Layout passes direction to the engine on
    // every pass.
    static_cast<ContainerFlexProperties&>(*this) = Container(props.container);
    ContainerFlexProperties::Apply(m_node);
    m_name = Text(image, props.name);
    m_kind = props.kind;
    m_visible = props.visible != 0;
    FlexPanel_SetNodeName(m_node, m_name.c_str());
}

UILayerFlexPanel::UILayerFlexPanel(UILayerContainer* parent, const uint8_t* image, uint32_t record)
    : UILayerContainer(parent, image, record)
{
    const auto p = ReadRecord<UILRPanelProps>(image, Word(image, record + 4ull));
    // The container settings live only in the node's style; the sizes, positions and margins below
    // are also kept as members.
    Container(p.container).Apply(m_node);
    if (p.name)
        FlexPanel_SetNodeName(m_node, Text(image, p.name));
    width = Length(p.width);
    height = Length(p.height);
    minWidth = Length(p.minWidth);
    minHeight = Length(p.minHeight);
    maxWidth = Length(p.maxWidth);
    maxHeight = Length(p.maxHeight);
    left = Length(p.left);
    right = Length(p.right);
    top = Length(p.top);
    bottom = Length(p.bottom);
    m_clipContent = p.clipContent != 0;
    positionType = p.positionType;
    alignSelf = p.alignSelf;
    marginLeft = Length(p.marginLeft);
    marginRight = Length(p.marginRight);
    marginTop = Length(p.marginTop);
    marginBottom = Length(p.marginBottom);
    flexGrow = p.flexGrow;
    flexShrink = p.flexShrink;

    // Width and height accept auto, the minimums and maximums below do not. The first slot is
    // null, so an undefined length keeps what the node already has.
    LengthDispatch{nullptr, YGNodeStyleSetWidth, YGNodeStyleSetWidthPercent, YGNodeStyleSetWidthAuto}.Apply(m_node, width);
    LengthDispatch{nullptr, YGNodeStyleSetHeight, YGNodeStyleSetHeightPercent, YGNodeStyleSetHeightAuto}.Apply(m_node,
                                                                                                            height);
    LengthDispatch{nullptr, YGNodeStyleSetMinWidth, YGNodeStyleSetMinWidthPercent, nullptr}.Apply(m_node, minWidth);
    LengthDispatch{nullptr, YGNodeStyleSetMinHeight, YGNodeStyleSetMinHeightPercent, nullptr}.Apply(m_node, minHeight);
    LengthDispatch{nullptr, YGNodeStyleSetMaxWidth, YGNodeStyleSetMaxWidthPercent, nullptr}.Apply(m_node, maxWidth);
    LengthDispatch{nullptr, YGNodeStyleSetMaxHeight, YGNodeStyleSetMaxHeightPercent, nullptr}.Apply(m_node, maxHeight);
    ApplyEdge(m_node, YGEdgeLeft, left, YGNodeStyleSetPosition, YGNodeStyleSetPositionPercent, nullptr);
    ApplyEdge(m_node, YGEdgeRight, right, YGNodeStyleSetPosition, YGNodeStyleSetPositionPercent, nullptr);
    ApplyEdge(m_node, YGEdgeTop, top, YGNodeStyleSetPosition, YGNodeStyleSetPositionPercent, nullptr);
    ApplyEdge(m_node, YGEdgeBottom, bottom, YGNodeStyleSetPosition, YGNodeStyleSetPositionPercent, nullptr);
    YGNodeStyleSetPositionType(m_node, static_cast<YGPositionType>(positionType));
    YGNodeStyleSetAlignSelf(m_node, static_cast<YGAlign>(alignSelf));
    // Of the edges, only margins pass an auto setter; in flexbox an auto margin takes up free
    // space, which can centre a panel or push it aside.
    ApplyEdge(m_node, YGEdgeLeft, marginLeft, YGNodeStyleSetMargin, YGNodeStyleSetMarginPercent, YGNodeStyleSetMarginAuto);
    ApplyEdge(m_node, YGEdgeRight, marginRight, YGNodeStyleSetMargin, YGNodeStyleSetMarginPercent,
              YGNodeStyleSetMarginAuto);
    ApplyEdge(m_node, YGEdgeTop, marginTop, YGNodeStyleSetMargin, YGNodeStyleSetMarginPercent, YGNodeStyleSetMarginAuto);
    ApplyEdge(m_node, YGEdgeBottom, marginBottom, YGNodeStyleSetMargin, YGNodeStyleSetMarginPercent,
              YGNodeStyleSetMarginAuto);
    YGNodeStyleSetFlexGrow(m_node, flexGrow);
    YGNodeStyleSetFlexShrink(m_node, flexShrink);
}

// No kept chunk counts as success with no layers. New layers are appended, so the list should be
// empty first, and a failed check returns before anything is built.
bool UILayer_BuildFromKeptChunk()
{
    const KeptChunk c = KeptUILRChunk;
    if (!c.body)
        return true;
    if (!CheckChunk(c))
        return false;
    const uint64_t base = static_cast<uint64_t>(c.body - c.image);
    const uint32_t count = Word(c.image, base);
    // Each layer's elements number from 10 again, so orders compare only within one layer.
    ElementOrderCounter = 10;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Word(c.image, base + 4 + 4ull * i);
        if (offset == 0 || Word(c.image, offset) != UILR_LAYER)
            continue;
        UILayerList.push_back(new UILayer(c.image, offset));
        ElementOrderCounter = 10;
    }
    return true;
}

}  // namespace qf::uilayer

bool UILayer_LoadUILRChunk(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize)
{
    using namespace qf::uilayer;
    UILayer_DeleteLoaded();
    // The tests run in this order so that neither subtraction can go negative. The length is
    // compared with what is left: in a 1000-byte image, a body at 900 with length 200 fails, as
    // 200 exceeds 100.
    if (!image || body < image || static_cast<uint64_t>(body - image) > imageSize ||
        length > imageSize - static_cast<uint64_t>(body - image))
        return ChunkReader{"UILR", image, imageSize}.Fail(0, "chunk outside the file");
    // Set before building because UILayer_BuildFromKeptChunk reads it from here.
    KeptUILRChunk = {body, length, image, imageSize};
    if (UILayer_BuildFromKeptChunk())
        return true;
    // Otherwise a later UILayer_CreateAll would check the refused chunk again, and the debug walk
    // would read records that failed the check.
    KeptUILRChunk = {};
    return false;
}

// Unlike UILayer_FreeAll this also drops the chunk, so nothing can be rebuilt until the next load,
// and it does not destroy the room layers.
void UILayer_DeleteLoaded()
{
    using namespace qf::uilayer;
    // Each layer takes itself out of the list.
    while (!UILayerList.empty())
        delete UILayerList.back();
    KeptUILRChunk = {};
    ElementOrderCounter = 10;
    LayoutsDone = false;
}
