// The room table (names so far), the room record with its two instance
// lists, the current room and the pending room change. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct CLayerElementBase;

// The room's name; "<undefined>" for an index that names no room.
const char* Room_GetName(int32_t index);
// Appends a room with a copy of the name (null counts as empty) and answers
// its index, or -1 when the table cannot grow.
int32_t Room_AddName(const char* name);
int32_t Room_GetCount();
// Empties the table (and frees the names).
void Room_ClearNames();

// ---- The pending room change ----

// Scripts never switch rooms themselves: they set this and the frame acts
// on it after the present.
constexpr int32_t ROOM_CHANGE_NONE = -1;
constexpr int32_t ROOM_CHANGE_END_GAME = -100;  // game_end
constexpr int32_t ROOM_CHANGE_RESTART = -200;   // game_restart
constexpr int32_t ROOM_CHANGE_ABORT = -400;     // stepped past the first or last room, or aborted at an error
// ROOM_CHANGE_NONE, one of the codes above, or a room index (0 and up).
extern int32_t RoomChangeCode;
inline bool Room_ChangePending() { return RoomChangeCode != ROOM_CHANGE_NONE; }

// ---- Room record ----

// One of a room's instance lists, linked through the instances' room links
// (CInstance::m_pNext, m_pPrev). An instance is on at most one list of one
// room at a time; flag 0x80000 says which of the two.
struct RoomInstanceList {
    CInstance* head = nullptr;
    CInstance* tail = nullptr;
    int32_t count = 0;

    bool Contains(const CInstance* instance) const;
};

// One of a room's 8 views, as far as the window mapping reads it.
struct CRoomView {
    bool visible = false;
    int32_t surfaceId = -1;  // -1: draws to the screen
    int32_t cameraId = -1;
};

struct CRoom {
    CRoom() = default;
    // Unlinks the instances still listed; deleting them is the room end's work.
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Appends to the active list (list order is the order every pass walks).
    void AddInstance(CInstance* instance);
    // Puts it first in the active list or, with deactivated set, in the
    // deactivated list (re-inserting kept instances).
    void AddInstanceAtHead(CInstance* instance, bool deactivated);
    // Takes it off whichever list of this room holds it; nothing when none.
    void RemoveInstance(CInstance* instance);
    // Moves it between the lists; sets or clears flag 0x80000.
    void DeactivateInstance(CInstance* instance);
    void ActivateInstance(CInstance* instance);

    // Frame upkeep that the update and the frame body call (Room_Frame.cpp).
    // Recorded until layers exist, except where the instance lists answer.
    void ReleaseDeactivatedInstances();
    // Takes the instance off the deactivated list when it is there.
    void RemoveDeactivatedInstance(CInstance* instance);
    void UpdateInstanceLayer(CInstance* instance);
    void RemoveElementAndEmptyLayer(CLayerElementBase* element, bool destroyEmptyManagedLayer, bool keepElement,
                                    bool fromScript);
    void UpdateLayerAnimations();
    void ProcessTimedDestroys(int32_t flag);

    int32_t index = -1;
    bool persistent = false;  // kept with its instances when left
    bool started = false;
    RoomInstanceList active;       // every pass walks this, in order
    RoomInstanceList deactivated;  // held out of every pass
    int32_t width = 0, height = 0;  // pixels
    bool viewsEnabled = false;
    CRoomView views[8];
};

// The room that runs, or null before the first room and after the game.
extern CRoom* g_pCurrentRoom;
extern int32_t g_CurrentRoomIndex;
// Makes room (may be null) current with its index.
void Room_SetCurrent(CRoom* room, int32_t index);

// Hands the pending room change to the error reporter (an abort at an error
// sets -400) and to the global initialisers (-100 stops them), and the
// timeline names to the error texts of timeline moments.
void Room_InstallServices();
