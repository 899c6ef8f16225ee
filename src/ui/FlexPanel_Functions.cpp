// The flexpanel built-ins: the tree, name, data and style functions, and
// the registration of all seventy (layout and measure built-ins are in
// FlexPanel_Layout.cpp).
#include "ui/FlexPanel_Internal.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_Object.h"
#include "Files/Graphics/Draw_Gui.h"
#include "ui/UILayer.h"

#include <json-c/json.h>

#include <iterator>

using qf::uilayer::UILayer;
using qf::uilayer::UILayerContainer;

namespace {

// A null node leaves the result as the caller passed it, so callers can hand over a missing parent
// or a failed search without a check of their own.
void SetHandle(RValue& result, YGNodeConstRef node)
{
    if (node)
        result = FlexPanel_MakeHandle(node);
}

// The last node above (or at) node whose box is a UI layer's root box.
UILayer* TopUILayer(YGNodeRef node)
{
    UILayer* found = nullptr;
    for (YGNodeRef n = node; n; n = YGNodeGetParent(n))
        if (UILayer* layer = qf::uilayer::UILayer_FromContainer(FlexPanel_NodeGetContainer(n)))
            found = layer;
    return found;
}

// Stops at the first match going up, starting with the node itself. With nested layers this gives
// the innermost one, where TopUILayer gives the outermost.
UILayer* FirstUILayerAbove(YGNodeRef node)
{
    for (YGNodeRef n = node; n; n = YGNodeGetParent(n))
        if (UILayer* layer = qf::uilayer::UILayer_FromContainer(FlexPanel_NodeGetContainer(n)))
            return layer;
    return nullptr;
}

// The search starts at 0, so a subtree without boxes, or whose boxes hold no ordered elements,
// answers 0.
int32_t MaxOrderOfSubtree(YGNodeRef node)
{
    int32_t best = 0;
    if (UILayerContainer* box = FlexPanel_NodeGetContainer(node))
        best = box->MaxElementOrder();
    const size_t count = YGNodeGetChildCount(node);
    for (size_t i = 0; i < count; ++i)
        best = std::max(best, MaxOrderOfSubtree(YGNodeGetChild(node, i)));
    return best;
}

}  // namespace

// Gives every node of the subtree that has no box an empty one.
void FlexPanel_EnsureContainers(YGNodeRef node)
{
    // A box that is already there is kept, so calling this again on the same subtree adds nothing.
    if (!FlexPanel_NodeGetContainer(node))
        FlexPanel_SetNodeContainer(node, new qf::uilayer::UILayerFlexPanel(node, false));
    const size_t count = YGNodeGetChildCount(node);
    for (size_t i = 0; i < count; ++i)
        FlexPanel_EnsureContainers(YGNodeGetChild(node, i));
}

namespace {

// Elements of an inserted UI-layer subtree go just below the nearest
// ancestor box that has ordered elements.
void ShiftInsertedOrders(YGNodeRef parent, YGNodeRef child)
{
    UILayerContainer* childBox = FlexPanel_NodeGetContainer(child);
    if (!childBox)
        return;
    // Zero stands for "no ordered elements found yet": the walk goes up from the parent until a
    // box reports another order. If it reaches the top with zero, the inserted elements keep their
    // orders.
    int32_t base = 0;
    for (YGNodeRef n = parent; n && base == 0; n = YGNodeGetParent(n))
        if (UILayerContainer* box = FlexPanel_NodeGetContainer(n))
            base = box->MaxElementOrder();
    if (base == 0)
        return;
    // With a base of 10 and a highest inserted order of 4 the shift is 10 - 4 - 1 = 5, which moves
    // that element to 9, one below the base. The same shift for the whole subtree keeps the
    // elements in their order relative to each other.
    childBox->ShiftElementOrders(base - MaxOrderOfSubtree(child) - 1);
}

// Brings a subtree that was just attached into the UI layer around it: boxes first, then elements,
// then a new layout. A parent outside any UI layer needs none of this, and the subtree stays plain
// layout nodes.
void IntegrateWithUILayer(YGNodeRef parent, YGNodeRef child)
{
    if (!TopUILayer(parent))
        return;
    // Every node needs its box before CreateElements runs on the child's box, as nodes made by
    // script start without an owner container.
    FlexPanel_EnsureContainers(child);
    if (UILayerContainer* box = FlexPanel_NodeGetContainer(parent))
        box->PrepareMeasure();
    UILayer* layer = FirstUILayerAbove(child);
    if (!layer)
        return;
    if (UILayerContainer* childBox = FlexPanel_NodeGetContainer(child))
        childBox->CreateElements(layer->GetRoomLayer(), true);
    // The elements just made may have run events that changed the tree:
    // the layer is found again.
    layer = FirstUILayerAbove(child);
    if (!layer)
        return;
    // The layout area depends on the layer kind: the GUI rectangle for GUI layers, the display
    // size for view layers. Layers of another kind are not laid out here.
    if (layer->GetKind() == qf::uilayer::UILAYER_KIND_GUI) {
        int32_t gui[4];
        Draw_GetGuiRect(gui);
        layer->Layout({static_cast<float>(gui[0]), static_cast<float>(gui[1]), static_cast<float>(gui[2]),
                       static_cast<float>(gui[3])},
                      4);
    } else if (layer->GetKind() == qf::uilayer::UILAYER_KIND_VIEW) {
        layer->Layout(UILayer_GetDisplaySize(), 2);
    }
}

}  // namespace

// ---- Tree, name, data ----

void F_flexpanel_create_node(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    YGNodeRef node = FlexPanel_CreateNode(nullptr);
    if (!node)
        return;
    // The handle is returned before the description is read, so a description with bad JSON or an
    // unknown key still leaves the script holding the new node, which it must delete itself.
    SetHandle(result, node);
    if (argc < 1 || args[0].Kind() == VALUE_UNDEFINED)
        return;
    RValue description = args[0];
    // Anything but an object is read as JSON text and turned into a value, so both forms go
    // through FlexPanel_NodeFromStruct.
    if (description.Kind() != VALUE_OBJECT) {
        const char* text = Arg_GetString(args, 0);
        json_tokener_error error = json_tokener_success;
        json_object* tree = json_tokener_parse_verbose(text, &error);
        // The parser also returns null for the valid JSON text "null", so the error code is needed
        // to tell that from a failed parse.
        if (!tree && error != json_tokener_success) {
            Error_Report("json parsing error - %s", json_tokener_error_desc(error));
        } else {
            JSON_ToValue(&description, nullptr, tree);
            // Gives back the reference that the parser returned; json-c accepts null here.
            json_object_put(tree);
        }
    }
    if (!FlexPanel_NodeFromStruct(node, description))
        Error_Report("%s", FlexPanel_LastConversionError());
}

void F_flexpanel_delete_node(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t index = Arg_GetRef(args, 0, FLEXPANEL_REF_TAG, FlexPanel_NodeCount(), nullptr, true, false);
    const bool recursive = argc >= 2 && Arg_GetBool(args, 1);
    // Table indices are not reused, so the handle of a deleted node finds a null entry and is
    // reported below, instead of reaching some newer node.
    YGNodeRef node = FlexPanel_IsHandleKind(args[0]) ? FlexPanel_NodeAt(index) : nullptr;
    if (!node) {
        Error_Report("Flexpanel node has already been deleted");
        return;
    }
    // The box of a UI layer's root is refused here whether or not the deletion is recursive.
    if (UILayerContainer* box = FlexPanel_NodeGetContainer(node); box && box->IsRoot()) {
        Error_Report("The root node of a UI layer cannot be deleted");
        return;
    }
    if (FlexPanel_RefuseDuringLayout(node))
        return;
    FlexPanel_FreeNode(node, recursive);
}

// All checks come before the first change, so a refused insertion leaves both nodes and the
// parent's measure function as they were.
void F_flexpanel_node_insert_child(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    YGNodeRef parent = FlexPanel_ArgNode(args, 0);
    if (!parent)
        return;
    YGNodeRef child = FlexPanel_ArgNode(args, 1);
    if (!child)
        return;
    const int32_t index = Arg_GetInt32(args, 2);
    // The child is still the root or a part of a separate tree at this point, so its tree can be
    // in layout while the parent's is not, and both are asked.
    if (FlexPanel_RefuseDuringLayout(parent) || FlexPanel_RefuseDuringLayout(child))
        return;
    // Yoga asserts on a child that already has an owner, so the script gets an error here first.
    // To move a node, it must be removed from its old parent before this call.
    if (YGNodeGetParent(child)) {
        Error_Report("cannot insert child that is already added to another flexpanel node");
        return;
    }
    // A node under itself or under its own descendant would make a cycle
    // that every walk follows for ever.
    for (YGNodeRef n = parent; n; n = YGNodeGetParent(n))
        if (n == child) {
            Error_Report("cannot insert a flexpanel node into its own subtree");
            return;
        }
    const int32_t count = static_cast<int32_t>(YGNodeGetChildCount(parent));
    // An index equal to the count is allowed and appends: with 3 children, 0 to 3 are valid.
    if (index < 0 || index > count) {
        Error_Report("cannot insert child at index %d, only %d children in this node", index, count);
        return;
    }
    const FlexPanelNodeContext* context = FlexPanel_GetContext(parent);
    if (FlexPanel_NodeHasMeasureFunction(parent))
        g_OutputConsole.Output("flexpanel_node_insert_child :: removing measure function from node %s\n",
                               context && context->name ? context->name : "(null)");
    // Yoga does not allow children under a node with a measure function, so the callback must go
    // before the insertion. The script function in the table entry is cleared with it, so that the
    // two stay in step.
    YGNodeSetMeasureFunc(parent, nullptr);
    FlexPanel_SetMeasureEntry(FlexPanel_NodeGetIndex(parent), RValue::Undefined());
    YGNodeInsertChild(parent, child, static_cast<size_t>(index));
    // The shift works on the orders the subtree brings with it and therefore runs before the
    // integration step, which creates elements and lays the layer out.
    ShiftInsertedOrders(parent, child);
    IntegrateWithUILayer(parent, child);
}

// Removing only detaches the child. It keeps its table entry, its handle and its own children, and
// it can be inserted again or must be deleted by the script.
void F_flexpanel_node_remove_child(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    YGNodeRef parent = FlexPanel_ArgNode(args, 0);
    if (!parent)
        return;
    YGNodeRef child = FlexPanel_ArgNode(args, 1);
    if (!child)
        return;
    if (FlexPanel_RefuseDuringLayout(parent))
        return;
    if (YGNodeGetParent(child) != parent)
        Error_Report("flexpanel_node_remove_child() called with child which is not a direct child of root");
    YGNodeRemoveChild(parent, child);
}

void F_flexpanel_node_remove_all_children(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    YGNodeRef node = FlexPanel_ArgNode(args, 0);
    // The null test must come first, since a bad argument has already been reported and there is
    // no tree to ask about.
    if (!node || FlexPanel_RefuseDuringLayout(node))
        return;
    // The direct children are detached and not freed; each stays in the table as the root of its
    // own subtree.
    YGNodeRemoveAllChildren(node);
}

void F_flexpanel_node_get_num_children(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (YGNodeRef node = FlexPanel_ArgNode(args, 0))
        result.FromReal(static_cast<double>(YGNodeGetChildCount(node)));
}

void F_flexpanel_node_get_child(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    YGNodeRef node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    // A string searches the whole subtree by name and starts with the node itself, so asking a
    // node for its own name gives that node back. A number picks a direct child only.
    if (args[1].Kind() == VALUE_STRING) {
        SetHandle(result, FlexPanel_FindNode(node, Value_StringText(&args[1]), 0));
        return;
    }
    const int32_t index = Arg_GetInt32(args, 1);
    // A negative index is stopped before the cast to an unsigned type. An index past the end makes
    // Yoga return null, so in both cases the result stays as it was, with no error.
    if (index >= 0)
        SetHandle(result, YGNodeGetChild(node, static_cast<size_t>(index)));
}

void F_flexpanel_node_get_child_hash(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    YGNodeRef node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    // The hash argument is a placeholder when a name is given, as the search then compares the
    // text. Any other argument kind is read as a name hash.
    if (args[1].Kind() == VALUE_STRING)
        SetHandle(result, FlexPanel_FindNode(node, Value_StringText(&args[1]), 0));
    else
        SetHandle(result, FlexPanel_FindNode(node, nullptr, Arg_GetInt32(args, 1)));
}

void F_flexpanel_node_get_struct(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (YGNodeRef node = FlexPanel_ArgNode(args, 0))
        FlexPanel_NodeToStruct(node, result);
}

void F_flexpanel_node_get_parent(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A root has no parent, and the result is then left untouched.
    if (YGNodeRef node = FlexPanel_ArgNode(args, 0))
        SetHandle(result, YGNodeGetParent(node));
}

void F_flexpanel_node_get_name(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    YGNodeRef node = FlexPanel_ArgNode(args, 0);
    const FlexPanelNodeContext* context = FlexPanel_GetContext(node);
    // An unnamed node leaves the result as it was; no empty string is made for it.
    if (context && context->name)
        Value_InitString(&result, context->name);
}

void F_flexpanel_node_set_name(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (YGNodeRef node = FlexPanel_ArgNode(args, 0))
        FlexPanel_SetNodeName(node, Arg_GetString(args, 1));
}

void F_flexpanel_node_get_data(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    FlexPanelNodeContext* context = FlexPanel_GetContext(FlexPanel_ArgNode(args, 0));
    if (!context)
        return;
    // The data struct is made on the first read and kept in the context, so later reads return the
    // same struct and what a script writes into it persists.
    if (!context->data) {
        // This local value holds the new struct until SetData has rooted it through the context.
        RValue made;
        if (ZRObjectBase* s = Code_NewInfoStruct(made, nullptr, nullptr))
            context->SetData(s);
    }
    if (context->data)
        result.AssignObject(context->data);
}

void F_flexpanel_node_set_data(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    FlexPanelNodeContext* context = FlexPanel_GetContext(FlexPanel_ArgNode(args, 0));
    // Only plain structs are accepted. Methods, instances and values of other kinds are ignored
    // without a report, so a script cannot clear the data by passing undefined.
    if (context && args[1].Kind() == VALUE_OBJECT && args[1].obj && !args[1].obj->IsMethod() &&
        !args[1].obj->IsInstance())
        context->SetData(args[1].obj);
}

// ---- Style getters ----

namespace {

// A length is returned as a struct with the number and its Yoga unit, because the number alone is
// ambiguous: a width of 50% gives value 50 and the percent unit, 50 points the same value with the
// point unit.
void LengthResult(RValue& result, YGValue v)
{
    ZRObjectBase* s = Code_NewInfoStruct(result, nullptr, nullptr);
    if (!s)
        return;
    s->SetReal(FlexPanel_KeyId(KEY_value), v.value, FLEXPANEL_MEMBER_FLAGS);
    s->SetReal(FlexPanel_KeyId(KEY_unit), v.unit, FLEXPANEL_MEMBER_FLAGS);
}

// The Yoga getter is a template argument, so each instantiation is a complete built-in with the
// signature the function table needs. Enum and float results both become reals.
template <typename T, T (*Get)(YGNodeConstRef)>
void GetNumber(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (YGNodeRef node = FlexPanel_ArgNode(args, 0))
        result.FromReal(static_cast<double>(Get(node)));
}

// As GetNumber, for getters that take a selector such as an edge; the script passes it as the
// second argument.
template <typename T, typename Arg, T (*Get)(YGNodeConstRef, Arg)>
void GetNumberAt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (YGNodeRef node = FlexPanel_ArgNode(args, 0))
        result.FromReal(static_cast<double>(Get(node, static_cast<Arg>(Arg_GetInt32(args, 1)))));
}

// For properties that carry a unit, where GetNumber would lose it.
template <YGValue (*Get)(YGNodeConstRef)>
void GetLength(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (YGNodeRef node = FlexPanel_ArgNode(args, 0))
        LengthResult(result, Get(node));
}

template <YGValue (*Get)(YGNodeConstRef, YGEdge)>
void GetLengthAt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (YGNodeRef node = FlexPanel_ArgNode(args, 0))
        LengthResult(result, Get(node, static_cast<YGEdge>(Arg_GetInt32(args, 1))));
}

// ---- Style setters ----

template <typename E, void (*Set)(YGNodeRef, E)>
void SetEnum(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The number is cast as it comes, so scripts must pass one of the values of the matching Yoga
    // enumeration.
    if (YGNodeRef node = FlexPanel_ArgNode(args, 0))
        Set(node, static_cast<E>(Arg_GetInt32(args, 1)));
}

template <void (*Set)(YGNodeRef, float)>
void SetFloat(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (YGNodeRef node = FlexPanel_ArgNode(args, 0))
        Set(node, Arg_GetFloat(args, 1));
}

// For properties set per selector: argument 1 chooses the edge or similar, argument 2 is the
// value.
template <typename E, void (*Set)(YGNodeRef, E, float)>
void SetFloatAt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (YGNodeRef node = FlexPanel_ArgNode(args, 0)) {
        const auto at = static_cast<E>(Arg_GetInt32(args, 1));
        Set(node, at, Arg_GetFloat(args, 2));
    }
}

// A unit argument that may be missing or undefined; -1 then.
constexpr int32_t kUnitNotGiven = -1;
int32_t UnitArg(int argc, RValue* args, int i)
{
    // The count is tested before the argument is read. No Yoga unit is -1, so the callers'
    // switches can tell a missing unit from unit 0.
    return argc > i && args[i].Kind() != VALUE_UNDEFINED ? Arg_GetInt32(args, i) : kUnitNotGiven;
}

void F_flexpanel_node_style_set_display(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    YGNodeRef node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    const int32_t display = Arg_GetInt32(args, 1);
    YGNodeStyleSetDisplay(node, static_cast<YGDisplay>(display));
    // Yoga's display setting affects the layout only, so the elements in the box are shown or
    // hidden separately. Any value except YGDisplayNone shows them.
    if (UILayerContainer* box = FlexPanel_NodeGetContainer(node))
        box->SetElementsVisible(display != YGDisplayNone);
}

void F_flexpanel_node_style_set_flex_basis(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    YGNodeRef node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    // The value argument is read only for points and percent. The undefined unit and unknown
    // numbers leave the basis unchanged.
    switch (Arg_GetInt32(args, 2)) {
    case YGUnitAuto: YGNodeStyleSetFlexBasisAuto(node); break;
    case YGUnitPoint: YGNodeStyleSetFlexBasis(node, Arg_GetFloat(args, 1)); break;
    case YGUnitPercent: YGNodeStyleSetFlexBasisPercent(node, Arg_GetFloat(args, 1)); break;
    default: break;
    }
}

template <void (*Points)(YGNodeRef, float), void (*Percent)(YGNodeRef, float), void (*Auto)(YGNodeRef)>
void SetSize(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    YGNodeRef node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    // The value is read before the unit is looked at, so it must be a number even when the size
    // becomes auto.
    const float value = static_cast<float>(Arg_GetReal(args, 1));
    switch (Arg_GetInt32(args, 2)) {
    case YGUnitPoint: Points(node, value); break;
    case YGUnitPercent: Percent(node, value); break;
    // Unit 0 and unknown units also end up as auto, whereas the flex basis setter ignores them.
    default: Auto(node); break;
    }
}

// Minimum and maximum sizes. Unit 0 clears the length, except for the
// minimum width, which it leaves as it is.
template <void (*Points)(YGNodeRef, float), void (*Percent)(YGNodeRef, float), bool ZeroClears,
          bool ReadValueWhenUnitUndefined>
void SetLimit(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    YGNodeRef node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    const int32_t unit = UnitArg(argc, args, 2);
    float value = 0;
    // A missing unit makes the value irrelevant; the template flag only decides whether the
    // argument is still read in that case.
    if (unit != kUnitNotGiven || ReadValueWhenUnitUndefined)
        value = static_cast<float>(Arg_GetReal(args, 1));
    switch (unit) {
    // A missing unit removes the limit whatever ZeroClears says; the flag matters only for an
    // explicit unit 0. YGUndefined is how Yoga marks a length as not set.
    case kUnitNotGiven: Points(node, YGUndefined); break;
    case YGUnitUndefined:
        if (ZeroClears)
            Points(node, YGUndefined);
        break;
    case YGUnitPoint: Points(node, value); break;
    case YGUnitPercent: Percent(node, value); break;
    default: break;
    }
}

void F_flexpanel_node_style_set_position(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    YGNodeRef node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    const auto edge = static_cast<YGEdge>(Arg_GetInt32(args, 1));
    // Without a unit the position is cleared and the value argument is not read: edge left with
    // value 10 and no unit unsets the left position. Margin and padding treat the same arguments
    // as 10 points.
    switch (UnitArg(argc, args, 3)) {
    case kUnitNotGiven:
    case YGUnitUndefined: YGNodeStyleSetPosition(node, edge, YGUndefined); break;
    case YGUnitPoint: YGNodeStyleSetPosition(node, edge, Arg_GetFloat(args, 2)); break;
    case YGUnitPercent: YGNodeStyleSetPositionPercent(node, edge, Arg_GetFloat(args, 2)); break;
    default: break;
    }
}

void F_flexpanel_node_style_set_margin(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    YGNodeRef node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    const int32_t edge = Arg_GetInt32(args, 1);
    const float value = Arg_GetFloat(args, 2);
    // Points are the default only when the argument is absent. A unit that is passed is read as a
    // number, without the special case UnitArg has for undefined.
    const int32_t unit = argc >= 4 ? Arg_GetInt32(args, 3) : YGUnitPoint;
    // The edge is checked before any style call, so an invalid one changes nothing. All of Yoga's
    // edges from left to all are accepted, including the start, end, horizontal and vertical ones.
    if (edge < YGEdgeLeft || edge > YGEdgeAll) {
        Error_Report("flexpanel_node_style_set_margin() - invalid edge parameter value");
        return;
    }
    switch (unit) {
    case YGUnitPoint: YGNodeStyleSetMargin(node, static_cast<YGEdge>(edge), value); break;
    case YGUnitPercent: YGNodeStyleSetMarginPercent(node, static_cast<YGEdge>(edge), value); break;
    // Auto takes no number, but the value argument has been read by then and must still be passed.
    case YGUnitAuto: YGNodeStyleSetMarginAuto(node, static_cast<YGEdge>(edge)); break;
    default: Error_Report("flexpanel_node_style_set_margin() - invalid unit parameter value"); break;
    }
}

void F_flexpanel_node_style_set_padding(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    YGNodeRef node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    const int32_t edge = Arg_GetInt32(args, 1);
    const float value = Arg_GetFloat(args, 2);
    const int32_t unit = argc >= 4 ? Arg_GetInt32(args, 3) : YGUnitPoint;
    if (edge < YGEdgeLeft || edge > YGEdgeAll) {
        Error_Report("flexpanel_node_style_set_padding() - invalid edge parameter value");
        return;
    }
    switch (unit) {
    case YGUnitPoint: YGNodeStyleSetPadding(node, static_cast<YGEdge>(edge), value); break;
    case YGUnitPercent: YGNodeStyleSetPaddingPercent(node, static_cast<YGEdge>(edge), value); break;
    // Auto is reported here as well, because Yoga has no automatic padding; that is the one
    // difference from the margin units.
    default: Error_Report("flexpanel_node_style_set_padding() - invalid unit parameter value"); break;
    }
}

}  // namespace

// Layout and measure built-ins (FlexPanel_Layout.cpp).
void F_flexpanel_calculate_layout(RValue&, CInstance*, CInstance*, int, RValue*);
void F_flexpanel_node_layout_get_position(RValue&, CInstance*, CInstance*, int, RValue*);
void F_flexpanel_set_rounding_scale(RValue&, CInstance*, CInstance*, int, RValue*);
void F_flexpanel_get_rounding_scale(RValue&, CInstance*, CInstance*, int, RValue*);
void F_flexpanel_node_set_measure_function(RValue&, CInstance*, CInstance*, int, RValue*);
void F_flexpanel_node_get_measure_function(RValue&, CInstance*, CInstance*, int, RValue*);

namespace {

// The rows are included inside the initializer, after the templates and the declarations above, so
// that they can name both.
constexpr BuiltinTableEntry kFlexPanelFunctions[] = {
#include "ui/FlexPanel_Functions.inc"
};
// Adding or removing a row stops the build until this number is changed too, which guards against
// a built-in being lost unnoticed.
static_assert(std::size(kFlexPanelFunctions) == 70);

}  // namespace

// These three return the same function pointers that scripts reach by name, so a caller can
// compare them with what a name is currently bound to.
BuiltinRoutine FlexPanel_NodeDataRoutine() { return F_flexpanel_node_get_data; }
BuiltinRoutine FlexPanel_ChildCountRoutine() { return F_flexpanel_node_get_num_children; }
BuiltinRoutine FlexPanel_ChildRoutine() { return F_flexpanel_node_get_child; }

// The table has static storage, so the pointer passed here stays valid for the whole run.
void FlexPanel_RegisterFunctions() { Code_FunctionAddTable(kFlexPanelFunctions, std::size(kFlexPanelFunctions)); }
