// Layer elements on room layers: each UI element shows itself by a room
// element of its layer's room layer, measures its natural size for the
// layout engine and is placed, scaled, tiled and clipped in its box.
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_GC.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"
#include "ui/FlexPanel.h"
#include "ui/UILayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Both measurers stay null until UILayer_SetTextMeasure is called; MeasureText then reports a size
// of 0 by 0 for its texts.
UILayerTextMeasureFn s_measure = nullptr;
UILayerTextMeasureWrappedFn s_measureWrapped = nullptr;

using qf::uilayer::ElementFlexProperties;
using qf::uilayer::Rect;

// True when at least one axis takes its size from the box. keepAspect alone does not count, so it
// has no effect without a stretch flag.
bool Stretches(const ElementFlexProperties& f) { return f.stretchWidth || f.stretchHeight; }

// The top byte of the colour word as 0..1: 0x80 gives 128 / 255, about 0.5. The low 24 bits go to
// the blend colour separately.
float Alpha(uint32_t colour) { return static_cast<float>(colour >> 24) / 255.0f; }

CLayerElement* RoomElement(int32_t id)
{
    // Looked up by id on each call instead of keeping a pointer, so an element the room has
    // dropped comes back as null.
    return id != -1 && g_pCurrentRoom ? g_pCurrentRoom->GetElementById(id) : nullptr;
}

// The common start of every creation: an element that has its room element
// only moves it to the layer (as layer_element_move does).
bool MoveExisting(int32_t elementId, CLayer* roomLayer)
{
    // Without a room layer (before the first room start) there is nothing
    // to show the element on yet.
    if (!roomLayer || !g_pCurrentRoom)
        return true;
    // The only path that returns false, which tells the caller to build a new room element.
    if (elementId == -1)
        return false;
    CRoom* room = g_pCurrentRoom;
    CLayerElement* e = RoomElement(elementId);
    // An id the room no longer knows also counts as handled: elementId is still set, so no second
    // element is made for it.
    if (!e || !roomLayer || e->layer == roomLayer)
        return true;
    // The element must leave its old layer's list before LinkElement puts it in the new one.
    if (e->layer)
        Layer_UnlinkElement(e->layer, e);
    // The cast is valid only for the instance kind; for other kinds the pointer stays null and the
    // instance steps below are skipped.
    CInstance* instance =
        e->Kind() == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(e)->instance : nullptr;
    if (instance) {
        instance->i_layer = roomLayer->id;
        instance->m_Instflags |= INSTANCE_FLAG_ON_LAYER;
        // Both UI flags are set or cleared to match the target layer's kind, so nothing is left
        // over from the old layer: a GUI layer sets both, another UI kind only the first, a room
        // layer neither.
        if (roomLayer->kind != LAYER_KIND_ROOM)
            instance->m_Instflags |= INSTANCE_FLAG_ON_UI_LAYER;
        else
            instance->m_Instflags &= ~INSTANCE_FLAG_ON_UI_LAYER;
        if (roomLayer->kind == LAYER_KIND_UI_GUI)
            instance->m_Instflags |= INSTANCE_FLAG_ON_UI_LAYER_4;
        else
            instance->m_Instflags &= ~INSTANCE_FLAG_ON_UI_LAYER_4;
    }
    room->LinkElement(roomLayer, e, false);
    // Comes after the link, when i_layer and the element's list already agree on the new layer.
    if (instance)
        room->ResortInstanceElement(instance);
    return true;
}

// The room's id, or -1 (the record back in its pool) when it refused it.
int32_t AddToLayer(CLayer* roomLayer, CLayerElement* e)
{
    const int32_t id = g_pCurrentRoom ? g_pCurrentRoom->AddElementToLayer(roomLayer, e, true) : -1;
    // On refusal the record goes back to its pool here, so callers must not touch e after this
    // call. They store the -1 as elementId, which lets a later creation call try again.
    if (id == -1)
        LayerElement_Return(e);
    return id;
}

void DestroyRoomElement(int32_t elementId)
{
    if (elementId != -1 && g_pCurrentRoom)
        g_pCurrentRoom->DestroyElement(elementId, false, true, true);
}

void SetClip(CLayerElement* e, Rect r)
{
    // The four floats are allocated on the first clip and reused by later layouts. The element
    // must already be linked, because its layer is told of the change.
    if (!e->clipRect)
        e->clipRect = new float[4];
    e->clipRect[0] = r.x1;
    e->clipRect[1] = r.y1;
    e->clipRect[2] = r.x2;
    e->clipRect[3] = r.y2;
    Layer_ElementsChanged(e->layer);
}

// The aspect fit of a target size (m, o) at aspect a.
void AspectFit(const ElementFlexProperties& f, float a, float& m, float& o)
{
    // Without keepAspect both targets stay as the caller set them, so the axes scale
    // independently.
    if (!f.keepAspect)
        return;
    // With both axes stretched the larger side is cut so that the result fits inside the box. At
    // aspect 2 a 300 x 100 target becomes 200 x 100, and a 100 x 100 target becomes 100 x 50.
    if (f.stretchWidth && f.stretchHeight) {
        if (m > o * a)
            m = o * a;
        else
            o = m / a;
    } else if (f.stretchHeight) {
        // With one stretched axis the other follows it and is not limited to the box: height 100
        // at aspect 2 gives width 200 even in a narrower box.
        m = o * a;
    } else if (f.stretchWidth) {
        o = m / a;
    }
}

// Guards the divisions by a natural size: zero, infinite and NaN sides are refused, while negative
// ones pass, as a mirrored sprite has them.
bool Usable(float w, float h) { return w != 0 && h != 0 && std::isfinite(w) && std::isfinite(h); }

}  // namespace

void UILayer_SetTextMeasure(UILayerTextMeasureFn measure, UILayerTextMeasureWrappedFn measureWrapped)
{
    // Either pointer may be null; MeasureText checks the one it needs before each call.
    s_measure = measure;
    s_measureWrapped = measureWrapped;
}

// Adjusts the natural size nw x nh to the available size aw x ah for elements that stretch and
// keep their aspect; the others report the natural size unchanged.
YGSize UILayer_MeasureKeepAspect(YGNodeConstRef node, float aw, float ah, const ElementFlexProperties& flex, float nw,
                                 float nh)
{
    if (!flex.keepAspect || !Stretches(flex))
        return {nw, nh};
    // A side of 0 has no aspect: the natural size stands.
    if (nw == 0 || nh == 0)
        return {nw, nh};
    const bool widthAuto = YGNodeStyleGetWidth(node).unit == YGUnitAuto;
    const bool heightAuto = YGNodeStyleGetHeight(node).unit == YGUnitAuto;
    // Yoga passes NaN for an unconstrained side. std::min returns its first argument when the
    // comparison fails, so nw and nh must stand first for the natural size to win.
    const float W = widthAuto ? std::min(nw, aw) : aw;
    const float H = heightAuto ? std::min(nh, ah) : ah;
    const float A = nw / nh;
    // With a set width only the height is derived: a natural 200 x 100 with 80 available gives 200
    // x 40.
    if (!widthAuto)
        return {nw, std::fabs(W / A)};
    // With only the height set each side is derived from the other axis: a natural 200 x 100 with
    // 120 x 50 available gives width 2 * 50 = 100 and height 120 / 2 = 60.
    if (!heightAuto)
        return {std::fabs(A * ah), std::fabs(W / A)};
    // With both sides auto the tighter axis decides. A natural 200 x 100 with 120 x 300 available
    // has aspect 2 against 120 / 100, so the width limits and the height becomes 60. With 300 x 50
    // available the height limits and the width becomes 100.
    if (A > W / H)
        return {nw, std::fabs(W / A)};
    return {std::fabs(A * H), nh};
}

void UILayer_AnchorPoint(Rect box, float ox, float oy, const ElementFlexProperties& flex, float* x, float* y)
{
    float ax = 0, ay = 0;
    const int32_t a = flex.anchor;
    // Values 0..8 form a 3 x 3 grid, column a % 3 and row a / 3: 5 is column 2, row 1, the middle
    // of the right edge. Other values leave the anchor at 0, so the offsets become the position
    // itself, independent of the box.
    if (a >= 0 && a <= 8) {
        switch (a % 3) {
        case 0: ax = box.x1; break;
        // Box edges are inclusive, hence the +1: edges 10 and 19 are 10 wide and centre on 15. The
        // right and bottom anchors use the last pixel, not the one past it.
        case 1: ax = (box.x2 - box.x1 + 1) * 0.5f + box.x1; break;
        default: ax = box.x2; break;
        }
        switch (a / 3) {
        case 0: ay = box.y1; break;
        case 1: ay = (box.y2 - box.y1 + 1) * 0.5f + box.y1; break;
        default: ay = box.y2; break;
        }
    }
    *x = ax + ox;
    *y = ay + oy;
}

namespace qf::uilayer {

YGSize UILayer_RotatedSize(float w, float h, float originX, float originY, float sx, float sy, float angle)
{
    // Corners are inclusive too: a width of 32 at scale 2 spans 0 to 63, and the +1 on the result
    // turns a span back into a size. The origin is scaled along, so the pivot stays at the same
    // spot of the picture.
    const float rect[4] = {0, 0, w * sx - 1, h * sy - 1};
    float out[4];
    Camera_RotatePoint(out, rect, originX * sx, originY * sy, -angle);
    return {out[2] - out[0] + 1, out[3] - out[1] + 1};
}

// ---- Sequences ----

UILayerGraphic::~UILayerGraphic() { DestroyRoomElement(elementId); }

void UILayerSequenceGraphic::CreateLayerElement(CLayer* roomLayer, bool)
{
    if (MoveExisting(elementId, roomLayer))
        return;
    CLayerSequenceElement* e = LayerElement_NewSequence();
    if (!e)
        return;
    e->sequence = data.assetIndex;
    e->headPosition = data.imageIndex;
    e->speedType = data.speedType;
    e->speedScale = data.imageSpeed;
    e->xscale = data.scaleX;
    e->yscale = data.scaleY;
    // ApplyBox stretches from the unrotated width and height, so a stretched sequence is shown
    // without its angle.
    e->angle = Stretches(data.flex) ? 0.0f : data.angle;
    e->blend = data.colour & 0xFFFFFF;
    e->alpha = Alpha(data.colour);
    e->x = data.x;
    e->y = data.y;
    // The pointer leads into data.name and no copy is made here, so the string must stay unchanged
    // while the room element uses it.
    e->name = data.name.empty() ? nullptr : data.name.c_str();
    e->orderKey = order;
    // Links the room element back to this item. All fields are filled before AddToLayer, since a
    // refused record is already back in its pool when it returns.
    e->uiItem = this;
    elementId = AddToLayer(roomLayer, e);
}

YGSize UILayerSequenceGraphic::Measure(YGNodeConstRef node, float aw, float ah)
{
    const CSequence* s = SequenceManager::GetSequence(data.assetIndex);
    // A sequence that does not exist measures 0 x 0, which the aspect step passes through
    // untouched.
    return UILayer_MeasureKeepAspect(node, aw, ah, data.flex, s ? s->width : 0.0f, s ? s->height : 0.0f);
}

void UILayerSequenceGraphic::ApplyBox(Rect box, Rect clip, bool clipEnabled)
{
    auto* e = static_cast<CLayerSequenceElement*>(RoomElement(elementId));
    // The kind is checked before any sequence field is touched, because the cast above verifies
    // nothing.
    if (!e || e->Kind() != LAYER_ELEMENT_SEQUENCE)
        return;
    float x, y;
    UILayer_AnchorPoint(box, data.x, data.y, data.flex, &x, &y);
    e->x = x;
    e->y = y;
    const CSequence* s = SequenceManager::GetSequence(data.assetIndex);
    if (Stretches(data.flex) && s && Usable(s->width, s->height)) {
        const float W = s->width, H = s->height;
        // The target is the box size on stretched axes and the sequence's own size on the others.
        // Dividing by that size gives the scale: 100 pixels of box for a width of 200 is 0.5.
        float m = data.flex.stretchWidth ? box.x2 - box.x1 + 1 : W;
        float o = data.flex.stretchHeight ? box.y2 - box.y1 + 1 : H;
        AspectFit(data.flex, W / H, m, o);
        e->xscale = m / W;
        e->yscale = o / H;
    } else if (Stretches(data.flex)) {
        e->xscale = data.scaleX;  // no size to stretch from
        e->yscale = data.scaleY;
    }
    if (clipEnabled)
        SetClip(e, clip);
}

// ---- Sprites ----

void UILayerSpriteGraphic::CreateLayerElement(CLayer* roomLayer, bool)
{
    if (MoveExisting(elementId, roomLayer))
        return;
    CLayerSpriteElement* e = LayerElement_NewSprite();
    if (!e)
        return;
    e->SetSprite(data.assetIndex);
    e->sequenceHeadPosition = data.imageIndex;
    e->SetImageIndex(data.imageIndex);
    e->SetImageSpeed(data.imageSpeed);
    e->SetSpeedType(data.speedType);
    e->xscale = data.scaleX;
    e->yscale = data.scaleY;
    e->angle = Stretches(data.flex) ? 0.0f : data.angle;
    e->blend = data.colour & 0xFFFFFF;
    e->alpha = Alpha(data.colour);
    e->x = data.x;
    e->y = data.y;
    e->name = data.name.empty() ? nullptr : data.name.c_str();
    // The tile flags are read back from the element in ApplyBox, where they narrow the clip to the
    // box.
    e->tileH = data.flex.tileHorizontal;
    e->tileV = data.flex.tileVertical;
    e->orderKey = order;
    e->uiItem = this;
    elementId = AddToLayer(roomLayer, e);
    // The -1 tested here is the element id after a refusal by the room, not the sprite index.
    if (elementId == -1)
        g_DebugOutputConsole.Output("Attempting to add a sprite element with an index of -1\n");
}

YGSize UILayerSpriteGraphic::Measure(YGNodeConstRef node, float aw, float ah)
{
    YGSize natural{0, 0};
    // Absolute scales keep a mirrored sprite's size positive: width 32 at scale -2 measures as 64.
    if (const CSprite* s = Sprite_Get(data.assetIndex))
        natural = UILayer_RotatedSize(float(s->width), float(s->height), float(s->xOrigin), float(s->yOrigin),
                                      std::fabs(data.scaleX), std::fabs(data.scaleY), data.angle);
    return UILayer_MeasureKeepAspect(node, aw, ah, data.flex, natural.width, natural.height);
}

void UILayerSpriteGraphic::ApplyBox(Rect box, Rect clip, bool clipEnabled)
{
    auto* e = static_cast<CLayerSpriteElement*>(RoomElement(elementId));
    if (!e || e->Kind() != LAYER_ELEMENT_SPRITE)
        return;
    const float boxW = box.x2 - box.x1 + 1, boxH = box.y2 - box.y1 + 1;
    UILayer_AnchorPoint(box, data.x, data.y, data.flex, &e->x, &e->y);
    const CSprite* s = Sprite_Get(e->Sprite());
    if (Stretches(data.flex) && s) {
        // The natural size includes the data's scale, but the final scale divides by the raw
        // sprite size, so it is not applied twice. A sprite 50 wide at scale 2 has l = 100; a box
        // of 200 gives xscale 4, and an unstretched axis comes back to its data scale.
        const float l = s->width * data.scaleX, f = s->height * data.scaleY;
        if (Usable(l, f)) {
            float m = data.flex.stretchWidth ? boxW : l;
            float o = data.flex.stretchHeight ? boxH : f;
            AspectFit(data.flex, l / f, m, o);
            e->xscale = m / s->width;
            e->yscale = o / s->height;
        } else {
            e->xscale = data.scaleX;  // no size to stretch from
            e->yscale = data.scaleY;
        }
    }
    // This rectangle holds left, top, width and height, unlike the clip rectangle with its four
    // edges; the casts cut fractions toward zero.
    e->tilingRect[0] = static_cast<int32_t>(box.x1);
    e->tilingRect[1] = static_cast<int32_t>(box.y1);
    e->tilingRect[2] = static_cast<int32_t>(boxW);
    e->tilingRect[3] = static_cast<int32_t>(boxH);
    if (clipEnabled) {
        Rect r = clip;
        // A tiled axis is cut to the overlap of box and clip, so that the repeats end at the box:
        // box 10..59 with clip 0..39 leaves 10..39. An untiled axis keeps the clip's edges.
        if (e->tileH) {
            r.x1 = std::max(box.x1, clip.x1);
            r.x2 = std::min(box.x2, clip.x2);
        }
        if (e->tileV) {
            r.y1 = std::max(box.y1, clip.y1);
            r.y2 = std::min(box.y2, clip.y2);
        }
        SetClip(e, r);
    } else if (e->tileH || e->tileV) {
        // Tiling needs a clip even when clipping is off. The untiled axis then takes its edges
        // from clip, so callers must pass usable values there in either case.
        SetClip(e, {e->tileH ? box.x1 : clip.x1, e->tileV ? box.y1 : clip.y1, e->tileH ? box.x2 : clip.x2,
                    e->tileV ? box.y2 : clip.y2});
    }
}

// ---- Texts ----

UILayerTextItem::~UILayerTextItem() { DestroyRoomElement(elementId); }

void UILayerTextItem::CreateLayerElement(CLayer* roomLayer, bool)
{
    if (MoveExisting(elementId, roomLayer))
        return;
    // Outside data: a font that does not exist makes no element.
    if (!Font_Exists(data.fontIndex)) {
        g_DebugOutputConsole.Output("UI layer element skipped: invalid object or font index %d\n", data.fontIndex);
        return;
    }
    CLayerTextElement* e = LayerElement_NewText();
    if (!e)
        return;
    // The element gets its own copy of the text, with one byte more for the terminator; without
    // memory for it the unused record returns to its pool.
    auto* text = static_cast<char*>(MEM_ALLOC_NOZERO(data.text.size() + 1));
    if (!text) {
        LayerElement_Return(e);
        return;
    }
    std::memcpy(text, data.text.c_str(), data.text.size() + 1);
    e->x = data.x;
    e->y = data.y;
    e->font = data.fontIndex;
    e->xscale = data.scaleX;
    e->yscale = data.scaleY;
    e->angle = data.angle;
    e->blend = data.colour & 0xFFFFFF;
    e->alpha = Alpha(data.colour);
    e->xorigin = data.originX;
    e->yorigin = data.originY;
    e->origin = data.origin;
    e->text = text;
    e->alignment = static_cast<uint32_t>(data.alignment);
    e->charSpacing = data.characterSpacing;
    e->lineSpacing = data.lineSpacing;
    e->paragraphSpacing = data.paragraphSpacing;
    e->frameWidth = data.frameWidth;
    e->frameHeight = data.frameHeight;
    e->wrap = data.wrap;
    e->wrapMode = data.wrapMode ? 1 : 0;
    e->name = data.name.empty() ? nullptr : data.name.c_str();
    e->orderKey = order;
    e->uiItem = this;
    elementId = AddToLayer(roomLayer, e);
}

YGSize UILayerTextItem::MeasureText(float aw)
{
    auto* e = static_cast<CLayerTextElement*>(RoomElement(elementId));
    // The text is measured from its room element, so it has no size until CreateLayerElement has
    // succeeded.
    if (!e || e->Kind() != LAYER_ELEMENT_TEXT)
        return {0, 0};
    float w = 0, h = 0;
    if (e->wrap) {
        float wrapWidth = data.frameWidth;
        if (data.flex.stretchWidth)
            wrapWidth = data.scaleX != 0 ? aw / data.scaleX : aw;
        wrapWidth = std::trunc(wrapWidth);
        if (s_measureWrapped)
            s_measureWrapped(e->text, e->font, wrapWidth, true, e->wrapMode, e->charSpacing, e->lineSpacing,
                             e->paragraphSpacing, &w, &h);
    } else if (s_measure) {
        s_measure(e->text, e->font, e->charSpacing, e->lineSpacing, e->paragraphSpacing, &w, &h);
    }
    return {w * data.scaleX, h * data.scaleY};
}

YGSize UILayerTextItem::Measure(YGNodeConstRef node, float aw, float ah)
{
    const YGSize natural = MeasureText(aw);
    // Wrapped text already fits its height to the available width by breaking lines, so no aspect
    // correction follows.
    if (data.wrap)
        return natural;
    return UILayer_MeasureKeepAspect(node, aw, ah, data.flex, natural.width, natural.height);
}

void UILayerTextItem::ApplyBox(Rect box, Rect clip, bool clipEnabled)
{
    auto* e = static_cast<CLayerTextElement*>(RoomElement(elementId));
    if (!e || e->Kind() != LAYER_ELEMENT_TEXT)
        return;
    const float boxW = box.x2 - box.x1 + 1, boxH = box.y2 - box.y1 + 1;
    // Measured against the final box width, which can differ from the width offered during
    // Measure, so a stretched wrapped text breaks where the box really ends.
    const YGSize t = MeasureText(boxW);
    const float tw = t.width, th = t.height;
    const ElementFlexProperties& f = data.flex;
    // Wrapped text keeps its data scale: the box changes its frame below, not the size of its
    // letters.
    if (data.wrap || !Stretches(f) || !Usable(tw, th)) {
        e->xscale = data.scaleX;
        e->yscale = data.scaleY;
    } else {
        float m = f.stretchWidth ? boxW : tw;
        float o = f.stretchHeight ? boxH : th;
        AspectFit(f, tw / th, m, o);
        if (f.stretchWidth || f.keepAspect)
            e->xscale = m / tw;
        if (f.stretchHeight || f.keepAspect)
            e->yscale = o * data.scaleY / th;
    }
    UILayer_AnchorPoint(box, data.x, data.y, f, &e->x, &e->y);
    // The frame is in unscaled units, so this must follow the scale steps above: a box 200 wide at
    // xscale 2 gives a frame of 100. A scale of 0 falls back to the data's frame.
    e->frameWidth = f.stretchWidth && e->xscale != 0 ? boxW / e->xscale : data.frameWidth;
    e->frameHeight = f.stretchHeight && e->yscale != 0 ? boxH / e->yscale : data.frameHeight;
    if (clipEnabled)
        SetClip(e, clip);
}

// ---- Instances ----

UILayerInstance::UILayerInstance(InstanceElementData& d) : UILayerElement(d.order), data(d)
{
    // data has already copied the pointer; clearing the source leaves this object as the one that
    // removes the variables from the GC container in its destructor.
    d.instanceVariables = nullptr;
}

UILayerInstance::~UILayerInstance()
{
    DestroyRoomElement(elementId);
    if (data.instanceVariables)
        GC_RemoveFromContainer(data.instanceVariables);
}

void UILayerInstance::CreateLayerElement(CLayer* roomLayer, bool runEvents)
{
    if (MoveExisting(elementId, roomLayer))
        return;
    CRoom* room = g_pCurrentRoom;
    if (!room || !roomLayer)
        return;
    // Outside data: an object that does not exist makes no instance.
    if (!Object_Exists(data.objectIndex)) {
        g_DebugOutputConsole.Output("UI layer element skipped: invalid object or font index %d\n", data.objectIndex);
        return;
    }
    int32_t id = data.instanceId;
    // A free, non-negative id from the data is kept. One in use or a negative one is replaced by a
    // fresh id from the room.
    if (id >= 0 && InstanceMap_Find(id)) {
        // Two instances of one id would corrupt the id map.
        const int32_t given = Room_TakeInstanceId();
        g_DebugOutputConsole.Output("UI layer instance id %d already in use, given %d\n", id, given);
        id = given;
    } else if (id < 0) {
        id = Room_TakeInstanceId();
    }
    auto* instance = new CInstance(data.x, data.y, id, data.objectIndex, true);
    instance->creationCode = Code_Get(data.creationCode);
    instance->preCreateCode = Code_Get(data.preCreateCode);
    instance->SetImageXScale(data.scaleX);
    instance->SetImageYScale(data.scaleY);
    instance->i_imagespeed = data.imageSpeed;
    instance->i_imageindex = data.imageIndex;
    instance->i_sequencePos = data.imageIndex;
    instance->i_lastSequencePos = data.imageIndex;
    instance->SetImageBlend(data.colour & 0xFFFFFF);
    instance->CheckIdentityTransform();
    instance->SetImageAlpha(Alpha(data.colour));
    instance->CheckIdentityTransform();
    instance->SetImageAngle(data.angle);
    instance->CreatePhysicsFixture(room->physicsWorld);
    if (Stretches(data.flex))
        instance->SetImageAngle(0);
    room->AddInstanceToLayer(roomLayer, instance, order);
    // AddInstanceToLayer's result is not used; the element is found through the instance id. If
    // there is none, elementId stays -1 and ApplyBox does nothing.
    if (CLayerInstanceElement* e = room->FindInstanceElement(instance->i_id)) {
        elementId = e->id;
        e->uiItem = this;
    }
    // The id really given, which may differ from data.instanceId; Measure and ApplyBox look the
    // instance up by this one.
    instanceId = instance->i_id;
    room->AddCopiedInstance(instance);
    if (runEvents) {
        // The order matters: the variables are applied after the pre-create event, so they
        // override what it set, and before the create event, which can then read them.
        PerformEvent(instance, instance, instance->i_objectindex, EVENT_PRECREATE, 0, false);
        if (data.instanceVariables)
            Command_ApplyCreateStruct(instance, data.instanceVariables);
        instance->m_Instflags |= INSTANCE_FLAG_ACTIVE;
        PerformEvent(instance, instance, instance->i_objectindex, EVENT_CREATE, 0, false);
    } else if (data.instanceVariables) {
        // Without events the variables are still applied, so the instance carries its data either
        // way.
        Command_ApplyCreateStruct(instance, data.instanceVariables);
    }
    // Comes last, so the events above have run even for an instance on a hidden layer.
    if (!roomLayer->visible)
        instance->Deactivate();
}

namespace {

// Negative ids mean no instance was made. The lookup by id also gives null for one that has left
// the map.
CInstance* LiveInstance(int32_t id) { return id >= 0 ? InstanceMap_Find(id) : nullptr; }

}  // namespace

YGSize UILayerInstance::Measure(YGNodeConstRef node, float aw, float ah)
{
    YGSize natural{0, 0};
    // Uses the sprite the instance has now, so a sprite changed by script changes the measured
    // size; without a sprite it is 0 x 0.
    if (CInstance* instance = LiveInstance(instanceId))
        if (const CSprite* s = Sprite_Get(instance->i_spriteindex))
            natural = UILayer_RotatedSize(float(s->width), float(s->height), float(s->xOrigin), float(s->yOrigin),
                                          std::fabs(data.scaleX), std::fabs(data.scaleY), data.angle);
    return UILayer_MeasureKeepAspect(node, aw, ah, data.flex, natural.width, natural.height);
}

void UILayerInstance::ApplyBox(Rect box, Rect clip, bool clipEnabled)
{
    CRoom* room = g_pCurrentRoom;
    if (elementId == -1 || !room)
        return;
    CLayerElement* found = room->GetElementById(elementId);
    auto* e = found && found->Kind() == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(found) : nullptr;
    if (!e) {
        // When the stored element is gone or of another kind, the instance's current element is
        // found by instance id and adopted, with its back link set again.
        e = room->FindInstanceElement(instanceId);
        if (!e)
            return;
        elementId = e->id;
        e->uiItem = this;
    }
    CInstance* instance = e->instance;
    if (!instance)
        return;
    const float boxW = box.x2 - box.x1 + 1, boxH = box.y2 - box.y1 + 1;
    float x = data.x, y = data.y;
    const CSprite* s = Sprite_Get(instance->i_spriteindex);
    float o = 0, m = 0;
    if (s) {
        // Measured at scale 1, because the stretch below computes whole scales from the box
        // instead of multiplying the data's.
        const YGSize r = UILayer_RotatedSize(float(s->width), float(s->height), float(s->xOrigin), float(s->yOrigin),
                                             1, 1, data.angle);
        o = r.width;
        m = r.height;
    }
    const ElementFlexProperties& f = data.flex;
    if (f.stretchWidth && s && Usable(o, m)) {
        float u = boxW;
        if (f.stretchHeight) {
            float w = boxH;
            // Fits the sprite inside the box: 100 x 50 in a 200 x 200 box has aspect 2, so u stays
            // 200, w becomes 100 and both scales are 2.
            if (f.keepAspect) {
                const float A = o / m;
                if (u > w * A)
                    u = w * A;
                else
                    w = u / A;
            }
            instance->SetImageXScale(u / o);
            instance->SetImageYScale(w / m);
            if (f.keepAspect) {
                // Centres the fitted size by moving the offset half the spare room: with w = 100
                // in a box 200 high, y grows by 50.
                x -= (u - boxW) * 0.5f;
                y -= (w - boxH) * 0.5f;
            }
        } else {
            instance->SetImageXScale(u / o);
            if (f.keepAspect) {
                // The height copies the scale just set for the width and may leave the box; the
                // shift below centres it either way, moving y up when it is too tall.
                instance->SetImageYScale(instance->i_imagescalex);
                y -= (m * instance->i_imagescaley - boxH) * 0.5f;
            }
        }
    } else if (f.stretchHeight && s && Usable(o, m)) {
        // The same with the axes swapped: the height sets the scale, and the width follows it and
        // is centred.
        instance->SetImageYScale(boxH / m);
        if (f.keepAspect) {
            instance->SetImageXScale(instance->i_imagescaley);
            x -= (o * instance->i_imagescalex - boxW) * 0.5f;
        }
    }
    float px, py;
    // Runs after the centring shifts, which reach the position through the x and y offsets.
    UILayer_AnchorPoint(box, x, y, f, &px, &py);
    instance->SetPosition(px, py);
    if (clipEnabled)
        SetClip(e, clip);
}

}  // namespace qf::uilayer
