// A font's SDF switch and spread, and its effect settings as script structs.
#include "Files/Font/Font_Class.h"

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_Value.h"

#include <cstddef>
#include <cstring>
#include <iterator>

namespace {

enum class EffectKind : uint8_t { Float, Colour, Bool };

struct EffectKey {
    const char* key;
    const char* colorKey;  // the "Color" spelling, read when key is absent
    size_t offset;
    EffectKind kind;
    bool clamped;
    float lower, upper;
};

constexpr EffectKey kEffectKeys[] = {
#include "Files/Font/Font_EffectKeys.inc"
};
static_assert(std::size(kEffectKeys) == 18);

constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

RValue* PresentSlot(ZRObjectBase* object, const char* name)
{
    if (!name)
        return nullptr;
    RValue* slot = object->FindSlotByName(name);
    return slot && slot->Kind() != VALUE_UNSET ? slot : nullptr;
}

// At or above the upper bound, or not comparable (NaN): the upper bound.
float Clamp(float v, float lower, float upper)
{
    if (!(v < upper))
        return upper;
    if (v <= lower)
        return lower;
    return v;
}

}  // namespace

void CFontQF::EnableSDF(bool enable)
{
    if (!m_cellTable)
        return;
    m_sdf = enable;
    if (m_cache.sdf != enable) {
        m_cache.sdf = enable;
        m_cache.Layout();
    }
}

void CFontQF::SetSDFSpread(int32_t spread)
{
    if (!m_cellTable)
        return;
    m_sdfSpread = spread;
    if (m_cache.spread != spread) {
        m_cache.spread = spread;
        if (m_cache.sdf)
            m_cache.Layout();
    }
}

void CFontQF::SetEffects(ZRObjectBase* settings)
{
    if (!settings)
        return;
    auto* base = reinterpret_cast<unsigned char*>(&m_effects);
    for (const EffectKey& k : kEffectKeys) {
        RValue* slot = PresentSlot(settings, k.key);
        if (!slot)
            slot = PresentSlot(settings, k.colorKey);
        if (!slot)
            continue;
        void* field = base + k.offset;
        switch (k.kind) {
        case EffectKind::Float: {
            float v = float(slot->AsReal());
            if (k.clamped)
                v = Clamp(v, k.lower, k.upper);
            std::memcpy(field, &v, sizeof v);
            break;
        }
        case EffectKind::Colour: {
            const uint32_t v = Arg_GetUInt32(slot, 0);
            std::memcpy(field, &v, sizeof v);
            break;
        }
        case EffectKind::Bool: {
            const bool v = slot->AsBool();
            std::memcpy(field, &v, sizeof v);
            break;
        }
        }
    }
}

void CFontQF::GetEffects(RValue* out) const
{
    out->FreeValue();
    ZRObjectBase* object = Value_MakeStruct(out);
    if (!object) {
        *out = RValue::Undefined();
        return;
    }
    Struct_GenericConstructor(*out, nullptr, nullptr, 0, nullptr);
    const auto* base = reinterpret_cast<const unsigned char*>(&m_effects);
    for (const EffectKey& k : kEffectKeys) {
        const void* field = base + k.offset;
        switch (k.kind) {
        case EffectKind::Float: {
            float v;
            std::memcpy(&v, field, sizeof v);
            object->SetRealByName(k.key, v, kMemberFlags);
            break;
        }
        case EffectKind::Colour: {
            uint32_t v;
            std::memcpy(&v, field, sizeof v);
            object->SetRealByName(k.key, double(v), kMemberFlags);
            break;
        }
        case EffectKind::Bool: {
            bool v;
            std::memcpy(&v, field, sizeof v);
            object->SetBoolByName(k.key, v ? 1 : 0, kMemberFlags);
            break;
        }
        }
    }
}
