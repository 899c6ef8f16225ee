// Layer elements and the UILayer's own parts: construction, ownership and
// the tree walk that detaches a deleted layer's boxes.
#include "Files/Code/Code_GC.h"
#include "ui/FlexPanel.h"
#include "ui/UILayer.h"
#include "ui/UILayer_Load.h"

#include <algorithm>

namespace qf::uilayer {

UILayerInstance::UILayerInstance(InstanceElementData& d) : UILayerElement(d.order), data(d)
{
    d.instanceVariables = nullptr;
}

UILayerInstance::~UILayerInstance()
{
    if (data.instanceVariables)
        GC_RemoveFromContainer(data.instanceVariables);
}

// Placing elements on room layers, measuring and boxing them come with the
// room side of UI layers; until then an element has no room element.
void UILayerInstance::CreateLayerElement(CLayer*, bool) {}
YGSize UILayerInstance::Measure(YGNodeConstRef, float, float) { return {0, 0}; }
void UILayerInstance::ApplyBox(Rect, Rect, bool) {}
void UILayerGraphic::CreateLayerElement(CLayer*, bool) {}
YGSize UILayerGraphic::Measure(YGNodeConstRef, float, float) { return {0, 0}; }
void UILayerGraphic::ApplyBox(Rect, Rect, bool) {}
void UILayerTextItem::CreateLayerElement(CLayer*, bool) {}
YGSize UILayerTextItem::Measure(YGNodeConstRef, float, float) { return {0, 0}; }
void UILayerTextItem::ApplyBox(Rect, Rect, bool) {}

namespace {

// Below a deleted layer: every inner box is detached from its node and
// deleted (children first); a nested UI layer's root box belongs to that
// layer and ends the walk.
void DetachBoxes(YGNodeRef node)
{
    const size_t count = YGNodeGetChildCount(node);
    for (size_t i = 0; i < count; ++i) {
        YGNodeRef child = YGNodeGetChild(node, i);
        UILayerContainer* box = FlexPanel_NodeGetContainer(child);
        if (box && box->IsRoot())
            continue;
        DetachBoxes(child);
        if (box) {
            FlexPanel_SetNodeContainer(child, nullptr);
            delete box;
        }
    }
}

}  // namespace

UILayer::~UILayer()
{
    UILayerList.erase(std::remove(UILayerList.begin(), UILayerList.end(), this), UILayerList.end());
    if (!m_node)
        return;
    DetachBoxes(m_node);
    if (FlexPanel_NodeGetContainer(m_node) == this)
        FlexPanel_SetNodeContainer(m_node, nullptr);
}

// The room-layer lifecycle and the layout pass come with UI layers in rooms.
void UILayer::CreateRoomLayer(int32_t) {}
void UILayer::DestroyRoomLayer() { m_roomLayer = nullptr; }
void UILayer::Layout(Rect, int32_t) {}

}  // namespace qf::uilayer
