// The rollback frame hook, the simulation step and the session reset.
//
// While a game exists the runner calls Rollback_FrameHook in place of its
// frame body, and the hook runs the phases itself around the session:
//
//   state     what a frame runs
//   no game   (no hook)
//   created   GC, poll, input, update under the before-start guard, draw, collection
//   running   GC, poll, input, start event once, player objects once per room,
//             the simulation step (two in a sync test), draw, collection
//   ended     the reset only: no phase runs, nothing is drawn
//
// The engine's generator holds the simulation's state (gameRandomState)
// exactly during the simulated phases (input, update, collection) and the
// rest of the program's state during the draw and between frames; the seed
// is read-only while the simulation's state is in it.
#include "multiplayer/Rollback_Context.h"

#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Room.h"
#include "Files/Room/Room_Main.h"
#include "Platform/Platform_Timing.h"
#include "multiplayer/Rollback_Functions.h"
#include "multiplayer/Rollback_Input.h"
#include "multiplayer/Rollback_Serialise.h"
#include "multiplayer_lib/Rollback_State.h"

namespace {

const char* const kBeforeStart = "Managed object can't be changed before the game has started";
const char* const kDuringDraw = "Managed object can't be changed during the draw event";

// Raises the managed-object guard with its reason for a scope.
class ManagedGuard {
public:
    explicit ManagedGuard(const char* reason) : m_reason(g_RollbackManagedLockReason)
    {
        Rollback_SetManagedLock(g_RollbackManagedLockCount + 1, reason);
    }
    ~ManagedGuard() { Rollback_SetManagedLock(g_RollbackManagedLockCount - 1, m_reason); }
    ManagedGuard(const ManagedGuard&) = delete;
    ManagedGuard& operator=(const ManagedGuard&) = delete;

private:
    const char* m_reason;
};

void Call(void (*phase)())
{
    if (phase)
        phase();
}

// The simulation's generator state in, the outside state kept in *outside.
void EnterSimulation(RandomState* outside)
{
    Random_SaveState(outside);
    Random_RestoreState(g_RollbackContext.gameRandomState);
    RandomSeedReadOnly = true;
}

void LeaveSimulation(const RandomState& outside)
{
    RandomSeedReadOnly = false;
    Random_SaveState(&g_RollbackContext.gameRandomState);
    Random_RestoreState(outside);
}

}  // namespace

void Rollback_EndSession()
{
    g_RollbackContext.ended = true;
    g_RollbackContext.running = false;
}

void Rollback_RaiseStartEvent(bool firstStart, bool lateJoin)
{
    RollbackContext& c = g_RollbackContext;
    RValue holder = RValue::Undefined();
    ZRObjectBase* param = Value_MakeStruct(&holder);
    constexpr uint32_t flags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
    param->SetRealByName("num_players", c.numPlayers, flags);
    param->SetRealByName("player_id", c.localPlayer, flags);
    param->SetBoolByName("first_start", firstStart, flags);
    param->SetBoolByName("late_join", lateJoin, flags);
    c.eventId = 0;
    Rollback_SetEventParam(param);
    holder.FreeValue();
    PerformEvent_All(EVENT_OTHER, ROLLBACK_START_EVENT);
}

void Rollback_CheckPersistentReferences()
{
    if (!g_pCurrentRoom)
        return;
    std::vector<CInstance*> kept;
    for (CInstance* i = g_pCurrentRoom->active.head; i; i = i->m_pNext)
        if ((i->m_Instflags & INSTANCE_FLAG_MANAGED) &&
            !(i->m_Instflags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_TIMED_DESTROY)))
            kept.push_back(i);
    RollbackRefCheck check(kept);
    for (CInstance* instance : kept)
        if (instance->IsPersistent())
            check.CheckInstance(instance);
}

bool Rollback_SimulateFrame()
{
    RollbackContext& c = g_RollbackContext;
    RollbackSession* session = g_RollbackSession;
    if (!session)
        return false;
    int32_t disconnected = 0;
    if (session->CollectInputs(RollbackInput_SyncedCurrent(), RollbackInput_SyncedSize(), &disconnected) != ROLLBACK_OK)
        return false;
    RollbackInput_AdvanceHistory();
    Call(Rollback_Runner().frameUpdate);
    if (c.ended)
        return false;
    const bool changing = Object_RoomChangePending();
    if (changing) {
        if (session->SyncOnFrame(1) != ROLLBACK_OK) {
            g_OutputConsole.Output("Failed sync_on_frame: %ld, skip changing rooms to %d and rerun the frame.\n",
                                   long(c.currentFrame), RoomChangeCode);
            Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
            return false;
        }
        g_OutputConsole.Output("Success sync_on_frame: %ld, change room to %d.\n", long(c.currentFrame),
                               RoomChangeCode);
    }
    ++c.currentFrame;
    Timing_SetCurrentFrame(c.currentFrame);
    Timing_SetConfirmedFrame(session->GetConfirmedFrame());
    if (changing) {
        if (Rollback_Runner().frameRoomChange && Rollback_Runner().frameRoomChange())
            return false;
        Rollback_CheckPersistentReferences();
        Rollback_CreatePlayerObjects();
        Rollback_RaiseStartEvent(false, false);
    }
    // The session may have gone (the game ended in the room change's events).
    if (g_RollbackSession)
        g_RollbackSession->FrameDone();
    return true;
}

void Rollback_FrameHook(void*)
{
    RollbackContext& c = g_RollbackContext;
    if (c.ended) {
        Rollback_Reset();
        return;
    }
    if (!g_RollbackSession)
        return;
    const RollbackRunnerHooks& run = Rollback_Runner();
    RandomState outside;
    EnterSimulation(&outside);
    Call(run.frameGC);
    g_RollbackSession->Poll();
    bool draw = true;
    if (g_RollbackWaitUntil > 0) {
        if (Timing_GetMicroseconds() < g_RollbackWaitUntil) {
            Call(run.frameCollect);
            draw = false;
        } else {
            g_RollbackWaitUntil = 0;
        }
    }
    if (draw) {
        Call(run.frameIO);
        if (!c.running) {
            ManagedGuard guard(kBeforeStart);
            Call(run.frameUpdate);
        } else {
            bool simulate = true;
            if (!c.startEventRaised) {
                c.startEventRaised = true;
                Rollback_RaiseStartEvent(true, c.lateJoin);
                simulate = !Object_RoomChangePending();
            }
            if (simulate && c.playersPending) {
                c.playersPending = false;
                Rollback_CheckPersistentReferences();
                if (!c.lateJoin)
                    Rollback_CreatePlayerObjects();
            }
            if (simulate && g_RollbackSession) {
                if (c.localPlayer == -1) {
                    Rollback_SimulateFrame();
                } else {
                    RollbackInput_EncodeLocal();
                    if (g_RollbackSession->SubmitLocalInput(c.localPlayer, RollbackInput_LocalInput(),
                                                            RollbackInput_Size()) == ROLLBACK_OK)
                        Rollback_SimulateFrame();
                }
            }
        }
    }
    LeaveSimulation(outside);
    if (!draw)
        return;
    {
        ManagedGuard guard(kDuringDraw);
        Call(run.frameDraw);
    }
    EnterSimulation(&outside);
    Call(run.frameCollect);
    LeaveSimulation(outside);
}

namespace {

// The session's end without the console line.
void ClearSession()
{
    RollbackContext& c = g_RollbackContext;
    delete g_RollbackSession;  // its backend goes with it
    g_RollbackSession = nullptr;
    g_RollbackWaitUntil = 0;
    c.playersPending = true;
    c.startEventRaised = false;
    c.created = false;
    c.ended = false;
    c.connected = false;
    c.running = false;
    c.lateJoin = false;
    c.numPlayers = 0;
    c.playerObjects.clear();
    c.playerInfos.clear();
    c.localPlayer = -1;
    c.randomSeed = 0;
    c.sessionType = ROLLBACK_SESSION_NONE;
    c.currentFrame = 0;
    c.eventId = 0;
    Rollback_SetEventParam(nullptr);
    c.usePlayerPrefs = false;
    c.pendingPrefs = PlayerPrefsBlob{};
    c.playerPrefs.clear();
    if (Rollback_Runner().setFrameHook)
        Rollback_Runner().setFrameHook(nullptr);
    Rollback_SetActive(false);
    RollbackInput_Clear();
}

// The settings at their start-up values.
void ClearSettings()
{
    RollbackContext& c = g_RollbackContext;
    c.inputDelay = -1;
    c.extraLatency = 0;
    c.playerObject = -1;
    c.playerLayer.clear();
    c.displayEvents = true;
    c.randomInput = true;
    c.manualStart = false;
    c.lateJoinAllowed = false;
    c.gameRandomState = RandomState{};
    RandomSeedReadOnly = false;
    ManagedInstanceMode = false;
    Rollback_SetManagedLock(0, g_RollbackManagedLockReason);
}

}  // namespace

void Rollback_Reset()
{
    g_OutputConsole.Output("Resetting the game state\n");
    ClearSession();
}

void Rollback_ResetForTest()
{
    Rollback_Reset();
    ClearSettings();
}

void Multiplayer_ResetState()
{
    ClearSession();
    ClearSettings();
    RollbackInput_ResetForTest();
    Rollback_ResetApiHostForTest();
}
