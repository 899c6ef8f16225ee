// The game and room control built-ins, called directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Function/Function_GameChange.h"
#include "Files/Function/Function_GameSave.h"
#include "Files/Room/Room_Commands.h"
#include "Shim/Process/Process.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_Game.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Runner/Runner_FormInternal.h"
#include "Platform/Platform_RunMode.h"
#include "Shim/Process/Process.h"
#include "Files/Option/Option_Header.h"

namespace {

// Calls the game and room built-ins as plain functions and reads what they leave behind: the room
// change code, the exit code, console text, error reports and recorded requests. No game loop
// runs, so a requested room change stays visible in RoomChangeCode until a test resets it. The
// hooks are lambdas without captures, stored as plain function pointers, which is why their
// results land in these file-level variables.
std::vector<std::string> s_reports;
std::string s_console;
int64_t s_slept = -1;
int32_t s_exitCode = 0;

// Gives a test four named rooms, an order over three of them and room 2 as the current one. This
// state is global, so TearDown puts it back even after a failed check; otherwise a pending room
// change or a bound exit code would carry into the next test.
struct GameBuiltins : testing::Test {
    void SetUp() override
    {
        s_reports.clear();
        s_console.clear();
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        Console_SetSink([](unsigned char, const char* text) { s_console += text; });
        Room_ClearNames();
        for (const char* name : {"rm_a", "rm_b", "rm_c", "rm_d"})
            Room_AddName(name);
        // The order holds room indices, not positions: room 1 is first, room 0 second and room 2
        // last. The current room, 2, therefore has a previous room but no next one.
        const int32_t order[] = {1, 0, 2};  // rm_d is in the table but not the order
        RoomOrder_Load(order, 3);
        Room_SetCurrent(&m_room, 2);
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        s_exitCode = 0;
        Function_GameBindRunner({&s_exitCode, nullptr, nullptr});
    }
    void TearDown() override
    {
        Room_SetCurrent(nullptr, -1);
        Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
        RoomOrder_Load(nullptr, 0);
        Room_ClearNames();
        Command_ResetGameEnd();
        Function_GameSetSleeper(nullptr);
        Function_GameBindRunner({nullptr, nullptr, nullptr});
        GameChange_ClearRequest();
        Platform_SetWallpaper(false);
        Error_SetPending(false);
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
    }
    // The arguments are taken by value because the routines want a pointer they may write through.
    // The result starts as undefined, so a routine that sets nothing does not look like one that
    // returned a number.
    static RValue Call(void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*), std::vector<RValue> args = {})
    {
        RValue result = RValue::Undefined();
        routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        return result;
    }

    CRoom m_room;
    ErrorHook m_hook = nullptr;
};

// The marker carries the exit code, and a call without an argument leaves the code at 3. The
// console text is not cleared between the two calls, so the second check expects both markers.
TEST_F(GameBuiltins, GameEndWritesTheMarkerAndKeepsTheExitCode)
{
    Call(F_GameEnd, {RValue::Real(3)});
    EXPECT_EQ(s_console, "###game_end###3\n");
    EXPECT_EQ(s_exitCode, 3);
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_END_GAME);
    Call(F_GameEnd);
    EXPECT_EQ(s_exitCode, 3);
    EXPECT_EQ(s_console, "###game_end###3\n###game_end###3\n");
    // A room change while ending is refused with the console text only.
    s_console.clear();
    Call(F_RoomRestart);
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_END_GAME);
    EXPECT_EQ(s_console, "Unable to change room when exiting the game\n");
    EXPECT_TRUE(s_reports.empty());
}

int32_t s_endCodeRuns = 0;

// Game-end code that asks for the game to end again, with another code.
void EndCode(CInstance*, CInstance*)
{
    ++s_endCodeRuns;
    RValue code = RValue::Real(5);
    // This runs while the outer game end is still in progress. Without a guard against nesting,
    // the call would start the end code again and recurse without end.
    Game_End(1, &code);
}

TEST_F(GameBuiltins, GameEndFromTheGameEndCode)
{
    CompiledFunctionEntry entries[] = {{"qfl_Game_end_code", reinterpret_cast<void (*)()>(EndCode), nullptr}};
    CompiledLinkRecord link{};
    link.compiledFunctionCount = 1;
    link.compiledFunctions = entries;
    CompiledLinkRecord* saved = g_pCompiledLink;
    Code_SetCompiledLink(&link);
    // Both entries name function 0, so one pass runs EndCode twice. The code goes from 3 to 5
    // during that pass, and the marker shows 5 because it is written after the scripts.
    const uint32_t endScripts[] = {0, 0};
    Option_GameSetEndScripts(endScripts, 2);
    s_endCodeRuns = 0;

    Call(F_GameEnd, {RValue::Real(3)});
    EXPECT_EQ(s_endCodeRuns, 2) << "each entry once; the nested game_end runs nothing";
    EXPECT_EQ(s_exitCode, 5) << "the nested call still sets the code";
    EXPECT_EQ(s_console, "###game_end###5\n") << "only the outer call writes the marker";
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_END_GAME);
    EXPECT_FALSE(Command_GameEnding());
    // The end code has run: a later game end does not run it again.
    Call(F_GameEnd);
    EXPECT_EQ(s_endCodeRuns, 2);
    EXPECT_EQ(s_console, "###game_end###5\n###game_end###5\n");

    // The link record and its entries are locals, so the global link has to be put back before
    // they go out of scope.
    Option_GameSetEndScripts(nullptr, 0);
    Code_SetCompiledLink(saved);
}

TEST_F(GameBuiltins, RoomOrderQueries)
{
    struct Case {
        void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*);
        int32_t room;
        int32_t answer;
    };
    const Case cases[] = {
        {F_RoomNext, 1, 0},  {F_RoomNext, 0, 2},      {F_RoomNext, 2, -1},  // last
        {F_RoomNext, 3, -1},                                                // not in the order
        {F_RoomPrevious, 1, -1},                                            // first
        {F_RoomPrevious, 2, 0}, {F_RoomPrevious, 0, 1},
    };
    for (const Case& c : cases) {
        const RValue result = Call(c.routine, {RValue::Ref(0x1000003, c.room)});
        EXPECT_EQ(result.Kind(), VALUE_REF);
        // The tag fills the high 32 bits and the room index the low 32. The cast to uint32_t turns
        // -1 into 0xFFFFFFFF; sign extension would overwrite the tag.
        EXPECT_EQ(static_cast<uint64_t>(result.v64), (uint64_t{0x1000003} << 32) | static_cast<uint32_t>(c.answer))
            << c.room;
    }
    Call(F_RoomNext, {RValue::Ref(0x1000003, 9)});
    // A count of exactly one also shows that the lookups above that answered -1 reported nothing.
    ASSERT_EQ(s_reports.size(), 1u) << "out of range: reported by the argument reader";
}

// RoomChangeCode holds either the index of the room to enter or a ROOM_CHANGE_ constant. From room
// 2, previous gives 0 and restart gives 2 itself, while next has no target, so it reports an error
// and asks for an abort.
TEST_F(GameBuiltins, RoomMoves)
{
    Call(F_RoomGotoNext);
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_ABORT);
    EXPECT_EQ(s_reports, (std::vector<std::string>{"Moving to next room after the last room."}));
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    Call(F_RoomGotoPrevious);
    EXPECT_EQ(RoomChangeCode, 0);
    Call(F_RoomRestart);
    EXPECT_EQ(RoomChangeCode, 2);
    Call(F_RoomGoto, {RValue::Ref(0x1000003, 1)});
    EXPECT_EQ(RoomChangeCode, 1);
    Call(F_GameRestart);
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_RESTART);
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    Game_RoomGotoNext();
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_ABORT);
}

TEST_F(GameBuiltins, SleepSchedulerAndGameChange)
{
    Function_GameSetSleeper([](int64_t microseconds, bool) { s_slept = microseconds; });
    Call(F_Sleep, {RValue::Real(5000)});
    // The argument is in milliseconds and the sleeper takes microseconds. 5000 is cut to 3000 and
    // becomes 3000000, while 12 passes through as 12000.
    EXPECT_EQ(s_slept, 3000000);
    Call(F_Sleep, {RValue::Real(12)});
    EXPECT_EQ(s_slept, 12000);

    EXPECT_EQ(Call(F_SchedulerResolutionGet).real, -1.0);
    Call(F_SchedulerResolutionSet, {RValue::Real(2)});
    EXPECT_EQ(Call(F_SchedulerResolutionGet).real, 2.0);
    // Zero clears the setting, so the getter answers -1 again, as it did before a value was set.
    Call(F_SchedulerResolutionSet, {RValue::Real(0)});
    EXPECT_EQ(Call(F_SchedulerResolutionGet).real, -1.0);

    RValue dir, params;
    Value_InitString(&dir, "/games/next");
    Value_InitString(&params, "-game \"a b.win\"; rm -rf /");
    // The recording back end refuses the start: the game goes on.
    Shim_ProcessScript(true);
    Shim_ProcessSetError(ShimProcessCall::CreateProcess, ERROR_FILE_NOT_FOUND);
    Call(F_GameChange, {dir, params});
    EXPECT_EQ(Shim_ProcessCount(ShimProcessCall::CreateProcess), 1);
    Shim_ProcessScript(false);
    const GameChangeRequest& request = GameChange_LastRequest();
    // The request is recorded even though the start was refused, and the quotes and shell
    // characters in the parameters come through unchanged as one string.
    ASSERT_TRUE(request.made);
    EXPECT_EQ(request.executable, "");
    EXPECT_EQ(request.parameters, "-game \"a b.win\"; rm -rf /");
    EXPECT_EQ(request.workingDirectory, "/games/next");

    // Without this the record of the first call would remain, and made could not show that the
    // wallpaper call was turned away.
    GameChange_ClearRequest();
    Platform_SetWallpaper(true);
    Call(F_GameChange, {dir, params});
    EXPECT_FALSE(GameChange_LastRequest().made);
    EXPECT_EQ(s_reports, (std::vector<std::string>{"Error :: game_change invalid in a Live Wallpaper\n"}));
    Value_Release(&dir);
    Value_Release(&params);
}

}  // namespace
