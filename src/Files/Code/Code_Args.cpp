// Built-in argument readers: one switch on the kind each, no allocation but
// the nursery copy of non-string texts and of methods made from indices.
#include "Files/Code/Code_Args.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_TextBuilder.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Platform/Nursery.h"

#include <cstring>

namespace {

// Reads obj, so the caller must already know that the kind is VALUE_OBJECT. A null object counts
// as no instance.
inline bool IsInstance(const RValue& v) { return v.obj && v.obj->objectKind == OBJECT_KIND_INSTANCE; }
// In a reference the high half holds the type tag, so this leaves the index: 0x0000000500000002
// gives 2. The result is signed, which lets negative numbers survive widening.
inline int32_t Low32(const RValue& v) { return static_cast<int32_t>(static_cast<uint32_t>(v.v64)); }
inline bool StartsWithDigit(const char* t) { return t && *t >= '0' && *t <= '9'; }

// A string whose text begins with a digit (and, where allowed, "-" and a
// digit) is read as the number JS_ToNumber makes of it.
bool NumericString(const RValue& v, bool allowMinus, bool preferInt64, RValue* number)
{
    const char* text = Value_StringText(&v);
    // Just the start of the text decides: "12abc" is still passed on to JS_ToNumber, while "", "
    // 5" and ".5" are refused.
    if (!(StartsWithDigit(text) || (allowMinus && text[0] == '-' && StartsWithDigit(text + 1))))
        return false;
    number->FromReal(0);
    JS_ToNumber(number, &v, preferInt64);
    return true;
}

// Readers count arguments from 0 and the report counts from 1, so i = 0 is named argument 1.
// Returning the fallback is left to the caller.
void ReportType(int i, const RValue& v, const char* expecting)
{
    Error_Report("%s argument %d incorrect type (%s) expecting a %s", Function_CurrentName(), i + 1, Value_KindName(&v),
                 expecting);
}

}  // namespace

// The inline reader compares the whole kind, so a real whose kind has bits outside KIND_MASK ends
// up here and VALUE_REAL still needs its case. Strings are not parsed as they are in the number
// readers; they fall to the report.
bool Arg_GetBoolSlow(RValue* args, int i)
{
    const RValue& v = args[i];
    switch (v.kind & KIND_MASK) {
    // The border itself is false: 0.5 gives false and 0.6 gives true, as in the inline half.
    case VALUE_REAL: return v.real > 0.5;
    case VALUE_PTR: return v.ptr != nullptr;
    case VALUE_OBJECT: return v.obj != nullptr;
    case VALUE_INT32:
    // The comparison is signed, so negative numbers are false, and so is a reference to index 0.
    case VALUE_REF: return Low32(v) > 0;
    case VALUE_INT64: return v.v64 > 0;
    case VALUE_BOOL: return v.real != 0.0;  // NaN counts as true
    case VALUE_UNDEFINED: return false;
    default:
        ReportType(i, v, "Boolean (ZRGB)");
        return false;
    }
}

float Arg_GetFloatSlow(RValue* args, int i)
{
    const RValue& v = args[i];
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL: return static_cast<float>(v.real);
    case VALUE_INT32:
    case VALUE_REF: return static_cast<float>(Low32(v));
    case VALUE_INT64: return static_cast<float>(v.v64);
    case VALUE_OBJECT:
        if (IsInstance(v))
            return static_cast<float>(Instance_GetId(v.obj));
        break;
    case VALUE_STRING: {
        RValue number;
        // This reader passes allowMinus, so text such as "-2" is accepted here while the other
        // number readers refuse it. The converted number is then read as an argument list of one,
        // hence index 0.
        if (NumericString(v, true, false, &number))
            return Arg_GetFloat(&number, 0);
        break;
    }
    default:
        break;
    }
    ReportType(i, v, "Number (ZRGF)");
    return 0;
}

double Arg_GetRealSlow(RValue* args, int i) { return Arg_ValueGetReal(&args[i], i); }

// Works on a single value, so it serves both argument arrays and lists of pointers; i is used for
// the report alone. Instances are refused here, whereas the float and integer readers take their
// id.
double Arg_ValueGetReal(const RValue* value, int i)
{
    const RValue& v = *value;
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL: return v.real;
    case VALUE_INT32:
    case VALUE_REF: return Low32(v);
    // A double holds whole numbers exactly up to 2^53; larger ones are rounded here.
    case VALUE_INT64: return static_cast<double>(v.v64);
    case VALUE_STRING: {
        RValue number;
        if (NumericString(v, false, false, &number))
            return Arg_GetReal(&number, 0);
        break;
    }
    default:
        break;
    }
    ReportType(i, v, "Number (ZRGR)");
    return 0;
}

int32_t Arg_GetInt32Slow(RValue* args, int i)
{
    const RValue& v = args[i];
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL:
    // Large reals wrap instead of being clamped: 4294967297.0 is 2^32 + 1 and reads as 1.
    case VALUE_BOOL: return Real_TruncLow32(v.real);
    case VALUE_INT32:
    case VALUE_INT64:
    // A 64-bit integer loses its high half as well: 0x100000005 reads as 5.
    case VALUE_REF: return Low32(v);
    case VALUE_OBJECT:
        if (IsInstance(v))
            return Instance_GetId(v.obj);
        break;
    case VALUE_STRING: {
        RValue number;
        if (NumericString(v, false, false, &number))
            return Arg_GetInt32(&number, 0);
        break;
    }
    default:
        break;
    }
    ReportType(i, v, "Number (ZRGI32)");
    return 0;
}

uint32_t Arg_GetUInt32(RValue* args, int i)
{
    const RValue& v = args[i];
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        // Negative reals are truncated as signed numbers and then reinterpreted, so -1.0 becomes
        // 4294967295.
        if (v.real < 0)
            return static_cast<uint32_t>(Real_TruncToInt32(v.real));
        // Keeps values above the signed range: 3000000000.0 passes through int32_t as -1294967296
        // and the cast turns it back into 3000000000.
        return static_cast<uint32_t>(Real_TruncLow32(v.real));
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_REF: return static_cast<uint32_t>(v.v64);
    case VALUE_OBJECT:
        if (IsInstance(v))
            return static_cast<uint32_t>(Instance_GetId(v.obj));
        break;
    case VALUE_STRING: {
        RValue number;
        if (NumericString(v, false, false, &number))
            return Arg_GetUInt32(&number, 0);
        break;
    }
    default:
        break;
    }
    ReportType(i, v, "Number (ZRGU32)");
    return 0;
}

int64_t Arg_GetInt64Slow(RValue* args, int i)
{
    const RValue& v = args[i];
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL: return Real_TruncToInt64(v.real);
    case VALUE_INT32:
    // Narrowing to a signed 32-bit number before widening gives -1 for a stored -1, whatever the
    // high half holds, and drops a reference's tag.
    case VALUE_REF: return Low32(v);
    case VALUE_INT64: return v.v64;
    case VALUE_OBJECT:
        if (IsInstance(v))
            return Instance_GetId(v.obj);
        break;
    case VALUE_STRING: {
        RValue number;
        // This is the one reader that passes preferInt64, since its result can hold whole numbers
        // that a double would round.
        if (NumericString(v, false, true, &number))
            return Arg_GetInt64(&number, 0);
        break;
    }
    default:
        break;
    }
    ReportType(i, v, "Number");
    return 0;
}

intptr_t Arg_GetPtrOrInt(RValue* args, int i)
{
    const RValue& v = args[i];
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL: return static_cast<intptr_t>(Real_TruncToInt64(v.real));
    case VALUE_PTR:
    // The pointer is read through v64, so both kinds share one path.
    case VALUE_INT64: return static_cast<intptr_t>(v.v64);
    case VALUE_INT32:
    case VALUE_REF: return Low32(v);
    default:
        ReportType(i, v, "Number or Pointer");
        // The fallback is -1, which is also a possible argument; the result alone does not tell a
        // refusal from a passed -1.
        return -1;
    }
}

void* Arg_GetPointer(RValue* args, int i)
{
    const RValue& v = args[i];
    if ((v.kind & KIND_MASK) == VALUE_PTR)
        return v.ptr;
    ReportType(i, v, "Pointer");
    return nullptr;
}

const char* Arg_GetString(RValue* args, int i)
{
    const RValue& v = args[i];
    switch (v.kind & KIND_MASK) {
    case VALUE_STRING:
        // No copy is made, so the text must not be used after the argument's string has been
        // released.
        return Value_StringText(&v);
    case VALUE_REAL:
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_UNDEFINED:
    case VALUE_OBJECT:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF: {
        TextBuilder builder;
        builder.Reserve(16);
        builder.AppendValue(&v);
        const int32_t n = builder.length;
        // The builder's text is gone after Free, so it is copied first, with one byte more for the
        // terminator.
        auto* copy = static_cast<char*>(Nursery_Alloc(n + 1));
        if (copy) {
            // An empty text skips the copy, so builder.data is not touched when nothing was
            // appended.
            if (n)
                std::memcpy(copy, builder.data, static_cast<size_t>(n));
            copy[n] = 0;
        }
        builder.Free();
        // A failed nursery allocation reads as an empty text, so callers get no null from this
        // path.
        return copy ? copy : "";
    }
    default:
        ReportType(i, v, "String (ZRGS)");
        return "";
    }
}

ZRObjectBase* Arg_GetStruct(RValue* args, int i)
{
    const RValue& v = args[i];
    if ((v.kind & KIND_MASK) == VALUE_OBJECT) {
        // A null object is no instance either, so it is returned as nullptr without a report.
        // Callers must check the result even when nothing was reported.
        if (!IsInstance(v))
            return v.obj;
        Error_Report("%s argument %d cannot be an instance", Function_CurrentName(), i + 1);
        return nullptr;
    }
    Error_Report("%s argument %d incorrect type (%s) needs to be a struct", Function_CurrentName(), i + 1,
                 Value_KindName(&v));
    return nullptr;
}

ValueArray* Arg_GetArray(RValue* args, int i, bool forWrite)
{
    const RValue& v = args[i];
    if ((v.kind & KIND_MASK) != VALUE_ARRAY) {
        Error_Report("%s :: argument %d is not an array", Function_CurrentName(), i);
        return nullptr;
    }
    // Immutable arrays are refused for writing alone. An array value without a record passes both
    // tests and comes back as nullptr, unreported.
    if (forWrite && v.arr && (v.arr->flags & ARRAY_FLAG_IMMUTABLE)) {
        Error_Report("%s :: argument %d cannot be an immutable array", Function_CurrentName(), i);
        return nullptr;
    }
    return v.arr;
}

RValue* Arg_GetMethod(RValue* args, int i, CInstance* self, CInstance* other)
{
    RValue& v = args[i];
    if (!Value_IsCallable(&v)) {
        Error_Report("%s :: argument %d is neither a method or a function", Function_CurrentName(), i);
        return nullptr;
    }
    // Returns the argument slot itself, not a copy, so changes made through the result change the
    // caller's argument.
    if ((v.kind & KIND_MASK) == VALUE_OBJECT)
        return &v;
    // A function index: an unbound method value made by the built-in `method`.
    static int32_t s_method = -1;
    const BuiltinFunction* record = Code_FunctionGetBuiltin(s_method);
    // The cached index is checked by name on each call: it starts at -1 and is right only while
    // that entry is still `method`. Otherwise the name is looked up again.
    if (!record || std::strcmp(record->name, "method") != 0) {
        s_method = Code_FunctionFindBuiltin("method");
        record = Code_FunctionGetBuiltin(s_method);
    }
    auto* result = static_cast<RValue*>(Nursery_Alloc(sizeof(RValue)));
    if (!record || !record->routine || !result) {
        Error_Report("%s :: argument %d is neither a method or a function", Function_CurrentName(), i);
        return nullptr;
    }
    // No constructor runs on the nursery block, so its fields are set by hand before the routine
    // gets it as its result.
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_UNDEFINED;
    RValue methodArgs[2];
    // The undefined first argument leaves the method unbound; the second is the function index,
    // passed as a real.
    methodArgs[0] = RValue::Undefined();
    methodArgs[1].FromReal(Value_ToInt32(&v));
    {
        // `method` is the current function just for this call; the closing brace ends that before
        // the result is returned.
        CurrentFunctionScope scope(record);
        record->routine(*result, self, other, 2, methodArgs);
    }
    return result;
}

// Reporting is all this does. The caller gets no result to test, so code that goes on afterwards
// still has the same self in hand.
void Arg_CheckInstanceSelf(CInstance* self)
{
    ZRObjectBase* object = Instance_AsObject(self);
    if (!object || object->objectKind != OBJECT_KIND_INSTANCE)
        Error_Report("%s() must be called in an instance context", Function_CurrentName());
}

int32_t Arg_GetRefIndex(RValue* args, int i, uint32_t expectedTag, bool quiet)
{
    const RValue& v = args[i];
    switch (v.kind & KIND_MASK) {
    case VALUE_UNDEFINED:
    case VALUE_OBJECT:
        // Undefined and objects are refused before the number reader is tried; without this an
        // instance would be read as its id.
        if (!quiet)
            ReportType(i, v, RefType_Name(expectedTag));
        return -1;
    case VALUE_REF: {
        // The tag sits in the high half: 0x0000000500000002 has tag 5 and index 2. A reference of
        // another type is refused even if its index would be in range.
        const uint32_t tag = static_cast<uint32_t>(static_cast<uint64_t>(v.v64) >> 32);
        if (tag == expectedTag)
            return Low32(v);
        if (!quiet)
            Error_Report("%s argument %d incorrect type (%s) expecting a %s", Function_CurrentName(), i + 1,
                         RefType_Name(tag), RefType_Name(expectedTag));
        return -1;
    }
    default:
        // Plain numbers carry no tag and are taken as the index itself. quiet is not passed on, so
        // Arg_GetInt32 still reports what it cannot read.
        return Arg_GetInt32(args, i);
    }
}

int32_t Arg_GetRef(RValue* args, int i, uint32_t expectedTag, int32_t count, void* const* table, bool skipRangeCheck,
                   bool quiet)
{
    const int32_t index = Arg_GetRefIndex(args, i, expectedTag, quiet);
    if (!skipRangeCheck && !quiet) {
        // The range is tested first, so table[index] is read just for indices from 0 to count - 1.
        // With a count of 4, index 4 is already bad. A null table leaves the range test alone.
        const bool bad = index < 0 || index >= count || (table && !table[index]);
        if (bad)
            Error_Report("%s argument %d invalid reference to (%s) - requested %d max is %d", Function_CurrentName(),
                         i + 1, RefType_Name(expectedTag), index, count);
    }
    // The index is returned even if it was reported as bad, and quiet skips the test altogether,
    // so callers must check the range before using it.
    return index;
}

int32_t Arg_GetRefChecked(RValue* args, int i, uint32_t expectedTag, RefValidator validator, bool skipCheck, bool quiet)
{
    const int32_t index = Arg_GetRefIndex(args, i, expectedTag, quiet);
    // The validator is also asked about the -1 of a refused argument, so it must cope with
    // negative indices. A null validator accepts everything.
    if (!skipCheck && !quiet && validator && !validator(index))
        Error_Report("%s argument %d invalid reference to (%s) - requested %d", Function_CurrentName(), i + 1,
                     RefType_Name(expectedTag), index);
    return index;
}
