// Helpers shared by the container files: stores under the proxy, marked
// comparisons and nested destruction.
#pragma once

#include "Files/Code/Code_Compare.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_DataStructures.h"

#include <cstring>

// A value store into a container slot: the proxy is made when the value is of
// a collector kind, and the store runs with it as the write-barrier owner.
inline void Ds_Store(RValue* slot, const RValue& value, DS_GCProxy** proxy, int32_t kind, void* container)
{
    if (Kind_IsCollected(value.kind))
        DsProxy_Ensure(proxy, kind, container);
    if (*proxy) {
        ContextStackScope owner(*proxy);
        *slot = value;
    } else {
        *slot = value;
    }
}

// Value_Compare under the ds precision; marks are left out of the comparison.
inline int32_t Ds_Compare(const RValue& a, const RValue& b)
{
    if (__builtin_expect(((a.kind | b.kind) & DS_MARKS) == 0, 1))
        return Value_Compare(&a, &b, g_DsPrecision, false);
    alignas(RValue) unsigned char sa[sizeof(RValue)], sb[sizeof(RValue)];
    std::memcpy(sa, &a, sizeof(RValue));
    std::memcpy(sb, &b, sizeof(RValue));
    RValue* ma = reinterpret_cast<RValue*>(sa);
    RValue* mb = reinterpret_cast<RValue*>(sb);
    ma->kind &= KIND_MASK;
    mb->kind &= KIND_MASK;
    return Value_Compare(ma, mb, g_DsPrecision, false);
}

// Releases a slot and leaves the real 0 there.
inline void Ds_ReleaseSlot(RValue* slot)
{
    slot->kind &= KIND_MASK;
    slot->FreeValue();
    std::memset(static_cast<void*>(slot), 0, sizeof(RValue));
}

// Moves a slot's value into out (released first) and leaves the real 0 in
// the slot: the value passes without a change of reference count.
inline void Ds_TakeSlot(RValue* slot, RValue* out)
{
    out->FreeValue();
    std::memcpy(static_cast<void*>(out), slot, sizeof(RValue));
    out->kind &= KIND_MASK;
    std::memset(static_cast<void*>(slot), 0, sizeof(RValue));
}

// One nested destruction: the outermost scope opens an epoch; every
// container destroyed under it (and the one it starts from) carries the
// epoch's stamp, so that none is destroyed twice and a cycle back ends.
class DsDestroyScope {
public:
    explicit DsDestroyScope(uint32_t* startStamp);
    ~DsDestroyScope();
    DsDestroyScope(const DsDestroyScope&) = delete;
    DsDestroyScope& operator=(const DsDestroyScope&) = delete;
};
// Destroys the container a marked value names (nothing for an unmarked one).
void Ds_DestroyMarked(const RValue& value);

// Grows an RValue array to n slots, the new ones zeroed (real 0).
bool Ds_GrowArray(RValue** items, int32_t oldCapacity, int32_t newCapacity);
