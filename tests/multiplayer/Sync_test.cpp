/*
 * Checks a rollback library piece by piece: its checksum against a separate recomputation, its
 * ring of saved frames, its input queues and inputs, and its log. The frame tests drive a Sync in
 * the order Init, StoreFrame, StepFrame, RestoreFrame, with a ByteListener supplying the state and
 * counting the blocks still held. Broken preconditions are expected to end the process, so those
 * calls run in child processes. The log tests depend on process-wide state (environment variables,
 * working directory, the log's remembered choice), which their fixture sets up and puts back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "multiplayer/RollbackTestListener.h"
#include "multiplayer_lib/Rollback_GameInput.h"
#include "multiplayer_lib/Rollback_Log.h"
#include "multiplayer_lib/Rollback_Sync.h"

namespace {

// Fletcher-32 as written out, with 64-bit sums folded only where the store does.
uint32_t ReferenceChecksum(const std::vector<uint8_t>& bytes)
{
    // Starting at 0xFFFF makes empty input give 0xFFFFFFFF, since neither loop nor tail changes
    // the sums.
    int64_t s1 = 0xFFFF, s2 = 0xFFFF;
    size_t words = bytes.size() / 2, at = 0;
    while (words) {
        // Where the runs end affects the result, because folding happens only there: 1,000 words
        // go as 360, 360 and 280.
        size_t run = words < 360 ? words : 360;
        words -= run;
        for (size_t i = 0; i < run; ++i, at += 2) {
            // Low byte first, then read as signed: FF FF adds -1, not 65535.
            int16_t w = static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8));
            s1 += w;
            s2 += s1;
        }
        // The sums are signed 32-bit and wrap.
        s1 = int32_t(uint32_t(s1));
        s2 = int32_t(uint32_t(s2));
        // The right shift keeps the sign, so a sum of -1 folds to 65535 - 1 = 65534.
        s1 = (s1 & 0xFFFF) + (s1 >> 16);
        s2 = (s2 & 0xFFFF) + (s2 >> 16);
    }
    // The last byte is added unsigned and after the final fold, so it is not paired with a zero
    // byte as a word.
    if (bytes.size() & 1) {
        s1 += bytes.back();
        s2 += s1;
    }
    // One more fold brings the tail's carry back in; s2 is masked before it moves to the upper
    // half.
    return static_cast<uint32_t>(((((s2 >> 16) + (s2 & 0xFFFF)) & 0xFFFF) << 16) | ((s1 >> 16) + (s1 & 0xFFFF)));
}

TEST(RollbackChecksum, Table)
{
    EXPECT_EQ(Rollback_Checksum(nullptr, 0), 0xFFFFFFFFu);
    // Worked through: the word 0x6261 takes s1 to 90720 and s2 to 156255, and both fold to 0x6261.
    // Adding 0x63 gives s1 = 0x62C4, then s2 = 0x6261 + 0x62C4 = 0xC525.
    EXPECT_EQ(Rollback_Checksum("abc", 3), 0xC52562C4u);
    // The odd last byte counts.
    EXPECT_NE(Rollback_Checksum("abc", 3), Rollback_Checksum("abd", 3));
    EXPECT_NE(Rollback_Checksum("abc", 3), Rollback_Checksum("ab", 2));

    // 1,000 words: three full runs of 360 and a rest, with negative words.
    std::vector<uint8_t> bytes(2000);
    uint32_t x = 12345;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    EXPECT_EQ(Rollback_Checksum(bytes.data(), 2000), ReferenceChecksum(bytes));
    // 999 words and a single byte, so the tail is also tested after several folds.
    std::vector<uint8_t> odd(bytes.begin(), bytes.begin() + 1999);
    EXPECT_EQ(Rollback_Checksum(odd.data(), 1999), ReferenceChecksum(odd));
    std::vector<uint8_t> ones(2000, 0xFF);
    EXPECT_EQ(Rollback_Checksum(ones.data(), 2000), ReferenceChecksum(ones));
    // Words of 0x7FFF: s2 passes 2^31 inside a run.
    std::vector<uint8_t> large(2000, 0xFF);
    for (size_t i = 1; i < large.size(); i += 2)
        large[i] = 0x7F;
    EXPECT_EQ(Rollback_Checksum(large.data(), 2000), ReferenceChecksum(large));
}

TEST(RollbackSync, StoresRestoresAndFreesEveryBlock)
{
    ByteListener listener;
    {
        // The inner scope destroys sync while the listener is still alive, so the count after it
        // shows what the destructor gave back.
        Sync sync;
        sync.Init({&listener, 8, 0, 0});
        for (int f = 0; f < 30; ++f) {
            // Set before the save, so each stored state carries its own frame number and a restore
            // can be recognised by it.
            listener.state[0] = static_cast<uint8_t>(f);
            f == 0 ? sync.StoreFrame() : sync.StepFrame();
        }
        EXPECT_EQ(sync.FrameCount(), 29);
        EXPECT_EQ(sync.NewestFrame().frame, 29);
        EXPECT_EQ(listener.liveBlocks, 2 * Sync::kFrames);  // older entries given back
        // Frame 8 is the oldest still in the ring.
        sync.RestoreFrame(8);
        EXPECT_EQ(listener.state[0], 8);
        EXPECT_EQ(sync.FrameCount(), 8);
        // Restoring also moves the head of the ring back: the restored frame becomes the newest.
        EXPECT_EQ(sync.NewestFrame().frame, 8);
        const SavedFrame& e = sync.Entry(8);
        EXPECT_EQ(e.checksum, Rollback_Checksum(e.state, e.stateSize));
    }
    EXPECT_EQ(listener.liveBlocks, 0);
}

TEST(RollbackSync, InputQueuesAreBuiltPerPlayer)
{
    ByteListener listener;
    Sync sync;
    sync.Init({&listener, 8, 3, 2});
    sync.Init({&listener, 8, 1, 2});  // the old array is replaced
    InputQueue queue;
    EXPECT_EQ(queue.playerId, -1);
    EXPECT_EQ(queue.prediction.size, 4);
    queue.Init(2, 3);
    EXPECT_TRUE(queue.firstFrame);
    EXPECT_EQ(queue.markers[6], -1);
    EXPECT_EQ(queue.inputs[127].size, 3);
    EXPECT_EQ(queue.inputs[0].frame, -1);
}

TEST(RollbackSyncDeathTest, AssertionsEndWithStatusThree)
{
    // This style starts the test binary afresh for each child instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* pattern = "Assertion: state->frame == frame @ .*Rollback_Sync.cpp:[0-9]+ \\(pid:[0-9]+\\)";
    ByteListener listener;
    EXPECT_EXIT(
        {
            Sync sync;
            sync.Init({&listener, 8, 0, 0});
            sync.StoreFrame();
            for (int i = 0; i < 22; ++i)
                sync.StepFrame();
            sync.RestoreFrame(0);
        },
        testing::ExitedWithCode(3), pattern);
    // Nothing has been stored yet, and -1 must not pass as a match for an unused entry.
    EXPECT_EXIT(
        {
            Sync sync;
            sync.Init({&listener, 8, 0, 0});
            sync.RestoreFrame(-1);
        },
        testing::ExitedWithCode(3), "state->frame == frame");

    struct EmptyListener : ByteListener {
        bool SaveState(uint8_t** out, int32_t* size, uint8_t** ids, int32_t* idsSize) override
        {
            *out = nullptr;
            *size = 0;
            *ids = nullptr;
            *idsSize = 0;
            // Reports success while handing over no data, so the null state itself has to trip the
            // assertion.
            return true;
        }
    } empty;
    EXPECT_EXIT(
        {
            Sync sync;
            sync.Init({&empty, 8, 0, 0});
            sync.StoreFrame();
            sync.RestoreFrame(0);
        },
        testing::ExitedWithCode(3), "Assertion: state->state && state->state_size @ ");

    GameInput input;
    uint8_t bytes[30];
    for (int i = 0; i < 30; ++i)
        bytes[i] = uint8_t(i + 1);
    input.Init(bytes, 30);
    EXPECT_EQ(input.size, 30);
    EXPECT_EQ(input.frame, -1);
    EXPECT_EQ(input.bits[29], 30);
    // The second Init reuses the object, so bits[2], which held 3, must be cleared.
    input.Init(bytes, 2);  // the rest zeroed
    EXPECT_EQ(input.bits[1], 2);
    EXPECT_EQ(input.bits[2], 0);
    EXPECT_EXIT(input.Init(nullptr, 0), testing::ExitedWithCode(3), "Assertion: new_size @ ");
    // 30 bytes were accepted above, so 31 is the first size too large. The null pointer also shows
    // that the size is checked before any byte is read.
    EXPECT_EXIT(input.Init(nullptr, 31), testing::ExitedWithCode(3),
                "Assertion: new_size <= GAMEINPUT_MAX_BYTES \\* GAMEINPUT_MAX_PLAYERS @ ");
}

// Each case sets the variables, resets the log's one-time choice and
// writes through a fresh scratch working directory.
class RollbackLog : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char tmpl[] = "/tmp/qf_rollback_log_XXXXXX";
        dir_ = mkdtemp(tmpl);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override
    {
        unsetenv("ggpo_log");
        unsetenv("ggpo_log_file");
        Rollback_LogResetForTest();
        // Leave the scratch directory before deleting it, so later tests start from a valid
        // working directory.
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    static std::string Read(const std::string& path)
    {
        // A missing file reads as an empty string, so a check that text is absent needs another
        // that finds some.
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string dir_;
    std::filesystem::path old_;
};

TEST_F(RollbackLog, EnvIsTrueTable)
{
    struct Case {
        const char* value;  // null: unset
        bool on;
    } cases[] = {{"TRUE", true}, {"1", true}, {"-3", true}, {"true", true}, {"0", false},
                 {"false", false}, {"yes", false}, {"", false}, {nullptr, false}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("ggpo_log", c.value, 1);
        else
            unsetenv("ggpo_log");
        EXPECT_EQ(Env_IsTrue("ggpo_log"), c.on) << (c.value ? c.value : "(unset)");
    }
    std::string longValue(1024, '1');
    setenv("ggpo_log", longValue.c_str(), 1);
    EXPECT_FALSE(Env_IsTrue("ggpo_log"));
    // 1,023 characters is the longest value accepted, and it counts as true although the number
    // fits no integer type.
    longValue.pop_back();
    setenv("ggpo_log", longValue.c_str(), 1);
    EXPECT_TRUE(Env_IsTrue("ggpo_log"));
}

TEST_F(RollbackLog, FileReplacesAnOlderOne)
{
    setenv("ggpo_log", "1", 1);
    setenv("ggpo_log_file", "true", 1);
    const std::string name = "log-" + std::to_string(getpid()) + ".log";
    { std::ofstream(name) << "old contents\n"; }
    // Reset only after the variables and the old file are in place, since the next log call
    // settles where output goes.
    Rollback_LogResetForTest();
    ByteListener listener;
    Sync sync;
    sync.Init({&listener, 8, 0, 0});
    sync.StoreFrame();
    sync.RestoreFrame(0);
    // The log has not been reset or closed here, so its lines must already have reached the file.
    const std::string text = Read(name);
    EXPECT_EQ(text.find("old contents"), std::string::npos);
    const uint32_t sum = sync.Entry(0).checksum;
    char saved[128], loaded[128];
    snprintf(saved, sizeof saved, " : === Saved frame info 0 (size: 8  checksum: %08x).\n", sum);
    snprintf(loaded, sizeof loaded, " : === Loading frame info 0 (size: 8  checksum: %08x).\n", sum);
    EXPECT_NE(text.find(saved), std::string::npos) << text;
    EXPECT_NE(text.find(loaded), std::string::npos) << text;
    // "%d.%03d : " at the start of each line.
    EXPECT_TRUE(testing::internal::RE::PartialMatch(text, "^[0-9]+\\.[0-9][0-9][0-9] : === Saved")) << text;
}

TEST_F(RollbackLog, StandardOutputOrNothing)
{
    setenv("ggpo_log", "1", 1);
    Rollback_LogResetForTest();
    testing::internal::CaptureStdout();
    Rollback_Log("line %d\n", 7);
    std::string out = testing::internal::GetCapturedStdout();
    // The time before the colon varies, so the search starts after it.
    EXPECT_NE(out.find(" : line 7\n"), std::string::npos) << out;

    setenv("ggpo_log", "0", 1);
    Rollback_LogResetForTest();
    testing::internal::CaptureStdout();
    Rollback_Log("line %d\n", 8);
    setenv("ggpo_log", "1", 1);  // read once: switching it on later changes nothing
    Rollback_Log("line %d\n", 9);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    // Covers both halves: ggpo_log_file was never set, so no log file may appear.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
