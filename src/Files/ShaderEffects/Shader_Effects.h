// Layer effects: the table of effect types (definitions by name), the
// script objects EffectInstance (what layers and the fx built-ins hold,
// object kind 22) and FilterHost (a filter's working object, kind 21), and
// the parameter access on them. A parameter is a variable of the host
// named after it; "qfAffectsSingleLayerOnly" limits an effect to its own
// layer. The manager's hooks are in Shader_EffectsManager.h. Main thread
// only.
#pragma once

#include "Files/Code/Code_Object.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/ShaderEffects/Shader_EffectsManager.h"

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
    // and bool, sprite names for samplers. min and max hold only float and
    // int values (zeros for the other types).
    bool hasDefaults = false;
    std::vector<double> defaults;
    std::vector<std::string> samplerDefaults;
    bool hasMin = false, hasMax = false;
    std::vector<double> min, max;
    bool repeat = false;
    bool filter = false;

    // elements x max(arraySize, 1); -1 when negative or past 32 bits (such
    // a parameter gets no buffers).
    int32_t ValueCount() const
    {
        const int64_t n = int64_t(elements) * int64_t(arraySize > 1 ? arraySize : 1);
        return n < 0 || n > INT32_MAX ? -1 : int32_t(n);
    }
};

struct EffectDefinition {
    std::string name;
    std::string displayName;
    std::string target;  // filters: the shader's name; script effects: the script's
    uint32_t kind = EFFECT_KIND_NONE;
    std::vector<EffectParameter> params;

    const EffectParameter* FindParameter(const char* parameterName) const;
};

// The built-in uniforms of a filter, in the order their handles are kept.
enum FilterUniform : int32_t {
    FILTER_U_VTIME,
    FILTER_U_PTIME,
    FILTER_U_SURFACE_DIMENSIONS,
    FILTER_U_SURFACE_TEXEL_SIZE,
    FILTER_U_CAM_OFFSET,
    FILTER_U_PREMULTIPLY_ALPHA,
    FILTER_U_COUNT,
};

// The engine's object behind a filter: its shader's handles looked up once
// when it is built, its script-visible methods ("step", "layer_begin",
// "layer_end", "room_start", "room_end", "cleanup", "@@Dispose@@") and the
// matrices a single-layer filter saved at its layer's begin.
class FilterHost : public ZRObjectBase {
public:
    FilterHost(int32_t shaderIndex, const EffectDefinition* definition);

    int32_t shader;
    const EffectDefinition* definition;
    int32_t tempSurface = -1;
    int64_t startTime = -1;  // microseconds; -1 until the first step
    int64_t elapsed = 0;     // microseconds since the first step
    int32_t uniforms[FILTER_U_COUNT];
    // Per parameter: its uniform (a sampler's stage), and for samplers the
    // "<name>Dimensions" and "<name>TexelSize" uniforms (else -1).
    std::vector<int32_t> paramHandles, paramDimensions, paramTexelSizes;
    Matrix44 savedWorld, savedView, savedProjection;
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

// A float parameter's value as a phase of the effect's time in seconds
// when its modulation is positive: sign(v) x fmod(t, p) / p with
// p = modulation / |v|; else the value itself.
float Effect_TimeModulate(float value, float modulation, float seconds);
// The texel size of a side sent to a filter: 1 / size, 0 for a side that is
// not positive.
float Effect_TexelSize(float size);

// The effect a value holds (an object of kind 22), else null.
EffectInstance* EffectInstance_FromValue(const RValue& value);
// Its host, or null when the value holds no effect.
ZRObjectBase* EffectInstance_GetHost(const RValue& value);
// Calls the object's variable of that name with the object as self when it
// holds a method; nothing otherwise.
void Effect_CallMethod(ZRObjectBase* host, const char* name, int argc, RValue* args);
// The object's own variable of that name when it is set (found says so),
// else null.
RValue* Object_GetVariableIfSet(ZRObjectBase* object, const char* name, bool* found = nullptr);


// The name of the single-layer member of effect hosts.
inline constexpr const char* kEffectSingleLayerMember = "qfAffectsSingleLayerOnly";
