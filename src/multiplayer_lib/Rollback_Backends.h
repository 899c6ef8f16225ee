// The two local backends of a rollback session.
//
// SinglePlayerBackend: one player here; inputs as they are, no re-simulation.
// SyncTestBackend: every frame, once simulated and saved, the frame before
// it is restored and simulated again with the same inputs and the two
// checksums are compared; a mismatch writes two dumps, the listing and a
// line on standard error, and the session goes on.
//
// Both start stopped; Poll starts them (event 1003) at once, or after
// RequestStart with manual start or preferences; preferences are taken only
// while stopped.
#pragma once

#include "multiplayer_lib/Rollback_GameInput.h"
#include "multiplayer_lib/Rollback_Session.h"
#include "multiplayer_lib/Rollback_Sync.h"

class SinglePlayerBackend final : public Backend {
public:
    SinglePlayerBackend(SessionListener* listener, bool manualStart, bool usePrefs);

    RollbackResult Poll() override;
    RollbackResult AddPlayer(const PlayerDesc& desc, int32_t* handle) override;
    RollbackResult SubmitLocalInput(int32_t handle, const void* bytes, int32_t size) override;
    RollbackResult CollectInputs(void* out, int32_t size, int32_t* disconnectFlags) override;
    RollbackResult FrameDone() override;
    RollbackResult SyncOnFrame(int32_t) override { return ROLLBACK_OK; }
    RollbackResult RequestStart() override;
    RollbackResult SendChat(const char* text, int32_t addressee) override;
    RollbackResult SetOwnPrefs(const void* bytes, int32_t size) override;
    int32_t GetConfirmedFrame() override { return frame_; }

private:
    SessionListener* listener_;
    bool running_ = false;
    int32_t frame_ = -1;
    GameInput input_ = {};  // only the bits are used
    bool manualStart_;
    bool usePrefs_;
    bool prefsSet_ = false;
    bool startRequested_ = false;
};

class SyncTestBackend final : public Backend {
public:
    SyncTestBackend(SessionListener* listener, int32_t players, int32_t inputSize, bool manualStart, bool usePrefs);
    ~SyncTestBackend() override;

    RollbackResult Poll() override;
    RollbackResult AddPlayer(const PlayerDesc& desc, int32_t* handle) override;
    RollbackResult SubmitLocalInput(int32_t handle, const void* bytes, int32_t size) override;
    RollbackResult CollectInputs(void* out, int32_t size, int32_t* disconnectFlags) override;
    RollbackResult FrameDone() override;
    RollbackResult SetRandomInput(bool on) override;
    RollbackResult SyncOnFrame(int32_t) override;
    RollbackResult RequestStart() override;
    RollbackResult SendChat(const char* text, int32_t addressee) override;
    RollbackResult SetPlayerPrefs(const void* bytes, int32_t size, int32_t player) override;
    RollbackResult SetOwnPrefs(const void* bytes, int32_t size) override;
    int32_t GetConfirmedFrame() override;

    const Sync& Store() const { return sync_; }

private:
    SessionListener* listener_;
    Sync sync_;
    int32_t players_;
    int32_t inputSize_;
    int32_t lastVerified_ = 0;
    int32_t skipFrame_ = -1;
    bool rollingBack_ = false;
    bool running_ = false;
    bool randomInput_ = true;
    bool manualStart_;
    bool usePrefs_;
    bool startRequested_ = false;
    bool prefsSet_ = false;
    GameInput* currentInputs_;  // players entries: the frame being built
    GameInput* lastInputs_;     // handed out for the last simulated frame
    int32_t checkFrame_ = 0;
    uint32_t checkChecksum_ = 0;
    uint8_t* checkState_ = nullptr;  // owned copy of the checked frame's state
    int32_t checkStateSize_ = 0;
    GameInput* checkInputs_;  // lastInputs as they were for the checked frame
};
