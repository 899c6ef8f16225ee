// The script value: one 16-byte tagged value shared by compiled game code,
// the interpreter, built-ins and extensions.
//
// Layout (an interface: extensions receive pointers to it and the bytecode
// stack holds whole values):
//   offset 0   payload  8 bytes: double, int32 (low 4 bytes), int64, pointer
//                       or reference word, by kind
//   offset 8   flags    u32: property attributes, or the element-reference
//                       stamp, or 0x8 "owns the pointed object" on ptr values
//   offset 12  kind     u32: kind in bits 0-23, bits 24-31 always 0
//
// Copy, assignment and release of kinds that own nothing are inline and
// cost a 16-byte move plus one shift-and-mask test; strings, arrays and
// objects take the out-of-line paths in Code_Value.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct SharedString;
struct ValueArray;
class ZRObjectBase;
class CInstance;
struct RValue;

enum RValueKind : uint32_t {
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6,
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,
    VALUE_VEC44 = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_REF = 15,
    VALUE_UNSET = 0xFFFFFF,
};

constexpr uint32_t KIND_MASK = 0xFFFFFF;
// Bit sets over the low five bits of the kind word.
constexpr uint32_t KIND_OWNING_SET = 0x46;     // string, array, object
constexpr uint32_t KIND_COLLECTED_SET = 0x844;  // array, object, accessor

constexpr uint32_t VALUE_FLAG_ENUMERABLE = 0x1;
constexpr uint32_t VALUE_FLAG_CONFIGURABLE = 0x2;
constexpr uint32_t VALUE_FLAG_WRITABLE = 0x4;
constexpr uint32_t VALUE_FLAG_OWNS_POINTER = 0x8;  // ptr values only

// Reference tags (high 32 bits of a ref payload) that the value core uses.
constexpr uint32_t REF_TAG_OBJECT = 0x1000000;
constexpr uint32_t REF_TAG_SCRIPT = 0x1000005;
constexpr uint32_t REF_TAG_INSTANCE = 0x4000001;

inline bool Kind_OwnsReference(uint32_t kindWord) { return __builtin_expect(((1u << (kindWord & 31)) & KIND_OWNING_SET) != 0, 0); }
inline bool Kind_IsCollected(uint32_t kindWord) { return ((1u << (kindWord & 31)) & KIND_COLLECTED_SET) != 0; }

// A compiled script function: (self, other, result, argument count, argument
// pointers) -> result. The result comes in released; arguments are borrowed.
using CompiledScriptFunction = RValue& (*)(CInstance* self, CInstance* other, RValue& result, int argc,
                                          RValue** args);
// A built-in routine: (result, self, other, argument count, contiguous arguments).
using BuiltinRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Objects a ptr value may own (flag 0x8): deleted through this destructor.
class IValueOwned {
public:
    virtual ~IValueOwned() = default;
};

// Reference-counted text record behind string values.
struct SharedString {
    static constexpr uint32_t kConstant = 0x80000000u;  // text not owned, never freed

    char* text;       // UTF-8, zero-terminated; null for a record made from a null text
    int32_t count;    // holders; the record is freed when it reaches 0
    uint32_t length;  // bits 0-30 byte length without the zero, bit 31 kConstant

    uint32_t Length() const { return length & 0x7FFFFFFFu; }
    // Drops one count under the memory manager's lock (Mem_MutexEnter); frees the record at 0.
    void Release();
    // Deleting form for a record whose count reached 0: frees it when bit 0 of flag is set.
    static void Destroy(SharedString* record, int flag);
};
// Records alive now (statistics, tests).
int64_t SharedString_LiveRecords();
static_assert(sizeof(SharedString) == 16 && offsetof(SharedString, count) == 8 && offsetof(SharedString, length) == 12);

// Out-of-line halves of the inline operations.
double Value_ToReal(const RValue* value);
bool Value_ToBool(const RValue* value);
int64_t Value_ToInt64(const RValue* value);
void Value_Release(RValue* value);
void Value_CopyRefPayload(RValue* destination, const RValue* source);
void Value_Assign(RValue* destination, const RValue* source);

struct RValue {
    union {
        double real;
        int32_t v32;
        int64_t v64;
        void* ptr;
        SharedString* str;
        ValueArray* arr;
        ZRObjectBase* obj;
    };
    uint32_t flags;
    uint32_t kind;

    // A fresh value is unset, like the temporaries of compiled code. There are
    // no move operations: a move would skip the write barrier that every store
    // of an array or object must pass.
    RValue() : v64(0), flags(0), kind(VALUE_UNSET) {}
    RValue(const RValue& source)
    {
        std::memcpy(static_cast<void*>(this), &source, sizeof(RValue));
        if (Kind_OwnsReference(kind))
            Value_CopyRefPayload(this, &source);
    }
    ~RValue()
    {
        if (Kind_OwnsReference(kind))
            Value_Release(this);
    }

    RValue& operator=(const RValue& source)
    {
        // A real over a real, the commonest store, needs one test.
        if (__builtin_expect((kind | source.kind) == VALUE_REAL, 1)) {
            std::memcpy(static_cast<void*>(this), &source, sizeof(RValue));
            return *this;
        }
        // Neither side owns, and no collected referent is dropped for undefined:
        // a plain 16-byte copy (self-assignment is harmless here).
        const uint32_t d = 1u << (kind & 31);
        const uint32_t s = 1u << (source.kind & 31);
        if (__builtin_expect(((d & (KIND_OWNING_SET | KIND_COLLECTED_SET)) | (s & KIND_OWNING_SET)) == 0, 1)) {
            std::memcpy(static_cast<void*>(this), &source, sizeof(RValue));
            return *this;
        }
        Value_Assign(this, &source);
        return *this;
    }
    // Makers of bare values (tests and native code).
    static RValue Real(double d) { RValue v; v.FromReal(d); return v; }
    static RValue Int32(int32_t i) { RValue v; v.v64 = 0; v.v32 = i; v.kind = VALUE_INT32; return v; }
    static RValue Int64(int64_t i) { RValue v; v.FromInt64(i); return v; }
    static RValue Bool(bool b) { RValue v; v.FromBool(b); return v; }
    static RValue Undefined() { RValue v; v.v64 = 0; v.kind = VALUE_UNDEFINED; return v; }
    static RValue Null() { RValue v; v.v64 = 0; v.kind = VALUE_NULL; return v; }
    static RValue Ptr(void* p) { RValue v; v.ptr = p; v.kind = VALUE_PTR; return v; }
    static RValue Ref(uint32_t tag, int32_t index)
    {
        RValue v;
        v.v64 = static_cast<int64_t>((static_cast<uint64_t>(tag) << 32) | static_cast<uint32_t>(index));
        v.kind = VALUE_REF;
        return v;
    }

    // Constructors on raw storage: payload and kind only, nothing released.
    void FromReal(double d) { real = d; kind = VALUE_REAL; }
    void FromInt(int32_t i) { real = static_cast<double>(i); kind = VALUE_REAL; }
    void FromBool(bool b) { real = b ? 1.0 : 0.0; kind = VALUE_BOOL; }
    void FromInt64(int64_t i) { v64 = i; kind = VALUE_INT64; }
    void FromObject(ZRObjectBase* object) { obj = object; kind = VALUE_OBJECT; }
    void FromMethod(CompiledScriptFunction function, ZRObjectBase* boundSelf);
    void FromAssetRef(int32_t packed);
    void MakeUnset() { v64 = 0; kind = VALUE_UNSET; }
    RValue* CopyConstruct(const RValue& source) { InitCopy(source); return this; }
    void InitCopy(const RValue& source)
    {
        // The 16 bytes first; owning kinds then take their reference.
        std::memcpy(static_cast<void*>(this), &source, sizeof(RValue));
        if (Kind_OwnsReference(kind))
            Value_CopyRefPayload(this, &source);
    }
    void CopyRefPayload(const RValue& source) { Value_CopyRefPayload(this, &source); }

    // Assigners: the old content is released first.
    void AssignReal(double d) { FreeValue(); real = d; kind = VALUE_REAL; }
    void AssignInt(int32_t i) { FreeValue(); real = static_cast<double>(i); kind = VALUE_REAL; }
    void AssignBool(bool b) { FreeValue(); real = b ? 1.0 : 0.0; kind = VALUE_BOOL; }
    void AssignObject(ZRObjectBase* object);
    void AssignConst(const RValue& source) { *this = source; }
    // Assignment after the release: for callers that released the destination
    // already.
    void AssignNoRelease(const RValue& source);

    // Readers.
    uint32_t Kind() const { return kind & KIND_MASK; }
    bool OwnsReference() const { return Kind_OwnsReference(kind); }
    double AsReal() const { return kind == VALUE_REAL ? real : Value_ToReal(this); }
    bool AsBool() const { return Value_ToBool(this); }
    int64_t AsInt64() const { return Value_ToInt64(this); }
    ZRObjectBase* AsInstance() const;
    RValue* ElementAt(int32_t index);

    // Releasers: Value_Release only for kinds that own a reference, so an owned
    // ptr object is deleted only by Value_Release itself.
    void FreeValue()
    {
        if (Kind_OwnsReference(kind))
            Value_Release(this);
    }
    void ReleaseOnUnwind() { FreeValue(); }

    // ---- Operators of compiled code: include Files/Code/Code_Operators.h to use them ----
    inline RValue& operator+=(const RValue& right);
    inline RValue& operator-=(const RValue& right);
    inline RValue& operator*=(const RValue& right);
    inline RValue& operator/=(const RValue& right);
    RValue& operator%=(const RValue& right);
    inline RValue operator+(const RValue& right) const;
    inline RValue operator-(const RValue& right) const;
    inline RValue operator*(const RValue& right) const;
    inline RValue AddInt(int32_t n) const;
    inline RValue SubInt(int32_t n) const;
    inline RValue MulInt(int32_t n) const;
    inline RValue SubReal(double x) const;
    inline RValue MulReal(double x) const;
    inline RValue DivReal(double x) const;
    RValue AddInt64(int64_t n) const;
    inline RValue& AddAssignReal(double x);
    inline RValue& AddAssignInt(int32_t n);
    static RValue IntTimes(int32_t n, const RValue& right);
    inline RValue& operator++();
    inline RValue& operator--();
    RValue PostIncrement();
    RValue IntDiv(const RValue& right) const;
    RValue IntDivByTwo() const;
    bool operator!=(const RValue& right) const;
    bool operator>=(const RValue& right) const;
    bool operator<(const RValue& right) const;
    bool EqualsInt(int32_t n) const;
    bool NotEqualsInt(int32_t n) const;
    bool LessThanInt(int32_t n) const;
    bool GreaterThanInt(int32_t n) const;
    bool GreaterEqualInt(int32_t n) const;
    bool LessThanHalf() const;
    static bool RealGreaterThan(double x, const RValue& value);
};
static_assert(sizeof(RValue) == 16, "RValue is 16 bytes");
static_assert(offsetof(RValue, flags) == 8 && offsetof(RValue, kind) == 12, "payload, flags, kind in that order");

inline uint32_t Value_Kind(const RValue* value) { return value->kind & KIND_MASK; }

// Kinds that are their own primitive value (no object behind them).
inline bool Value_IsPrimitiveKind(uint32_t kindWord)
{
    switch (kindWord & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_REF:
        return true;
    default:
        return false;
    }
}

// Value_CopyInit: all 16 bytes zeroed, then a copy.
inline void Value_CopyInit(RValue* destination, const RValue* source)
{
    std::memset(static_cast<void*>(destination), 0, sizeof(RValue));
    destination->InitCopy(*source);
}

// ---- Strings ----
void Value_InitConstString(RValue* value, const char* text);
void Value_InitString(RValue* value, const char* text);
void Value_MakeString(RValue* value, const char* text);
// Takes over text (a memory-manager block of length bytes and a zero) as the
// new string's storage: no copy. The old content is released first.
void Value_MakeStringAdopt(RValue* value, char* text, uint32_t length);
void Value_MakeStringFromRecord(RValue* value, SharedString* record);
void Value_AppendString(RValue* value, const SharedString* other);
// The text of a string value, "" for a record without text or a non-string.
inline const char* Value_StringText(const RValue* value)
{
    if ((value->kind & KIND_MASK) != VALUE_STRING || value->str == nullptr || value->str->text == nullptr)
        return "";
    return value->str->text;
}

char* String_Duplicate(const char* text);
int32_t String_LengthBounded(const char* text, int32_t n);
const char* String_Empty();
char* String_FromInt(int32_t value, char* buffer, int radix);
void String_FromValues(CInstance* self, CInstance* other, RValue* result, int32_t n, RValue** values);

// ---- Structs and methods ----
ZRObjectBase* Value_MakeStruct(RValue* value);
void Value_MakeMethod(RValue* value);
void Method_Create(RValue* value, CompiledScriptFunction function, ZRObjectBase* boundSelf);

// ---- Errors ----
void Value_OperatorTypeError(const char* op, const RValue* left, const RValue* right);

// ---- Allocation handed to compiled code and extensions (no zero fill) ----
void* Runtime_Alloc(uint64_t size);
void* Runtime_Realloc(void* block, uint64_t size);
void Runtime_Free(void* block);
