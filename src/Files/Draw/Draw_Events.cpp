/*
 * Sends one draw event through the current room's layers, starting at the room's last layer and
 * following prev. Draw_LayerEvent and Draw_PreDrawEvent each fill a Walk and pass it to RunEvent,
 * which visits the layer of a single instance when that is enough and walks the layers otherwise.
 * Handlers run between LayerBegin and LayerEnd, which undo each other in mirrored order. Layer
 * scripts and effect calls borrow the shared error event context and restore it afterwards.
 * Pre-Draw also tells its caller whether the screen was cleared.
 */
#include "Files/Draw/Draw_Layers.h"

#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Draw_Shape.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Script/Script_Main.h"
#include "Files/ShaderEffects/Shader_Effects.h"

#include <cstring>

// Counts how RunEvent did its work: full walks against single-instance shortcuts. A run that finds
// no room or no live instance adds to neither.
DrawEventStats g_DrawEventStats;

namespace {

constexpr uint32_t kRemoved = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_TIMED_DESTROY;  // 0x100001
constexpr uint32_t kRunningLayerScript = 0x400;

inline bool HasEvent(const CInstance* i, int32_t type, int32_t subtype)
{
    return i->pObject && i->pObject->HasEvent(type, subtype);
}
inline bool HasEffect(const CLayer* layer) { return Draw_LayerHasEffect(layer); }

// The current-event triple while a layer script or effect call runs.
class EventTripleScope {
public:
    // The old triple is saved by the initialisers before the body overwrites it. Note the orders:
    // this constructor takes the object first, Error_SetEventContext takes it last.
    EventTripleScope(int32_t object, int32_t type, int32_t subtype)
        : m_object(g_ErrorEventContext.objectIndex), m_type(g_ErrorEventContext.eventType),
          m_subtype(g_ErrorEventContext.eventNumber)
    {
        Error_SetEventContext(type, subtype, object);
    }
    // Restoring in the destructor covers the early returns of Draw_RunLayerScript, and nested
    // scopes unwind in the right order.
    ~EventTripleScope()
    {
        Error_SetEventContext(m_type, m_subtype, m_object);
    }
    EventTripleScope(const EventTripleScope&) = delete;
    EventTripleScope& operator=(const EventTripleScope&) = delete;

private:
    int32_t m_object, m_type, m_subtype;
};

// A built-in by name, its index remembered while the table keeps it there.
void CallBuiltin(const char* name, int32_t* cache, int argc, RValue* args)
{
    // The cached index is trusted after comparing the name found there, so a table that has
    // changed leads to a new search and not to a call of the wrong function.
    const BuiltinFunction* f = Code_FunctionGetBuiltin(*cache);
    if (!f || std::strcmp(f->name, name) != 0) {
        *cache = Code_FunctionFindBuiltin(name);
        f = Code_FunctionGetBuiltin(*cache);
        if (!f)
            return;
    }
    RValue result;
    f->routine(result, nullptr, nullptr, argc, args);
    result.FreeValue();
}

// The walk's options: Pre-Draw differs from the other events in these.
struct Walk {
    // The mask is tested against a layer's kind bits; Pre-Draw skips that test.
    int32_t type, subtype, mask;
    bool preDraw;  // every layer, scripts always, no camera hooks or depth
    bool clear;    // Pre-Draw: clear before the first event
    bool cleared;
};

void Perform(Walk& w, CInstance* instance)
{
    // The clear waits for the first handler that really runs. If none does, nothing is cleared and
    // the caller learns so from the false result. The colour keeps its low 24 bits and gets full
    // alpha: 0x00123456 becomes 0xFF123456.
    if (w.clear && !w.cleared) {
        Draw_Clear(0xFF000000u | (GR_Window_GetColour() & 0xFFFFFFu));
        w.cleared = true;
    }
    PerformEvent_Guarded(instance, instance, w.type, w.subtype);
}

void LayerBegin(const Walk& w, CLayer* layer, bool scripts)
{
    if (!w.preDraw)
        layer->PreDraw();
    if (HasEffect(layer))
        Draw_LayerEffectCall(layer, "layer_begin", w.type, w.subtype);
    Draw_SetLayerShader(layer->shader);
    if (scripts)
        Draw_RunLayerScript(layer->id, layer->beginScript, w.type, w.subtype);
    // Set last, after the effect and the script have run, so the layer's depth is in force when
    // its instances draw.
    if (!w.preDraw)
        Draw_SetLayerDepth(layer);
}

// Runs the steps of LayerBegin backwards: the script ends while the layer's shader is still set,
// and the effect ends after it is reset. The reset is skipped for -1, for which LayerBegin set no
// shader.
void LayerEnd(const Walk& w, CLayer* layer, bool scripts)
{
    if (scripts)
        Draw_RunLayerScript(layer->id, layer->endScript, w.type, w.subtype);
    if (layer->shader != -1)
        Draw_ResetLayerShader();
    if (HasEffect(layer))
        Draw_LayerEffectCall(layer, "layer_end", w.type, w.subtype);
    if (!w.preDraw)
        layer->PostDraw();
}

// The one instance in the game with the event, when there is exactly one:
// 1 found (candidate set), 0 none live, -1 more than one (walk them all).
int32_t FindSoleInstance(int32_t type, int32_t subtype, CInstance** candidate)
{
    const int32_t n = ObjectLists_Count(type, subtype);
    if (n < 1)
        return 0;
    const int32_t* items = ObjectLists_Items(type, subtype);
    for (int32_t i = 0; i < n; ++i) {
        const CObject* object = Object_Lookup(items[i]);
        if (!object)
            continue;
        CInstance* first = object->FirstInstance();
        if (!first || (first->m_Instflags & kRemoved))
            continue;
        // The shortcut needs a single listed object as well as a single instance. With two objects
        // listed, one live instance is enough to answer -1, and the full walk sorts it out.
        if (n == 1 && !object->NextInstance(first)) {
            *candidate = first;
            return 1;
        }
        return -1;
    }
    return 0;
}

void FullWalk(CRoom* room, Walk& w, bool scripts)
{
    ++g_DrawEventStats.fullWalks;
    for (CLayer* layer = room->lastLayer; layer; layer = layer->prev) {
        if (!layer->visible || (!w.preDraw && !(layer->kind & w.mask)))
            continue;
        LayerBegin(w, layer, scripts);
        const bool roomLayer = layer->kind == LAYER_KIND_ROOM;
        for (CLayerElement* e = layer->elements.first; e; e = e->next) {
            if (e->Kind() != LAYER_ELEMENT_INSTANCE) {
                // Room layers keep their instance elements first.
                if (roomLayer)
                    break;
                continue;
            }
            CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
            if (!instance)
                continue;
            // Ends the layer's element loop, which relies on room layers listing deactivated
            // instances after the active ones.
            if (instance->IsDeactivated() && roomLayer)
                break;
            if (Instance_IsDrawable(instance->m_Instflags) && HasEvent(instance, w.type, w.subtype)) {
                Perform(w, instance);
                // An event that took the element off its layer leaves no
                // list to follow.
                if (e->layer != layer)
                    break;
            }
        }
        // The breaks above leave just the element loop, so a layer that was begun is also ended.
        LayerEnd(w, layer, scripts);
    }
}

bool RunEvent(const GRCullRect& rect, Walk& w)
{
    Graphics_SetViewCullRect(rect);
    CRoom* room = g_pCurrentRoom;
    if (!room)
        return false;
    // Without a script runner, a lone instance needs just its own layer. With one, the shortcut is
    // ruled out, because layers without instances may have scripts to run.
    if (!Layer_ScriptRunner()) {
        CInstance* candidate = nullptr;
        const int32_t found = FindSoleInstance(w.type, w.subtype, &candidate);
        if (found == 0)
            return false;
        if (found == 1) {
            ++g_DrawEventStats.shortcuts;
            CLayer* layer = room->GetLayerById(candidate->i_layer);
            if (!layer || !layer->visible || (!w.preDraw && !(layer->kind & w.mask)))
                return false;
            LayerBegin(w, layer, w.preDraw);
            // Tested again because the begin step may have run effect or script code that changed
            // the instance.
            if (Instance_IsDrawable(candidate->m_Instflags) && HasEvent(candidate, w.type, w.subtype))
                Perform(w, candidate);
            LayerEnd(w, layer, w.preDraw);
            return w.cleared;
        }
        FullWalk(room, w, w.preDraw);
        return w.cleared;
    }
    FullWalk(room, w, true);
    return w.cleared;
}

}  // namespace

bool Draw_LayerHasEffect(const CLayer* layer)
{
    return layer->effect.Kind() != VALUE_UNDEFINED && layer->effectEnabled;
}

void Draw_SetLayerDepth(const CLayer* layer)
{
    GR_SetClampedDepth(g_LayerForceDrawDepth ? g_LayerForcedDepth : float(layer->depth));
}

void Draw_RunLayerScript(int32_t layerId, const RValue& value, int32_t type, int32_t subtype)
{
    const uint32_t kind = value.Kind();
    // The unset constant is masked because Kind() is compared in its masked form.
    if (kind == VALUE_UNDEFINED || kind == VALUE_NULL || kind == (VALUE_UNSET & KIND_MASK))
        return;
    EventTripleScope triple(layerId, type, subtype);
    RValue result;
    // A method is called on the global object and does not need the runner instance.
    if (kind == VALUE_OBJECT && value.obj && value.obj->IsMethod()) {
        Method_Call(Code_ObjectAsInstance(g_pGlobalObject), result, value, 0, nullptr);
        result.FreeValue();
        return;
    }
    const int32_t index = Value_ToInt32(&value);
    if (index == -1)
        return;
    CInstance* runner = Layer_EnsureScriptRunner();
    if (!runner)
        return;
    // The flag and the layer id mark the runner while the script runs; both are taken back right
    // after it.
    runner->m_Instflags |= kRunningLayerScript;
    runner->i_layer = layerId;
    // Script numbers below 100000 are shifted up: 7 becomes 100007, while 100007 stays as it is.
    Script_Perform(index < 100000 ? index + 100000 : index, runner, runner, 0, &result, nullptr);
    runner->m_Instflags &= ~kRunningLayerScript;
    runner->i_layer = -1;
    result.FreeValue();
}

void Draw_LayerEffectCall(CLayer* layer, const char* name, int32_t type, int32_t subtype)
{
    if (!layer || !name)
        return;
    ZRObjectBase* host = EffectInstance_GetHost(layer->effect);
    if (!host)
        return;
    EventTripleScope triple(layer->id, type, subtype);
    RValue id = RValue::Int32(layer->id);
    Effect_CallMethod(host, name, 1, &id);
}

void Draw_SetLayerShader(int32_t shaderId)
{
    static int32_t s_index = -1;
    if (shaderId == -1)
        return;
    RValue arg = RValue::Real(shaderId);
    CallBuiltin("shader_set", &s_index, 1, &arg);
}

void Draw_ResetLayerShader()
{
    static int32_t s_index = -1;
    CallBuiltin("shader_reset", &s_index, 0, nullptr);
}

void Draw_LayerEvent(const GRCullRect& rect, int32_t type, int32_t subtype, int32_t mask)
{
    Walk w{type, subtype, mask, false, false, false};
    RunEvent(rect, w);
}

bool Draw_EventMayRun(int32_t type, int32_t subtype)
{
    // The candidate is ignored here. Both 1 and -1 count as "may run", so true does not promise
    // that a handler will be called.
    CInstance* candidate = nullptr;
    return Layer_ScriptRunner() || FindSoleInstance(type, subtype, &candidate) != 0;
}

bool Draw_PreDrawEvent(const GRCullRect& rect, int32_t type, int32_t subtype, bool clear)
{
    Walk w{type, subtype, ~0, true, clear, false};
    return RunEvent(rect, w);
}
