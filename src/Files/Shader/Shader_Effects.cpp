/*
 * Keeps a table of effect types by name and builds the live effects that use them. Creating an
 * effect looks up its type, makes a host object, wraps that in an effect instance and writes the
 * defaults onto the host as script members. Parameter reads and writes then go through the
 * instance to those members; access to one parameter by script value first checks that the type
 * declares the name. Instances and hosts keep bare pointers to definitions in the table, so a
 * definition has to outlive them.
 */
#include "Files/Shader/Shader_Effects.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Value.h"
#include "Files/Shader/Shader_Load.h"
#include "Files/Sprite/Sprite_Main.h"

#include <cstring>
#include <map>
#include <memory>
#include <new>

namespace {

constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// Definitions never move while registered: effects point at them.
std::map<std::string, std::unique_ptr<EffectDefinition>>& Definitions()
{
    // Allocated once and not deleted, so no destructor takes the table away during program exit.
    static auto* table = new std::map<std::string, std::unique_ptr<EffectDefinition>>();
    return *table;
}

int32_t s_serial = 0;

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// One value of a parameter's raw data as a script value.
void RawValue(RValue* out, int32_t type, const void* data, int32_t i)
{
    switch (type) {
    case EFFECT_PARAM_FLOAT: {
        float f;
        // Copied rather than cast, because the raw data carries no promise of alignment.
        std::memcpy(&f, static_cast<const uint8_t*>(data) + size_t(i) * 4, 4);
        out->FromReal(f);
        break;
    }
    case EFFECT_PARAM_INT: {
        int32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(data) + size_t(i) * 4, 4);
        *out = RValue::Int32(v);
        break;
    }
    // Bools are packed one byte apiece, while floats and ints step by four bytes and samplers by
    // one pointer.
    case EFFECT_PARAM_BOOL:
        *out = RValue::Int32(static_cast<const uint8_t*>(data)[i] ? 1 : 0);
        break;
    case EFFECT_PARAM_SAMPLER: {
        const char* name = static_cast<const char* const*>(data)[i];
        *out = RValue::Int32(name ? Sprite_FindByName(name) : -1);
        break;
    }
    default:
        *out = RValue::Int32(0);
        break;
    }
}

// One value for a count below 2, else an array of count values.
template <typename Make>
void MakeValues(RValue* out, int32_t count, Make make)
{
    // A count of 0 or less still makes value 0, so raw data must hold at least one value whatever
    // the count says.
    if (count < 2) {
        make(out, 0);
        return;
    }
    Value_MakeArray(out);
    // Runs from the top down, so for a count of 4 the first put is already at index 3, the last
    // one the array needs.
    for (int32_t i = count - 1; i >= 0; --i) {
        RValue v;
        make(&v, i);
        ValueArray_Put(out, &v, nullptr, i);
    }
}

}  // namespace

const EffectParameter* EffectDefinition::FindParameter(const char* parameterName) const
{
    if (!parameterName)
        return nullptr;
    for (const EffectParameter& p : params)
        if (p.name == parameterName)
            return &p;
    return nullptr;
}

// ---- Objects ----

FilterHost::FilterHost(int32_t shaderIndex, const EffectDefinition* def)
    : ZRObjectBase(0, VALUE_UNSET), shader(shaderIndex), definition(def)
{
    EnterCollector(OBJECT_KIND_FILTER_HOST);
    className = "FilterHost";
}

EffectInstance::EffectInstance(ZRObjectBase* effectHost, const EffectDefinition* def)
    : ZRObjectBase(0, VALUE_UNSET), host(effectHost), definition(def)
{
    EnterCollector(OBJECT_KIND_EFFECT_INSTANCE);
    serial = s_serial;
    // Wraps to 0 by hand because overflowing a signed integer is undefined; serials therefore stay
    // non-negative.
    s_serial = s_serial == INT32_MAX ? 0 : s_serial + 1;
}

bool EffectInstance::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    const bool marked = ZRObjectBase::Mark(markBits, slotCapacity);
    // The host is a plain pointer member that the base class does not know of, so it has to be
    // handed to the collector here.
    if (marked && host)
        GC_PushMark(host, false);
    return marked;
}

void EffectInstance::PreFree()
{
    // With the host gone, the parameter methods take their early return instead of reaching an
    // object that may be freed too.
    host = nullptr;
    ZRObjectBase::PreFree();
}

EffectInstance* EffectInstance_FromValue(const RValue& value)
{
    // The kind test is what makes the static_cast below valid; any new class must not reuse this
    // kind.
    if (value.Kind() != VALUE_OBJECT || !value.obj || value.obj->objectKind != OBJECT_KIND_EFFECT_INSTANCE)
        return nullptr;
    return static_cast<EffectInstance*>(value.obj);
}

// ---- Parameters ----

void EffectInstance::ApplyDefaults()
{
    if (!host || !definition)
        return;
    for (const EffectParameter& p : definition->params) {
        if (p.name.empty() || !p.hasDefaults)
            continue;
        RValue value;
        MakeValues(&value, p.ValueCount(), [&](RValue* out, int32_t i) {
            if (p.type == EFFECT_PARAM_SAMPLER) {
                // Short default lists are padded, samplers with -1 and numbers with 0. With 4
                // elements and an array size of 2 there are 8 values, so a list of 4 leaves the
                // last four at 0.
                const bool has = size_t(i) < p.samplerDefaults.size();
                *out = RValue::Int32(has ? Sprite_FindByName(p.samplerDefaults[size_t(i)].c_str()) : -1);
                return;
            }
            const double d = size_t(i) < p.defaults.size() ? p.defaults[size_t(i)] : 0.0;
            if (p.type == EFFECT_PARAM_FLOAT)
                out->FromReal(d);
            else
                *out = RValue::Int32(p.type == EFFECT_PARAM_BOOL ? (d != 0.0 ? 1 : 0) : int32_t(d));
        });
        host->SetValueByName(p.name.c_str(), &value, kMemberFlags);
    }
}

// Unlike SetParameter, this does not ask whether the type declares the name, so it can also add
// members the definition lacks.
void EffectInstance::SetParameterFromData(const char* name, int32_t type, int32_t count, const void* data)
{
    if (!host || !name || !data)
        return;
    RValue value;
    MakeValues(&value, count, [&](RValue* out, int32_t i) { RawValue(out, type, data, i); });
    host->SetValueByName(name, &value, kMemberFlags);
}

RValue* EffectInstance::GetParameter(const char* name)
{
    if (!host || !definition || !definition->FindParameter(name))
        return nullptr;
    return host->SlotByName(name);
}

bool EffectInstance::SetParameter(const char* name, const RValue& value)
{
    if (!host || !definition || !definition->FindParameter(name))
        return false;
    host->SetValueByName(name, &value, kMemberFlags);
    return true;
}

bool EffectInstance::GetParameters(RValue* result)
{
    if (!host || !definition)
        return false;
    result->FreeValue();
    ZRObjectBase* values = Value_MakeStruct(result);
    if (!values)
        return false;
    values->className = "EffectParameterObject";
    // The find does not create slots, so a declared parameter the host has no member for is left
    // out of the struct.
    for (const EffectParameter& p : definition->params)
        if (const RValue* slot = host->FindSlotByName(p.name.c_str()))
            values->SetValueByName(p.name.c_str(), slot, kMemberFlags);
    return true;
}

bool EffectInstance::SetParameters(ZRObjectBase* values)
{
    if (!host || !definition || definition->params.empty() || !values)
        return false;
    for (const EffectParameter& p : definition->params) {
        const RValue* slot = values->FindSlotByName(p.name.c_str());
        // Missing and unset members keep the host's present value, which allows a struct with only
        // some of the parameters.
        if (slot && slot->Kind() != VALUE_UNSET)
            host->SetValueByName(p.name.c_str(), slot, kMemberFlags);
    }
    return true;
}

RValue* EffectInstance::GetSingleLayer()
{
    if (!host)
        return nullptr;
    RValue* slot = host->FindSlotByName(kEffectSingleLayerMember);
    // A slot holding 0 is still returned: null means no value, not that the option is off.
    return slot && slot->Kind() != VALUE_UNSET ? slot : nullptr;
}

// ---- The manager ----

void EffectsManager::RegisterDefinition(const char* name, EffectDefinition&& definition)
{
    if (!name)
        return;
    auto record = std::make_unique<EffectDefinition>(std::move(definition));
    // Assigning over an existing name frees the old record, and pointers to it end there.
    Definitions()[name] = std::move(record);
}

const EffectDefinition* EffectsManager::GetDefinition(const char* name)
{
    if (!name)
        return nullptr;
    auto& table = Definitions();
    if (const auto found = table.find(name); found != table.end())
        return found->second.get();
    // A type nobody declared: a script effect or a filter by its name.
    EffectDefinition plain;
    // The made-up definition has no parameters, so "blur" becomes a filter over "blur_shader" that
    // gets no defaults.
    plain.name = plain.displayName = name;
    if (StartsWith(name, "effect_") || StartsWith(name, "_effect_")) {
        plain.kind = EFFECT_KIND_SCRIPT;
        plain.target = name;
    } else {
        plain.kind = EFFECT_KIND_FILTER;
        plain.target = std::string(name) + "_shader";
    }
    RegisterDefinition(name, std::move(plain));
    return table.find(name)->second.get();
}

EffectInstance* EffectsManager::CreateEffect(const char* name)
{
    const EffectDefinition* definition = GetDefinition(name);
    if (!definition)
        return nullptr;
    ZRObjectBase* host = nullptr;
    switch (definition->kind) {
    case EFFECT_KIND_FILTER: {
        // The shader is looked up at creation, not at registration, so types can be registered
        // before the shaders are loaded.
        const int32_t shader = Shader_FindByName(definition->target.c_str());
        if (shader < 0)
            return nullptr;
        host = new FilterHost(shader, definition);
        break;
    }
    case EFFECT_KIND_SCRIPT:
        // Script effects are constructed by their script with the effect
        // drawing; until then they cannot be made.
        return nullptr;
    default:
        return nullptr;
    }
    if (!host)
        return nullptr;
    auto* effect = new EffectInstance(host, definition);
    if (!effect)
        return nullptr;
    effect->ApplyDefaults();
    const RValue off = RValue::Int32(0);
    // Written after the defaults, so every new effect starts with 0 here even if its type declares
    // a parameter of this name.
    host->SetValueByName(kEffectSingleLayerMember, &off, kMemberFlags);
    return effect;
}

void EffectsManager::GetParameterNames(const EffectInstance* effect, RValue* result)
{
    if (!effect || !effect->host || !effect->definition || effect->definition->params.empty())
        return;
    result->FreeValue();
    Value_MakeArray(result);
    int32_t i = 0;
    for (const EffectParameter& p : effect->definition->params) {
        RValue text;
        Value_MakeString(&text, p.name.c_str());
        ValueArray_Put(result, &text, nullptr, i++);
    }
}

// Frees the definitions themselves, so effects made from them must no longer be used.
void EffectsManager::ClearDefinitions() { Definitions().clear(); }
