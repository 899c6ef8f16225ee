// Style structs: a struct (with "nodes" for children) applied to a node, and
// a node with its subtree written back as a struct.
#include "ui/FlexPanel_Internal.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableMap.h"
#include "ui/UILayer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The name at position i belongs to the FlexKey with value i. FlexPanel_InitStyleKeys relies on
// this order when it turns names into variable ids.
constexpr const char* kKeyNames[] = {
#include "ui/FlexPanel_StyleKeys.inc"
};
// Catches a name added to one list and not the other. It does not catch two entries in a different
// order.
static_assert(std::size(kKeyNames) == FLEX_KEY_COUNT);

// Variable id of each FlexKey, filled by FlexPanel_InitStyleKeys and zero before that.
int32_t g_KeyIds[FLEX_KEY_COUNT];
bool g_KeysMade = false;
std::unordered_map<int32_t, int32_t> g_KeyOfId;  // variable id -> FlexKey

// Text of the latest unknown key. A later conversion without unknown keys does not clear it, so
// success is judged by the return value of FlexPanel_NodeFromStruct.
std::string g_LastError;

// One style text and its number. The numbers are cast straight to Yoga's enums, so they must match
// the values there.
struct EnumName {
    const char* name;
    int32_t value;
};
// Reading takes the first entry with the text, writing the first with the value.
constexpr EnumName kPositionType[] = {{"static", 0}, {"relative", 1}, {"absolute", 2}};
// "initial" and "stretch" share the value 4. Both can be read, but writing gives "stretch", which
// comes first.
constexpr EnumName kAlign[] = {{"auto", 0},          {"stretch", 4},       {"center", 2},
                               {"flex-start", 1},    {"flex-end", 3},      {"space-between", 6},
                               {"space-around", 7},  {"space-evenly", 8},  {"initial", 4}};
// Here "initial" comes first for 0, but FlexPanel_NodeToStruct leaves out a wrap of 0, so that
// text is not written.
constexpr EnumName kWrap[] = {{"initial", 0}, {"no-wrap", 0}, {"wrap", 1}, {"wrap-reverse", 2}};
constexpr EnumName kDisplay[] = {{"flex", 0}, {"none", 1}};
constexpr EnumName kFlexDirection[] = {{"row", 2}, {"row-reverse", 3}, {"column", 0}, {"column-reverse", 1}};
constexpr EnumName kJustify[] = {{"flex-start", 0},    {"flex-end", 2},     {"center", 1},
                                 {"space-between", 3}, {"space-around", 4}, {"space-evenly", 5}};
constexpr EnumName kDirection[] = {{"ltr", 1}, {"rtl", 2}, {"inherit", 0}};

// The text must match exactly, including case. Without a match the output is left alone and the
// result is false, which lets the caller keep the node's current style.
template <size_t N>
bool EnumFromText(const EnumName (&table)[N], const char* text, int32_t* value)
{
    for (const EnumName& e : table)
        if (std::strcmp(e.name, text) == 0) {
            *value = e.value;
            return true;
        }
    return false;
}

// A value without an entry gives an empty text rather than null, so the result can be passed on as
// a string.
template <size_t N>
const char* EnumToText(const EnumName (&table)[N], int32_t value)
{
    for (const EnumName& e : table)
        if (e.value == value)
            return e.name;
    return "";
}

// A length as read from a member. ReadLength produces points, percent or auto, and with auto the
// value is 0 and has no meaning.
struct Length {
    float value;
    YGUnit unit;
};

// A number is points; a text is its leading number, percent when "%" follows
// it directly, auto when it begins with "auto" and auto is allowed.
Length ReadLength(RValue* value, bool allowAuto)
{
    if (value->Kind() == VALUE_STRING) {
        const char* text = Value_StringText(value);
        // Tested before the number is parsed. When auto is not allowed, the text "auto" has no
        // leading number and ends up as 0 points.
        if (allowAuto && std::strncmp(text, "auto", 4) == 0)
            return {0, YGUnitAuto};
        char* end = nullptr;
        const double d = std::strtod(text, &end);
        // "50%" gives 50 percent, "50 %" and "50px" give 50 points, and "%" alone gives 0 points
        // because no number was parsed.
        const bool percent = end != text && *end == '%';
        return {static_cast<float>(end == text ? 0.0 : d), percent ? YGUnitPercent : YGUnitPoint};
    }
    return {static_cast<float>(value->AsReal()), YGUnitPoint};
}

float ReadNumber(RValue* value) { return static_cast<float>(value->AsReal()); }

const char* ReadText(RValue* value) { return Arg_GetString(value, 0); }

// Methods and instances are objects too, but their members must not be taken for style members.
bool IsStruct(const RValue& value)
{
    return value.Kind() == VALUE_OBJECT && value.obj && !value.obj->IsMethod() && !value.obj->IsInstance();
}

// Setters of one edge length (points or percent).
using EdgeSetter = void (*)(YGNodeRef, YGEdge, float);
// Anything that is not percent is passed on as points. The callers read their lengths with auto
// disallowed, so auto does not arrive here.
void ApplyEdge(YGNodeRef node, YGEdge edge, const Length& l, EdgeSetter points, EdgeSetter percent)
{
    (l.unit == YGUnitPercent ? percent : points)(node, edge, l.value);
}

using SizeSetter = void (*)(YGNodeRef, float);
// Width and height bring a setter for auto. The minimum and maximum sizes have none and pass null.
void ApplySize(YGNodeRef node, const Length& l, SizeSetter points, SizeSetter percent, void (*autoForm)(YGNodeRef))
{
    if (l.unit == YGUnitAuto) {
        if (autoForm)
            autoForm(node);
        else
            points(node, 0);  // no auto form: "auto" reads as 0 points
    } else {
        (l.unit == YGUnitPercent ? percent : points)(node, l.value);
    }
}

// Structs on the current "nodes" path: a struct nested in itself would
// build children for ever.
std::vector<const ZRObjectBase*> g_Path;

// Puts a struct on the path for the time it is being applied, and takes it off even when a script
// error is thrown. Because it is taken off, one struct may appear several times among siblings;
// just nesting it inside itself is refused.
struct PathEntry {
    explicit PathEntry(const ZRObjectBase* o) { g_Path.push_back(o); }
    ~PathEntry() { g_Path.pop_back(); }
};

bool ApplyStruct(YGNodeRef node, const RValue& value);

// The step applying one member; false for an unrecognised key.
struct Pending {
    // Acted on after the member loop, because the box to hide may itself be made from the same
    // struct.
    bool displayNone = false;
    // This pointer and the next aim into the member copies held by ApplyStruct and are valid while
    // that list lives.
    RValue* nodes = nullptr;
    RValue* layerElements = nullptr;
    bool clipGiven = false, clip = false;
};

// Sets plain styles at once and leaves the members that need the whole struct in pending. The
// result tells whether the key is known, not whether its value was usable: an unknown text such as
// "middle" for an alignment leaves the style unchanged and still returns true.
bool ApplyMember(YGNodeRef node, int32_t key, RValue* v, Pending& pending)
{
    int32_t e = 0;
    switch (key) {
    case KEY_alignContent:
        if (EnumFromText(kAlign, ReadText(v), &e))
            YGNodeStyleSetAlignContent(node, static_cast<YGAlign>(e));
        return true;
    case KEY_alignItems:
        if (EnumFromText(kAlign, ReadText(v), &e))
            YGNodeStyleSetAlignItems(node, static_cast<YGAlign>(e));
        return true;
    case KEY_alignSelf:
        if (EnumFromText(kAlign, ReadText(v), &e))
            YGNodeStyleSetAlignSelf(node, static_cast<YGAlign>(e));
        return true;
    case KEY_aspectRatio: YGNodeStyleSetAspectRatio(node, ReadNumber(v)); return true;
    case KEY_display:
        if (EnumFromText(kDisplay, ReadText(v), &e)) {
            YGNodeStyleSetDisplay(node, static_cast<YGDisplay>(e));
            // A later use of this flag hides the elements of the node's box, which the engine's
            // display style does not do by itself.
            pending.displayNone = e == YGDisplayNone;
        }
        return true;
    case KEY_flex: YGNodeStyleSetFlex(node, ReadNumber(v)); return true;
    case KEY_flexGrow: YGNodeStyleSetFlexGrow(node, ReadNumber(v)); return true;
    case KEY_flexShrink: YGNodeStyleSetFlexShrink(node, ReadNumber(v)); return true;
    // Has three separate Yoga setters and takes auto, so it does not fit the edge or size helpers.
    case KEY_flexBasis: {
        const Length l = ReadLength(v, true);
        if (l.unit == YGUnitAuto)
            YGNodeStyleSetFlexBasisAuto(node);
        else if (l.unit == YGUnitPercent)
            YGNodeStyleSetFlexBasisPercent(node, l.value);
        else
            YGNodeStyleSetFlexBasis(node, l.value);
        return true;
    }
    case KEY_flexDirection:
        if (EnumFromText(kFlexDirection, ReadText(v), &e))
            YGNodeStyleSetFlexDirection(node, static_cast<YGFlexDirection>(e));
        return true;
    case KEY_flexWrap:
        if (EnumFromText(kWrap, ReadText(v), &e))
            YGNodeStyleSetFlexWrap(node, static_cast<YGWrap>(e));
        return true;
    case KEY_gapColumn: YGNodeStyleSetGap(node, YGGutterColumn, ReadNumber(v)); return true;
    // Two spellings of one gutter. If a struct has both, the one applied last wins.
    case KEY_gapRow:
    case KEY_rowGap: YGNodeStyleSetGap(node, YGGutterRow, ReadNumber(v)); return true;
    case KEY_gap: YGNodeStyleSetGap(node, YGGutterAll, ReadNumber(v)); return true;
    case KEY_justifyContent:
        if (EnumFromText(kJustify, ReadText(v), &e))
            YGNodeStyleSetJustifyContent(node, static_cast<YGJustify>(e));
        return true;
    case KEY_direction:
        if (EnumFromText(kDirection, ReadText(v), &e))
            YGNodeStyleSetDirection(node, static_cast<YGDirection>(e));
        return true;
    case KEY_marginLeft: case KEY_marginTop: case KEY_marginRight: case KEY_marginBottom: case KEY_marginStart:
    case KEY_marginEnd: case KEY_marginHorizontal: case KEY_marginVertical: case KEY_margin: {
        // marginLeft, marginRight, marginTop, marginBottom are not in edge order in the key list.
        static constexpr YGEdge kEdges[] = {YGEdgeLeft, YGEdgeRight, YGEdgeTop, YGEdgeBottom, YGEdgeStart,
                                            YGEdgeEnd, YGEdgeHorizontal, YGEdgeVertical, YGEdgeAll};
        // The distance from KEY_marginLeft picks the edge: marginLeft is 17 and marginTop 19, so
        // index 2 gives YGEdgeTop. The nine keys must stay next to each other and in the order of
        // the table.
        ApplyEdge(node, kEdges[key - KEY_marginLeft], ReadLength(v, false), YGNodeStyleSetMargin,
                  YGNodeStyleSetMarginPercent);
        return true;
    }
    // Sets the left and right edges themselves. Yoga prefers these over the horizontal edge, so
    // this takes precedence over marginHorizontal.
    case KEY_marginInline: {
        const Length l = ReadLength(v, false);
        ApplyEdge(node, YGEdgeLeft, l, YGNodeStyleSetMargin, YGNodeStyleSetMarginPercent);
        ApplyEdge(node, YGEdgeRight, l, YGNodeStyleSetMargin, YGNodeStyleSetMarginPercent);
        return true;
    }
    case KEY_paddingLeft: case KEY_paddingRight: case KEY_paddingTop: case KEY_paddingBottom:
    case KEY_paddingStart: case KEY_paddingEnd: case KEY_paddingHorizontal: case KEY_paddingVertical:
    case KEY_padding: {
        // Must follow the order of the padding keys, from paddingLeft to padding.
        static constexpr YGEdge kEdges[] = {YGEdgeLeft, YGEdgeRight, YGEdgeTop, YGEdgeBottom, YGEdgeStart,
                                            YGEdgeEnd, YGEdgeHorizontal, YGEdgeVertical, YGEdgeAll};
        ApplyEdge(node, kEdges[key - KEY_paddingLeft], ReadLength(v, false), YGNodeStyleSetPadding,
                  YGNodeStyleSetPaddingPercent);
        return true;
    }
    case KEY_borderLeft: case KEY_borderRight: case KEY_borderTop: case KEY_borderBottom: case KEY_borderStart:
    case KEY_borderEnd: case KEY_borderHorizontal: case KEY_borderVertical: {
        // Eight entries, as "border" is handled by its own case. Borders are plain numbers because
        // Yoga has no percent form for them.
        static constexpr YGEdge kEdges[] = {YGEdgeLeft, YGEdgeRight, YGEdgeTop, YGEdgeBottom,
                                            YGEdgeStart, YGEdgeEnd, YGEdgeHorizontal, YGEdgeVertical};
        YGNodeStyleSetBorder(node, kEdges[key - KEY_borderLeft], ReadNumber(v));
        return true;
    }
    case KEY_border:
    case KEY_borderWidth: YGNodeStyleSetBorder(node, YGEdgeAll, ReadNumber(v)); return true;
    case KEY_left: case KEY_right: case KEY_top: case KEY_bottom: case KEY_start: case KEY_end:
    case KEY_horizontal: case KEY_vertical: {
        // Ends at the vertical edge: the key after KEY_vertical is KEY_position, which is read as
        // the position type and must not be used as an index here.
        static constexpr YGEdge kEdges[] = {YGEdgeLeft, YGEdgeRight, YGEdgeTop, YGEdgeBottom,
                                            YGEdgeStart, YGEdgeEnd, YGEdgeHorizontal, YGEdgeVertical};
        ApplyEdge(node, kEdges[key - KEY_left], ReadLength(v, false), YGNodeStyleSetPosition,
                  YGNodeStyleSetPositionPercent);
        return true;
    }
    case KEY_position:
    case KEY_positionType:
        if (EnumFromText(kPositionType, ReadText(v), &e))
            YGNodeStyleSetPositionType(node, static_cast<YGPositionType>(e));
        return true;
    case KEY_minWidth:
        ApplySize(node, ReadLength(v, false), YGNodeStyleSetMinWidth, YGNodeStyleSetMinWidthPercent, nullptr);
        return true;
    case KEY_maxWidth:
        ApplySize(node, ReadLength(v, false), YGNodeStyleSetMaxWidth, YGNodeStyleSetMaxWidthPercent, nullptr);
        return true;
    case KEY_minHeight:
        ApplySize(node, ReadLength(v, false), YGNodeStyleSetMinHeight, YGNodeStyleSetMinHeightPercent, nullptr);
        return true;
    case KEY_maxHeight:
        ApplySize(node, ReadLength(v, false), YGNodeStyleSetMaxHeight, YGNodeStyleSetMaxHeightPercent, nullptr);
        return true;
    // Unlike the limits above, width and height accept "auto" and have a Yoga setter for it.
    case KEY_width:
        ApplySize(node, ReadLength(v, true), YGNodeStyleSetWidth, YGNodeStyleSetWidthPercent, YGNodeStyleSetWidthAuto);
        return true;
    case KEY_height:
        ApplySize(node, ReadLength(v, true), YGNodeStyleSetHeight, YGNodeStyleSetHeightPercent,
                  YGNodeStyleSetHeightAuto);
        return true;
    // The text is copied into the node's context, so it need not outlive this call.
    case KEY_name: FlexPanel_SetNodeName(node, ReadText(v)); return true;
    case KEY_data:
        // The node keeps the struct rooted for the collector until the data is replaced or the
        // node is freed. A value of another kind is reported but still counts as a known key.
        if (IsStruct(*v)) {
            if (FlexPanelNodeContext* context = FlexPanel_GetContext(node))
                context->SetData(v->obj);
        } else {
            Error_Report("flexpanel data must be a struct");
        }
        return true;
    // Children wait until the node's own styles and box are done.
    case KEY_nodes: pending.nodes = v; return true;
    // The UI-layer box of a struct's elements is made from these by the
    // struct form of layer elements; they are style keys all the same.
    case KEY_layerElements: pending.layerElements = v; return true;
    case KEY_clipContent:
        pending.clipGiven = true;
        pending.clip = Arg_GetBool(v, 0);
        return true;
    default: return false;  // result-struct members and unknown names
    }
}

// The node's box from "layerElements" and "clipContent". A box already on
// the node is replaced, except a UI layer's root box, which the layer owns.
void MakeContainer(YGNodeRef node, const Pending& pending)
{
    // Checked before anything is changed, so a wrong kind leaves the existing box in place.
    if (pending.layerElements && pending.layerElements->Kind() != VALUE_ARRAY) {
        Error_Report("'layerElements' property in flexpanel data must be an array");
        return;
    }
    // A clipContent of true is enough to make a box without elements. With false and no elements
    // nothing happens, and a box already there stays.
    if (!pending.layerElements && !pending.clip)
        return;
    qf::uilayer::UILayerContainer* old = FlexPanel_NodeGetContainer(node);
    if (old && old->IsRoot())
        return;
    // Made before the old box goes: a reader's script error leaves the node
    // as it was.
    auto* box = new qf::uilayer::UILayerFlexPanel(node, pending.layerElements, pending.clip);
    // The node is pointed at the new box before the old one is deleted, so its context does not
    // keep a pointer to a deleted box. Deleting null is allowed when there was none.
    FlexPanel_SetNodeContainer(node, box);
    delete old;
}

// Applies a struct in a fixed order: plain styles, then the box, then visibility, then the
// children, for which it calls itself. Styles the struct does not mention keep their current
// values. The result is false when an unknown key was met here or in a struct below.
bool ApplyStruct(YGNodeRef node, const RValue& value)
{
    // Not an error: an empty struct or another value in a "nodes" array simply leaves a child with
    // default styles.
    if (!IsStruct(value) || !value.obj->varMap || value.obj->varMap->used == 0)
        return true;
    ZRObjectBase* object = value.obj;
    // Looks through the structs now being applied, from the outermost down. On a match the
    // recursion stops here, and the result stays true because no key was unknown.
    for (const ZRObjectBase* o : g_Path)
        if (o == object) {
            Error_Report("flexpanel struct contains itself in 'nodes'");
            return true;
        }
    PathEntry onPath(object);

    // Members are copied out first: applying one may run script code (a
    // value conversion) that changes the struct's map.
    struct Member {
        int32_t key;
        RValue value;
    };
    std::vector<Member> members;
    const VariableMap* map = object->varMap;
    members.reserve(static_cast<size_t>(map->used));
    // Walks the hash buckets, so members are applied in bucket order, not in the order the script
    // wrote them. Where two keys set the same style, the script's order does not decide which
    // wins.
    for (int32_t b = 0; b < map->bucketCount; ++b) {
        const VariableMapBucket& bucket = map->buckets[b];
        // A hash of 0 marks an empty bucket. The static-struct entry is skipped because it is not
        // a style member and would be reported as unknown.
        if (bucket.hash == 0 || !bucket.slot || bucket.key == STATIC_STRUCT_INIT_ID)
            continue;
        if (bucket.slot->Kind() == VALUE_UNSET)
            continue;
        members.push_back({bucket.key, *bucket.slot});
    }

    bool ok = true;
    Pending pending;
    // Has to go by reference: pending stores the addresses of these values, and they are used
    // after the loop. The list must not grow from here on.
    for (Member& m : members) {
        const auto found = g_KeyOfId.find(m.key);
        // An id without a FlexKey becomes -1 and takes the unknown-key path without reaching
        // ApplyMember.
        const int32_t key = found == g_KeyOfId.end() ? -1 : found->second;
        if (key >= 0 && ApplyMember(node, key, &m.value, pending))
            continue;
        const char* name = Variable_GetName(m.key);
        g_LastError = std::string("unknown flexpanel style key ") + (name ? name : "");
        g_DebugOutputConsole.Output("%s\n", g_LastError.c_str());
        // The loop goes on, so one unknown key does not stop the other styles from being applied.
        ok = false;
    }

    // Needs both "layerElements" and "clipContent", which may come in either order, so it waits
    // for the end of the loop.
    MakeContainer(node, pending);

    // After MakeContainer, so that a box made just now is hidden as well as one that was there
    // before.
    if (pending.displayNone)
        if (qf::uilayer::UILayerContainer* box = FlexPanel_NodeGetContainer(node))
            box->SetElementsVisible(false);

    if (pending.nodes) {
        if (pending.nodes->Kind() != VALUE_ARRAY) {
            Error_Report("'nodes' property in flexpanel data must be an array");
            return ok;
        }
        // Held across the children: a child's conversion may drop the struct's
        // own reference to the array.
        RValue nodes = *pending.nodes;
        // Replaces the children rather than adding to them; an empty array removes them. The old
        // ones are detached and not freed, so handles to them still find their nodes.
        YGNodeRemoveAllChildren(node);
        const int32_t count = nodes.arr ? nodes.arr->length : 0;
        // The length is checked again on each pass because applying a child may run script code
        // that shrinks the array. Elements added meanwhile are ignored, since the count was taken
        // at the start.
        for (int32_t i = 0; i < count && nodes.arr && i < nodes.arr->length; ++i) {
            YGNodeRef child = FlexPanel_CreateNode(nullptr);
            if (!child)
                break;
            // Inserted before its struct is applied, so after a script error the child is already
            // part of the tree and goes when the tree is freed recursively.
            YGNodeInsertChild(node, child, YGNodeGetChildCount(node));
            // A copy, so the child's struct stays held even if script code replaces the array
            // element.
            RValue element = *nodes.arr->ItemAt(i);
            if (!ApplyStruct(child, element))
                ok = false;
        }
    }
    return ok;
}

// Percent as "<digits>%" when whole, else with two decimals.
void SetLength(ZRObjectBase* s, FlexKey key, YGValue v)
{
    // Unset and auto lengths are left out of the struct instead of being written as a value.
    if (std::isnan(v.value) || v.unit == YGUnitUndefined || v.unit == YGUnitAuto)
        return;
    if (v.unit == YGUnitPoint) {
        s->SetReal(FlexPanel_KeyId(key), v.value, FLEXPANEL_MEMBER_FLAGS);
        return;
    }
    char text[64];
    const double d = v.value;
    std::to_chars_result r;
    // Below 1e15 a whole value converts to long long without overflow. So 50 becomes "50%" and
    // 12.5 becomes "12.50%", while 33.333 is shortened to "33.33%".
    if (d == std::trunc(d) && std::fabs(d) < 1e15)
        r = std::to_chars(text, text + sizeof text - 2, static_cast<long long>(d));
    else
        r = std::to_chars(text, text + sizeof text - 2, d, std::chars_format::fixed, 2);
    // The two bytes held back from to_chars are for the percent sign and the closing zero. Should
    // the conversion fail, the text is just "%".
    char* end = r.ec == std::errc() ? r.ptr : text;
    *end++ = '%';
    *end = 0;
    s->SetString(FlexPanel_KeyId(key), text, FLEXPANEL_MEMBER_FLAGS);
}

// Yoga returns NaN for a number that was not set, and such members are left out.
void SetNumberUnlessNaN(ZRObjectBase* s, FlexKey key, float v)
{
    if (!std::isnan(v))
        s->SetReal(FlexPanel_KeyId(key), v, FLEXPANEL_MEMBER_FLAGS);
}

}  // namespace

// Valid after FlexPanel_InitStyleKeys. The node functions that need ids call it first, and making
// a node does so too.
int32_t FlexPanel_KeyId(FlexKey key) { return g_KeyIds[key]; }

// Builds both directions of the key lookup once. Later calls skip that part and are cheap, so
// callers need not track whether it has run.
void FlexPanel_InitStyleKeys()
{
    if (!g_KeysMade) {
        for (int32_t i = 0; i < FLEX_KEY_COUNT; ++i) {
            g_KeyIds[i] = Variable_Instance_FindOrAdd(kKeyNames[i]);
            g_KeyOfId.emplace(g_KeyIds[i], i);
        }
        // Members of result structs, never style keys.
        g_KeyOfId.erase(g_KeyIds[KEY_hadOverflow]);
        g_KeyOfId.erase(g_KeyIds[KEY_value]);
        g_KeyOfId.erase(g_KeyIds[KEY_unit]);
        g_KeysMade = true;
    }
    // Outside the one-time part on purpose: while the collector's root container does not exist
    // yet, the array stays unrooted and a later call has to root it.
    FlexPanel_MakeMeasureArray();
}

// The pointer refers to the stored text and holds until the next unknown key replaces it.
const char* FlexPanel_LastConversionError() { return g_LastError.c_str(); }

// Known keys are applied even when the result is false, so a false result does not mean that the
// node is unchanged.
bool FlexPanel_NodeFromStruct(YGNodeRef node, const RValue& value)
{
    FlexPanel_InitStyleKeys();
    return ApplyStruct(node, value);
}

// Writes the node's styles back under the keys that ApplyStruct reads, leaving out values that
// equal the default. It calls itself for the children, so the result covers the whole subtree.
void FlexPanel_NodeToStruct(YGNodeRef node, RValue& result)
{
    FlexPanel_InitStyleKeys();
    ZRObjectBase* s = Code_NewInfoStruct(result, nullptr, nullptr);
    if (!s)
        return;
    constexpr uint32_t F = FLEXPANEL_MEMBER_FLAGS;
    auto id = [](FlexKey k) { return FlexPanel_KeyId(k); };
    if (const FlexPanelNodeContext* context = FlexPanel_GetContext(node)) {
        if (context->name)
            s->SetString(id(KEY_name), context->name, F);
        if (context->data)
            s->SetObject(id(KEY_data), context->data, F);
    }
    // The comparisons here and below are with Yoga's defaults, which keeps an unstyled node's
    // struct short.
    if (YGNodeStyleGetAlignContent(node) != YGAlignFlexStart)
        s->SetString(id(KEY_alignContent), EnumToText(kAlign, YGNodeStyleGetAlignContent(node)), F);
    if (YGNodeStyleGetAlignItems(node) != YGAlignStretch)
        s->SetString(id(KEY_alignItems), EnumToText(kAlign, YGNodeStyleGetAlignItems(node)), F);
    if (YGNodeStyleGetAlignSelf(node) != YGAlignAuto)
        s->SetString(id(KEY_alignSelf), EnumToText(kAlign, YGNodeStyleGetAlignSelf(node)), F);
    SetNumberUnlessNaN(s, KEY_aspectRatio, YGNodeStyleGetAspectRatio(node));
    if (YGNodeStyleGetDisplay(node) != YGDisplayFlex)
        s->SetString(id(KEY_display), EnumToText(kDisplay, YGNodeStyleGetDisplay(node)), F);
    SetNumberUnlessNaN(s, KEY_flex, YGNodeStyleGetFlex(node));
    if (YGNodeStyleGetFlexGrow(node) != 0)
        s->SetReal(id(KEY_flexGrow), YGNodeStyleGetFlexGrow(node), F);
    if (YGNodeStyleGetFlexShrink(node) != 0)
        s->SetReal(id(KEY_flexShrink), YGNodeStyleGetFlexShrink(node), F);
    SetLength(s, KEY_flexBasis, YGNodeStyleGetFlexBasis(node));
    if (YGNodeStyleGetFlexDirection(node) != YGFlexDirectionColumn)
        s->SetString(id(KEY_flexDirection), EnumToText(kFlexDirection, YGNodeStyleGetFlexDirection(node)), F);
    if (YGNodeStyleGetFlexWrap(node) != YGWrapNoWrap)
        s->SetString(id(KEY_flexWrap), EnumToText(kWrap, YGNodeStyleGetFlexWrap(node)), F);
    SetNumberUnlessNaN(s, KEY_gapColumn, YGNodeStyleGetGap(node, YGGutterColumn));
    // Written as gapRow even if the struct it came from used rowGap.
    SetNumberUnlessNaN(s, KEY_gapRow, YGNodeStyleGetGap(node, YGGutterRow));
    SetNumberUnlessNaN(s, KEY_gap, YGNodeStyleGetGap(node, YGGutterAll));
    if (YGNodeStyleGetJustifyContent(node) != YGJustifyFlexStart)
        s->SetString(id(KEY_justifyContent), EnumToText(kJustify, YGNodeStyleGetJustifyContent(node)), F);
    if (YGNodeStyleGetDirection(node) != YGDirectionInherit)
        s->SetString(id(KEY_direction), EnumToText(kDirection, YGNodeStyleGetDirection(node)), F);

    // Left, right, bottom, top, start, end, horizontal, vertical, all.
    static constexpr YGEdge kEdges[] = {YGEdgeLeft,  YGEdgeRight, YGEdgeBottom,     YGEdgeTop,     YGEdgeStart,
                                        YGEdgeEnd,   YGEdgeHorizontal, YGEdgeVertical, YGEdgeAll};
    // Runs parallel to kEdges, as do the three tables after it: index 2 is the bottom edge and
    // marginBottom. A change of order must be made in all of them. A margin given as marginInline
    // comes back as marginLeft and marginRight.
    static constexpr FlexKey kMargins[] = {KEY_marginLeft,  KEY_marginRight,      KEY_marginBottom,
                                           KEY_marginTop,   KEY_marginStart,      KEY_marginEnd,
                                           KEY_marginHorizontal, KEY_marginVertical, KEY_margin};
    static constexpr FlexKey kPaddings[] = {KEY_paddingLeft,  KEY_paddingRight,      KEY_paddingBottom,
                                            KEY_paddingTop,   KEY_paddingStart,      KEY_paddingEnd,
                                            KEY_paddingHorizontal, KEY_paddingVertical, KEY_padding};
    static constexpr FlexKey kOffsets[] = {KEY_left,  KEY_right,      KEY_bottom,   KEY_top,     KEY_start,
                                           KEY_end,   KEY_horizontal, KEY_vertical, KEY_position};
    static constexpr FlexKey kBorders[] = {KEY_borderLeft,  KEY_borderRight,      KEY_borderBottom,
                                           KEY_borderTop,   KEY_borderStart,      KEY_borderEnd,
                                           KEY_borderHorizontal, KEY_borderVertical, KEY_border};
    for (int i = 0; i < 9; ++i)
        SetLength(s, kMargins[i], YGNodeStyleGetMargin(node, kEdges[i]));
    for (int i = 0; i < 9; ++i)
        SetLength(s, kPaddings[i], YGNodeStyleGetPadding(node, kEdges[i]));
    for (int i = 0; i < 9; ++i)
        SetLength(s, kOffsets[i], YGNodeStyleGetPosition(node, kEdges[i]));
    // Borders come from Yoga as plain floats without a unit, so they do not go through SetLength.
    for (int i = 0; i < 9; ++i)
        SetNumberUnlessNaN(s, kBorders[i], YGNodeStyleGetBorder(node, kEdges[i]));
    if (YGNodeStyleGetPositionType(node) != YGPositionTypeRelative)
        s->SetString(id(KEY_positionType), EnumToText(kPositionType, YGNodeStyleGetPositionType(node)), F);
    SetLength(s, KEY_minWidth, YGNodeStyleGetMinWidth(node));
    SetLength(s, KEY_maxWidth, YGNodeStyleGetMaxWidth(node));
    SetLength(s, KEY_minHeight, YGNodeStyleGetMinHeight(node));
    SetLength(s, KEY_maxHeight, YGNodeStyleGetMaxHeight(node));
    SetLength(s, KEY_width, YGNodeStyleGetWidth(node));
    SetLength(s, KEY_height, YGNodeStyleGetHeight(node));

    const size_t count = YGNodeGetChildCount(node);
    // A leaf gets no "nodes" member at all, not an empty array.
    if (count > 0) {
        RValue nodes;
        Value_MakeArray(&nodes);
        for (size_t i = 0; i < count; ++i) {
            RValue child;
            FlexPanel_NodeToStruct(YGNodeGetChild(node, i), child);
            ValueArray_Put(&nodes, &child, nullptr, static_cast<int32_t>(i));
        }
        s->SetValue(id(KEY_nodes), &nodes, F);
    }
    // Both members are written whenever the node has a box, so a clipContent of false appears here
    // as well.
    if (qf::uilayer::UILayerContainer* box = FlexPanel_NodeGetContainer(node)) {
        RValue elements;
        box->ElementsToArray(elements);
        s->SetValue(id(KEY_layerElements), &elements, F);
        s->SetBool(id(KEY_clipContent), box->GetClipContent(), F);
    }
}

void FlexPanel_NodeStructByIndex(int32_t index, RValue& result)
{
    YGNodeRef node = FlexPanel_NodeAt(index);
    // An index out of range or of a deleted node gives an unset result; what the result held
    // before is released first.
    if (!node) {
        result.FreeValue();
        result.MakeUnset();
        return;
    }
    FlexPanel_NodeToStruct(node, result);
}
