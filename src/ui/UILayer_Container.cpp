// The box walks of UI-layer containers that the flex-panel built-ins call.
// Every walk goes from a node to its box through the node's context.
#include "ui/UILayer.h"

#include "Files/Code/Code_Array.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "ui/FlexPanel.h"

#include <algorithm>

namespace qf::uilayer {

namespace {

// Each walk recurses through the boxes below a node and handles child boxes before the box itself,
// while MaxElementOrder and ElementsToArray look at one box alone. A child node without a box is
// skipped together with its subtree. PrepareMeasure has to run before the flexbox pass, which
// calls back into MeasureNode for childless boxes; ApplyLayout then turns the computed node
// positions into absolute rectangles. The child count is read once, so a callback must not add or
// remove nodes.
template <typename F>
void ForEachChildBox(YGNodeRef node, F&& f)
{
    const size_t count = YGNodeGetChildCount(node);
    for (size_t i = 0; i < count; ++i)
        if (UILayerContainer* box = FlexPanel_NodeGetContainer(YGNodeGetChild(node, i)))
            f(*box);
}

}  // namespace

// Only the elements are deleted here. Child boxes hang on their nodes, and DetachBoxes deletes
// them.
UILayerContainer::~UILayerContainer()
{
    for (UILayerElement* element : m_elements)
        delete element;
}

void UILayerContainer::SetElementsVisible(bool visible)
{
    // A box with display none turns the value to false for its whole subtree, so true passed to a
    // hidden panel still hides everything below it.
    const bool effective = YGNodeStyleGetDisplay(m_node) == YGDisplayNone ? false : visible;
    ForEachChildBox(m_node, [effective](UILayerContainer& box) { box.SetElementsVisible(effective); });
    if (!g_pCurrentRoom)
        return;
    for (UILayerElement* element : m_elements)
        if (element->elementId != -1)
            if (CLayerElement* e = g_pCurrentRoom->GetElementById(element->elementId)) {
                e->visible = effective;
                Layer_ElementsChanged(e->layer);
            }
}

void UILayerContainer::ForgetElementIds()
{
    ForEachChildBox(m_node, [](UILayerContainer& box) { box.ForgetElementIds(); });
    for (UILayerElement* element : m_elements)
        element->elementId = -1;
}

void UILayerContainer::ApplyLayout(Rect origin, Rect clip, bool clipEnabled)
{
    const float x = origin.x1 + YGNodeLayoutGetLeft(m_node);
    const float y = origin.y1 + YGNodeLayoutGetTop(m_node);
    // The right and bottom edges are inclusive: origin x1 10, left 5 and width 100 give x1 15 and
    // x2 114.
    const Rect box{x, y, x + YGNodeLayoutGetWidth(m_node) - 1, y + YGNodeLayoutGetHeight(m_node) - 1};
    Rect childClip = clip;
    bool childClipEnabled = clipEnabled;
    if (m_clipContent) {
        // Clips only shrink on the way down: a box from 50 to 149 inside a clip from 0 to 99
        // leaves 50 to 99. Rectangles that do not meet give x2 below x1.
        childClip = {std::max(box.x1, clip.x1), std::max(box.y1, clip.y1), std::min(box.x2, clip.x2),
                     std::min(box.y2, clip.y2)};
        childClipEnabled = true;
    }
    ForEachChildBox(m_node, [&](UILayerContainer& child) { child.ApplyLayout(box, childClip, childClipEnabled); });
    for (UILayerElement* element : m_elements)
        element->ApplyBox(box, childClip, childClipEnabled);
}

int32_t UILayerContainer::MaxElementOrder() const
{
    int32_t best = 0;
    for (const UILayerElement* element : m_elements)
        best = std::max(best, element->order);
    return best;
}

void UILayerContainer::ShiftElementOrders(int32_t delta)
{
    ForEachChildBox(m_node, [delta](UILayerContainer& box) { box.ShiftElementOrders(delta); });
    for (UILayerElement* element : m_elements)
        element->order += delta;
}

void UILayerContainer::PrepareMeasure()
{
    ForEachChildBox(m_node, [](UILayerContainer& box) { box.PrepareMeasure(); });
    // The flexbox engine refuses a measure function on a node with children, and lets only
    // measured leaves be marked dirty. Marking is needed because the engine caches sizes and
    // cannot see that an element changed.
    if (YGNodeGetChildCount(m_node) > 0) {
        YGNodeSetMeasureFunc(m_node, nullptr);
    } else {
        YGNodeSetMeasureFunc(m_node, &UILayerContainer::MeasureNode);
        YGNodeMarkDirty(m_node);
    }
}

void UILayerContainer::CreateElements(CLayer* roomLayer, bool runEvents)
{
    ForEachChildBox(m_node, [roomLayer, runEvents](UILayerContainer& box) { box.CreateElements(roomLayer, runEvents); });
    for (UILayerElement* element : m_elements)
        element->CreateLayerElement(roomLayer, runEvents);
    // SetElementsVisible reaches room elements through their ids, so it must follow their
    // creation.
    if (YGNodeStyleGetDisplay(m_node) == YGDisplayNone)
        SetElementsVisible(false);
}

void UILayerContainer::ElementsToArray(RValue& result)
{
    result.FreeValue();
    Value_MakeArray(&result);
    int32_t i = 0;
    for (UILayerElement* element : m_elements) {
        RValue item;
        element->ToStruct(item);
        ValueArray_Put(&result, &item, nullptr, i++);
    }
}

YGSize UILayerContainer::MeasureNode(YGNodeConstRef node, float width, YGMeasureMode widthMode, float height,
                                     YGMeasureMode heightMode)
{
    // A script measure function answers first; its size stands in for the
    // given one, the modes stay.
    if (FlexPanel_NodeHasMeasureFunction(node)) {
        const YGSize given = FlexPanel_MeasureCallback(node, width, widthMode, height, heightMode);
        width = given.width;
        height = given.height;
    }
    constexpr float kLargest = 3.4028235e38f;
    const float availableWidth = widthMode == YGMeasureModeUndefined ? kLargest : width;
    const float availableHeight = heightMode == YGMeasureModeUndefined ? kLargest : height;
    float maxWidth = 0, maxHeight = 0;
    if (UILayerContainer* box = FlexPanel_NodeGetContainer(node))
        for (UILayerElement* element : box->m_elements) {
            // Elements overlay one another, so each axis takes its own maximum: 60 by 20 and 40 by
            // 50 give 60 by 50.
            const YGSize s = element->Measure(node, availableWidth, availableHeight);
            maxWidth = std::max(maxWidth, s.width);
            maxHeight = std::max(maxHeight, s.height);
        }
    // With 100 given and a natural size of 140, exact and at-most modes give 100 and undefined
    // gives 140; with a natural 60, at-most gives 60.
    auto pick = [](float given, YGMeasureMode mode, float natural) {
        if (mode == YGMeasureModeExactly)
            return given;
        if (mode == YGMeasureModeAtMost)
            return std::min(given, natural);
        return natural;
    };
    return {pick(width, widthMode, maxWidth), pick(height, heightMode, maxHeight)};
}

}  // namespace qf::uilayer
