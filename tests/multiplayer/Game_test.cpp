// The rollback game on the real frame: creating games, the players and
// their objects, the frame hook's phases, guards and random swaps, the
// session reset, and the rollback-game switch.
#include "RollbackGame.h"

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Function/Function_Random.h"
#include "Files/Input/Input_State.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Option/Option_CommandLine.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/JobManager.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Thread.h"
#include "Shim/Kernel/Kernel.h"
#include "multiplayer/Rollback_Serialise.h"
#include "multiplayer_lib/Rollback_Sync.h"

namespace rollbackgame {
namespace {

// The tests drive the game by calling script functions and stepping whole runner frames. Behaviour
// is injected through the callbacks in Events, and results are read from the global context, the
// reports and the console.
struct RollbackFrames : RollbackGame {
    // Creates a game of players (sync test unless single) with the
    // fixture's input and player object and runs its first frame.
    void Start(int players, bool syncTest = true)
    {
        // Input and player object are defined before the game is created, and the frame at the end
        // lets it begin. After a manual-start call, that frame leaves the game created but not
        // running.
        DefineInput();
        Call("rollback_define_player", {RValue::Real(m_player->m_index)});
        if (syncTest)
            Call("rollback_create_game", {RValue::Real(players)});
        else
            Call("rollback_create_game", {RValue::Real(players), RValue::Bool(false)});
        Frame();
    }
    // Static, so callbacks without captures can call it.
    static void Randomize()
    {
        RValue r = RValue::Undefined();
        F_randomize(r, nullptr, nullptr, 0, nullptr);
    }
    // Appends one luck value per player after each frame, so a single-player game gives exactly
    // one value per frame.
    std::vector<double> Lucks(int frames)
    {
        std::vector<double> out;
        for (int i = 0; i < frames; ++i) {
            Frame();
            for (CInstance* p : InstancesOf(m_player))
                out.push_back(p->FindSlotByName("luck")->AsReal());
        }
        return out;
    }
};

TEST_F(RollbackFrames, SyncTestMakesPlayersAndCountsOneFramePerRunnerFrame)
{
    Start(3);
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
    ASSERT_TRUE(g_RollbackContext.running);
    EXPECT_EQ(g_RollbackContext.playerObjects.size(), 3u);
    const std::vector<CInstance*> players = InstancesOf(m_player);
    ASSERT_EQ(players.size(), 3u);
    for (CInstance* p : players) {
        const int32_t id = int32_t(p->FindSlotByName("player_id")->AsReal());
        // Only player 0 is local; the other ids must read 0.
        EXPECT_EQ(p->FindSlotByName("player_local")->AsReal(), id == 0 ? 1 : 0) << id;
        EXPECT_EQ(g_RollbackContext.playerObjects[id], p->i_id);
    }
    for (int i = 0; i < 4; ++i) {
        // Read afresh before each frame, so the check is on the step of exactly one and not on a
        // starting value.
        const int64_t before = Var("rollback_current_frame").v64;
        Frame();
        EXPECT_EQ(Var("rollback_current_frame").v64, before + 1) << "two simulation steps, one frame";
        EXPECT_EQ(Var("rollback_confirmed_frame").v64, g_RollbackSession->GetConfirmedFrame());
    }
    EXPECT_EQ(Timing_GetCurrentFrame(), g_RollbackContext.currentFrame);
}

TEST_F(RollbackFrames, SeedIsReadOnlyInTheStepAndTheDrawLeavesTheSimulationAlone)
{
    Start(1, false);
    // Reseeding in the step changes what the simulation draws, so it must be reported.
    Events().playerStep = [](CInstance*) { Randomize(); };
    Frame();
    EXPECT_TRUE(Reported("The random number seed is set to be read-only"));
    Events().playerStep = nullptr;

    // The same game twice, once with randomize in every draw.
    TearDown();
    // The framework tears the fixture down once more after the test, so a manual TearDown needs a
    // SetUp to match.
    SetUp();
    Start(1, false);
    const std::vector<double> plain = Lucks(8);
    TearDown();
    SetUp();
    Start(1, false);
    Events().playerDraw = [](CInstance*) { Randomize(); };
    const std::vector<double> drawn = Lucks(8);
    // Without this check the two lists would also agree if the draw callback had never run.
    EXPECT_GE(Events().draws, 8) << "the draw events ran";
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
    // Exact equality of the doubles: one extra or missing draw from the simulation's generator
    // would shift the later values.
    EXPECT_EQ(plain, drawn);
}

TEST_F(RollbackFrames, ManagedChangesAreGuardedInTheDrawAndBeforeTheStart)
{
    const int32_t bullet = m_bullet->m_index;
    // Keeps the game from running after Start, which is the only way this test reaches the guard
    // for the time before the start.
    Call("rollback_use_manual_start", {});
    Start(1, false);
    ASSERT_FALSE(g_RollbackContext.running);
    Events().controlStep = [bullet](CInstance*) {
        Command_InstanceCreateLayerByName(bullet, 0, 0, "Instances", nullptr, nullptr);
    };
    Frame();
    EXPECT_TRUE(Reported("Managed object can't be changed before the game has started")) << Reports().size();
    // Removed before the game starts, so the step callback creates no bullet in the frames that
    // follow.
    Events().controlStep = nullptr;
    Call("rollback_start_game", {});
    Frame();
    ASSERT_TRUE(g_RollbackContext.running);
    // Drops the earlier report, leaving only those of the draw event to search.
    Reports().clear();
    Events().playerDraw = [bullet](CInstance*) {
        Command_InstanceCreateLayerByName(bullet, 0, 0, "Instances", nullptr, nullptr);
    };
    Frame();
    EXPECT_TRUE(Reported("Managed object can't be changed during the draw event"));
    // The count must return to zero even though the guard refused a change, or managed objects
    // would stay locked after the draw.
    EXPECT_EQ(g_RollbackManagedLockCount, 0);
}

TEST_F(RollbackFrames, RoomChangesInTheStartEventAndInAStep)
{
    Events().startEvent = [](CInstance*) {
        // Limited to the first recorded start event, because the event fires again in the new room
        // and would otherwise ask for another change.
        if (Events().startEvents.size() == 1)
            Object_RoomSetChangeCode(1);
    };
    Start(2);
    // The start event's room change skipped the simulation of that frame.
    EXPECT_EQ(g_RollbackContext.currentFrame, 0);
    // The room has already changed at this point but the players are not made yet; they appear
    // with the first simulated frame below.
    EXPECT_TRUE(InstancesOf(m_player).empty());
    EXPECT_EQ(g_CurrentRoomIndex, 1);
    Frame();
    EXPECT_EQ(g_RollbackContext.currentFrame, 1);
    EXPECT_EQ(InstancesOf(m_player).size(), 2u);

    Events().playerStep = [](CInstance* self) {
        // Player 0 alone asks, so the request isn't repeated by the second player. The room test
        // stops it from being made again once room 0 is current.
        if (self->FindSlotByName("player_id")->AsReal() == 0 && g_CurrentRoomIndex == 1 &&
            g_RollbackContext.currentFrame == 3)
            Object_RoomSetChangeCode(0);
    };
    RunFrames(4);
    EXPECT_NE(Console().find("Success sync_on_frame: 3, change room to 0.\n"), std::string::npos) << Console();
    EXPECT_EQ(g_CurrentRoomIndex, 0);
    // Fatal on failure, because front and back below need a list that isn't empty.
    ASSERT_GE(Events().startEvents.size(), 2u);
    EXPECT_EQ(Events().startEvents.front(), "1 0");
    EXPECT_EQ(Events().startEvents.back(), "0 0");
    EXPECT_EQ(InstancesOf(m_player).size(), 2u) << "players made again in the new room";
}

TEST_F(RollbackFrames, LeavingResetsInOneFrameWithoutPhases)
{
    Start(2);
    RunFrames(3);
    Call("rollback_leave_game", {});
    // Cleared so that the console can be compared whole: the reset must print its one line and
    // nothing else.
    Console().clear();
    // The counters are taken after the leave call and before the next frame, which performs the
    // reset. Equal counts afterwards show that this frame ran neither updates nor draws.
    const int updates = Events().updates;
    const int draws = Events().draws;
    Frame();
    EXPECT_EQ(Events().updates, updates);
    EXPECT_EQ(Events().draws, draws);
    EXPECT_EQ(Console(), "Resetting the game state\n");
    EXPECT_EQ(g_RollbackSession, nullptr);
    EXPECT_FALSE(g_RollbackContext.created);
    EXPECT_EQ(g_RollbackContext.sessionType, ROLLBACK_SESSION_NONE);
    Frame();
    EXPECT_EQ(Events().updates, updates + 1) << "a normal frame again";
    Reports().clear();
    // Setup calls must be accepted again without a report, which shows that the reset cleared the
    // created state as well.
    DefineInput();
    Call("rollback_use_manual_start", {});
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(RollbackFrames, TheSwitchKeepsManagedInstancesOutOfTheTrees)
{
    struct Case {
        bool syncTest;
        bool destroyWaits;
    };
    // This setting is global and outlives the fixture, so it is kept here and put back after the
    // loop.
    const uint8_t keepAll = g_CollisionKeepAll;
    Object_SetCollisionKeepAll(1);
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.syncTest ? "sync test" : "single player");
        Start(1, !c.syncTest ? false : true);
        EXPECT_TRUE(ManagedInstanceMode);
        // Managed mode is on in both cases, but rollback counts as active only in the sync test.
        EXPECT_EQ(Rollback_IsActive(), c.syncTest);
        CInstance* bullet = Command_InstanceCreateLayerByName(m_bullet->m_index, 5, 5, "Instances", nullptr, nullptr);
        EXPECT_FALSE(Collision_IsEligible(bullet));
        Instance_Destroy(bullet, bullet, -1, true, false);
        // In single player the instance is destroyed at once. In the sync test it stays
        // undestroyed and carries the timed-destroy flag instead.
        EXPECT_EQ(bullet->IsDestroyed(), !c.destroyWaits);
        EXPECT_EQ((bullet->m_Instflags & INSTANCE_FLAG_TIMED_DESTROY) != 0, c.destroyWaits);
        Call("rollback_leave_game", {});
        Frame();
        EXPECT_FALSE(ManagedInstanceMode);
        EXPECT_FALSE(Rollback_IsActive());
        // Repeats the same steps after the game has been left: the new instance is eligible again
        // and is destroyed at once.
        CInstance* after = Command_InstanceCreateLayerByName(m_bullet->m_index, 5, 5, "Instances", nullptr, nullptr);
        EXPECT_TRUE(Collision_IsEligible(after));
        Instance_Destroy(after, after, -1, true, false);
        EXPECT_TRUE(after->IsDestroyed());
        // Gives the next case a fresh fixture. After the last case it also leaves one for the
        // framework's own TearDown.
        TearDown();
        SetUp();
    }
    Object_SetCollisionKeepAll(keepAll);
}

// The same 600 frames of input through a sync-test game, once with one job
// thread and once with the default count, the job manager served after each
// frame as the main loop's wait does: the managed instances and the
// generator hash the same every frame.
TEST_F(RollbackFrames, SixHundredFramesHashTheSameAtOneJobThreadAndAtTheDefault)
{
    const auto run = [&](DWORD hardwareThreads) {
        // Set before Init, so the job manager sees this thread count when it starts; the resulting
        // worker count is read right after.
        Shim_SetHardwareConcurrency(hardwareThreads);
        auto* jobs = new JobManager();
        EXPECT_TRUE(jobs->Init());
        JobManager_Install(jobs);
        const int32_t workers = jobs->workerCount;
        Start(1);
        std::vector<uint32_t> hashes;
        for (int32_t f = 0; f < 600; ++f) {
            // Frame 0 gives 3, pressing keys 39 and 37. Frame 8 gives 59 xor 1, which is 58,
            // pressing 37, 38 and 90. Without the shifted term the five key bits would repeat
            // every 32 frames.
            const uint32_t bits = uint32_t(f * 7 + 3) ^ uint32_t(f >> 3);
            const int32_t keys[] = {39, 37, 40, 38, 90};
            for (int32_t k = 0; k < 5; ++k) {
                const bool down = (bits >> k) & 1;
                // The previous state is read before it is overwritten, so pressed and released are
                // set only on the frame where the key changes.
                const bool was = g_IOInput.keyDown[keys[k]];
                Input_SetKey(keys[k], down, down && !was, !down && was);
            }
            Frame();
            jobs->Update(1000);
            // The frame number is left out of the hash, so the last check of the test can pass
            // only if the instances or the generator changed.
            Buffer_Standard buffer(256, BUFFER_GROW, 1);
            uint8_t* ids = nullptr;
            int32_t idsSize = 0;
            EXPECT_TRUE(RollbackState_WriteInstances(&buffer, &ids, &idsSize, nullptr));
            MemoryManager_Free(ids);
            RandomState random;
            Random_SaveState(&random);
            buffer.WriteBytes(&random, 1, sizeof(random));
            hashes.push_back(Rollback_Checksum(buffer.data, int32_t(buffer.usedSize)));
        }
        // Key state is global, so a key still held here would show as already down in the second
        // run's first frame.
        for (int32_t key : {39, 37, 40, 38, 90})
            Input_SetKey(key, 0, 0, 0);
        jobs->Shutdown();
        delete jobs;
        // Zero gives back the default thread count.
        Shim_SetHardwareConcurrency(0);
        return std::make_pair(workers, hashes);
    };
    const auto one = run(3);  // 3 hardware threads: one pool worker
    TearDown();
    SetUp();
    // The default; a machine whose default is one worker compares with four.
    const auto many = run(JobManager_WorkerCount(Thread_HardwareConcurrency()) > 1 ? 0 : 6);
    EXPECT_EQ(one.first, 1);
    // Guards the comparison itself: with one worker in both runs, equal hashes would say nothing
    // about threading.
    EXPECT_GT(many.first, 1);
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
    ASSERT_EQ(one.second.size(), many.second.size());
    for (size_t f = 0; f < one.second.size(); ++f)
        if (one.second[f] != many.second[f]) {
            // Stops at the first differing frame, since the frames after it start from a state
            // that already differs.
            ADD_FAILURE() << "frame " << f << " hashes differently (" << many.first << " job threads)";
            break;
        }
    EXPECT_NE(one.second.front(), one.second.back()) << "the game moved";
}

}  // namespace
}  // namespace rollbackgame
