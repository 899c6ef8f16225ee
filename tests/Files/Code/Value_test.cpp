// The value type: layout, copy/assign/release by kind, string records,
// argument lists, the stack-trace chain and the text builder.
#include "Code_TestSupport.h"

#include "Files/Code/Code_ArgList.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Code/Code_TextBuilder.h"

#include <cstdint>
#include <cstring>

namespace {

class ValueCore : public ValueTest {};

// Copies the raw 16 bytes out and checks each field at its fixed offset: payload at 0, flags at 8,
// kind at 12. Reordering or widening a field could still compile, but it fails here.
TEST_F(ValueCore, LayoutIsPayloadFlagsKind)
{
    RValue v = RValue::Real(1.5);
    v.flags = 0x7;
    unsigned char bytes[16];
    std::memcpy(bytes, &v, 16);
    double d;
    uint32_t flags, kind;
    std::memcpy(&d, bytes, 8);
    std::memcpy(&flags, bytes + 8, 4);
    std::memcpy(&kind, bytes + 12, 4);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(flags, 7u);
    EXPECT_EQ(kind, static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(sizeof(ZRObjectBase), 128u);
}

TEST_F(ValueCore, OwningAndCollectedSets)
{
    struct Row {
        uint32_t kind;
        bool owns;
        bool collected;
    };
    // The two sets overlap in array and object but differ at the edges: a string owns a reference
    // but is not collected, and an accessor is collected but owns no reference. Neither test can
    // replace the other.
    const Row rows[] = {
        {VALUE_REAL, false, false},     {VALUE_STRING, true, false},   {VALUE_ARRAY, true, true},
        {VALUE_PTR, false, false},      {VALUE_UNDEFINED, false, false}, {VALUE_OBJECT, true, true},
        {VALUE_INT32, false, false},    {VALUE_INT64, false, false},   {VALUE_ACCESSOR, false, true},
        {VALUE_NULL, false, false},     {VALUE_BOOL, false, false},    {VALUE_REF, false, false},
        {VALUE_UNSET, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Kind_OwnsReference(r.kind), r.owns) << r.kind;
        EXPECT_EQ(Kind_IsCollected(r.kind), r.collected) << r.kind;
    }
}

TEST_F(ValueCore, UnsetCopiesAsUnset)
{
    RValue unset;
    RValue copy(unset);
    EXPECT_EQ(copy.kind, static_cast<uint32_t>(VALUE_UNSET));
    RValue assigned = RValue::Real(3);
    assigned = unset;
    EXPECT_EQ(assigned.kind, static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(assigned.v64, 0);
}

TEST_F(ValueCore, SelfAssignmentChangesNoCount)
{
    RValue s = Str("abc");
    SharedString* record = s.str;
    // One holder is the case that matters: an assignment that released its old record before
    // retaining the new one would bring the count from 1 to 0 and free the text it is about to
    // keep. All three ways of assigning must avoid this.
    ASSERT_EQ(record->count, 1);
    RValue& alias = s;
    s = alias;
    EXPECT_EQ(record->count, 1);
    s.AssignConst(alias);
    EXPECT_EQ(record->count, 1);
    Value_Assign(&s, &s);
    EXPECT_EQ(record->count, 1);
    EXPECT_STREQ(Value_StringText(&s), "abc");

    RValue a;
    Value_MakeArray(&a);
    const int32_t refs = a.arr->references;
    const RValue& self = a;  // named apart, as a caller's alias would be
    a = self;
    Value_Assign(&a, &a);
    a.AssignConst(a);
    EXPECT_EQ(a.arr->references, refs);
}

TEST_F(ValueCore, ThreeHoldersShareOneRecordAndTheLastFreesIt)
{
    const int64_t before = SharedString_LiveRecords();
    {
        RValue a = Str("shared text");
        RValue b(a);
        RValue c;
        c = a;
        EXPECT_EQ(a.str, b.str);
        EXPECT_EQ(a.str, c.str);
        EXPECT_EQ(a.str->count, 3);
        EXPECT_EQ(SharedString_LiveRecords(), before + 1);
        // Counts run 1 for a, 2 with the copy b, 3 with the assigned c, then 2 once b lets go.
        // Leaving the block must take away only those two, so b's destructor must not release a
        // second time.
        b.FreeValue();
        EXPECT_EQ(a.str->count, 2);
    }
    EXPECT_EQ(SharedString_LiveRecords(), before);
}

TEST_F(ValueCore, ConstantRecordFreesRecordNotText)
{
    // The text is a static array that the runtime never allocated, so releasing the value may free
    // the record but must not touch these bytes.
    static char text[] = "constant";
    const int64_t before = SharedString_LiveRecords();
    {
        RValue v;
        Value_InitConstString(&v, text);
        EXPECT_EQ(v.str->text, text);
        // The stored length carries the kConstant bit beside the 8 characters counted. Code that
        // wants the size must call Length(), which strips the bit.
        EXPECT_EQ(v.str->length, 8u | SharedString::kConstant);
        EXPECT_EQ(v.str->Length(), 8u);
    }
    EXPECT_EQ(SharedString_LiveRecords(), before);
    EXPECT_STREQ(text, "constant");

    RValue null;
    Value_InitConstString(&null, nullptr);
    EXPECT_EQ(null.str->length, 0u);
    EXPECT_STREQ(Value_StringText(&null), "");
}

TEST_F(ValueCore, ConcatenationMakesANewRecord)
{
    // Two null records: a new record of length 0 and count 1.
    RValue a;
    Value_InitString(&a, nullptr);
    RValue b;
    Value_InitString(&b, nullptr);
    SharedString* old = a.str;
    EXPECT_EQ(old->text, nullptr);
    Value_AppendString(&a, b.str);
    EXPECT_NE(a.str, old);
    EXPECT_EQ(a.str->Length(), 0u);
    EXPECT_EQ(a.str->count, 1);
    EXPECT_STREQ(Value_StringText(&a), "");

    // A shared left side keeps its record for the other holder.
    RValue x = Str("foo");
    // keep raises the shared record to two holders. Appending in place would change keep's text as
    // well, so x moves to a new record and the old count falls from 2 to 1.
    RValue keep(x);
    RValue y = Str("bar");
    Value_AppendString(&x, y.str);
    EXPECT_STREQ(Value_StringText(&x), "foobar");
    EXPECT_EQ(x.str->Length(), 6u);
    EXPECT_STREQ(Value_StringText(&keep), "foo");
    EXPECT_EQ(keep.str->count, 1);
}

TEST_F(ValueCore, StringMakers)
{
    RValue v = RValue::Real(1);
    v.flags = 5;
    Value_MakeString(&v, "made");
    EXPECT_EQ(v.kind, static_cast<uint32_t>(VALUE_STRING));
    EXPECT_EQ(v.flags, 0u);
    EXPECT_STREQ(Value_StringText(&v), "made");

    RValue other = Str("record");
    Value_MakeStringFromRecord(&v, other.str);
    EXPECT_EQ(v.str, other.str);
    EXPECT_EQ(other.str->count, 2);
    Value_MakeStringFromRecord(&v, v.str);  // its own record: still 2 holders
    EXPECT_EQ(other.str->count, 2);

    char* dup = String_Duplicate("dup");
    EXPECT_STREQ(dup, "dup");
    Runtime_Free(dup);
    EXPECT_EQ(String_Duplicate(nullptr), nullptr);
    EXPECT_EQ(String_LengthBounded("abcdef", 3), 3);
    EXPECT_EQ(String_LengthBounded("ab", 10), 2);
    EXPECT_STREQ(String_Empty(), "");

    char buffer[40];
    EXPECT_STREQ(String_FromInt(-42, buffer, 10), "-42");
    EXPECT_STREQ(String_FromInt(255, buffer, 16), "ff");
    EXPECT_STREQ(String_FromInt(-1, buffer, 16), "ffffffff");
    EXPECT_STREQ(String_FromInt(5, buffer, 2), "101");
}

TEST_F(ValueCore, ConstructorsAndReaders)
{
    RValue v;
    v.FromInt(3);
    EXPECT_EQ(v.kind, static_cast<uint32_t>(VALUE_REAL));  // a real, not an int32
    EXPECT_EQ(v.real, 3.0);
    v.FromBool(true);
    EXPECT_EQ(v.kind, static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(v.real, 1.0);

    // The argument packs a type number above a 24-bit index, and the ref holds a tag in its upper
    // 32 bits with the index below. Type 3 becomes 0x1000003, its number added to 0x1000000, but
    // 14 and 15 become 0x4000001 and 0x4000004, so that sum does not hold for every type.
    v.FromAssetRef((14 << 24) | 7);
    EXPECT_EQ(v.kind, static_cast<uint32_t>(VALUE_REF));
    EXPECT_EQ(static_cast<uint64_t>(v.v64) >> 32, 0x4000001u);
    EXPECT_EQ(static_cast<uint32_t>(v.v64), 7u);
    v.FromAssetRef((3 << 24) | 12);
    EXPECT_EQ(static_cast<uint64_t>(v.v64) >> 32, 0x1000003u);
    v.FromAssetRef((15 << 24) | 1);
    EXPECT_EQ(static_cast<uint64_t>(v.v64) >> 32, 0x4000004u);

    RValue s = Str("100");
    EXPECT_EQ(s.AsInstance(), nullptr);  // a string never names an instance
    RValue n = RValue::Real(100);
    EXPECT_EQ(n.AsInstance(), nullptr);  // no instances exist here
    EXPECT_EQ(n.AsReal(), 100.0);
    EXPECT_EQ(RValue::Int32(-3).AsReal(), -3.0);
}

TEST_F(ValueCore, AsInstanceUsesTheInstanceServices)
{
    static ZRObjectBase* s_found = nullptr;
    static int64_t s_asked = 0;
    InstanceServices services{};
    services.findByObjectOrId = [](int64_t number) {
        s_asked = number;
        return s_found;
    };
    const InstanceServices* old = Instance_SetServices(&services);
    RValue s;
    Value_MakeStruct(&s);
    s_found = s.obj;
    EXPECT_EQ(RValue::Real(100001.9).AsInstance(), s.obj);
    EXPECT_EQ(s_asked, 100001);
    EXPECT_EQ(RValue::Ref(REF_TAG_INSTANCE, 100002).AsInstance(), s.obj);
    EXPECT_EQ(s_asked, 100002);
    // The finder would answer s.obj for whatever number it got, so null here shows that the tag
    // alone rules the value out.
    EXPECT_EQ(RValue::Ref(0x2000001, 1).AsInstance(), nullptr);  // a ds_list ref
    EXPECT_EQ(s.AsInstance(), s.obj);                               // an object: itself
    // services is a local, so the earlier pointer must go back before the test returns; otherwise
    // later lookups would read a dead stack frame.
    Instance_SetServices(old);
    delete s.obj;
}

TEST_F(ValueCore, UndefinedOverACollectedValueNotesItsGeneration)
{
    RValue s;
    Value_MakeStruct(&s);
    s.obj->gcGeneration = 3;
    RValue holder(s);
    Code_SetGCOldestTouchedGeneration(-1);
    holder = RValue::Real(1);
    EXPECT_EQ(g_GCOldestTouchedGeneration, -1);  // a number notes nothing
    // A number has overwritten the holder, so it takes the struct again before undefined is
    // stored. That store then notes generation 3, the struct's own.
    holder = s;
    holder = RValue::Undefined();
    EXPECT_EQ(g_GCOldestTouchedGeneration, 3);

    RValue a;
    Value_MakeArray(&a);
    a.arr->holder->gcGeneration = 4;
    Code_SetGCOldestTouchedGeneration(-1);
    a = RValue::Undefined();
    EXPECT_EQ(g_GCOldestTouchedGeneration, 4);
    Code_SetGCOldestTouchedGeneration(-1);
    delete s.obj;
}

TEST_F(ValueCore, OwnedPointerIsDeletedOnlyByValueRelease)
{
    static int s_deleted = 0;
    struct Owned : IValueOwned {
        ~Owned() override { ++s_deleted; }
    };
    s_deleted = 0;
    {
        RValue p = RValue::Ptr(new Owned);
        p.flags = VALUE_FLAG_OWNS_POINTER;
        p.FreeValue();  // ptr owns no reference: the inline path leaves it
        EXPECT_EQ(s_deleted, 0);
        Value_Release(&p);
        EXPECT_EQ(s_deleted, 1);
        // The pointer is cleared after the delete, so the destructor at the end of the block finds
        // nothing to delete again.
        EXPECT_EQ(p.ptr, nullptr);
    }
    // An element reference carries the stamp, whose bit 0x8 may be set.
    RValue element = RValue::Real(1);
    RValue ref = RValue::Ptr(&element);
    // The last digit E is binary 1110, so bit 0x8 is set. A release that tested this bit alone
    // would try to delete element, which lives on the stack; the stamp has to be told apart from a
    // plain flag.
    ref.flags = 0xCAFEBABE;
    Value_Release(&ref);
    EXPECT_EQ(ref.ptr, &element);
}

TEST_F(ValueCore, ElementAtReportsOutOfRangeAndNonArrays)
{
    RValue a;
    Value_MakeArray(&a);
    RValue one = RValue::Real(1);
    // Writing index 2 grows the new array to 3 elements. The skipped index 0 reads as real 0, and
    // valid indices are then 0 to 2.
    Value_SetElement(&a, &one, nullptr, 2);
    EXPECT_EQ(a.ElementAt(0)->real, 0.0);
    EXPECT_EQ(a.ElementAt(2)->real, 1.0);
    EXPECT_TRUE(Reports().empty());

    EXPECT_EQ(a.ElementAt(-1), nullptr);
    EXPECT_EQ(LastReport(), "index out of bounds request -1 maximum size is 3");
    EXPECT_EQ(a.ElementAt(3), nullptr);
    EXPECT_EQ(LastReport(), "index out of bounds request 3 maximum size is 3");

    RValue n = RValue::Real(7);
    // Indexing a non-array reports the error yet returns the value itself, while a bad index
    // returns null. Callers must be ready for both.
    EXPECT_EQ(n.ElementAt(0), &n);
    EXPECT_EQ(LastReport(), "trying to index variable that is not an array");
}

TEST_F(ValueCore, ArgListBuild)
{
    RValue given[5] = {RValue::Real(1), Str("two"), RValue::Real(3), RValue::Real(4), RValue::Real(5)};
    RValue* pointers[5] = {&given[0], &given[1], &given[2], &given[3], &given[4]};

    ArgList list;
    // The count is the larger of the two numbers. With 2 given and 5 asked for, positions 2 to 4
    // are filled with undefined values stored in the list itself; with 5 given and 2 asked for,
    // all 5 stay.
    ArgList_Build(&list, 2, 5, pointers);
    ASSERT_EQ(list.count, 5);
    EXPECT_EQ(list.Pointers()[0]->real, 1.0);
    EXPECT_STREQ(Value_StringText(list.Pointers()[1]), "two");
    EXPECT_EQ(given[1].str->count, 2);
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(list.Pointers()[i]->kind, static_cast<uint32_t>(VALUE_UNDEFINED)) << i;
        EXPECT_EQ(list.Pointers()[i], &list.Values()[i]);
    }
    ArgList_Release(&list);
    EXPECT_EQ(given[1].str->count, 1);

    ArgList_Build(&list, 5, 2, pointers);
    ASSERT_EQ(list.count, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list.Pointers()[i]->kind, given[i].kind) << i;
    ArgList_Release(&list);

    ArgList_Build(&list, 0, 2, nullptr);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.Pointers()[1]->kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    ArgList_Release(&list);

    // The with-block record's instance list is freed when an exception leaves the block.
    WithBlockRecord record{nullptr, nullptr, static_cast<CInstance**>(Runtime_Alloc(4 * sizeof(void*))), nullptr};
    LocalBlock_Free(&record);
    EXPECT_EQ(record.instanceList, nullptr);
}

TEST_F(ValueCore, StackTraceChain)
{
    StackTraceFrame* head = StackTraceHead;
    // The frames live on the stack and are linked through previous, so each must be popped, newest
    // first, before its variable goes out of scope.
    StackTraceFrame outer, inner;
    StackTrace_Push(&outer, "outer", 1);
    StackTrace_Push(&inner, "inner", 2);
    EXPECT_EQ(StackTraceHead, &inner);
    EXPECT_EQ(inner.previous, &outer);
    EXPECT_STREQ(inner.name, "inner");
    try {
        StackTraceScope scope("thrower", 3);
        EXPECT_EQ(StackTraceHead->previous, &inner);
        // Unwinding runs the scope's destructor, which takes its frame off the chain. Without
        // that, the head would point into a dead stack frame after the catch.
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(StackTraceHead, &inner);
    StackTrace_Pop(&inner);
    StackTrace_Pop(&outer);
    EXPECT_EQ(StackTraceHead, head);
}

TEST_F(ValueCore, TextBuilderAppendsDecimalIntegers)
{
    TextBuilder b;
    b.AppendText("pad ");
    // INT32_MIN has no positive 32-bit counterpart, so plain negation before writing the digits
    // would overflow.
    b.AppendInt(0).AppendInt(-7).AppendInt(INT32_MIN).AppendInt(INT32_MAX);
    EXPECT_STREQ(b.data, "pad 0-7-21474836482147483647");
    EXPECT_EQ(b.length, int32_t(std::strlen(b.data)));
    b.Free();
}

TEST_F(ValueCore, TextBuilderReserveLeavesRoomForTheZero)
{
    TextBuilder empty;
    empty.Reserve(10);
    EXPECT_EQ(empty.capacity, 15);
    empty.Free();
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.capacity, 0);

    struct Case {
        int32_t ask;
        int32_t capacity;
    };
    // With length 90 and capacity 100, asking for 9 needs 90 + 9 + 1 = 100 bytes and fits exactly,
    // while 10 needs 101 and grows by half to 150. Asking for 60 needs 151, one more than 150, and
    // so reaches 225.
    for (const Case& c : {Case{20, 150}, Case{60, 225}, Case{9, 100}, Case{10, 150}}) {
        TextBuilder b;
        b.data = static_cast<char*>(Runtime_Alloc(100));
        b.capacity = 100;
        b.length = 90;
        char* at = b.Reserve(c.ask);
        EXPECT_EQ(b.capacity, c.capacity) << c.ask;
        EXPECT_EQ(at, b.data + 90);
        EXPECT_GE(b.capacity - b.length - 1, c.ask);  // n bytes and the zero fit
        b.Free();
    }
    TextBuilder tiny;
    // Half of 1 rounds down to 0 in whole numbers, so growing by half alone would leave a one-byte
    // request without a second byte for the zero.
    tiny.Reserve(1);
    EXPECT_GE(tiny.capacity, 2);
    tiny.Free();
}

TEST_F(ValueCore, TextBuilderAppendsValues)
{
    TextBuilder b;
    RValue three = RValue::Real(3);
    b.AppendValue(&three);
    RValue s = Str(" and ");
    b.AppendValue(&s);
    RValue half = RValue::Real(2.5);
    b.AppendValue(&half);
    EXPECT_STREQ(b.data, "3 and 2.50");
    EXPECT_EQ(b.length, 10);
    b.Free();
}

TEST_F(ValueCore, OperatorTypeErrorText)
{
    RValue u = RValue::Undefined();
    RValue one = RValue::Real(1);
    Value_OperatorTypeError("+=", &u, &one);
    EXPECT_EQ(LastReport(), "invalid type for += lhs=undefined (type=5), rhs=1 (type=0)");
}

TEST_F(ValueCore, MethodAndStructMakers)
{
    RValue m;
    Value_MakeMethod(&m);
    ASSERT_NE(m.obj, nullptr);
    EXPECT_TRUE(m.obj->IsMethod());
    // A method and a struct are both object values, so the name has to come from the object they
    // point to, not from the kind field.
    EXPECT_STREQ(Value_KindName(&m), "method");

    RValue s;
    ZRObjectBase* object = Value_MakeStruct(&s);
    EXPECT_EQ(s.obj, object);
    EXPECT_EQ(object->objectKind, OBJECT_KIND_STRUCT);
    EXPECT_STREQ(Value_KindName(&s), "struct");

    auto fn = [](CInstance*, CInstance*, RValue& result, int, RValue**) -> RValue& { return result; };
    RValue bound;
    Method_Create(&bound, fn, object);
    auto* method = static_cast<CScriptRef*>(bound.obj);
    EXPECT_EQ(method->compiledFunction, static_cast<CompiledScriptFunction>(fn));
    EXPECT_EQ(method->boundSelf.kind, static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(method->boundSelf.obj, object);
    delete m.obj;
    // The bound method names the struct in boundSelf, so it is deleted before the struct.
    delete bound.obj;
    delete object;
}

}  // namespace
