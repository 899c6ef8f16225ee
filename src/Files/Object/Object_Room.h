// What the object layer sees of the room that runs: its two instance lists,
// its size and persistence, and the pending room change. The room record
// (CRoom) derives from CRoomInstances; Room_SetCurrent points
// g_pCurrentInstances at the current room next to g_pCurrentRoom, so the
// passes, iterators and collision trees walk the lists without knowing
// rooms. Main thread only.
#pragma once

#include "Files/Code/Code_Settings.h"

#include <cstdint>

class CInstance;

// ---- The pending room change ----

// Scripts never switch rooms themselves: they set this and the frame acts
// on it after the present.
constexpr int32_t ROOM_CHANGE_NONE = -1;
constexpr int32_t ROOM_CHANGE_END_GAME = -100;  // game_end
constexpr int32_t ROOM_CHANGE_RESTART = -200;   // game_restart
constexpr int32_t ROOM_CHANGE_LOAD_GAME = -300; // a saved game by the name Command_GameLoad stored
constexpr int32_t ROOM_CHANGE_ABORT = -400;     // stepped past the first or last room, or aborted at an error
// ROOM_CHANGE_NONE, one of the codes above, or a room index (0 and up).
// Owner Object; written only through Object_RoomSetChangeCode, which keeps the
// held word's room-change bit with it.
extern int32_t RoomChangeCode;
inline bool Object_RoomChangePending() { return RoomChangeCode != ROOM_CHANGE_NONE; }
inline void Object_RoomSetChangeCode(int32_t code)
{
    RoomChangeCode = code;
    Code_SetHeld(CODE_HELD_ROOM_CHANGE, code != ROOM_CHANGE_NONE);
}

// ---- The room's instance lists ----

// One of a room's instance lists, linked through the instances' room links
// (CInstance::m_pNext, m_pPrev). An instance is on at most one list of one
// room at a time; CInstance::m_pRoomList names it, and flag 0x80000 says
// which of the two.
struct RoomInstanceList {
    CInstance* head = nullptr;
    CInstance* tail = nullptr;
    int32_t count = 0;
    // Set from one run-wide counter at every change of the order, so that
    // an order read from the list earlier can tell whether it still holds
    // (0: never changed, so empty).
    uint64_t stamp = 0;
    void Changed() { stamp = ++s_stamps; }
    static inline uint64_t s_stamps = 0;

    bool Contains(const CInstance* instance) const;
    // Links at the tail or the head, off any list that held it before.
    void Append(CInstance* instance);
    void Prepend(CInstance* instance);
    // Takes it off; it must be on this list.
    void Unlink(CInstance* instance);
    // Takes every instance off and empties the list.
    void UnlinkAll();
};

struct CRoomInstances {
    // Takes it off whichever list holds it; nothing when none.
    void RemoveInstance(CInstance* instance);
    // Takes the instance off the deactivated list when it is there (the
    // list it names is asked, not walked).
    void RemoveDeactivatedInstance(CInstance* instance);

    int32_t width = 640, height = 480;  // pixels
    bool persistent = false;            // kept with its instances when left
    RoomInstanceList active;            // every pass walks this, in order
    RoomInstanceList deactivated;       // held out of every pass
};

// The current room's lists, or null while no room runs (set with
// g_pCurrentRoom).
// Owner Object; other modules write it only through
// Object_SetCurrentInstances (the room's current pointer).
extern CRoomInstances* g_pCurrentInstances;
inline void Object_SetCurrentInstances(CRoomInstances* instances)
{
    g_pCurrentInstances = instances;
    Code_SetHeld(CODE_HELD_NO_INSTANCES, !instances);
}

// The id of the instance index steps from the head of the current room's
// active list, walked on every call; -4 (noone) without a room or for an
// index outside the list (instance_id[index]).
int32_t Object_ActiveInstanceIdAt(int32_t index);
