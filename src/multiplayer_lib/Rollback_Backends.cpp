/*
 * Runs a rollback session locally, either playing straight through or replaying frames to test
 * determinism. Poll announces the start to the listener, after which each frame goes through
 * SubmitLocalInput, CollectInputs and FrameDone, in that order. Submitted bytes gather in a
 * per-frame buffer that FrameDone clears. In the sync test, FrameDone also restores the last
 * verified frame and asks the listener to simulate again, which re-enters CollectInputs and
 * FrameDone with rollingBack_ set.
 */
#include "multiplayer_lib/Rollback_Backends.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The start rule both backends share.
bool ShouldStart(bool running, bool manualStart, bool usePrefs, bool startRequested)
{
    // Manual start and preferences each hold the start back until RequestStart; with both off the
    // first Poll starts. Once running, the answer stays false, so later polls send no second
    // event.
    return !running && ((!manualStart && !usePrefs) || startRequested);
}

RollbackResult SendChatEvent(SessionListener* listener, const char* text, int32_t addressee)
{
    RollbackEvent event = {};
    event.code = ROLLBACK_EVENT_CHAT;
    event.arg1 = 0;
    event.arg2 = addressee;
    if (text) {
        // The cut at 128 bytes leaves room in the 804-byte data for the closing zero. Null text
        // still sends an event, with empty data.
        const size_t length = strnlen(text, ROLLBACK_MAX_CHAT);
        memcpy(event.data, text, length);  // the zero byte follows from the cleared record
    }
    listener->OnEvent(event);
    return ROLLBACK_OK;
}

RollbackResult SendPrefs(SessionListener* listener, bool usePrefs, bool running, bool* prefsSet, const void* bytes,
                         int32_t size, int32_t player)
{
    if (!usePrefs || running)
        return ROLLBACK_NOT_ALLOWED;
    if (size > ROLLBACK_MAX_PREFS)
        return ROLLBACK_TOO_LARGE;
    RollbackEvent event = {};
    event.code = ROLLBACK_EVENT_PREFS;
    event.arg1 = player;
    // A negative size is reported as 0 and copies nothing, yet the preferences still count as set
    // and RequestStart is unlocked.
    event.arg2 = size > 0 ? size : 0;
    if (bytes && size > 0)
        memcpy(event.data, bytes, static_cast<size_t>(size));
    listener->OnEvent(event);
    *prefsSet = true;
    return ROLLBACK_OK;
}

// Merges instead of overwriting, so several submissions in one frame add up: 0x01 followed by 0x04
// leaves 0x05. Bytes past the record's 30 are dropped.
void OrInto(GameInput& input, const void* bytes, int32_t size)
{
    if (!bytes || size <= 0)
        return;
    const auto* p = static_cast<const uint8_t*>(bytes);
    const int32_t n = size < GAMEINPUT_BITS_SIZE ? size : GAMEINPUT_BITS_SIZE;
    for (int32_t i = 0; i < n; ++i)
        input.bits[i] |= p[i];
}

}  // namespace

// ---- SinglePlayerBackend ----

SinglePlayerBackend::SinglePlayerBackend(SessionListener* listener, bool manualStart, bool usePrefs)
    : listener_(listener), manualStart_(manualStart), usePrefs_(usePrefs)
{
}

RollbackResult SinglePlayerBackend::Poll()
{
    if (ShouldStart(running_, manualStart_, usePrefs_, startRequested_)) {
        RollbackEvent event = {};
        event.code = ROLLBACK_EVENT_RUNNING;
        listener_->OnEvent(event);
        // Set after the listener returns: input submitted from inside its handler is still
        // answered ROLLBACK_NOT_RUNNING.
        running_ = true;
    }
    return ROLLBACK_OK;
}

RollbackResult SinglePlayerBackend::AddPlayer(const PlayerDesc& desc, int32_t* handle)
{
    if (desc.number != 1)
        return ROLLBACK_PLAYER_OUT_OF_RANGE;
    if (handle)
        *handle = 0;
    return ROLLBACK_OK;
}

RollbackResult SinglePlayerBackend::SubmitLocalInput(int32_t, const void* bytes, int32_t size)
{
    if (!running_)
        return ROLLBACK_NOT_RUNNING;
    OrInto(input_, bytes, size);
    return ROLLBACK_OK;
}

RollbackResult SinglePlayerBackend::CollectInputs(void* out, int32_t size, int32_t* disconnectFlags)
{
    // Reading leaves the buffer as it is, so collecting twice before FrameDone gives the same
    // bytes. At most 30 bytes of out are written.
    if (out && size > 0)
        memcpy(out, input_.bits, static_cast<size_t>(size < GAMEINPUT_BITS_SIZE ? size : GAMEINPUT_BITS_SIZE));
    if (disconnectFlags)
        *disconnectFlags = 0;
    return ROLLBACK_OK;
}

RollbackResult SinglePlayerBackend::FrameDone()
{
    // The count starts at -1, so the first finished frame is frame 0.
    ++frame_;
    // Without this clear, OrInto would keep a button pressed in every later frame.
    memset(input_.bits, 0, sizeof input_.bits);
    return ROLLBACK_OK;
}

RollbackResult SinglePlayerBackend::RequestStart()
{
    if (usePrefs_ && !prefsSet_)
        return ROLLBACK_NOT_ALLOWED;
    startRequested_ = true;
    return ROLLBACK_OK;
}

RollbackResult SinglePlayerBackend::SendChat(const char* text, int32_t addressee)
{
    return SendChatEvent(listener_, text, addressee);
}

RollbackResult SinglePlayerBackend::SetOwnPrefs(const void* bytes, int32_t size)
{
    return SendPrefs(listener_, usePrefs_, running_, &prefsSet_, bytes, size, 0);
}

// ---- SyncTestBackend ----

SyncTestBackend::SyncTestBackend(SessionListener* listener, int32_t players, int32_t inputSize, bool manualStart,
                                 bool usePrefs)
    : listener_(listener),
      players_(players > 0 ? players : 0),
      inputSize_(inputSize),
      manualStart_(manualStart),
      usePrefs_(usePrefs)
{
    // Every player's bytes must fit one input record.
    if (inputSize_ < 0)
        inputSize_ = 0;
    if (inputSize_ > GAMEINPUT_BITS_SIZE)
        inputSize_ = GAMEINPUT_BITS_SIZE;
    sync_.Init({listener, 8, 0, 0});
    // At least one record is allocated, so the pointers are valid even with zero players. The
    // trailing parentheses zero the records, which OrInto needs for the first frame.
    currentInputs_ = new GameInput[players_ > 0 ? players_ : 1]();
    lastInputs_ = new GameInput[players_ > 0 ? players_ : 1]();
    checkInputs_ = new GameInput[players_ > 0 ? players_ : 1]();
}

SyncTestBackend::~SyncTestBackend()
{
    delete[] currentInputs_;
    delete[] lastInputs_;
    delete[] checkInputs_;
    // This copy comes from malloc in FrameDone, hence free and not delete.
    free(checkState_);
}

RollbackResult SyncTestBackend::Poll()
{
    if (ShouldStart(running_, manualStart_, usePrefs_, startRequested_)) {
        RollbackEvent event = {};
        event.code = ROLLBACK_EVENT_RUNNING;
        listener_->OnEvent(event);
        running_ = true;
    }
    return ROLLBACK_OK;
}

RollbackResult SyncTestBackend::AddPlayer(const PlayerDesc& desc, int32_t* handle)
{
    if (desc.number < 1 || desc.number > players_)
        return ROLLBACK_PLAYER_OUT_OF_RANGE;
    if (handle)
        *handle = desc.number - 1;
    return ROLLBACK_OK;
}

RollbackResult SyncTestBackend::SubmitLocalInput(int32_t handle, const void* bytes, int32_t size)
{
    if (!running_)
        return ROLLBACK_NOT_RUNNING;
    if (handle < 0 || handle >= players_)
        return ROLLBACK_PLAYER_OUT_OF_RANGE;
    OrInto(currentInputs_[handle], bytes, size);
    return ROLLBACK_OK;
}

// Fills lastInputs_ and hands it out packed by player. The size argument is not consulted: out
// must hold players_ * inputSize_ bytes. With two players of 4 bytes, the second one's input
// starts at offset 4.
RollbackResult SyncTestBackend::CollectInputs(void* out, int32_t, int32_t* disconnectFlags)
{
    const size_t records = static_cast<size_t>(players_) * sizeof(GameInput);
    if (rollingBack_) {
        // The replay must see exactly what the first run saw, so newly submitted or random input
        // is bypassed.
        memcpy(lastInputs_, checkInputs_, records);
    } else {
        // StepFrame runs only once a frame is over, so the state before the first frame has to be
        // stored here.
        if (sync_.FrameCount() == 0)
            sync_.StoreFrame();
        // Replaces whatever the players after the first submitted; handle 0 keeps its real input.
        // The bytes are drawn before the copy to lastInputs_, so the replay repeats them.
        if (randomInput_ && players_ > 1) {
            // The C library's generator: the engine's own must stay untouched.
            for (int32_t p = 1; p < players_; ++p)
                for (int32_t i = 0; i < inputSize_; ++i)
                    currentInputs_[p].bits[i] = static_cast<uint8_t>(rand());
        }
        memcpy(lastInputs_, currentInputs_, records);
    }
    if (out) {
        auto* o = static_cast<uint8_t*>(out);
        for (int32_t i = 0; i < players_; ++i)
            memcpy(o + i * inputSize_, lastInputs_[i].bits, static_cast<size_t>(inputSize_));
    }
    if (disconnectFlags)
        *disconnectFlags = 0;
    return ROLLBACK_OK;
}

// Ends a frame and, outside a replay, verifies it. The nested call made during the replay steps
// the store and returns early, which keeps the verification from recursing.
RollbackResult SyncTestBackend::FrameDone()
{
    const int32_t before = sync_.FrameCount();
    sync_.StepFrame();
    for (int32_t i = 0; i < players_; ++i)
        memset(currentInputs_[i].bits, 0, sizeof currentInputs_[i].bits);
    if (rollingBack_)
        return ROLLBACK_OK;

    const int32_t now = sync_.FrameCount();
    checkFrame_ = now;
    // Kept apart because the nested CollectInputs reads these while it refills lastInputs_.
    memcpy(checkInputs_, lastInputs_, static_cast<size_t>(players_) * sizeof(GameInput));
    free(checkState_);
    checkState_ = nullptr;
    checkStateSize_ = 0;
    const SavedFrame& newest = sync_.NewestFrame();
    if (newest.state && newest.stateSize > 0) {
        // An owned copy keeps the first run's state available for the dumps, whatever the store
        // does with its frames during the replay. If the allocation fails, the checksums are still
        // compared.
        checkState_ = static_cast<uint8_t*>(malloc(static_cast<size_t>(newest.stateSize)));
        if (checkState_) {
            memcpy(checkState_, newest.state, static_cast<size_t>(newest.stateSize));
            checkStateSize_ = newest.stateSize;
        }
    }
    checkChecksum_ = newest.checksum;

    // A marked discontinuity (a room change) passes unchecked.
    if (before == skipFrame_ || before == skipFrame_ + 1) {
        lastVerified_ = now;
        return ROLLBACK_OK;
    }
    if (lastVerified_ >= now)
        return ROLLBACK_OK;

    // With lastVerified_ at 4 and now at 5, frame 4 is restored and a single SimulateFrame has to
    // bring the count back to 5. The listener must therefore collect inputs and call FrameDone
    // once within that call.
    sync_.RestoreFrame(lastVerified_);
    rollingBack_ = true;
    listener_->SimulateFrame();

    if (sync_.FrameCount() != checkFrame_) {
        fprintf(stderr, "Frame number %d does not match saved frame number %d\n", sync_.FrameCount(),
                checkFrame_);
    }
    SavedFrame& again = sync_.NewestFrame();
    if (again.checksum != checkChecksum_) {
        listener_->DumpState("state-original.log", checkState_, checkStateSize_);
        listener_->DumpState("state-rollback.log", again.state, again.stateSize);
        listener_->DiffStates(checkState_, checkStateSize_, again.state, again.stateSize);
        fprintf(stderr, "Checksum for frame %d does not match saved (%u != %u)\n", now, again.checksum,
                checkChecksum_);
    }
    // Moves on after a mismatch too, so each difference is reported against its own frame and play
    // continues from the replayed state.
    lastVerified_ = now;
    rollingBack_ = false;
    return ROLLBACK_OK;
}

RollbackResult SyncTestBackend::SetRandomInput(bool on)
{
    randomInput_ = on;
    return ROLLBACK_OK;
}

RollbackResult SyncTestBackend::SyncOnFrame(int32_t)
{
    // The argument is ignored; the mark goes on the current count, so call this during the frame
    // that causes the discontinuity.
    skipFrame_ = sync_.FrameCount();
    return ROLLBACK_OK;
}

RollbackResult SyncTestBackend::RequestStart()
{
    // One accepted preferences call, for whichever player, is enough to pass this check.
    if (usePrefs_ && !prefsSet_)
        return ROLLBACK_NOT_ALLOWED;
    startRequested_ = true;
    return ROLLBACK_OK;
}

RollbackResult SyncTestBackend::SendChat(const char* text, int32_t addressee)
{
    return SendChatEvent(listener_, text, addressee);
}

RollbackResult SyncTestBackend::SetPlayerPrefs(const void* bytes, int32_t size, int32_t player)
{
    return SendPrefs(listener_, usePrefs_, running_, &prefsSet_, bytes, size, player);
}

RollbackResult SyncTestBackend::SetOwnPrefs(const void* bytes, int32_t size)
{
    return SendPrefs(listener_, usePrefs_, running_, &prefsSet_, bytes, size, 0);
}

int32_t SyncTestBackend::GetConfirmedFrame()
{
    // Outside a replay the newest frame is not counted as confirmed: count 5 gives 4, while during
    // a replay it gives 5. Before the first step the result is held at 0.
    int32_t frame = sync_.FrameCount() - (rollingBack_ ? 0 : 1);
    return frame < 0 ? 0 : frame;
}
