// The room's frame upkeep: queued activation changes move instances between
// the two lists and their elements to the matching end of their layer;
// layers scroll and their elements animate; scheduled destroys are carried
// out and instances marked destroyed are freed.
#include "Files/Background/Background_Main.h"
#include "Files/Base/Base_CallLog.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sequence/Sequence_Head.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// Puts the instance on the list its requested state names.
void ApplyActivation(void* user, CInstance* instance)
{
    CRoom* room = static_cast<CRoom*>(user);
    const uint32_t flags = instance->m_Instflags;
    const bool wantsDeactivated = (flags & INSTANCE_FLAG_DEACTIVATED) != 0;
    const bool onDeactivated = (flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) != 0;
    if (wantsDeactivated && !onDeactivated && room->active.Contains(instance)) {
        room->DeactivateInstance(instance);
        room->ResortInstanceElement(instance);
    } else if (!wantsDeactivated && onDeactivated && room->deactivated.Contains(instance)) {
        room->ActivateInstance(instance);
        room->ResortInstanceElement(instance);
    }
}

// One correction a frame, no modulo: an index far outside comes back over
// several frames.
inline float WrapOnce(float index, float frames)
{
    if (index >= frames)
        return index - frames;
    if (index < 0.0f)
        return index + frames;
    return index;
}

// What the pass asks of the sprite table about one sprite. Neighbouring
// elements mostly share a sprite, and nothing the pass runs changes the
// table, so the last answer is kept (in registers) instead of asking again
// (a skeletal sprite would build and free a skeleton on every frame count
// asked).
struct SpriteAnswer {
    int32_t index = INT32_MIN;
    CSprite* sprite = nullptr;
    float frames = 0.0f;
    float perStep = 0.0f;  // a sprite element's frames a step before its image speed
};

SpriteAnswer AskSprite(int32_t index, float fps)
{
    SpriteAnswer a;
    a.index = index;
    a.sprite = Sprite_Get(index);
    a.frames = static_cast<float>(Sprite_GetFrameCount(index));
    if (a.sprite && fps != 0.0f)
        a.perStep = a.sprite->speed / (a.sprite->speedType == 1 ? 1.0f : fps);
    return a;
}

inline void AnimateBackground(LayerBackgroundData* b, float fps, SpriteAnswer& answer)
{
    float index = b->imageIndex;
    if (b->speedType == 1)
        index += b->imageSpeed;
    else if (fps != 0.0f)
        index += b->imageSpeed / fps;
    if (b->sprite != answer.index)
        answer = AskSprite(b->sprite, fps);
    b->imageIndex = WrapOnce(index, answer.frames);
}

void AnimateSequenceSprite(CLayerSpriteElement* e, CSprite* sprite, double clockFps)
{
    const float fps = static_cast<float>(clockFps);
    CSequence* sequence = sprite->sequence;
    const float per = sprite->speedType == 1 ? 1.0f : fps;
    if (per == 0.0f)
        return;  // no frame rate yet: the head stays
    const float previous = e->sequenceHeadPosition;
    e->sequenceHeadPosition += sequence->playbackSpeed / per * e->headDirection * e->imageSpeed;
    Sequence_WrapHeadPosition(sequence, &e->sequenceHeadPosition, &e->headDirection, nullptr, nullptr);
    if (CSequenceSpriteFramesTrack* frames = Sequence_SpriteFramesTrack(sequence))
        e->imageIndex = frames->GetImageIndexAt(e->sequenceHeadPosition);
    Sequence_GatherSpriteMessages(sequence, e->id, clockFps, e->imageSpeed, e->headDirection, previous,
                                  e->sequenceHeadPosition);
}

inline void AnimateSprite(CLayerSpriteElement* e, double clockFps, SpriteAnswer& answer)
{
    const float fps = static_cast<float>(clockFps);
    if (e->sprite != answer.index)
        answer = AskSprite(e->sprite, fps);
    CSprite* sprite = answer.sprite;
    if (sprite && sprite->sequence)
        AnimateSequenceSprite(e, sprite, clockFps);
    else if (fps != 0.0f && sprite)
        e->imageIndex = WrapOnce(e->imageIndex + answer.perStep * e->imageSpeed, answer.frames);
}

// A frame time or frame rate of 0 (or less) would make the frame infinite
// and the truncated frame index past the frame table: no advance then.
void AnimateTilemap(CLayerTilemapElement* e, double fps)
{
    const CBackground* set = Background_Get(e->tileSet);
    if (!set || set->framesPerTile < 1 || set->frameLengthMicroseconds <= 0 || !(fps > 0.0))
        return;
    const float step = static_cast<float>(1000000.0 / static_cast<double>(set->frameLengthMicroseconds) / fps);
    e->frame = std::fmod(e->frame + step, static_cast<float>(set->framesPerTile));
}

// The sweep of one list: every instance marked destroyed leaves the room
// and the tables, and is deleted unless the collector will reclaim it.
void FreeMarked(CRoom* room, RoomInstanceList& list)
{
    for (CInstance* instance = list.head; instance && g_InstancesMarkedDestroyed > 0;) {
        CInstance* next = instance->m_pNext;
        if (instance->m_Instflags & INSTANCE_FLAG_DESTROYED) {
            Object_RemovePendingInstance(instance);
            room->RemoveInstanceFromLayer(instance);
            room->CRoomInstances::RemoveInstance(instance);
            Room_ReleaseInstance(instance);
            --g_InstancesMarkedDestroyed;
        }
        instance = next;
    }
}

// The layer's animated order, gathered afresh when its list changed since;
// null when memory for it ran out. Following the list costs a load per
// element that waits on the one before; the runs are read in sequence.
const LayerAnimationOrder* LayerAnimation_Order(CLayer* layer)
{
    LayerAnimationOrder& order = layer->animationOrder;
    if (order.valid && order.changes == layer->elements.changes)
        return &order;
    order.valid = false;
    int32_t counts[LAYER_ANIMATED_RUNS] = {};
    auto runOf = [](const CLayerElement* e) {
        switch (e->Kind()) {
        case LAYER_ELEMENT_BACKGROUND: return int32_t(LAYER_ANIMATED_BACKGROUNDS);
        case LAYER_ELEMENT_SPRITE: return int32_t(LAYER_ANIMATED_SPRITES);
        case LAYER_ELEMENT_TILEMAP: return int32_t(LAYER_ANIMATED_TILEMAPS);
        case LAYER_ELEMENT_INSTANCE: return int32_t(LAYER_ANIMATED_INSTANCES);
        default: return -1;
        }
    };
    for (const CLayerElement* e = layer->elements.first; e; e = e->next)
        if (const int32_t run = runOf(e); run >= 0)
            ++counts[run];
    const int32_t total = counts[0] + counts[1] + counts[2] + counts[3];
    if (total > order.capacity) {
        void* grown = MEM_REALLOC(order.entries, sizeof(LayerAnimatedEntry) * uint64_t(total));
        if (!grown)
            return nullptr;
        order.entries = static_cast<LayerAnimatedEntry*>(grown);
        order.capacity = total;
    }
    int32_t fill[LAYER_ANIMATED_RUNS];
    order.runStart[0] = 0;
    for (int32_t run = 0; run < LAYER_ANIMATED_RUNS; ++run) {
        fill[run] = order.runStart[run];
        order.runStart[run + 1] = order.runStart[run] + counts[run];
    }
    order.lastAnimatedPlace = -1;
    int32_t place = 0;
    for (CLayerElement* e = layer->elements.first; e; e = e->next, ++place)
        if (const int32_t run = runOf(e); run >= 0) {
            LayerBackgroundData* settings =
                run == LAYER_ANIMATED_BACKGROUNDS ? static_cast<CLayerBackgroundElement*>(e)->settings : nullptr;
            order.entries[fill[run]++] = {e, settings, place};
            if (run != LAYER_ANIMATED_INSTANCES)
                order.lastAnimatedPlace = place;
        }
    order.changes = layer->elements.changes;
    order.valid = true;
    return &order;
}

// The walk along the list, for a layer whose animated order could not be
// kept (out of memory): the same work in list order.
void AnimateListed(CLayer* layer, double clockFps)
{
    const float fps = static_cast<float>(clockFps);
    SpriteAnswer sprites;
    for (CLayerElement* e = layer->elements.first; e; e = e->next) {
        switch (static_cast<LayerElementKind>(e->Kind())) {
        case LAYER_ELEMENT_BACKGROUND:
            if (LayerBackgroundData* b = static_cast<CLayerBackgroundElement*>(e)->settings)
                AnimateBackground(b, fps, sprites);
            break;
        case LAYER_ELEMENT_SPRITE: AnimateSprite(static_cast<CLayerSpriteElement*>(e), clockFps, sprites); break;
        case LAYER_ELEMENT_TILEMAP: AnimateTilemap(static_cast<CLayerTilemapElement*>(e), clockFps); break;
        case LAYER_ELEMENT_INSTANCE: {
            const CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
            if (layer->kind == LAYER_KIND_ROOM && instance && instance->IsDeactivated())
                return;
            break;
        }
        case LAYER_ELEMENT_OLD_TILE_ARRAY:
        case LAYER_ELEMENT_PARTICLE_SYSTEM:
        case LAYER_ELEMENT_TILE:
        case LAYER_ELEMENT_SEQUENCE:
        case LAYER_ELEMENT_TEXT: break;
        }
    }
}

// The end of a run's entries placed before the stop.
int32_t RunEnd(const LayerAnimationOrder* order, int32_t run, int32_t stop)
{
    const LayerAnimatedEntry* first = order->entries + order->runStart[run];
    const LayerAnimatedEntry* last = order->entries + order->runStart[run + 1];
    if (stop == INT32_MAX || first == last || last[-1].place < stop)
        return order->runStart[run + 1];
    const LayerAnimatedEntry* at =
        std::lower_bound(first, last, stop, [](const LayerAnimatedEntry& e, int32_t place) { return e.place < place; });
    return int32_t(at - order->entries);
}

}  // namespace

void CRoom::ReleaseDeactivatedInstances()
{
    CallLog_Record("CRoom::ReleaseDeactivatedInstances");
    Object_VisitQueuedDeactivated(ApplyActivation, this);
}

void CRoom::UpdateLayerAnimations()
{
    CallLog_Record("CRoom::UpdateLayerAnimations");
    const double clockFps = g_MainFrameClock.GetFps();
    const float fps = static_cast<float>(clockFps);
    for (CLayer* layer = firstLayer; layer; layer = layer->next) {
        layer->xOffset += layer->hSpeed;
        layer->yOffset += layer->vSpeed;
        const LayerAnimationOrder* order = LayerAnimation_Order(layer);
        if (!order) {
            AnimateListed(layer, clockFps);
            continue;
        }
        // Deactivated instances lie at the end of a room layer: the first
        // one that asks for it ends the layer's walk, so the elements
        // after it keep still. Only those before the last animated
        // element matter.
        int32_t stop = INT32_MAX;
        if (layer->kind == LAYER_KIND_ROOM)
            for (int32_t i = order->runStart[LAYER_ANIMATED_INSTANCES]; i < order->runStart[LAYER_ANIMATED_RUNS];
                 ++i) {
                const LayerAnimatedEntry& entry = order->entries[i];
                if (entry.place > order->lastAnimatedPlace)
                    break;
                const CInstance* instance = static_cast<CLayerInstanceElement*>(entry.element)->instance;
                if (instance && instance->IsDeactivated()) {
                    stop = entry.place;
                    break;
                }
            }
        const LayerAnimatedEntry* entries = order->entries;
        const int32_t* start = order->runStart;
        {
            SpriteAnswer answer;
            for (int32_t i = start[LAYER_ANIMATED_BACKGROUNDS], n = RunEnd(order, LAYER_ANIMATED_BACKGROUNDS, stop);
                 i < n; ++i)
                if (LayerBackgroundData* b = entries[i].settings)
                    AnimateBackground(b, fps, answer);
        }
        {
            SpriteAnswer answer;
            for (int32_t i = start[LAYER_ANIMATED_SPRITES], n = RunEnd(order, LAYER_ANIMATED_SPRITES, stop); i < n; ++i)
                AnimateSprite(static_cast<CLayerSpriteElement*>(entries[i].element), clockFps, answer);
        }
        for (int32_t i = start[LAYER_ANIMATED_TILEMAPS], n = RunEnd(order, LAYER_ANIMATED_TILEMAPS, stop); i < n; ++i)
            AnimateTilemap(static_cast<CLayerTilemapElement*>(entries[i].element), clockFps);
    }
}

void CRoom::ProcessTimedDestroys(int32_t afterEvents)
{
    CallLog_Record("CRoom::ProcessTimedDestroys");
    const int64_t limit = afterEvents ? Timing_GetCurrentFrame() + 1 : Timing_GetConfirmedFrame();
    if (g_InstancesPendingDestroy > 0)
        for (CInstance* instance = active.head; instance;) {
            CInstance* next = instance->m_pNext;
            const uint32_t flags = instance->m_Instflags;
            if ((flags & INSTANCE_FLAG_TIMED_DESTROY) && instance->i_timedDestroyFrame < limit) {
                if (flags & INSTANCE_FLAG_TIMED_DESTROY_EVENT) {
                    Command_Destroy(instance);
                } else {
                    PerformEvent_Guarded(instance, instance, EVENT_CLEANUP, 0);
                    instance->m_Instflags |= INSTANCE_FLAG_DESTROYED;
                    ++g_InstancesMarkedDestroyed;
                }
                --g_InstancesPendingDestroy;
            }
            instance = next;
        }
    const bool dropped = Collision_BeginMassFree(g_InstancesMarkedDestroyed);
    if (g_InstancesMarkedDestroyed > 0) {
        FreeMarked(this, active);
        if (g_InstancesMarkedDestroyed > 0)
            FreeMarked(this, deactivated);
    }
    Collision_EndMassFree(dropped);
    g_InstancesMarkedDestroyed = 0;
}
