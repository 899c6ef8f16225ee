// Shared pieces of the script properties of sequence and curve objects
// (internal to the module): the receiver, the no-index rule of scalar
// properties and the array-of-objects properties.
#pragma once

#include "Files/Code/Code_Object.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace seqprop {

constexpr int64_t kNoIndex = 0x80000000ll;

// The receiver of a property routine when it has the kind, else null.
template <typename T>
T* Self(CInstance* self, int32_t kind)
{
    auto* object = reinterpret_cast<ZRObjectBase*>(self);
    return object && object->objectKind == kind ? static_cast<T*>(object) : nullptr;
}

// The access's index: args[0] for reads, args[1] for writes.
int64_t AccessIndex(RValue** args, int position);

// Scalar properties take no index: reports and answers true when one came.
bool RefuseIndex(RValue** args, int position);

// The value written by a setter (args[0]); null without one.
inline const RValue* Written(RValue** args) { return args ? args[0] : nullptr; }

// Out-of-range texts of array reads ("%d" index, "%d" count): curves and
// message events say "entry", the other sequence objects "index".
constexpr const char* kEntryRangeText = "Trying to access entry %d in an array with %d elements";
constexpr const char* kIndexRangeText = "trying to access index %d from an array with %d elements";

// Getter of an array-of-objects property: the whole list as a new array of
// object values (length and capacity the count; undefined for a null entry), or
// one entry by index, `rangeText` reported when out of range.
void GetList(RValue& result, const ZRObjectBase* const* items, int32_t count, int64_t index,
             const char* rangeText);

// The value's object when it is one of the kind, else null.
ZRObjectBase* ObjectOfKind(const RValue* value, int32_t kind);

// Setter of an array-of-objects property with the family's three messages
// (each takes the index where it has one). Entries must be objects of
// `kind`. Returns true when the list changed.
struct ListMessages {
    const char* notItem;       // one entry, not of the kind
    const char* badIndex;      // "%d": below 0 or past the end
    const char* badEntry;      // "%d": the first entry of an array that is not of the kind
};
bool SetList(ZRObjectBase* owner, std::vector<ZRObjectBase*>& items, const RValue* value, int64_t index, int32_t kind,
             const ListMessages& messages);

// A family's table: the shared entries, then the family's own.
template <size_t N, size_t M>
constexpr std::array<NativePropertyEntry, N + M> Join(const NativePropertyEntry (&first)[N],
                                                      const NativePropertyEntry (&then)[M])
{
    std::array<NativePropertyEntry, N + M> joined{};
    for (size_t i = 0; i < N; ++i)
        joined[i] = first[i];
    for (size_t i = 0; i < M; ++i)
        joined[N + i] = then[i];
    return joined;
}

// The text of a value as a setter stores it.
std::string Text(const RValue* value);

}  // namespace seqprop
