// The update pass. Its groups, in order (each ends with a flush of the
// deferred changes and stops the pass when a room change is pending):
//   animation and layer animations, begin step | sockets | timelines (when
//   any instance runs one) | time sources | alarms | keyboard | joystick |
//   mouse | effects, sequences, step | (sprite messages) physics or motion | boundary
//   and view events | HTTP and async | collisions (without physics) |
//   end step | particles, wallpaper link (no flush)
#include "Files/Run/Run_Update.h"

#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Debug/Debug_Frame.h"
#include "debug_overlay/DebugOverlay.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Input/Input_Frame.h"
#include "Files/Networking/Networking_Update.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Object/Object_TimelineFlag.h"
#include "Files/Particle/Particle_Update.h"
#include "Files/Physics/Physics_World.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Run/Run_Deferred.h"
#include "Files/Run/Run_InputEvents.h"
#include "Files/Run/Run_Passes.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sequence/Sequence_Head.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Timing.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>
#include <cmath>
#include <vector>

namespace {

constexpr int32_t kOtherAnimationEnd = 7;
constexpr int32_t kOtherPathEnd = 8;

// Closes the "Update" marker on every way out of the pass.
struct UpdateMarker {
    UpdateMarker() { DebugOverlay_PushMarker(0xff0000ffu, "Update"); }
    ~UpdateMarker() { DebugOverlay_PopMarker(); }
};

inline bool FlushAndStop()
{
    Run_FlushDeferred();
    return Object_RoomChangePending();
}

// The order of a room's active list as last read, with each instance's
// position slot, kept while the list's stamp says it is unchanged.
// Following the list costs a load per instance that waits on the one before
// (a miss each, as the frame's draw has moved the instances out of the
// cache); over an array the processor runs ahead to the next instances by
// itself (asking for them explicitly measured no faster), and the slots
// name the packed entries without a read of the record.
class ActiveOrder {
public:
    // Entries of nulls after the last instance, so that a walk may look
    // this far ahead without a test.
    static constexpr int32_t kPadding = 8;

    // The list's instances in order, read afresh when it changed.
    CInstance* const* Of(const RoomInstanceList& list)
    {
        if (m_list != &list || m_stamp != list.stamp || m_count != list.count) {
            m_items.clear();
            m_slots.clear();
            for (CInstance* instance = list.head; instance != nullptr; instance = instance->m_pNext) {
                m_items.push_back(instance);
                m_slots.push_back(instance->i_positionSlot);
            }
            m_items.insert(m_items.end(), kPadding, nullptr);
            m_list = &list;
            m_stamp = list.stamp;
            m_count = list.count;
        }
        return m_items.data();
    }
    // The slots beside the instances Of answered (a slot is the record's
    // for its life).
    const int32_t* Slots() const { return m_slots.data(); }
    int32_t Count() const { return int32_t(m_slots.size()); }

private:
    const RoomInstanceList* m_list = nullptr;
    uint64_t m_stamp = 0;
    int32_t m_count = 0;
    std::vector<CInstance*> m_items;
    std::vector<int32_t> m_slots;
};
ActiveOrder s_activeOrder;

// Visits the room's active list in order as `for (i = head; i; i = next)`
// would, with next read where `taken` says: before the instance's turn
// (true) or after it (false), handing each instance with its position slot.
// While no turn changes the list, the kept order stands for the links; after
// a change the walk goes on along the links from the instance next would
// have named.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t kFlagsOffset = offsetof(CInstance, m_Instflags);
#pragma GCC diagnostic pop

// ahead: the record's line of flags and object index asked for that many
// instances ahead (0: none), for a walk whose turns may read it.
template <int32_t ahead = 0, typename Visit>
void WalkActive(CRoom* room, bool taken, Visit visit)
{
    static_assert(ahead >= 0 && ahead <= ActiveOrder::kPadding);
    RoomInstanceList& list = room->active;
    CInstance* const* items = s_activeOrder.Of(list);
    const int32_t* slots = s_activeOrder.Slots();
    const int32_t count = s_activeOrder.Count();
    const uint64_t stamp = list.stamp;
    for (int32_t i = 0; i < count; ++i) {
        CInstance* instance = items[i];
        // The padding past the end is null: the address is formed as an
        // integer, since an offset from a null pointer is undefined.
        if constexpr (ahead > 0)
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(items[i + ahead]) + kFlagsOffset));
        visit(instance, slots[i]);
        if (list.stamp != stamp) {
            // The list was as kept until this turn: the link read before
            // it is the next entry.
            CInstance* next = taken ? (i + 1 < count ? items[i + 1] : nullptr) : instance->m_pNext;
            while (next != nullptr) {
                CInstance* after = taken ? next->m_pNext : nullptr;
                visit(next, next->i_positionSlot);
                next = taken ? after : next->m_pNext;
            }
            return;
        }
    }
}

// a != 0 || b != 0, in one test of the bits (either zero's sign bit shifted
// out; a not-a-number is not zero).
inline bool NonZero(float a, float b)
{
    return ((std::bit_cast<uint32_t>(a) | std::bit_cast<uint32_t>(b)) << 1) != 0;
}

// Friction, gravity, the path and the move by (hspeed, vspeed) of every
// active instance. An instance made during this step (stamped after the
// counter's value before it) gets no path-end event in it.
void BuiltInMotion(CRoom* room)
{
    const int64_t before = Event_TakePass();
    if (room == nullptr)
        return;
    // The next link is read after the instance's turn: destruction is
    // deferred, and instances its path-end event makes are appended and
    // move in this step too. plainSprite: a sprite index found to make no
    // skeleton, kept until an event runs.
    int32_t plainSprite = INT32_MIN;
    WalkActive(room, false, [before, &plainSprite](CInstance* instance, int32_t slot) {
        if (slot < 0) {
            if (instance->i_friction != 0.0f || instance->i_gravity != 0.0f)
                instance->ApplyFrictionGravity();
            if (instance->pPath != nullptr && instance->AdvancePath() && instance->createdAtPass <= before) {
                PerformEvent_Guarded(instance, instance, EVENT_OTHER, kOtherPathEnd);
                plainSprite = INT32_MIN;
            }
            instance->SetPosition(instance->i_x + instance->i_hspeed, instance->i_y + instance->i_vspeed);
            return;
        }
        // The packed entries, read again after anything that may make an
        // instance (the blocks may move).
        const InstanceHot* hot = &g_InstanceHot[slot];
        const bool pulled = NonZero(hot->friction, hot->gravity);
        if (pulled || hot->path != nullptr) [[unlikely]] {
            if (pulled)
                instance->ApplyFrictionGravity();
            if (g_InstanceHot[slot].path != nullptr && instance->AdvancePath() && instance->createdAtPass <= before) {
                PerformEvent_Guarded(instance, instance, EVENT_OTHER, kOtherPathEnd);
                plainSprite = INT32_MIN;
            }
            hot = &g_InstanceHot[slot];
        }
        const InstancePosition& at = g_InstancePositions[slot];
        const float x = at.x + hot->hspeed, y = at.y + hot->vspeed;
        // SetPosition's own test of no movement, without the call: with no
        // skeleton and a sprite that makes none, its EnsureSkeleton would
        // do nothing and answer none. All of it is read in the packed entry.
        if (hot->skeleton == nullptr && __builtin_expect(x == at.x, 1) && __builtin_expect(y == at.y, 1)) {
            if (hot->spriteindex == plainSprite)
                return;
            const CSprite* sprite = Sprite_Get(hot->spriteindex);
            if (sprite == nullptr || sprite->kind != SPRITE_KIND_SKELETAL) {
                plainSprite = hot->spriteindex;
                return;
            }
        }
        instance->SetPosition(x, y);
    });
}

}  // namespace

namespace {

// The sprite messages and moments that a sequence-driven sprite's head
// passed, in the sequence's own time. A head that wrapped passes the end
// and then the start.
template <typename Gather>
void ForPassedRanges(const CSequence* sequence, float direction, float from, float to, Gather gather)
{
    if (from == to)
        return;
    if (sequence->loopMode == 1 && direction > 0.0f && to < from) {
        gather(from, sequence->length);
        gather(0.0f, to);
    } else if (sequence->loopMode == 1 && direction < 0.0f && to > from) {
        gather(from, 0.0f);
        gather(sequence->length, to);
    } else {
        gather(from, to);
    }
}

// Moments run with the instance as self, in the order the head met them.
void RunSpriteMoments(CInstance* instance, CSequence* sequence, double fps, float direction, float from, float to)
{
    static SequenceEventMessageList moments;
    moments.Clear();
    ForPassedRanges(sequence, direction, from, to, [&](float a, float b) {
        Sequence_GatherSpriteMoments(sequence, fps, instance->i_imagespeed, direction, a, b, moments);
    });
    for (int32_t at = 0; at < moments.count; ++at) {
        CTrackKeyBase* key = moments.entries[at].keyframe ? moments.entries[at].keyframe->FirstKey() : nullptr;
        if (!key || key->type != SEQUENCE_TRACK_MOMENT_EVENT)
            continue;
        const RValue* method = key->FindSlotByName("event");
        if (!method || method->Kind() != VALUE_OBJECT || !method->obj || !method->obj->IsMethod())
            continue;
        RValue result = RValue::Undefined();
        Method_Call(instance, result, *method, 0, nullptr);
        result.FreeValue();
    }
}

void PerformAnimationEnd(CInstance* instance)
{
    // A sprite of one frame wraps every step: the lookup the event would
    // make comes first, and without an event nothing else would happen.
    const CObject* object = Object_Lookup(instance->i_objectindex);
    if (object != nullptr && object->GetEvent(EVENT_OTHER, kOtherAnimationEnd) != nullptr)
        PerformEvent_Guarded(instance, instance, EVENT_OTHER, kOtherAnimationEnd);
}

// Moves a sequence-driven sprite's head: wrapped by the loop mode, the
// image index read at it; a move of the animation (not one that follows a
// script's image index) passes the sequence's messages and moments.
void SetSequenceHead(CInstance* instance, CSequence* sequence, CSequenceSpriteFramesTrack* frames, float position,
                     bool fromImageIndex)
{
    const float previous = instance->i_sequencePos;
    const float direction = instance->i_sequenceDir;
    instance->i_lastSequencePos = previous;
    instance->i_sequencePos = position;
    bool finished = false;
    Sequence_WrapHeadPosition(sequence, &instance->i_sequencePos, &instance->i_sequenceDir, &finished, nullptr);
    instance->i_imageindex = frames->GetImageIndexAt(instance->i_sequencePos);
    if (!fromImageIndex && sequence->playbackSpeed != 0.0f) {
        const double fps = g_MainFrameClock.GetFps();
        const float to = instance->i_sequencePos;
        const bool moments = sequence->momentStore && sequence->momentStore->KeyframeCount() > 0;
        const CLayerInstanceElement* element =
            g_pCurrentRoom ? g_pCurrentRoom->FindInstanceElement(instance->i_id) : nullptr;
        if (sequence->messageStore && sequence->messageStore->KeyframeCount() > 0) {
            const int32_t id = element ? element->id : -1;
            ForPassedRanges(sequence, direction, previous, to, [&](float a, float b) {
                Sequence_GatherSpriteMessages(sequence, id, fps, instance->i_imagespeed, direction, a, b);
            });
        }
        if (moments && element)
            RunSpriteMoments(instance, sequence, fps, direction, previous, to);
    }
    if (finished)
        PerformAnimationEnd(instance);
}

// The head a script's image index stands for: the index's place among the
// frame keys, as a key's time plus the remainder of its length.
float HeadAtImageIndex(const CKeyFrameStore* keys, float imageIndex)
{
    const int32_t n = keys->KeyframeCount();
    float f = imageIndex / float(n);
    f -= std::trunc(f);
    if (f < 0.0f)
        f += 1.0f;
    const float h = float(n) * f;
    float k = std::floor(h);
    float remainder = h - k;
    if (double(remainder) + MathEpsilon >= 1.0) {
        k += 1.0f;
        remainder = 0.0f;
    }
    const CKeyframe* keyframe = keys->Keyframes()[size_t(std::clamp(int32_t(k), 0, n - 1))];
    return keyframe ? keyframe->frame + remainder * keyframe->length : 0.0f;
}

// A sprite's frames a second over the game's steps a second, kept for the
// last pair asked, bit for bit (the instances of one sprite ask the same in
// a row).
inline float FramesPerStep(double speed, double fps)
{
    static bool s_known = false;
    static uint64_t s_speed = 0, s_fps = 0;
    static float s_frames = 0.0f;
    const uint64_t speedBits = std::bit_cast<uint64_t>(speed), fpsBits = std::bit_cast<uint64_t>(fps);
    if (!s_known || speedBits != s_speed || fpsBits != s_fps) {
        s_known = true;
        s_speed = speedBits;
        s_fps = fpsBits;
        s_frames = static_cast<float>(speed / fps);
    }
    return s_frames;
}

// An image index outside [0, n) wrapped into it, the frames it moved by
// added to the delta; true when it wrapped.
bool WrapImageIndex(float* imageIndex, float* imageDelta, float n)
{
    const float index = *imageIndex;
    float wrapped;
    if (index >= n) {
        // Below 2n the remainder is the difference, exactly.
        wrapped = index < 2.0f * n ? index - n : std::fmod(index, n);
    } else if (index < 0.0f) {
        wrapped = std::fmod(index, n);
        if (wrapped < 0.0f)
            wrapped += n;
    } else {
        return false;
    }
    *imageDelta += index - wrapped;
    *imageIndex = wrapped;
    return true;
}

// What the image walk knows of the sprite and the object of the instance
// before, for the next instances of the same ones: a plain animation's
// frames a step per unit of image speed and its frame count (a sprite with
// frames, no sequence, not skeletal, under a non-zero game speed), and
// whether the object has an animation-end event. Made for one walk and
// forgotten after any event the walk runs, which may change the sprite,
// the speeds or the object's events.
class ImageWalkCache {
public:
    // Advances and wraps a packed entry's image index as AdvanceImageAt
    // would, when its sprite's animation is plain; false otherwise (nothing
    // done).
    bool Advance(CInstance* instance, InstanceHot& hot)
    {
        if (hot.spriteindex != m_sprite) [[unlikely]]
            Learn(hot.spriteindex);
        if (!m_plain) [[unlikely]]
            return false;
        const float index = hot.imageindex + m_perStep * hot.imagespeed;
        hot.imageindex = index;
        if (index < m_frames && index >= 0.0f) [[likely]]
            return true;
        // The call only for an object not yet asked or one with the event.
        if (WrapImageIndex(&hot.imageindex, &hot.imagedelta, m_frames) &&
            (instance->i_objectindex != m_object || m_objectHasEvent))
            AnimationEnd(instance);
        return true;
    }
    void Forget()
    {
        m_sprite = kNone;
        m_object = kNone;
    }

private:
    static constexpr int32_t kNone = INT32_MIN;

    [[gnu::noinline]] void Learn(int32_t spriteIndex)
    {
        m_sprite = spriteIndex;
        m_plain = false;
        const CSprite* sprite = Sprite_Get(spriteIndex);
        if (sprite == nullptr || sprite->sequence != nullptr || sprite->kind == SPRITE_KIND_SKELETAL ||
            sprite->frameCount <= 0)
            return;
        if (sprite->speedType == 1) {
            m_perStep = sprite->speed;
        } else {
            const double fps = g_MainFrameClock.GetFps();
            if (fps == 0.0)
                return;
            m_perStep = FramesPerStep(sprite->speed, fps);
        }
        m_frames = static_cast<float>(sprite->frameCount);
        m_plain = true;
    }
    [[gnu::noinline]] void AnimationEnd(CInstance* instance)
    {
        if (instance->i_objectindex != m_object) {
            const CObject* object = Object_Lookup(instance->i_objectindex);
            m_object = instance->i_objectindex;
            m_objectHasEvent = object != nullptr && object->GetEvent(EVENT_OTHER, kOtherAnimationEnd) != nullptr;
        }
        if (m_objectHasEvent) {
            PerformEvent_Guarded(instance, instance, EVENT_OTHER, kOtherAnimationEnd);
            Forget();
        }
    }

    int32_t m_sprite = kNone;
    bool m_plain = false;
    float m_perStep = 0.0f;
    float m_frames = 0.0f;
    int32_t m_object = kNone;
    bool m_objectHasEvent = false;
};

}  // namespace

void CInstance::AdvanceImage()
{
    AdvanceImageAt(i_imageindex.Home(), i_imagedelta.Home(), i_imagespeed);
}

void CInstance::AdvanceImageAt(float* imageIndex, float* imageDelta, float imageSpeed)
{
    const CSprite* sprite = Sprite_Get(i_spriteindex);
    if (sprite != nullptr && sprite->sequence != nullptr) {
        // Driven by the sprite's own sequence: the head moves, the image
        // index follows it.
        CSequence* sequence = sprite->sequence;
        CSequenceSpriteFramesTrack* frames = Sequence_SpriteFramesTrack(sequence);
        const CKeyFrameStore* keys = Sequence_SpriteFrameKeys(sequence);
        if (frames != nullptr && keys != nullptr) {
            if (std::fabs(double(i_imageindex) - double(frames->GetImageIndexAt(i_sequencePos))) > MathEpsilon)
                SetSequenceHead(this, sequence, frames, HeadAtImageIndex(keys, i_imageindex), true);
            float step = sequence->playbackSpeed;
            if (sequence->playbackSpeedType != 1) {
                const double fps = g_MainFrameClock.GetFps();
                step = fps != 0.0 ? float(double(step) / fps) : 0.0f;
            }
            SetSequenceHead(this, sequence, frames, i_sequencePos + i_imagespeed * i_sequenceDir * step, false);
            return;
        }
    }
    if (sprite == nullptr) {
        *imageIndex = *imageIndex + imageSpeed;
    } else if (sprite->speedType == 1) {
        *imageIndex = *imageIndex + imageSpeed * sprite->speed;
    } else {
        const double fps = g_MainFrameClock.GetFps();
        if (fps != 0.0)
            *imageIndex = *imageIndex + FramesPerStep(sprite->speed, fps) * imageSpeed;
    }

    // GetImageNumber without its calls for a sprite that is not skeletal.
    const int32_t count = sprite == nullptr                          ? 0
                          : sprite->kind == SPRITE_KIND_SKELETAL ? GetImageNumber()
                                                                  : sprite->frameCount;
    if (count != 0 && WrapImageIndex(imageIndex, imageDelta, static_cast<float>(count)))
        PerformAnimationEnd(this);
}

void Run_Update()
{
    UpdateMarker marker;
    // The later groups read the current room again rather than trust this
    // copy across the events in between.
    CRoom* room = g_pCurrentRoom;

    bool anyPath = false;
    bool anyTimeline = false;
    if (room != nullptr) {
        // The next instance is taken first: an instance an animation-end
        // event makes starts animating in the next update.
        // The record is read where an index wraps (its object index), and
        // the step pass after this walk reads the same line: asked for ahead.
        ImageWalkCache images;
        WalkActive<8>(room, true, [&](CInstance* instance, int32_t slot) {
            InstancePathState* path;
            if (slot < 0) {
                instance->i_xprevious = instance->i_x;
                instance->i_yprevious = instance->i_y;
                path = instance->pPath;
            } else {
                InstanceHot& hot = g_InstanceHot[slot];
                // Both values in one move: each pair lies side by side.
                static_assert(offsetof(InstanceHot, yprevious) == offsetof(InstanceHot, xprevious) + sizeof(float));
                static_assert(offsetof(InstancePosition, y) == offsetof(InstancePosition, x) + sizeof(float));
                std::memcpy(&hot.xprevious, &g_InstancePositions[slot].x, 2 * sizeof(float));
                path = hot.path;
            }
            if (path != nullptr) {
                path->i_pathpositionprevious = path->i_pathposition;
                anyPath |= path->i_pathindex >= 0;
            }
            if (slot < 0) {
                instance->AdvanceImage();
                images.Forget();
            } else if (!images.Advance(instance, g_InstanceHot[slot])) {
                instance->AdvanceImageAt(&g_InstanceHot[slot].imageindex, &g_InstanceHot[slot].imagedelta,
                                         g_InstanceHot[slot].imagespeed);
                images.Forget();
            }
            // The record is read only while some record runs a timeline.
            if (g_TimelineRunningCount != 0)
                anyTimeline |= (instance->m_Instflags & INSTANCE_FLAG_TIMELINE_RUNNING) != 0;
        });
        room->UpdateLayerAnimations();
    }

    SequenceManager::PerformEvent(g_pCurrentRoom, EVENT_STEP, 1);
    Event_StepPass(1);
    if (FlushAndStop())
        return;

    Network_Update();
    if (FlushAndStop())
        return;

    if (anyTimeline)
        Event_TimelinePass();
    if (FlushAndStop())
        return;

    Event_TimeSourcePass();
    if (FlushAndStop())
        return;

    Event_AlarmPass();
    if (FlushAndStop())
        return;

    IO_PerformKeyboardEvents();
    if (FlushAndStop())
        return;

    Event_JoystickPass();
    if (FlushAndStop())
        return;

    IO_PerformMouseEvents();
    if (FlushAndStop())
        return;

    EffectsManager::StepEffects(g_pCurrentRoom);
    SequenceManager::StepRoom(g_pCurrentRoom);
    SequenceManager::PerformEvent(g_pCurrentRoom, EVENT_STEP, 0);
    Event_StepPass(0);
    if (FlushAndStop())
        return;

    Sequence_DispatchSpriteEvents();
    Sequence_ClearSpriteEvents();

    if (g_pCurrentRoom && g_pCurrentRoom->physicsWorld) {
        // The world moves the path followers itself.
        g_pCurrentRoom->physicsWorld->Step(static_cast<int32_t>(g_MainFrameClock.GetFps()), anyPath);
    } else {
        ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_HANDLE_INSTANCE_MOVEMENT);
        BuiltInMotion(g_pCurrentRoom);
    }
    if (FlushAndStop())
        return;

    Event_OtherPass();
    if (FlushAndStop())
        return;

    Event_HttpPass();
    if (FlushAndStop())
        return;

    if (!g_pCurrentRoom || !g_pCurrentRoom->physicsWorld) {
        Collision_ProcessEvents();  // a physics world reports its own
        if (FlushAndStop())
            return;
    }

    SequenceManager::PerformEvent(g_pCurrentRoom, EVENT_STEP, 2);
    Event_StepPass(2);
    if (FlushAndStop())
        return;

    ParticleSystem_UpdateAll();

    if (g_Wallpaper)
        if (NetworkManager* link = Wallpaper_GetNetworkManager())
            link->Process();
}
