// The box walks of UI-layer containers that the flex-panel built-ins call.
// Every walk goes from a node to its box through the node's context.
#include "ui/UILayer.h"

#include "Files/Code/Code_Array.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "ui/FlexPanel.h"

#include <algorithm>

namespace qf::uilayer {

namespace {

template <typename F>
void ForEachChildBox(YGNodeRef node, F&& f)
{
    const size_t count = YGNodeGetChildCount(node);
    for (size_t i = 0; i < count; ++i)
        if (UILayerContainer* box = FlexPanel_NodeGetContainer(YGNodeGetChild(node, i)))
            f(*box);
}

}  // namespace

UILayerContainer::~UILayerContainer()
{
    for (UILayerElement* element : m_elements)
        delete element;
}

void UILayerContainer::SetElementsVisible(bool visible)
{
    const bool effective = YGNodeStyleGetDisplay(m_node) == YGDisplayNone ? false : visible;
    ForEachChildBox(m_node, [effective](UILayerContainer& box) { box.SetElementsVisible(effective); });
    // The room elements that show these elements take the flag when the
    // elements are placed on room layers; none exists before that.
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
    // A script measure function answers first.
    if (FlexPanel_NodeHasMeasureFunction(node))
        return FlexPanel_MeasureCallback(node, width, widthMode, height, heightMode);
    UILayerContainer* box = FlexPanel_NodeGetContainer(node);
    YGSize size{0, 0};
    if (!box)
        return size;
    for (UILayerElement* element : box->m_elements) {
        const YGSize s = element->Measure(node, width, height);
        size.width = std::max(size.width, s.width);
        size.height = std::max(size.height, s.height);
    }
    return size;
}

}  // namespace qf::uilayer

qf::uilayer::Rect UILayer_GetDisplaySize()
{
    return {0, 0, static_cast<float>(GR_Display_GetBackBufferWidth()),
            static_cast<float>(GR_Display_GetBackBufferHeight())};
}
