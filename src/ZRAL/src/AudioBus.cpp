#include "ZRAL/src/AudioBus.h"

#include <algorithm>

#include "ZRAL/src/AudioEmitter.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"

namespace {

// Main thread only: ramps are set and advanced by library calls and the tick.
GainRamp* s_running = nullptr;

// Handle 0 is always the main bus; the other buses count from 1 over the
// whole process, so a stale handle never names a later bus.
int32_t s_nextBusId = 1;

std::atomic<BusManager*> s_manager{nullptr};

// Plain float sums over contiguous interleaved data; the compiler
// vectorises the loop.
void ZRAL_BufferAdd(float* __restrict to, const float* __restrict from, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        to[i] += from[i];
}

}  // namespace

// ---- Gain ramps ----

GainRamp::~GainRamp() { Unlink(); }

void GainRamp::Init(float value)
{
    Unlink();
    m_current = m_start = m_target = value;
    m_delta = 0.0f;
    m_startTime = m_endTime = 0;
    m_reciprocal = 0.0f;
}

void GainRamp::Unlink()
{
    if (!m_linked)
        return;
    if (m_previous)
        m_previous->m_next = m_next;
    else
        s_running = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    m_next = m_previous = nullptr;
    m_linked = false;
}

void GainRamp::SetTarget(float target, int64_t milliseconds)
{
    Unlink();
    m_target = target;
    int64_t now = Device_ClockNow();
    if (milliseconds > 0) {
        m_start = m_current;
        m_delta = target - m_start;
        m_startTime = now;
        m_endTime = now + milliseconds * 1000000;
        m_reciprocal = float(1.0 / (double(milliseconds) * 1000000.0));
        m_next = s_running;
        if (s_running)
            s_running->m_previous = this;
        s_running = this;
        m_linked = true;
    } else {
        m_current = target;
        m_endTime = now;
    }
}

bool GainRamp::Update()
{
    int64_t now = Device_ClockNow();
    if (now >= m_endTime) {
        m_current = m_target;
        return false;
    }
    float t = std::clamp(float(now - m_startTime) * m_reciprocal, 0.0f, 1.0f);
    m_current = m_start + t * m_delta;
    return true;
}

void GainRamp_UpdateAll()
{
    for (GainRamp* ramp = s_running; ramp;) {
        GainRamp* next = ramp->m_next;
        if (!ramp->Update())
            ramp->Unlink();
        ramp = next;
    }
}

int32_t GainRamp_RunningCount()
{
    int32_t count = 0;
    for (GainRamp* ramp = s_running; ramp; ramp = ramp->m_next)
        ++count;
    return count;
}

// ---- Buses ----

MixBus::MixBus() : m_id(s_nextBusId++) {}

MixBus::MixBus(int32_t id) : m_id(id) {}

void MixBus::SetEffect(int32_t slot, std::shared_ptr<AudioEffect> effect)
{
    if (slot < 0 || slot >= kMixBusSlots)
        return;
    BusManager* manager = BusManager_Get();
    if (!manager) {
        m_slots[slot] = std::move(effect);
        return;
    }
    std::shared_ptr<AudioEffect> previous;
    {
        ZRAL_Hold hold(manager->Lock());
        previous = std::move(m_slots[slot]);
        m_slots[slot] = std::move(effect);
    }
    // The old effect is destroyed, if this was its last handle, outside the lock.
}

std::shared_ptr<AudioEffect> MixBus::GetEffect(int32_t slot) const
{
    if (slot < 0 || slot >= kMixBusSlots)
        return {};
    return m_slots[slot];
}

void MixBus::Process(int32_t channels, int32_t frames)
{
    float* samples = buffer.Data();
    if (!samples)
        return;
    for (const std::shared_ptr<AudioEffect>& effect : m_slots) {
        if (effect)
            effect->Process(samples, channels, frames);
    }
    m_gain.Process(samples, channels, frames);
}

BusManager::BusManager() : m_lock(ZRAL_MutexCreate()), m_main(new MixBus(0)) {}

BusManager::~BusManager()
{
    // Emitters outlive the manager only in tests; they must not point at freed buses.
    for (AudioEmitter* emitter : m_main->m_emitters)
        emitter->SetBus(nullptr);
    for (auto& bus : m_buses) {
        for (AudioEmitter* emitter : bus->m_emitters)
            emitter->SetBus(nullptr);
    }
    m_buses.clear();
    m_main.reset();
    m_effects.clear();
    ZRAL_MutexDestroy(m_lock);
}

int32_t BusManager::CreateBus()
{
    ZRAL_Hold hold(m_lock);
    m_buses.emplace_back(new MixBus);
    return m_buses.back()->Id();
}

void BusManager::FreeBus(MixBus* bus)
{
    ZRAL_Hold hold(m_lock);
    auto it = std::find_if(m_buses.begin(), m_buses.end(), [&](const auto& owned) { return owned.get() == bus; });
    if (it == m_buses.end())
        return;
    for (AudioEmitter* emitter : bus->m_emitters) {
        auto& mains = m_main->m_emitters;
        if (std::find(mains.begin(), mains.end(), emitter) == mains.end())
            mains.push_back(emitter);
        emitter->SetBus(m_main.get());
    }
    m_buses.erase(it);
}

MixBus* BusManager::FindBus(int32_t id)
{
    if (m_main->Id() == id)
        return m_main.get();
    for (auto& bus : m_buses) {
        if (bus->Id() == id)
            return bus.get();
    }
    return nullptr;
}

MixBus* BusManager::Owned(const void* bus)
{
    if (bus == m_main.get())
        return m_main.get();
    for (auto& owned : m_buses) {
        if (owned.get() == bus)
            return owned.get();
    }
    return nullptr;
}

int32_t BusManager::CreateEffect(int32_t type, const double* parameters, int32_t count)
{
    std::shared_ptr<AudioEffect> effect = AudioEffect_Create(type, parameters, count, device);
    if (!effect)
        return -1;
    ZRAL_Hold hold(m_lock);
    m_effects[effect->Id()] = effect;
    return effect->Id();
}

void BusManager::FreeEffect(int32_t id)
{
    ZRAL_Hold hold(m_lock);
    m_effects.erase(id);
}

std::shared_ptr<AudioEffect> BusManager::GetEffect(int32_t id)
{
    ZRAL_Hold hold(m_lock);
    auto it = m_effects.find(id);
    return it == m_effects.end() ? std::shared_ptr<AudioEffect>() : it->second;
}

void BusManager::NotifyDeviceChanged(const AudioDeviceDescription& description)
{
    ZRAL_Hold hold(m_lock);
    device = description;
    // The table and the slots may hold different effects (a freed handle
    // stays in its slot); each hears once.
    std::vector<AudioEffect*> told;
    auto tell = [&](AudioEffect* effect) {
        if (!effect || std::find(told.begin(), told.end(), effect) != told.end())
            return;
        told.push_back(effect);
        effect->OnDeviceChanged(description);
    };
    for (auto& entry : m_effects)
        tell(entry.second.get());
    auto tellSlots = [&](MixBus& bus) {
        for (auto& slot : bus.m_slots)
            tell(slot.get());
    };
    tellSlots(*m_main);
    for (auto& bus : m_buses)
        tellSlots(*bus);
}

void BusManager::SetEmitterBus(AudioEmitter* emitter, MixBus* bus)
{
    if (!emitter || !bus || emitter->Bus() == bus)
        return;
    ZRAL_Hold hold(m_lock);
    if (MixBus* old = Owned(emitter->Bus())) {
        auto& list = old->m_emitters;
        list.erase(std::remove(list.begin(), list.end(), emitter), list.end());
    }
    auto& list = bus->m_emitters;
    if (std::find(list.begin(), list.end(), emitter) == list.end())
        list.push_back(emitter);
    emitter->SetBus(bus);
}

void BusManager::DetachEmitter(AudioEmitter* emitter)
{
    ZRAL_Hold hold(m_lock);
    if (MixBus* bus = Owned(emitter->Bus())) {
        auto& list = bus->m_emitters;
        list.erase(std::remove(list.begin(), list.end(), emitter), list.end());
    }
}

void BusManager::Resize(int32_t sourceChannels, int32_t outputChannels, int32_t frames)
{
    work1.Resize(sourceChannels, frames);
    work2.Resize(outputChannels, frames);
    m_main->buffer.Resize(outputChannels, frames);
    for (auto& bus : m_buses)
        bus->buffer.Resize(outputChannels, frames);
}

void BusManager::Process(float* output, int32_t channels, int32_t frames)
{
    MixBus& main = *m_main;
    const int64_t count = int64_t(channels) * frames;
    // Every buffer was resized to the output's shape for this block; one
    // that could not be allocated is left out.
    auto fits = [&](const AudioBuffer& b) { return b.Data() && int64_t(b.Channels()) * b.Frames() >= count; };
    if (!fits(main.buffer))
        return;
    for (auto& bus : m_buses) {
        if (!fits(bus->buffer))
            continue;
        // A bus with no emitters is still summed, but its effects do not
        // run, so their tails stop with the last emitter.
        if (!bus->Bypass() && !bus->m_emitters.empty())
            bus->Process(channels, frames);
        ZRAL_BufferAdd(main.buffer.Data(), bus->buffer.Data(), count);
    }
    if (!main.Bypass())
        main.Process(channels, frames);
    if (output)
        ZRAL_BufferAdd(output, main.buffer.Data(), count);
}

BusManager* BusManager_Get() { return s_manager.load(std::memory_order_acquire); }

bool BusManager_Create()
{
    if (BusManager_Get())
        return false;
    s_manager.store(new BusManager, std::memory_order_release);
    return true;
}

void BusManager_Destroy()
{
    BusManager* manager = s_manager.exchange(nullptr);
    if (!manager)
        return;
    // The mixing thread may be inside a block: wait for it to let go.
    ZRAL_MutexLock(manager->Lock());
    ZRAL_MutexUnlock(manager->Lock());
    delete manager;
}

ZRAL_Status ZRAL_BusFree(int32_t id)
{
    if (id == 0)
        return ZRAL_Fail(ZRAL_NOT_ALLOWED, "Cannot free main audio bus\n");
    BusManager* manager = BusManager_Get();
    if (!manager)
        return ZRAL_OK;
    MixBus* bus = manager->FindBus(id);
    if (!bus)
        return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "Handle did not map to an existing audio bus\n");
    manager->FreeBus(bus);
    return ZRAL_OK;
}

// ---- Buses and effects through the C interface ----

namespace {

ZRAL_Status NullArgument() { return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "A given parameter was nullptr\n"); }
ZRAL_Status NoBus() { return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "Handle did not map to an existing audio bus\n"); }
ZRAL_Status NoEffect() { return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "Handle did not map to an existing audio effect\n"); }
ZRAL_Status NoMixer() { return ZRAL_Fail(ZRAL_UNINITIALISED, "Audio mixer has not been initialised\n"); }

}  // namespace

ZRAL_Status ZRAL_BusCreate(int32_t* id)
{
    if (!id)
        return NullArgument();
    BusManager* manager = BusManager_Get();
    if (!manager)
        return NoMixer();
    *id = manager->CreateBus();
    return ZRAL_OK;
}

ZRAL_Status ZRAL_BusClearEmitters(int32_t id)
{
    BusManager* manager = BusManager_Get();
    if (!manager)
        return NoMixer();
    MixBus* bus = manager->FindBus(id);
    if (!bus)
        return NoBus();
    if (bus == manager->MainBus())
        return ZRAL_Fail(ZRAL_NOT_ALLOWED, "Cannot clear emitters on the main audio bus\n");
    for (AudioEmitter* emitter : Audio_Emitters()) {
        if (emitter->Bus() == bus)
            manager->AttachToMainBus(emitter);
    }
    return ZRAL_OK;
}

ZRAL_Status ZRAL_BusGetEmitterIds(int32_t id, int32_t* ids)
{
    if (!ids)
        return NullArgument();
    BusManager* manager = BusManager_Get();
    if (!manager)
        return NoMixer();
    MixBus* bus = manager->FindBus(id);
    if (!bus)
        return NoBus();
    // At most the bus's list length (ZRAL_BusGetNumEmitters) entries: only
    // emitters in its list are routed to it.
    const std::vector<AudioEmitter*>& emitters = Audio_Emitters();
    int32_t written = 0;
    const size_t limit = bus->Emitters().size();
    for (size_t i = 0; i < emitters.size() && size_t(written) < limit; ++i) {
        if (emitters[i]->active && emitters[i]->Bus() == bus)
            ids[written++] = int32_t(i);
    }
    return ZRAL_OK;
}

ZRAL_Status ZRAL_BusGetNumEmitters(int32_t id, int32_t* count)
{
    if (!count)
        return NullArgument();
    BusManager* manager = BusManager_Get();
    if (!manager)
        return NoMixer();
    MixBus* bus = manager->FindBus(id);
    if (!bus)
        return NoBus();
    *count = int32_t(bus->Emitters().size());
    return ZRAL_OK;
}

ZRAL_Status ZRAL_BusGetParameter(int32_t id, int32_t parameter, double* value)
{
    if (!value)
        return NullArgument();
    BusManager* manager = BusManager_Get();
    if (!manager)
        return NoMixer();
    MixBus* bus = manager->FindBus(id);
    if (!bus)
        return NoBus();
    switch (parameter) {
    case 0: *value = bus->Bypass() ? 1.0 : 0.0; return ZRAL_OK;
    case 1: *value = bus->Gain(); return ZRAL_OK;
    default: return ZRAL_Fail(ZRAL_NOT_ALLOWED, "Attempted to get unknown bus parameter\n");
    }
}

ZRAL_Status ZRAL_BusSetParameter(int32_t id, int32_t parameter, double value)
{
    BusManager* manager = BusManager_Get();
    if (!manager)
        return NoMixer();
    MixBus* bus = manager->FindBus(id);
    if (!bus)
        return NoBus();
    switch (parameter) {
    case 0: bus->SetBypass(value != 0.0); return ZRAL_OK;
    case 1: bus->SetGain(float(value)); return ZRAL_OK;
    default: return ZRAL_Fail(ZRAL_NOT_ALLOWED, "Attempted to set unknown bus parameter\n");
    }
}

ZRAL_Status ZRAL_BusGetEffect(int32_t id, int32_t slot, int32_t* effect)
{
    if (!effect)
        return NullArgument();
    BusManager* manager = BusManager_Get();
    if (!manager)
        return NoMixer();
    MixBus* bus = manager->FindBus(id);
    if (!bus)
        return NoBus();
    ZRAL_Hold hold(manager->Lock());
    std::shared_ptr<AudioEffect> held = bus->GetEffect(slot);
    *effect = held ? held->Id() : -1;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_BusSetEffect(int32_t id, int32_t slot, int32_t effectId)
{
    BusManager* manager = BusManager_Get();
    if (!manager)
        return NoMixer();
    MixBus* bus = manager->FindBus(id);
    if (!bus)
        return NoBus();
    std::shared_ptr<AudioEffect> effect = manager->GetEffect(effectId);
    if (!effect)
        return NoEffect();
    bus->SetEffect(slot, std::move(effect));
    return ZRAL_OK;
}

ZRAL_Status ZRAL_BusClearEffect(int32_t id, int32_t slot)
{
    BusManager* manager = BusManager_Get();
    if (!manager)
        return NoMixer();
    if (slot < 0 || slot >= kMixBusSlots)
        return ZRAL_Fail(ZRAL_OUT_OF_RANGE, "Attempted to clear a non-existent effect slot\n");
    MixBus* bus = manager->FindBus(id);
    if (!bus)
        return NoBus();
    bool wasEmpty;
    {
        ZRAL_Hold hold(manager->Lock());
        wasEmpty = !bus->GetEffect(slot);
    }
    bus->SetEffect(slot, nullptr);
    if (wasEmpty)
        return ZRAL_Fail(ZRAL_NOT_ALLOWED, "Attempted to clear an empty bus slot\n");
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EffectCreate(int32_t type, const double* parameters, int32_t* id)
{
    if (!id)
        return NullArgument();
    BusManager* manager = BusManager_Get();
    if (!manager)
        return NoMixer();
    // The vector holds one value per row of the type's table.
    int32_t count = 0;
    AudioEffect_GetParamTable(type, &count);
    *id = manager->CreateEffect(type, parameters, parameters ? count : 0);
    if (*id == -1)
        return ZRAL_Fail(ZRAL_FAILED, "Unknown audio effect type %d\n", type);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EffectFree(int32_t id)
{
    if (BusManager* manager = BusManager_Get())
        manager->FreeEffect(id);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EffectSetParam(int32_t id, int32_t index, double value)
{
    BusManager* manager = BusManager_Get();
    if (!manager)
        return NoMixer();
    std::shared_ptr<AudioEffect> effect = manager->GetEffect(id);
    if (!effect)
        return NoEffect();
    ZRAL_Hold hold(manager->Lock());
    effect->SetParam(index, value);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_EffectSetSubEffect(int32_t chainId, int32_t slot, int32_t effectId)
{
    BusManager* manager = BusManager_Get();
    if (!manager)
        return NoMixer();
    std::shared_ptr<AudioEffect> chain = manager->GetEffect(chainId);
    if (!chain)
        return NoEffect();
    std::shared_ptr<AudioEffect> effect = manager->GetEffect(effectId);
    ZRAL_Hold hold(manager->Lock());
    EQEffect_SetSlot(chain.get(), slot, std::move(effect));
    return ZRAL_OK;
}
