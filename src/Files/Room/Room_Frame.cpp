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
#include "Platform/Platform_Timing.h"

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
inline float WrapOnce(float index, int32_t frames)
{
    const float n = static_cast<float>(frames);
    if (index >= n)
        return index - n;
    if (index < 0.0f)
        return index + n;
    return index;
}

// Frame counts for one pass: neighbouring elements mostly share a sprite,
// and nothing the pass runs changes the sprite table, so the last answer
// is kept instead of asking again (a skeletal sprite would build and free
// a skeleton on every ask).
struct FrameCounts {
    int32_t sprite = INT32_MIN;
    int32_t count = 0;
    int32_t Of(int32_t index)
    {
        if (index != sprite) {
            sprite = index;
            count = Sprite_GetFrameCount(index);
        }
        return count;
    }
};

void AnimateBackground(LayerBackgroundData* b, float fps, FrameCounts& counts)
{
    if (b->speedType == 1)
        b->imageIndex += b->imageSpeed;
    else if (fps != 0.0f)
        b->imageIndex += b->imageSpeed / fps;
    b->imageIndex = WrapOnce(b->imageIndex, counts.Of(b->sprite));
}

void AnimateSprite(CLayerSpriteElement* e, double clockFps, FrameCounts& counts)
{
    const float fps = static_cast<float>(clockFps);
    CSprite* sprite = Sprite_Get(e->sprite);
    if (!sprite || !sprite->sequence) {
        if (fps != 0.0f && sprite) {
            const float per = sprite->speedType == 1 ? 1.0f : fps;
            e->imageIndex += sprite->speed / per * e->imageSpeed;
            e->imageIndex = WrapOnce(e->imageIndex, counts.Of(e->sprite));
        }
        return;
    }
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

}  // namespace

void CRoom::ReleaseDeactivatedInstances()
{
    CallLog_Record("CRoom::ReleaseDeactivatedInstances");
    Object_VisitQueuedDeactivated(ApplyActivation, this);
}

void CRoom::UpdateLayerAnimations()
{
    CallLog_Record("CRoom::UpdateLayerAnimations");
    FrameCounts counts;
    for (CLayer* layer = firstLayer; layer; layer = layer->next) {
        const double clockFps = g_MainFrameClock.GetFps();
        const float fps = static_cast<float>(clockFps);
        layer->xOffset += layer->hSpeed;
        layer->yOffset += layer->vSpeed;
        for (CLayerElement* e = layer->elements.first; e; e = e->next) {
            switch (static_cast<LayerElementKind>(e->Kind())) {
            case LAYER_ELEMENT_BACKGROUND:
                if (LayerBackgroundData* b = static_cast<CLayerBackgroundElement*>(e)->settings)
                    AnimateBackground(b, fps, counts);
                break;
            case LAYER_ELEMENT_SPRITE: AnimateSprite(static_cast<CLayerSpriteElement*>(e), clockFps, counts); break;
            case LAYER_ELEMENT_TILEMAP: AnimateTilemap(static_cast<CLayerTilemapElement*>(e), clockFps); break;
            case LAYER_ELEMENT_INSTANCE: {
                // Deactivated instances lie at the end of a room layer: the
                // first one that asks for it ends the layer's walk.
                const CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
                if (layer->kind == LAYER_KIND_ROOM && instance && instance->IsDeactivated())
                    goto nextLayer;
                break;
            }
            case LAYER_ELEMENT_OLD_TILE_ARRAY:
            case LAYER_ELEMENT_PARTICLE_SYSTEM:
            case LAYER_ELEMENT_TILE:
            case LAYER_ELEMENT_SEQUENCE:
            case LAYER_ELEMENT_TEXT: break;
            }
        }
    nextLayer:;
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
