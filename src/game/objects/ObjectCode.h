// Instance variables as an object's event code reads and writes them: its
// own by slot (built-ins through their getters and setters), another
// instance's through the id or instance value held in a variable.
#pragma once

#include "Game_Compiled.h"

#include "Files/Code/Code_VariableAccess.h"

#include <climits>
#include <initializer_list>
#include <vector>

namespace qfl {

// A variable of self; unset reads as unset (the events set every variable
// they read in their Create).
inline RValue Get(CInstance* self, const NameSlot& slot)
{
    RValue out = RValue::Undefined();
    Variable_GetOnInstance(Self(self), slot.id, INT32_MIN, &out, false, 0);
    return out;
}
inline void Set(CInstance* self, const NameSlot& slot, const RValue& value)
{
    RValue copy = value;
    Variable_SetOnObject(Self(self), slot.id, INT32_MIN, &copy);
}
inline RValue Bool(bool b) { return RValue::Bool(b); }
// Asset references as compiled code holds them.
inline RValue SoundRef(int32_t index) { return RValue::Ref(0x1000002, index); }
inline RValue RoomRef(int32_t index) { return RValue::Ref(0x1000003, index); }
inline RValue FontRef(int32_t index) { return RValue::Ref(0x1000006, index); }
inline RValue SpriteRef(int32_t index) { return RValue::Ref(0x1000001, index); }

// A method of self, called with self (a bound method keeps its own).
inline RValue CallOwn(CInstance* self, CInstance* other, const NameSlot& method,
                      std::initializer_list<const RValue*> args = {})
{
    return CallValue(Get(self, method), self, other, args);
}
// A method of what target designates: an instance id or value, an object's
// first instance or a struct. The game's methods are bound to their holder.
inline RValue CallOf(const RValue& target, const NameSlot& method, CInstance* self, CInstance* other,
                     std::initializer_list<const RValue*> args = {})
{
    return CallValue(VariableOf(target, method, self, other), self, other, args);
}
// A script function called directly, its arguments copied.
inline RValue CallScript(CompiledScriptFunction script, CInstance* self, CInstance* other,
                         std::initializer_list<RValue> args)
{
    // On the stack for the usual few, else on the heap.
    constexpr size_t kOnStack = 16;
    const size_t n = args.size();
    RValue values[kOnStack];
    RValue* pointers[kOnStack];
    std::vector<RValue> heapValues(n > kOnStack ? n : 0);
    std::vector<RValue*> heapPointers(n > kOnStack ? n : 0);
    RValue* v = n > kOnStack ? heapValues.data() : values;
    RValue** p = n > kOnStack ? heapPointers.data() : pointers;
    size_t i = 0;
    for (const RValue& a : args) {
        v[i] = a;
        p[i] = &v[i];
        ++i;
    }
    RValue result = RValue::Undefined();
    script(self, other, result, int(n), p);
    return result;
}

}  // namespace qfl
