// The runner's side of a rollback session: the one context with every
// setting and every piece of session state, the player records, the player
// objects made for the players, and the session listener through which a
// backend saves and restores the game, announces events and asks for a
// simulation step. The built-ins (Rollback_Functions.cpp) read and write the
// context; the frame hook (Rollback_Frame.cpp) drives it. Main thread only.
//
// State block that SaveState writes (little-endian, back to back):
//   +0          u64 currentFrame
//   +8          s32 index of the current room
//   +12         the instance block (Rollback_Serialise.h), n bytes
//   +12+n       syncedPrevious: players x input bytes
//   +12+n+P*I   the 72-byte random state (16 words, index, seed)
// The id list beside it: s32 count, then the ids of the block's instances.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Files/Code/Code_Value.h"
#include "Platform/Platform_Random.h"
#include "multiplayer_lib/Rollback_Session.h"

class CInstance;
struct CLayer;

struct PlayerInfo {
    std::string name;  // "player <id>" for a local player
    std::string avatarUrl;
    int32_t avatarSprite = -1;
    std::string status;  // "JOINED", "INTERRUPTED", "RESUMED" or "DISCONNECTED"
    bool guest = false;  // player_type "Guest", else "User"
    std::string userId;
};

// A struct in the value format of the state serialiser.
struct PlayerPrefsBlob {
    uint32_t size = 0;
    bool valid = false;
    uint8_t data[ROLLBACK_MAX_PREFS] = {};
};

// Session types.
constexpr int32_t ROLLBACK_SESSION_SINGLE = 0;
constexpr int32_t ROLLBACK_SESSION_SYNCTEST = 1;
constexpr int32_t ROLLBACK_SESSION_ONLINE = 2;
constexpr int32_t ROLLBACK_SESSION_NONE = 3;
// Players a rollback game may have (1 to this).
constexpr int32_t ROLLBACK_MAX_GAME_PLAYERS = 4;

// Other-event subtypes.
constexpr int32_t ROLLBACK_START_EVENT = 77;
constexpr int32_t ROLLBACK_EVENT = 78;

namespace Rollback {

class QFSessionListener final : public SessionListener {
public:
    bool SaveState(uint8_t** state, int32_t* stateSize, uint8_t** idList, int32_t* idListSize) override;
    bool PackState(uint8_t* block, int32_t size, uint8_t** newBlock, int32_t* newSize) override;
    bool LoadState(uint8_t* state, int32_t stateSize, uint8_t* idList, int32_t idListSize) override;
    bool UnpackState(uint8_t* block, int32_t size, uint8_t** newBlock, int32_t* newSize) override;
    bool DumpState(const char* name, uint8_t* block, int32_t size) override;
    bool DiffStates(uint8_t* first, int32_t firstSize, uint8_t* second, int32_t secondSize) override;
    void* AllocBlock(int32_t size) override;
    void FreeBlock(void* block) override;
    bool SimulateFrame() override;
    bool OnEvent(const RollbackEvent& event) override;
    bool AvatarsReady() override;
    ~QFSessionListener() override = default;
};

}  // namespace Rollback

struct RollbackContext {
    bool playersPending = true;  // player objects still to be made for the room
    bool startEventRaised = false;
    bool created = false;  // a game was created or joined: settings frozen
    bool ended = false;    // the next frame resets everything
    bool connected = false;
    bool running = false;
    bool lateJoin = false;
    int32_t numPlayers = 0;
    std::map<int32_t, int32_t> playerObjects;  // player id -> instance id (-1 none yet)
    std::map<int32_t, PlayerInfo> playerInfos;
    int32_t localPlayer = -1;
    int32_t inputDelay = -1;
    int32_t extraLatency = 0;
    int32_t randomSeed = 0;
    int32_t playerObject = -1;  // object index of player objects
    std::string playerLayer;
    int32_t sessionType = ROLLBACK_SESSION_NONE;
    bool displayEvents = true;
    bool randomInput = true;
    bool manualStart = false;
    bool lateJoinAllowed = false;
    bool usePlayerPrefs = false;
    PlayerPrefsBlob pendingPrefs;
    std::map<int32_t, PlayerPrefsBlob> playerPrefs;
    int64_t currentFrame = 0;
    int64_t eventId = 0;
    ZRObjectBase* eventParam = nullptr;  // held in the collector's root container
    RandomState gameRandomState = {};    // the simulation's generator between its phases
    Rollback::QFSessionListener listener;
};

// Owner multiplayer; written there, and by tests through the setters below.
extern RollbackContext g_RollbackContext;
inline void Multiplayer_SetUsePlayerPrefs(bool on) { g_RollbackContext.usePlayerPrefs = on; }
inline void Multiplayer_SetPlayerObject(int32_t object) { g_RollbackContext.playerObject = object; }
inline void Multiplayer_SetCurrentFrame(int64_t frame) { g_RollbackContext.currentFrame = frame; }
inline void Multiplayer_SetEnded(bool ended) { g_RollbackContext.ended = ended; }
// Null when there is none.
extern RollbackSession* g_RollbackSession;
// Microseconds before which the hook does not simulate; 0 for none.
extern int64_t g_RollbackWaitUntil;

Rollback::QFSessionListener* Rollback_GetListener();

// The runner's frame phases and room switch, installed at start-up (the
// frame loop sits above this module).
struct RollbackRunnerHooks {
    void (*setFrameHook)(void (*hook)(void* context));
    void* (*frameContext)();
    void (*frameGC)();
    void (*frameIO)();
    void (*frameUpdate)();
    void (*frameDraw)();
    void (*frameCollect)();
    bool (*frameRoomChange)();  // true when the game ends
    void (*roomSwitch)(int32_t index);
    // Destroys an instance with its events (a disconnected player's object).
    void (*destroyInstance)(CInstance* instance);
};
void Rollback_SetRunnerHooks(const RollbackRunnerHooks* hooks);
const RollbackRunnerHooks& Rollback_Runner();

// Writes into managed instances are checked while the rollback-game switch
// is on (installed at start-up with the runner hooks).
void Rollback_InstallVariableServices();

// The struct as one value (false with a script error when it does not fit
// the 800 bytes; the blob is then not valid), and back (a new struct, or
// undefined when the blob cannot be read).
PlayerPrefsBlob PlayerPrefs_FromStruct(const RValue* value);
void PlayerPrefs_ToStruct(const PlayerPrefsBlob& blob, RValue* out);

void Rollback_AddLocalPlayerInfo(int32_t playerId, bool guest);
void Rollback_SetPlayerStatus(int32_t playerId, const char* status);
void Rollback_GetPlayerInfoStruct(int32_t playerId, RValue* out);
void Rollback_CreatePlayerObjects();
void Rollback_CreatePlayerObject(CLayer* layer, int32_t playerId);
void Rollback_PrintStateSummary(const uint8_t* block, int32_t size);
// The on-screen display of event messages: shows nothing on this system.
void Rollback_ShowMessage(const char* text);

// Replaces eventParam (the old one leaves the root container).
void Rollback_SetEventParam(ZRObjectBase* param);

// ---- The frame hook and the reset (Rollback_Frame.cpp) ----
void Rollback_FrameHook(void* context);
bool Rollback_SimulateFrame();
// ended = true, running = false: the next frame resets.
void Rollback_EndSession();
void Rollback_CheckPersistentReferences();
// The rollback start event (other 77) on every instance.
void Rollback_RaiseStartEvent(bool firstStart, bool lateJoin);
// Clears all session state, removes the hook (the frame's reset step).
void Rollback_Reset();

// Tests: the reset and the settings back at their start-up values.
void Rollback_ResetForTest();
// The module's state as at start, without the reset's console line: no
// session, the settings, the input definition and the API host at their
// start-up values.
void Multiplayer_ResetState();
