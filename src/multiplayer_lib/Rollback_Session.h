// The rollback session, the backend contract it drives and the listener
// through which a backend reaches the game.
//
// Two backends exist, both local: one player taking inputs as they are, and
// a determinism test that re-simulates every frame and compares checksums.
// Every status is a RollbackResult; a session without a backend answers
// ROLLBACK_NO_BACKEND (GetConfirmedFrame: -1).
#pragma once

#include <cstddef>
#include <cstdint>

using RollbackResult = int32_t;
constexpr RollbackResult ROLLBACK_OK = 0;
constexpr RollbackResult ROLLBACK_NO_BACKEND = 1;
constexpr RollbackResult ROLLBACK_PLAYER_OUT_OF_RANGE = 3;
constexpr RollbackResult ROLLBACK_UNSUPPORTED = 5;
constexpr RollbackResult ROLLBACK_NOT_RUNNING = 6;
constexpr RollbackResult ROLLBACK_NOT_ALLOWED = 11;
constexpr RollbackResult ROLLBACK_TOO_LARGE = 14;

constexpr int32_t ROLLBACK_EVENT_RUNNING = 1003;
constexpr int32_t ROLLBACK_EVENT_CHAT = 1013;
constexpr int32_t ROLLBACK_EVENT_PREFS = 1014;

constexpr int32_t ROLLBACK_MAX_PREFS = 800;
constexpr int32_t ROLLBACK_MAX_CHAT = 128;

struct PlayerDesc {
    int32_t type;    // 0 local, 1 every other player of a local session
    int32_t number;  // 1-based
};

struct RollbackEvent {
    int32_t code;
    int32_t arg1;
    int32_t arg2;
    uint8_t data[804];
};
static_assert(offsetof(RollbackEvent, data) == 12 && sizeof(RollbackEvent) == 816);

// Filled by FillStats (neither local backend writes it) and by the
// listener's SaveState.
struct SessionStats {
    int32_t instanceBytes;  // instance part of the last saved state
    int32_t instanceCount;  // managed instances in it
};

// Slot order is the interface: PackState, UnpackState, AllocBlock and
// AvatarsReady have no caller here and exist for a networked backend.
// Blocks that SaveState hands out belong to the caller (given back through
// FreeBlock).
class SessionListener {
public:
    virtual bool SaveState(uint8_t** state, int32_t* stateSize, uint8_t** idList, int32_t* idListSize) = 0;
    virtual bool PackState(uint8_t* block, int32_t size, uint8_t** newBlock, int32_t* newSize) = 0;
    virtual bool LoadState(uint8_t* state, int32_t stateSize, uint8_t* idList, int32_t idListSize) = 0;
    virtual bool UnpackState(uint8_t* block, int32_t size, uint8_t** newBlock, int32_t* newSize) = 0;
    virtual bool DumpState(const char* name, uint8_t* block, int32_t size) = 0;
    virtual bool DiffStates(uint8_t* first, int32_t firstSize, uint8_t* second, int32_t secondSize) = 0;
    virtual void* AllocBlock(int32_t size) = 0;
    virtual void FreeBlock(void* block) = 0;
    virtual bool SimulateFrame() = 0;
    virtual bool OnEvent(const RollbackEvent& event) = 0;
    virtual bool AvatarsReady() = 0;
    virtual ~SessionListener() = default;
};

// The slots marked reserved have no caller; they keep their place and the
// base's answer.
class Backend {
public:
    virtual ~Backend() = default;
    virtual RollbackResult Poll() { return ROLLBACK_OK; }
    virtual RollbackResult AddPlayer(const PlayerDesc& desc, int32_t* handle) = 0;
    virtual RollbackResult SubmitLocalInput(int32_t handle, const void* bytes, int32_t size) = 0;
    virtual RollbackResult CollectInputs(void* out, int32_t size, int32_t* disconnectFlags) = 0;
    virtual RollbackResult FrameDone() { return ROLLBACK_OK; }
    virtual RollbackResult Reserved1() { return ROLLBACK_OK; }
    virtual RollbackResult Reserved2() { return ROLLBACK_OK; }
    virtual RollbackResult SetInputDelay(int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual RollbackResult Reserved3() { return ROLLBACK_UNSUPPORTED; }
    virtual RollbackResult Reserved4() { return ROLLBACK_UNSUPPORTED; }
    virtual RollbackResult Reserved5() { return ROLLBACK_UNSUPPORTED; }
    virtual RollbackResult SetRandomInput(bool) { return ROLLBACK_UNSUPPORTED; }
    virtual RollbackResult SyncOnFrame(int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual RollbackResult RequestStart() { return ROLLBACK_UNSUPPORTED; }
    virtual RollbackResult SendChat(const char*, int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual RollbackResult SetPlayerPrefs(const void*, int32_t, int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual RollbackResult SetOwnPrefs(const void*, int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual RollbackResult Reserved6() { return ROLLBACK_UNSUPPORTED; }
    virtual RollbackResult SetExtraLatency(int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t GetConfirmedFrame() { return -1; }
    virtual void FillStats(SessionStats*) {}
};

class RollbackSession {
public:
    RollbackSession() = default;
    ~RollbackSession();
    RollbackSession(const RollbackSession&) = delete;
    RollbackSession& operator=(const RollbackSession&) = delete;

    // Both make the new backend before dropping the old one; both answer 0.
    RollbackResult StartSinglePlayer(SessionListener* listener, bool manualStart, bool usePrefs);
    RollbackResult StartSyncTest(SessionListener* listener, int32_t players, int32_t inputSize, bool manualStart,
                                 bool usePrefs);

    RollbackResult Poll();
    RollbackResult AddPlayer(const PlayerDesc& desc, int32_t* handle);
    RollbackResult SubmitLocalInput(int32_t handle, const void* bytes, int32_t size);
    RollbackResult CollectInputs(void* out, int32_t size, int32_t* disconnectFlags);
    RollbackResult FrameDone();
    RollbackResult SetInputDelay(int32_t frames);
    RollbackResult SetRandomInput(bool on);
    RollbackResult SyncOnFrame(int32_t frame);
    RollbackResult RequestStart();
    RollbackResult SetPlayerPrefs(const void* bytes, int32_t size, int32_t player);
    RollbackResult SetOwnPrefs(const void* bytes, int32_t size);
    RollbackResult SetExtraLatency(int32_t milliseconds);
    int32_t GetConfirmedFrame();

    Backend* backend = nullptr;  // owned
    SessionStats stats = {};

private:
    void Replace(Backend* next);
};
