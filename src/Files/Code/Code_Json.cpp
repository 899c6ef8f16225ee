// Script values and ds trees as json-c trees and back. json-c allocates with
// malloc (it has no allocator hook); the trees made here are freed with
// json_object_put.
#include "Files/Code/Code_Json.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Names.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_PrintGuard.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_StringMake.h"
#include "Files/Code/Code_StructPrototype.h"
#include "Files/Code/Code_TextBuilder.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_Variable.h"
#include "Platform/MemoryManager.h"

#include <json-c/json.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Deeper values are written as null rather than overflow the native stack;
// the parser refuses anything deeper, so nothing deeper could read back.
constexpr int kMaxWriteDepth = JSON_MAX_DEPTH;

// The conversion settings of the running built-in (saved and restored
// around each, so replacers and revivers may call the built-ins again).
struct JsonSettings {
    // Both hooks point into the argument array of the running built-in, so they are valid only
    // until that call returns.
    const RValue* replacer = nullptr;
    const RValue* reviver = nullptr;
    // When set, strings such as "@@nan$$" stay strings on reading instead of turning into the
    // values they mark.
    bool keepStrings = false;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
};
// Read by the tree builder, the direct writer and JSON_ToValue alike, so the hooks need not be
// passed down through every recursive call.
JsonSettings g_Settings;
// Set when JSON_Parse fails and not cleared by a later success, so it is only meaningful right
// after a failure.
std::string g_LastError;

// Saves the whole settings at the start of a built-in and puts them back on every way out, an
// exception included, so an outer call finds its own hooks again.
class SettingsScope {
public:
    SettingsScope() : m_saved(g_Settings) {}
    ~SettingsScope() { g_Settings = m_saved; }
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;

private:
    JsonSettings m_saved;
};

CInstance* CallSelf() { return g_Settings.self ? g_Settings.self : reinterpret_cast<CInstance*>(g_pGlobalObject); }

// fn(key, value) into out.
void CallHook(const RValue& fn, const char* key, const RValue& value, RValue* out)
{
    // The root value of json_stringify has a null key, which the hook sees as the empty string.
    RValue k;
    Value_InitString(&k, key ? key : "");
    RValue v(value);
    RValue* args[2] = {&k, &v};
    RValue result = RValue::Undefined();
    // Without an other instance the self instance serves for both, and without a self the global
    // object does.
    Function_CallValue(CallSelf(), g_Settings.other ? g_Settings.other : CallSelf(), result, 2, fn, args);
    *out = result;
}

json_object* FromValueAt(const char* key, RValue* value, int depth);

// Builds the tree of one struct or instance; the caller owns it. Members come from the object's
// own map and, for the kinds that allow it, from each prototype in turn. A null object gives an
// empty tree.
json_object* ObjectAt(ZRObjectBase* object, int depth)
{
    json_object* json = json_object_new_object();
    if (!json || !object)
        return json;
    // Marks the object as being written for as long as this call lasts. FromValueAt looks for that
    // mark, which is how a member that leads back to the object becomes null instead of endless
    // recursion.
    PrintGuardEntry guard(object);
    // Objects of a lower kind list only their own members; their prototype chain is not visited.
    const bool withPrototypes = object->objectKind >= OBJECT_KIND_ACCESSOR_PAIR;
    for (ZRObjectBase* o = object; o; o = withPrototypes ? o->protoObject : nullptr) {
        const VariableMap* map = o->varMap;
        // The members' values lie apart from the buckets: asked for together.
        for (int32_t b = 0; map && b < map->bucketCount; ++b)
            if (map->buckets[b].hash != 0 && map->buckets[b].slot)
                __builtin_prefetch(map->buckets[b].slot);
        for (int32_t b = 0; map && b < map->bucketCount; ++b) {
            const VariableMapBucket& bucket = map->buckets[b];
            if (bucket.hash == 0 || !bucket.slot)
                continue;
            RValue* slot = bucket.slot;
            // Unset slots and the entry for static initialisation hold nothing a script should see
            // in the text.
            if ((slot->kind & KIND_MASK) == VALUE_UNSET || bucket.key == STATIC_STRUCT_INIT_ID)
                continue;
            const char* name = Variable_GetName(bucket.key);
            if (!name || json_object_object_get_ex(json, name, nullptr))
                continue;  // nearer definitions win
            RValue read = RValue::Undefined();
            // The read is made on behalf of object, the start of the chain, even when the slot
            // belongs to one of its prototypes.
            Value_AccessElement(&read, slot, Code_ObjectAsInstance(object), ARRAY_NO_INDEX, false, false);
            // json-c takes over the child tree and copies the name; a null child is stored as JSON
            // null.
            json_object_object_add(json, name, FromValueAt(name, &read, depth + 1));
        }
        // A chain that leads back to its start ends here, otherwise the loop would go round for
        // ever.
        if (o->protoObject == object)
            break;
    }
    return json;
}

json_object* ListAt(CDS_List* list, int depth)
{
    json_object* array = json_object_new_array();
    PrintGuardEntry guard(list);
    char key[16];
    // The size is asked for again on each pass, since a replacer called for one item may change
    // the list.
    for (int32_t i = 0; array && i < list->Size(); ++i) {
        std::snprintf(key, sizeof key, "%d", i);
        json_object_array_add(array, FromValueAt(key, list->GetItem(i), depth + 1));
    }
    return array;
}

json_object* MapAt(CDS_Map* map, int depth);

// The text form of a reference, which JSON_DecodeRef reads back. The payload holds the tag in its
// upper 32 bits and the index in the lower 32.
std::string RefMarker(int64_t payload)
{
    const uint32_t tag = uint32_t(uint64_t(payload) >> 32);
    const int32_t index = int32_t(uint32_t(payload));
    std::string text = "@ref ";
    text += RefType_Name(tag);
    // The top byte of the tag picks the form. Payload 0x0200000100000005 has tag 0x02000001 and
    // index 5, so with a type name T the text is "@ref T(5)". Family 0x01 writes the asset's name
    // in the brackets, and families not listed here write no brackets.
    switch (tag >> 24) {
    case 0x01: {
        const char* name = Code_AssetName(index, int32_t(tag & 0xFFFF));
        text += "(";
        text += name ? name : "-1";
        text += ")";
        break;
    }
    case 0x02:
    case 0x04:
    case 0x08:
        text += "(" + std::to_string(index) + ")";
        break;
    default:
        break;
    }
    return text;
}

// Gives a tree the caller owns, or a null pointer, which json-c prints as null. The replacer runs
// first and its answer, not the original value, decides the type and the children visited.
json_object* FromValueAt(const char* key, RValue* value, int depth)
{
    // Tested before the hook, so a replacer is not called for values below the limit.
    if (depth > kMaxWriteDepth)
        return nullptr;
    // Has to live until the method returns, because value points at it once a replacer has
    // answered.
    RValue replaced;
    if (g_Settings.replacer && Value_IsCallable(g_Settings.replacer)) {
        CallHook(*g_Settings.replacer, key, *value, &replaced);
        value = &replaced;
    }
    // Taken at each level of the recursion, and already held when JSON_FromDsMap starts it, so one
    // thread must be able to enter this lock repeatedly.
    DsMutexScope lock;
    // The marks are tested before the kind: a marked value carries a map or list index in its
    // number and would otherwise be written as that number.
    if (value->kind & (DS_MARK_MAP | DS_MARK_LIST)) {
        const int32_t index = int32_t(value->real);
        if (value->kind & DS_MARK_MAP) {
            CDS_Map* map = DsMapPool.Get(index);
            return map && !PrintGuard_Contains(map) ? MapAt(map, depth) : nullptr;
        }
        CDS_List* list = DsListPool.Get(index);
        return list && !PrintGuard_Contains(list) ? ListAt(list, depth) : nullptr;
    }
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
        // JSON has no spelling for these numbers, so they become marker strings that DecodeMarker
        // turns back.
        if (std::isnan(value->real))
            return json_object_new_string("@@nan$$");
        if (std::isinf(value->real))
            return json_object_new_string(value->real > 0 ? "@@infinity$$" : "@@-infinity$$");
        return json_object_new_double(value->real);
    case VALUE_STRING:
        return json_object_new_string(Value_StringText(value));
    case VALUE_ARRAY: {
        // An array that is already being written gives null, while one without a record gives an
        // empty array.
        ValueArray* record = value->arr;
        if (record && PrintGuard_Contains(record))
            return nullptr;
        json_object* array = json_object_new_array();
        if (!record)
            return array;
        PrintGuardEntry guard(record);
        char k[16];
        for (int32_t i = 0; array && i < record->length; ++i) {
            std::snprintf(k, sizeof k, "%d", i);
            json_object_array_add(array, FromValueAt(k, &record->items[i], depth + 1));
        }
        return array;
    }
    case VALUE_PTR: {
        if (!value->ptr)
            return nullptr;
        char text[32];
        std::snprintf(text, sizeof text, "%p", value->ptr);
        return json_object_new_string(text);
    }
    case VALUE_OBJECT:
        if (!value->obj || PrintGuard_Contains(value->obj))
            return nullptr;  // a cycle ends here
        return ObjectAt(value->obj, depth);
    case VALUE_INT32:
        return json_object_new_int(value->v32);
    case VALUE_INT64: {
        const int64_t v = value->v64;
        // Integers in this range are written plainly, and SetInt reads them back as reals.
        if (v >= -2147483647 && v <= 2147483646)
            return json_object_new_int64(v);
        const double d = double(v);
        // The range is checked before the cast back, because the largest int64 rounds up to 2^63
        // as a double and converting that to int64 is undefined. 4294967296 passes and is written
        // as a double.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && int64_t(d) == v)
            return json_object_new_double(d);
        char text[40];
        // What a double cannot hold exactly is kept as the hex of its bits: 9007199254740993
        // becomes "@i64@20000000000001$i64$". A negative value uses its unsigned bit pattern.
        std::snprintf(text, sizeof text, "@i64@%llx$i64$", static_cast<unsigned long long>(v));
        return json_object_new_string(text);
    }
    case VALUE_BOOL:
        return json_object_new_boolean(value->v64 != 0);
    case VALUE_REF:
        return json_object_new_string(RefMarker(value->v64).c_str());
    default:
        return nullptr;  // undefined, null and kinds JSON has no form for
    }
}

// JSON names are strings, so a key of another kind is turned into text first. If two keys end up
// with the same text, json-c keeps one member with the later value.
json_object* MapAt(CDS_Map* map, int depth)
{
    json_object* json = json_object_new_object();
    if (!json)
        return json;
    PrintGuardEntry guard(map);
    map->ForEach([&](MapEntry* e) {
        std::string name;
        if ((e->key.kind & KIND_MASK) == VALUE_STRING) {
            name = Value_StringText(&e->key);
        } else {
            TextBuilder text;
            text.AppendValue(&e->key);
            name = text.data ? std::string(text.data, size_t(text.length)) : std::string();
            // The builder's text is copied into name beforehand and must be released by hand here.
            text.Free();
        }
        json_object_object_add(json, name.c_str(), FromValueAt(name.c_str(), &e->value, depth + 1));
    });
    return json;
}

// ---- Writing text directly ----

// json_stringify's text without a json-c tree: the walk of FromValueAt with
// the hooks called in the same order, written with json-c's rules for
// numbers, strings and layout, so the text is byte for byte what printing
// that tree gives. The tree cost an allocation per value and per member
// name, and a second pass to print.
class JsonWriter {
public:
    // Writes into out when given (cleared first), else into its own text.
    explicit JsonWriter(bool pretty, std::string* out = nullptr) : m_pretty(pretty), m_out(out ? *out : m_own)
    {
        // Clearing keeps the capacity, which is what makes handing in a kept string worthwhile.
        m_out.clear();
    }
    // A copied writer would have its m_out bound to the first writer's string, so copying is ruled
    // out.
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;
    const std::string& Text() const { return m_out; }
    // The value at a nesting level, "null" where the tree would hold none.
    void Value(const char* key, RValue* value, int depth, int level);

private:
    void Write(const char* key, RValue* value, int depth, int level);
    void Object(ZRObjectBase* object, int depth, int level);
    void List(CDS_List* list, int depth, int level);
    void Map(CDS_Map* map, int depth, int level);
    void Array(ValueArray* record, int depth, int level);
    // Before each member or element (after the first a comma) and at the close.
    void Separator(bool first, int level)
    {
        // The comma goes before each element but the first, so callers need not know which one is
        // last.
        if (!first)
            m_out += ',';
        if (m_pretty) {
            m_out += '\n';
            m_out.append(size_t(level) * 2, ' ');
        }
    }
    void Close(char c, int level)
    {
        // In the pretty layout an empty container also breaks the line, leaving the closing
        // bracket on a line of its own.
        if (m_pretty) {
            m_out += '\n';
            m_out.append(size_t(level) * 2, ' ');
        }
        m_out += c;
    }
    void Name(const char* name)
    {
        String(name, std::strlen(name));
        m_out += ':';
    }
    void String(const char* text, size_t n);
    void Real(double d);
    void Int(int64_t v)
    {
        // The longest int64 takes 20 characters, and to_chars writes no terminator, so the length
        // comes from the end pointer.
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, v).ptr;
        m_out.append(text, size_t(end - text));
    }
    // The key a replacer sees for element i (unused without one).
    const char* IndexKey(char (&text)[16], int32_t i)
    {
        // Without a replacer nobody reads the key, so formatting it for each element is skipped.
        if (!g_Settings.replacer)
            return nullptr;
        std::snprintf(text, sizeof text, "%d", i);
        return text;
    }

    bool m_pretty;
    bool m_locked = false;  // the ds lock is held by an outer value
    std::string m_own;
    std::string& m_out;
};

// json_stringify's text is written into one kept block: a fresh block per
// call costs a page fault for every 4 KB of text, more than the writing.
// A replacer that calls json_stringify again writes into a block of its own.
std::string g_StringifyText;
// Set by the outermost json_stringify only for as long as it runs; nested calls find it set and
// leave g_StringifyText alone.
bool g_StringifyTextInUse = false;
constexpr size_t kKeptStringifyBytes = size_t(16) << 20;  // larger blocks go back after the call

// Hands out the kept block if it is free, otherwise a string of its own. Only the holder of the
// kept block clears the flag, so a nested call cannot release it while the outer text is still
// being written.
class StringifyBuffer {
public:
    StringifyBuffer() : m_kept(!g_StringifyTextInUse) { g_StringifyTextInUse = true; }
    ~StringifyBuffer()
    {
        if (!m_kept)
            return;
        // Swapping with an empty string really gives the memory back, where clear would keep it.
        if (g_StringifyText.capacity() > kKeptStringifyBytes)
            std::string().swap(g_StringifyText);
        g_StringifyTextInUse = false;
    }
    StringifyBuffer(const StringifyBuffer&) = delete;
    StringifyBuffer& operator=(const StringifyBuffer&) = delete;
    std::string* Text() { return m_kept ? &g_StringifyText : &m_own; }

private:
    bool m_kept;
    std::string m_own;
};

// The bytes a JSON string escapes: controls, the quote, the backslash and '/'.
constexpr auto kEscaped = [] {
    // Bytes from 0x80 up are not marked, so UTF-8 text passes through unchanged.
    std::array<bool, 256> escaped{};
    for (int c = 0; c < 0x20; ++c)
        escaped[size_t(c)] = true;
    escaped['"'] = escaped['\\'] = escaped['/'] = true;
    return escaped;
}();

// The length of the leading run that needs no escape.
[[gnu::always_inline]] inline size_t PlainRun(const unsigned char* text, size_t n)
{
    size_t i = 0;
    while (i < n && !kEscaped[text[i]])
        ++i;
    return i;
}

// Copies runs of plain bytes in one go and stops only at a byte that needs an escape. For a/b it
// appends a, then the escaped slash, then b. The length is given by the caller, and empty text
// still yields the two quotes.
void JsonWriter::String(const char* text, size_t n)
{
    static constexpr char kHex[] = "0123456789abcdef";
    m_out += '"';
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t at = 0;;) {
        const size_t run = PlainRun(bytes + at, n - at);
        m_out.append(text + at, run);
        at += run;
        if (at == n)
            break;
        const unsigned char c = bytes[at++];
        switch (c) {
        case '\b': m_out += "\\b"; break;
        case '\n': m_out += "\\n"; break;
        case '\r': m_out += "\\r"; break;
        case '\t': m_out += "\\t"; break;
        case '\f': m_out += "\\f"; break;
        case '"': m_out += "\\\""; break;
        case '\\': m_out += "\\\\"; break;
        case '/': m_out += "\\/"; break;
        default: {
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            m_out.append(u, 6);
            break;
        }
        }
    }
    m_out += '"';
}

// Takes finite numbers only; Write has already dealt with NaN and the infinities. The result
// always has a point or an exponent, so a reader gets a real back and not an integer.
void JsonWriter::Real(double d)
{
    // Integers and sixteenths below 10^12 have at most 16 significant
    // digits, all exact: "%.17g" prints them in full, without an exponent.
    if (std::fabs(d) < 1e12) {
        // 2.5 gives 40 sixteenths: 40 >> 4 is the whole part 2, and the remaining 8 times 625 is
        // 5000, trimmed to "5", so "2.5" is written.
        const double sixteenths = d * 16;  // exact: a power of two
        if (sixteenths == std::trunc(sixteenths)) {
            const int64_t s = int64_t(sixteenths);
            const uint64_t a = s < 0 ? uint64_t(-s) : uint64_t(s);
            char text[40];
            char* end = text;
            // The sign is taken from the number itself, since the whole part loses it for -0.5 and
            // the integer loses it for negative zero, which must read "-0.0".
            if (std::signbit(d))
                *end++ = '-';
            end = std::to_chars(end, text + sizeof text, a >> 4).ptr;
            *end++ = '.';
            if (const unsigned fraction = unsigned(a & 15) * 625) {
                // fraction / 10000, four digits without the trailing zeros
                const char digits[4] = {char('0' + fraction / 1000), char('0' + fraction / 100 % 10),
                                        char('0' + fraction / 10 % 10), char('0' + fraction % 10)};
                int n = 4;
                // Stops at the latest on the first digit, because the fraction is not zero here.
                while (digits[n - 1] == '0')
                    --n;
                std::memcpy(end, digits, size_t(n));
                end += n;
            } else {
                *end++ = '0';
            }
            m_out.append(text, size_t(end - text));
            return;
        }
    }
    // json-c prints "%.17g" and adds ".0" to what reads as an integer;
    // to_chars with a precision is that conversion in the C locale.
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text - 2, d, std::chars_format::general, 17).ptr;
    const size_t n = size_t(end - text);
    m_out.append(text, n);
    // 1099511627776 is printed without a point and gains ".0", while 1e+20 has an exponent and
    // stays as it is.
    if (!std::memchr(text, '.', n) && !std::memchr(text, 'e', n))
        m_out += ".0";
}

// Keeps the order of FromValueAt: the depth limit, then the replacer, then the lock. The root's
// replacer call therefore happens before this method takes the lock, while those for nested values
// run with it held.
void JsonWriter::Value(const char* key, RValue* value, int depth, int level)
{
    if (depth > kMaxWriteDepth) {
        m_out += "null";
        return;
    }
    RValue replaced;
    if (g_Settings.replacer && Value_IsCallable(g_Settings.replacer)) {
        CallHook(*g_Settings.replacer, key, *value, &replaced);
        value = &replaced;
    }
    // One hold of the ds lock for the whole walk below the first value.
    if (m_locked) {
        Write(key, value, depth, level);
        return;
    }
    DsMutexScope lock;
    // Tells the nested calls on this writer that the lock is already theirs, so they go straight
    // to Write.
    m_locked = true;
    Write(key, value, depth, level);
    m_locked = false;
}

// Writes one value after the replacer has had its say. Each case has to give the same text as the
// matching case of FromValueAt, so a change to one of them must be made in both.
void JsonWriter::Write(const char*, RValue* value, int depth, int level)
{
    if (value->kind & (DS_MARK_MAP | DS_MARK_LIST)) {
        const int32_t index = int32_t(value->real);
        if (value->kind & DS_MARK_MAP) {
            CDS_Map* map = DsMapPool.Get(index);
            if (map && !PrintGuard_Contains(map))
                Map(map, depth, level);
            else
                m_out += "null";
            return;
        }
        CDS_List* list = DsListPool.Get(index);
        if (list && !PrintGuard_Contains(list))
            List(list, depth, level);
        else
            m_out += "null";
        return;
    }
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
        if (std::isnan(value->real))
            m_out += "\"@@nan$$\"";
        else if (std::isinf(value->real))
            m_out += value->real > 0 ? "\"@@infinity$$\"" : "\"@@-infinity$$\"";
        else
            Real(value->real);
        return;
    case VALUE_STRING: {
        const char* text = Value_StringText(value);
        // Measured with strlen, so the text ends at its first zero byte, as it does in the tree
        // form.
        String(text, std::strlen(text));
        return;
    }
    case VALUE_ARRAY:
        // A null record is let through on purpose: Array writes it as an empty array, and only a
        // cycle gives null.
        if (value->arr && PrintGuard_Contains(value->arr))
            m_out += "null";
        else
            Array(value->arr, depth, level);
        return;
    case VALUE_PTR: {
        if (!value->ptr) {
            m_out += "null";
            return;
        }
        char text[32];
        std::snprintf(text, sizeof text, "%p", value->ptr);
        String(text, std::strlen(text));
        return;
    }
    case VALUE_OBJECT:
        if (!value->obj || PrintGuard_Contains(value->obj))
            m_out += "null";  // a cycle ends here
        else
            Object(value->obj, depth, level);
        return;
    case VALUE_INT32:
        Int(value->v32);
        return;
    case VALUE_INT64: {
        const int64_t v = value->v64;
        if (v >= -2147483647 && v <= 2147483646) {
            Int(v);
            return;
        }
        const double d = double(v);
        // The same split as for the tree: an integer that survives the trip through a double is
        // written as one, so 4294967296 reads "4294967296.0", and the rest falls to the hex
        // marker.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && int64_t(d) == v) {
            Real(d);
            return;
        }
        char text[40];
        std::snprintf(text, sizeof text, "@i64@%llx$i64$", static_cast<unsigned long long>(v));
        String(text, std::strlen(text));
        return;
    }
    case VALUE_BOOL:
        m_out += value->v64 != 0 ? "true" : "false";
        return;
    case VALUE_REF: {
        const std::string text = RefMarker(value->v64);
        String(text.data(), text.size());
        return;
    }
    default:
        m_out += "null";  // undefined, null and kinds JSON has no form for
        return;
    }
}

// An element struct's map pointer, or null.
const VariableMap* ElementMap(const RValue& item)
{
    return (item.kind & KIND_MASK) == VALUE_OBJECT && item.obj ? item.obj->varMap : nullptr;
}

// The structs of an array lie apart in memory: each element's object, map
// and buckets are fetched a few elements ahead of its walk. Inlined: as a
// call of its own it has no effect the compiler keeps, and it is dropped.
[[gnu::always_inline]] inline void PrefetchElements(const ValueArray* record, int32_t i)
{
    const RValue* items = record->items;
    const int32_t n = record->length;
    // The three distances build on each other. An element's object is requested four steps ahead,
    // its map pointer is read from that object two steps ahead, and the buckets are read from the
    // map one step ahead, when each should have arrived.
    if (i + 4 < n && (items[i + 4].kind & KIND_MASK) == VALUE_OBJECT && items[i + 4].obj)
        __builtin_prefetch(&items[i + 4].obj->varMap);
    if (i + 2 < n)
        if (const VariableMap* map = ElementMap(items[i + 2]))
            __builtin_prefetch(map);
    if (i + 1 < n)
        if (const VariableMap* map = ElementMap(items[i + 1])) {
            __builtin_prefetch(map->buckets);
            __builtin_prefetch(reinterpret_cast<const char*>(map->buckets) + 64);
        }
}

void JsonWriter::Array(ValueArray* record, int depth, int level)
{
    m_out += '[';
    if (record) {
        PrintGuardEntry guard(record);
        char k[16];
        // The length is read afresh on each pass because a replacer may resize the array during
        // the walk.
        for (int32_t i = 0; i < record->length; ++i) {
            PrefetchElements(record, i);
            Separator(i == 0, level + 1);
            Value(IndexKey(k, i), &record->items[i], depth + 1, level + 1);
        }
    }
    Close(']', level);
}

void JsonWriter::List(CDS_List* list, int depth, int level)
{
    m_out += '[';
    // Holds the list as being written, so an item that refers back to it becomes null.
    PrintGuardEntry guard(list);
    char k[16];
    for (int32_t i = 0; i < list->Size(); ++i) {
        Separator(i == 0, level + 1);
        Value(IndexKey(k, i), list->GetItem(i), depth + 1, level + 1);
    }
    Close(']', level);
}

// Writes the members in the order ObjectAt would add them: bucket by bucket, the object first and
// then its prototypes. The caller has already excluded null and objects that are being written.
void JsonWriter::Object(ZRObjectBase* object, int depth, int level)
{
    m_out += '{';
    PrintGuardEntry guard(object);
    const bool withPrototypes = object->objectKind >= OBJECT_KIND_ACCESSOR_PAIR;
    // Names already written, where a prototype may define one again (the
    // nearer definition wins); a single map holds each name once.
    std::vector<const char*> written;
    bool first = true;
    for (ZRObjectBase* o = object; o; o = withPrototypes ? o->protoObject : nullptr) {
        const VariableMap* map = o->varMap;
        // The members' values lie apart from the buckets: asked for together.
        for (int32_t b = 0; map && b < map->bucketCount; ++b)
            if (map->buckets[b].hash != 0 && map->buckets[b].slot)
                __builtin_prefetch(map->buckets[b].slot);
        for (int32_t b = 0; map && b < map->bucketCount; ++b) {
            const VariableMapBucket& bucket = map->buckets[b];
            if (bucket.hash == 0 || !bucket.slot)
                continue;
            RValue* slot = bucket.slot;
            if ((slot->kind & KIND_MASK) == VALUE_UNSET || bucket.key == STATIC_STRUCT_INIT_ID)
                continue;
            const char* name = Variable_GetName(bucket.key);
            if (!name)
                continue;
            if (withPrototypes) {
                if (std::any_of(written.begin(), written.end(),
                                [name](const char* w) { return std::strcmp(w, name) == 0; }))
                    continue;
                // Only the pointers are kept, so the names must stay where they are for the whole
                // walk, including while hooks run.
                written.push_back(name);
            }
            RValue read = RValue::Undefined();
            Value_AccessElement(&read, slot, Code_ObjectAsInstance(object), ARRAY_NO_INDEX, false, false);
            // Called only once a member is sure to be written, so skipped slots leave no stray
            // comma. The flag carries on across the prototypes, which share one pair of braces.
            Separator(first, level + 1);
            first = false;
            Name(name);
            Value(name, &read, depth + 1, level + 1);
        }
        if (o->protoObject == object)
            break;
    }
    Close('}', level);
}

// Each value is written by a small writer of its own into a string and joined to its name at the
// end. Looking for an equal name is a linear search, so the cost grows with the square of the
// map's size.
void JsonWriter::Map(CDS_Map* map, int depth, int level)
{
    // A later key of the same text replaces the earlier member in its place
    // (json-c's add), so the members are gathered before they are written.
    std::vector<std::pair<std::string, std::string>> members;
    PrintGuardEntry guard(map);
    map->ForEach([&](MapEntry* e) {
        std::string name;
        if ((e->key.kind & KIND_MASK) == VALUE_STRING) {
            name = Value_StringText(&e->key);
        } else {
            TextBuilder text;
            text.AppendValue(&e->key);
            name = text.data ? std::string(text.data, size_t(text.length)) : std::string();
            text.Free();
        }
        name.resize(std::strlen(name.c_str()));  // the tree's keys end at a zero
        JsonWriter member(m_pretty);
        // The outer writer already holds the ds lock, and without this the inner one would take it
        // again for each member.
        member.m_locked = true;
        // Written at the level the member will have in the final text, so its nested lines are
        // already indented correctly when it is pasted in.
        member.Value(name.c_str(), &e->value, depth + 1, level + 1);
        auto at = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == name; });
        if (at != members.end())
            at->second = member.m_out;
        else
            members.emplace_back(std::move(name), member.m_out);
    });
    m_out += '{';
    for (size_t i = 0; i < members.size(); ++i) {
        Separator(i == 0, level + 1);
        Name(members[i].first.c_str());
        m_out += members[i].second;
    }
    Close('}', level);
}

// ---- Reading ----

void SetInt(json_object* tree, RValue* out)
{
    // Whole numbers within 2147483647 of zero become reals, larger ones int64: 2147483647 is read
    // as a real, 2147483648 as an int64.
    const int64_t v = json_object_get_int64(tree);
    if (v > 2147483647 || v < -2147483647)
        out->FromInt64(v);
    else
        out->FromReal(double(v));
}

// The marker strings; false when the text is none (the caller keeps the string).
bool DecodeMarker(const char* text, RValue* out)
{
    if (!text || text[0] != '@')
        return false;
    if (std::strncmp(text, "@ref ", 5) == 0) {
        // The prefix alone makes the text a marker: if the rest cannot be read, the value is
        // undefined and not the original string.
        JSON_DecodeRef(out, text);
        return true;
    }
    if (std::strncmp(text, "@i64@", 5) == 0) {
        const size_t n = std::strlen(text);
        unsigned long long v = 0;
        // Prefix and suffix take five characters each, so more than 10 are needed for a number
        // between them. The scan stops at the dollar sign. Text that fails the test stays an
        // ordinary string.
        if (n > 10 && std::strcmp(text + n - 5, "$i64$") == 0 && std::sscanf(text, "@i64@%llx", &v) == 1) {
            out->FromInt64(int64_t(v));
            return true;
        }
        return false;
    }
    if (std::strcmp(text, "@@nan$$") == 0)
        out->FromReal(std::nan(""));
    else if (std::strcmp(text, "@@infinity$$") == 0)
        out->FromReal(INFINITY);
    else if (std::strcmp(text, "@@-infinity$$") == 0)
        out->FromReal(-INFINITY);
    else
        return false;
    return true;
}

// Turns a JSON string into a value, decoding markers unless the caller asked to keep strings as
// they are.
void StringToValue(json_object* tree, bool keepStrings, RValue* out)
{
    const char* text = json_object_get_string(tree);
    RValue decoded = RValue::Undefined();
    if (!keepStrings && DecodeMarker(text, &decoded)) {
        *out = decoded;
        return;
    }
    out->FreeValue();
    Value_InitString(out, text ? text : "");
}

// Stores from into the slot to, which is released first. A string's count
// passes over with the bits (a copy would take a count and the drop of
// from's the memory manager's lock); other kinds go through the assignment
// and its write barrier.
void Hand(RValue* to, RValue& from)
{
    to->FreeValue();
    if ((from.kind & KIND_MASK) == VALUE_STRING) {
        std::memcpy(static_cast<void*>(to), &from, sizeof(RValue));
        // The bits now belong to the target slot; without this the destructor of from would drop a
        // count it no longer owns.
        from.MakeUnset();
        return;
    }
    // The old content is gone by now, so the assignment must find a slot with nothing left to
    // release.
    to->kind = VALUE_UNDEFINED;
    *to = from;
}

// Parses with the depth limit; the tree, or null with the error text set.
json_object* ParseText(const char* text, bool strict, bool* ok, std::string* error)
{
    *ok = false;
    json_tokener* tok = json_tokener_new_ex(JSON_MAX_DEPTH);
    if (!tok) {
        *error = "out of memory";
        return nullptr;
    }
    // The terminator is passed too (it ends a bare number); the tokener may
    // consume it, and its parse end then lies past the text.
    const size_t length = std::min<size_t>(std::strlen(text), INT32_MAX - 1);
    // Without the terminator a bare number such as 12 would leave the tokener waiting for more
    // digits. The cap on the length keeps length + 1 within an int.
    json_object* tree = json_tokener_parse_ex(tok, text, static_cast<int>(length + 1));
    const json_tokener_error err = json_tokener_get_error(tok);
    // Text that breaks off early counts as an error too, since the tokener then answers that it
    // wants to continue.
    if (err != json_tokener_success) {
        *error = json_tokener_error_desc(err);
        json_object_put(tree);
        json_tokener_free(tok);
        return nullptr;
    }
    // A consumed terminator puts the parse end one past the text, so it is pulled back before the
    // text is read at that position.
    size_t end = std::min(json_tokener_get_parse_end(tok), length);
    json_tokener_free(tok);
    while (text[end] && std::isspace(static_cast<unsigned char>(text[end])))
        ++end;
    // In strict mode only white space may follow the value: "{} x" is refused, and accepted
    // without it.
    if (strict && text[end]) {
        *error = "extra characters at the end of JSON";
        json_object_put(tree);
        return nullptr;
    }
    *ok = true;
    // The text null parses to a null tree, so callers must look at ok and not at the pointer to
    // tell success from failure.
    return tree;
}

// The printed text belongs to the tree and goes away with it, which is why it is returned as a
// copy.
std::string Print(json_object* tree, int flags)
{
    const char* text = json_object_to_json_string_ext(tree, flags);
    return text ? text : "null";
}

void SetResultString(RValue& result, const std::string& text)
{
    result.FreeValue();
    result.kind = VALUE_UNDEFINED;
    Value_InitString(&result, text.c_str());
}

// A negative index is stored as it is, which is how json_decode reports that no map could be made.
void SetMapRef(RValue& result, int32_t index)
{
    result.FreeValue();
    result = RValue::Ref(DS_TAG_MAP, index);
}

}  // namespace

// ---- Routines ----

bool JSON_StrictParsing() { return (g_GameOptionFlags & GAME_OPTION_JSON_LAX) == 0; }

const char* JSON_LastError() { return g_LastError.c_str(); }

// The caller owns the tree and releases it with json_object_put.
json_object* Struct_ToJsonObject(ZRObjectBase* object) { return ObjectAt(object, 0); }

json_object* JSON_FromValue(const char* key, RValue* value) { return value ? FromValueAt(key, value, 0) : nullptr; }

// Holds the ds lock for the whole walk, so the map cannot be changed by another thread that takes
// the lock. A null map gives a null tree.
json_object* JSON_FromDsMap(CDS_Map* map)
{
    if (!map)
        return nullptr;
    DsMutexScope lock;
    return MapAt(map, 0);
}

// Builds the value from the inside out: children are finished, reviver included, before their
// parent is offered to the reviver. The tree is only read and stays the caller's. There is no
// depth test, so the tree must come from a parser that limits its depth.
void JSON_ToValue(RValue* result, const char* key, json_object* tree)
{
    RValue value = RValue::Undefined();
    switch (tree ? json_object_get_type(tree) : json_type_null) {
    // JSON null, also in the shape of a null tree, becomes undefined.
    case json_type_null:
        break;
    case json_type_boolean:
        value = RValue::Bool(json_object_get_boolean(tree) != 0);
        break;
    case json_type_double:
        value.FromReal(json_object_get_double(tree));
        break;
    case json_type_int:
        SetInt(tree, &value);
        break;
    case json_type_object: {
        // Sized for its members at once, so the variable map never regrows.
        ZRObjectBase* object =
            ZRObjectBase_New(int32_t(json_object_object_length(tree)), VALUE_UNSET, OBJECT_KIND_STRUCT);
        if (!object)
            break;
        value.FromObject(object);
        Struct_GenericConstructor(value, nullptr, nullptr, 0, nullptr);
        object->className = "___struct___";
        json_object_object_foreach(tree, name, member)
        {
            RValue child = RValue::Undefined();
            JSON_ToValue(&child, name, member);
            object->SetValueByName(name, &child, 7);
        }
        break;
    }
    case json_type_array: {
        // Sized once; elements are made from the last to the first.
        Value_MakeArray(&value);
        ValueArray* record = value.arr;
        const int32_t n = int32_t(std::min<size_t>(json_object_array_length(tree), 0x7FFFFFFF));
        if (record && n > 0) {
            record->items = static_cast<RValue*>(MemoryManager_Alloc(uint64_t(n) * sizeof(RValue), __FILE__, __LINE__, true));
            // On failure the array made above is kept, without elements.
            if (!record->items)
                break;
            // Each slot gets a valid value before the length is set, because a reviver can run
            // scripts while the array is still being filled.
            for (int32_t i = 0; i < n; ++i)
                record->items[i] = RValue::Undefined();
            record->capacity = record->length = n;
        }
        // The key is the reviver's alone.
        char k[16] = "";
        for (int32_t i = n - 1; i >= 0 && record; --i) {
            RValue element = RValue::Undefined();
            // Elements are revived from the highest index down, so for three elements the hook
            // sees "2", "1" and "0".
            if (g_Settings.reviver)
                std::snprintf(k, sizeof k, "%d", i);
            JSON_ToValue(&element, k, json_object_array_get_idx(tree, size_t(i)));
            if (!Kind_IsCollected(element.kind)) {
                Hand(&record->items[i], element);  // no collected referent: no barrier
                continue;
            }
            // An element the collector follows has to go through the assignment, with the array's
            // holder as the current owner for its write barrier.
            ContextStackScope owner(record->holder);
            record->items[i] = element;
        }
        break;
    }
    case json_type_string:
        StringToValue(tree, g_Settings.keepStrings, &value);
        break;
    }
    // The hook's answer replaces the value entirely; the outermost call comes last, with the empty
    // key that JSON_Parse passes.
    if (g_Settings.reviver && Value_IsCallable(g_Settings.reviver)) {
        RValue revived;
        CallHook(*g_Settings.reviver, key, value, &revived);
        value = revived;
    }
    Hand(result, value);
}

// A null text counts as success and gives undefined. On failure the result is undefined as well,
// and JSON_LastError has the reason.
bool JSON_Parse(RValue* result, const char* text)
{
    result->FreeValue();
    *result = RValue::Undefined();
    if (!text)
        return true;
    bool ok = false;
    json_object* tree = ParseText(text, JSON_StrictParsing(), &ok, &g_LastError);
    if (!ok)
        return false;
    JSON_ToValue(result, "", tree);
    json_object_put(tree);
    return true;
}

// The form used for ds maps and lists: true and false become 1 and 0, and marker strings are
// always decoded, whatever json_parse was told. Null, objects and arrays give undefined.
void JSON_ScalarToValue(json_object* tree, RValue* out)
{
    RValue value = RValue::Undefined();
    switch (tree ? json_object_get_type(tree) : json_type_null) {
    case json_type_boolean:
        value.FromReal(json_object_get_boolean(tree) ? 1.0 : 0.0);
        break;
    case json_type_double:
        value.FromReal(json_object_get_double(tree));
        break;
    case json_type_int:
        SetInt(tree, &value);
        break;
    case json_type_string:
        StringToValue(tree, false, &value);
        break;
    default:
        break;
    }
    out->FreeValue();
    out->kind = VALUE_UNDEFINED;
    *out = value;
}

namespace {

// The ds value of one member or element: nested trees become marked indices.
void DsValueOf(json_object* member, RValue* out)
{
    switch (member ? json_object_get_type(member) : json_type_null) {
    case json_type_null:
        *out = RValue::Undefined();
        break;
    case json_type_object:
        *out = RValue::Real(JSON_ToNewDsMap(member));
        // The mark sits in the kind beside the number, and it is what lets the writers recognise
        // the index as a nested map and follow it.
        out->kind |= DS_MARK_MAP;
        break;
    case json_type_array:
        *out = RValue::Real(JSON_ToNewDsList(member, nullptr));
        out->kind |= DS_MARK_LIST;
        break;
    default:
        JSON_ScalarToValue(member, out);
        break;
    }
}

}  // namespace

// Adds to what the map already holds, and does nothing for a tree that is not an object. It takes
// no lock itself; the callers here hold it.
void JSON_FillDsMap(json_object* tree, CDS_Map* map)
{
    if (!tree || !map || json_object_get_type(tree) != json_type_object)
        return;
    json_object_object_foreach(tree, name, member)
    {
        RValue key;
        Value_InitString(&key, name);
        RValue value;
        DsValueOf(member, &value);
        map->Add(key, value);
    }
}

int32_t JSON_ToNewDsMap(json_object* tree)
{
    DsMutexScope lock;
    CDS_Map* map = new CDS_Map();
    JSON_FillDsMap(tree, map);
    // The map is filled before it gets a slot, so nested maps take their indices first: in
    // {"a":{}} the inner one is allocated before the outer.
    const int32_t index = DsMap_AllocSlot(map);
    // Without a slot no pool owns the map, so it is deleted here and the negative index goes to
    // the caller.
    if (index < 0)
        delete map;
    return index;
}

void JSON_FillDsList(json_object* tree, const char* key, CDS_List* list)
{
    // With a key, the array is looked up as that member of the tree; a missing member leaves the
    // list as it was.
    if (key && tree && !json_object_object_get_ex(tree, key, &tree))
        return;
    if (!tree || !list || json_object_get_type(tree) != json_type_array)
        return;
    const size_t n = json_object_array_length(tree);
    for (size_t i = 0; i < n; ++i) {
        RValue value;
        DsValueOf(json_object_array_get_idx(tree, i), &value);
        list->Add(value);
    }
}

// Works like JSON_ToNewDsMap: filled first, then given a slot, and deleted if there is none. With
// a null key the tree itself must be the array, otherwise the new list stays empty.
int32_t JSON_ToNewDsList(json_object* tree, const char* key)
{
    DsMutexScope lock;
    CDS_List* list = new CDS_List();
    JSON_FillDsList(tree, key, list);
    const int32_t index = DsList_AllocSlot(list);
    if (index < 0)
        delete list;
    return index;
}

// Reads what RefMarker writes: "@ref T(5)" splits into the type name T and the argument 5. Text
// without the prefix or an opening bracket, or with an unknown type name, gives undefined.
void JSON_DecodeRef(RValue* out, const char* text)
{
    out->FreeValue();
    *out = RValue::Undefined();
    if (!text || std::strncmp(text, "@ref ", 5) != 0)
        return;
    const char* open = std::strchr(text + 5, '(');
    if (!open)
        return;
    const std::string typeName(text + 5, size_t(open - (text + 5)));
    const char* close = std::strchr(open + 1, ')');
    // If the closing bracket is missing, the rest of the text is taken as the argument.
    const std::string argument(open + 1, close ? size_t(close - open - 1) : std::strlen(open + 1));
    const int64_t found = RefType_FromName(typeName.c_str());
    if (found < 0)
        return;
    const uint32_t tag = uint32_t(found);
    switch (tag >> 24) {
    case 0x01: {
        int32_t kind = -1;
        const int32_t index = Code_AssetFind(argument.c_str(), &kind);
        // The name must be found, be an asset of the kind in the tag and still exist; otherwise
        // the reference keeps its type and gets index -1.
        const bool exists = index >= 0 && uint32_t(kind) == (tag & 0xFFFFFF) && Code_HandleExists(tag, index);
        *out = RValue::Ref(tag, exists ? index : -1);
        break;
    }
    case 0x02:
    case 0x04:
    case 0x08: {
        // Text without leading digits gives 0, which is then tested like any other index.
        const int32_t index = int32_t(std::strtol(argument.c_str(), nullptr, 10));
        if (Code_HandleExists(tag, index))
            *out = RValue::Ref(tag, index);
        else
            *out = RValue::Ref(tag, tag == REF_TAG_INSTANCE ? -4 : -1);
        break;
    }
    default:
        break;
    }
}

// Replaces the text in slot with the map's JSON, in a block from the memory manager that the slot
// then owns. An unknown map leaves the slot alone.
void JSON_DsMapToText(int32_t mapIndex, char** slot)
{
    DsMutexScope lock;
    CDS_Map* map = DsMapPool.Get(mapIndex);
    if (!map)
        return;
    json_object* tree = JSON_FromDsMap(map);
    const std::string text = Print(tree, JSON_C_TO_STRING_SPACED);
    json_object_put(tree);
    char* copy = static_cast<char*>(MemoryManager_Alloc(text.size() + 1, __FILE__, __LINE__, false));
    if (!copy)
        return;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    // The old text is released only once the new copy exists, so a failed allocation keeps it.
    MemoryManager_Free(*slot);
    *slot = copy;
}

// A negative index asks for a new map and gives its index. Filling an existing map answers -1 even
// when it works, so that answer is no sign of failure there.
int32_t JSON_TextToDsMap(const char* text, int32_t index)
{
    if (!text)
        return -1;
    bool ok = false;
    // A separate string, so the error that json_parse reports is not overwritten.
    std::string error;
    json_object* tree = ParseText(text, JSON_StrictParsing(), &ok, &error);
    if (!ok)
        return -1;
    int32_t result = -1;
    if (index < 0) {
        result = JSON_ToNewDsMap(tree);
    } else {
        DsMutexScope lock;
        JSON_FillDsMap(tree, DsMapPool.Get(index));
    }
    json_object_put(tree);
    return result;
}

// ---- Built-ins ----

void F_JsonStringify(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1) {
        Error_Report("json_stringify expects a parameter");
        return;
    }
    // Must come before the settings are changed, since it saves them as they stand for an outer
    // call.
    SettingsScope scope;
    g_Settings.replacer = argc >= 3 ? &args[2] : nullptr;
    g_Settings.self = self;
    g_Settings.other = other;
    const bool pretty = argc >= 2 && Arg_GetBool(args, 1);
    // Declared before the writer, which refers to its string and so has to be destroyed first.
    StringifyBuffer buffer;
    JsonWriter writer(pretty, buffer.Text());
    writer.Value(nullptr, &args[0], 0, 0);
    // The text holds no zero byte (controls are escaped).
    const std::string& text = writer.Text();
    // The result gets its text while the buffer is still reserved for this call.
    Value_MakeStringBytes(&result, text.data(), uint32_t(std::min<size_t>(text.size(), 0x7FFFFFFE)));
}

void F_JsonParse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < 1 || args[0].Kind() != VALUE_STRING) {
        Error_Report("json_parse : expects a string argument");
        return;
    }
    SettingsScope scope;
    // An explicit undefined counts as no reviver, so a script can pass the third argument without
    // giving a hook.
    g_Settings.reviver = argc >= 2 && args[1].Kind() != VALUE_UNDEFINED ? &args[1] : nullptr;
    if (argc >= 3)
        g_Settings.keepStrings = Arg_GetBool(args, 2);
    g_Settings.self = self;
    g_Settings.other = other;
    RValue value;
    if (!JSON_Parse(&value, Value_StringText(&args[0]))) {
        // The result is made undefined before the error is reported, so it holds no earlier value
        // when the report is raised.
        result.FreeValue();
        result = RValue::Undefined();
        Error_Report("JSON parse error : %s", g_LastError.c_str());
        return;
    }
    result.FreeValue();
    result.kind = VALUE_UNDEFINED;
    result = value;
}

void F_JsonEncode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    std::string text;
    if (argc >= 1) {
        // A bad handle gives the empty text, without a report.
        int32_t index = -1;
        if (args[0].Kind() == VALUE_REF) {
            // A reference to something other than a map leaves the index at -1, so the result is
            // the empty text.
            if (uint32_t(uint64_t(args[0].v64) >> 32) == DS_TAG_MAP)
                index = int32_t(uint32_t(args[0].v64));
        } else {
            // Silences errors only while the argument is converted; the braces end it before the
            // map is written.
            ErrorSuppressScope quiet;
            index = Arg_GetInt32(args, 0);
        }
        const bool pretty = argc >= 2 && Arg_GetBool(args, 1);
        DsMutexScope lock;
        if (CDS_Map* map = DsMapPool.Get(index)) {
            json_object* tree = JSON_FromDsMap(map);
            text = Print(tree, pretty ? JSON_C_TO_STRING_PRETTY : JSON_C_TO_STRING_PLAIN);
            json_object_put(tree);
        }
    }
    SetResultString(result, text);
}

// Always answers with a map. An object becomes that map directly; other input is wrapped as the
// member "default", so "[1,2]" gives a map whose "default" is a list.
void F_JsonDecode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    json_object* wrapper = nullptr;
    if (argc >= 1 && args[0].Kind() == VALUE_STRING) {
        const char* text = Value_StringText(&args[0]);
        json_tokener* tok = json_tokener_new_ex(JSON_MAX_DEPTH);
        // A length of -1 tells json-c that the text ends at its zero byte. ParseText is not used
        // here, so the strict option has no effect and what follows the value is not examined.
        json_object* tree = tok ? json_tokener_parse_ex(tok, text, -1) : nullptr;
        const bool parsed = tok && json_tokener_get_error(tok) == json_tokener_success;
        if (tok)
            json_tokener_free(tok);
        if (parsed && tree && json_object_get_type(tree) == json_type_object) {
            SetMapRef(result, JSON_ToNewDsMap(tree));
            json_object_put(tree);
            return;
        }
        wrapper = json_object_new_object();
        // Text that does not parse is kept as a plain string, and so is the text null, whose tree
        // is a null pointer.
        json_object* member = parsed && tree ? tree : json_object_new_string(text);
        if (member != tree)
            json_object_put(tree);
        // On success the wrapper owns the member, so releasing the wrapper at the end frees both.
        if (!wrapper || json_object_object_add(wrapper, "default", member) != 0) {
            json_object_put(wrapper);
            SetMapRef(result, -1);
            return;
        }
    } else {
        wrapper = json_object_new_object();
        // An argument that is not a string is taken as a number, and a missing one as 0.
        const double d = argc >= 1 ? Arg_GetReal(args, 0) : 0.0;
        if (!wrapper || json_object_object_add(wrapper, "default", json_object_new_double(d)) != 0) {
            json_object_put(wrapper);
            SetMapRef(result, -1);
            return;
        }
    }
    SetMapRef(result, JSON_ToNewDsMap(wrapper));
    json_object_put(wrapper);
}
