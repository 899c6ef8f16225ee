// The UI-layer object model: a container is one flex-panel node plus its
// layer elements (owned, in reading order); a UILayer is a top-level box
// (its container part answers IsRoot), a UILayerFlexPanel an inner one,
// reached only through its node's context and deleted with that node.
// Elements carry the data records shared by the UILR reader, the struct
// form and the layout code; the room side (elements on room layers,
// measuring and placing them) builds on them. Main thread only.
#pragma once

#include "Shim/Yoga/Yoga.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct CLayer;
struct RValue;
class ZRObjectBase;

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

// ElementFlexProperties::anchor: where an element sits in its box.
enum Origin : int32_t {
    ORIGIN_TOP_LEFT, ORIGIN_TOP_CENTRE, ORIGIN_TOP_RIGHT,
    ORIGIN_MIDDLE_LEFT, ORIGIN_MIDDLE_CENTRE, ORIGIN_MIDDLE_RIGHT,
    ORIGIN_BOTTOM_LEFT, ORIGIN_BOTTOM_CENTRE, ORIGIN_BOTTOM_RIGHT,
    ORIGIN_CUSTOM,
};

struct ElementFlexProperties {
    bool visible = true;  // carried between data, struct form and back only
    int32_t anchor = ORIGIN_TOP_LEFT;
    bool stretchWidth = false, stretchHeight = false, tileHorizontal = false, tileVertical = false,
         keepAspect = false;

    // The struct-form readers record each key they find in `known`; false
    // stops the construction (a bad anchor, a missing required key).
    bool FromStruct(ZRObjectBase* s, std::set<std::string>& known);
    void ToStruct(ZRObjectBase* s) const;
};

// The anchor named by a struct value; false after "Invalid enum constant".
bool Origin_FromValue(RValue* value, int32_t* out);

struct InstanceElementData {
    int32_t order = 0;
    int32_t objectIndex = -1;
    int32_t instanceId = -1;  // negative: take a new id
    // Applied after the pre-create event (struct form only); rooted while held.
    ZRObjectBase* instanceVariables = nullptr;
    int32_t preCreateCode = -1, creationCode = -1;  // code-table positions, -1 none
    float x = 0, y = 0, scaleX = 1, scaleY = 1, imageSpeed = 1, imageIndex = 1;
    uint32_t colour = 0;  // 0xAABBGGRR
    float angle = 0;
    ElementFlexProperties flex;

    // instanceVariables becomes a rooted copy of the struct's.
    bool FromStruct(ZRObjectBase* s, std::set<std::string>& known);
    void ToStruct(ZRObjectBase* s) const;
};

// Sprites and sequences: assetIndex, imageSpeed and imageIndex are the
// sequence index, playback speed and head position for a sequence.
struct GraphicElementData {
    int32_t order = 0;
    std::string name;  // empty: none
    int32_t assetIndex = -1;
    float x = 0, y = 0, scaleX = 1, scaleY = 1;
    uint32_t colour = 0xFFFFFFFFu;
    float imageSpeed = 1;
    int32_t speedType = 0;
    float imageIndex = 0;
    float angle = 0;
    ElementFlexProperties flex;

    bool FromSequenceStruct(ZRObjectBase* s, std::set<std::string>& known);
    bool FromSpriteStruct(ZRObjectBase* s, std::set<std::string>& known);
    void SequenceToStruct(ZRObjectBase* s) const;
    void SpriteToStruct(ZRObjectBase* s) const;
};

struct TextElementData {
    int32_t order = 0;
    std::string name;
    float x = 0, y = 0;
    int32_t fontIndex = -1;
    float scaleX = 1, scaleY = 1, angle = 0;
    uint32_t colour = 0;
    float originX = 0, originY = 0;
    int32_t origin = 0;
    std::string text;
    int32_t alignment = 0;
    float characterSpacing = 0, lineSpacing = 0, paragraphSpacing = 0, frameWidth = 0, frameHeight = 0;
    bool wrap = false, wrapMode = false;
    ElementFlexProperties flex;

    bool FromStruct(ZRObjectBase* s, std::set<std::string>& known);
    void ToStruct(ZRObjectBase* s) const;
};

enum class ElementKind { Instance, Sequence, Sprite, Text };

class UILayerElement {
public:
    explicit UILayerElement(int32_t order_) : order(order_) {}
    virtual ~UILayerElement() = default;
    virtual void CreateLayerElement(CLayer* roomLayer, bool runEvents) = 0;
    virtual YGSize Measure(YGNodeConstRef node, float availableWidth, float availableHeight) = 0;
    virtual void ApplyBox(Rect box, Rect clip, bool clipEnabled) = 0;
    virtual void ToStruct(RValue& result) = 0;
    virtual ElementKind Kind() const = 0;

    UILayerElement(const UILayerElement&) = delete;
    UILayerElement& operator=(const UILayerElement&) = delete;

    int32_t order = 0;
    int32_t elementId = -1;  // the room layer element showing this one, -1 none
};

// Each element shows itself by a room layer element of its UI layer's room
// layer (CreateLayerElement), measures its natural size for a childless box
// (Measure) and is placed in its computed box (ApplyBox). An element whose
// elementId is set destroys that room element with itself.
class UILayerInstance : public UILayerElement {
public:
    // Takes over data.instanceVariables (left null).
    explicit UILayerInstance(InstanceElementData& data);
    ~UILayerInstance() override;
    void CreateLayerElement(CLayer* roomLayer, bool runEvents) override;
    YGSize Measure(YGNodeConstRef node, float availableWidth, float availableHeight) override;
    void ApplyBox(Rect box, Rect clip, bool clipEnabled) override;
    void ToStruct(RValue& result) override;
    ElementKind Kind() const override { return ElementKind::Instance; }

    InstanceElementData data;
    int32_t instanceId = -1;  // of the instance once created
};

// The sides of the box a sprite of w x h pixels covers, scaled by (sx, sy)
// and rotated by -angle degrees about its scaled origin.
YGSize UILayer_RotatedSize(float w, float h, float originX, float originY, float sx, float sy, float angle);

class UILayerGraphic : public UILayerElement {
public:
    explicit UILayerGraphic(const GraphicElementData& d) : UILayerElement(d.order), data(d) {}
    ~UILayerGraphic() override;

    GraphicElementData data;
};

class UILayerSequenceGraphic : public UILayerGraphic {
public:
    using UILayerGraphic::UILayerGraphic;
    void CreateLayerElement(CLayer* roomLayer, bool runEvents) override;
    YGSize Measure(YGNodeConstRef node, float availableWidth, float availableHeight) override;
    void ApplyBox(Rect box, Rect clip, bool clipEnabled) override;
    void ToStruct(RValue& result) override;
    ElementKind Kind() const override { return ElementKind::Sequence; }
};

class UILayerSpriteGraphic : public UILayerGraphic {
public:
    using UILayerGraphic::UILayerGraphic;
    void CreateLayerElement(CLayer* roomLayer, bool runEvents) override;
    YGSize Measure(YGNodeConstRef node, float availableWidth, float availableHeight) override;
    void ApplyBox(Rect box, Rect clip, bool clipEnabled) override;
    void ToStruct(RValue& result) override;
    ElementKind Kind() const override { return ElementKind::Sprite; }
};

// The layer text built-ins write x, y, scaleX and scaleY of the data.
class UILayerTextItem : public UILayerElement {
public:
    explicit UILayerTextItem(const TextElementData& d) : UILayerElement(d.order), data(d) {}
    ~UILayerTextItem() override;
    // The room element's text at its font, spacings and wrap, scaled by the
    // data's scales; (0, 0) without a room element.
    YGSize MeasureText(float availableWidth);
    void CreateLayerElement(CLayer* roomLayer, bool runEvents) override;
    YGSize Measure(YGNodeConstRef node, float availableWidth, float availableHeight) override;
    void ApplyBox(Rect box, Rect clip, bool clipEnabled) override;
    void ToStruct(RValue& result) override;
    ElementKind Kind() const override { return ElementKind::Text; }

    TextElementData data;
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
    // A box of UILR data: a new node owned by this container, appended to
    // the parent's node, then the children of the (checked) node record at
    // image offset `record`.
    UILayerContainer(UILayerContainer* parent, const uint8_t* image, uint32_t record);
    // A box of an existing node, its elements made from the struct form's
    // array (none or not an array: no elements). A script error raised by a
    // reader frees the elements made so far.
    UILayerContainer(YGNodeRef node, const RValue* elements, bool clipContent);
    // Deletes the elements in list order; the boxes below are their nodes'.
    virtual ~UILayerContainer();
    virtual bool IsRoot() const = 0;

    UILayerContainer(const UILayerContainer&) = delete;
    UILayerContainer& operator=(const UILayerContainer&) = delete;

    YGNodeRef GetNode() const { return m_node; }
    void AppendElement(UILayerElement* element) { m_elements.push_back(element); }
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
    // Places the boxes below (relative to this box), then the own elements.
    // A clipContent box clips its whole subtree to its box.
    void ApplyLayout(Rect origin, Rect clip, bool clipEnabled);
    // Every element id of this box and the boxes below becomes -1.
    void ForgetElementIds();

    static YGSize MeasureNode(YGNodeConstRef node, float width, YGMeasureMode widthMode, float height,
                              YGMeasureMode heightMode);

protected:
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

    void Apply(YGNodeRef node) const;
};

// One handler per unit (undefined, point, percent, auto); a missing one, or
// a unit outside 0..3, leaves the node as it is.
struct LengthDispatch {
    void (*undefinedFn)(YGNodeRef) = nullptr;
    void (*pointFn)(YGNodeRef, float) = nullptr;
    void (*percentFn)(YGNodeRef, float) = nullptr;
    void (*autoFn)(YGNodeRef) = nullptr;

    void Apply(YGNodeRef node, LengthValue length) const;
};

// A top-level box. Made from the game data's UI-layer records; gets a room
// layer (its draw pass from the kind) at the first room start and is laid
// out by every view pass (view layers) or GUI pass (GUI layers). A layer
// without a room layer is laid out for any pass; one whose room layer is
// hidden keeps its last placement.
//
// Ownership: the layer's destructor frees its elements and walks its node
// tree, clearing every owner link and deleting the inner UILayerFlexPanel
// boxes with their elements, so no node names a destroyed box. The nodes
// stay in the flex-panel table (only a script frees them).
class UILayer : public UILayerRoot, public UILayerContainer, public ContainerFlexProperties {
public:
    UILayer(YGNodeRef node, int32_t kind) : UILayerContainer(node, false), m_kind(kind) {}
    // From the checked layer node record at image offset `record`.
    UILayer(const uint8_t* image, uint32_t record);
    ~UILayer() override;
    bool IsRoot() const override { return true; }
    void CreateRoomLayer(int32_t order) override;
    void DestroyRoomLayer() override;
    // The room layer went with its room: nothing of it is touched.
    void ForgetRoomLayer();
    void Layout(Rect rect, int32_t pass) override;

    int32_t GetKind() const { return m_kind; }
    const std::string& GetName() const { return m_name; }
    bool GetVisible() const { return m_visible; }
    bool GetLaidOut() const { return m_laidOut; }
    CLayer* GetRoomLayer() const { return m_roomLayer; }
    YGNodeRef GetFlexNode() const { return GetNode(); }
    float GetX() const { return m_offsetX; }
    float GetY() const { return m_offsetY; }
    void SetX(float x) { m_offsetX = x; }
    void SetY(float y) { m_offsetY = y; }
    Rect GetLastRect() const { return m_lastRect; }
    int32_t GetLastPass() const { return m_lastPass; }
    // The room layer's draw pass for the kind: 1 -> 4, 2 -> 2, other -> 1.
    int32_t DrawPass() const;

protected:
    std::string m_name;
    int32_t m_kind;
    bool m_visible = true;
    bool m_laidOut = false;
    CLayer* m_roomLayer = nullptr;
    Rect m_lastRect{0, 0, 0, 0};
    int32_t m_lastPass = 0;
    float m_offsetX = 0, m_offsetY = 0;
};

class UILayerFlexPanel : public UILayerChild, public UILayerContainer {
public:
    UILayerFlexPanel(YGNodeRef node, bool clipContent) : UILayerContainer(node, clipContent) {}
    // From the checked panel node record at image offset `record`.
    UILayerFlexPanel(UILayerContainer* parent, const uint8_t* image, uint32_t record);
    // Of an existing node (the caller makes it the node's owner).
    UILayerFlexPanel(YGNodeRef node, const RValue* elements, bool clipContent);
    bool IsRoot() const override { return false; }

    LengthValue width, height, minWidth, minHeight, maxWidth, maxHeight, left, right, top, bottom;
    int32_t positionType = 0, alignSelf = 0;
    LengthValue marginLeft, marginRight, marginTop, marginBottom;
    float flexGrow = 0, flexShrink = 0;
};

// The UILayer whose container is c, null for an inner box.
inline UILayer* UILayer_FromContainer(UILayerContainer* c)
{
    return c && c->IsRoot() ? static_cast<UILayer*>(c) : nullptr;
}

}  // namespace qf::uilayer

// The natural size under keepAspect with a stretch, else the natural size
// (also when a side of it is 0).
YGSize UILayer_MeasureKeepAspect(YGNodeConstRef node, float availableWidth, float availableHeight,
                                 const qf::uilayer::ElementFlexProperties& flex, float naturalWidth,
                                 float naturalHeight);
// The anchor point of the box plus the offsets; Custom (and any unknown
// anchor) gives the offsets alone.
void UILayer_AnchorPoint(qf::uilayer::Rect box, float offsetX, float offsetY,
                         const qf::uilayer::ElementFlexProperties& flex, float* x, float* y);

// ---- Lifecycle (room start, frame draw, restart, game end) ----
// Builds the UI layers again from the kept chunk (a restart).
void UILayer_CreateAll();
// At the first room start only: a room layer for every UI layer (depth 1,
// 2, ... in list order) with its elements, then the GUI and view layers
// laid out.
void UILayer_UpdateLayouts();
// Game end: every room layer destroyed, every layer deleted.
void UILayer_FreeAll();
// A saved game replaced the rooms: every layer forgets its room layer and
// its elements' ids (the running room frees them), keeping the layers.
void UILayer_ForgetRoomLayers();
// Every UI layer laid out for the pass (2 view, 4 GUI) in the rectangle.
void UILayer_LayoutAllForTarget(qf::uilayer::Rect rect, int32_t pass);
// The layer laid out again with its last rectangle and pass; null: nothing.
void UILayer_Relayout(qf::uilayer::UILayer* layer);
// {0, 0, w, h}: the first visible view's camera size (else its target
// surface's, else its port's), or the room's size without views.
qf::uilayer::Rect UILayer_GetDisplaySize();
// {0, 0, back-buffer width, back-buffer height}.
qf::uilayer::Rect UILayer_GetBackBufferRect();
struct CLayer;
qf::uilayer::UILayer* UILayer_FindByRoomLayer(const CLayer* layer);
// Case-sensitive, the first in list order.
qf::uilayer::UILayer* UILayer_FindByName(const char* name);

// ---- Debugger ----
class IBuffer;
// The UI-layer section of the information reply: the count of instance
// elements with creation code, then per one {u32 code index, u64 bytecode
// identity, name, u32 object index}. Instance names are numbered on from
// firstInstanceNumber.
void UILayer_WriteDebugInfo(IBuffer* buffer, int32_t firstInstanceNumber);

// ---- Hooks start-up installs (the text and debug-data code lie above) ----
using UILayerTextMeasureFn = void (*)(const char* text, int32_t font, float charSpacing, float lineSpacing,
                                      float paragraphSpacing, float* outWidth, float* outHeight);
using UILayerTextMeasureWrappedFn = void (*)(const char* text, int32_t font, float frameWidth, bool wrap,
                                             int32_t breakWords, float charSpacing, float lineSpacing,
                                             float paragraphSpacing, float* outWidth, float* outHeight);
// Without them a text measures (0, 0).
void UILayer_SetTextMeasure(UILayerTextMeasureFn measure, UILayerTextMeasureWrappedFn measureWrapped);
// The instance name of a number in the debug data, null when none.
using UILayerInstanceNameFn = const char* (*)(int32_t number);
void UILayer_SetInstanceNameLookup(UILayerInstanceNameFn lookup);
