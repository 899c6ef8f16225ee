// The runtime text of values, the default text of structs and the
// repetition of strings.
#include "Files/Code/Code_ValueText.h"

#include "Files/Code/Code_Names.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ValueText_Internal.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_Variable.h"
#include "Platform/MemoryManager.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

// ---- Cursor ----

void TextCursor::Free()
{
    // With start null and capacity 0 the cursor is back in its empty state, and the next append
    // allocates a new block.
    MemoryManager_Free(start);
    start = pos = nullptr;
    capacity = 0;
}

// Appends n bytes and keeps the text zero-terminated, with *pos on the terminator. The block may
// move when it grows, so callers must not keep pointers into it. If it cannot grow, the append is
// dropped whole and the earlier text stays as it was.
void TextCursor_AppendBytes(char** pos, char** start, int32_t* capacity, const char* text, int32_t n)
{
    if (n < 0)
        return;
    // Before the first block there is no valid distance between the pointers, so the used length
    // is taken as 0.
    const int64_t used = *start ? *pos - *start : 0;
    // Counted in 64 bits, so the sum of two large lengths cannot overflow. The 1 is for the
    // terminator.
    const int64_t needed = used + n + 1;
    if (!*start || needed > *capacity) {
        // Doubling keeps a long run of small appends from reallocating each time. From an empty
        // cursor, 5 bytes need 6 and get a block of 7; 4 more need 10, and the block grows to 14.
        int64_t grown = int64_t(*capacity) * 2;
        if (grown < needed + 1)
            grown = needed + 1;
        if (grown > 0x7FFFFFFF)
            return;
        auto* block = static_cast<char*>(MemoryManager_Realloc(*start, static_cast<uint64_t>(grown), __FILE__, __LINE__, false));
        if (!block)
            return;
        *start = block;
        *pos = block + used;
        *capacity = static_cast<int32_t>(grown);
    }
    // With n of 0 the text pointer is not touched, yet the block exists and is terminated
    // afterwards.
    if (n)
        std::memcpy(*pos, text, static_cast<size_t>(n));
    *pos += n;
    **pos = 0;
}

void TextCursor_Append(char** pos, char** start, int32_t* capacity, const char* text)
{
    if (!text)
        return;
    const size_t n = std::strlen(text);
    // A longer text would not fit the int32 length once the terminator is added, so it is left out
    // instead of being cut.
    if (n > 0x7FFFFFFE)
        return;
    TextCursor_AppendBytes(pos, start, capacity, text, static_cast<int32_t>(n));
}

namespace {

// ---- Shared state of printing (main thread) ----

// While above 0, strings print between double quotes: members of arrays and
// structs do, the text a "toString" answers does not.
int32_t s_quoteDepth = 0;
// Replacement functions for name lookup and method calls; null means the built-in ones. The
// pointer is borrowed, so the table must outlive its use here.
const ObjectTextServices* s_services = nullptr;

// These texts carry their own double quotes, so they look the same at any quote depth.
constexpr const char* kRecursiveArray = "\"Warning: recursive array found\"";
constexpr const char* kRecursiveStruct = "\"Warning: recursive struct found\"";
// The hidden member that marks an initialised static struct.
constexpr int32_t kStaticInitMarkerId = 99999;

// Sets the quote depth for a scope and restores it on the way out, unwinding
// included.
class QuoteDepthScope {
public:
    explicit QuoteDepthScope(int32_t depth) : m_saved(s_quoteDepth) { s_quoteDepth = depth; }
    ~QuoteDepthScope() { s_quoteDepth = m_saved; }
    // A copy would restore the depth a second time, possibly after another scope had changed it.
    QuoteDepthScope(const QuoteDepthScope&) = delete;
    QuoteDepthScope& operator=(const QuoteDepthScope&) = delete;

private:
    int32_t m_saved;
};

// A cursor whose block is freed when the scope ends, unwinding included.
struct ScopedCursor : TextCursor {
    ScopedCursor() = default;
    // A copy would free the same block twice.
    ScopedCursor(const ScopedCursor&) = delete;
    ScopedCursor& operator=(const ScopedCursor&) = delete;
    ~ScopedCursor() { Free(); }
};

// Holds the addresses of the caller's cursor variables and not their values, so nested printing
// goes on in the same text even after the block has moved.
struct Out {
    char** pos;
    char** start;
    int32_t* capacity;

    void Text(const char* text) const { TextCursor_Append(pos, start, capacity, text); }
    void Bytes(const char* text, size_t n) const { TextCursor_AppendBytes(pos, start, capacity, text, static_cast<int32_t>(n)); }
    void Value(const RValue* value) const { Value_AppendText(pos, start, capacity, value); }
};

inline bool HasText(const RValue* v) { return v->str && v->str->text; }
// The second character is read only after the first matched, so an empty name is handled too.
inline bool StartsWithAt(const char* name) { return name[0] == '@' && name[1] == '@'; }

// Never returns null: an id without a name gets a placeholder, so callers can compare and print
// the result directly.
const char* VariableName(int32_t id)
{
    const char* name = s_services && s_services->variableName ? s_services->variableName(id) : Variable_GetName(id);
    return name ? name : "<unknown variable>";
}

// Looked up each time: the name tables are rebuilt when a game loads.
int32_t ToStringId()
{
    // A negative id in the services means that none is given, and the name table is asked instead.
    if (s_services && s_services->toStringId >= 0)
        return s_services->toStringId;
    return Variable_FindId("toString");
}

// Whole numbers print without decimals and others with two: 5.0 gives "5" and 2.5 gives "2.50".
// NaN and the infinities are dealt with first, so only finite numbers reach the integer
// conversion.
void AppendReal(const Out& out, double x)
{
    if (std::isnan(x)) {
        out.Text("NaN");
        return;
    }
    if (std::isinf(x)) {
        out.Text(x < 0 ? "-inf" : "inf");
        return;
    }
    // The widest "%.2f" of a double is 309 digits, a sign and ".00".
    char text[320];
    const int64_t whole = Real_TruncToInt64(x);
    // to_chars gives exactly the digits of printf's "%lld" and "%.2f".
    // Whole reals past the int64 range but below 1e21 (1e20, say) still
    // print without decimals; larger ones take the two-decimal form.
    std::to_chars_result r;
    // Converting back and comparing shows whether anything was lost. Negative zero equals 0 here
    // and so prints as "0" without a sign.
    if (static_cast<double>(whole) == x)
        r = std::to_chars(text, text + sizeof text, whole);
    else if (std::trunc(x) == x && std::fabs(x) < 1e21)
        r = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, 0);
    else
        r = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, 2);
    // to_chars writes no terminator, so the length comes from the end pointer it returns.
    out.Bytes(text, static_cast<size_t>(r.ptr - text));
}

void AppendInteger(const Out& out, int64_t i)
{
    // The longest int64, -9223372036854775808, takes 20 characters.
    char text[24];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, i);
    out.Bytes(text, static_cast<size_t>(r.ptr - text));
}

void AppendArray(const Out& out, const RValue* value)
{
    // Raised before the elements are printed, so strings inside the array get quotes even when the
    // array itself is at the top.
    QuoteDepthScope quoted(s_quoteDepth + 1);
    ValueArray* record = value->arr;
    // The print guard holds the arrays and objects now being printed further up. Finding this
    // record there means the array contains itself, directly or through others, and printing it
    // would never end.
    if (!record || PrintGuard_Contains(record)) {
        out.Text(kRecursiveArray);
        return;
    }
    PrintGuardEntry guard(record);
    if (!guard.Held()) {
        out.Text(kRecursiveArray);  // the guard is full: refuse rather than recurse unguarded
        return;
    }
    out.Text("[ ");
    if (record->items) {
        RValue source;
        // A plain byte copy takes no reference on the array. That is why the kind is set to unset
        // after the loop: otherwise the destructor of source would release a reference it never
        // took.
        std::memcpy(static_cast<void*>(&source), value, sizeof(RValue));
        // The length is read again on each pass, because printing an element can run a "toString"
        // method that changes the array.
        for (int32_t i = 0; i < record->length; ++i) {
            if (i)
                out.Text(",");
            RValue element;
            element.FromReal(0);
            Value_AccessElement(&element, &source, nullptr, i, false, false);
            out.Value(&element);
        }
        source.kind = VALUE_UNSET;  // borrowed bits: nothing to release
    }
    // The opening and closing texts each bring a space: two elements give "[ 1,2 ]" and an empty
    // array gives "[  ]".
    out.Text(" ]");
}

// The object's "toString" as the variable getter of objects reads it: the
// own slot, else the first prototype that has one. False when there is none.
bool ReadToString(ZRObjectBase* object, RValue* out)
{
    const int32_t id = ToStringId();
    // A negative id means that the name is not known, so no object can have such a member.
    if (id < 0)
        return false;
    ZRObjectBase* owner = object;
    RValue* slot = object->FindSlot(id);
    while (!slot && owner->protoObject) {
        owner = owner->protoObject;
        slot = owner->FindSlot(id);
    }
    if (!slot)
        return false;
    // The object that holds the slot is the current context during the read, while the element
    // access still gets the original object as self. An inherited method thus works on the struct
    // being printed.
    ContextStackScope current(owner);
    Value_AccessElement(out, slot, Code_ObjectAsInstance(object), ARRAY_NO_INDEX, false, false);
    return true;
}

}  // namespace

// True means only that a method was called, not that it answered with a string; callers must check
// the kind of result. On false nothing was called and result is untouched.
bool ValueText_CallToString(ZRObjectBase* object, RValue* result)
{
    RValue method;
    if (!ReadToString(object, &method) || !JS_IsCallable(&method))
        return false;
    if (s_services && s_services->callMethod)
        s_services->callMethod(result, &method, object);
    else
        Method_Call(Code_ObjectAsInstance(object), *result, method, 0, nullptr);
    return true;
}

const ObjectTextServices* ValueText_Services() { return s_services; }

namespace {

void AppendObject(const Out& out, ZRObjectBase* object)
{
    QuoteDepthScope quoted(s_quoteDepth + 1);
    // Tested before any method runs, since a "toString" that prints its own struct would otherwise
    // call itself for ever.
    if (PrintGuard_Contains(object)) {
        out.Text(kRecursiveStruct);
        return;
    }
    PrintGuardEntry guard(object);
    if (!guard.Held()) {
        out.Text(kRecursiveStruct);
        return;
    }
    RValue text;
    bool called;
    {
        // The method starts at depth 0, so text it builds from plain strings gets no quotes from
        // the array or struct around it. The old depth returns when the block ends.
        QuoteDepthScope unquoted(0);
        called = ValueText_CallToString(object, &text);
    }
    // The answer is copied as it is, without quotes. An object with no callable "toString", or one
    // whose answer is not a string, adds nothing.
    if (called && (text.kind & KIND_MASK) == VALUE_STRING && HasText(&text))
        out.Bytes(text.str->text, text.str->Length());
}

void AppendRef(const Out& out, const RValue* value)
{
    // The upper 32 bits are the tag and the lower 32 the index: 0x0100000500000003 splits into tag
    // 0x01000005 and index 3.
    const auto tag = static_cast<uint32_t>(static_cast<uint64_t>(value->v64) >> 32);
    const auto index = static_cast<int32_t>(static_cast<uint32_t>(value->v64));
    const char* name = nullptr;
    // Only tags with top byte 1 have asset names, and the lower 24 bits then select the asset type
    // (5 in the example). A negative index is never looked up.
    if ((tag >> 24) == 0x01 && index >= 0)
        name = Code_AssetName(index, static_cast<int32_t>(tag & 0xFFFFFFu));
    out.Text("ref ");
    out.Text(RefType_Name(tag));
    out.Text(" ");
    // Without a usable name the index is printed, so the text still tells one ref from another.
    if (name && std::strcmp(name, "<undefined>") != 0)
        out.Text(name);
    else
        AppendInteger(out, index);
}

}  // namespace

// Returns the previous table so that the caller can put it back later. Passing null brings back
// the built-in lookups.
const ObjectTextServices* ValueText_SetObjectServices(const ObjectTextServices* services)
{
    const ObjectTextServices* old = s_services;
    s_services = services;
    return old;
}

// ---- Runtime text ----

void Value_AppendText(char** pos, char** start, int32_t* capacity, const RValue* value)
{
    // Appends to the cursor and never clears it, so a caller can join several values in one text.
    // Arrays and objects come back here for their parts, with s_quoteDepth telling whether strings
    // are inside something.
    const Out out{pos, start, capacity};
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
        AppendReal(out, value->real);
        break;
    case VALUE_STRING:
        // A string without text adds nothing, not even a pair of quotes. Quotes inside the text
        // are not escaped, so the output cannot be parsed back reliably.
        if (HasText(value)) {
            if (s_quoteDepth > 0)
                out.Text("\"");
            // The stored length is used, so the text is not measured again.
            out.Bytes(value->str->text, value->str->Length());
            if (s_quoteDepth > 0)
                out.Text("\"");
        }
        break;
    case VALUE_ARRAY:
        AppendArray(out, value);
        break;
    case VALUE_PTR:
        if (value->ptr) {
            char text[32];
            std::snprintf(text, sizeof text, "%p", value->ptr);
            out.Text(text);
        } else {
            out.Text("null");
        }
        break;
    case VALUE_UNDEFINED:
        out.Text("undefined");
        break;
    case VALUE_OBJECT:
        if (value->obj)
            AppendObject(out, value->obj);
        else
            out.Text("null");
        break;
    case VALUE_INT32:
        AppendInteger(out, value->v32);
        break;
    case VALUE_INT64:
        AppendInteger(out, value->v64);
        break;
    case VALUE_BOOL:
        out.Text(value->real != 0.0 ? "1" : "0");  // NaN prints 1
        break;
    case VALUE_REF:
        AppendRef(out, value);
        break;
    case VALUE_UNSET:
        Error_Report("STRING argument is unset");
        break;
    default:  // vec3, vec4, vec44, accessor, null, iterator
        break;
    }
}

// ---- Default struct text ----

namespace {

// One "name : value" entry; quoteDepth is the depth the value prints at.
void AppendMember(const Out& out, bool* first, const char* name, RValue* slot, CInstance* self, int32_t quoteDepth)
{
    // The separator goes in front of each entry but the first. The flag is shared by both loops of
    // Struct_DefaultToString, so own members and properties form one list.
    out.Text(*first ? "" : ", ");
    *first = false;
    out.Text(name);
    out.Text(" : ");
    if ((slot->kind & KIND_MASK) == VALUE_UNDEFINED) {
        out.Text("undefined");
        return;
    }
    // Checked on the slot itself, so a member that leads back to a struct being printed is
    // answered before it is read or its methods are called.
    if ((slot->kind & KIND_MASK) == VALUE_OBJECT && slot->obj && PrintGuard_Contains(slot->obj)) {
        out.Text(kRecursiveStruct);
        return;
    }
    RValue member;
    Value_AccessElement(&member, slot, self, ARRAY_NO_INDEX, false, false);
    // Set only after the member has been read, so a getter runs at the caller's depth and only the
    // printing of its value is affected.
    QuoteDepthScope quoted(quoteDepth);
    out.Value(&member);
}

inline bool IsNativeProperty(const RValue* slot)
{
    return (slot->kind & KIND_MASK) == VALUE_OBJECT && slot->obj && slot->obj->objectKind == OBJECT_KIND_PROPERTY;
}

}  // namespace

// Builds text such as { a : 1, b : "x" } in the order of the map's buckets. A null self gives just
// the braces.
void Struct_DefaultToString(RValue& result, CInstance* selfInstance, CInstance*, int, RValue*)
{
    ZRObjectBase* self = Instance_AsObject(selfInstance);
    // Frees its block on every way out, even when a member's method throws.
    ScopedCursor text;
    const Out out{&text.pos, &text.start, &text.capacity};
    out.Text("{ ");
    bool first = true;
    if (self) {
        // Indices, not pointers into the bucket array: a member's "toString"
        // may add variables and move the buckets.
        for (int32_t i = 0; self->varMap && i < self->varMap->bucketCount; ++i) {
            // The bucket is copied, because the bucket array may be moved while the member is
            // printed. The map and its count are read again on each pass for the same reason.
            const VariableMapBucket bucket = self->varMap->buckets[i];
            // A hash of 0 marks an empty bucket and must be tested first, as only a filled one has
            // a slot to look at.
            if (bucket.hash == 0 || (bucket.slot->kind & KIND_MASK) == VALUE_UNSET || bucket.key == kStaticInitMarkerId)
                continue;
            const char* name = VariableName(bucket.key);
            if (StartsWithAt(name))
                continue;
            // Own members print one level deeper, so their strings are quoted; the properties
            // below keep the current depth.
            AppendMember(out, &first, name, bucket.slot, selfInstance, s_quoteDepth + 1);
        }
        // Native properties of the prototypes read through their getters
        // with this struct as the target.
        for (ZRObjectBase* proto = self->protoObject; proto; proto = proto->protoObject) {
            for (int32_t i = 0; proto->varMap && i < proto->varMap->bucketCount; ++i) {
                const VariableMapBucket bucket = proto->varMap->buckets[i];
                // Only property objects are taken from the prototypes; their methods and other
                // inherited members are left out.
                if (bucket.hash == 0 || !IsNativeProperty(bucket.slot))
                    continue;
                const char* name = VariableName(bucket.key);
                if (StartsWithAt(name))
                    continue;
                AppendMember(out, &first, name, bucket.slot, selfInstance, s_quoteDepth);
            }
        }
    }
    out.Text(" }");
    // Must come before the cursor goes out of scope, which frees the text.
    Value_MakeString(&result, text.Text());
}

// ---- Repetition ----

void String_Repeat(RValue* target, const RValue* stringValue)
{
    // target is both input and output: it brings the count and takes the repeated string. The
    // count is therefore read before anything is written to it.
    const int32_t count = Value_ToInt32(target);
    // Held across the release of target, which may be the same value.
    RValue source(*stringValue);
    // A value that is not a string, or has no text, counts as empty text, so the result is an
    // empty string.
    const bool isText = (source.kind & KIND_MASK) == VALUE_STRING && HasText(&source);
    const char* text = isText ? source.str->text : "";
    const int64_t length = isText ? source.str->Length() : 0;
    // Multiplied in 64 bits so the limit below sees the true size: "ab" three times gives 6. A
    // count of 0 or less gives 0 bytes and so an empty string.
    const int64_t total = count > 0 ? length * count : 0;
    if (total > 0x7FFFFFFE) {
        Error_Report("string repeat is too long (%d x %lld bytes)", count, static_cast<long long>(length));
        Value_MakeString(target, "");
        return;
    }
    auto* repeated = static_cast<char*>(Runtime_Alloc(static_cast<uint64_t>(total) + 1));
    if (!repeated) {
        Value_MakeString(target, "");
        return;
    }
    // A length of 0 makes total 0, so the loop is not entered; otherwise a step of 0 would never
    // end.
    for (int64_t at = 0; at < total; at += length)
        std::memcpy(repeated + at, text, static_cast<size_t>(length));
    repeated[total] = 0;
    Value_MakeString(target, repeated);
    Runtime_Free(repeated);
}
