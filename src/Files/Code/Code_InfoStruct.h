// Info structs: the plain structs that the *_get_info built-ins (sprites,
// rooms, particles, flex panels) build and return, made empty and then
// written member by member. Main thread only.
//
// A member is written with the enumerable, configurable and writable flags,
// as a script's own assignment would. A writer names members through a key
// and the builder's own slot lookup, so each builder keeps its key table.
#pragma once

#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"

#include <cstdint>
#include <string>

class CInstance;

constexpr uint32_t CODE_INFO_MEMBER_FLAGS = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// A new plain struct in value (its old contents freed), built by the generic
// struct constructor for self and other; null, with value undefined, when
// none could be made.
ZRObjectBase* Code_NewInfoStruct(RValue& value, CInstance* self, CInstance* other);

// Writes members of one struct; SlotOf turns a key into a variable slot.
template <class Key, int32_t (*SlotOf)(Key)>
struct CodeInfoWriter {
    ZRObjectBase* object;

    void Real(Key key, double value) const { object->SetReal(SlotOf(key), value, CODE_INFO_MEMBER_FLAGS); }
    void Bool(Key key, bool value) const { object->SetBool(SlotOf(key), value ? 1 : 0, CODE_INFO_MEMBER_FLAGS); }
    void Int64(Key key, int64_t value) const { object->SetInt64(SlotOf(key), value, CODE_INFO_MEMBER_FLAGS); }
    // A reference of a resource kind: the tag in the high word.
    void Ref(Key key, uint32_t tag, int32_t index) const
    {
        object->SetRef(SlotOf(key), int64_t((uint64_t(tag) << 32) | uint32_t(index)), CODE_INFO_MEMBER_FLAGS);
    }
    // A null text is the empty string.
    void String(Key key, const char* text) const
    {
        object->SetString(SlotOf(key), text ? text : "", CODE_INFO_MEMBER_FLAGS);
    }
    void String(Key key, const std::string& text) const
    {
        object->SetString(SlotOf(key), text.c_str(), CODE_INFO_MEMBER_FLAGS);
    }
    void Undefined(Key key) const
    {
        const RValue v = RValue::Undefined();
        object->SetValue(SlotOf(key), &v, CODE_INFO_MEMBER_FLAGS);
    }
    void Object(Key key, ZRObjectBase* value) const { object->SetObject(SlotOf(key), value, CODE_INFO_MEMBER_FLAGS); }
    // Moves the value (a struct or array made for this member) in.
    void Take(Key key, RValue& value) const
    {
        object->SetValue(SlotOf(key), &value, CODE_INFO_MEMBER_FLAGS);
        value.FreeValue();
        value.MakeUnset();
    }
};
