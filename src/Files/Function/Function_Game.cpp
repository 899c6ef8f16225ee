/*
 * Script built-ins and compiled-code entries for ending, restarting, saving and switching the
 * game, moving between rooms, and sleeping. Each reads its arguments through the Arg_ helpers and
 * hands the work to the Command_, GameSave_ or GameChange_ functions, so little is decided here.
 * The state kept here is the hook set, a private exit code and resolution for an unbound runner,
 * and the optional sleeper. Binding the runner redirects the exit code and, where its callbacks
 * are set, the scheduler resolution.
 */
#include "Files/Function/Function_Game.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_GlobalState.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_GameChange.h"
#include "Files/Function/Function_GameSave.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Main.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Timing.h"

namespace {

constexpr uint32_t kRoomTag = 0x1000003;

int32_t s_ownExitCode = 0;
int32_t s_ownResolution = -1;
// exitCode points at the private code from the start, so it can be dereferenced before a runner is
// bound.
GameRunnerHooks s_hooks = {&s_ownExitCode, nullptr, nullptr};
GameSleeper s_sleeper = nullptr;

int32_t RoomArgument(RValue* args) { return Arg_GetRef(args, 0, kRoomTag, Room_GetCount(), nullptr, false, false); }

}  // namespace

void Function_GameBindRunner(const GameRunnerHooks& hooks)
{
    s_hooks = hooks;
    // Game_End and Function_GameGetExitCode dereference this pointer without a test, so null is
    // replaced. The two callbacks may stay null, since they are tested where they are called.
    if (s_hooks.exitCode == nullptr)
        s_hooks.exitCode = &s_ownExitCode;
}

void Function_GameSetSleeper(GameSleeper sleeper) { s_sleeper = sleeper; }
int32_t Function_GameGetExitCode() { return *s_hooks.exitCode; }

void Game_End(int argc, RValue* args)
{
    // The code changes even while the game already ends.
    if (argc >= 1)
        *s_hooks.exitCode = Arg_GetInt32(args, 0);
    // A repeated call may still change the exit code, but it must not request the end again or
    // print the marker line a second time.
    if (Command_GameEnding())
        return;
    Command_GameEnd();
    g_OutputConsole.Output("###game_end###%d\n", *s_hooks.exitCode);
}

void Game_Restart() { Command_GameRestart(); }
void Game_RoomGotoNext() { Command_RoomGotoNext(g_TransitionKind); }

void F_GameEnd(RValue&, CInstance*, CInstance*, int argc, RValue* args) { Game_End(argc, args); }
void F_GameRestart(RValue&, CInstance*, CInstance*, int, RValue*) { Game_Restart(); }
void F_GameSave(RValue&, CInstance*, CInstance*, int, RValue* args) { GameSave_SaveFile(Arg_GetString(args, 0)); }
void F_GameLoad(RValue&, CInstance*, CInstance*, int, RValue* args) { GameSave_LoadFile(Arg_GetString(args, 0)); }
void F_GameSaveBuffer(RValue&, CInstance*, CInstance*, int, RValue* args) { GameSave_SaveBuffer(Arg_GetInt32(args, 0)); }
void F_GameLoadBuffer(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    GameSave_QueueLoadBuffer(Arg_GetInt32(args, 0));
}

void F_GameChange(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (g_Wallpaper) {
        Error_Report("Error :: %s invalid in a Live Wallpaper\n", "game_change");
        return;
    }
    // Arguments: working directory, then launch parameters. The launcher
    // never hands them to a shell.
    const char* workingDirectory = Arg_GetString(args, 0);
    const char* parameters = Arg_GetString(args, 1);
    // The script passes the directory first, while the launch takes it last. The program is empty
    // rather than null because GameChange_Launch only records a request whose program is null.
    GameChange_Launch("", parameters, workingDirectory);
}

void F_RoomGoto(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Command_RoomGoto(RoomArgument(args), g_TransitionKind);
}

void F_RoomGotoNext(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoNext(g_TransitionKind); }
void F_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoPrevious(g_TransitionKind); }
void F_RoomRestart(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGoto(g_CurrentRoomIndex, g_TransitionKind); }

void F_RoomNext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t room = RoomArgument(args);
    // A missing room or the last one gives a room reference of -1, so RoomOrder_Next is asked only
    // about a room that has a successor.
    const bool has = Room_Exists(room) && room != RoomOrder_Last();
    result = RValue::Ref(kRoomTag, has ? RoomOrder_Next(room) : -1);
}

void F_RoomPrevious(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t room = RoomArgument(args);
    const bool has = Room_Exists(room) && room != RoomOrder_First();
    result = RValue::Ref(kRoomTag, has ? RoomOrder_Previous(room) : -1);
}

void F_SchedulerResolutionGet(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const int32_t ms = s_hooks.getSchedulerResolution ? s_hooks.getSchedulerResolution() : s_ownResolution;
    result = RValue::Real(static_cast<double>(ms));
}

void F_SchedulerResolutionSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t ms = Arg_GetInt32(args, 0);
    if (s_hooks.setSchedulerResolution)
        s_hooks.setSchedulerResolution(ms);
    else
        s_ownResolution = ms > 0 ? ms : -1;
}

void F_Sleep(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Timing_Sleep caps the wait at 3,000,000 microseconds; an injected
    // sleeper sees the same capped value.
    int64_t microseconds = static_cast<int64_t>(Arg_GetInt32(args, 0)) * 1000;
    // The product is formed in 64 bits, so a huge millisecond count cannot overflow before the
    // cap. An argument of 5000 gives 5,000,000 and is cut to 3,000,000.
    if (microseconds > 3000000)
        microseconds = 3000000;
    if (microseconds < 0)
        microseconds = 0;
    if (s_sleeper)
        s_sleeper(microseconds, false);
    else
        Timing_Sleep(microseconds, false);
}
