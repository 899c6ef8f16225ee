// Layout runs, the layout guard, script measure functions and the layout
// built-ins.
#include "ui/FlexPanel_Internal.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "ui/UILayer.h"

#include <cmath>
#include <vector>

namespace {

// The top roots of the trees being laid out, innermost run last. A tree
// cannot change while its run is on (the guard refuses the edits), so a
// root taken at the start stays the root for the whole run.
std::vector<YGNodeRef> g_TreesInLayout;

// Climbs the parent links until a node has no parent, so a root comes back as itself. The node
// must not be null.
YGNodeRef TopRoot(YGNodeRef node)
{
    while (YGNodeRef parent = YGNodeGetParent(node))
        node = parent;
    return node;
}

// Keeps one root on the stack for as long as its layout runs. A measure function may start a
// layout of a different tree, so scopes can nest, and the last one opened is the first one closed.
class LayoutScope {
public:
    explicit LayoutScope(YGNodeRef root) { g_TreesInLayout.push_back(root); }
    // Also on a script error thrown from a measure function.
    ~LayoutScope() { g_TreesInLayout.pop_back(); }
    // A copy would pop a second time and take away the root of an outer run.
    LayoutScope(const LayoutScope&) = delete;
    LayoutScope& operator=(const LayoutScope&) = delete;
};

}  // namespace

// Trees are compared by their top roots, so a node counts as in layout even when the run was
// started on another branch of its tree.
bool FlexPanel_TreeInLayout(YGNodeRef node)
{
    if (g_TreesInLayout.empty() || !node)
        return false;
    const YGNodeRef root = TopRoot(node);
    for (YGNodeRef r : g_TreesInLayout)
        if (r == root)
            return true;
    return false;
}

// True means the error has been reported and the caller must stop without touching the tree. Null
// gives false, so callers check for null themselves.
bool FlexPanel_RefuseDuringLayout(YGNodeRef node)
{
    if (!FlexPanel_TreeInLayout(node))
        return false;
    Error_Report("flexpanel node tree cannot be changed during layout");
    return true;
}

// False means the tree was already being laid out, as when a measure function asks for a layout of
// the tree it is measuring. The node must not be null: the guard lets null through, but TopRoot
// does not accept it.
bool FlexPanel_CalculateLayout(YGNodeRef node, float width, float height, YGDirection direction)
{
    if (FlexPanel_RefuseDuringLayout(node))
        return false;
    // Opened before the engine runs, because the measure callbacks come from inside that call and
    // their edits are checked against this root.
    LayoutScope scope(TopRoot(node));
    YGNodeCalculateLayout(node, width, height, direction);
    return true;
}

// Yoga reuses the cached measurements of clean nodes, so a script function whose answer has
// changed might not be asked again. Marking its leaf dirty forces a new measurement and dirties
// the ancestors too.
void FlexPanel_MarkMeasuredLeavesDirty(YGNodeRef node)
{
    const size_t count = YGNodeGetChildCount(node);
    if (count == 0) {
        if (YGNodeGetParent(node) && FlexPanel_NodeHasMeasureFunction(node))
            YGNodeMarkDirty(node);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        FlexPanel_MarkMeasuredLeavesDirty(YGNodeGetChild(node, i));
}

YGSize FlexPanel_MeasureCallback(YGNodeConstRef node, float width, YGMeasureMode widthMode, float height,
                                 YGMeasureMode heightMode)
{
    // The offered size stands unless the script function returns a struct with its own width or
    // height. Offered 200 by 100, an answer with just a width of 50 gives 50 by 100.
    YGSize size{width, height};
    const FlexPanelNodeContext* context = FlexPanel_GetContext(node);
    if (!context)
        return size;
    RValue* entry = FlexPanel_MeasureEntry(context->index);
    if (!entry || !Value_IsCallable(entry))
        return size;
    // The entry may be replaced by the call: keep the callable alive.
    RValue callee = *entry;
    RValue args[4];
    args[0].FromReal(width);
    args[1].FromReal(static_cast<double>(widthMode));
    args[2].FromReal(height);
    args[3].FromReal(static_cast<double>(heightMode));
    CInstance* global = Code_ObjectAsInstance(g_pGlobalObject);
    RValue* method = Arg_GetMethod(&callee, 0, global, global);
    RValue answer = RValue::Undefined();
    if (method)
        Method_CallBound(global, global, answer, *method, 4, args);
    // A method is an object as well, but it is not taken for a size struct.
    if (answer.Kind() == VALUE_OBJECT && answer.obj && !answer.obj->IsMethod()) {
        if (RValue* w = answer.obj->FindSlot(FlexPanel_KeyId(KEY_width)); w && w->Kind() != VALUE_UNSET)
            size.width = static_cast<float>(w->AsReal());
        if (RValue* h = answer.obj->FindSlot(FlexPanel_KeyId(KEY_height)); h && h->Kind() != VALUE_UNSET)
            size.height = static_cast<float>(h->AsReal());
    }
    return size;
}

// ---- Built-ins ----

void F_flexpanel_calculate_layout(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        Error_Report("flexpanel_calculate_layout:: Insufficient arguments, requires at least a node to be passed in \n");
        return;
    }
    // A missing or undefined size becomes YGUndefined, which tells Yoga that this axis has no
    // given size.
    const float width = argc >= 2 && args[1].Kind() != VALUE_UNDEFINED ? Arg_GetFloat(args, 1) : YGUndefined;
    const float height = argc >= 3 && args[2].Kind() != VALUE_UNDEFINED ? Arg_GetFloat(args, 2) : YGUndefined;
    const int32_t direction = argc >= 4 ? Arg_GetInt32(args, 3) : 0;
    YGNodeRef node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    // FlexPanel_CalculateLayout has the same guard, but by then the leaves would already have been
    // marked dirty.
    if (FlexPanel_RefuseDuringLayout(node))
        return;
    // With four arguments or fewer the measured leaves are asked again; a fifth argument of false
    // keeps their cached measurements.
    if (!(argc >= 5 && !Arg_GetBool(args, 4)))
        FlexPanel_MarkMeasuredLeavesDirty(node);
    FlexPanel_CalculateLayout(node, width, height, static_cast<YGDirection>(direction));
}

namespace {

// The one-time layout of a UI layer that has not been laid out yet.
void LayOutUILayerOnce(YGNodeRef node)
{
    using namespace qf::uilayer;
    for (YGNodeRef n = node; n; n = YGNodeGetParent(n)) {
        UILayer* layer = UILayer_FromContainer(FlexPanel_NodeGetContainer(n));
        if (!layer)
            continue;
        // The search ends at the nearest layer whatever its kind, so under a layer of another kind
        // the layout values stay as they were.
        if (layer->GetKind() == UILAYER_KIND_VIEW)
            layer->Layout(UILayer_GetBackBufferRect(), 2);
        return;
    }
}

// The sums of the ancestors' left and top offsets, in the engine's floats.
void AncestorOffset(YGNodeRef node, float* offsetX, float* offsetY)
{
    // Starts at the parent, leaving out the node's own offset. For a node at left 3 with a parent
    // at 10 and a root at 5, the sum is 15 and the absolute left is 18.
    for (YGNodeRef p = YGNodeGetParent(node); p; p = YGNodeGetParent(p)) {
        *offsetX += YGNodeLayoutGetLeft(p);
        *offsetY += YGNodeLayoutGetTop(p);
    }
}

}  // namespace

YGNodeRef FlexPanel_LiveNode(const RValue& value)
{
    // The upper 32 bits of a handle hold the tag and the lower 32 the table index. Other values
    // give null without an error report.
    if (value.kind != VALUE_REF || static_cast<uint32_t>(static_cast<uint64_t>(value.v64) >> 32) != FLEXPANEL_REF_TAG)
        return nullptr;
    return FlexPanel_NodeAt(static_cast<int32_t>(static_cast<uint32_t>(value.v64)));
}

bool FlexPanel_LayoutBox(const RValue& value, bool relative, double box[4])
{
    // A live handle only: everything else goes through the built-in.
    YGNodeRef node = FlexPanel_LiveNode(value);
    if (!node)
        return false;
    FlexPanel_NodeBox(node, relative, box);
    return true;
}

// Fills the box as left, top, width, height. The width is NaN until the first layout, which is
// what triggers the layer's own layout here.
void FlexPanel_NodeBox(YGNodeRef node, bool relative, double box[4])
{
    float width = YGNodeLayoutGetWidth(node);
    if (std::isnan(width)) {
        LayOutUILayerOnce(node);
        width = YGNodeLayoutGetWidth(node);
    }
    float offsetX = 0, offsetY = 0;
    if (!relative)
        AncestorOffset(node, &offsetX, &offsetY);
    // Added as floats and widened afterwards, as the built-in does, so both give the same numbers.
    box[0] = YGNodeLayoutGetLeft(node) + offsetX;
    box[1] = YGNodeLayoutGetTop(node) + offsetY;
    box[2] = width;
    box[3] = YGNodeLayoutGetHeight(node);
}

void F_flexpanel_node_layout_get_position(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    YGNodeRef node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    if (std::isnan(YGNodeLayoutGetWidth(node)))
        LayOutUILayerOnce(node);
    // Positions are relative to the parent by default; absolute ones need an explicit false.
    const bool relative = argc < 2 || args[1].Kind() == VALUE_UNDEFINED || Arg_GetBool(args, 1);
    float offsetX = 0, offsetY = 0;
    if (!relative)
        AncestorOffset(node, &offsetX, &offsetY);
    ZRObjectBase* s = Code_NewInfoStruct(result, nullptr, nullptr);
    if (!s)
        return;
    constexpr uint32_t F = FLEXPANEL_MEMBER_FLAGS;
    auto put = [s](FlexKey key, double v) { s->SetReal(FlexPanel_KeyId(key), v, F); };
    put(KEY_left, YGNodeLayoutGetLeft(node) + offsetX);
    put(KEY_top, YGNodeLayoutGetTop(node) + offsetY);
    put(KEY_width, YGNodeLayoutGetWidth(node));
    put(KEY_height, YGNodeLayoutGetHeight(node));
    put(KEY_bottom, YGNodeLayoutGetBottom(node) + offsetY);
    put(KEY_right, YGNodeLayoutGetRight(node) + offsetX);
    s->SetBool(FlexPanel_KeyId(KEY_hadOverflow), YGNodeLayoutGetHadOverflow(node), F);
    put(KEY_direction, YGNodeLayoutGetDirection(node));
    put(KEY_paddingLeft, YGNodeLayoutGetPadding(node, YGEdgeLeft));
    put(KEY_paddingRight, YGNodeLayoutGetPadding(node, YGEdgeRight));
    put(KEY_paddingTop, YGNodeLayoutGetPadding(node, YGEdgeTop));
    put(KEY_paddingBottom, YGNodeLayoutGetPadding(node, YGEdgeBottom));
    put(KEY_marginLeft, YGNodeLayoutGetMargin(node, YGEdgeLeft));
    put(KEY_marginRight, YGNodeLayoutGetMargin(node, YGEdgeRight));
    put(KEY_marginTop, YGNodeLayoutGetMargin(node, YGEdgeTop));
    put(KEY_marginBottom, YGNodeLayoutGetMargin(node, YGEdgeBottom));
}

BuiltinRoutine FlexPanel_LayoutPositionRoutine() { return F_flexpanel_node_layout_get_position; }

void F_flexpanel_set_rounding_scale(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float scale = Arg_GetFloat(args, 0);
    // Written as a negated comparison so that NaN is refused too.
    if (!(scale >= 0) || std::isinf(scale)) {
        Error_Report("rounding scale factor must be a finite non-negative number");
        return;
    }
    YGConfigSetPointScaleFactor(FlexPanel_Config(), scale);
}

void F_flexpanel_get_rounding_scale(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FromReal(YGConfigGetPointScaleFactor(FlexPanel_Config()));
}

void F_flexpanel_node_set_measure_function(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    YGNodeRef node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    RValue function = argc >= 2 ? args[1] : RValue::Undefined();
    const bool isUndefined = function.Kind() == VALUE_UNDEFINED;
    // Yoga does not allow a measure function on a node with children.
    if (YGNodeGetChildCount(node) > 0 || !(isUndefined || Value_IsCallable(&function))) {
        Error_Report("Unable to set measure function on flexpanel node");
        return;
    }
    // The entry is cleared along with the engine's callback, since
    // FlexPanel_NodeHasMeasureFunction goes by the entry when it picks the leaves to mark dirty.
    FlexPanel_SetMeasureEntry(FlexPanel_NodeGetIndex(node), function);
    if (isUndefined) {
        YGNodeSetMeasureFunc(node, nullptr);
    } else {
        YGNodeSetMeasureFunc(node, FlexPanel_MeasureCallback);
        // Has to follow YGNodeSetMeasureFunc: Yoga refuses a dirty mark on a node without a
        // measure function.
        YGNodeMarkDirty(node);
    }
}

void F_flexpanel_node_get_measure_function(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    YGNodeRef node = FlexPanel_ArgNode(args, 0);
    if (!node)
        return;
    if (const RValue* entry = FlexPanel_MeasureEntry(FlexPanel_NodeGetIndex(node)))
        result = *entry;
}
