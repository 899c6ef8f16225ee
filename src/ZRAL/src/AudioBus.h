// Buses: every voice mixes into a bus, the buses run their effects and gain
// and are summed into the main bus, which runs its own and goes to the
// output. Also the gain ramps that fade emitter, asset, voice and group
// gains.
//
// Threads: the mixing thread holds the manager's lock for a whole block
// (resize, source mixing, BusManager_Process); the main thread takes it to
// create and free buses, move emitters and set slots. A bus's bypass and
// gain are set without the lock, so both are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ZRAL/src/AudioBuffer.h"
#include "ZRAL/src/AudioEffect.h"

class AudioEmitter;

// A gain that moves linearly to its target on the device clock. Running
// ramps sit in one list (newest first) that GainRamp_UpdateAll walks on
// every tick; main thread only.
class GainRamp {
public:
    explicit GainRamp(float value = 1.0f) { Init(value); }
    ~GainRamp();
    GainRamp(const GainRamp&) = delete;
    GainRamp& operator=(const GainRamp&) = delete;

    void Init(float value);
    // 0 ms or less jumps at once.
    void SetTarget(float target, int64_t milliseconds);
    // False once the target is reached.
    bool Update();
    float Current() const { return m_current; }
    float Target() const { return m_target; }
    bool Running() const { return m_linked; }

private:
    friend void GainRamp_UpdateAll();
    friend int32_t GainRamp_RunningCount();
    void Unlink();

    float m_current = 1.0f;
    float m_start = 1.0f;
    float m_target = 1.0f;
    float m_delta = 0.0f;
    int64_t m_startTime = 0;  // ns
    int64_t m_endTime = 0;    // ns
    float m_reciprocal = 0.0f;  // 1 / duration in ns
    GainRamp* m_next = nullptr;
    GainRamp* m_previous = nullptr;
    bool m_linked = false;
};

// Advances every running ramp and unlinks the finished ones.
void GainRamp_UpdateAll();
int32_t GainRamp_RunningCount();

constexpr int32_t kMixBusSlots = 8;

class MixBus {
public:
    MixBus();
    // The main bus: handle 0.
    explicit MixBus(int32_t id);
    MixBus(const MixBus&) = delete;
    MixBus& operator=(const MixBus&) = delete;

    int32_t Id() const { return m_id; }
    bool Bypass() const { return m_bypass.load(std::memory_order_relaxed); }
    void SetBypass(bool bypass) { m_bypass.store(bypass, std::memory_order_relaxed); }
    double Gain() const { return m_gain.Gain(); }
    void SetGain(double gain) { m_gain.SetGain(gain); }
    // A slot above 7 drops the handle and changes nothing.
    void SetEffect(int32_t slot, std::shared_ptr<AudioEffect> effect);
    std::shared_ptr<AudioEffect> GetEffect(int32_t slot) const;
    const std::vector<AudioEmitter*>& Emitters() const { return m_emitters; }

    // Slot effects in order, then the gain, on the bus buffer (manager lock held).
    void Process(int32_t channels, int32_t frames);

    AudioBuffer buffer;

private:
    friend class BusManager;
    int32_t m_id;
    std::atomic<bool> m_bypass{false};
    GainEffect m_gain;
    std::shared_ptr<AudioEffect> m_slots[kMixBusSlots];
    std::vector<AudioEmitter*> m_emitters;
};

class BusManager {
public:
    BusManager();
    ~BusManager();
    BusManager(const BusManager&) = delete;
    BusManager& operator=(const BusManager&) = delete;

    void* Lock() const { return m_lock; }
    MixBus* MainBus() { return m_main.get(); }
    int32_t CreateBus();
    // The main bus is refused; its emitters move to the main bus.
    void FreeBus(MixBus* bus);
    MixBus* FindBus(int32_t id);
    // The bus when the manager owns it, else null (a stale pointer is never read).
    MixBus* Owned(const void* bus);
    size_t BusCount() const { return m_buses.size(); }

    int32_t CreateEffect(int32_t type, const double* parameters, int32_t count);
    void FreeEffect(int32_t id);
    std::shared_ptr<AudioEffect> GetEffect(int32_t id);
    void NotifyDeviceChanged(const AudioDeviceDescription& device);

    void SetEmitterBus(AudioEmitter* emitter, MixBus* bus);
    void AttachToMainBus(AudioEmitter* emitter) { SetEmitterBus(emitter, m_main.get()); }
    // Takes the emitter out of its bus's list (an emitter going away).
    void DetachEmitter(AudioEmitter* emitter);

    // Work buffer 1 to (source channels, frames), work buffer 2 and every bus
    // to (output channels, frames); all cleared.
    void Resize(int32_t sourceChannels, int32_t outputChannels, int32_t frames);
    // Every bus into the main bus, the main bus into output (added, not set).
    // Call with the lock held.
    void Process(float* output, int32_t channels, int32_t frames);

    AudioBuffer work1;  // the resampling scratch, then the output block
    AudioBuffer work2;  // the mix target of a device that is not the output

    AudioDeviceDescription device;

private:
    void* m_lock;
    std::unique_ptr<MixBus> m_main;
    std::vector<std::unique_ptr<MixBus>> m_buses;
    std::unordered_map<int32_t, std::shared_ptr<AudioEffect>> m_effects;
};

// The library's one manager (ZRAL_Init to ZRAL_Quit), read by the mixing thread.
BusManager* BusManager_Get();
// False when one exists already.
bool BusManager_Create();
void BusManager_Destroy();
