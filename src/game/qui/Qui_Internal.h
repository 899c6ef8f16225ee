// Small helpers shared by the Qui library's units: fresh structs and arrays
// as literals make them, the nullish test and the usual returns (self as a
// value is the frame's SelfValue). Texts are the constant pool's.
#pragma once

#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "Game_Strings.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_Object.h"

#include <string>

namespace qfl::qui {

// {} and []: the internal built-ins behind empty literals.
inline RValue NewStruct()
{
    RValue v = RValue::Undefined();
    F_NewQFLObject(v, nullptr, nullptr, 0, nullptr);
    return v;
}
inline RValue NewArray()
{
    RValue v = RValue::Undefined();
    F_NewQFLArray(v, nullptr, nullptr, 0, nullptr);
    return v;
}

// What ?? replaces: undefined or a null pointer.
inline bool IsNullish(const RValue& v)
{
    const uint32_t kind = v.Kind();
    return kind == VALUE_UNDEFINED || kind == VALUE_UNSET || kind == VALUE_NULL || (kind == VALUE_PTR && !v.ptr);
}

inline RValue& M(CInstance* self, const NameSlot& slot) { return Member(Self(self), slot); }
inline void SetM(CInstance* self, const NameSlot& slot, const RValue& value) { SetMember(Self(self), slot, value); }

// A member of another struct as read (undefined when the value is not a
// struct), and a store into it (nothing when it is not).
inline RValue Field(const RValue& object, const NameSlot& slot)
{
    return object.Kind() == VALUE_OBJECT && object.obj ? MemberGet(object.obj, slot) : RValue::Undefined();
}
inline void SetField(const RValue& object, const NameSlot& slot, const RValue& value)
{
    if (object.Kind() == VALUE_OBJECT && object.obj)
        SetMember(object.obj, slot, value);
}

// A member of a struct in place, found as Field finds it, or null: no copy
// is made, so a hot read of a flag or a number touches only its slot. Valid
// until the member is written or removed, or script code runs.
inline const RValue* Peek(const RValue& object, const NameSlot& slot)
{
    if (object.Kind() != VALUE_OBJECT || !object.obj)
        return nullptr;
    for (ZRObjectBase* o = object.obj; o; o = o->protoObject)
        if (const RValue* v = o->FindSlot(slot.id))
            return v;
    return nullptr;
}

// Truth(Field(object, slot)) without the copy.
inline bool FieldTruth(const RValue& object, const NameSlot& slot)
{
    const RValue* v = Peek(object, slot);
    return v && Truth(*v);
}

inline bool IsArray(const RValue& v) { return v.Kind() == VALUE_ARRAY; }
// array_length: 0 for a value that is not an array.
inline RValue Length(const RValue& array) { return Real(IsArray(array) && array.arr ? array.arr->length : 0); }
// array_get: an item at a whole index inside the array is read in place (the
// record taking its owner as the built-in's read does); anything else goes
// through the built-in, its conversions and its reports.
inline RValue At(const RValue& array, const RValue& index)
{
    if (IsArray(array) && array.arr && index.kind == VALUE_REAL) {
        ValueArray* record = array.arr;
        const double at = index.real;
        if (at >= 0 && at < record->length && at == double(int32_t(at))) {
            const RValue& item = record->items[int32_t(at)];
            const bool property =
                item.Kind() == VALUE_OBJECT && item.obj && item.obj->objectKind == OBJECT_KIND_PROPERTY;
            if (!property) {
                if (record->owner == 0)
                    record->owner = CurrentArrayOwner;
                return item;
            }
        }
    }
    return Call(fn_array_get, nullptr, nullptr, {&array, &index});
}
inline RValue OneItem(const RValue& item)
{
    RValue a = NewArray();
    Call(fn_array_push, nullptr, nullptr, {&a, &item});
    return a;
}

// The library's printers with the element as the reporting struct.
void Warn(CInstance* self, const RValue& text);
void Complain(CInstance* self, const RValue& text);

// A derived constructor's prologue: takes the pending new as className,
// runs the parent constructor on self with the arguments, then puts the
// class's static struct (whose parent is the parent's) in front. Answers
// whether this is the first construction of the class.
bool InheritEnter(CInstance* self, CInstance* other, const char* className, ZRObjectBase*& statics,
                  CompiledScriptFunction parent, int argc, RValue** args);

// A constructor's one argument: params, or a new empty struct when it is
// missing or undefined.
inline RValue ParamsOf(int argc, RValue** args)
{
    const RValue& params = Arg(argc, args, 0);
    return IsUndefined(params) ? NewStruct() : params;
}
// params.<key> ?? fallback.
inline RValue ParamOr(const RValue& params, const NameSlot& key, const RValue& fallback)
{
    const RValue v = Field(params, key);
    return IsNullish(v) ? fallback : v;
}

// self.addEvent(event, handler), the handler an unbound method: it is called
// with the element that dispatched the event as self and argument 0.
inline void On(CInstance* self, const RValue& event, CompiledScriptFunction handler)
{
    const RValue method = MethodValue(handler, nullptr);
    CallMember(SelfValue(self), var_addEvent, self, {&event, &method});
}

// merge_color(a, b, amount).
inline RValue Merge(CInstance* self, const RValue& a, const RValue& b, double amount)
{
    const RValue t = Real(amount);
    return Call(fn_merge_colour, self, nullptr, {&a, &b, &t});
}
// The state looks' half way to black.
inline RValue Darken(CInstance* self, const RValue& colour) { return Merge(self, colour, Real(0), 0.5); }

// A style sprite at frame 0 over a rectangle, alpha 1.
inline void DrawStretched(CInstance* self, const RValue& sprite, const RValue& x, const RValue& y, const RValue& w,
                          const RValue& h, const RValue& colour)
{
    const RValue frame = Real(0), alpha = Real(1);
    Call(fn_draw_sprite_stretched_ext, self, nullptr, {&sprite, &frame, &x, &y, &w, &h, &colour, &alpha});
}
// The same over the element's own box; nothing when the sprite is undefined.
inline void DrawStyleSprite(CInstance* self, const RValue& sprite, const RValue& colour)
{
    if (!IsUndefined(sprite))
        DrawStretched(self, sprite, M(self, var_x), M(self, var_y), M(self, var_width), M(self, var_height), colour);
}

// The kept key of a grid cell among the first 64 x 64 ("column_row"), or
// null outside them: its text, the text as a string value (made at first
// use), and the id its name has with the generation and built-in count
// that id was found under (-1: not looked up yet, or no name as of that
// count of name inserts).
struct CellName {
    std::string text;
    RValue value = RValue::Undefined();
    int32_t id = -1;
    uint32_t generation = 0;
    int32_t builtins = -1;
    uint32_t inserts = 0;
};
CellName* KeptCellName(int64_t column, int64_t row);

// The progress family's filled fraction of value in low..high (QuiProgressBar).
RValue ProgressFraction(CInstance* self, const RValue& value, const RValue& low, const RValue& high);

// The button's drawing over a base tint (QuiButton; the toggle button's on
// look is another tint), and the image's over a blend colour (QuiImage; the
// image button's looks).
void DrawButtonTinted(CInstance* self, RValue tint, CScriptFrame& frame);
void DrawImageTinted(CInstance* self, CInstance* other, const RValue& colour, CScriptFrame& frame);

// An event handler's redraw request: the element in its first argument asks
// the root to redraw it.
inline void RedrawOf(CInstance* self, int argc, RValue** args)
{
    CallMember(Arg(argc, args, 0), var_updateMainUiSurface, self);
}

inline RValue& ReturnSelf(RValue& result, CInstance* self)
{
    result = SelfValue(self);
    return result;
}

inline RValue& Done(RValue& result)
{
    result = RValue::Undefined();
    return result;
}

}  // namespace qfl::qui
