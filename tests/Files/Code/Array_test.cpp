// Arrays: growth, copy-on-write by owner token, element access and
// references, native property access, literals.
#include "Code_TestSupport.h"

#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueText.h"

namespace {

// Drives array values, where an RValue points to a reference-counted ValueArray record that
// several values may share. The current owner token decides whether a write to a shared record
// lands in place or goes to a fresh copy, so tests about sharing set the token before they build
// or write. They write through Value_SetElement, ValueArray_Put or a reference from
// Value_AccessElement, then inspect the length, capacity, count and owner of the record directly.
// Bad indexes are recorded in the global ArrayIndexError, while other misuse goes to the reports.
// The Property helper sends the same element calls through a native getter and setter.
class Arrays : public ValueTest {
protected:
    static RValue NewArray(std::initializer_list<double> values)
    {
        RValue a;
        Value_MakeArray(&a);
        int32_t i = 0;
        for (double d : values) {
            RValue v = RValue::Real(d);
            ValueArray_Put(&a, &v, nullptr, i++);
        }
        return a;
    }
    // The cursor's buffer is copied before Free() releases it; a cursor that never got a buffer
    // gives an empty string.
    static std::string Text(const RValue& v)
    {
        TextCursor c;
        Value_AppendText(&c, &v);
        std::string s = c.start ? c.start : "";
        c.Free();
        return s;
    }
};

TEST_F(Arrays, WritingPastTheEndFillsWithRealZero)
{
    RValue a;
    Value_MakeArray(&a);
    RValue x = RValue::Real(9);
    Value_SetElement(&a, &x, nullptr, 5);
    // An assertion that stops the test, because the loop below would otherwise read beyond the
    // items.
    ASSERT_EQ(a.arr->length, 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(a.arr->items[i].kind, static_cast<uint32_t>(VALUE_REAL)) << i;
        EXPECT_EQ(a.arr->items[i].real, 0.0) << i;
    }
    EXPECT_EQ(a.arr->items[5].real, 9.0);
}

TEST_F(Arrays, GrowthCapacities)
{
    struct Case {
        bool byHalf;
        int32_t capacity;
        int32_t index;
        int32_t expected;
    };
    // Without the flag the new capacity is just index + 1. With it, the larger of capacity x 3/2
    // and index + 1 wins: 8 and index 9 give 12 over 10, while 6 and index 10 give 11 over 9.
    const Case cases[] = {
        {true, 4, 5, 6},    // 4 x 3/2 = 6
        {false, 4, 5, 6},   // i + 1
        {true, 6, 10, 11},  // 9 < 11: i + 1
        {true, 8, 9, 12},
        {false, 8, 9, 10},
        {true, 0, 0, 1},
    };
    for (const Case& c : cases) {
        RValue a;
        Value_MakeArray(&a);
        // One put at the last slot sets the starting capacity exactly. Capacity 0 must skip it, as
        // the index would be -1.
        if (c.capacity) {
            RValue z = RValue::Real(0);
            ValueArray_Put(&a, &z, nullptr, c.capacity - 1);
        }
        ASSERT_EQ(a.arr->capacity, c.capacity);
        // Set only after the first fill, so the flag affects just the growth being measured.
        if (c.byHalf)
            a.arr->flags |= ARRAY_FLAG_GROW_BY_HALF;
        RValue v = RValue::Real(1);
        Value_SetElement(&a, &v, nullptr, c.index);
        EXPECT_EQ(a.arr->capacity, c.expected) << c.capacity << " -> " << c.index;
        EXPECT_EQ(a.arr->length, c.index + 1);
    }
}

TEST_F(Arrays, CopyOnWriteUnderAForeignOwner)
{
    Code_SetCurrentArrayOwner(1);
    RValue a = NewArray({1, 2, 3});
    ValueArray* original = a.arr;
    // Copying the value shares the record and raises its count; no elements are copied yet.
    RValue b(a);
    ASSERT_EQ(original->references, 2);
    EXPECT_EQ(original->owner, 1u);

    Code_SetCurrentArrayOwner(2);
    RValue x = RValue::Real(99);
    // The token is 2 but the record belongs to 1, so b moves to a copy owned by 2. The shared
    // count of 2 splits into 1 for each record.
    Value_SetElement(&b, &x, nullptr, 0);
    EXPECT_NE(b.arr, original);
    EXPECT_EQ(b.arr->owner, 2u);
    EXPECT_EQ(b.arr->references, 1);
    EXPECT_EQ(original->references, 1);
    EXPECT_EQ(a.arr->items[0].real, 1.0);  // a keeps its elements
    EXPECT_EQ(b.arr->items[0].real, 99.0);
    EXPECT_EQ(b.arr->items[2].real, 3.0);

    // The owner itself writes in place even while shared.
    Code_SetCurrentArrayOwner(1);
    RValue c(a);
    Value_SetElement(&a, &x, nullptr, 1);
    EXPECT_EQ(a.arr, original);
    EXPECT_EQ(c.arr->items[1].real, 99.0);
}

TEST_F(Arrays, WithoutCopyOnWriteWritesAreShared)
{
    // Switched off before the array is made, so its count stays 0 from the start.
    Code_SetCopyOnWriteArrays(false);
    Code_SetCurrentArrayOwner(1);
    RValue a = NewArray({1, 2, 3});
    EXPECT_EQ(a.arr->references, 0);  // counts are not kept
    RValue b(a);
    EXPECT_EQ(a.arr->references, 0);
    // The same foreign token that forced a copy in the test above has no effect here.
    Code_SetCurrentArrayOwner(2);
    RValue x = RValue::Real(42);
    Value_SetElement(&b, &x, nullptr, 0);
    EXPECT_EQ(b.arr, a.arr);
    EXPECT_EQ(a.arr->items[0].real, 42.0);
}

TEST_F(Arrays, StoringAnElementOfTheSameArrayAcrossAReallocation)
{
    RValue a;
    Value_MakeArray(&a);
    RValue first = Str("first");
    ValueArray_Put(&a, &first, nullptr, 0);
    // With room for one element, the store at index 3 is bound to reallocate.
    ASSERT_EQ(a.arr->capacity, 1);
    // a[3] = a[0]: the items block moves while the source lives inside it.
    Value_SetElement(&a, &a.arr->items[0], nullptr, 3);
    ASSERT_EQ(a.arr->length, 4);
    EXPECT_STREQ(Value_StringText(&a.arr->items[3]), "first");
    // The text is shared, not duplicated. The count of 3 is made up of first, items[0] and
    // items[3].
    EXPECT_EQ(a.arr->items[3].str, a.arr->items[0].str);
    EXPECT_EQ(first.str->count, 3);
}

TEST_F(Arrays, OutOfRangeReadsSetTheIndexError)
{
    RValue a = NewArray({1, 2, 3});
    RValue result = Str("old");
    // A bad read returns false, replaces the old result with real 0 and records the failure in
    // ArrayIndexError without a report.
    EXPECT_FALSE(Value_AccessElement(&result, &a, nullptr, 7, false, false));
    EXPECT_TRUE(ArrayIndexError.set);
    EXPECT_EQ(ArrayIndexError.index, 7);
    EXPECT_EQ(ArrayIndexError.index2, 0);
    EXPECT_EQ(ArrayIndexError.length, 3);
    EXPECT_EQ(ArrayIndexError.last, -1);
    EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(result.real, 0.0);
    EXPECT_TRUE(Reports().empty());

    EXPECT_FALSE(Value_AccessElement(&result, &a, nullptr, -1, false, false));
    EXPECT_EQ(ArrayIndexError.index, -1);

    EXPECT_TRUE(Value_AccessElement(&result, &a, nullptr, 1, false, false));
    EXPECT_EQ(result.real, 2.0);

    // A negative store writes nothing and records the error.
    RValue v = RValue::Real(5);
    // Cleared so that the fields checked next can only come from the negative store.
    Code_SetArrayIndexError({});
    EXPECT_EQ(Value_SetElement(&a, &v, nullptr, -2), 3);
    EXPECT_EQ(ArrayIndexError.index, -2);
    EXPECT_EQ(ArrayIndexError.length, 3);
    EXPECT_EQ(a.arr->length, 3);
    EXPECT_EQ(Value_ArrayForWrite(&a, -1), nullptr);
}

TEST_F(Arrays, IndexingANonArray)
{
    RValue n = RValue::Real(7);
    RValue result;
    // Index 0 of a plain value reports but still succeeds, handing back the value itself.
    EXPECT_TRUE(Value_AccessElement(&result, &n, nullptr, 0, false, false));
    EXPECT_EQ(LastReport(), "trying to index a variable which is not an array");
    EXPECT_EQ(result.real, 7.0);  // the real itself

    RValue unset;
    EXPECT_EQ(Value_ArrayElementPtr(&unset, 0), nullptr);
    EXPECT_EQ(LastReport(), "ARRAY argument is unset");
    ClearReports();
    RValue a = NewArray({4});
    EXPECT_EQ(Value_ArrayElementPtr(&a, 0), &a.arr->items[0]);
    // Past the end, and on a real, the result is null without a report; only the unset value above
    // is reported. Callers have to test the pointer.
    EXPECT_EQ(Value_ArrayElementPtr(&a, 1), nullptr);
    EXPECT_EQ(Value_ArrayElementPtr(&n, 0), nullptr);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Arrays, TwoDimensionalWriteMakesARow)
{
    RValue a = NewArray({10, 11, 12});
    RValue ref;
    // With both flags true the result is a pointer to the slot, not a copy of its value. The 12
    // held there is dropped and an empty row array takes its place.
    ASSERT_TRUE(Value_AccessElement(&ref, &a, nullptr, 2, true, true));
    ASSERT_EQ(ref.kind, static_cast<uint32_t>(VALUE_PTR));
    EXPECT_EQ(ref.flags, ElementRefStamp);
    EXPECT_EQ(LastElementArray, a.arr->holder);
    // row points into the items block of a, so it must not be used after the access at index 5
    // below, which grows that block.
    RValue* row = static_cast<RValue*>(ref.ptr);
    EXPECT_EQ(row, &a.arr->items[2]);
    ASSERT_EQ(row->kind, static_cast<uint32_t>(VALUE_ARRAY));
    RValue x = Str("x");
    Value_SetElement(row, &x, nullptr, 1);
    ASSERT_EQ(row->arr->length, 2);
    EXPECT_EQ(row->arr->items[0].kind, static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(row->arr->items[0].real, 0.0);
    EXPECT_STREQ(Value_StringText(&row->arr->items[1]), "x");
    EXPECT_EQ(Text(a), "[ 10,11,[ 0,\"x\" ] ]");

    // With growth a write past the end makes the row too, capacity exactly length.
    ASSERT_TRUE(Value_AccessElement(&ref, &a, nullptr, 5, true, true));
    EXPECT_EQ(a.arr->length, 6);
    EXPECT_EQ(a.arr->capacity, 6);
    EXPECT_EQ(static_cast<RValue*>(ref.ptr)->kind, static_cast<uint32_t>(VALUE_ARRAY));

    // A read clears the last element array.
    RValue result;
    Value_AccessElement(&result, &a, nullptr, 0, false, false);
    EXPECT_EQ(LastElementArray, nullptr);
}

TEST_F(Arrays, GrowingAccessCopiesAForeignRecordFirst)
{
    Code_SetCurrentArrayOwner(1);
    RValue a = NewArray({1, 2});
    RValue b(a);
    Code_SetCurrentArrayOwner(2);
    RValue ref;
    // b shares a record owned by 1 while the token is 2. The copy has to come before the growth to
    // 4 + 1 elements, or a would grow as well.
    ASSERT_TRUE(Value_AccessElement(&ref, &b, nullptr, 4, true, true));
    EXPECT_NE(b.arr, a.arr);
    EXPECT_EQ(b.arr->length, 5);
    EXPECT_EQ(a.arr->length, 2);  // the other holder never sees the growth
    EXPECT_EQ(a.arr->references, 1);
}

TEST_F(Arrays, ImmutableArraysReport)
{
    RValue a = NewArray({1});
    a.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    RValue v = RValue::Real(2);
    Value_SetElement(&a, &v, nullptr, 0);
    EXPECT_EQ(LastReport(), "Unable to write to immutable array");
    EXPECT_EQ(a.arr->items[0].real, 2.0);  // the write goes on when the reporter returns
    // The three write paths report the same text, so each needs a cleared list to prove that it
    // checks the flag itself.
    ClearReports();
    Value_ArrayForWrite(&a, 0);
    EXPECT_EQ(LastReport(), "Unable to write to immutable array");
    ClearReports();
    ValueArray_Put(&a, &v, nullptr, 0);
    EXPECT_EQ(LastReport(), "Unable to write to immutable array");
}

TEST_F(Arrays, ForWriteOnANonArrayMakesOne)
{
    RValue s = Str("text");
    // The text is discarded and the value becomes an array just long enough for index 2. The
    // returned pointer is the slot itself.
    RValue* element = Value_ArrayForWrite(&s, 2);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(s.kind, static_cast<uint32_t>(VALUE_ARRAY));
    EXPECT_EQ(s.arr->length, 3);
    EXPECT_EQ(element, &s.arr->items[2]);
    Code_SetCurrentArrayOwner(5);
    RValue n = RValue::Real(1);
    RValue v = RValue::Real(3);
    Value_SetElement(&n, &v, nullptr, 0);
    EXPECT_EQ(n.kind, static_cast<uint32_t>(VALUE_ARRAY));
    // An array made by a store takes the token current at that moment.
    EXPECT_EQ(n.arr->owner, 5u);
    // A whole-value store replaces the value.
    Value_SetElement(&n, &v, nullptr, ARRAY_NO_INDEX);
    EXPECT_EQ(n.kind, static_cast<uint32_t>(VALUE_REAL));
}

TEST_F(Arrays, LiteralKeepsOwnerZeroUntilItsFirstCopy)
{
    Code_SetCurrentArrayOwner(7);
    RValue values[3] = {RValue::Real(1), Str("two"), RValue::Real(3)};
    RValue* pointers[3] = {&values[0], &values[1], &values[2]};
    RValue literal;
    ValueArray_FromValues(&literal, nullptr, 3, pointers);
    EXPECT_EQ(CurrentArrayOwner, 7u);  // restored
    ASSERT_EQ(literal.arr->length, 3);
    EXPECT_EQ(literal.arr->capacity, 3);  // one element at a time
    EXPECT_EQ(literal.arr->owner, 0u);
    // The literal shares the string with values[1], which gives the count of 2.
    EXPECT_EQ(values[1].str->count, 2);
    Code_SetCurrentArrayOwner(9);
    // The copy stamps the source record, not a new one: an owner of 0 is replaced by the token
    // current at the first copy.
    RValue copy(literal);
    EXPECT_EQ(literal.arr->owner, 9u);
}

TEST_F(Arrays, CopyOfARange)
{
    Code_SetCurrentArrayOwner(1);
    RValue a = NewArray({1, 2, 3, 4});
    // Owner 3 comes from the argument, not from the current token 1. Starting at index 1 and
    // taking 2 elements gives 2 and 3.
    ValueArray* part = ValueArray_Copy(a.arr, 3, 1, 2);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->length, 2);
    EXPECT_EQ(part->capacity, 2);
    EXPECT_EQ(part->owner, 3u);
    EXPECT_EQ(part->items[0].real, 2.0);
    EXPECT_EQ(part->items[1].real, 3.0);
    // The call gives up one reference on the source, here from 1 to 0, although a still points to
    // it. Code that keeps using the source has to allow for that.
    EXPECT_EQ(a.arr->references, 0);  // the source count drops by one
    ValueArray* whole = ValueArray_Copy(a.arr, 3, 0, ARRAY_WHOLE_RECORD);
    EXPECT_EQ(whole->length, 4);
    // No RValue holds the copies, so the test frees them itself through their holders.
    delete part->holder;
    delete whole->holder;
}

TEST_F(Arrays, ReleaseAdoptsTheOwner)
{
    Code_SetCurrentArrayOwner(0);
    RValue values[1] = {RValue::Real(1)};
    RValue* pointers[1] = {&values[0]};
    RValue literal;
    ValueArray_FromValues(&literal, nullptr, 1, pointers);
    Code_SetCurrentArrayOwner(4);
    // Taken before FreeValue(), since the checks below read the record after its count has reached
    // 0.
    ValueArray* record = literal.arr;
    literal.FreeValue();
    EXPECT_EQ(record->owner, 4u);
    EXPECT_EQ(record->references, 0);
}

// A native property object: slots 0..2 hold the store, getter and setter.
struct Property {
    ZRObjectBase* object;
    RValue value;

    // Static because the getter and setter are plain functions with no access to a Property; all
    // Property objects therefore share this value and the last index.
    static RValue s_store;
    static int64_t s_lastIndex;

    static void Getter(RValue& result, CInstance*, CInstance*, int argc, RValue** args)
    {
        // The getter is given the index alone; -99 marks a call with any other argument count.
        s_lastIndex = argc == 1 ? args[0]->v64 : -99;
        result = s_store;
    }
    static void Setter(RValue&, CInstance*, CInstance*, int, RValue** args)
    {
        // The setter is given the new value first and the index second.
        s_store = *args[0];
        s_lastIndex = args[1]->v64;
    }

    // A null store leaves the property unbound, so a self must come from the caller. Without a
    // setter, slot 2 holds a null pointer.
    Property(bool withSetter, ZRObjectBase* store)
    {
        object = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_PROPERTY);
        *object->GetOrCreateSlot(0) = RValue::Ptr(store);
        *object->GetOrCreateSlot(1) = RValue::Ptr(reinterpret_cast<void*>(&Getter));
        *object->GetOrCreateSlot(2) = RValue::Ptr(withSetter ? reinterpret_cast<void*>(&Setter) : nullptr);
        value.FromObject(object);
    }
    ~Property() { delete object; }
};
RValue Property::s_store;
int64_t Property::s_lastIndex = 0;

TEST_F(Arrays, NativePropertyAccess)
{
    RValue s;
    ZRObjectBase* store = Value_MakeStruct(&s);
    Property property(true, store);
    Property::s_store = RValue::Real(12);

    RValue result;
    EXPECT_TRUE(Value_AccessElement(&result, &property.value, nullptr, ARRAY_NO_INDEX, false, false));
    EXPECT_EQ(result.real, 12.0);
    // A read without an index passes 0x80000000 as a positive 64-bit number, not sign-extended.
    EXPECT_EQ(Property::s_lastIndex, 0x80000000ll);

    RValue v = RValue::Real(3);
    // On a plain value a store without an index replaces the value; here it calls the setter and
    // the property object stays.
    Value_SetElement(&property.value, &v, nullptr, ARRAY_NO_INDEX);
    EXPECT_EQ(Property::s_store.real, 3.0);
    Value_SetElement(&property.value, &v, nullptr, 4);
    EXPECT_EQ(Property::s_lastIndex, 4);
    EXPECT_TRUE(Reports().empty()) << LastReport();

    // A variable holding the property reads as its current value.
    ZRObjectBase* holder = ZRObjectBase_New(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    *holder->GetOrCreateSlot(10) = property.value;
    RValue* read = holder->FindVarRef(10);
    EXPECT_EQ(read->kind, static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(read->real, 3.0);

    // No store and no self: nothing to call the getter on.
    Property unbound(false, nullptr);
    Value_GetThroughAccessor(&result, &unbound.value, nullptr, ARRAY_NO_INDEX);
    EXPECT_EQ(LastReport(), "Dynamically bound property called with NULL self");
    ClearReports();
    // A self is supplied this time, so the call gets as far as the missing setter.
    Value_SetThroughAccessor(&unbound.value, &v, reinterpret_cast<CInstance*>(store), ARRAY_NO_INDEX);
    EXPECT_EQ(LastReport(), "Unable to set property");
    *unbound.object->GetOrCreateSlot(1) = RValue::Ptr(nullptr);
    // The getter slot has just been set to null, which is reported separately from a missing self.
    Value_GetThroughAccessor(&result, &unbound.value, reinterpret_cast<CInstance*>(store), ARRAY_NO_INDEX);
    EXPECT_EQ(LastReport(), "Unable to get property");
    // The store is static, so it is emptied to keep the value from outliving the test.
    Property::s_store = RValue::Undefined();
    delete holder;
    delete store;
}

TEST_F(Arrays, SelfContainingArrayPrintsTheWarning)
{
    RValue a = NewArray({1});
    Value_SetElement(&a, &a, nullptr, 1);  // a[1] = a
    EXPECT_EQ(Text(a), "[ 1,\"Warning: recursive array found\" ]");
    // The guard that detects the cycle must be empty again after printing, or a later print of the
    // same array could be taken for recursion.
    EXPECT_EQ(PrintGuard_Count(), 0);
    RValue empty;
    Value_MakeArray(&empty);
    // The space inside each bracket is printed even with no elements, hence two in a row.
    EXPECT_EQ(Text(empty), "[  ]");
}

}  // namespace
