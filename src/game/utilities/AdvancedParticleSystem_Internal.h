// What the particle library's two files share: member access on values that
// should be structs, array reads, particle construction and counts.
#pragma once

#include "utilities/AdvancedParticleSystem.h"

#include "Game_Compiled.h"
#include "Game_Manifest.h"

#include <cstdint>

namespace qfl::apsdetail {

// A member of a value the library expects to be a struct: its own or an
// inherited one; any other value goes through the runtime's variable read.
inline RValue Read(const RValue& target, const NameSlot& slot, CInstance* self, CInstance* other)
{
    if (target.Kind() == VALUE_OBJECT && target.obj)
        return MemberGet(target.obj, slot);
    return VariableOf(target, slot, self, other);
}
// Stores into a struct member, or through the runtime's setters otherwise.
inline void Write(const RValue& target, const NameSlot& slot, const RValue& value)
{
    if (target.Kind() == VALUE_OBJECT && target.obj)
        SetMember(target.obj, slot, value);
    else
        SetVariableOf(target, slot, value);
}

RValue NewArray();
// new particle(type), through the constructor's script number.
RValue NewParticle(const RValue& type, CInstance* self, CInstance* other);
// array[index] as a compiled read: past the end it reports "index out of
// bounds request %d maximum size is %d" and reads undefined.
RValue Element(const RValue& array, const RValue& index);
// A creation count: cut toward zero, none for 0 or less and none for a
// count that is not finite (an infinite rate would otherwise ask for two
// billion particles).
int32_t CreationCount(const RValue& count);
// Unary minus.
inline RValue Neg(const RValue& v) { return v.kind == VALUE_REAL ? Real(-v.real) : Real(0) - v; }

}  // namespace qfl::apsdetail
