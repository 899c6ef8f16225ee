// Script execution by index or method value, and the asset queries.
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Struct.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Function_TestSupport.h"

#include <string>
#include <vector>

namespace {

// Recorder is a plain function without captures, so it leaves what it saw here. A count of -1
// means it has not run since SetUp. SetUp does not reset s_pushTarget, so a test that sets it must
// clear it again.
std::vector<double> s_seen;
int s_seenCount = -1;
RValue* s_pushTarget = nullptr;

// Records its arguments; with s_pushTarget set it first grows that array
// well past its capacity, as a callee pushing to its own argument list would.
void Recorder(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (s_pushTarget)
        for (int k = 0; k < 64; ++k) {
            // Writing at the current length appends, so the target gains the values 100 to 163 at
            // its end.
            RValue v = RValue::Real(100 + k);
            ValueArray_Put(s_pushTarget, &v, nullptr, s_pushTarget->arr->length);
        }
    s_seenCount = argc;
    s_seen.clear();
    // The arguments are read after the pushes, so a list that pointed into the grown array would
    // show up here. An argument that is not a real is noted as -999.
    for (int k = 0; k < argc; ++k)
        s_seen.push_back(args[k].Kind() == VALUE_REAL ? args[k].real : -999);
    result.FreeValue();
    // The count is also the return value, which lets a test check that the callee's result comes
    // back through script_execute.
    result.FromReal(argc);
}

// Reads its registered argument whatever the count, as fixed-count
// built-ins do.
uint32_t s_firstKind = 0;
void FirstReader(RValue&, CInstance*, CInstance*, int, RValue* args) { s_firstKind = args[0].Kind(); }

RValue& Constructor(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    // Entering as a constructor is what the pending count is about: the test below sets it to 0,
    // runs this through script_execute, and expects no report and a count of 0 afterwards.
    Struct_ConstructorEnter(nullptr, nullptr);
    result.FromReal(42);
    return result;
}

class ScriptExecuteTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // The function table outlives a single test, so registration is skipped once the name is
        // found; otherwise each test would add the same names again.
        if (Index("script_execute") < 0)
            Resource_RegisterFunctions();
        if (Index("__test_recorder1") < 0) {
            Function_Add("__test_recorder1", Recorder, 1, true);
            Function_Add("__test_reader1", FirstReader, 1, true);
        }
        // Scripts and sprites start from empty tables, which the tests on positions and ids rely
        // on: spr_b must come out as id 1.
        Code_ScriptClear();
        Sprite_FreeTable();
        s_seen.clear();
        s_seenCount = -1;
    }
    void TearDown() override
    {
        Code_ScriptClear();
        Sprite_FreeTable();
        BuiltinTest::TearDown();
    }
    static RValue R(double d) { return RValue::Real(d); }
    static RValue Method(BuiltinRoutine routine, int32_t argc)
    {
        RValue v;
        v.FromObject(Function_CreateNative(routine, argc, false));
        v.flags = 0;
        return v;
    }
    // A value that is not a string gives "?", so a wrong kind fails the text comparison instead of
    // being read as a string.
    static std::string Text(const RValue& v) { return v.Kind() == VALUE_STRING ? Value_StringText(&v) : "?"; }
};

TEST_F(ScriptExecuteTest, ExecuteBuiltinsMethodsAndConstructors)
{
    RValue m = Call("method", {RValue::Undefined(), R(Index("__test_recorder1"))});
    RValue r = Call("script_execute", {m, R(5), R(6)});
    EXPECT_EQ(s_seen, (std::vector<double>{5, 6}));
    EXPECT_EQ(r.real, 2);
    // One argument: no arguments, though the routine reads its registered one.
    Call("script_execute", {m});
    EXPECT_EQ(s_seenCount, 0);
    Call("script_execute", {R(Index("__test_recorder1")), R(1)});
    EXPECT_EQ(s_seen, (std::vector<double>{1}));
    // The missing argument reads as undefined, not past the caller's list (ASan).
    s_firstKind = VALUE_REAL;
    Call("script_execute", {R(Index("__test_reader1"))});
    EXPECT_EQ(s_firstKind, static_cast<uint32_t>(VALUE_UNDEFINED));

    const int32_t position = Code_ScriptAdd("qfl_Script_Ctor", Constructor);
    ClearReports();
    Struct_SetPendingNewCount(0);
    // Script numbers start at 100000, so the script at a given position is called as 100000 +
    // position; smaller numbers are built-in function indices.
    RValue made = Call("script_execute", {R(100000 + position)});
    EXPECT_TRUE(Reports().empty()) << Reports().front();
    EXPECT_EQ(made.real, 42);
    EXPECT_EQ(g_PendingNewCount, 0);

    // One number lies just past the last script and the other past the last built-in; both must
    // end in the same report.
    Call("script_execute", {R(100000 + position + 1)});
    Call("script_execute", {R(Code_FunctionBuiltinCount() + 3)});
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0], "Trying to execute non-existing script.");
    EXPECT_EQ(Reports()[1], "Trying to execute non-existing script.");
}

TEST_F(ScriptExecuteTest, ExecuteExtRanges)
{
    const RValue f = Method(Recorder, -1);
    using V = std::vector<double>;
    // The optional values are a base offset and a count. On {1, 2, 3}, offset 1 with count 1
    // passes {2}; offset 3 equals the length and is still valid but passes nothing; a negative
    // count passes nothing; offsets 4 and -1 are refused.
    const struct {
        std::vector<RValue> extra;
        V expected;
        const char* report;
    } rows[] = {
        {{}, V{1, 2, 3}, nullptr},
        {{R(3)}, V{}, nullptr},
        {{R(1), R(1)}, V{2}, nullptr},
        {{R(1), R(-4)}, V{}, nullptr},
        {{R(4)}, V{}, "array base offset 4 is out of range 0..3"},
        {{R(-1)}, V{}, "array base offset -1 is out of range 0..3"},
    };
    for (const auto& row : rows) {
        ClearReports();
        // The -1 marker tells a callee that never ran from one that ran with no arguments, since
        // Recorder clears the list.
        s_seen = {-1};
        std::vector<RValue> args = {f, A({R(1), R(2), R(3)})};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        Call("script_execute_ext", args);
        if (row.report) {
            ASSERT_EQ(Reports().size(), 1u);
            EXPECT_EQ(Reports()[0], row.report);
            EXPECT_EQ(s_seen, V{-1}) << "nothing is called";
        } else {
            EXPECT_TRUE(Reports().empty());
            EXPECT_EQ(s_seen, row.expected);
        }
    }
    s_seen = {-1};
    Call("script_execute_ext", {f});
    EXPECT_EQ(s_seen, V{});
    ClearReports();
    Call("script_execute_ext", {f, R(5)});
    // With an offset given, the value that is not an array counts as length 0, so the offset is
    // what gets reported, not the type as in the call before.
    Call("script_execute_ext", {f, R(5), R(1)});
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0], "script_execute_ext : argument 2 is not an array");
    EXPECT_EQ(Reports()[1], "array base offset 1 is out of range 0..0");

    // The callee grows the array it was handed (ASan: its copies stay valid),
    // and a list longer than the stack block takes the nursery.
    RValue array = A({R(1), R(2)});
    // The array grows from 2 to 66 elements during the call, yet the callee must still see the two
    // it was given.
    s_pushTarget = &array;
    Call("script_execute_ext", {f, array});
    // Cleared before the next call, or Recorder would go on pushing to this array.
    s_pushTarget = nullptr;
    EXPECT_EQ(s_seen, (V{1, 2}));
    std::vector<RValue> many;
    for (int k = 0; k < 300; ++k)
        many.push_back(R(k));
    // Of 300 elements, offset 10 leaves 290, the last of them 299.
    Call("script_execute_ext", {f, A(many), R(10)});
    ASSERT_EQ(s_seen.size(), 290u);
    EXPECT_EQ(s_seen.back(), 299);
}

TEST_F(ScriptExecuteTest, NamesAndExistence)
{
    const int32_t position = Code_ScriptAdd("qfl_Script_Ctor", Constructor);
    EXPECT_EQ(Text(Call("script_get_name", {R(-1)})), "<undefined>");
    // The count is the first index past the built-ins: it is unknown, while -1 is undefined.
    EXPECT_EQ(Text(Call("script_get_name", {R(Code_FunctionBuiltinCount())})), "<unknown>");
    EXPECT_EQ(Text(Call("script_get_name", {R(Index("abs"))})), "abs");
    // A number or a script reference gives the name without its "qfl_Script_" prefix; a method
    // value made from the same script keeps the full name, and a native method has none and gives
    // undefined.
    EXPECT_EQ(Text(Call("script_get_name", {R(100000 + position)})), "Ctor");
    EXPECT_EQ(Text(Call("script_get_name", {RValue::Ref(REF_TAG_SCRIPT, 100000 + position)})), "Ctor");
    RValue method = Call("method", {RValue::Undefined(), R(100000 + position)});
    EXPECT_EQ(Text(Call("script_get_name", {method})), "qfl_Script_Ctor");
    EXPECT_EQ(Call("script_get_name", {Method(Recorder, 0)}).Kind(), VALUE_UNDEFINED);

    ClearReports();
    EXPECT_EQ(CallReal("script_exists", {R(100000 + position)}), 1);
    EXPECT_EQ(CallReal("script_exists", {R(position)}), 1);
    EXPECT_EQ(CallReal("script_exists", {R(100000 + position + 1)}), 0);
    EXPECT_EQ(CallReal("script_exists", {RValue::Undefined()}), 0);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ScriptExecuteTest, AssetQueries)
{
    Sprite_AddEmpty("spr_a");
    Sprite_AddEmpty("spr_b");
    // Types without assets here, and numbers that are no type, still give an array of length 0, so
    // a caller can loop over the answer without checking it.
    for (double type : {12.0, 99.0, -1.0, 2.0}) {
        RValue none = Call("asset_get_ids", {R(type)});
        ASSERT_EQ(none.Kind(), VALUE_ARRAY);
        EXPECT_EQ(none.arr->length, 0) << type;
    }
    RValue sprites = Call("asset_get_ids", {R(1)});
    ASSERT_EQ(sprites.arr->length, 2);
    EXPECT_EQ(sprites.arr->items[1].Kind(), VALUE_REF);
    // Comparing v64 checks the tag and the index of the reference in one go.
    EXPECT_EQ(sprites.arr->items[1].v64, RValue::Ref(0x1000001, 1).v64);

    RValue unknown = Call("asset_get_index", {Str("nothing")});
    EXPECT_EQ(unknown.Kind(), VALUE_REAL);
    EXPECT_EQ(unknown.real, -1);
    RValue found = Call("asset_get_index", {Str("spr_b")});
    EXPECT_EQ(found.v64, RValue::Ref(0x1000001, 1).v64);
    // A reference passed instead of a name answers its own index without a lookup: there is no
    // asset 7 here. An instance reference is no asset and gives -1.
    EXPECT_EQ(CallReal("asset_get_index", {RValue::Ref(0x1000004, 7)}), 7);
    EXPECT_EQ(CallReal("asset_get_index", {RValue::Ref(REF_TAG_INSTANCE, 100001)}), -1);

    EXPECT_EQ(CallReal("asset_get_type", {Str("spr_a")}), 1);
    EXPECT_EQ(CallReal("asset_get_type", {Str("abs")}), 5);
    EXPECT_EQ(CallReal("asset_get_type", {Str("nothing")}), -1);
    // The type comes from the low part of the reference's tag: 0x100000D gives 0xD = 13, just as
    // the sprite tag 0x1000001 goes with type 1. No asset has to exist for it.
    EXPECT_EQ(CallReal("asset_get_type", {RValue::Ref(0x100000D, 0)}), 13);
    EXPECT_EQ(CallReal("asset_get_type", {RValue::Ref(REF_TAG_INSTANCE, 100001)}), -1);
}

}  // namespace
