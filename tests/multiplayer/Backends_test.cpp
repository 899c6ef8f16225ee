/*
 * Drives a RollbackSession directly and checks its result codes, the events it sends and the input
 * bytes it hands back. Tests that start a session give it a ByteListener, which records events
 * and, for sync tests, carries the re-simulation. A frame runs Poll, SubmitLocalInput,
 * CollectInputs, FrameDone in that order: input is refused until a Poll has reported the game
 * running, and FrameDone closes the frame. The sync-test cases share SyncGame, whose Step is both
 * the normal update and the re-simulated one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "multiplayer/RollbackTestListener.h"
#include "multiplayer_lib/Rollback_Backends.h"
#include "multiplayer_lib/Rollback_Session.h"

namespace {

// No start function is called here, so every call has to answer by itself instead of reaching for
// a backend. The calls in the array initializer run from top to bottom.
TEST(RollbackSession, WithoutBackend)
{
    RollbackSession session;
    int32_t handle = 0, flags = 0;
    uint8_t bytes[4] = {};
    // This call returns a frame number and no result code, so -1 stands for "no frame yet"; frame
    // 0 is already a real answer.
    EXPECT_EQ(session.GetConfirmedFrame(), -1);
    const RollbackResult answers[] = {
        session.Poll(),
        session.AddPlayer({0, 1}, &handle),
        session.SubmitLocalInput(0, bytes, 1),
        session.CollectInputs(bytes, 1, &flags),
        session.FrameDone(),
        session.SetInputDelay(2),
        session.SetRandomInput(false),
        session.SyncOnFrame(0),
        session.RequestStart(),
        session.SetPlayerPrefs(bytes, 1, 1),
        session.SetOwnPrefs(bytes, 1),
        session.SetExtraLatency(10),
    };
    for (RollbackResult r : answers)
        EXPECT_EQ(r, ROLLBACK_NO_BACKEND);
}

// Both backends through the session: players, early input, preferences, start.
TEST(RollbackSession, StartRulesOfBothBackends)
{
    for (bool syncTest : {false, true}) {
        SCOPED_TRACE(syncTest ? "sync test" : "single player");
        ByteListener listener;
        RollbackSession session;
        // Starts the same session again for each rule below, which replaces the game before it.
        // The events are cleared first, so later counts see just what the new start and its polls
        // send.
        auto start = [&](bool manual, bool prefs) {
            listener.events.clear();
            syncTest ? session.StartSyncTest(&listener, 3, 1, manual, prefs)
                     : session.StartSinglePlayer(&listener, manual, prefs);
        };

        start(false, false);
        int32_t handle = -1;
        EXPECT_EQ(session.AddPlayer({0, 0}, &handle), ROLLBACK_PLAYER_OUT_OF_RANGE);
        // Player numbers run from 1 to the number of players: 4 is one too many for the sync
        // test's 3, and 2 for the single player.
        EXPECT_EQ(session.AddPlayer({1, syncTest ? 4 : 2}, &handle), ROLLBACK_PLAYER_OUT_OF_RANGE);
        EXPECT_EQ(session.AddPlayer({0, 1}, &handle), ROLLBACK_OK);
        EXPECT_EQ(handle, 0);
        if (syncTest) {
            // The handle is the player number less one, whatever the order of adding: number 3
            // gives handle 2 although number 2 was never added.
            EXPECT_EQ(session.AddPlayer({1, 3}, &handle), ROLLBACK_OK);
            EXPECT_EQ(handle, 2);
        }
        EXPECT_EQ(session.SetInputDelay(1), ROLLBACK_UNSUPPORTED);
        EXPECT_EQ(session.SetExtraLatency(1), ROLLBACK_UNSUPPORTED);
        EXPECT_EQ(session.SetOwnPrefs("x", 1), ROLLBACK_NOT_ALLOWED);  // preferences off

        // Input before the game runs is refused and never reaches a frame.
        const uint8_t early = 0x5A;
        EXPECT_EQ(session.SubmitLocalInput(0, &early, 1), ROLLBACK_NOT_RUNNING);
        session.SetRandomInput(false);
        EXPECT_EQ(session.Poll(), ROLLBACK_OK);
        // The second Poll must add nothing, as the running event is sent once for each start.
        EXPECT_EQ(session.Poll(), ROLLBACK_OK);
        ASSERT_EQ(listener.events.size(), 1u);
        EXPECT_EQ(listener.events[0].code, ROLLBACK_EVENT_RUNNING);
        // The fill value shows that CollectInputs really writes: a 0 in out[0] can come neither
        // from this array nor from the refused 0x5A.
        uint8_t out[3] = {0xEE, 0xEE, 0xEE};
        int32_t flags = -1;
        EXPECT_EQ(session.CollectInputs(out, syncTest ? 3 : 1, &flags), ROLLBACK_OK);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(flags, 0);

        // Manual start waits for RequestStart.
        start(true, false);
        session.Poll();
        EXPECT_TRUE(listener.events.empty());
        EXPECT_EQ(session.RequestStart(), ROLLBACK_OK);
        session.Poll();
        ASSERT_EQ(listener.events.size(), 1u);
        EXPECT_EQ(listener.events[0].code, ROLLBACK_EVENT_RUNNING);

        // With preferences: start is refused until they are set; 800 bytes fit, 801 do not.
        start(false, true);
        EXPECT_EQ(session.RequestStart(), ROLLBACK_NOT_ALLOWED);
        session.Poll();
        EXPECT_TRUE(listener.events.empty());
        // One buffer serves both sizes: the call with 801 fails and must leave the start refused,
        // the call with 800 is accepted.
        std::vector<uint8_t> prefs(801, 7);
        EXPECT_EQ(session.SetOwnPrefs(prefs.data(), 801), ROLLBACK_TOO_LARGE);
        EXPECT_EQ(session.RequestStart(), ROLLBACK_NOT_ALLOWED);
        EXPECT_EQ(session.SetOwnPrefs(prefs.data(), 800), ROLLBACK_OK);
        // No Poll lies between, so the preferences event is sent from inside SetOwnPrefs. It
        // carries the player's handle in arg1 and the size in arg2.
        ASSERT_EQ(listener.events.size(), 1u);
        EXPECT_EQ(listener.events[0].code, ROLLBACK_EVENT_PREFS);
        EXPECT_EQ(listener.events[0].arg1, 0);
        EXPECT_EQ(listener.events[0].arg2, 800);
        EXPECT_EQ(listener.events[0].data[799], 7);
        if (syncTest) {
            // The arguments are bytes, size and handle, so these are 3 bytes for the third player.
            // A single-player game has no other player to set them for.
            EXPECT_EQ(session.SetPlayerPrefs(prefs.data(), 3, 2), ROLLBACK_OK);
            EXPECT_EQ(listener.events.back().arg1, 2);
        } else {
            EXPECT_EQ(session.SetPlayerPrefs(prefs.data(), 3, 2), ROLLBACK_UNSUPPORTED);
        }
        EXPECT_EQ(session.RequestStart(), ROLLBACK_OK);
        session.Poll();
        EXPECT_EQ(listener.events.back().code, ROLLBACK_EVENT_RUNNING);
        EXPECT_EQ(session.SetOwnPrefs(prefs.data(), 800), ROLLBACK_NOT_ALLOWED);
        // Once the game runs the state is checked before the size, so 801 bytes give NOT_ALLOWED
        // here and not TOO_LARGE as above.
        EXPECT_EQ(session.SetOwnPrefs(prefs.data(), 801), ROLLBACK_NOT_ALLOWED);

        // Chat: at most 128 bytes, always ending in a zero byte.
        std::string text(200, 'c');
        listener.events.clear();
        EXPECT_EQ(session.backend->SendChat(text.c_str(), -1), ROLLBACK_OK);
        ASSERT_EQ(listener.events.size(), 1u);
        EXPECT_EQ(listener.events[0].code, ROLLBACK_EVENT_CHAT);
        EXPECT_EQ(listener.events[0].arg2, -1);
        // Of the 200 characters, indexes 0 to 127 are kept and the zero byte follows at 128.
        EXPECT_EQ(listener.events[0].data[127], 'c');
        EXPECT_EQ(listener.events[0].data[128], 0);
    }
}

TEST(RollbackSession, SinglePlayerFrames)
{
    ByteListener listener;
    RollbackSession session;
    session.StartSinglePlayer(&listener, false, false);
    EXPECT_EQ(session.SyncOnFrame(0), ROLLBACK_OK);
    EXPECT_EQ(session.SetRandomInput(true), ROLLBACK_UNSUPPORTED);
    session.Poll();
    EXPECT_EQ(session.GetConfirmedFrame(), -1);
    const uint8_t a[2] = {0x01, 0x10}, b[2] = {0x02, 0x00};
    session.SubmitLocalInput(0, a, 2);
    // Two submissions in one frame are merged bit by bit and the later one does not replace the
    // earlier: 0x01 | 0x02 = 0x03 and 0x10 | 0x00 = 0x10.
    session.SubmitLocalInput(0, b, 2);
    uint8_t out[2] = {};
    int32_t flags = 0;
    session.CollectInputs(out, 2, &flags);
    EXPECT_EQ(out[0], 0x03);
    EXPECT_EQ(out[1], 0x10);
    // FrameDone moves the confirmed frame from -1 to 0 and empties the merged input, so the next
    // collection starts from zeros.
    session.FrameDone();
    EXPECT_EQ(session.GetConfirmedFrame(), 0);
    session.CollectInputs(out, 2, &flags);
    EXPECT_EQ(out[0], 0);  // cleared by the frame
    EXPECT_EQ(listener.saves, 0);  // never saved, never re-simulated
}

// A sync-test game: the state is a frame counter plus each player's bytes
// summed in; the update is given by the test.
struct SyncGame {
    ByteListener listener;
    RollbackSession session;
    int32_t players;
    std::vector<std::vector<uint8_t>> seen;  // inputs collected, per call
    bool flaky = false;                      // differ on re-simulation
    int simulations = 0;

    explicit SyncGame(int32_t n, bool random) : players(n)
    {
        session.StartSyncTest(&listener, n, 1, false, false);
        session.SetRandomInput(random);
        for (int32_t p = 1; p <= n; ++p) {
            int32_t h;
            // Player 1 is added with type 0 and the rest with type 1; only handle 0 gets input
            // from Frame.
            session.AddPlayer({p == 1 ? 0 : 1, p}, &h);
        }
        // The callback holds this object's address, so a SyncGame must stay where it was built and
        // not be copied.
        listener.simulate = [this] { Step(); };
    }
    // Also called through listener.simulate when a frame is replayed, so it must depend on the
    // saved state and the collected inputs alone, except when flaky is set. FrameDone comes last,
    // after the state is complete.
    void Step()
    {
        ++simulations;
        std::vector<uint8_t> in(static_cast<size_t>(players));
        int32_t flags;
        session.CollectInputs(in.data(), players, &flags);
        seen.push_back(in);
        listener.state[0]++;
        // Multiplying by 31 makes the order of the inputs count: from 0, bytes 2 and 3 give 2 * 31
        // + 3 = 65, bytes 3 and 2 give 95.
        for (uint8_t b : in)
            listener.state[1] = static_cast<uint8_t>(listener.state[1] * 31 + b);
        // The counter is not part of the saved state, so a replay writes a higher number than the
        // first run did and the checksums differ.
        if (flaky)
            listener.state[2] = static_cast<uint8_t>(simulations);
        session.FrameDone();
    }
    void Frame(uint8_t local)
    {
        session.Poll();
        session.SubmitLocalInput(0, &local, 1);
        Step();
    }
};

TEST(RollbackSyncTest, RandomInputIsFreshAndReplayed)
{
    SyncGame game(3, true);
    for (int f = 0; f < 6; ++f)
        game.Frame(static_cast<uint8_t>(0x40 + f));
    // Each frame: its own collection, then the re-simulation of it.
    ASSERT_EQ(game.seen.size(), 11u);  // frame 0 is never re-simulated from itself
    EXPECT_EQ(game.seen[0][0], 0x40);
    std::set<uint8_t> second, third;
    for (size_t f = 1; f < 6; ++f) {
        const auto& first = game.seen[2 * f - 1];
        const auto& again = game.seen[2 * f];
        EXPECT_EQ(first[0], 0x40 + f);
        EXPECT_EQ(first, again) << "frame " << f;
        second.insert(first[1]);
        third.insert(first[2]);
    }
    // Random bytes may repeat, so two different values in five frames are enough; asking for five
    // would fail now and then.
    EXPECT_GT(second.size(), 1u);
    EXPECT_GT(third.size(), 1u);
}

TEST(RollbackSyncTest, ChecksAndMismatchLines)
{
    struct Case {
        bool flaky;
        bool markSync;  // SyncOnFrame before frame 3
        // Ten frames give nine replays, as the first has none, and each is a mismatch when flaky.
        // The mark leaves two of them unchecked: 9 - 2 = 7.
        int mismatches;
    } cases[] = {{false, false, 0}, {true, false, 9}, {true, true, 7}};
    for (const Case& c : cases) {
        SyncGame game(2, false);
        game.flaky = c.flaky;
        testing::internal::CaptureStderr();
        for (int f = 0; f < 10; ++f) {
            if (c.markSync && f == 3)
                game.session.SyncOnFrame(0);
            game.Frame(static_cast<uint8_t>(f));
            EXPECT_GE(game.session.GetConfirmedFrame(), 0);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        int lines = 0;
        for (size_t at = err.find("Checksum for frame "); at != std::string::npos;
             at = err.find("Checksum for frame ", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.mismatches) << err;
        // Each mismatch dumps two states, the original and the replayed one, and asks for one
        // diff.
        EXPECT_EQ(game.listener.dumps.size(), size_t(2 * c.mismatches));
        EXPECT_EQ(game.listener.diffs, c.mismatches);
        EXPECT_EQ(err.find("Frame number"), std::string::npos);
        if (c.mismatches) {
            EXPECT_EQ(game.listener.dumps[0], "state-original.log");
            EXPECT_EQ(game.listener.dumps[1], "state-rollback.log");
            EXPECT_TRUE(testing::internal::RE::PartialMatch(
                err, "Checksum for frame [0-9]+ does not match saved \\([0-9]+ != [0-9]+\\)\n"));
        }
        if (c.markSync) {
            // Frames 4 and 5 (after the mark at frame count 3) pass unchecked.
            EXPECT_EQ(err.find("Checksum for frame 4 "), std::string::npos);
            EXPECT_EQ(err.find("Checksum for frame 5 "), std::string::npos);
            EXPECT_NE(err.find("Checksum for frame 6 "), std::string::npos);
        }
    }
}

}  // namespace
