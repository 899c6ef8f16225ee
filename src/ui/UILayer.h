// UI-layer boxes as the flex-panel code sees them: a container is one
// flex-panel node plus its layer elements; a UILayer is a top-level box
// (its container part answers IsRoot), a UILayerFlexPanel an inner one.
// Only what the flex-panel built-ins call is here; the room side (layer
// elements on room layers, measuring and placing them) builds on it.
// Main thread only.
#pragma once

#include "Shim/Yoga/Yoga.h"

#include <cstdint>
#include <vector>

struct CLayer;
struct RValue;

namespace qf::uilayer {

// {x1, y1, x2, y2}; the last pixel is included (width = x2 - x1 + 1).
struct Rect {
    float x1, y1, x2, y2;
};

enum UILayerKind : int32_t {
    UILAYER_KIND_GUI = 1,   // laid out in the GUI pass (draw pass 4)
    UILAYER_KIND_VIEW = 2,  // laid out in each view (draw pass 2)
};

class UILayerBase {};

class UILayerElement {
public:
    virtual ~UILayerElement() = default;
    virtual void CreateLayerElement(CLayer* roomLayer, bool runEvents) = 0;
    virtual YGSize Measure(YGNodeConstRef node, float availableWidth, float availableHeight) = 0;
    virtual void ApplyBox(Rect box, Rect clip, bool clipEnabled) = 0;
    virtual void ToStruct(RValue& result) = 0;

    int32_t order = 0;
    int32_t elementId = -1;  // the room layer element showing this one, -1 none
};

class UILayerRoot : public UILayerBase {
public:
    virtual ~UILayerRoot() = default;
    virtual void CreateRoomLayer(int32_t order) = 0;
    virtual void DestroyRoomLayer() = 0;
    virtual void Layout(Rect rect, int32_t pass) = 0;
};

class UILayerChild : public UILayerBase {
public:
    virtual ~UILayerChild() = default;
};

class UILayerContainer : public UILayerBase {
public:
    UILayerContainer(YGNodeRef node, bool clipContent) : m_node(node), m_clipContent(clipContent) {}
    // Deletes the elements in list order; the boxes below are their nodes'.
    virtual ~UILayerContainer();
    virtual bool IsRoot() const = 0;

    UILayerContainer(const UILayerContainer&) = delete;
    UILayerContainer& operator=(const UILayerContainer&) = delete;

    YGNodeRef GetNode() const { return m_node; }
    bool GetClipContent() const { return m_clipContent; }
    std::vector<UILayerElement*>& Elements() { return m_elements; }

    // Effective visibility is false under a display-none node; it goes to
    // every box below and to this box's elements.
    void SetElementsVisible(bool visible);
    // Largest order of the own elements; the scan starts from 0.
    int32_t MaxElementOrder() const;
    // Adds delta to the orders of this box's elements and of every box below.
    void ShiftElementOrders(int32_t delta);
    // Boxes below first; a box with child nodes gets no measure callback,
    // a childless one measures its elements and is marked dirty.
    void PrepareMeasure();
    // Child boxes first (depth first), then the own elements, on the layer.
    void CreateElements(CLayer* roomLayer, bool runEvents);
    // The struct forms of the elements, in order, as a new array.
    void ElementsToArray(RValue& result);

    static YGSize MeasureNode(YGNodeConstRef node, float width, YGMeasureMode widthMode, float height,
                              YGMeasureMode heightMode);

private:
    std::vector<UILayerElement*> m_elements;  // owned
    YGNodeRef m_node;
    bool m_clipContent;
};

// A length in the engine's unit numbering (0 undefined, 1 point, 2 percent,
// 3 auto).
struct LengthValue {
    float value = 0;
    int32_t unit = 0;
};

// The container-wide flex settings of a UI layer, applied to its root node.
struct ContainerFlexProperties {
    int32_t alignItems = 0, flexDirection = 0, flexWrap = 0, alignContent = 0;
    float rowGap = 0, columnGap = 0;
    LengthValue paddingLeft, paddingRight, paddingTop, paddingBottom;
    int32_t justifyContent = 0, direction = 0;
};

// Made from the game data's UI-layer records; Layout, CreateRoomLayer and
// DestroyRoomLayer come with the layer lifecycle.
class UILayer : public UILayerRoot, public UILayerContainer, public ContainerFlexProperties {
public:
    UILayer(YGNodeRef node, int32_t kind) : UILayerContainer(node, false), m_kind(kind) {}
    bool IsRoot() const override { return true; }
    int32_t GetKind() const { return m_kind; }
    CLayer* GetRoomLayer() const { return m_roomLayer; }
    YGNodeRef GetFlexNode() const { return GetNode(); }

protected:
    int32_t m_kind;
    CLayer* m_roomLayer = nullptr;
};

class UILayerFlexPanel : public UILayerChild, public UILayerContainer {
public:
    UILayerFlexPanel(YGNodeRef node, bool clipContent) : UILayerContainer(node, clipContent) {}
    bool IsRoot() const override { return false; }
};

// The UILayer whose container is c, null for an inner box.
inline UILayer* UILayer_FromContainer(UILayerContainer* c)
{
    return c && c->IsRoot() ? static_cast<UILayer*>(c) : nullptr;
}

}  // namespace qf::uilayer

// {0, 0, back-buffer width, back-buffer height}: the size view layers are
// laid out in.
qf::uilayer::Rect UILayer_GetDisplaySize();
