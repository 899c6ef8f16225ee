/*
 * Owns one backend at a time and passes the game's calls on to it. A Start call installs the
 * backend, and Poll then drives it and refreshes the stats. Without a backend, calls return an
 * error value instead of dereferencing null.
 */
#include "multiplayer_lib/Rollback_Session.h"

#include "multiplayer_lib/Rollback_Backends.h"

RollbackSession::~RollbackSession() { delete backend; }

// The new pointer is in place before the old backend is destroyed, so the session does not point
// at a dying object. The old backend must not be in the middle of a call.
void RollbackSession::Replace(Backend* next)
{
    Backend* old = backend;
    backend = next;
    delete old;
}

RollbackResult RollbackSession::StartSinglePlayer(SessionListener* listener, bool manualStart, bool usePrefs)
{
    Replace(new SinglePlayerBackend(listener, manualStart, usePrefs));
    return ROLLBACK_OK;
}

RollbackResult RollbackSession::StartSyncTest(SessionListener* listener, int32_t players, int32_t inputSize,
                                              bool manualStart, bool usePrefs)
{
    Replace(new SyncTestBackend(listener, players, inputSize, manualStart, usePrefs));
    return ROLLBACK_OK;
}

RollbackResult RollbackSession::Poll()
{
    if (!backend)
        return ROLLBACK_NO_BACKEND;
    const RollbackResult result = backend->Poll();
    // Runs after the backend's own poll so that it can report that poll's results; the base
    // version leaves stats unchanged.
    backend->FillStats(&stats);
    return result;
}

#define FORWARD(call) return backend ? backend->call : ROLLBACK_NO_BACKEND

RollbackResult RollbackSession::AddPlayer(const PlayerDesc& desc, int32_t* handle) { FORWARD(AddPlayer(desc, handle)); }
RollbackResult RollbackSession::SubmitLocalInput(int32_t handle, const void* bytes, int32_t size)
{
    FORWARD(SubmitLocalInput(handle, bytes, size));
}
RollbackResult RollbackSession::CollectInputs(void* out, int32_t size, int32_t* flags)
{
    FORWARD(CollectInputs(out, size, flags));
}
RollbackResult RollbackSession::FrameDone() { FORWARD(FrameDone()); }
// Neither local backend overrides this, so both answer ROLLBACK_UNSUPPORTED.
RollbackResult RollbackSession::SetInputDelay(int32_t frames) { FORWARD(SetInputDelay(frames)); }
RollbackResult RollbackSession::SetRandomInput(bool on) { FORWARD(SetRandomInput(on)); }
RollbackResult RollbackSession::SyncOnFrame(int32_t frame) { FORWARD(SyncOnFrame(frame)); }
RollbackResult RollbackSession::RequestStart() { FORWARD(RequestStart()); }
RollbackResult RollbackSession::SetPlayerPrefs(const void* bytes, int32_t size, int32_t player)
{
    FORWARD(SetPlayerPrefs(bytes, size, player));
}
RollbackResult RollbackSession::SetOwnPrefs(const void* bytes, int32_t size) { FORWARD(SetOwnPrefs(bytes, size)); }
RollbackResult RollbackSession::SetExtraLatency(int32_t milliseconds) { FORWARD(SetExtraLatency(milliseconds)); }

#undef FORWARD

// Written out instead of using FORWARD: ROLLBACK_NO_BACKEND is 1 and would read as frame 1.
int32_t RollbackSession::GetConfirmedFrame() { return backend ? backend->GetConfirmedFrame() : -1; }
