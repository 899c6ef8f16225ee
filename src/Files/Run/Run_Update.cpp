// The update pass. Its groups, in order (each ends with a flush of the
// deferred changes and stops the pass when a room change is pending):
//   animation and layer animations, begin step | sockets | timelines (when
//   any instance runs one) | time sources | alarms | keyboard | joystick |
//   mouse | effects, sequences, step | (sprite messages) physics or motion | boundary
//   and view events | HTTP and async | collisions (without physics) |
//   end step | particles, wallpaper link (no flush)
#include "Files/Run/Run_Update.h"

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
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Timing.h"

#include <cmath>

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
    return Room_ChangePending();
}

// Friction, gravity, the path and the move by (hspeed, vspeed) of every
// active instance. An instance made during this step (stamped after the
// counter's value before it) gets no path-end event in it.
void BuiltInMotion(CRoom* room)
{
    const int64_t before = g_EventPassCounter++;
    if (room == nullptr)
        return;
    // The next link is read after the instance's turn: destruction is
    // deferred, and instances its path-end event makes are appended and
    // move in this step too.
    for (CInstance* instance = room->active.head; instance != nullptr; instance = instance->m_pNext) {
        if (instance->i_friction != 0.0f || instance->i_gravity != 0.0f)
            instance->ApplyFrictionGravity();
        if (instance->pPath != nullptr && instance->AdvancePath() && instance->createdAtPass <= before)
            PerformEvent_Guarded(instance, instance, EVENT_OTHER, kOtherPathEnd);
        instance->SetPosition(instance->i_x + instance->i_hspeed, instance->i_y + instance->i_vspeed);
    }
}

}  // namespace

namespace {

// The messages of a sprite's own sequence that the instance's frames passed,
// with the id of the layer element that shows the instance (-1 for none).
void GatherInstanceSpriteMessages(CInstance* instance, const CSprite* sprite, float previousIndex, double fps)
{
    CSequence* sequence = sprite->sequence;
    const float from = Sequence_HeadAtImage(sequence, previousIndex);
    const float to = Sequence_HeadAtImage(sequence, instance->i_imageindex);
    if (from < 0.0f || to < 0.0f || from == to)
        return;
    const CLayerInstanceElement* element = g_pCurrentRoom ? g_pCurrentRoom->FindInstanceElement(instance->i_id) : nullptr;
    const int32_t id = element ? element->id : -1;
    const float direction = instance->i_imagespeed * sprite->speed < 0.0f ? -1.0f : 1.0f;
    instance->i_lastSequencePos = from;
    instance->i_sequencePos = to;
    const float scale = instance->i_imagespeed;
    // A frame index that wrapped passes the end and then the start.
    if (direction > 0.0f && to < from) {
        Sequence_GatherSpriteMessages(sequence, id, fps, scale, direction, from, sequence->length);
        Sequence_GatherSpriteMessages(sequence, id, fps, scale, direction, 0.0f, to);
    } else if (direction < 0.0f && to > from) {
        Sequence_GatherSpriteMessages(sequence, id, fps, scale, direction, from, 0.0f);
        Sequence_GatherSpriteMessages(sequence, id, fps, scale, direction, sequence->length, to);
    } else {
        Sequence_GatherSpriteMessages(sequence, id, fps, scale, direction, from, to);
    }
}

}  // namespace

void CInstance::AdvanceImage()
{
    const CSprite* sprite = Sprite_Get(i_spriteindex);
    // Sequence-driven sprites broadcast their sequence's messages as the
    // frames pass.
    struct Messages {
        CInstance* self;
        const CSprite* sprite;
        float previous;
        ~Messages()
        {
            if (sprite && sprite->sequence)
                GatherInstanceSpriteMessages(self, sprite, previous, g_MainFrameClock.GetFps());
        }
    } messages{this, sprite, i_imageindex};
    if (sprite == nullptr) {
        i_imageindex = i_imageindex + i_imagespeed;
    } else if (sprite->speedType == 1) {
        i_imageindex = i_imageindex + i_imagespeed * sprite->speed;
    } else {
        const double fps = g_MainFrameClock.GetFps();
        if (fps != 0.0)
            i_imageindex = i_imageindex + static_cast<float>(sprite->speed / fps) * i_imagespeed;
    }

    // GetImageNumber without its calls for a sprite that is not skeletal.
    const int32_t count = sprite == nullptr                          ? 0
                          : sprite->kind == SPRITE_KIND_SKELETAL ? GetImageNumber()
                                                                  : sprite->frameCount;
    if (count == 0)
        return;
    const float n = static_cast<float>(count);
    const float index = i_imageindex;
    float wrapped;
    if (index >= n) {
        wrapped = std::fmod(index, n);
    } else if (index < 0.0f) {
        wrapped = std::fmod(index, n);
        if (wrapped < 0.0f)
            wrapped += n;
    } else {
        return;
    }
    i_imagedelta += index - wrapped;
    i_imageindex = wrapped;
    // A sprite of one frame wraps every step: the lookup the event would
    // make comes first, and without an event nothing else would happen.
    const CObject* object = Object_Lookup(i_objectindex);
    if (object != nullptr && object->GetEvent(EVENT_OTHER, kOtherAnimationEnd) != nullptr)
        PerformEvent_Guarded(this, this, EVENT_OTHER, kOtherAnimationEnd);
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
        for (CInstance* instance = room->active.head; instance != nullptr;) {
            // Taken first: an instance an animation-end event makes starts
            // animating in the next update.
            CInstance* next = instance->m_pNext;
            instance->i_xprevious = instance->i_x;
            instance->i_yprevious = instance->i_y;
            if (instance->pPath != nullptr) {
                instance->pPath->i_pathpositionprevious = instance->pPath->i_pathposition;
                anyPath |= instance->pPath->i_pathindex >= 0;
            }
            instance->AdvanceImage();
            anyTimeline |= (instance->m_Instflags & INSTANCE_FLAG_TIMELINE_RUNNING) != 0;
            instance = next;
        }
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
