// Layer effects: the table of effect types (definitions by name), the
// script objects EffectInstance (what layers and the fx built-ins hold,
// object kind 22) and FilterHost (a filter's working object, kind 21), and
// the parameter access on them. A parameter is a variable of the host
// named after it; "qfAffectsSingleLayerOnly" limits an effect to its own
// layer. Drawing the effects, the FEDS reader and script effects come with
// the layer-effect drawing. Main thread only.
#pragma once

#include "Files/Code/Code_Object.h"
#include "Files/Shader/Shader_EffectsManager.h"

#include <cstdint>
#include <string>
#include <vector>

enum EffectKind : uint32_t {
    EFFECT_KIND_NONE = 0,  // creates nothing
    EFFECT_KIND_FILTER = 1,
    EFFECT_KIND_SCRIPT = 2,
};

enum EffectParameterType : int32_t {
    EFFECT_PARAM_FLOAT = 1,
    EFFECT_PARAM_INT = 2,
    EFFECT_PARAM_BOOL = 3,
    EFFECT_PARAM_SAMPLER = 4,  // a sprite given by name
};

struct EffectParameter {
    std::string name;
    std::string displayName;
    float timeModulation = 0.0f;
    int32_t type = 0;
    int32_t elements = 0;
    int32_t arraySize = 0;
    // elements x max(arraySize, 1) values, or none: numbers for float, int
    // and bool, sprite names for samplers.
    bool hasDefaults = false;
    std::vector<double> defaults;
    std::vector<std::string> samplerDefaults;
    bool repeat = false;
    bool filter = false;

    int32_t ValueCount() const { return elements * (arraySize > 1 ? arraySize : 1); }
};

struct EffectDefinition {
    std::string name;
    std::string displayName;
    std::string target;  // filters: the shader's name; script effects: the script's
    uint32_t kind = EFFECT_KIND_NONE;
    std::vector<EffectParameter> params;

    const EffectParameter* FindParameter(const char* parameterName) const;
};

// The engine's object behind a filter.
class FilterHost : public ZRObjectBase {
public:
    FilterHost(int32_t shaderIndex, const EffectDefinition* definition);

    int32_t shader;
    const EffectDefinition* definition;
    int32_t tempSurface = -1;
    int64_t startTime = -1;
    int64_t elapsed = 0;
};

class EffectInstance : public ZRObjectBase {
public:
    EffectInstance(ZRObjectBase* host, const EffectDefinition* definition);
    // The host lives as long as the effect.
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override;
    void PreFree() override;

    // Every parameter with defaults gets them (one value, or an array).
    void ApplyDefaults();
    // Raw values (float, int32, byte or sprite-name texts by type): one
    // value for a count below 2, else an array. Nothing without a host, a
    // name or data.
    void SetParameterFromData(const char* name, int32_t type, int32_t count, const void* data);
    // The host's slot of a declared parameter (made when missing); null for
    // a name the type does not declare.
    RValue* GetParameter(const char* name);
    // A copy of the value into a declared parameter; false for others.
    bool SetParameter(const char* name, const RValue& value);
    // A new "EffectParameterObject" struct with a copy of every parameter.
    bool GetParameters(RValue* result);
    // Copies the struct's members that name declared parameters.
    bool SetParameters(ZRObjectBase* values);
    // The host's single-layer member when set, else null.
    RValue* GetSingleLayer();

    ZRObjectBase* host;
    const EffectDefinition* definition;
    int32_t serial;
    int32_t lastStepFrame = -1;
};

// The effect a value holds (an object of kind 22), else null.
EffectInstance* EffectInstance_FromValue(const RValue& value);


// The name of the single-layer member of effect hosts.
inline constexpr const char* kEffectSingleLayerMember = "qfAffectsSingleLayerOnly";
