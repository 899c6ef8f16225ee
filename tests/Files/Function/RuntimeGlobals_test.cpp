// The runtime's globals as they stand before the entry routine runs: read
// in a freshly started process (the threadsafe death-test style re-runs the
// binary for the one test).
#include "Files/Code/Code_GC.h"
#include "Files/IO/IO_LoadSave.h"
#include "multiplayer_lib/Rollback_State.h"
#include "ui/UILayer_Origin.h"
#include "Platform/Hash.h"
#include "Platform/Platform_Random.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Each failed row prints its name; the child's exit code is the failure count.
int StartingStateFailures()
{
    int failures = 0;
    // A failed row does not stop the run, so one child process names all the wrong states
    // together.
    auto row = [&failures](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "starting state wrong: %s\n", what);
            ++failures;
        }
    };

    const GCSlotTable& t = g_GCSlotTable;
    bool empty = true;
    for (int32_t i = 0; i < t.capacity; ++i)
        empty = empty && t.entries[i] == nullptr;
    row(t.capacity == 128 && t.liveCount == 0 && empty, "collector table of 128 empty slots");
    row(t.freeRangeCount == 2 && t.freeRanges[0] == 0 && t.freeRanges[1] == 127, "free range 0..127");
    row(t.occupancyWords == 4 && (t.occupancy[0] | t.occupancy[1] | t.occupancy[2] | t.occupancy[3]) == 0,
        "4-word bitmap, zero");

    HashMap<int32_t, void*> map(8);
    row(map.BucketCount() == 8 && map.m_growMark == 4 && map.m_earlyGrowMark == 3 && map.Count() == 0,
        "hash maps at capacity 8, marks 4 and 3");

    RandomState state;
    Random_SaveState(&state);
    uint32_t s = 0;
    bool table = state.index == 0;
    for (uint32_t word : state.words) {
        // Each word is the generator's whole state, cut to 16 bits before it feeds the next step.
        // From s = 0 the first word is 2531011 >> 16 = 38, and the second is (38 * 214013 +
        // 2531011) >> 16 = 162.
        s = (s * 214013u + 2531011u) >> 16;
        table = table && word == s;
    }
    row(table, "random table");

    const char* const origins[] = {"TopLeft",    "TopCentre",  "TopRight",     "MiddleLeft",  "MiddleCentre",
                                   "MiddleRight", "BottomLeft", "BottomCentre", "BottomRight", "Custom"};
    // The size is checked first because the loop indexes ten entries; a wrong size or a first
    // mismatch ends the loop through its condition.
    bool names = g_UIOriginNames.size() == 10;
    for (int32_t i = 0; names && i < 10; ++i)
        names = g_UIOriginNames[i].name == origins[i] && g_UIOriginNames[i].value == i;
    row(names && UIOrigin_FromName("Custom") == 9 && UIOrigin_FromName("custom") == -1, "ten origin names");

    Highscore_Init();
    row(std::strcmp(g_HighscoreDefaultName, "<nobody>") == 0 && std::strcmp(Highscore_GetName(10), "<nobody>") == 0,
        "highscore default name");
    // Each width is the smallest that holds its number: 2^9 = 512 covers 500, 2^8 = 256 covers 250
    // and 2^14 = 16384 covers 16000.
    row(ROLLBACK_BITS_500 == 9 && ROLLBACK_BITS_250 == 8 && ROLLBACK_BITS_16000 == 14, "rollback bit widths");
    return failures;
}

TEST(RuntimeGlobalsDeathTest, StartingStates)
{
    // The style has to be set before EXPECT_EXIT starts the child. The checks run as part of the
    // exit statement, so they happen in the child and the parent sees just the exit code.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(StartingStateFailures()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
