/*
 * Builds effects from their definitions and moves parameter values between definitions, raw data
 * and script values. EffectsManager::CreateEffect makes a host, either a FilterHost around a
 * shader or an object constructed by a script, wraps it in an EffectInstance and fills in the
 * defaults. Parameter values live as members of the host under the parameter's name, and the
 * definition supplies the list of known names. A FilterHost carries native methods that run its
 * clock and pass it to EffectsManager around a layer, while a script's host brings its own.
 * Uniform handles are looked up when a FilterHost is constructed, so the shaders must be loaded by
 * then.
 */
#include "Files/ShaderEffects/Shader_Effects.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Shader/Shader_Load.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Platform_Timing.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// Shared by all effect instances; the next one created takes this number.
int32_t s_serial = 0;
ZRObjectBase* s_filterHostPrototype = nullptr;
ZRObjectBase* s_parameterPrototype = nullptr;

// The filter host a native method was called on, or null.
FilterHost* HostOf(CInstance* self)
{
    // A script can call a method on a different self, so the kind is tested before the cast.
    // Without the test, fields would be read from an object that does not have them.
    ZRObjectBase* object = Instance_AsObject(self);
    return object && object->objectKind == OBJECT_KIND_FILTER_HOST ? static_cast<FilterHost*>(object) : nullptr;
}

// Serves as both "cleanup" and "@@Dispose@@". It only resets the surface number; the call that
// frees a surface is in Host_RoomEnd.
void Host_Forget(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    result = RValue::Undefined();
    if (FilterHost* host = HostOf(self))
        host->tempSurface = -1;
}

void Host_Step(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    result = RValue::Undefined();
    FilterHost* host = HostOf(self);
    if (!host)
        return;
    const int64_t now = Timing_GetMicroseconds();
    // A negative startTime means the clock has not started. The first step only records the time,
    // and later ones measure from it: a start at 5000000 and a step at 5016000 give 16000
    // microseconds.
    if (host->startTime < 0)
        host->startTime = now;
    else
        host->elapsed = now - host->startTime;
}

// Opens the layer that Host_LayerEnd closes by applying the filter. The argument a caller passes
// is not used by either.
void Host_LayerBegin(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    result = RValue::Undefined();
    if (FilterHost* host = HostOf(self))
        EffectsManager::BeginFilterLayer(host);
}

void Host_LayerEnd(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    result = RValue::Undefined();
    if (FilterHost* host = HostOf(self))
        EffectsManager::ApplyFilter(host);
}

// A filter has nothing to do here, but the member exists so that a host answers the same calls as
// other effects.
void Host_RoomStart(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue::Undefined(); }

void Host_RoomEnd(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    result = RValue::Undefined();
    FilterHost* host = HostOf(self);
    if (!host)
        return;
    if (host->tempSurface >= 0)
        GR_Surface_Free(host->tempSurface, false);
    // Cleared after the free so that a second room end does not free the same number again.
    host->tempSurface = -1;
}

// A script effect's "@@Dispose@@": its own "cleanup" when it has one.
void ScriptEffect_Dispose(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    result = RValue::Undefined();
    Effect_CallMethod(Instance_AsObject(self), "cleanup", 0, nullptr);
}

void SetNative(ZRObjectBase* object, const char* name, BuiltinRoutine routine, int32_t argc)
{
    // If the method cannot be made the member is simply absent, which Effect_CallMethod treats as
    // nothing to call.
    if (CScriptRef* method = Function_CreateNative(routine, argc, false))
        object->SetObjectByName(name, method, kMemberFlags);
}

// "[[EffectParameterObject]]": the shared prototype of fx_get_parameters'
// structs, made once per game.
ZRObjectBase* ParameterPrototype()
{
    if (s_parameterPrototype)
        return s_parameterPrototype;
    ZRObjectBase* prototype = ZRObjectBase_New(g_InitialVariableCount, VALUE_UNSET, OBJECT_KIND_SHARED_PROTOTYPE);
    if (!prototype)
        return nullptr;
    prototype->className = "[[EffectParameterObject]]";
    prototype->getHook = JS_DefaultGet;
    prototype->deleteHook = JS_DeleteProperty;
    prototype->putHook = JS_DefineOwnProperty;
    if (ZRObjectBase* root = Struct_SharedPrototype()) {
        prototype->protoObject = root;
        // The collector is told of the pointer just stored, since the assignment alone does not
        // inform it.
        GC_WriteBarrier(prototype, root);
    }
    // Must come before g_ToStringId is used below.
    Property_ResolveIds();
    if (CScriptRef* toString = Function_CreateNative(Struct_DefaultToString, 0, false))
        prototype->SetObject(g_ToStringId, toString, 6);
    // The static below is a plain pointer, so the root container is what keeps the prototype alive
    // while no struct uses it.
    GC_AddToRootContainer(prototype);
    // Set only once the prototype is complete. After a failed allocation it is still null, and the
    // next call tries again.
    s_parameterPrototype = prototype;
    GC_RegisterPrototypeCell(&s_parameterPrototype);
    return prototype;
}

// One value of a parameter's raw data as a script value.
void RawValue(RValue* out, int32_t type, const void* data, int32_t i)
{
    switch (type) {
    case EFFECT_PARAM_FLOAT: {
        float f;
        // The data is untyped and may not be aligned, so the bytes are copied out. Values are 4
        // bytes apart: index 2 reads bytes 8 to 11.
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
    case EFFECT_PARAM_BOOL:
        *out = RValue::Int32(static_cast<const uint8_t*>(data)[i] ? 1 : 0);
        break;
    // Here the data is an array of name pointers. The script value is the sprite's index, or -1
    // for a null name.
    case EFFECT_PARAM_SAMPLER: {
        const char* name = static_cast<const char* const*>(data)[i];
        *out = RValue::Int32(name ? Sprite_FindByName(name) : -1);
        break;
    }
    // An unknown type gives 0 without touching the data.
    default:
        *out = RValue::Int32(0);
        break;
    }
}

// One value for a count below 2, else an array of count values.
template <typename Make>
void MakeValues(RValue* out, int32_t count, Make make)
{
    // A count of 0 or less also makes one value, so make must cope with index 0 even when its
    // source is empty.
    if (count < 2) {
        make(out, 0);
        return;
    }
    Value_MakeArray(out);
    // Runs from the last index down, so the first put already reaches the array's full length. For
    // a count of 4 the order is 3, 2, 1, 0.
    for (int32_t i = count - 1; i >= 0; --i) {
        RValue v;
        make(&v, i);
        ValueArray_Put(out, &v, nullptr, i);
    }
}

}  // namespace

// Exact and case-sensitive, and the first match wins. The pointer leads into params, so it lasts
// only as long as that vector is left unchanged.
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
    InitNativeClass(&s_filterHostPrototype, "FilterHost", "FilterHostPrototype", nullptr, 0);
    Matrix_BuildIdentity(&savedWorld);
    savedView = savedProjection = savedWorld;
    // Handles are looked up once here, not per draw.
    static constexpr const char* kBuiltins[FILTER_U_COUNT] = {"qf_vTime",           "qf_pTime",
                                                              "qf_pSurfaceDimensions", "qf_pSurfaceTexelSize",
                                                              "qf_pCamOffset",      "qf_pPreMultiplyAlpha"};
    // If the index has no shader, the lookups below give -1, and the uniform setters ignore such
    // handles.
    const CShader* program = Shader_Get(shader);
    for (int32_t i = 0; i < FILTER_U_COUNT; ++i)
        uniforms[i] = Shader_GetUniform(program, kBuiltins[i]);
    const size_t count = def ? def->params.size() : 0;
    // The three lists run parallel to the definition's parameters, one entry each. The -1 stays in
    // the last two for parameters that are not samplers.
    paramHandles.assign(count, -1);
    paramDimensions.assign(count, -1);
    paramTexelSizes.assign(count, -1);
    for (size_t i = 0; i < count; ++i) {
        const EffectParameter& p = def->params[i];
        if (p.type == EFFECT_PARAM_SAMPLER) {
            char name[320];
            paramHandles[i] = Shader_GetSamplerIndex(program, p.name.c_str());
            // A sampler may come with two companion uniforms named after it: a parameter Mask
            // looks for MaskDimensions and MaskTexelSize. A shader without them leaves -1.
            std::snprintf(name, sizeof name, "%sDimensions", p.name.c_str());
            paramDimensions[i] = Shader_GetUniform(program, name);
            std::snprintf(name, sizeof name, "%sTexelSize", p.name.c_str());
            paramTexelSizes[i] = Shader_GetUniform(program, name);
        } else {
            paramHandles[i] = Shader_GetUniform(program, p.name.c_str());
        }
    }
    SetNative(this, "cleanup", Host_Forget, 0);
    SetNative(this, "step", Host_Step, 0);
    SetNative(this, "layer_begin", Host_LayerBegin, 1);
    SetNative(this, "layer_end", Host_LayerEnd, 1);
    SetNative(this, "room_start", Host_RoomStart, 0);
    SetNative(this, "room_end", Host_RoomEnd, 0);
    SetNative(this, "@@Dispose@@", Host_Forget, 0);
}

EffectInstance::EffectInstance(ZRObjectBase* effectHost, const EffectDefinition* def)
    : ZRObjectBase(0, VALUE_UNSET), host(effectHost), definition(def)
{
    EnterCollector(OBJECT_KIND_EFFECT_INSTANCE);
    serial = s_serial;
    // Wraps to 0 by hand because overflowing a signed integer is undefined. Serials can therefore
    // repeat after 2147483648 effects.
    s_serial = s_serial == INT32_MAX ? 0 : s_serial + 1;
}

// The host is a C++ field, not a script member, so the base class does not reach it. Unless it is
// pushed here, the host could be collected while its effect is still in use.
bool EffectInstance::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    const bool marked = ZRObjectBase::Mark(markBits, slotCapacity);
    if (marked && host)
        GC_PushMark(host, false);
    return marked;
}

void EffectInstance::PreFree()
{
    // The host is not freed, because it is a collected object of its own. With the pointer
    // cleared, the parameter methods return early instead of following it.
    host = nullptr;
    ZRObjectBase::PreFree();
}

EffectInstance* EffectInstance_FromValue(const RValue& value)
{
    if (value.Kind() != VALUE_OBJECT || !value.obj || value.obj->objectKind != OBJECT_KIND_EFFECT_INSTANCE)
        return nullptr;
    return static_cast<EffectInstance*>(value.obj);
}

// Null for a value that is not an effect, and also for an effect whose PreFree has run.
ZRObjectBase* EffectInstance_GetHost(const RValue& value)
{
    const EffectInstance* effect = EffectInstance_FromValue(value);
    return effect ? effect->host : nullptr;
}

// A missing host, a missing member or one that is not a method is quietly ignored, so callers can
// invoke optional methods without asking first. The method's return value is dropped, and args are
// not freed here.
void Effect_CallMethod(ZRObjectBase* host, const char* name, int argc, RValue* args)
{
    if (!host || !name)
        return;
    const RValue* method = Object_GetVariableIfSet(host, name);
    if (!method || method->Kind() != VALUE_OBJECT || !method->obj || !method->obj->IsMethod())
        return;
    // The slot may change while the method runs: call a copy.
    RValue callee = *method;
    RValue result;
    Method_Call(Code_ObjectAsInstance(host), result, callee, argc, args);
    result.FreeValue();
    callee.FreeValue();
}

// ---- Parameters ----

void EffectInstance::ApplyDefaults()
{
    if (!host || !definition)
        return;
    for (const EffectParameter& p : definition->params) {
        // Parameters without defaults are skipped, so whatever a script's constructor stored under
        // that name stays. Those with defaults replace it.
        if (p.name.empty() || !p.hasDefaults)
            continue;
        RValue value;
        MakeValues(&value, p.ValueCount(), [&](RValue* out, int32_t i) {
            if (p.type == EFFECT_PARAM_SAMPLER) {
                const bool has = size_t(i) < p.samplerDefaults.size();
                *out = RValue::Int32(has ? Sprite_FindByName(p.samplerDefaults[size_t(i)].c_str()) : -1);
                return;
            }
            // A short list is padded with 0: a float parameter with four values and the defaults 1
            // and 0.5 becomes 1, 0.5, 0, 0. Samplers are padded with -1 above.
            const double d = size_t(i) < p.defaults.size() ? p.defaults[size_t(i)] : 0.0;
            // Defaults are kept as doubles. An integer parameter drops the fraction, so 2.9
            // becomes 2, and a boolean one turns anything but 0 into 1.
            if (p.type == EFFECT_PARAM_FLOAT)
                out->FromReal(d);
            else
                *out = RValue::Int32(p.type == EFFECT_PARAM_BOOL ? (d != 0.0 ? 1 : 0) : int32_t(d));
        });
        host->SetValueByName(p.name.c_str(), &value, kMemberFlags);
    }
}

// Unlike SetParameter, this does not check the name against the definition. The data must hold
// count values laid out as RawValue reads them, and at least one even when count is 0.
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
    // FindParameter answers null for a null name, so that case ends here as well.
    if (!host || !definition || !definition->FindParameter(name))
        return nullptr;
    // This is the host's own slot, not a copy, so writing through it changes the parameter.
    return host->SlotByName(name);
}

bool EffectInstance::SetParameter(const char* name, const RValue& value)
{
    // Refusing unknown names keeps callers from adding stray members to the host.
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
    // Going without the prototype is not a failure: the struct still gets its values.
    if (ZRObjectBase* prototype = ParameterPrototype()) {
        values->protoObject = prototype;
        GC_WriteBarrier(values, prototype);
    }
    for (const EffectParameter& p : definition->params)
        if (const RValue* slot = host->FindSlotByName(p.name.c_str()))
            values->SetValueByName(p.name.c_str(), slot, kMemberFlags);
    return true;
}

// A partial update: names missing from values, or unset there, keep their old value, and members
// the definition does not know are ignored. With parameters A and B, a struct holding B and C
// changes only B. The result is true even when nothing matched.
bool EffectInstance::SetParameters(ZRObjectBase* values)
{
    if (!host || !definition || definition->params.empty() || !values)
        return false;
    for (const EffectParameter& p : definition->params) {
        const RValue* slot = values->FindSlotByName(p.name.c_str());
        if (slot && slot->Kind() != VALUE_UNSET)
            host->SetValueByName(p.name.c_str(), slot, kMemberFlags);
    }
    return true;
}

// CreateEffect stores 0 in this member, so null means that it was removed or unset since.
RValue* EffectInstance::GetSingleLayer()
{
    if (!host)
        return nullptr;
    RValue* slot = host->FindSlotByName(kEffectSingleLayerMember);
    return slot && slot->Kind() != VALUE_UNSET ? slot : nullptr;
}

// ---- Creating effects ----

EffectInstance* EffectsManager::CreateEffect(const char* name)
{
    const EffectDefinition* definition = GetDefinition(name);
    if (!definition)
        return nullptr;
    ZRObjectBase* host = nullptr;
    switch (definition->kind) {
    case EFFECT_KIND_FILTER: {
        const int32_t shader = Shader_FindByName(definition->target.c_str());
        // No host exists yet at this point, so an unknown shader name leaves nothing to undo.
        if (shader < 0)
            return nullptr;
        host = new FilterHost(shader, definition);
        break;
    }
    case EFFECT_KIND_SCRIPT: {
        const int32_t script = Script_FindByShortName(definition->target.c_str());
        // Script hosts are built by the same builtin routine that takes a script index and returns
        // the new object. It is looked up by name at each creation.
        const BuiltinFunction* construct = Code_FunctionGetBuiltin(Code_FunctionFindBuiltin("@@NewQFLObject@@"));
        if (script < 0 || !construct || !construct->routine)
            return nullptr;
        CInstance* runner = EffectsManager::ScriptRunner();
        RValue made;
        RValue arg = RValue::Int32(script);
        // No instance is behind this call, so the runner stands in as both self and other.
        construct->routine(made, runner, runner, 1, &arg);
        // A constructor that yields no object gives no effect, and whatever it returned is
        // released.
        if (made.Kind() != VALUE_OBJECT || !made.obj) {
            made.FreeValue();
            return nullptr;
        }
        host = made.obj;
        // Added after the constructor has run, so it replaces a member of that name which the
        // script may have set.
        SetNative(host, "@@Dispose@@", ScriptEffect_Dispose, 0);
        break;
    }
    default:
        return nullptr;
    }
    if (!host)
        return nullptr;
    auto* effect = new EffectInstance(host, definition);
    if (!effect)
        return nullptr;
    GC_WriteBarrier(effect, host);
    // Needs the finished instance, since it writes to its host from its definition.
    effect->ApplyDefaults();
    const RValue off = RValue::Int32(0);
    // Written after the defaults, so a definition cannot preset this member.
    host->SetValueByName(kEffectSingleLayerMember, &off, kMemberFlags);
    return effect;
}

void EffectsManager::GetParameterNames(const EffectInstance* effect, RValue* result)
{
    // With nothing to list the result is left as it was, not made an empty array.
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

// An unset slot counts as missing. The pointer is the object's own slot and may change when script
// code runs, which is why Effect_CallMethod copies it before calling.
RValue* Object_GetVariableIfSet(ZRObjectBase* object, const char* name, bool* found)
{
    RValue* slot = object && name ? object->FindSlotByName(name) : nullptr;
    if (slot && slot->Kind() == VALUE_UNSET)
        slot = nullptr;
    if (found)
        *found = slot != nullptr;
    return slot;
}
