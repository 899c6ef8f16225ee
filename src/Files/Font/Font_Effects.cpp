// A font's SDF switches and its effect settings as scripts see them: the
// struct keys font_enable_effects applies and font_get_info reports. The
// SDF passes that use them are Font_Draw's.
#include "Files/Font/Font_Class.h"

#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"

#include <iterator>

namespace {

constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// At or above hi (NaN included) gives hi, at or below lo gives lo.
float Clamp(float v, float lo, float hi)
{
    if (!(v < hi))
        return hi;
    return v <= lo ? lo : v;
}

enum class Kind { Bool, Colour, Float };

// One key of the struct. lo > hi: not clamped.
struct EffectKey {
    const char* name;
    const char* altName;  // the "Color" spelling, or null
    Kind kind;
    float lo, hi;
    size_t offset;
};

#define QF_EFFECT(name, alt, kind, lo, hi, field) {name, alt, Kind::kind, lo, hi, offsetof(FontEffects, field)}
// In the order font_get_info writes them.
const EffectKey kKeys[] = {
    QF_EFFECT("thickness", nullptr, Float, -32.0f, 32.0f, thickness),
    QF_EFFECT("coreColour", "coreColor", Colour, 0, 0, coreColour),
    QF_EFFECT("coreAlpha", nullptr, Float, 0.0f, 1.0f, coreAlpha),
    QF_EFFECT("glowEnable", nullptr, Bool, 0, 0, glowEnable),
    QF_EFFECT("glowStart", nullptr, Float, 0.0f, 64.0f, glowStart),
    QF_EFFECT("glowEnd", nullptr, Float, 0.0f, 64.0f, glowEnd),
    QF_EFFECT("glowColour", "glowColor", Colour, 0, 0, glowColour),
    QF_EFFECT("glowAlpha", nullptr, Float, 0.0f, 1.0f, glowAlpha),
    QF_EFFECT("outlineEnable", nullptr, Bool, 0, 0, outlineEnable),
    QF_EFFECT("outlineDistance", nullptr, Float, 0.0f, 64.0f, outlineDistance),
    QF_EFFECT("outlineColour", "outlineColor", Colour, 0, 0, outlineColour),
    QF_EFFECT("outlineAlpha", nullptr, Float, 0.0f, 1.0f, outlineAlpha),
    QF_EFFECT("dropShadowEnable", nullptr, Bool, 0, 0, dropShadowEnable),
    QF_EFFECT("dropShadowSoftness", nullptr, Float, 0.0f, 64.0f, dropShadowSoftness),
    QF_EFFECT("dropShadowOffsetX", nullptr, Float, 1.0f, 0.0f, dropShadowOffsetX),
    QF_EFFECT("dropShadowOffsetY", nullptr, Float, 1.0f, 0.0f, dropShadowOffsetY),
    QF_EFFECT("dropShadowColour", "dropShadowColor", Colour, 0, 0, dropShadowColour),
    QF_EFFECT("dropShadowAlpha", nullptr, Float, 0.0f, 1.0f, dropShadowAlpha),
};
#undef QF_EFFECT
static_assert(std::size(kKeys) == 18);

// A member the struct holds with a value (unset counts as absent).
const RValue* Member(const ZRObjectBase* params, const char* name)
{
    const RValue* v = name ? params->FindSlotByName(name) : nullptr;
    return v && v->Kind() != VALUE_UNSET ? v : nullptr;
}

}  // namespace

void CFontQF::EnableSDF(bool enable)
{
    if (!IsFreeType())
        return;
    m_sdf = enable;
    if (m_cache.sdf != enable) {
        m_cache.sdf = enable;
        m_cache.Layout();
    }
}

void CFontQF::SetSDFSpread(int32_t spread)
{
    if (!IsFreeType())
        return;
    m_sdfSpread = spread;
    if (m_cache.spread != spread) {
        m_cache.spread = spread;
        if (m_cache.sdf)
            m_cache.Layout();
    }
}

void CFontQF::SetEffects(ZRObjectBase* params)
{
    if (!params)
        return;
    auto* base = reinterpret_cast<uint8_t*>(&m_effects);
    for (const EffectKey& k : kKeys) {
        // The "Colour" spelling wins when both are there.
        const RValue* v = Member(params, k.name);
        if (!v)
            v = Member(params, k.altName);
        if (!v)
            continue;
        void* field = base + k.offset;
        switch (k.kind) {
        case Kind::Bool: *static_cast<bool*>(field) = v->AsReal() > 0.5; break;
        case Kind::Colour: *static_cast<uint32_t*>(field) = uint32_t(v->AsInt64()); break;
        case Kind::Float: {
            const float f = float(v->AsReal());
            *static_cast<float*>(field) = k.lo > k.hi ? f : Clamp(f, k.lo, k.hi);
            break;
        }
        }
    }
}

void CFontQF::GetEffects(RValue* result) const
{
    Value_Release(result);
    ZRObjectBase* out = Value_MakeStruct(result);
    if (!out)
        return;
    const auto* base = reinterpret_cast<const uint8_t*>(&m_effects);
    for (const EffectKey& k : kKeys) {
        const void* field = base + k.offset;
        switch (k.kind) {
        case Kind::Bool: out->SetBoolByName(k.name, *static_cast<const bool*>(field), kMemberFlags); break;
        case Kind::Colour:
            out->SetRealByName(k.name, double(*static_cast<const uint32_t*>(field)), kMemberFlags);
            break;
        case Kind::Float: out->SetRealByName(k.name, *static_cast<const float*>(field), kMemberFlags); break;
        }
    }
}
