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

#include <immintrin.h>

#include <algorithm>
#include <bit>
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

// Slot i of an animated-values block with `stride` words per array (a
// record's own values are slot 0 of stride 1).
struct ValueSlots {
    uint32_t* words;
    int32_t stride;
    uint32_t* Index() const { return words; }
    const uint32_t* Speed() const { return words + stride; }
    const uint32_t* Sprite() const { return words + 2 * stride; }
    const uint32_t* SpeedType() const { return words + 3 * stride; }
};

inline float AsFloat(uint32_t w) { return std::bit_cast<float>(w); }
inline uint32_t AsWord(float v) { return std::bit_cast<uint32_t>(v); }

inline void AnimateBackground(ValueSlots v, int32_t i, float fps, SpriteAnswer& answer)
{
    float index = AsFloat(v.Index()[i]);
    const float speed = AsFloat(v.Speed()[i]);
    if (int32_t(v.SpeedType()[i]) == 1)
        index += speed;
    else if (fps != 0.0f)
        index += speed / fps;
    if (const int32_t sprite = int32_t(v.Sprite()[i]); sprite != answer.index)
        answer = AskSprite(sprite, fps);
    v.Index()[i] = AsWord(WrapOnce(index, answer.frames));
}

void AnimateSequenceSprite(CLayerSpriteElement* e, CSprite* sprite, double clockFps)
{
    const float fps = static_cast<float>(clockFps);
    CSequence* sequence = sprite->sequence;
    const float per = sprite->speedType == 1 ? 1.0f : fps;
    if (per == 0.0f)
        return;  // no frame rate yet: the head stays
    const float previous = e->sequenceHeadPosition;
    e->sequenceHeadPosition += sequence->playbackSpeed / per * e->headDirection * e->ImageSpeed();
    Sequence_WrapHeadPosition(sequence, &e->sequenceHeadPosition, &e->headDirection, nullptr, nullptr);
    if (CSequenceSpriteFramesTrack* frames = Sequence_SpriteFramesTrack(sequence))
        e->SetImageIndex(frames->GetImageIndexAt(e->sequenceHeadPosition));
    Sequence_GatherSpriteMessages(sequence, e->id, clockFps, e->ImageSpeed(), e->headDirection, previous,
                                  e->sequenceHeadPosition);
}

// Slot i holds the element's values.
inline void AnimateSprite(CLayerSpriteElement* e, ValueSlots v, int32_t i, double clockFps, SpriteAnswer& answer)
{
    const float fps = static_cast<float>(clockFps);
    if (const int32_t index = int32_t(v.Sprite()[i]); index != answer.index)
        answer = AskSprite(index, fps);
    CSprite* sprite = answer.sprite;
    if (sprite && sprite->sequence)
        AnimateSequenceSprite(e, sprite, clockFps);
    else if (fps != 0.0f && sprite)
        v.Index()[i] = AsWord(WrapOnce(AsFloat(v.Index()[i]) + answer.perStep * AsFloat(v.Speed()[i]), answer.frames));
}

// Four slots at a time where four neighbours share the sprite last asked
// about, with the same operations in the same order as one at a time.
inline bool SameSprite4(const uint32_t* sprites, int32_t i, int32_t index)
{
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sprites + i));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(s, _mm_set1_epi32(index))) == 0xFFFF;
}
inline __m128 Load4(const uint32_t* words) { return _mm_loadu_ps(reinterpret_cast<const float*>(words)); }
inline __m128 Select4(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
// Most frames no index leaves the range: then the store is all.
inline void StoreWrapped4(uint32_t* to, __m128 index, __m128 frames)
{
    const __m128 over = _mm_cmpge_ps(index, frames);
    const __m128 under = _mm_cmplt_ps(index, _mm_setzero_ps());
    if (_mm_movemask_ps(_mm_or_ps(over, under)) != 0)
        index = Select4(over, _mm_sub_ps(index, frames), Select4(under, _mm_add_ps(index, frames), index));
    _mm_storeu_ps(reinterpret_cast<float*>(to), index);
}

// The same eight at a time where the processor has AVX2.
#define QF_AVX2 __attribute__((target("avx2")))
QF_AVX2 inline bool SameSprite8(const uint32_t* sprites, int32_t i, int32_t index)
{
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sprites + i));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(s, _mm256_set1_epi32(index))) == -1;
}
QF_AVX2 inline __m256 Load8(const uint32_t* words) { return _mm256_loadu_ps(reinterpret_cast<const float*>(words)); }
QF_AVX2 inline void StoreWrapped8(uint32_t* to, __m256 index, __m256 frames)
{
    const __m256 over = _mm256_cmp_ps(index, frames, _CMP_GE_OQ);
    const __m256 under = _mm256_cmp_ps(index, _mm256_setzero_ps(), _CMP_LT_OQ);
    if (_mm256_movemask_ps(_mm256_or_ps(over, under)) != 0)
        index = _mm256_blendv_ps(_mm256_blendv_ps(index, _mm256_add_ps(index, frames), under),
                                 _mm256_sub_ps(index, frames), over);
    _mm256_storeu_ps(reinterpret_cast<float*>(to), index);
}

// The slots from i on taken eight at a time; returns where it stopped.
QF_AVX2 int32_t AnimateBackgrounds8(ValueSlots v, int32_t i, int32_t end, float fps, SpriteAnswer& answer)
{
    const __m256 rate = _mm256_set1_ps(fps);
    const __m256i one = _mm256_set1_epi32(1);
    for (; i + 8 <= end; i += 8) {
        if (!SameSprite8(v.Sprite(), i, answer.index)) {
            for (int32_t k = i; k < i + 8; ++k)
                AnimateBackground(v, k, fps, answer);
            continue;
        }
        const __m256 index = Load8(v.Index() + i);
        const __m256 speed = Load8(v.Speed() + i);
        const __m256 perStep = _mm256_castsi256_ps(
            _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.SpeedType() + i)), one));
        const __m256 moved = fps != 0.0f
                                 ? _mm256_add_ps(index, _mm256_blendv_ps(_mm256_div_ps(speed, rate), speed, perStep))
                                 : _mm256_blendv_ps(index, _mm256_add_ps(index, speed), perStep);
        StoreWrapped8(v.Index() + i, moved, _mm256_set1_ps(answer.frames));
    }
    return i;
}

QF_AVX2 int32_t AnimateSprites8(const LayerAnimatedEntry* entries, ValueSlots v, int32_t i, int32_t end,
                                double clockFps, SpriteAnswer& answer)
{
    const float fps = static_cast<float>(clockFps);
    for (; i + 8 <= end; i += 8) {
        if (!SameSprite8(v.Sprite(), i, answer.index) || (answer.sprite && answer.sprite->sequence)) {
            for (int32_t k = i; k < i + 8; ++k)
                AnimateSprite(static_cast<CLayerSpriteElement*>(entries[k].element), v, k, clockFps, answer);
            continue;
        }
        if (fps == 0.0f || !answer.sprite)
            continue;
        const __m256 moved =
            _mm256_add_ps(Load8(v.Index() + i), _mm256_mul_ps(_mm256_set1_ps(answer.perStep), Load8(v.Speed() + i)));
        StoreWrapped8(v.Index() + i, moved, _mm256_set1_ps(answer.frames));
    }
    return i;
}
#undef QF_AVX2

bool HasAvx2()
{
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}

void AnimateBackgrounds(ValueSlots v, int32_t i, int32_t end, float fps)
{
    SpriteAnswer answer;
    if (HasAvx2())
        i = AnimateBackgrounds8(v, i, end, fps, answer);
    const __m128 rate = _mm_set1_ps(fps);
    const __m128i one = _mm_set1_epi32(1);
    for (; i + 4 <= end; i += 4) {
        if (!SameSprite4(v.Sprite(), i, answer.index)) {
            for (int32_t k = i; k < i + 4; ++k)
                AnimateBackground(v, k, fps, answer);
            continue;
        }
        const __m128 index = Load4(v.Index() + i);
        const __m128 speed = Load4(v.Speed() + i);
        const __m128 perStep = _mm_castsi128_ps(
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v.SpeedType() + i)), one));
        const __m128 moved = fps != 0.0f ? _mm_add_ps(index, Select4(perStep, speed, _mm_div_ps(speed, rate)))
                                         : Select4(perStep, _mm_add_ps(index, speed), index);
        StoreWrapped4(v.Index() + i, moved, _mm_set1_ps(answer.frames));
    }
    for (; i < end; ++i)
        AnimateBackground(v, i, fps, answer);
}

void AnimateSprites(const LayerAnimatedEntry* entries, ValueSlots v, int32_t i, int32_t end, double clockFps)
{
    const float fps = static_cast<float>(clockFps);
    SpriteAnswer answer;
    if (HasAvx2())
        i = AnimateSprites8(entries, v, i, end, clockFps, answer);
    for (; i + 4 <= end; i += 4) {
        if (!SameSprite4(v.Sprite(), i, answer.index) || (answer.sprite && answer.sprite->sequence)) {
            for (int32_t k = i; k < i + 4; ++k)
                AnimateSprite(static_cast<CLayerSpriteElement*>(entries[k].element), v, k, clockFps, answer);
            continue;
        }
        if (fps == 0.0f || !answer.sprite)
            continue;
        const __m128 moved = _mm_add_ps(Load4(v.Index() + i), _mm_mul_ps(_mm_set1_ps(answer.perStep), Load4(v.Speed() + i)));
        StoreWrapped4(v.Index() + i, moved, _mm_set1_ps(answer.frames));
    }
    for (; i < end; ++i)
        AnimateSprite(static_cast<CLayerSpriteElement*>(entries[i].element), v, i, clockFps, answer);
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
// and the tables (the release takes it off the deferred lists too), and is
// deleted unless the collector will reclaim it.
//
// A release reads and writes nearly every line of the record and probes
// three id maps at random, so the walk runs up to kAhead marked instances
// ahead of the releases: a record is fetched when the walk meets it, then
// four places from the front its buckets in the instance-element and id
// maps, two places out its element (whose bucket the removal then starts
// from), one place out the element's bucket. Releasing one never frees or
// marks another, so what the walk saw holds. The layer of the last removal
// is kept while no layer goes: most instances share one.
void FreeMarked(CRoom* room, RoomInstanceList& list)
{
    constexpr int32_t kAhead = 8;  // a power of two
    CInstance* queue[kAhead];
    const CLayerElement* elements[kAhead];
    int32_t seenAt[kAhead];
    int32_t first = 0, queued = 0;
    CLayer* lastLayer = nullptr;
    CInstance* walk = list.head;
    for (;;) {
        while (walk && queued < kAhead && queued < g_InstancesMarkedDestroyed) {
            CInstance* at = walk;
            walk = at->m_pNext;
            if (walk) {
                __builtin_prefetch(&walk->m_Instflags);
                __builtin_prefetch(&walk->m_pNext);
            }
            if (at->m_Instflags & INSTANCE_FLAG_DESTROYED) {
                const int32_t slot = (first + queued++) & (kAhead - 1);
                queue[slot] = at;
                elements[slot] = nullptr;
                seenAt[slot] = -1;
                for (size_t line = 0; line < sizeof(CInstance) + 64; line += 64)
                    __builtin_prefetch(reinterpret_cast<const char*>(at) - 32 + line, 1);
            }
        }
        if (queued == 0)
            break;
        if (queued > 4) {
            const int32_t id = queue[(first + 4) & (kAhead - 1)]->i_id;
            room->PrefetchInstanceElementBucket(id);
            InstanceMap_Prefetch(id);
        }
        if (queued > 2) {
            const int32_t at = (first + 2) & (kAhead - 1);
            if (queue[at]->m_Instflags & INSTANCE_FLAG_ON_LAYER)
                elements[at] = room->PrefetchInstanceElement(queue[at]->i_id, &seenAt[at]);
        }
        if (queued > 1)
            if (const CLayerElement* e = elements[(first + 1) & (kAhead - 1)])
                room->PrefetchElementBucket(e);
        CInstance* instance = queue[first];
        const int32_t seen = seenAt[first];
        first = (first + 1) & (kAhead - 1);
        --queued;
        if (instance->m_Instflags & INSTANCE_FLAG_ON_LAYER) {
            CLayer* layer = lastLayer && lastLayer->id == instance->i_layer ? lastLayer
                                                                             : room->GetLayerById(instance->i_layer);
            if (!layer)
                room->RemoveInstanceFromLayer(instance);  // which clears the flags
            else if (room->RemoveInstanceElementSeenAt(layer, instance, seen))
                layer = nullptr;
            lastLayer = layer;
        }
        room->CRoomInstances::RemoveInstance(instance);
        Room_ReleaseInstance(instance);
        --g_InstancesMarkedDestroyed;
    }
}

// The values of entry i of a background or sprite run; null for a
// background without settings. Records never leave their pool, so an entry
// kept from an earlier gathering still names a record of its kind.
LayerAnimatedValues* ValuesOf(const LayerAnimationOrder& order, int32_t i)
{
    CLayerElement* e = order.entries[i].element;
    if (i < order.runStart[LAYER_ANIMATED_SPRITES])
        return static_cast<CLayerBackgroundElement*>(e)->settings;
    return static_cast<CLayerSpriteElement*>(e);
}

// Every element whose values still live in the order takes them back (one
// unlinked since, or returned and taken again, lives elsewhere already).
void DetachValues(LayerAnimationOrder& order)
{
    for (int32_t i = 0; i < order.placed; ++i)
        if (LayerAnimatedValues* v = ValuesOf(order, i); v && v->HomedAt(order.values + i))
            v->Detach();
    order.placed = 0;
}

// The layer's animated order, gathered afresh when its list changed since;
// null when memory for it ran out (every element then holds its own
// values). Following the list costs a load per element that waits on the
// one before; the runs are read in sequence.
const LayerAnimationOrder* LayerAnimation_Order(CLayer* layer)
{
    LayerAnimationOrder& order = layer->animationOrder;
    if (order.valid && order.changes == layer->elements.changes)
        return &order;
    order.valid = false;
    DetachValues(order);
    int32_t counts[LAYER_ANIMATED_RUNS] = {};
    // A background without settings has nothing to animate.
    auto runOf = [](const CLayerElement* e) {
        switch (e->Kind()) {
        case LAYER_ELEMENT_BACKGROUND:
            return static_cast<const CLayerBackgroundElement*>(e)->settings ? int32_t(LAYER_ANIMATED_BACKGROUNDS) : -1;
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
    const int32_t animated = counts[LAYER_ANIMATED_BACKGROUNDS] + counts[LAYER_ANIMATED_SPRITES];
    if (animated > order.valueStride) {
        // Nothing lives in the old block now: a fresh one will do.
        MEM_FREE(order.values);
        order.valueStride = 0;
        order.values = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * 4 * uint64_t(animated)));
        if (!order.values)
            return nullptr;
        order.valueStride = animated;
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
            order.entries[fill[run]++] = {e, place};
            if (run != LAYER_ANIMATED_INSTANCES)
                order.lastAnimatedPlace = place;
        }
    for (int32_t i = 0; i < animated; ++i)
        ValuesOf(order, i)->PlaceIn(order.values, order.valueStride, i);
    order.placed = animated;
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
                AnimateBackground({b->Home(), b->Stride()}, 0, fps, sprites);
            break;
        case LAYER_ELEMENT_SPRITE: {
            auto* sprite = static_cast<CLayerSpriteElement*>(e);
            AnimateSprite(sprite, {sprite->Home(), sprite->Stride()}, 0, clockFps, sprites);
            break;
        }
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

void LayerAnimation_Free(LayerAnimationOrder& order)
{
    DetachValues(order);
    MEM_FREE(order.entries);
    MEM_FREE(order.values);
    order = LayerAnimationOrder{};
}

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
        layer->xOffset = layer->xOffset + layer->hSpeed;
        layer->yOffset = layer->yOffset + layer->vSpeed;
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
        const ValueSlots values{order->values, order->valueStride};
        AnimateBackgrounds(values, start[LAYER_ANIMATED_BACKGROUNDS], RunEnd(order, LAYER_ANIMATED_BACKGROUNDS, stop),
                           fps);
        AnimateSprites(entries, values, start[LAYER_ANIMATED_SPRITES], RunEnd(order, LAYER_ANIMATED_SPRITES, stop),
                       clockFps);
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
