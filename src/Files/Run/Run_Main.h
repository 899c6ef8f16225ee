// The frame loop: one iteration paces itself to the target rate (spending
// the spare time on main-thread jobs and queued deletions, then sleeping),
// counts frames per second, holds the frame lock while it ticks audio, runs
// the device frame with the frame body (input, update, draw, collection),
// presents, applies a pending room change, polls the debugger and measures
// the frame's delta time. Main thread only.
#pragma once

#include <cstdint>

// The pacing wait runs only while this is on (the desktop-mouse wallpaper
// mode turns it off) and no debugger is connected.
// Owner Run; other modules write it only through Run_SetFrameWait (the
// wallpaper mode, the rollback host).
extern bool g_FrameWaitEnabled;
inline void Run_SetFrameWait(bool on) { g_FrameWaitEnabled = on; }

// Whether the game runs: the frame loop owns it; the entry routine, the game
// end and the room change write it through Run_SetMainLoopRunning, which
// also turns the collector's dispose lookups on and off (GC_SetDisposeLookups).
// Owner Run; written only there.
extern bool g_MainLoopRunning;
void Run_SetMainLoopRunning(bool running);
// The module's state back to its start: not running, the pacing wait on,
// the deferred queues empty.
void Run_ResetState();

// One iteration of the game loop; returns the main frame clock's frames per
// second (60 when the game is not running or the room change ended it).
int Run_MainLoopStep();
// Input, update, draw and collection (or the frame hook in their place).
void Run_FrameBody();

// The body in phases, for the rollback session's frame hook.
void Run_FrameGC();
void Run_FrameIO();
void Run_FrameUpdate();
void Run_FrameDraw();     // nothing while a room change is pending
void Run_FrameCollect();  // nothing while a room change is pending
// True when the room change ended the game.
bool Run_FrameRoomChange();

// The saved-game load that the frame body applies after the collection,
// when one is queued (the saved games' GameSave_ApplyPendingLoad, installed
// at start-up), given Run_CollectPersistentInstances; null, as before it is
// installed, applies none.
using SavedGameLoader = bool (*)(void (*collectPersistent)(bool keepPersistent));
void Run_SetSavedGameLoader(SavedGameLoader loader);

using FrameHook = void (*)(void* context);
void Run_SetFrameHook(FrameHook hook);
void* Run_GetFrameContext();

// Deletes objects queued on the per-kind free lists until the budget (us)
// is spent; returns what is left of it (0 or more).
int64_t Run_DeleteQueuedObjects(int64_t budget);

// The timing base at the start of a run: frame start and fps second start
// at the clock, fps 0, previous frame end at the clock.
void Run_StartTiming();

// Pacing pieces, kept apart so they can be checked on their own.
// The wait (us) before the next frame: 1,000,000 / rate - elapsed in single
// precision, at least 0, truncated, at most 1,000,000.
int64_t Run_PacingWait(int32_t targetRate, int64_t elapsed);
// The whole multiple of the target rate nearest the refresh rate (a half
// rounds down), with which the present paces the frames; -1 when it is 5 or
// more (or there is no rate) and the sleep paces instead.
int32_t Run_SwapIntervalFor(float refreshRate, int32_t targetRate);

// Whether the main window is the active one; the freeze-while-inactive
// option reads it. The window layer installs the query (default: active).
using ActiveWindowQuery = bool (*)();
void Run_SetActiveWindowQuery(ActiveWindowQuery query);
// The live-wallpaper occlusion check: true when the game's window is fully
// covered. The wallpaper layer installs it (default: never covered).
using OcclusionQuery = bool (*)();
void Run_SetOcclusionQuery(OcclusionQuery query);
