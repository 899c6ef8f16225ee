// The hex text forms of the containers: records written, every version and
// value mode read, the compact map form, and refusal of damaged texts.
//
// With QF_SEED_DIR set, the texts used here are also written there as seeds
// for the text-form fuzz target.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_DataStructures.h"
#include "Platform/MemoryManager.h"
#include "FuzzSeed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Filled by the sink that SetUp installs. Tests compare it whole, so an extra console line fails
// them as surely as a missing one.
std::string g_Console;

// Seeds for the fuzz target: one byte naming the reader, then the text.
void Seed(char reader, const std::string& text) { FuzzSeed_Write("text", reader, text); }

// WriteText hands over a buffer that the caller must release, so the text is copied before
// MemoryManager_Free. A null result becomes an empty string, which then fails the comparison or
// the read that follows.
template <typename T>
std::string Text(const T& container, char reader)
{
    char* text = container.WriteText();
    std::string out = text ? text : "";
    MemoryManager_Free(text);
    Seed(reader, out);
    return out;
}

RValue Str(const char* text)
{
    RValue v;
    Value_InitString(&v, text);
    return v;
}

class DsTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Console.clear();
        // The lambda captures nothing, which is why the text goes to a global and not to a fixture
        // member.
        Console_SetSink([](unsigned char, const char* t) { g_Console += t; });
    }
    void TearDown() override { Console_SetSink(nullptr); }
};

TEST_F(DsTextTest, ListRecordsByteForByte)
{
    CDS_List list;
    // An empty list is two little-endian words: version 303 (2F010000) and count 0.
    EXPECT_EQ(Text(list, 'l'), "2F01000000000000");
    list.Add(RValue::Real(1));
    list.Add(Str("ab"));
    const std::string text = Text(list, 'l');
    // After version and count 2, the real is kind 0 and the eight bytes of 1.0, low byte first.
    // The string is kind 1, length 2 and the bytes 61 62.
    EXPECT_EQ(text, "2F0100000200000000000000000000000000F03F01000000020000006162");

    CDS_List back;
    // A successful read replaces the old content: the size below must be 2, not 3, and the 9 must
    // be gone.
    back.Add(RValue::Real(9));
    ASSERT_TRUE(back.ReadText(text.c_str(), false));
    ASSERT_EQ(back.Size(), 2);
    EXPECT_EQ(back.GetItem(0)->real, 1.0);
    EXPECT_STREQ(Value_StringText(back.GetItem(1)), "ab");

    std::string lower = text;
    for (char& c : lower)
        c = char(std::tolower(c));
    CDS_List fromLower;
    ASSERT_TRUE(fromLower.ReadText(lower.c_str(), false));
    EXPECT_EQ(fromLower.Size(), 2);

    // Every kind with a payload survives the round trip; marks do not.
    CDS_List kinds;
    kinds.Add(RValue::Int32(-7));
    kinds.Add(RValue::Int64(1ll << 40));
    kinds.Add(RValue::Bool(true));
    kinds.Add(RValue::Ref(DS_TAG_MAP, 3));
    kinds.Add(RValue::Undefined());
    // Sets the mark straight on the kind word, so the reader's plain VALUE_INT32 below shows that
    // the mark was dropped on the way.
    kinds.items[0].kind |= DS_MARK_LIST;
    RValue array;
    Value_MakeArray(&array);
    RValue element = Str("e");
    // Setting index 1 of an empty array also creates index 0, so the record holds two elements and
    // the length read back is 2.
    Value_SetElement(&array, &element, nullptr, 1);
    kinds.Add(array);
    const std::string all = Text(kinds, 'l');
    // Takes the mark off again before the list is destroyed, so a plain number is not left flagged
    // as a list.
    kinds.items[0].kind = VALUE_INT32;
    CDS_List read;
    ASSERT_TRUE(read.ReadText(all.c_str(), false));
    EXPECT_EQ(read.GetItem(0)->kind, VALUE_INT32);
    EXPECT_EQ(read.GetItem(0)->v32, -7);
    EXPECT_EQ(read.GetItem(1)->v64, 1ll << 40);
    EXPECT_EQ(read.GetItem(2)->kind, VALUE_BOOL);
    EXPECT_EQ(read.GetItem(3)->v64, RValue::Ref(DS_TAG_MAP, 3).v64);
    EXPECT_EQ(read.GetItem(4)->kind, VALUE_UNDEFINED);
    ASSERT_EQ(read.GetItem(5)->kind, VALUE_ARRAY);
    ASSERT_EQ(read.GetItem(5)->arr->length, 2);
    EXPECT_STREQ(Value_StringText(&read.GetItem(5)->arr->items[1]), "e");
}

TEST_F(DsTextTest, OlderVersionsReadArraysTheirWay)
{
    // One array value: version, count 1, kind 2, then the array's record.
    const std::string body = "0100000002000000"        // count 1, kind array
                             "01000000"                // n = 1
                             "02000000"                // a row (or m) of 2
                             "0000000000000000F03F"    // real 1
                             "000000000000000000000040";  // real 2
    struct Case {
        const char* version;
        int32_t outer;  // elements of the array read
        bool twoD;
    } cases[] = {{"2D010000", 1, true}, {"2E010000", 2, false}};
    // The bytes after the version are identical. Version 301 (2D010000) takes them as one row of
    // two reals, giving an outer array of one array; version 302 (2E010000) takes them as a flat
    // array of two reals.
    for (const Case& c : cases) {
        const std::string text = c.version + body;
        Seed('l', text);
        CDS_List list;
        ASSERT_TRUE(list.ReadText(text.c_str(), false)) << c.version;
        RValue* v = list.GetItem(0);
        ASSERT_EQ(v->kind, VALUE_ARRAY) << c.version;
        EXPECT_EQ(v->arr->length, c.outer) << c.version;
        EXPECT_EQ(v->arr->items[0].Kind() == VALUE_ARRAY, c.twoD) << c.version;
    }
    // Legacy: every value is kind, double and string; only the text stays.
    const std::string legacy = "2F01000001000000" "00000000" "0000000000000000" "020000006869";
    Seed('L', legacy);
    CDS_List list;
    // The second argument selects the legacy layout. The kind word in this text is 0, a real in
    // the current form, yet the value comes back as the string.
    ASSERT_TRUE(list.ReadText(legacy.c_str(), true));
    EXPECT_STREQ(Value_StringText(list.GetItem(0)), "hi");
}

TEST_F(DsTextTest, GridQueueStackAndPriorityRecords)
{
    CDS_Grid grid;
    grid.Resize(2, 3);
    for (int32_t x = 0; x < 2; ++x)
        for (int32_t y = 0; y < 3; ++y)
            *grid.Cell(x, y) = RValue::Int32(x * 10 + y);
    const std::string g = Text(grid, 'g');
    std::string order;
    // The header is three words, 24 digits. Each Int32 record is 16 digits, kind then value, so at
    // + 8 picks the value's low byte. 0A after 02 is cell (1, 0), which proves that y runs
    // fastest.
    for (size_t at = 24; at + 16 <= g.size(); at += 16)
        order += g.substr(at + 8, 2) + " ";
    EXPECT_EQ(order, "00 01 02 0A 0B 0C ");
    CDS_Grid back;
    ASSERT_TRUE(back.ReadText(g.c_str(), false));
    EXPECT_EQ(back.width, 2);
    EXPECT_EQ(back.Cell(1, 2)->v32, 12);

    CDS_Queue queue;
    for (int i = 0; i < 3; ++i)
        queue.Enqueue(RValue::Real(i));
    // Moves head to 1 and leaves tail at 3. The record keeps both positions as they stand instead
    // of packing the remaining items down to 0.
    queue.Dequeue();
    const std::string q = Text(queue, 'q');
    EXPECT_EQ(q.substr(0, 32), "CB000000030000000100000010000000");  // 203, tail 3, head 1, capacity 16
    CDS_Queue qback;
    ASSERT_TRUE(qback.ReadText(q.c_str(), false));
    EXPECT_EQ(qback.head, 1);
    EXPECT_EQ(qback.tail, 3);
    EXPECT_EQ(qback.capacity, 16);
    EXPECT_EQ(qback.Head()->real, 1.0);

    CDS_Stack stack;
    stack.Push(Str("bottom"));
    stack.Push(Str("top"));
    const std::string s = Text(stack, 's');
    CDS_Stack sback;
    ASSERT_TRUE(sback.ReadText(s.c_str(), false));
    EXPECT_STREQ(Value_StringText(sback.Top()), "top");

    CDS_Priority pq;
    pq.Add(Str("v"), RValue::Real(5));
    const std::string p = Text(pq, 'p');
    CDS_Priority pback;
    ASSERT_TRUE(pback.ReadText(p.c_str(), false));
    EXPECT_STREQ(Value_StringText(pback.FindMax()), "v");
    EXPECT_EQ(pback.priorities[0].real, 5.0);
}

TEST_F(DsTextTest, MapsRecordAndCompactForms)
{
    CDS_Map map;
    RValue object;
    object.FromObject(ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT));
    map.Add(Str("s"), object);
    const std::string text = Text(map, 'm');
    // The writer complains once but still writes a record for the struct, so the map's text stays
    // readable.
    EXPECT_EQ(g_Console, "Attempting to WriteValue for unsupported type 6\n");
    CDS_Map back;
    g_Console.clear();
    // The unsupported value does not fail the read. Its key survives with an undefined value, and
    // the reader prints its own message.
    ASSERT_TRUE(back.ReadText(text.c_str()));
    EXPECT_EQ(back.Find(Str("s"))->value.kind, VALUE_UNDEFINED);
    EXPECT_EQ(g_Console, "Attempting to ReadValue for unsupported type 6\n");

    CDS_Map compact;
    Seed('m', "1:6162:3FF0000000000000");
    // Compact entries are type:key:value. Type 1 has a text key and a real value, whose hex runs
    // high byte first, unlike in the records.
    ASSERT_TRUE(compact.ReadText("1:6162:3FF0000000000000"));
    ASSERT_EQ(compact.Size(), 1);
    EXPECT_EQ(compact.Find(Str("ab"))->value.real, 1.0);
    Seed('m', "3:61:7A,0:4:3FF");
    // Type 3 is text for both parts and type 0 is real for both. The key 4 is filled up to
    // 4000000000000000, which is 2.0, and 3FF to 3FF0000000000000, which is 1.0.
    ASSERT_TRUE(compact.ReadText("3:61:7A,0:4:3FF"));  // short reals fill the low bytes with 0
    EXPECT_STREQ(Value_StringText(&compact.Find(Str("a"))->value), "z");
    EXPECT_EQ(compact.Find(RValue::Real(2.0))->value.real, 1.0);

    // A refused map text still empties the map, so the entries read just before are gone. A list
    // keeps its content in the same case.
    EXPECT_FALSE(compact.ReadText("7"));
    EXPECT_TRUE(compact.IsEmpty());
    compact.Add(Str("x"), RValue::Real(1));
    EXPECT_FALSE(compact.ReadText("94010000"));  // 404: out of range, but cleared
    EXPECT_TRUE(compact.IsEmpty());
}

TEST_F(DsTextTest, DamagedTextsAreRefusedAndChangeNothing)
{
    // Each round adds an array (kind 2) of one element, which is the next array. The missing end
    // alone would read as zeros, so it is the nesting that gets this text refused.
    std::string deep = "2F01000001000000";
    for (int i = 0; i < 200; ++i)
        deep += "0200000001000000";
    const char* refused[] = {
        "3001000000000000",                  // version 304
        "2F010000FFFFFF7F",                  // 2^31 - 1 elements claimed
        "2F01000000000080",                  // negative count
        "2F0100000100000002000000FFFFFF7F",  // an array claiming 2^31 - 1 elements
        deep.c_str(),                        // nested deeper than 128
        "",
        "zz",
    };
    for (size_t i = 0; i < std::size(refused); ++i) {
        Seed('l', refused[i]);
        CDS_List list;
        // The 42 stands guard: a reader that cleared or filled the list before checking the text
        // would lose it.
        list.Add(RValue::Real(42));
        EXPECT_FALSE(list.ReadText(refused[i], false)) << i;
        ASSERT_EQ(list.Size(), 1) << i;
        EXPECT_EQ(list.GetItem(0)->real, 42.0);
    }
    // The words are version, tail, head and capacity. The third text holds no items but claims a
    // capacity of 2147483647.
    const char* queues[] = {"CB000000010000000200000010000000",  // head above tail
                            "CB00000005000000000000000400000000",  // tail above capacity
                            "CB0000000000000000000000FFFFFF7F"};
    for (const char* q : queues) {
        Seed('q', q);
        CDS_Queue queue;
        EXPECT_FALSE(queue.ReadText(q, false)) << q;
    }
    // Both sizes overflow a 32-bit product. 65535 * 65535 is 4294836225, which wraps to -131071 as
    // a signed value, and 2147483647 squared wraps to 1, which would pass as a tiny grid.
    const char* grids[] = {"5B020000FFFF0000FFFF0000", "5B020000FFFFFF7FFFFFFF7F"};
    for (const char* g : grids) {
        Seed('g', g);
        CDS_Grid grid;
        grid.Resize(1, 1);
        EXPECT_FALSE(grid.ReadText(g, false)) << g;
        EXPECT_EQ(grid.width, 1);
    }
    // A text cut inside the data reads the missing numbers as 0.
    CDS_List cut;
    // The text stops after one of the real's eight bytes. Only the count and the nesting are
    // limits here; a short tail is accepted.
    ASSERT_TRUE(cut.ReadText("2F010000010000000000000000", false));
    EXPECT_EQ(cut.GetItem(0)->real, 0.0);
}

}  // namespace
