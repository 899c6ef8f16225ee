/*
 * Manages what a layer record owns: its effect description, name, script values, element list and
 * draw and animation orders. A script value is written through StoreScriptValue, which ties
 * structs and methods to a collector handle so that they stay alive while the layer holds them.
 * PreDraw and PostDraw bracket the drawing of a UI layer and share the viewport and view saved in
 * the record. Records come from a pool, and ids from counters kept apart from it. Layers that
 * outlive their room wait in a parked list until Layer_FreePending enters them into another room
 * or Layer_FreeDetached disposes of them.
 */
#include "Files/Room/Room_Layer.h"
#include "Files/Base/Base_ImageRead.h"

#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Main.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>

namespace {

// Holds the last layer id handed out, while s_elementIdCounter holds the next element id to hand
// out.
int32_t s_layerIdCounter = 0;
int32_t s_layerIdFloor = 0;
int32_t s_elementIdCounter = 0;

// UI layers between two rooms, in the order they left.
CLayer* s_detachedFirst = nullptr;
CLayer* s_detachedLast = nullptr;

// Gives null both for a null text and when memory runs out; otherwise the caller owns the copy.
char* CopyText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

// The type and count must still describe the values here, since they decide whether texts are
// freed one by one first. The reset at the end leaves nothing to free twice.
void FreeParam(LayerFxParam& param)
{
    MEM_FREE(param.name);
    if (param.valueType == LAYER_FX_TEXTURE && param.values) {
        char** texts = static_cast<char**>(param.values);
        for (int32_t i = 0; i < param.valueCount; ++i)
            MEM_FREE(texts[i]);
    }
    MEM_FREE(param.values);
    param = LayerFxParam{};
}

}  // namespace

// ---- Effect description ----

LayerFxInfo::~LayerFxInfo() { Free(); }

void LayerFxInfo::Free()
{
    MEM_FREE(typeName);
    typeName = nullptr;
    for (int32_t i = 0; i < paramCount && params; ++i)
        FreeParam(params[i]);
    MEM_FREE(params);
    params = nullptr;
    paramCount = 0;
}

// The old contents go before the source is read, so the source must be another object.
bool LayerFxInfo::CopyFrom(const LayerFxInfo& other)
{
    Free();
    singleLayerOnly = other.singleLayerOnly;
    typeName = CopyText(other.typeName);
    if (other.paramCount <= 0 || !other.params)
        return true;
    params = static_cast<LayerFxParam*>(MEM_ALLOC(sizeof(LayerFxParam) * uint64_t(other.paramCount)));
    if (!params)
        return false;
    // Set before the entries are filled, so that a Free from inside the loop walks the whole
    // array. Entries not reached yet must then read as empty, which is why the array does not come
    // from the NOZERO allocation.
    paramCount = other.paramCount;
    for (int32_t i = 0; i < paramCount; ++i) {
        const LayerFxParam& from = other.params[i];
        LayerFxParam& to = params[i];
        to.name = CopyText(from.name);
        to.valueType = from.valueType;
        // The count is copied even when no values follow; FreeParam therefore tests the values
        // pointer before it walks texts.
        to.valueCount = from.valueCount;
        if (from.valueCount <= 0 || !from.values)
            continue;
        const uint64_t n = uint64_t(from.valueCount);
        if (from.valueType == LAYER_FX_TEXTURE) {
            auto** texts = static_cast<char**>(MEM_ALLOC(sizeof(char*) * n));
            if (!texts) {
                Free();
                return false;
            }
            for (uint64_t k = 0; k < n; ++k)
                texts[k] = CopyText(static_cast<char* const*>(from.values)[k]);
            to.values = texts;
        } else {
            // Three bools take 3 bytes, three floats or ints 12.
            const uint64_t bytes = from.valueType == LAYER_FX_BOOL ? n : 4 * n;
            to.values = MEM_ALLOC_NOZERO(bytes);
            if (!to.values) {
                Free();
                return false;
            }
            std::memcpy(to.values, from.values, bytes);
        }
    }
    return true;
}

// ---- The layer's collector handle ----

// Lets the collector see the struct and method values a layer holds: its
// marking marks the layer's script values; rooted while the collector runs.
class Layer_GCProxy : public ZRObjectBase {
public:
    explicit Layer_GCProxy(CLayer* owner) : ZRObjectBase(0, VALUE_UNSET), layer(owner)
    {
        EnterCollector(OBJECT_KIND_CONTAINER);
        className = "Layer_GCProxy";
        if (g_GCActive)
            GC_AddToRootContainer(this);
    }
    ~Layer_GCProxy() override { layer = nullptr; }
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override
    {
        const bool marked = ZRObjectBase::Mark(markBits, slotCapacity);
        // The layer's values are passed on only when the base marking returns true and the handle
        // is still attached; after Detach it keeps none of them alive.
        if (marked && layer) {
            GC_MarkValue(&layer->beginScript, this);
            GC_MarkValue(&layer->endScript, this);
            GC_MarkValue(&layer->effect, this);
        }
        return marked;
    }
    // The slots go at once on the main thread, through the context on the
    // sweep thread; the proxy is not pooled.
    void Free(bool keepMap) override
    {
        ReleaseMapOnThread(keepMap, nullptr);
        delete this;
    }
    void FreeOnThread(bool keepMap, GCReleaseContext* context) override
    {
        ReleaseMapOnThread(keepMap, context);
        delete this;
    }
    // The layer's contents are going: the handle no longer reaches it.
    void Detach()
    {
        // The handle is not deleted here, as the collector may still know it; the caller drops its
        // own pointer, as FreeContents does.
        layer = nullptr;
        GC_RemoveFromContainer(this);
    }

    CLayer* layer;
};

Layer_GCProxy* Layer_GetScriptHandle(CLayer* layer)
{
    if (!layer)
        return nullptr;
    if (!layer->scriptHandle) {
        auto* handle = new Layer_GCProxy(layer);
        // A negative slot means the collector did not take the handle. The layer stays without
        // one, and the next call tries again.
        if (handle->gcSlot < 0) {
            delete handle;
            return nullptr;
        }
        layer->scriptHandle = handle;
    }
    return layer->scriptHandle;
}

void Layer_CopyScriptValue(RValue* target, const RValue& source)
{
    // The copy raises a string's or array's count (and records the owner
    // context of an array); an object also passes the write barrier.
    *target = source;
    if ((source.kind & KIND_MASK) == VALUE_OBJECT && source.obj)
        if (ZRObjectBase* owner = ContextStack_Top())
            GC_WriteBarrier(owner, source.obj);
}

void CLayer::StoreScriptValue(RValue* slot, const RValue& value)
{
    // The handle must exist before the scope below reads it. Other kinds of value do not create
    // one, but use it when it is there.
    if ((value.kind & KIND_MASK) == VALUE_OBJECT && value.obj)
        Layer_GetScriptHandle(this);
    ContextStackScope owner(scriptHandle);
    Layer_CopyScriptValue(slot, value);
}

namespace {

// Tells a runnable script from the "none" value: the default real -1 gives false, while index 0
// gives true. A string or undefined gives false without being converted.
bool NamesScript(const RValue& script)
{
    const uint32_t kind = script.kind & KIND_MASK;
    if (kind == VALUE_OBJECT)
        return script.obj && script.obj->IsMethod();
    // The index is the low 32 bits read as signed, so 0xFFFFFFFF there is -1 and names nothing,
    // whatever the high half holds.
    if (kind == VALUE_REF)
        return static_cast<int32_t>(script.v64 & 0xFFFFFFFF) >= 0;
    if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64 && kind != VALUE_BOOL)
        return false;
    return Value_ToInt32(&script) >= 0;
}

}  // namespace

void CLayer::SetBeginScript(const RValue& value)
{
    // A refused value leaves the stored one.
    if (Script_CheckReference(value, "layer_script_begin"))
        StoreScriptValue(&beginScript, value);
}

void CLayer::SetEndScript(const RValue& value)
{
    if (Script_CheckReference(value, "layer_script_end"))
        StoreScriptValue(&endScript, value);
}

bool CLayer::HasBeginScript() const { return NamesScript(beginScript); }
bool CLayer::HasEndScript() const { return NamesScript(endScript); }

namespace {

// PreDraw and PostDraw both ask this, so the viewport is put back under the same condition it was
// changed, provided the room and current view stay the same between them.
const CRoomView* DrawnView()
{
    const CRoom* room = g_pCurrentRoom;
    if (!room || !room->viewsEnabled || g_ViewCurrent < 0 || g_ViewCurrent >= 8)
        return nullptr;
    return &room->views[g_ViewCurrent];
}

}  // namespace

void CLayer::PreDraw()
{
    if (kind != LAYER_KIND_UI)
        return;
    const GRRect viewport = GR_GetViewport();
    savedViewport[0] = viewport.x;
    savedViewport[1] = viewport.y;
    savedViewport[2] = viewport.width;
    savedViewport[3] = viewport.height;
    CCamera* camera = CCameraManager::GetActiveCamera();
    if (camera) {
        // The begin script may move or resize the view, so the matrices are updated after it and
        // the view is saved last.
        camera->RunBeginScript();
        camera->UpdateMatrices();
        savedView[0] = camera->GetViewX();
        savedView[1] = camera->GetViewY();
        savedView[2] = camera->GetViewWidth();
        savedView[3] = camera->GetViewHeight();
    }
    const CRoomView* view = DrawnView();
    if (!view)
        return;
    const float sx = g_ApplicationSurface.scaleX, sy = g_ApplicationSurface.scaleY;
    // With an application surface scale of 1.5, a port at 100, 50 sized 400 by 300 becomes a
    // viewport at 150, 75 sized 600 by 450. The camera set up below still spans the unscaled view
    // size.
    GR_SetViewport(int32_t(float(view->portX) * sx), int32_t(float(view->portY) * sy),
                   int32_t(float(view->portWidth) * sx), int32_t(float(view->portHeight) * sy));
    const float w = camera ? savedView[2] : float(view->portWidth);
    const float h = camera ? savedView[3] : float(view->portHeight);
    Draw_SetupTargetCamera(0.0f, 0.0f, w, h, 0.0f, camera);
}

// Relies on the values PreDraw saved, so the two must be called as a pair. The camera part runs
// even without a drawn view, because PreDraw has run the begin script by then.
void CLayer::PostDraw()
{
    if (kind != LAYER_KIND_UI)
        return;
    if (DrawnView())
        GR_SetViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    if (CCamera* camera = CCameraManager::GetActiveCamera()) {
        camera->RunEndScript();
        // Only the size is truncated, so a saved width of 640.75 is restored as 640; the position
        // keeps its fraction.
        Draw_SetupTargetCamera(savedView[0], savedView[1], float(Layer_TruncateToInt(savedView[2])),
                               float(Layer_TruncateToInt(savedView[3])), 0.0f, camera);
    }
}

void Layer_SetFX(CLayer* layer, const RValue& value)
{
    if (layer)
        layer->StoreScriptValue(&layer->effect, value);
}

// ---- The layer record ----

CLayer::CLayer()
{
    beginScript.FromReal(-1.0);
    endScript.FromReal(-1.0);
    effect = RValue::Undefined();
}

CLayer::~CLayer() { FreeContents(); }

// The old name is freed before the text is copied, so the text must not point into the layer's own
// name. A name inside the game data file is replaced but not freed.
void CLayer::SetOwnedName(const char* text)
{
    if (name && !WAD_ContainsPointer(name))
        MEM_FREE(const_cast<char*>(name));
    name = CopyText(text);
}

void CLayer::FreeContents()
{
    if (name && !WAD_ContainsPointer(name))
        MEM_FREE(const_cast<char*>(name));
    name = nullptr;
    delete fxInfo;
    fxInfo = nullptr;
    if (scriptHandle) {
        scriptHandle->Detach();
        scriptHandle = nullptr;
    }
    // Must come before the elements are returned, because it hands animated values back to their
    // records.
    LayerAnimation_Free(animationOrder);
    // Elements still listed go back to their pools (owned kind data first).
    while (CLayerElement* element = elements.first) {
        // The head moves on before the element is returned, since its link cannot be relied on
        // afterwards.
        elements.first = element->next;
        LayerElement_Return(element);
    }
    elements = LayerElementList{};
    MEM_FREE(drawOrder.entries);
    drawOrder = LayerDrawOrder{};
}

// Rebuilds the record at the same address, so pointers to it stay valid. The list links become
// null too, so the layer must already be out of any list.
void CLayer::Reset()
{
    this->~CLayer();
    new (this) CLayer();
}

// ---- Ids ----

int32_t Layer_NewId()
{
    // With the counter at 5 and the floor at 100 this gives 101, then 102.
    s_layerIdCounter = std::max(s_layerIdCounter, s_layerIdFloor) + 1;
    return s_layerIdCounter;
}

void Layer_RaiseIdFloor(int32_t id) { s_layerIdFloor = std::max(s_layerIdFloor, id); }
// Unlike Layer_RaiseIdFloor this can lower the floor; ids still do not repeat, because the counter
// keeps its own value.
void Layer_SetMinimumId(int32_t floor) { s_layerIdFloor = floor; }
int32_t LayerElement_NewId() { return s_elementIdCounter++; }

// ---- Pool ----

CLayer* Layer_Take() { return LayerPool().Take(); }

void Layer_Return(CLayer* layer)
{
    if (layer)
        LayerPool().Return(layer);
}

// ---- UI layers between rooms ----

void Layer_DetachForNextRoom(CLayer* layer)
{
    // Both links are overwritten, so the layer must have left its room's list before this call.
    layer->next = nullptr;
    layer->prev = s_detachedLast;
    if (s_detachedLast)
        s_detachedLast->next = layer;
    else
        s_detachedFirst = layer;
    s_detachedLast = layer;
}

CLayer* Layer_FirstDetached() { return s_detachedFirst; }


void Layer_FreePending(CRoom* room)
{
    // Dropping them without a room would lose the layers and their elements.
    if (!room)
        return;
    while (CLayer* layer = s_detachedLast) {
        s_detachedLast = layer->prev;
        if (s_detachedLast)
            s_detachedLast->next = nullptr;
        else
            s_detachedFirst = nullptr;
        // The parked list and the room's list use the same two links, so they are read above and
        // cleared before InsertLayer sets them.
        layer->next = layer->prev = nullptr;
        room->InsertLayer(layer);
        for (CLayerElement* element = layer->elements.first; element; element = element->next) {
            // An instance element is entered twice, here by its own id and below by the id of its
            // instance.
            room->elementMap.Insert(element->id, element);
            if (element->Kind() == LAYER_ELEMENT_INSTANCE)
                room->instanceElementMap.Insert(static_cast<CLayerInstanceElement*>(element)->instanceId, element);
            else if (element->Kind() == LAYER_ELEMENT_SEQUENCE)
                room->AddSequenceElementId(element->id);
        }
    }
}

void Layer_FreeDetached()
{
    if (!s_detachedFirst)
        return;
    // A temporary room takes the parked layers, so they are cleared the same way as those of a
    // real room and the parked list ends empty.
    CRoom scratch;
    Layer_FreePending(&scratch);
    scratch.ClearLayers(false);
}

bool g_LayerForceDrawDepth = false;
float g_LayerForcedDepth = 0.0f;
