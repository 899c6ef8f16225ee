// Game and room control built-ins: end, restart, save, load and change the
// game, move between rooms, query the room order, the scheduler resolution
// and sleep. They forward to the instance commands, which only request a
// room change. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// What the runner itself owns: the process exit code and the scheduler
// resolution. Until Function_GameBindRunner the built-ins keep their own.
struct GameRunnerHooks {
    int32_t* exitCode;
    int32_t (*getSchedulerResolution)();
    void (*setSchedulerResolution)(int32_t milliseconds);
};
void Function_GameBindRunner(const GameRunnerHooks& hooks);
// Sleeps microseconds (ordinary mode); Timing_Sleep unless a test injects
// another (null restores it).
using GameSleeper = void (*)(int64_t microseconds, bool precise);
void Function_GameSetSleeper(GameSleeper sleeper);
int32_t Function_GameGetExitCode();

// Entries for compiled code.
void Game_End(int argc, RValue* args);
void Game_Restart();
void Game_RoomGotoNext();

void F_GameEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameRestart(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameSave(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameLoad(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameSaveBuffer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameLoadBuffer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GameChange(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomGoto(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomGotoNext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomGotoPrevious(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomRestart(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomNext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RoomPrevious(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SchedulerResolutionGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SchedulerResolutionSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Sleep(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
