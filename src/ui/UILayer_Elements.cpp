// The UILayer's ownership: the tree walk that detaches a deleted layer's
// boxes.
#include "ui/FlexPanel.h"
#include "ui/UILayer.h"
#include "ui/UILayer_Load.h"

#include <algorithm>

namespace qf::uilayer {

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

}  // namespace qf::uilayer
