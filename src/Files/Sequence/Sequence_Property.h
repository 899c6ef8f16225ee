// Shared pieces of the script properties of sequence and curve objects
// (internal to the module): the receiver, the no-index rule of scalar
// properties and the array-of-objects properties.
#pragma once

#include "Files/Code/Code_Object.h"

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

// Getter of an array-of-objects property: the whole list as a new array of
// object values, or one entry by index ("Trying to access entry ..." when
// out of range).
void GetList(RValue& result, const ZRObjectBase* const* items, int32_t count, int64_t index);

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

// The text of a value as a setter stores it.
std::string Text(const RValue* value);

}  // namespace seqprop
