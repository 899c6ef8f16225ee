// The effects manager's room and frame side: binding every room's layers
// to their effects at game start, the room start and end calls, the
// per-frame step and the pool of temporary surfaces.
//
// The pool keeps surfaces by exact size. A record is in use between
// Acquire and Release; a released record stays through the frame it was
// released in and the next, so a filter used every frame reuses its
// surface and one whose size changed has the old surface freed by the
// step two frames after its last use.
#include "Files/ShaderEffects/Shader_Effects.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

struct TempSurface {
    uint32_t width, height;
    int32_t surface;
    int32_t released;  // frame of the last release, -1 before the first
    bool inUse;
};

struct ManagerState {
    CInstance* scriptRunner = nullptr;
    int32_t frame = 0;
    std::vector<TempSurface> pool;
    bool bound = false;
};
ManagerState g;

bool StartsWith(const char* text, const char* prefix)
{
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void SetSingleLayer(EffectInstance* effect, bool single)
{
    if (!effect->host)
        return;
    const RValue flag = RValue::Int32(single ? 1 : 0);
    effect->host->SetValueByName(kEffectSingleLayerMember, &flag, kMemberFlags);
}

void PutOnLayer(CRoom* room, CLayer* layer, EffectInstance* effect)
{
    RValue value;
    value.AssignObject(effect);
    Layer_SetFX(layer, value);
    room->AddFxLayer(layer->id);
}

void BindRoom(CRoom* room)
{
    for (CLayer* layer = room->firstLayer; layer; layer = layer->next) {
        if (const LayerFxInfo* info = layer->fxInfo) {
            EffectInstance* effect = EffectsManager::CreateEffect(info->typeName);
            if (!effect)
                continue;
            PutOnLayer(room, layer, effect);
            for (int32_t i = 0; i < info->paramCount; ++i) {
                const LayerFxParam& p = info->params[i];
                effect->SetParameterFromData(p.name, p.valueType, p.valueCount, p.values);
            }
            SetSingleLayer(effect, info->singleLayerOnly);
        } else if (StartsWith(layer->name, "effect_") || StartsWith(layer->name, "filter_")) {
            if (layer->effect.Kind() != VALUE_UNDEFINED)
                continue;
            const std::string type = std::string("_") + layer->name;
            EffectInstance* effect = EffectsManager::CreateEffect(type.c_str());
            if (!effect)
                continue;
            PutOnLayer(room, layer, effect);
            SetSingleLayer(effect, false);
        }
    }
}

// Every room that holds layers: the definitions and the running copies.
template <typename Visit>
void ForEachRoom(Visit visit)
{
    for (int32_t i = 0; i < Room_GetCount(); ++i)
        if (CRoom* room = Room_Get(i))
            visit(room);
    for (int32_t i = 0; i < RoomArray_Length(); ++i)
        if (CRoom* room = RoomArray_Get(i); room && room != Room_Get(i))
            visit(room);
}

}  // namespace

void EffectsManager::RoomStart()
{
    if (g.bound)
        return;
    if (g.scriptRunner)
        GC_RemoveFromContainer(Instance_AsObject(g.scriptRunner));
    g.scriptRunner = new CInstance(0.0f, 0.0f, 0, g_InternalObjectIndex, false);
    GC_AddToRootContainer(Instance_AsObject(g.scriptRunner));
    for (int32_t i = 0; i < Room_GetCount(); ++i)
        if (CRoom* room = Room_Get(i))
            BindRoom(room);
    g.bound = true;
}

void EffectsManager::CallLayerEvent(CRoom* room, const char* event, bool visibleOnly)
{
    // Recorded for the tests of the room change's order.
    CallLog_Record("EffectsManager::CallLayerEvent");
    if (!room)
        room = g_pCurrentRoom;
    if (!room || !event)
        return;
    // A host method may change the list.
    const std::vector<int32_t> ids = room->fxLayers;
    for (const int32_t id : ids) {
        CLayer* layer = room->GetLayerById(id);
        if (!layer || (visibleOnly && !layer->visible))
            continue;
        Effect_CallMethod(EffectInstance_GetHost(layer->effect), event, 0, nullptr);
    }
}

void EffectsManager::StepEffects(CRoom* room)
{
    // Recorded for the tests of the update's order.
    CallLog_Record("EffectsManager::StepEffects");
    if (!room)
        room = g_pCurrentRoom;
    if (room) {
        const std::vector<int32_t> ids = room->fxLayers;
        for (const int32_t id : ids) {
            CLayer* layer = room->GetLayerById(id);
            if (!layer)
                continue;
            layer->effectEnabled = layer->effectEnabledRequested;
            EffectInstance* effect = EffectInstance_FromValue(layer->effect);
            if (!layer->visible || !layer->effectEnabled || !effect || effect->lastStepFrame == g.frame)
                continue;
            // One effect on several layers steps once a frame.
            effect->lastStepFrame = g.frame;
            Effect_CallMethod(effect->host, "step", 0, nullptr);
        }
    }
    for (size_t i = 0; i < g.pool.size();) {
        const TempSurface& t = g.pool[i];
        if (GR_Surface_Exists(t.surface) && (t.inUse || int64_t(g.frame) - int64_t(t.released) <= 1)) {
            ++i;
            continue;
        }
        if (GR_Surface_Exists(t.surface))
            GR_Surface_Free(t.surface, false);
        g.pool[i] = g.pool.back();
        g.pool.pop_back();
    }
    g.frame = g.frame == INT32_MAX ? 0 : g.frame + 1;
}

void EffectsManager::ClearRoomEffects()
{
    const RValue none = RValue::Undefined();
    ForEachRoom([&](CRoom* room) {
        for (const int32_t id : room->fxLayers)
            if (CLayer* layer = room->GetLayerById(id))
                Layer_SetFX(layer, none);
        room->ClearFxLayers();
    });
    if (g.scriptRunner)
        GC_RemoveFromContainer(Instance_AsObject(g.scriptRunner));
    g.scriptRunner = nullptr;
    for (const TempSurface& t : g.pool)
        if (GR_Surface_Exists(t.surface))
            GR_Surface_Free(t.surface, false);
    std::vector<TempSurface>().swap(g.pool);
    g.bound = false;
}

int32_t EffectsManager::AcquireTempSurface(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return -1;
    for (TempSurface& t : g.pool)
        if (!t.inUse && t.width == uint32_t(width) && t.height == uint32_t(height) && GR_Surface_Exists(t.surface)) {
            t.inUse = true;
            return t.surface;
        }
    // A filter draws colour only: no depth buffer.
    const bool depth = GR_Surface_GetDepthEnabled();
    GR_Surface_SetDepthEnabled(false);
    const int32_t surface = GR_Surface_Create(width, height, -1, 6);
    GR_Surface_SetDepthEnabled(depth);
    if (surface < 0)
        return -1;
    g.pool.push_back({uint32_t(width), uint32_t(height), surface, -1, true});
    return surface;
}

void EffectsManager::ReleaseTempSurface(int32_t surface)
{
    for (TempSurface& t : g.pool)
        if (t.surface == surface && t.inUse) {
            t.inUse = false;
            t.released = g.frame;
        }
}

int32_t EffectsManager::Frame() { return g.frame; }
int32_t EffectsManager::PooledSurfaceCount() { return int32_t(g.pool.size()); }
bool EffectsManager::Bound() { return g.bound; }
CInstance* EffectsManager::ScriptRunner() { return g.scriptRunner; }
