// The string built-ins through the function table: one table per group of
// cases, then the walks and the locale-independent number formatting.
#include "Function_TestSupport.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Support/Support_Utf8Text.h"

#include <clocale>
#include <cstring>
#include <random>

namespace {

// Calls built-ins by name through the fixture's Call and compares both the returned value and the
// reports that the call left behind. The table tests turn each result into text with Show, so one
// string comparison checks kind and content together. Split and replace are also run on generated
// texts against two slow reference walks, and the callback test gathers its calls in a global
// list. Reports pile up until ClearReports, so a test that checks them has to clear them before
// the calls it means to judge.
RValue R(double d) { return RValue::Real(d); }

// Wraps the base fixture with the error-on-warning setting switched on. It is set after the base
// SetUp and cleared before the base TearDown, so it does not carry over from one test to the next.
class StringBuiltins : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Code_SetErrorOnWarning(true);
    }
    void TearDown() override
    {
        Code_SetErrorOnWarning(false);
        BuiltinTest::TearDown();
    }
};

// Renders a value so that its kind stays visible: the real 5 shows as 5 and the string "5" as <5>,
// which lets a table tell the two apart. Arrays recurse, so a split result reads [<a>,<b>], and a
// null array pointer shows as [] like an empty one. A kind without its own case prints its number
// rather than failing.
std::string Show(const RValue& v)
{
    char buffer[64];
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL: std::snprintf(buffer, sizeof buffer, "%g", v.real); return buffer;
    case VALUE_BOOL: return v.real != 0 ? "true" : "false";
    case VALUE_STRING: return std::string("<") + Value_StringText(&v) + ">";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_ARRAY: {
        std::string s = "[";
        for (int32_t i = 0; v.arr && i < v.arr->length; ++i)
            s += (i ? "," : "") + Show(v.arr->items[i]);
        return s + "]";
    }
    default: return "kind" + std::to_string(v.kind & KIND_MASK);
    }
}

// One call with its expected outcome. The result is in Show's notation, and reports defaults to 0,
// so a row that leaves it out asserts that the call stays silent.
struct Case {
    const char* name;
    std::vector<RValue> args;
    std::string result;
    size_t reports = 0;
};

class StringTable : public StringBuiltins {
protected:
    // Clears the reports before each case, so the count belongs to that call alone. A mismatch
    // does not stop the loop; the message carries the built-in's name and first argument to
    // identify the row.
    void Run(std::vector<Case>& cases)
    {
        for (Case& c : cases) {
            ClearReports();
            RValue r = Call(c.name, c.args);
            EXPECT_EQ(Show(r), c.result) << c.name << " " << (c.args.empty() ? "" : Show(c.args[0]));
            EXPECT_EQ(Reports().size(), c.reports) << c.name << " " << Show(r);
        }
    }
};

TEST_F(StringTable, CharactersSearchingAndCase)
{
    // Positions count characters from 1, so the euro sign in "a€" is at 2 although it takes three
    // bytes. Edges differ by function: string_ord_at on "abc" gives 0 at position 4 but -1 at 5,
    // while string_byte_at clamps 100 to the last byte. A negative count in string_delete runs
    // backwards, so position 3 with -2 removes characters 2 and 3. Matches in string_count may
    // overlap. Some literals are split after a hex escape because a following digit or letter a to
    // f would be read as part of the escape.
    std::vector<Case> cases = {
        {"string_length", {Str("h\xC3\xA9llo")}, "5"},
        {"string_byte_length", {Str("h\xC3\xA9llo")}, "6"},
        {"string_length", {R(12)}, "2"},
        {"string_char_at", {Str("abc"), R(0)}, "<a>"},
        {"string_char_at", {Str("abc"), R(1)}, "<a>"},
        {"string_char_at", {Str("abc"), R(4)}, "<>"},
        {"string_char_at", {Str("abc"), R(9)}, "<>"},
        {"string_char_at", {Str("a\xE2\x82\xAC"), R(2)}, "<\xE2\x82\xAC>"},
        {"string_ord_at", {Str("abc"), R(3)}, "99"},
        {"string_ord_at", {Str("abc"), R(4)}, "0"},
        {"string_ord_at", {Str("abc"), R(5)}, "-1"},
        {"string_ord_at", {Str("\xE2\x82\xAC"), R(1)}, "8364"},
        {"string_ord_at", {Str(""), R(1)}, "0"},
        {"string_ord_at", {Str(""), R(2)}, "-1"},
        {"string_byte_at", {Str("abc"), R(100)}, "99"},
        {"string_byte_at", {Str("abc"), R(-3)}, "97"},
        {"string_byte_at", {Str(""), R(1)}, "0"},
        {"string_set_byte_at", {Str("abc"), R(2), R(0x178)}, "<axc>"},
        {"string_set_byte_at", {Str("abc"), R(4), R(65)}, "<abc>", 1},
        {"string_copy", {Str("hello"), R(2), R(3)}, "<ell>"},
        {"string_copy", {Str("hello"), R(0), R(2)}, "<he>"},
        {"string_copy", {Str("hello"), R(4), R(10)}, "<lo>"},
        {"string_copy", {Str("hello"), R(9), R(1)}, "<>"},
        {"string_delete", {Str("hello"), R(2), R(2)}, "<hlo>"},
        {"string_delete", {Str("hello"), R(-1), R(1)}, "<hell>"},
        {"string_delete", {Str("hello"), R(3), R(-2)}, "<hlo>"},
        {"string_delete", {Str("hello"), R(6), R(1)}, "<hello>", 1},
        {"string_delete", {Str(""), R(1), R(1)}, "<>", 1},
        {"string_insert", {Str("XY"), Str("abc"), R(2)}, "<aXYbc>"},
        {"string_insert", {Str("XY"), Str("abc"), R(0)}, "<XYabc>"},
        {"string_insert", {Str("XY"), Str("abc"), R(10)}, "<abcXY>"},
        {"string_pos", {Str("b"), Str("abcb")}, "2"},
        {"string_pos", {Str(""), Str("abcb")}, "1"},
        {"string_pos", {Str("abcde"), Str("abcb")}, "0"},
        {"string_pos", {Str("\xC3\xA9"), Str("a\xE2\x82\xAC\xC3\xA9")}, "3"},
        {"string_last_pos", {Str("b"), Str("abcb")}, "4"},
        {"string_last_pos", {Str(""), Str("abcb")}, "4"},
        {"string_last_pos", {Str("a"), Str("")}, "0"},
        {"string_pos_ext", {Str("b"), Str("abcb"), R(3)}, "4"},
        {"string_pos_ext", {Str("b"), Str("abcb"), R(-1)}, "0"},
        {"string_pos_ext", {Str("b"), Str("abcb"), R(0)}, "2"},
        {"string_last_pos_ext", {Str("b"), Str("abcb"), R(3)}, "2"},
        {"string_last_pos_ext", {Str("a"), Str("abc"), R(0)}, "1"},
        {"string_last_pos_ext", {Str("c"), Str("abc"), R(10)}, "3"},
        {"string_last_pos_ext", {Str(""), Str("abc"), R(10)}, "4"},
        {"string_count", {Str("aa"), Str("aaaa")}, "3"},
        {"string_count", {Str(""), Str("abc")}, "3"},
        {"string_replace", {Str("a-b-c"), Str("-"), Str("+")}, "<a+b-c>"},
        {"string_replace_all", {Str("a-b-c"), Str("-"), Str("+")}, "<a+b+c>"},
        {"string_replace_all", {Str("abc"), Str(""), Str("+")}, "<abc>"},
        {"string_starts_with", {Str("abc"), Str("ab")}, "true"},
        {"string_starts_with", {Str("abc"), Str("")}, "true"},
        {"string_starts_with", {Str("a"), Str("ab")}, "false"},
        {"string_ends_with", {Str("abc"), Str("bc")}, "true"},
        {"string_ends_with", {Str("abc"), Str("abcd")}, "false"},
        {"string_digits", {Str("a1\xC3\xA9" "2b")}, "<12>"},
        {"string_letters", {Str("a1\xC3\xA9" "2b")}, "<ab>"},
        {"string_lettersdigits", {Str("a1-2b")}, "<a12b>"},
        {"string_repeat", {Str("ab"), R(3)}, "<ababab>"},
        {"string_repeat", {Str("ab"), R(0)}, "<>"},
        {"string_lower", {Str("\xC3\x80" "B")}, "<\xC3\xA0" "b>"},
        {"string_upper", {Str("\xC3\xA0" "b")}, "<\xC3\x80" "B>"},
    };
    Run(cases);
}

TEST_F(StringTable, BuildingSplittingTrimming)
{
    // The rows pin easily confused neighbours. With one argument string returns "{0}" untouched,
    // and "{{0}}" with a value becomes {0} there but {4} through @@string@@. In string_concat_ext,
    // offset -1 with length -2 starts at the last item and goes back, giving "c2". For
    // string_split_ext the order of delimiters decides: at the "ab" in "xaby", listing "ab" first
    // leaves "y", listing "a" first leaves "by". Splitting the real 5 by an empty delimiter keeps
    // it a real, hence [5] without angle brackets.
    std::vector<Case> cases = {
        {"string", {R(12)}, "<12>"},
        {"string", {Str("{0}-{1}"), R(4), Str("x")}, "<4-x>"},
        {"string", {Str("{{0}}"), R(4)}, "<{0}>"},
        {"string", {Str("{0}")}, "<{0}>"},
        {"@@string@@", {Str("{{0}}"), R(4)}, "<{4}>"},
        {"string_ext", {Str("a{{b"), A({})}, "<a{{b>"},
        {"string_ext", {Str("a{{b"), A({R(1)})}, "<a{b>"},
        {"string_ext", {Str("{0}+{1}"), A({R(1), Str("z")})}, "<1+z>"},
        {"string_ext", {R(1), A({})}, "undefined", 1},
        {"string_ext", {Str("a"), R(1)}, "undefined", 1},
        {"string_format", {R(3.14159), R(5), R(2)}, "<    3.14>"},
        {"string_format", {R(7), R(3), R(0)}, "<  7>"},
        {"string_format", {Str("s"), R(3), R(0)}, "<s>"},
        {"string_format", {R(-2.5), R(-1), R(-1)}, "<-2>"},
        {"string_concat", {}, "undefined", 1},
        {"string_concat", {Str("a"), R(1), Str("b")}, "<a1b>"},
        {"string_concat_ext", {A({Str("a"), R(2), Str("c")}), R(-1), R(-2)}, "<c2>"},
        {"string_concat_ext", {A({Str("a")}), R(3)}, "undefined", 1},
        {"string_join", {Str(","), R(1), R(2), R(3)}, "<1,2,3>"},
        {"string_join", {Str(",")}, "<>"},
        {"string_join_ext", {Str("-"), A({R(1), R(2), R(3)}), R(1)}, "<2-3>"},
        {"string_join_ext", {Str("-"), R(1)}, "undefined", 1},
        {"string_split", {Str("a,b,,c"), Str(",")}, "[<a>,<b>,<>,<c>]"},
        {"string_split", {Str("a,b,,c"), Str(","), RValue::Bool(true)}, "[<a>,<b>,<c>]"},
        {"string_split", {Str("a,b,,c"), Str(","), RValue::Bool(false), R(1)}, "[<a>,<b,,c>]"},
        {"string_split", {Str(""), Str(",")}, "[<>]"},
        {"string_split", {Str(""), Str(","), RValue::Bool(true)}, "[]"},
        {"string_split", {R(5), Str("")}, "[5]"},
        {"string_split", {Str("a,b"), Str(","), RValue::Bool(false), R(0)}, "[<a,b>]"},
        {"string_split_ext", {Str("a-b_c"), A({Str("-"), Str("_")})}, "[<a>,<b>,<c>]"},
        {"string_split_ext", {Str("xaby"), A({Str("ab"), Str("a")})}, "[<x>,<y>]"},
        {"string_split_ext", {Str("xaby"), A({Str("a"), Str("ab")})}, "[<x>,<by>]"},
        {"string_split_ext", {Str("a-b"), R(1)}, "[]", 1},
        {"string_trim", {Str("\xE3\x80\x80\t in ner \t\xE3\x80\x80")}, "<in ner>"},
        {"string_trim", {Str(" \t ")}, "<>"},
        {"string_trim_start", {Str("  ab  ")}, "<ab  >"},
        {"string_trim_end", {Str("  ab  ")}, "<  ab>"},
        {"string_trim_start", {Str("xxabxx"), A({Str("x")})}, "<abxx>"},
        {"string_trim", {Str("xyabyx"), A({Str("x"), Str("y")})}, "<ab>"},
        {"string_trim", {Str("xxabxx"), A({Str(""), Str("x")})}, "<ab>"},
        {"string_trim_end", {Str("abxx"), A({R(1)})}, "undefined", 1},
        {"string_trim", {Str("a"), A({}), R(1)}, "undefined", 1},
        {"string_hash_to_newline", {Str("a#b")}, "<a\r\nb>"},
        {"string_hash_to_newline", {Str("a\\#b")}, "<a#b>"},
        {"string_hash_to_newline", {Str("a\\b")}, "<a\\b>"},
    };
    Run(cases);
    // Run clears before a case, not after it, so the list is emptied here to hold just the next
    // two calls. The table only counts reports; this part pins their exact wording.
    ClearReports();
    Call("string_trim_start", {Str("a"), A({}), R(1)});
    Call("string_trim_end", {Str("a"), A({R(1)})});
    EXPECT_EQ(Reports(), (std::vector<std::string>{"string_trim_start:: function expects either 1 or 2 arguments",
                                                   "string_trim_end :: argument1 should be an array of strings"}));
}

// The scans of string_split and string_replace_all against a plain walk of
// one character at a time over seeded texts: delimiters inside malformed
// characters (a lead byte swallowing an ASCII byte) must stay unmatched.
std::vector<std::string> WalkSplit(const std::string& text, const std::string& d, bool removeEmpty, double maxSplits)
{
    // The delimiter must not be empty: an empty one would match at every step without moving p.
    // The caller builds it from non-empty pieces.
    std::vector<std::string> out;
    const char* t = text.c_str();
    // Start of the piece being collected; it moves only when a delimiter is matched, while p moves
    // on every step.
    const char* cut = t;
    const char* p = t;
    size_t remaining = text.size();
    double splits = 0;
    // An empty piece arises from adjacent delimiters or one at either end of the text, and is
    // dropped only when removeEmpty is set.
    auto add = [&](const char* a, const char* b) {
        if (b > a || !removeEmpty)
            out.emplace_back(a, b);
    };
    while (remaining >= d.size()) {
        // The comparison is made only where a character starts, which is what keeps a delimiter
        // byte inside a longer character from matching.
        if (std::memcmp(p, d.data(), d.size()) == 0) {
            add(cut, p);
            p += d.size();
            remaining -= d.size();
            cut = p;
            // A match uses up one split even when its piece was empty and dropped. With ",a,b",
            // removeEmpty and a limit of 1, the leading comma spends the limit and the result is
            // the single piece "a,b".
            if (++splits >= maxSplits)
                break;
        } else {
            const char* next = UTF8_NextChar(p);
            remaining -= size_t(next - p);
            p = next;
        }
    }
    // The tail is added after the loop in every case: it is the whole text when nothing matched,
    // and keeps its remaining delimiters when the limit ended the walk.
    add(cut, t + text.size());
    return out;
}

// Same walk as WalkSplit, with r marking the start of text not yet copied. For "a,b" with ","
// replaced by "<>", the match copies "a" and "<>", and the final append adds "b". Inserted text
// goes only to out and is therefore not searched again. The search string must not be empty, or q
// would stop advancing.
std::string WalkReplace(const std::string& text, const std::string& search, const std::string& with)
{
    std::string out;
    const char* q = text.c_str();
    const char* r = q;
    const char* end = q + text.size();
    while (size_t(end - q) >= search.size()) {
        if (std::memcmp(q, search.data(), search.size()) == 0) {
            out.append(r, q);
            out += with;
            q += search.size();
            r = q;
        } else {
            q = UTF8_NextChar(q);
        }
    }
    out.append(r, end);
    return out;
}

TEST_F(StringBuiltins, SplitAndReplaceAllMatchACharacterWalk)
{
    // Mixes whole characters with lone lead bytes and a stray continuation byte, so joining pieces
    // at random produces both valid and malformed sequences. The comma is listed twice to make it
    // more frequent. No piece contains a zero byte, which matters because the texts are passed on
    // through c_str.
    static const char* const kPieces[] = {",", ",", ";", "ab", "a", "\xC3\xA9", "\xC3", "\xE2\x82\xAC", "\xE2,", "\xF0",
                                          "\x80", "xyzzy0123456789", " "};
    // The fixed seed and plain modulo give the same sequence on every run, so the round number in
    // a failure message is enough to find the case again.
    std::mt19937 random(91);
    auto pick = [&] { return std::string(kPieces[random() % (sizeof kPieces / sizeof kPieces[0])]); };
    for (int round = 0; round < 400; ++round) {
        std::string text;
        // Draws 0 to 39 pieces, so empty texts occur as well.
        for (int n = int(random() % 40); n > 0; --n)
            text += pick();
        std::string d = pick();
        // In about a third of the rounds the delimiter consists of two pieces, which can itself
        // form or break a multi-byte character.
        if (random() % 3 == 0)
            d += pick();
        const bool removeEmpty = random() % 2 != 0;
        // Two rounds in three use a limit that texts of this size cannot reach; the others stop
        // after 1 to 4 splits.
        const double maxSplits = random() % 3 ? 2147483647.0 : double(1 + random() % 4);
        RValue split = Call("string_split", {Str(text.c_str()), Str(d.c_str()), RValue::Bool(removeEmpty), R(maxSplits)});
        ASSERT_EQ(split.Kind(), VALUE_ARRAY);
        const std::vector<std::string> want = WalkSplit(text, d, removeEmpty, maxSplits);
        // Asserted rather than expected, because the loop below indexes the result by the size of
        // want.
        ASSERT_EQ(size_t(split.arr->length), want.size()) << round;
        for (size_t i = 0; i < want.size(); ++i) {
            const RValue& piece = split.arr->items[i];
            EXPECT_EQ(std::string(Value_StringText(&piece)), want[i]) << round;
            // The text comparison stops at the first zero byte, so the stored length is checked
            // separately; a piece with the right text but a wrong length would pass the line
            // above.
            EXPECT_EQ(piece.str->Length(), want[i].size()) << round;
        }
        RValue replaced = Call("string_replace_all", {Str(text.c_str()), Str(d.c_str()), Str("<>")});
        EXPECT_EQ(std::string(Value_StringText(&replaced)), WalkReplace(text, d, "<>")) << round;
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(StringBuiltins, FormatIgnoresTheProcessNumericLocale)
{
    // Returns null when the German locale is not installed. The check then runs under the current
    // locale and still has to hold, though only with the locale in force could a decimal comma,
    // "3,5", show up.
    const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    RValue r = Call("string_format", {R(3.5), R(1), R(1)});
    EXPECT_STREQ(Value_StringText(&r), "3.5");
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    if (set)
        std::setlocale(LC_NUMERIC, "C");
}

// Global because Note is a plain function and cannot capture a local list; it has to be cleared
// before each walk.
std::vector<std::string> g_calls;
// Callback that logs the character followed by its position, so "b" at position 2 becomes "b2".
// One string per call lets a single comparison check characters, positions and order.
void Note(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%g", args[1].real);
    g_calls.push_back(std::string(Value_StringText(&args[0])) + buffer);
    result.FromReal(0);
}

TEST_F(StringBuiltins, ForeachWalksCharactersBothWays)
{
    RValue f;
    f.FromObject(Function_CreateNative(Note, -1, false));
    // The optional arguments after the callback, start position and then count, with the calls
    // they should cause.
    struct Walk {
        std::vector<RValue> extra;
        std::vector<std::string> calls;
    };
    // Start -1 means the last character and a negative count walks backwards, so -1 with -2 visits
    // c3 and b2. Start 0 acts like 1, and a count of -5 from position 3 simply ends at the first
    // character.
    const std::vector<Walk> walks = {
        {{}, {"a1", "b2", "c3"}},
        {{R(-1), R(-2)}, {"c3", "b2"}},
        {{R(0)}, {"a1", "b2", "c3"}},
        {{R(2), R(1)}, {"b2"}},
        {{R(3), R(-5)}, {"c3", "b2", "a1"}},
    };
    for (const Walk& w : walks) {
        g_calls.clear();
        std::vector<RValue> args = {Str("abc"), f};
        args.insert(args.end(), w.extra.begin(), w.extra.end());
        Call("string_foreach", args);
        EXPECT_EQ(g_calls, w.calls);
    }
    g_calls.clear();
    // Positions count characters, not bytes: the six bytes here are three characters, so the
    // backward walk reports 3, 2, 1.
    Call("string_foreach", {Str("\xC3\xA9\xE2\x82\xAC" "x"), f, R(-1), R(-3)});
    EXPECT_EQ(g_calls, (std::vector<std::string>{"x3", "\xE2\x82\xAC" "2", "\xC3\xA9" "1"}));
    ClearReports();
    Call("string_foreach", {Str(""), f});
    // An empty text has no valid start position, so the default start already draws the report.
    // The expected text includes its trailing newline.
    EXPECT_EQ(Reports(), std::vector<std::string>{"string_foreach :: index is not within the string bounds.\n"});
}

// ---- Weak references ----

TEST_F(StringBuiltins, WeakReferences)
{
    RValue object;
    ZRObjectBase* target = Value_MakeStruct(&object);
    RValue weak = Call("weak_ref_create", {object});
    // Compares the whole kind field without the mask, so extra bits in it would fail the test too.
    ASSERT_EQ(weak.kind, static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(Show(Call("weak_ref_alive", {weak})), "true");
    // A value that is not a weak reference yields undefined, which is distinct from the false of a
    // dead one.
    EXPECT_EQ(Show(Call("weak_ref_alive", {R(5)})), "undefined");

    RValue other;
    Value_MakeStruct(&other);
    // This reference keeps its target throughout, so the cases below can combine one live and one
    // dead reference.
    RValue weak2 = Call("weak_ref_create", {other});
    // The collector clears a freed target; stand in for it on one reference.
    static_cast<CWeakRef*>(weak.obj)->SetTarget(nullptr);
    (void)target;
    EXPECT_EQ(Show(Call("weak_ref_alive", {weak})), "false");
    struct AnyCase {
        std::vector<RValue> args;
        std::string result;
    };
    // Here weak is dead and weak2 alive. Offsets count from 0: offset 1 in {weak2, weak} sees only
    // the dead one. Offset -1 with length 2 does not mean the last element; the range covers -1
    // and 0, so only index 0 decides, giving true for {weak2, weak} and false for {weak, weak2}.
    // An entry that is no reference, or an offset past the end, gives undefined.
    const std::vector<AnyCase> cases = {
        {{A({weak, weak2})}, "true"},       {{A({weak, weak})}, "false"},
        {{A({weak, R(5)})}, "undefined"},   {{A({weak, weak2}), R(1)}, "true"},
        {{A({weak2, weak}), R(1)}, "false"}, {{A({weak2, weak}), R(-1), R(2)}, "true"},
        {{A({weak, weak2}), R(-1), R(2)}, "false"}, {{A({weak}), R(1)}, "undefined"},
    };
    for (const AnyCase& c : cases)
        EXPECT_EQ(Show(Call("weak_ref_any_alive", c.args)), c.result) << Show(c.args[0]);

    ClearReports();
    // An array that held an element and lost it gives undefined silently, whereas the array
    // created empty further down is reported as invalid.
    RValue emptied = A({R(1)});
    Call("array_pop", {emptied});
    EXPECT_EQ(Show(Call("weak_ref_any_alive", {emptied})), "undefined");
    EXPECT_TRUE(Reports().empty());
    Call("weak_ref_any_alive", {A({})});
    Call("weak_ref_any_alive", {R(1)});
    Call("weak_ref_any_alive", {});
    Call("weak_ref_create", {R(123456)});
    Call("weak_ref_create", {});
    Call("weak_ref_alive", {});
    // Each of the six calls above leaves exactly one message, compared in call order, so moving a
    // call means moving its line here.
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "array passed to weak_ref_any_alive is invalid",
                             "first argument to weak_ref_any_alive is not an array",
                             "incorrect number of arguments to weak_ref_any_alive",
                             "invalid argument passed to weak_ref_create",
                             "incorrect number of arguments to weak_ref_create",
                             "incorrect number of arguments to weak_ref_alive",
                         }));
}

}  // namespace
