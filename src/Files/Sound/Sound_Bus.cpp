// Bus and effect script objects: their classes and properties, the bus
// registry, the effect factory with the EQ's sub-effects, and the guarded
// bus, effect and emitter-bus calls of the front end.
#include "Files/Sound/Sound_Bus.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Sound/Sound_Interface.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "ZRAL/src/ZRAL.h"

namespace {

// Shared length of a bus's effect list and of the EQ's sub-effect tables. The literal 7 in the
// index tests below is this value minus one and has to change with it.
constexpr int32_t kSlots = 8;
// 2147483648, one above the largest int32, so an index that fits 32 bits cannot be mistaken for
// it. Negative indices are a separate case with their own handling.
constexpr int64_t kNoIndex = 0x80000000ll;
// Part of the output rate that a filter's cutoff may reach: at 48000 the limit is 21600.
constexpr double kFilterShare = 0.45;

// Kept apart from s_buses: AudioBus_FromId compares its id first, and the destructor and the sweep
// path test for this pointer to leave the library's bus 0 alone.
AudioBusStruct* s_mainBus = nullptr;
// Plain pointers by library id. The map does not keep a bus alive; the struct's destructor takes
// its own entry out.
std::unordered_map<int32_t, AudioBusStruct*> s_buses;
// The sweep thread takes buses out of the map while the main thread looks
// them up.
std::mutex s_busLock;

// Library work of structs the sweep thread freed, done on the main thread.
std::mutex s_pendingLock;
// Ids and handles rather than struct pointers, because the structs may be gone by the time
// Audio_ReleaseCollectedStructs gets to them.
std::vector<int32_t> s_pendingBuses;
std::vector<int32_t> s_pendingEffects;

ZRObjectBase* s_busPrototype = nullptr;
ZRObjectBase* s_effectPrototypes[kAudioEffectTypeCount] = {};

// Indexed by effect type, like kPrototypeNames and the prototype table, so the order here has to
// follow the values of the AUDIO_EFFECT constants.
const char* const kClassNames[kAudioEffectTypeCount] = {
    "BitcrusherEffect", "DelayEffect", "GainEffect",    "HPF2Effect",    "LPF2Effect", "Reverb1Effect",
    "TremoloEffect",    "PeakEQEffect", "HiShelfEffect", "LoShelfEffect", "EQEffect",   "CompressorEffect",
};
const char* const kPrototypeNames[kAudioEffectTypeCount] = {
    "BitcrusherEffectPrototype", "DelayEffectPrototype",   "GainEffectPrototype",    "HPF2EffectPrototype",
    "LPF2EffectPrototype",       "Reverb1EffectPrototype", "TremoloEffectPrototype", "PeakEQEffectPrototype",
    "HiShelfEffectPrototype",    "LoShelfEffectPrototype", "EQEffectPrototype",      "CompressorEffectPrototype",
};
// Runs in parallel with kSubTypes, kSubGetters and the starting curve in AudioEffectStruct_Make:
// position i means the same sub-effect in each of them, so a reorder has to touch them together.
const char* const kSubNames[kSlots] = {"locut", "loshelf", "eq1", "eq2", "eq3", "eq4", "hishelf", "hicut"};
constexpr int32_t kSubTypes[kSlots] = {AUDIO_EFFECT_HPF2,    AUDIO_EFFECT_LO_SHELF, AUDIO_EFFECT_PEAK_EQ,
                                       AUDIO_EFFECT_PEAK_EQ, AUDIO_EFFECT_PEAK_EQ,  AUDIO_EFFECT_PEAK_EQ,
                                       AUDIO_EFFECT_HI_SHELF, AUDIO_EFFECT_LPF2};

// The types whose parameter 1 is a frequency bound to the output rate; AudioEffectStruct::SetParam
// treats that one parameter differently for them.
bool IsFilter(int32_t type)
{
    return type == AUDIO_EFFECT_HPF2 || type == AUDIO_EFFECT_LPF2 || type == AUDIO_EFFECT_PEAK_EQ ||
           type == AUDIO_EFFECT_HI_SHELF || type == AUDIO_EFFECT_LO_SHELF;
}

// Above the maximum: the maximum; below the minimum or NaN: the minimum;
// integer rows floored.
double ClampByRow(const AudioParamDesc& row, double value)
{
    value = value > row.maximum ? row.maximum : value;
    // The operand order matters: a comparison with NaN is false, so NaN falls to the minimum here.
    // Written as "value < minimum ? minimum : value" it would pass through.
    value = value > row.minimum ? value : row.minimum;
    return row.integer ? std::floor(value) : value;
}

// Turns a property index into an integer; a real one is cut toward zero, so 2.9 gives 2. A null
// pointer means the property was used without an index.
int64_t IndexOf(const RValue* index)
{
    if (!index)
        return kNoIndex;
    return (index->kind & KIND_MASK) == VALUE_INT64 ? index->v64 : int64_t(index->real);
}

// The kind is tested before the cast because self can be some other object. The property routines
// then get null and leave the result as it was.
AudioBusStruct* BusOf(CInstance* self)
{
    auto* object = reinterpret_cast<ZRObjectBase*>(self);
    return object && object->objectKind == OBJECT_KIND_AUDIO_BUS ? static_cast<AudioBusStruct*>(object) : nullptr;
}

AudioEffectStruct* EffectOf(CInstance* self)
{
    auto* object = reinterpret_cast<ZRObjectBase*>(self);
    return object && object->objectKind == OBJECT_KIND_AUDIO_EFFECT ? static_cast<AudioEffectStruct*>(object)
                                                                     : nullptr;
}

void SetObjectOrUndefined(RValue& result, ZRObjectBase* object)
{
    result.FreeValue();
    if (object)
        result.FromObject(object);
    else
        result = RValue::Undefined();
}

// ---- Bus properties ----

void GetBusBypass(RValue& result, CInstance* self, CInstance*, int, RValue**)
{
    // Bus getters ask the library for the current value, unlike the effect getters, which read the
    // struct's own copy.
    if (AudioBusStruct* bus = BusOf(self)) {
        result.FreeValue();
        result = RValue::Bool(Audio_BusGetParameter(bus, 0) != 0.0);
    }
}

void SetBusBypass(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (AudioBusStruct* bus = BusOf(self); bus && args && args[0])
        bus->SetParam(0, Value_ToBool(args[0]) ? 1.0 : 0.0);
}

void GetBusGain(RValue& result, CInstance* self, CInstance*, int, RValue**)
{
    if (AudioBusStruct* bus = BusOf(self)) {
        result.FreeValue();
        result = RValue::Real(Audio_BusGetParameter(bus, 1));
    }
}

void SetBusGain(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    // The raw value is handed on; SetParam clamps it to the row's range, stores it and then sends
    // it to the library.
    if (AudioBusStruct* bus = BusOf(self); bus && args && args[0])
        bus->SetParam(1, Value_ToReal(args[0]));
}

// Without an index the result is an array of eight entries. With one it is a single slot: 0 to 7
// gives the effect or undefined, a negative index gives undefined, and 8 or more reports an error
// and leaves the result untouched.
void GetBusEffects(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    AudioBusStruct* bus = BusOf(self);
    if (!bus)
        return;
    const int64_t index = args ? IndexOf(args[0]) : kNoIndex;
    if (index == kNoIndex) {
        // A copy: changing it does not change the bus.
        result.FreeValue();
        Value_MakeArray(&result);
        // From the last slot down, so the first write, at 7, already takes the array to its full
        // length.
        for (int32_t i = kSlots - 1; i >= 0; --i) {
            if (RValue* slot = Value_ArrayForWrite(&result, i)) {
                if (AudioEffectStruct* effect = bus->GetEffect(i))
                    slot->FromObject(effect);
                else
                    *slot = RValue::Undefined();
            }
        }
        return;
    }
    if (index > 7) {
        Error_Report("Invalid index %d for array of size %d.", int32_t(index), kSlots);
        return;
    }
    SetObjectOrUndefined(result, index < 0 ? nullptr : bus->GetEffect(int32_t(index)));
}

// args[0] is the new value and args[1] the index. The checks run in order, index first and then
// the value's type, and the bus is changed after both have passed.
void SetBusEffects(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    AudioBusStruct* bus = BusOf(self);
    if (!bus || !args || !args[0])
        return;
    const int64_t index = IndexOf(args[1]);
    if (index == kNoIndex) {
        Error_Report("Cannot overwrite Struct.AudioBus.effects - access elements by index.");
        return;
    }
    if (index > 7) {
        Error_Report("Invalid index %d for array of size %d.", int32_t(index), kSlots);
        return;
    }
    const RValue& value = *args[0];
    // Stays null for undefined, which empties the slot. Other values that are not audio effects
    // are refused below.
    AudioEffectStruct* effect = nullptr;
    if ((value.kind & KIND_MASK) == VALUE_OBJECT && value.obj && value.obj->objectKind == OBJECT_KIND_AUDIO_EFFECT)
        effect = static_cast<AudioEffectStruct*>(value.obj);
    else if ((value.kind & KIND_MASK) != VALUE_UNDEFINED) {
        Error_Report("Elements in AudioBus.effects must be either of type Struct.AudioEffect or undefined.");
        return;
    }
    // A negative index gets this far without an error, but nothing is stored for it.
    if (index >= 0)
        bus->SetEffect(int32_t(index), effect);
}

const NativePropertyEntry kBusProperties[] = {
    {"bypass", GetBusBypass, SetBusBypass},
    {"gain", GetBusGain, SetBusGain},
    {"effects", GetBusEffects, SetBusEffects},
};

// ---- Effect properties ----

void GetEffectType(RValue& result, CInstance* self, CInstance*, int, RValue**)
{
    if (AudioEffectStruct* effect = EffectOf(self)) {
        result.FreeValue();
        result = RValue::Int32(effect->Type());
    }
}

void GetEffectBypass(RValue& result, CInstance* self, CInstance*, int, RValue**)
{
    if (AudioEffectStruct* effect = EffectOf(self)) {
        result.FreeValue();
        // Read from the struct's copy, so it works for an effect that sits on no bus and has no
        // library instance yet.
        result = RValue::Bool(effect->GetParams()[0] != 0.0);
    }
}

void SetEffectBypass(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (AudioEffectStruct* effect = EffectOf(self); effect && args && args[0])
        effect->SetParam(0, Value_ToBool(args[0]) ? 1.0 : 0.0);
}

// A property routine receives no parameter number, so one function per row is stamped out and
// picked through kParamGetters and kParamSetters.
template <int32_t Index>
void GetEffectParam(RValue& result, CInstance* self, CInstance*, int, RValue**)
{
    AudioEffectStruct* effect = EffectOf(self);
    // The row count differs by type; a parameter the effect does not have leaves the result
    // unchanged.
    if (!effect || size_t(Index) >= effect->GetParams().size())
        return;
    result.FreeValue();
    result = RValue::Real(effect->GetParams()[Index]);
}

template <int32_t Index>
void SetEffectParam(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    AudioEffectStruct* effect = EffectOf(self);
    if (!effect || !args || !args[0] || size_t(Index) >= effect->GetParams().size())
        return;
    // Rounded to float precision before it is stored, so 0.1 reads back as about 0.1000000015.
    effect->SetParam(Index, double(float(Value_ToReal(args[0]))));
}

template <int32_t Index>
void GetSubEffect(RValue& result, CInstance* self, CInstance*, int, RValue**)
{
    AudioEffectStruct* effect = EffectOf(self);
    // EffectOf has checked the object kind but not the effect type, and the cast to the EQ struct
    // below is valid for this one type alone.
    if (!effect || effect->Type() != AUDIO_EFFECT_EQ)
        return;
    SetObjectOrUndefined(result, static_cast<EQEffectStruct*>(effect)->sub[Index]);
}

// Entry 0 is null because row 0 is the bypass, which has its own bool routines. The array's length
// also caps how many rows EffectProperties can publish: rows 1 to 6.
constexpr NativePropertyRoutine kParamGetters[] = {nullptr,           GetEffectParam<1>, GetEffectParam<2>,
                                                   GetEffectParam<3>, GetEffectParam<4>, GetEffectParam<5>,
                                                   GetEffectParam<6>};
constexpr NativePropertyRoutine kParamSetters[] = {nullptr,           SetEffectParam<1>, SetEffectParam<2>,
                                                   SetEffectParam<3>, SetEffectParam<4>, SetEffectParam<5>,
                                                   SetEffectParam<6>};
constexpr NativePropertyRoutine kSubGetters[kSlots] = {GetSubEffect<0>, GetSubEffect<1>, GetSubEffect<2>,
                                                       GetSubEffect<3>, GetSubEffect<4>, GetSubEffect<5>,
                                                       GetSubEffect<6>, GetSubEffect<7>};

// type, bypass, then the table's parameters (the EQ: its sub-effects),
// built once per type.
const std::vector<NativePropertyEntry>& EffectProperties(int32_t type)
{
    // Callers keep pointers into these vectors, so a table must not grow after it has been
    // returned. The type is used as an index unchecked and has to be in range.
    static std::vector<NativePropertyEntry> tables[kAudioEffectTypeCount];
    std::vector<NativePropertyEntry>& table = tables[type];
    // Each type gets at least "type" and "bypass", so a table that is not empty is a finished one.
    if (!table.empty())
        return table;
    table.push_back({"type", GetEffectType, nullptr});
    table.push_back({"bypass", GetEffectBypass, SetEffectBypass});
    if (type == AUDIO_EFFECT_EQ) {
        // No setter: a script can change the parameters of a sub-effect but cannot put another
        // effect in its place.
        for (int32_t i = 0; i < kSlots; ++i)
            table.push_back({kSubNames[i], kSubGetters[i], nullptr});
        return table;
    }
    int32_t count = 0;
    const AudioParamDesc* rows = AudioEffect_GetParamTable(type, &count);
    for (int32_t i = 1; i < count && i < int32_t(std::size(kParamGetters)); ++i)
        table.push_back({rows[i].name, kParamGetters[i], kParamSetters[i]});
    return table;
}

// The output rate for the filter limit; 48000 when the library has none.
int32_t OutputRate()
{
    int32_t rate = 48000;
    Audio_CheckResult(ZRAL_EngineGetSampleRate(&rate));
    return rate;
}

// Unknown types are turned away here, before a constructor runs, since the base constructor uses
// the type to index the prototype and name tables.
AudioEffectStruct* NewEffectStruct(int32_t type)
{
    switch (type) {
    case AUDIO_EFFECT_BITCRUSHER: return new BitcrusherEffectStruct;
    case AUDIO_EFFECT_DELAY: return new DelayEffectStruct;
    case AUDIO_EFFECT_GAIN: return new GainEffectStruct;
    case AUDIO_EFFECT_HPF2: return new HPF2EffectStruct;
    case AUDIO_EFFECT_LPF2: return new LPF2EffectStruct;
    case AUDIO_EFFECT_REVERB1: return new Reverb1EffectStruct;
    case AUDIO_EFFECT_TREMOLO: return new TremoloEffectStruct;
    case AUDIO_EFFECT_PEAK_EQ: return new PeakEQEffectStruct;
    case AUDIO_EFFECT_HI_SHELF: return new HiShelfEffectStruct;
    case AUDIO_EFFECT_LO_SHELF: return new LoShelfEffectStruct;
    case AUDIO_EFFECT_EQ: return new EQEffectStruct;
    case AUDIO_EFFECT_COMPRESSOR: return new CompressorEffectStruct;
    default: return nullptr;
    }
}

// The init struct's own property of the name, or null.
const RValue* InitValue(ZRObjectBase* init, const char* name)
{
    if (!init)
        return nullptr;
    const RValue* value = init->FindSlotByName(name);
    // An unset slot counts as absent, so the caller falls back to its default.
    return value && (value->kind & KIND_MASK) != VALUE_UNSET ? value : nullptr;
}

// A value of the name that is not an object also counts as absent; for an EQ part this means the
// starting curve is used.
ZRObjectBase* InitStruct(ZRObjectBase* init, const char* name)
{
    const RValue* value = InitValue(init, name);
    return value && (value->kind & KIND_MASK) == VALUE_OBJECT ? value->obj : nullptr;
}

}  // namespace

const NativePropertyEntry* AudioBus_Properties(int32_t* count)
{
    *count = int32_t(std::size(kBusProperties));
    return kBusProperties;
}

// The range test protects the table lookup in EffectProperties. The returned pointer stays valid
// because a type's table is not changed once built.
const NativePropertyEntry* AudioEffect_Properties(int32_t type, int32_t* count)
{
    if (type < 0 || type >= kAudioEffectTypeCount) {
        *count = 0;
        return nullptr;
    }
    const std::vector<NativePropertyEntry>& table = EffectProperties(type);
    *count = int32_t(table.size());
    return table.data();
}

// ---- AudioBusStruct ----

AudioBusStruct::AudioBusStruct(int32_t id) : ZRObjectBase(0, VALUE_UNSET), m_busId(id)
{
    EnterCollector(OBJECT_KIND_AUDIO_BUS);
    InitNativeClass(&s_busPrototype, "AudioBus", "AudioBusPrototype", kBusProperties,
                    int32_t(std::size(kBusProperties)));
    // Fills the struct's own copy with the table defaults; nothing is sent to the library from
    // here.
    int32_t count = 0;
    const AudioParamDesc* rows = AudioBus_GetParamTable(&count);
    for (int32_t i = 0; i < count; ++i)
        m_params.push_back(rows[i].defaultValue);
}

AudioBusStruct::~AudioBusStruct()
{
    // On the sweep path the id is already queued for the main thread, so freeing it here as well
    // would free it twice. The main bus is skipped because its id is not released by its struct.
    if (!m_libraryReleased && this != s_mainBus)
        Audio_BusDestroy(this);
    std::lock_guard<std::mutex> hold(s_busLock);
    auto it = s_buses.find(m_busId);
    // The library may have given the same id to a newer bus, whose entry then replaced this one.
    // Comparing the pointer keeps that newer entry.
    if (it != s_buses.end() && it->second == this)
        s_buses.erase(it);
    // Freed with its root container (the collector reset): the next
    // start-up makes a new one.
    if (this == s_mainBus)
        s_mainBus = nullptr;
}

bool AudioBusStruct::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    const bool marked = ZRObjectBase::Mark(markBits, slotCapacity);
    if (marked) {
        // The slots are native pointers the base class knows nothing about. Without this push an
        // effect held by nothing but the bus would be collected while still in use.
        for (AudioEffectStruct* effect : m_slots)
            if (effect)
                GC_PushMark(effect, false);
    }
    return marked;
}

void AudioBusStruct::Free(bool keepMap)
{
    // The base deletes this kind, which runs the destructor.
    ZRObjectBase::Free(keepMap);
}

// No library call is made on the sweep thread: the id is queued for Audio_ReleaseCollectedStructs.
// Queue and flag both come before the base call, since the destructor that reads the flag may run
// inside it.
void AudioBusStruct::FreeOnThread(bool keepMap, GCReleaseContext* context)
{
    if (this != s_mainBus) {
        std::lock_guard<std::mutex> hold(s_pendingLock);
        s_pendingBuses.push_back(m_busId);
    }
    m_libraryReleased = true;
    ZRObjectBase::FreeOnThread(keepMap, context);
}

AudioEffectStruct* AudioBusStruct::GetEffect(int32_t slot) const
{
    return slot >= 0 && slot < kSlots ? m_slots[slot] : nullptr;
}

// Swaps the effect in one slot. The old instance is taken off the bus before it is freed, so the
// library never holds a freed handle there. The new effect then gets an instance of its own for
// this slot, so one effect can sit in several slots or buses. Null leaves the slot empty.
void AudioBusStruct::SetEffect(int32_t slot, AudioEffectStruct* effect)
{
    if (slot < 0 || slot >= kSlots)
        return;
    int32_t handle = -1;
    Audio_CheckResult(ZRAL_BusGetEffect(m_busId, slot, &handle));
    // Stays -1 when the slot is empty or the query failed; there is then nothing to detach.
    if (handle != -1) {
        Audio_CheckResult(ZRAL_BusClearEffect(m_busId, slot));
        if (m_slots[slot])
            m_slots[slot]->ReleaseInstance(handle);
    }
    m_slots[slot] = effect;
    if (effect) {
        // Tells the collector about the new reference from the bus, which it could otherwise miss
        // if the bus was already marked.
        GC_WriteBarrier(this, effect);
        const int32_t instance = effect->CreateInstance();
        ZRAL_BusSetEffect(m_busId, slot, instance);  // a failed instance was reported when made
    }
}

void AudioBusStruct::SetParam(int32_t index, double value)
{
    int32_t count = 0;
    const AudioParamDesc* rows = AudioBus_GetParamTable(&count);
    if (index < 0 || index >= count)
        return;
    // The clamped value is stored first and the same value is sent, so a gain above the row's
    // maximum is kept and sent as that maximum.
    m_params[size_t(index)] = ClampByRow(rows[index], value);
    Audio_BusSetParameter(this, index, m_params[size_t(index)]);
}

// ---- AudioEffectStruct ----

AudioEffectStruct::AudioEffectStruct(int32_t type) : ZRObjectBase(0, VALUE_UNSET), m_type(type)
{
    EnterCollector(OBJECT_KIND_AUDIO_EFFECT);
    const std::vector<NativePropertyEntry>& properties = EffectProperties(type);
    InitNativeClass(&s_effectPrototypes[type], kClassNames[type], kPrototypeNames[type], properties.data(),
                    int32_t(properties.size()));
    int32_t count = 0;
    const AudioParamDesc* rows = AudioEffect_GetParamTable(type, &count);
    for (int32_t i = 0; i < count; ++i)
        m_params.push_back(rows[i].defaultValue);
}

AudioEffectStruct::~AudioEffectStruct()
{
    if (m_libraryReleased)
        return;
    // Frees the instances still attached to slots. After a sweep on the other thread they are in
    // the pending list instead, and the test above skips this.
    for (int32_t handle : m_instances)
        ZRAL_EffectFree(handle);
}

bool AudioEffectStruct::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    return ZRObjectBase::Mark(markBits, slotCapacity);
}

void AudioEffectStruct::Free(bool keepMap) { ZRObjectBase::Free(keepMap); }

// Same scheme as for the bus: the handles are copied to the pending list before the base call,
// because m_instances goes away with the struct.
void AudioEffectStruct::FreeOnThread(bool keepMap, GCReleaseContext* context)
{
    {
        std::lock_guard<std::mutex> hold(s_pendingLock);
        s_pendingEffects.insert(s_pendingEffects.end(), m_instances.begin(), m_instances.end());
    }
    m_libraryReleased = true;
    ZRObjectBase::FreeOnThread(keepMap, context);
}

// Makes a library instance that starts with the struct's current parameters. The handle is
// remembered so that later SetParam calls reach it. Returns -1 on failure, with nothing recorded.
int32_t AudioEffectStruct::CreateInstance()
{
    int32_t handle = -1;
    if (Audio_CheckResult(ZRAL_EffectCreate(m_type, m_params.data(), &handle)) != 0)
        return -1;
    m_instances.push_back(handle);
    return handle;
}

// Limits the value, stores it, then passes it to each live instance, so an effect used in several
// slots changes in all of them. An index outside the table is ignored.
void AudioEffectStruct::SetParam(int32_t index, double value)
{
    int32_t count = 0;
    const AudioParamDesc* rows = GetParamTable(&count);
    if (index < 0 || index >= count)
        return;
    double stored;
    if (IsFilter(m_type) && index == 1) {
        // The cutoff is limited by the output rate, not by the table.
        const double top = double(OutputRate()) * kFilterShare;
        // With a rate of 48000, a cutoff of 30000 becomes 21600 and NaN ends at the row's minimum.
        // The rate is read at the time of the call; stored cutoffs are not limited again if it
        // changes later.
        stored = value > top ? top : value;
        stored = stored > rows[1].minimum ? stored : rows[1].minimum;
    } else {
        stored = ClampByRow(rows[index], value);
    }
    m_params[size_t(index)] = stored;
    for (int32_t handle : m_instances)
        Audio_CheckResult(ZRAL_EffectSetParam(handle, index, stored));
}

// Frees one instance and forgets it, leaving the effect's others running. A handle that is not in
// the list is left alone.
void AudioEffectStruct::ReleaseInstance(int32_t handle)
{
    for (auto it = m_instances.begin(); it != m_instances.end(); ++it) {
        if (*it == handle) {
            ZRAL_EffectFree(handle);
            m_instances.erase(it);
            return;
        }
    }
}

bool EQEffectStruct::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    const bool marked = ZRObjectBase::Mark(markBits, slotCapacity);
    if (marked) {
        // The sub-effects are native pointers like a bus's slots and have to be pushed here to
        // outlive the collection.
        for (AudioEffectStruct* effect : sub)
            if (effect)
                GC_PushMark(effect, false);
    }
    return marked;
}

// Builds the EQ's instance and then one for each part. A part keeps its own handle in its instance
// list, so setting a parameter on the part later reaches the copy inside this EQ.
int32_t EQEffectStruct::CreateInstance()
{
    const int32_t handle = AudioEffectStruct::CreateInstance();
    if (handle == -1)
        return -1;
    for (int32_t i = 0; i < kSlots; ++i) {
        // A missing or failed part is passed on as -1.
        const int32_t subHandle = sub[i] ? sub[i]->CreateInstance() : -1;
        ZRAL_EffectSetSubEffect(handle, i, subHandle);
    }
    return handle;
}

// ---- Making effects ----

AudioEffectStruct* AudioEffectStruct_Make(int32_t type, ZRObjectBase* init)
{
    AudioEffectStruct* effect = NewEffectStruct(type);
    if (!effect)
        return nullptr;
    int32_t count = 0;
    const AudioParamDesc* rows = AudioEffect_GetParamTable(type, &count);
    if (type != AUDIO_EFFECT_EQ) {
        for (int32_t k = 0; k < count; ++k) {
            const RValue* given = InitValue(init, rows[k].name);
            const double value = given ? Value_ToReal(given) : rows[k].defaultValue;
            // Defaults go through SetParam as well, so a filter's default cutoff is also held
            // under the output rate's limit.
            effect->SetParam(k, double(float(value)));
        }
        return effect;
    }
    auto* eq = static_cast<EQEffectStruct*>(effect);
    const RValue* bypass = InitValue(init, "bypass");
    eq->SetParam(0, double(float(bypass ? Value_ToReal(bypass) : 0.0)));
    // Absent sub-effects get the EQ's own starting curve; a boosted one
    // when the EQ came without any init struct.
    const bool bare = init == nullptr;
    const struct {
        double frequency;
        double gainDb;  // NaN: no gain (the cut filters set q instead)
    } absent[kSlots] = {
        {10, NAN}, {200, bare ? 12.0 : 0.0}, {500, bare ? -24.0 : 0.0}, {1000, 0}, {2000, 0}, {3000, 0},
        {5000, bare ? 18.0 : 0.0}, {-1, NAN},
    };
    for (int32_t i = 0; i < kSlots; ++i) {
        ZRObjectBase* given = InitStruct(init, kSubNames[i]);
        AudioEffectStruct* part = AudioEffectStruct_Make(kSubTypes[i], given);
        eq->sub[i] = part;
        // A part with its own init struct is finished: properties it leaves out have the type's
        // table defaults, not the values of the starting curve.
        if (given || !part)
            continue;
        double frequency = absent[i].frequency;
        // The -1 of the last entry stands for the table's highest low-pass cutoff. SetParam still
        // lowers it to the output rate's limit.
        if (frequency < 0) {
            int32_t lpfRows = 0;
            frequency = AudioEffect_GetParamTable(AUDIO_EFFECT_LPF2, &lpfRows)[1].maximum;
        }
        // Parameter 1 is the frequency, 2 the q and 3 the linear gain. An EQ made without init
        // gets, for example, "eq1" at 500 with -24 dB; with an init struct lacking "eq1" it is 500
        // with 0 dB.
        part->SetParam(1, frequency);
        if (std::isnan(absent[i].gainDb))
            part->SetParam(2, 1.0);
        else
            part->SetParam(3, Audio_DbToLin(absent[i].gainDb));
    }
    // The parts were stored as plain pointers above, so the collector is told of each reference
    // here.
    for (AudioEffectStruct* part : eq->sub)
        if (part)
            GC_WriteBarrier(eq, part);
    return eq;
}

// ---- The registry ----

AudioBusStruct* AudioBus_FromId(int32_t id)
{
    if (s_mainBus && s_mainBus->BusId() == id)
        return s_mainBus;
    std::lock_guard<std::mutex> hold(s_busLock);
    auto it = s_buses.find(id);
    return it == s_buses.end() ? nullptr : it->second;
}

void AudioBus_CreateMain()
{
    // One main bus for the process: a restart finds it still rooted.
    if (s_mainBus)
        return;
    // Wraps id 0 without asking the library to create a bus, and is not entered in s_buses. The
    // root container keeps it from being collected.
    s_mainBus = new AudioBusStruct(0);
    GC_AddToRootContainer(s_mainBus);
}

ZRObjectBase* AudioBus_GetMain() { return s_mainBus; }

// Frees the library's bus only; the struct and its registry entry stay until the destructor. After
// shut-down, and for null, the main bus or another kind of object, it does nothing.
void Audio_BusDestroy(ZRObjectBase* bus)
{
    if (Audio_GetState() == AUDIO_SHUT_DOWN || !Audio_Guard("Audio_BusDestroy"))
        return;
    if (!bus || bus == s_mainBus || bus->objectKind != OBJECT_KIND_AUDIO_BUS)
        return;
    Audio_CheckResult(ZRAL_BusFree(static_cast<AudioBusStruct*>(bus)->BusId()));
}

// Must run on the main thread. The lists are swapped out under the lock and worked off after it,
// so the sweep thread is not held up by library calls.
void Audio_ReleaseCollectedStructs()
{
    std::vector<int32_t> buses, effects;
    {
        std::lock_guard<std::mutex> hold(s_pendingLock);
        buses.swap(s_pendingBuses);
        effects.swap(s_pendingEffects);
    }
    // The lists are already empty at this point, so ids found while the library is not running are
    // dropped and not carried over to a later start.
    if (Audio_GetState() != AUDIO_RUNNING)
        return;
    // Buses go before effects, because a collected bus may still have some of these effects in its
    // slots.
    for (int32_t id : buses)
        Audio_CheckResult(ZRAL_BusFree(id));
    for (int32_t handle : effects)
        ZRAL_EffectFree(handle);
}

// ---- The guarded front end ----

AudioBusStruct* Audio_BusCreate()
{
    AUDIO_GUARD(Audio_BusCreate, nullptr);
    int32_t id = -1;
    if (Audio_CheckResult(ZRAL_BusCreate(&id)) != 0)
        return nullptr;
    // Built before the lock is taken: s_busLock is not recursive, and the destructor of a bus
    // takes it too.
    auto* bus = new AudioBusStruct(id);
    std::lock_guard<std::mutex> hold(s_busLock);
    s_buses[id] = bus;
    return bus;
}

void Audio_BusClearEmitters(AudioBusStruct* bus)
{
    AUDIO_GUARD(Audio_BusClearEmitters, );
    if (bus)
        Audio_CheckResult(ZRAL_BusClearEmitters(bus->BusId()));
}

std::vector<int32_t> Audio_BusGetEmitterIds(AudioBusStruct* bus)
{
    std::vector<int32_t> ids;
    AUDIO_GUARD(Audio_BusGetEmitterIds, ids);
    if (!bus)
        return ids;
    int32_t count = 0;
    if (Audio_CheckResult(ZRAL_BusGetNumEmitters(bus->BusId(), &count)) != 0 || count <= 0)
        return ids;
    // Filled with -1 so that entries the library leaves unwritten can be told apart. With a count
    // of 3 and one inactive emitter, two ids are returned.
    std::vector<int32_t> block(size_t(count), -1);
    Audio_CheckResult(ZRAL_BusGetEmitterIds(bus->BusId(), block.data()));
    // Inactive emitters in the bus's list leave their entries unwritten.
    for (int32_t id : block)
        if (id != -1)
            ids.push_back(id);
    return ids;
}

double Audio_BusGetParameter(AudioBusStruct* bus, int32_t index)
{
    AUDIO_GUARD(Audio_BusGetParameter, AudioRefuse::Audio_BusGetParameter);
    // The preset is also the answer for a null bus, the same value the guard gives when it refuses
    // the call.
    double value = AudioRefuse::Audio_BusGetParameter;
    if (bus)
        Audio_CheckResult(ZRAL_BusGetParameter(bus->BusId(), index, &value));
    return value;
}

// Sends the value as it is. Clamping and the struct's own copy belong to AudioBusStruct::SetParam,
// which calls this; a direct call leaves that copy unchanged.
void Audio_BusSetParameter(AudioBusStruct* bus, int32_t index, double value)
{
    AUDIO_GUARD(Audio_BusSetParameter, );
    if (bus)
        Audio_CheckResult(ZRAL_BusSetParameter(bus->BusId(), index, value));
}

AudioEffectStruct* Audio_EffectStructCreate(int32_t type, ZRObjectBase* init)
{
    AUDIO_GUARD(Audio_EffectStructCreate, nullptr);
    return AudioEffectStruct_Make(type, init);
}

// Goes from the emitter to the library's bus id and from there to the struct; null when the query
// fails or no struct has that id.
ZRObjectBase* Audio_EmitterGetBus(int32_t emitter)
{
    AUDIO_GUARD(Audio_EmitterGetBus, nullptr);
    int32_t id = -1;
    if (Audio_CheckResult(ZRAL_EmitterGetBus(emitter, &id)) != 0)
        return nullptr;
    return AudioBus_FromId(id);
}

void Audio_EmitterSetBus(int32_t emitter, ZRObjectBase* bus)
{
    AUDIO_GUARD(Audio_EmitterSetBus, );
    // Null and objects of another kind are ignored, so the emitter stays on the bus it had.
    if (bus && bus->objectKind == OBJECT_KIND_AUDIO_BUS)
        Audio_CheckResult(ZRAL_EmitterSetBus(emitter, static_cast<AudioBusStruct*>(bus)->BusId()));
}
