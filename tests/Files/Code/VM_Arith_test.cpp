// The arithmetic, logic and conversion instructions, run one at a time over a
// small operand stack: results by pair, the error texts by handler and
// operand position, and the load-time check's verdict on each form.
#include "BytecodeAssembler.h"
#include "Code_TestSupport.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/VM_Arith.h"
#include "Files/Code/VM_Frame.h"
#include "Files/Code/VM_Handlers.h"
#include "Files/Code/VM_Verify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using A = BytecodeAssembler;

namespace {

// An operand as pushed: its type code, and for `.v` the kind.
struct Opd {
    // The same code goes into the instruction word's type nibble and selects the case in Push, so
    // an operand and the word that reads it cannot disagree.
    uint32_t type;
    // Read only when type is A::V. The raw factories below pass 0 here, and Push ignores it for
    // them.
    uint32_t kind = VALUE_REAL;
    // Carries `.d`, `.f` and the real and bool kinds of `.v`. A float is widened on the way in and
    // narrowed again by Push.
    double d = 0;
    int64_t i = 0;
    const char* s = nullptr;
};
// The factories fill the struct by position (type, kind, d, i, s), so the integer ones pass a 0
// for d first: L(5) becomes type L, kind 0, d 0, i 5. Changing the field order would put values
// into the wrong member.
Opd D(double v) { return {A::D, 0, v}; }
Opd F(float v) { return {A::F, 0, v}; }
Opd I(int32_t v) { return {A::I, 0, 0, v}; }
Opd L(int64_t v) { return {A::L, 0, 0, v}; }
// Takes an int32 rather than a bool, so that rows can push a raw `.b` other than 0 and 1, such as
// B(7).
Opd B(int32_t v) { return {A::B, 0, 0, v}; }
Opd S(const char* t) { return {A::S, 0, 0, 0, t}; }
Opd VD(double v) { return {A::V, VALUE_REAL, v}; }
// A bool kind keeps its payload in the real member, hence the double.
Opd VB(double v) { return {A::V, VALUE_BOOL, v}; }
Opd VI(int32_t v) { return {A::V, VALUE_INT32, 0, v}; }
Opd VL(int64_t v) { return {A::V, VALUE_INT64, 0, v}; }
Opd VS(const char* t) { return {A::V, VALUE_STRING, 0, 0, t}; }
// The payload stays zero, except that Push builds an actual array for VALUE_ARRAY.
Opd VK(uint32_t kind) { return {A::V, kind}; }  // undefined, ptr, unset, malformed kinds

// An expected result: raw by type, or a value of a kind; error: the reports.
struct Want {
    // Picks the case in Check, and in ResultsByPair is also compared with the type that
    // VM_ArithResultType predicts.
    uint32_t type;
    uint32_t kind = VALUE_REAL;
    double d = 0;
    int64_t i = 0;
    const char* s = nullptr;
};
// Names starting with R expect a raw stack entry, those starting with W a 16-byte value whose kind
// must match too. The fields are filled by position, as for Opd.
Want RD(double v) { return {A::D, 0, v}; }
Want RI(int32_t v) { return {A::I, 0, 0, v}; }
Want RL(int64_t v) { return {A::L, 0, 0, v}; }
Want RB(int32_t v) { return {A::B, 0, 0, v}; }
Want RS(const char* t) { return {A::S, 0, 0, 0, t}; }
Want WD(double v) { return {A::V, VALUE_REAL, v}; }
Want WB(double v) { return {A::V, VALUE_BOOL, v}; }
Want WI(int32_t v) { return {A::V, VALUE_INT32, 0, v}; }
Want WL(int64_t v) { return {A::V, VALUE_INT64, 0, v}; }
Want WS(const char* t) { return {A::V, VALUE_STRING, 0, 0, t}; }

// Runs parallel to the names in OpcodeOf: "xor" is at index 9 and so maps to 16. A new instruction
// needs an entry at the same index in both arrays and a higher loop bound.
constexpr uint32_t kOpcodes[] = {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
uint32_t OpcodeOf(const std::string& m)
{
    static const char* const names[] = {"conv", "mul", "div", "rem", "mod", "add", "sub",
                                        "and",  "or",  "xor", "neg", "not", "shl", "shr"};
    for (int k = 0; k < 14; ++k)
        if (m == names[k])
            return kOpcodes[k];
    // An unknown mnemonic gives 0, which is not among kOpcodes.
    return 0;
}

// At file scope because the hook lambda in SetUp captures nothing. While false, handler errors are
// recorded and the handler carries on; when true, they leave the handler as an exception.
bool s_throwOnVMError = false;

// Drives single handlers without an interpreter loop: Word encodes the instruction, Push lays the
// operands on m_stack, RunWord calls the handler through the table, and Check reads the result and
// releases it. Reports raised on the way are collected by the hook that SetUp installs.
class VMArithTest : public ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        // Parse reports are recorded and go on; the first handler error ends
        // the instruction, as the error box's abort does.
        m_hook = Error_SetHook([](const char* text) {
            // Recorded before the throw, so a test can still read the text after catching the
            // exception.
            RecordedReports().emplace_back(text);
            // 17 is the length of "unable to convert". Parse reports start with it and never
            // throw, which lets a handler go on to its own error after a failed parse.
            if (s_throwOnVMError && std::strncmp(text, "unable to convert", 17) != 0)
                throw ZRQFLException(RValue::Undefined());
        });
        Error_SetSuppressed(false);
        Error_SetPending(false);
    }
    // The flag is a file static and outlives the fixture, so it is reset here. A test that ends
    // early through an ASSERT would otherwise pass throwing on to the next one.
    void TearDown() override
    {
        Error_SetHook(m_hook);
        s_throwOnVMError = false;
        Error_SetSuppressed(false);
        ValueTest::TearDown();
    }

    // Used from the end downwards, as the handlers expect. Top is one past the last byte, and the
    // largest entry is 16 bytes, so two operands take at most 32 of the 256.
    uint8_t m_stack[256] = {};
    uint8_t* Top() { return m_stack + sizeof m_stack; }

    // Lowers sp by the size of the entry, 4, 8 or 16 bytes, writes it there and returns the new
    // sp. Strings and arrays move onto the stack with their reference, so whoever consumes the
    // entry has to release it.
    static uint8_t* Push(uint8_t* sp, const Opd& o)
    {
        switch (o.type) {
        case A::D: sp -= 8; std::memcpy(sp, &o.d, 8); break;
        case A::F: { const float f = float(o.d); sp -= 4; std::memcpy(sp, &f, 4); break; }
        case A::I:
        case A::B: { const int32_t v = int32_t(o.i); sp -= 4; std::memcpy(sp, &v, 4); break; }
        case A::L: sp -= 8; std::memcpy(sp, &o.i, 8); break;
        case A::S: {
            // A raw `.s` entry is only the string pointer. MakeUnset then empties the local
            // without freeing, which leaves the one reference with the stack slot.
            RValue v = Str(o.s);
            sp -= 8;
            std::memcpy(sp, &v.str, 8);
            v.MakeUnset();
            break;
        }
        default: {
            RValue v;
            // All 16 bytes are copied to the stack, flags included, so every member has to be set
            // before the copy.
            v.flags = 0;
            switch (o.kind) {
            case VALUE_REAL:
            case VALUE_BOOL: v.real = o.d; v.kind = o.kind; break;
            // The whole 64-bit payload is cleared first, so the half that v32 does not cover holds
            // no leftover bits.
            case VALUE_INT32: v.v64 = 0; v.v32 = int32_t(o.i); v.kind = o.kind; break;
            case VALUE_INT64: v.v64 = o.i; v.kind = o.kind; break;
            case VALUE_STRING: v = Str(o.s); break;
            // The kind is set to undefined first, so Value_MakeArray starts from a value that
            // holds nothing.
            case VALUE_ARRAY: v.kind = VALUE_UNDEFINED; Value_MakeArray(&v); break;
            // The kind word is stored as given, even when it is no known kind. The error tests
            // need this to push kinds such as 14 or 0x1000000.
            default: v.v64 = 0; v.kind = o.kind; break;
            }
            sp -= 16;
            std::memcpy(sp, static_cast<void*>(&v), 16);
            v.MakeUnset();  // the stack holds the reference
            break;
        }
        }
        return sp;
    }

    // Runs word over left (deeper) and right; answers the new stack pointer.
    uint8_t* RunWord(uint32_t word, const Opd& left, const Opd& right, bool unary)
    {
        uint8_t* sp = Top();
        // For neg, not and conv the left operand is never pushed, so the empty Opd in their rows
        // does not reach the stack.
        if (!unary)
            sp = Push(sp, left);
        // Pushed last, so it lies at sp and is the operand the word's first type nibble describes.
        sp = Push(sp, right);
        // Zeroed anew for each run, so an instruction that ended the code leaves no trace in the
        // next.
        VMExec vm{};
        return VM_Handlers[VM_Opcode(word)](word, sp, nullptr, &vm);
    }

    // Reads and releases the result at sp; a description of any mismatch.
    static std::string Check(uint8_t* sp, const Want& w)
    {
        char buffer[200];
        switch (w.type) {
        case A::D: {
            double d;
            std::memcpy(&d, sp, 8);
            // NaN counts as equal to NaN here. The compare takes 0 and -0 as the same, whereas the
            // `.v` branch below also compares the sign. On a mismatch the comma operator fills the
            // buffer and then returns it as the string.
            if (!(d == w.d || (std::isnan(d) && std::isnan(w.d))))
                return std::snprintf(buffer, sizeof buffer, "real %.17g, want %.17g", d, w.d), buffer;
            return {};
        }
        case A::I:
        // Compared as a full int32, so RB(1) asks for exactly 1 and not just any non-zero value.
        case A::B: {
            int32_t v;
            std::memcpy(&v, sp, 4);
            if (v != w.i)
                return std::snprintf(buffer, sizeof buffer, "int %d, want %lld", v, (long long)w.i), buffer;
            return {};
        }
        case A::L: {
            int64_t v;
            std::memcpy(&v, sp, 8);
            if (v != w.i)
                return std::snprintf(buffer, sizeof buffer, "int64 %lld, want %lld", (long long)v, (long long)w.i), buffer;
            return {};
        }
        case A::S: {
            // The raw pointer is wrapped in a string value so that FreeValue can drop the
            // reference the stack slot held. The text is copied out before that, and a null string
            // or null text reads as empty.
            RValue v;
            v.flags = 0;
            v.kind = VALUE_STRING;
            std::memcpy(&v.str, sp, 8);
            const std::string text = v.str && v.str->text ? v.str->text : "";
            v.FreeValue();
            v.MakeUnset();
            return text == w.s ? std::string() : "string '" + text + "', want '" + w.s + "'";
        }
        default: {
            RValue v;
            // The local takes over the slot's reference along with the bytes, so the slot must not
            // be read as a live value afterwards.
            std::memcpy(static_cast<void*>(&v), sp, 16);
            std::string problem;
            // Tested first, because the payload can only be interpreted once the kind is the
            // expected one. For kinds without a branch below, the kind alone decides.
            if (v.kind != w.kind)
                problem = "kind " + std::to_string(v.kind) + ", want " + std::to_string(w.kind);
            else if (w.kind == VALUE_STRING)
                problem = std::string(v.str->text) == w.s ? "" : std::string("text ") + v.str->text;
            else if (w.kind == VALUE_INT32 && v.v32 != w.i)
                problem = "int32 " + std::to_string(v.v32);
            else if (w.kind == VALUE_INT64 && v.v64 != w.i)
                problem = "int64 " + std::to_string(v.v64);
            else if ((w.kind == VALUE_REAL || w.kind == VALUE_BOOL) && !(v.real == w.d && std::signbit(v.real) == std::signbit(w.d)))
                problem = "real " + std::to_string(v.real);
            // Reached on a mismatch as well; the description is already a separate string by then.
            v.FreeValue();
            v.MakeUnset();
            return problem;
        }
        }
    }

    // Packs the opcode into the top byte, b into bits 20 to 23 and a into bits 16 to 19. The type
    // of the top operand is a, that of the deeper one, or conv's target, is b. For add on two `.v`
    // (type 5) that is 12, 5, 5, or 0x0C550000.
    static uint32_t Word(const std::string& m, uint32_t a, uint32_t b, uint32_t extra = 0)
    {
        return OpcodeOf(m) << 24 | (b & 0xF) << 20 | (a & 0xF) << 16 | extra;
    }

    // The hook that was active before SetUp, put back by TearDown.
    ErrorHook m_hook = nullptr;
};

struct Row {
    const char* op;
    Opd left;   // unused by neg, not and conv
    Opd right;  // the top operand (conv's source)
    Want want;
    // With 0x8000, shr fills with zeros: I(-8) by 1 is 0xFFFFFFF8 >> 1, or 2147483644. Without it
    // the sign is kept and the result is -4.
    uint32_t extra = 0;      // low bits of the word (shr's bit 15)
    uint32_t convTo = 0;     // conv's target type
};

// Each row must give its value, raise no report and leave the type the load-time check predicts.
// Handler errors do not throw here, so an unexpected one shows up in the report list.
TEST_F(VMArithTest, ResultsByPair)
{
    // Wanted by the row that shifts D(-8) right by D(1). The shift gives -4, its 64 bits read as
    // unsigned are 2^64 - 4, and the nearest double is 2^64. With I(-8) on the left the same -4 is
    // read as 32 bits, giving 4294967292.
    const double two64 = 18446744073709551616.0;
    // Some results differ from plain arithmetic. A `.v` real plus "2.7" adds only 2, so 1.5
    // becomes 3.5. VI(40) plus "2" stays int32, but VI(5) minus "2" turns real. rem truncates its
    // divisor before dividing: -7 by 2.9 is -7 / 2, or -3. The most negative integer divided by -1
    // wraps to itself and its mod is 0. Shift counts wrap at the operand width: I(1) by 33 shifts
    // by 1 and gives 2. A negative repeat count gives an empty string.
    const Row rows[] = {
        // add, sub, mul, div
        {"add", VI(2147483647), VI(1), WI(-2147483647 - 1)},
        {"add", VD(1.5), VS("2.7"), WD(3.5)},
        {"add", VI(40), VS("2"), WI(42)},
        {"add", VL(1), VS("-3"), WL(-2)},
        {"add", VS("ab"), VS("cd"), WS("abcd")},
        {"add", S("x"), S("yz"), RS("xyz")},
        {"add", D(0.5), I(2), RD(2.5)},
        {"add", I(5), L(-7), RL(-2)},
        {"add", L(INT64_MAX), I(1), RL(INT64_MIN)},
        {"sub", VI(5), VS("2"), WD(3)},
        {"sub", I(-2147483647 - 1), I(1), RI(2147483647)},
        {"sub", D(1), S("0.25"), RD(0.75)},
        // a `.v` with an `.i`, either side
        {"add", VD(1.5), I(2), WD(3.5)},
        {"sub", VD(1.5), I(2), WD(-0.5)},
        {"sub", I(2), VD(0.5), WD(1.5)},
        {"mul", I(3), VD(-0.5), WD(-1.5)},
        {"add", VI(2), I(3), WI(5)},
        {"sub", VB(1), I(3), WD(-2)},
        {"sub", I(3), VL(1), WL(2)},
        {"mul", VD(3), VS("ab"), WS("ababab")},
        {"mul", VD(-2), VS("ab"), WS("")},
        {"mul", VI(2), VS("xy"), WS("xyxy")},
        {"mul", I(65536), I(65536), RI(0)},
        {"mul", D(1.5), L(4), RD(6)},
        {"div", I(7), I(2), RI(3)},
        {"div", I(-7), I(2), RI(-3)},
        {"div", I(-2147483647 - 1), I(-1), RI(-2147483647 - 1)},
        {"div", L(INT64_MIN), L(-1), RL(INT64_MIN)},
        {"div", D(1), D(0), RD(std::numeric_limits<double>::infinity())},
        {"div", D(1), I(0), RD(std::numeric_limits<double>::infinity())},
        // rem (the integer quotient), mod
        {"rem", D(7.9), D(2.5), RD(3)},
        {"rem", I(-7), D(2.9), RD(-3)},
        {"rem", D(9), L(2), RL(4)},
        {"rem", L(9), D(2), RD(4)},
        {"rem", I(7), I(-2), RI(-3)},
        {"rem", I(-2147483647 - 1), I(-1), RI(-2147483647 - 1)},
        {"rem", VS("9"), VI(4), WD(2)},
        {"mod", D(5.5), D(2), RD(1.5)},
        {"mod", I(-7), I(3), RI(-1)},
        {"mod", D(-7.5), I(2), RD(-1.5)},
        {"mod", I(-2147483647 - 1), I(-1), RI(0)},
        {"mod", L(INT64_MIN), L(-1), RL(0)},
        // and, or, xor
        {"and", D(6.9), D(3.2), RD(2)},
        {"and", B(1), B(0), RB(0)},
        {"or", B(0), B(2), RB(1)},
        {"xor", B(2), B(1), RB(0)},
        {"xor", B(0), B(1), RB(1)},
        {"or", D(4), L(1), RL(5)},
        {"xor", L(6), D(3), RL(5)},
        {"and", I(-1), L(0xF0), RL(0xF0)},
        {"or", VD(1), VI(2), WD(3)},
        // shl, shr
        {"shl", I(1), I(33), RI(2)},
        {"shl", I(1), D(31), RD(-2147483648.0)},
        {"shl", D(1), D(63), RD(-9223372036854775808.0)},
        {"shl", L(1), I(0x141), RL(2)},  // low 8 bits: 0x41, then modulo 64
        {"shr", I(-8), I(1), RI(-4)},
        {"shr", I(-8), I(1), RI(2147483644), 0x8000},
        {"shr", D(-8), D(1), RD(two64)},
        {"shr", I(-8), D(1), RD(4294967292.0)},
        {"shr", L(-8), L(1), RL(-4)},
        {"shr", L(-8), L(1), RL(INT64_MAX - 3), 0x8000},
        // NaN truncates to the most negative integer
        {"and", D(std::nan("")), D(-1), RD(-9223372036854775808.0)},
        {"rem", L(100), D(std::nan("")), RD(0)},
        // neg, not
        {"neg", {}, VB(1), WB(-1)},
        {"neg", {}, D(0), RD(-0.0)},
        {"neg", {}, I(-2147483647 - 1), RI(-2147483647 - 1)},
        {"neg", {}, VL(5), WL(-5)},
        {"neg", {}, S("2.5"), WD(-2.5)},
        {"neg", {}, VS("4"), WD(-4)},
        {"not", {}, B(0), RB(1)},
        {"not", {}, B(7), RB(0)},
        {"not", {}, D(5.7), RD(-6)},
        {"not", {}, VB(1), WB(-2)},
        {"not", {}, I(0), RI(-1)},
        {"not", {}, VI(5), WI(-6)},
        {"not", {}, S("3"), WD(-4)},
        // conv: source on top, the target type
        {"conv", {}, D(0.5), RB(0), 0, A::B},
        {"conv", {}, D(0.51), RB(1), 0, A::B},
        {"conv", {}, I(3), WD(3), 0, A::V},
        {"conv", {}, B(1), RS("true"), 0, A::S},
        {"conv", {}, B(0), RS("false"), 0, A::S},
        {"conv", {}, D(0.1), RS("0.1"), 0, A::S},
        {"conv", {}, I(-12), RS("-12"), 0, A::S},
        {"conv", {}, L(1) , RS("1"), 0, A::S},
        {"conv", {}, VK(VALUE_UNDEFINED), RB(0), 0, A::B},
        {"conv", {}, VB(1), WD(1), 0, A::V},
        {"conv", {}, VI(7), WD(7), 0, A::V},
        {"conv", {}, L(-3), WL(-3), 0, A::V},
        {"conv", {}, B(5), WB(1), 0, A::V},
        {"conv", {}, D(-2.7), RI(-2), 0, A::I},
        {"conv", {}, D(1e300), RI(-2147483647 - 1), 0, A::I},
        {"conv", {}, D(std::nan("")), RL(INT64_MIN), 0, A::L},
        {"conv", {}, L(0x100000005), RI(5), 0, A::I},
        {"conv", {}, S("42"), RL(42), 0, A::L},
        {"conv", {}, S("2.5"), RD(2.5), 0, A::D},
        {"conv", {}, S("true"), RB(1), 0, A::B},
        {"conv", {}, VS("kept"), RS("kept"), 0, A::S},
        {"conv", {}, S("moved"), WS("moved"), 0, A::V},
        {"conv", {}, I(9), RL(9), 0, A::L},
        {"conv", {}, D(2.5), {A::F, 0, 2.5}, 0, A::F},
    };
    for (const Row& row : rows) {
        const std::string op = row.op;
        const bool unary = op == "neg" || op == "not" || op == "conv";
        // The second nibble has three uses: conv's target type, 0 for neg and not, and the type of
        // the deeper operand for the rest.
        const uint32_t word = Word(op, row.right.type, op == "conv" ? row.convTo : unary ? 0 : row.left.type, row.extra);
        ClearReports();
        uint8_t* sp = RunWord(word, row.left, row.right, unary);
        std::string what = op + " " + std::to_string(row.left.type) + "x" + std::to_string(row.right.type);
        // Check has no `.f` case and would read the entry as a 16-byte value, so floats are
        // compared here.
        if (row.want.type == A::F) {
            float f;
            std::memcpy(&f, sp, 4);
            EXPECT_EQ(f, float(row.want.d)) << what;
        } else {
            EXPECT_EQ(Check(sp, row.want), "") << what << " (word " << std::hex << word << ")";
        }
        // The message is only built when the expectation fails, which means that the list has a
        // front element.
        EXPECT_TRUE(Reports().empty()) << what << ": " << Reports().front();
        // The stack entry matches what the load-time check expects.
        const int32_t expected = VM_ArithResultType(VM_Opcode(word), VM_TypeA(word), VM_TypeB(word));
        EXPECT_EQ(expected, int32_t(row.want.type == A::B ? A::B : row.want.type)) << what;
    }
}

// The throwing flag is still off in the first part, so the handlers run on to a result after the
// failed parse. The second part turns it on to stop each handler at its own error.
TEST_F(VMArithTest, ParseFailuresReportThenContinueWithZero)
{
    // add: the parse report only, no handler error.
    ClearReports();
    // "x" counts as 0, so the sum stays 1.5.
    uint8_t* sp = RunWord(Word("add", A::V, A::V), VD(1.5), VS("x"), false);
    EXPECT_EQ(Check(sp, WD(1.5)), "");
    EXPECT_EQ(Reports(), std::vector<std::string>{"unable to convert string \"x\" to float"});
    ClearReports();
    // An int32 on the left has the string parsed as an integer. "1.5" then fails as a whole
    // instead of giving 1, so 1 + 0 remains.
    sp = RunWord(Word("add", A::V, A::V), VI(1), VS("1.5"), false);
    EXPECT_EQ(Check(sp, WI(1)), "");
    EXPECT_EQ(Reports(), std::vector<std::string>{"unable to convert string \"1.5\" to int64"});
    // conv: a failed parse continues with 0.
    ClearReports();
    sp = RunWord(Word("conv", A::S, A::D), {}, S("nope"), true);
    EXPECT_EQ(Check(sp, RD(0)), "");
    EXPECT_EQ(LastReport(), "unable to convert string \"nope\" to float");
    // The other handlers: the parse report, then the handler's string error.
    struct Case {
        const char* op;
        Opd left;
        Opd right;
        const char* error;
    };
    // The position mark in these texts follows no common rule: div writes ":1:" for a `.v` string
    // on the right but "::" for a raw one on the left. Each text therefore has to be kept exactly
    // as listed.
    const Case cases[] = {
        {"sub", VD(1), VS("q"), "DoSub :: Execution Engine - Cannot operate on string type"},
        {"div", VD(1), VS("q"), "DoDiv :1: Execution Engine - Cannot operate on string type"},
        {"div", S("q"), D(1), "DoDiv :: Execution Engine - Cannot operate on string type"},
        {"rem", D(1), S("q"), "DoRem :: Execution Engine - Cannot operate on string type"},
        {"rem", VD(1), VS("q"), "DoRem :1: Execution Engine - Cannot operate on string type"},
        {"mod", VS("q"), VD(1), "DoMod :: Execution Engine - Cannot operate on string type"},
        {"shl", VD(1), VS("q"), "DoShl :: Execution Engine - Cannot operate on string type"},
        {"neg", {}, VS("q"), "DoNeg :: Execution Engine - Cannot operate on string type"},
        {"not", {}, S("q"), "DoNot :: Execution Engine - Cannot operate on string type"},
    };
    s_throwOnVMError = true;
    for (const Case& c : cases) {
        const std::string op = c.op;
        const bool unary = op == "neg" || op == "not";
        ClearReports();
        EXPECT_THROW(RunWord(Word(op, c.right.type, unary ? 0 : c.left.type), c.left, c.right, unary), ZRQFLException);
        // Compares the whole list, so the parse report has to come first, the handler's error
        // second, and nothing may follow.
        EXPECT_EQ(Reports(), (std::vector<std::string>{"unable to convert string \"q\" to float", c.error})) << op;
    }
}

// One row per handler and operand position: the exact texts of the table.
TEST_F(VMArithTest, OperandKindErrorsByHandlerAndPosition)
{
    struct Texts {
        const char* op;
        const char* right[4];  // pointer, undefined, array, malformed (unset and kind 14)
        // Left empty for the unary instructions. Their loop below runs for side 0 only, so these
        // null texts are never read.
        const char* left[4];
    };
    // The wording is uneven and is tested as it stands. mul names no handler and calls an array on
    // its left malformed, not calls pointer and undefined malformed, and conv has wordings of its
    // own.
    const Texts table[] = {
        {"add", {"DoAdd :1: illegal pointer use", "DoAdd :1: undefined value", "DoAdd :1: illegal array use", "DoAdd :1: Malformed variable"},
         {"DoAdd :2: illegal pointer use", "DoAdd :2: undefined value", "DoAdd :2: illegal array use", "DoAdd :2: Malformed variable"}},
        {"sub", {"DoSub :1: illegal pointer use", "DoSub :1: undefined value", "DoSub :1: illegal array use", "DoSub :1: Malformed variable"},
         {"DoSub :2: illegal pointer use", "DoSub :2: undefined value", "DoSub :2: illegal array use", "DoSub :2: Malformed variable"}},
        {"mul", {"illegal pointer use", "undefined value", "illegal array use", "Variable is malformed"},
         {"illegal pointer use", "undefined value", "Variable is malformed", "Variable is malformed"}},
        {"div", {"DoDiv :1: illegal pointer use", "DoDiv :1: undefined value", "DoDiv :1: illegal array use", "DoDiv :1: Malformed variable"},
         {"DoDiv :2: illegal pointer use", "DoDiv :2: undefined value", "DoDiv :2: illegal array use", "DoDiv :2: Malformed variable"}},
        {"rem", {"DoRem :1: illegal pointer use", "DoRem :1: undefined value", "DoRem :1: illegal array use", "DoRem :1: Malformed variable"},
         {"DoRem :2: illegal pointer use", "DoRem :2: undefined value", "DoRem :2: illegal array use", "DoRem :2: Malformed variable"}},
        {"mod", {"DoMod :1: illegal pointer use", "DoMod :1: undefined value", "DoMod :1: illegal array use", "DoMod :1: Malformed variable"},
         {"DoMod :2: illegal pointer use", "DoMod :2: undefined value", "DoMod :2: illegal array use", "DoMod :2: Malformed variable"}},
        {"and", {"DoAnd :1: illegal pointer use", "DoAnd :1: undefined value", "DoAnd :1: illegal array use", "DoAnd :1: Malformed variable"},
         {"DoAnd :2: illegal pointer use", "DoAnd :2: undefined value", "DoAnd :2: illegal array use", "DoAnd :2: Malformed variable"}},
        {"or", {"DoOr :1: illegal pointer use", "DoOr :1: undefined value", "DoOr :1: illegal array use", "DoOr :1: Malformed variable"},
         {"DoOr :2: illegal pointer use", "DoOr :2: undefined value", "DoOr :2: illegal array use", "DoOr :2: Malformed variable"}},
        {"xor", {"DoXor :1: illegal pointer use", "DoXor :1: undefined value", "DoXor :1: illegal array use", "DoXor :1: Malformed variable"},
         {"DoXor :2: illegal pointer use", "DoXor :2: undefined value", "DoXor :2: illegal array use", "DoXor :2: Malformed variable"}},
        {"shl", {"DoShl :: illegal pointer use", "DoShl :: undefined value", "DoShl :: illegal array use", "DoShl :: Malformed variable"},
         {"DoShl :2: illegal pointer use", "DoShl :2: undefined value", "DoShl :2: illegal array use", "DoShl :2: Malformed variable"}},
        {"shr", {"DoShr :1: illegal pointer use", "DoShr :1: undefined value", "DoShr :1: illegal array use", "DoShr :1: Malformed variable"},
         {"DoShr :2: illegal pointer use", "DoShr :2: undefined value", "DoShr :2: illegal array use", "DoShr :2: Malformed variable"}},
        {"neg", {"DoNeg :1: illegal pointer use", "DoNeg :1: undefined value", "DoNeg :1: illegal array use", "DoNeg :1: Malformed variable"}, {}},
        {"not", {"DoNot :: Malformed variable", "DoNot :: Malformed variable", "DoNot :: illegal array use", "DoNot :: Malformed variable"}, {}},
        {"conv", {"DoConv :1: Malformed variable", "DoConv :1: illegal undefined/null use", "DoConv :1: illegal array use", "DoConv :1: Could not find variable"}, {}},
    };
    // In the order of the text columns above, since k indexes both.
    const uint32_t kinds[] = {VALUE_PTR, VALUE_UNDEFINED, VALUE_ARRAY, VALUE_UNSET};
    s_throwOnVMError = true;
    for (const Texts& t : table) {
        const std::string op = t.op;
        const bool unary = op == "neg" || op == "not" || op == "conv";
        // Side 0 puts the bad operand on top of the stack, side 1 puts it below a good real.
        for (int side = 0; side < (unary ? 1 : 2); ++side) {
            for (int k = 0; k < 4; ++k) {
                // conv's pointer row: a kind that is no known kind.
                const uint32_t kind = op == "conv" && k == 0 ? 14u : kinds[k];
                const Opd bad = VK(kind);
                const Opd good = VD(1);
                // conv needs a real target type in the second nibble, so it gets `.d`; the others
                // name `.v` for both operands.
                const uint32_t word = Word(op, A::V, op == "conv" ? A::D : A::V);
                ClearReports();
                uint8_t* top = Top();
                // The exception is just swallowed. What the row tests is the first report, checked
                // below.
                try {
                    RunWord(word, side == 0 ? good : bad, side == 0 ? bad : good, unary);
                } catch (const ZRQFLException&) {
                }
                // A unary instruction leaves the value where it was.
                if (unary && op != "conv" && kind == VALUE_ARRAY) {
                    // Of the kinds pushed here only the array owns anything. It is picked up from
                    // the slot just below top, where Push wrote it, and released by hand.
                    RValue v;
                    std::memcpy(static_cast<void*>(&v), top - 16, 16);
                    v.FreeValue();
                    v.MakeUnset();
                }
                const char* want = side == 0 ? t.right[k] : t.left[k];
                // An ASSERT, because front on an empty list would be undefined.
                ASSERT_FALSE(Reports().empty()) << op << side << k;
                EXPECT_EQ(Reports().front(), want) << op << " side " << side << " kind " << kind;
            }
        }
    }
    // Kind words above 13 are malformed; neg names ref and tests up to 15.
    const std::pair<std::string, Opd> more[] = {
        {"DoAdd :1: Malformed variable", VK(VALUE_REF)},
        {"DoAdd :1: Malformed variable", VK(0x1000000u)},
        {"DoNeg :1: illegal reference use", VK(VALUE_REF)},
        {"DoNeg :1: Malformed variable", VK(VALUE_ITERATOR)},
    };
    for (const auto& [want, bad] : more) {
        // rfind from position 0 is a prefix test: the expected text itself tells which instruction
        // to run, and whether VD(1) is pushed beneath the bad operand.
        const bool neg = want.rfind("DoNeg", 0) == 0;
        ClearReports();
        EXPECT_THROW(RunWord(Word(neg ? "neg" : "add", A::V, A::V), VD(1), bad, neg), ZRQFLException);
        EXPECT_EQ(Reports().front(), want);
    }
}

TEST_F(VMArithTest, UnsupportedPairsAndZeroDivisors)
{
    struct Case {
        const char* op;
        Opd left;
        Opd right;
        const char* error;
    };
    // A null error marks a pair that has to work: "1" or "2" parses to 1 | 2, which is 3. Integer
    // division by zero is an error, while D(1) by I(0) gives infinity in ResultsByPair. rem fails
    // on 0.5 because the divisor truncates to 0, and mod already takes 1e-11 as zero.
    const Case cases[] = {
        {"add", VS("a"), VD(1), "DoAdd :: Execution Error"},
        {"sub", VB(1), VK(VALUE_UNDEFINED), "DoSub :1: undefined value"},
        {"sub", D(1), F(1), "DoSub:: Execution Error"},
        {"mul", VL(3), VS("ab"), "DoMul :: Execution Error"},
        {"mul", VS("ab"), VS("ab"), "DoMul :: Execution Error"},
        {"mul", D(3), S("ab"), "DoMul :: Execution Error"},  // no result place written as such
        {"shl", L(1), VD(1), "DoShl :: Execution Error"},
        {"add", B(1), B(1), "DoAdd :: Execution Error"},
        {"and", D(1), B(1), "DoAnd :: Execution Error"},
        {"div", I(1), I(0), "DoDiv :: Divide by zero"},
        {"div", L(1), I(0), "DoDiv :: Divide by zero"},
        {"rem", D(5), D(0.5), "DoRem :: Divide by zero"},
        {"rem", I(5), I(0), "DoRem :: Divide by zero"},
        {"mod", D(1), D(1e-11), "DoMod :: Divide by zero"},
        {"mod", D(1), I(0), "DoMod :: Divide by zero"},
        {"mod", I(1), I(0), "DoMod :: Divide by zero"},
        {"or", VS("1"), VS("2"), nullptr},  // both parse: fine
    };
    s_throwOnVMError = true;
    for (const Case& c : cases) {
        ClearReports();
        try {
            // If a row that expects an error returns normally, its result goes unread and the
            // report checks below decide.
            uint8_t* sp = RunWord(Word(c.op, c.right.type, c.left.type), c.left, c.right, false);
            if (!c.error) {
                EXPECT_EQ(Check(sp, WD(3)), "");
            }
        } catch (const ZRQFLException&) {
        }
        if (c.error) {
            ASSERT_FALSE(Reports().empty()) << c.op;
            EXPECT_EQ(Reports().front(), c.error) << c.op;
        } else {
            EXPECT_TRUE(Reports().empty());
        }
    }
    // With reports suppressed the instruction ends the code and leaves its
    // result place: the kind a real for a value.
    s_throwOnVMError = false;
    // From here on no handler throws, so each returns a stack pointer and leaves its outcome in
    // vm, where it can be inspected.
    Error_SetSuppressed(true);
    uint8_t* top = Top();
    VMExec vm{};
    // An arbitrary size, there to show that the error moves pc to the end of the code.
    vm.codeSize = 40;
    // The inner Push runs first, so "a" is the deeper, left operand and 1 is on top.
    uint8_t* sp = Push(Push(top, VS("a")), VD(1));
    sp = DoAdd(Word("add", A::V, A::V), sp, nullptr, &vm);
    // Two 16-byte operands were consumed and one 16-byte result place is left, just as after a
    // successful add. The stack depth thus stays as predicted even on an error.
    EXPECT_EQ(sp, top - 16);
    EXPECT_TRUE(vm.endedByError);
    EXPECT_EQ(vm.pc, 40);
    EXPECT_EQ(Check(sp, WD(0)), "");
    sp = Push(Push(top, I(1)), I(0));
    sp = DoDiv(Word("div", A::I, A::I), sp, nullptr, &vm);
    // The same holds for raw operands: two 4-byte entries go and one stays.
    EXPECT_EQ(sp, top - 4);
    // conv of an untyped value goes through the argument readers.
    sp = Push(top, VK(VALUE_UNDEFINED));
    // The undefined value becomes the text "undefined" here, while ResultsByPair has it convert to
    // 0 for `.b`.
    sp = DoConv(Word("conv", A::V, A::S), sp, nullptr, &vm);
    EXPECT_EQ(Check(sp, RS("undefined")), "");
    sp = Push(top, VK(VALUE_UNSET));
    // The returned pointer equals the one passed in, so the 16-byte value is still there although
    // the target `.d` takes only 8.
    EXPECT_EQ(DoConv(Word("conv", A::V, A::D), sp, nullptr, &vm), sp) << "unset leaves the stack unchanged";
}

// Needs no fixture, as the blocks are only checked and never run. Each is assembled, passed to
// VM_VerifyBlock and either accepted or matched against the exact reason.
TEST(VMArithVerify, FormsWithoutAResultAreRefused)
{
    struct Case {
        std::vector<uint32_t> words;
        const char* reason;
    };
    // The closing Popz states the result type the check has to arrive at: neg of `.s` is popped as
    // `.v`, and `.b` from not may be popped as `.i`. Reasons name the top operand's type first, so
    // "6, 0" is a string over a real. The last block pushes one real where add wants two.
    const Case cases[] = {
        {A().PushD(1).PushD(2).Arith("add", A::D, A::D).Popz(A::D).Finish(), nullptr},
        {A().PushI(1).PushL(2).Arith("shl", A::L, A::I).Popz(A::L).Finish(), nullptr},
        {A().PushD(1).PushS("x").Arith("sub", A::S, A::D).Popz(A::D).Finish(), nullptr},
        {A().PushS("x").Arith("neg", A::S, 0).Popz(A::V).Finish(), nullptr},
        {A().PushB(true).Arith("not", A::B, 0).Popz(A::I).Finish(), nullptr},
        {A().PushD(1).Conv(A::D, A::S).Popz(A::S).Finish(), nullptr},
        {A().PushI(1).PushI(2).Arith("add", A::I, A::I).Popz(A::D).Finish(), "type mismatch: .d popped where .i was pushed"},
        {A().PushD(3).PushS("ab").Arith("mul", A::S, A::D).Popz(A::S).Finish(), "mul with types 6, 0 has no result"},
        {A().PushL(3).PushS("ab").Arith("mul", A::S, A::L).Popz(A::S).Finish(), "mul with types 6, 3 has no result"},
        {A().PushD(1).PushB(true).Arith("and", A::B, A::D).Popz(A::D).Finish(), "and with types 4, 0 has no result"},
        {A().PushL(1).Break("pushref", 1).Arith("shr", A::V, A::L).Popz(A::V).Finish(), "shr with types 5, 3 has no result"},
        {A().PushF(1).PushF(1).Arith("add", A::F, A::F).Finish(), "add with types 1, 1 has no result"},
        {A().PushD(1).Arith("add", A::DS, A::D).Finish(), "add with types 7, 0 has no result"},
        {A().PushD(1).Conv(A::D, A::E).Finish(), "conversion between undefined types 0, 15"},
        {A().PushD(1).Arith("add", A::D, A::D).Finish(), "stack underflow (.d wanted)"},
    };
    for (const Case& c : cases) {
        // The context keeps a pointer to this variable, so it has to live until VM_VerifyBlock
        // returns. It gives the block a single start, at offset 0.
        const int32_t start = 0;
        VMVerifyContext context;
        context.starts = &start;
        context.startCount = 1;
        context.stringCount = 3;
        VMVerifyFault fault;
        // The length is passed in bytes, hence four times the number of words.
        const bool ok = VM_VerifyBlock(c.words.data(), int32_t(4 * c.words.size()), context, &fault);
        if (!c.reason) {
            EXPECT_TRUE(ok) << fault.reason;
        } else {
            EXPECT_STREQ(fault.reason, c.reason);
        }
    }
}

}  // namespace
