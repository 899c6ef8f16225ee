// The commands behind the built-ins that create, change and destroy
// instances and that end, restart or change the room of the game. They fix
// the order of pre-create, create, destroy and clean-up events; room
// changes are only requested (the frame applies them). Failures go through
// Error_Report and leave the game as it was. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class CInstance;
class ZRObjectBase;

// Null without a current room or for an object that does not exist
// (reported). owner: a sequence instance that owns the new instance.
// createStruct: variables copied in before the create event.
CInstance* Command_InstanceCreateDepth(int32_t objectIndex, float x, float y, int32_t depth, ZRObjectBase* owner,
                                       ZRObjectBase* createStruct);
// The same on a layer of the current room; only pre-create runs when its
// dispatch was refused (a room change is pending).
CInstance* Command_InstanceCreateLayer(int32_t objectIndex, float x, float y, int32_t layerId, ZRObjectBase* owner,
                                       ZRObjectBase* createStruct);
CInstance* Command_InstanceCreateLayerByName(int32_t objectIndex, float x, float y, const char* layerName,
                                             ZRObjectBase* owner, ZRObjectBase* createStruct);
// Each variable of the struct written into the instance (built-ins such as
// x included); a method bound to the struct ends up bound to the instance.
void Command_ApplyCreateStruct(CInstance* instance, ZRObjectBase* createStruct);
void Command_InstanceChange(CInstance* instance, int32_t objectIndex, bool performEvents);
// Every instance whose precise point test at (x, y) holds.
void Command_PositionChange(float x, float y, int32_t objectIndex, bool performEvents);
// Destroy and clean-up events once, then marked for the room's sweep.
void Command_Destroy(CInstance* instance);
void Command_PositionDestroy(float x, float y);
// The game-end code once, then the end of the game requested.
void Command_GameEnd();
void Command_GameRestart();
// Pending change -300 with the file name kept for the room change, which
// queues the load (the load itself happens at the frame after). Refused,
// like a room change, while the game is ending.
void Command_GameLoad(const char* fileName);
// The kept name, handed over once: empty after.
std::string Command_TakeGameLoadName();
void Command_RoomGoto(int32_t room, int32_t transitionKind);
void Command_RoomGotoNext(int32_t transitionKind);
void Command_RoomGotoPrevious(int32_t transitionKind);

// Set while the game-end code runs.
bool Command_GameEnding();
// A restart requested by the debugger is under way: game ends are ignored.
// Owner Room; written only there.
extern bool g_DebuggerRestartPending;
// The game-end code may run again (a new game).
void Command_ResetGameEnd();
