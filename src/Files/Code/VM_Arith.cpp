// The arithmetic and logic instructions (opcodes 7-20): typed operands taken
// from the stack without building values, computed by the pair of working
// types, the result pushed raw or as a whole value.
//
// These are the interpreter's own rules and differ from the value operators
// of compiled code in mixed cases (strings, int64 counts, divisors below 1):
// the two are kept apart on purpose.
//
// Choices where the rules leave a gap:
// - a pair that computes a value without a result place (`mul` .d x .s and
//   .i x .s written as such, `shl`/`shr` with .l against .v) is refused by the
//   load-time check and raises the execution error if ever reached;
// - the most negative int32 or int64 divided by -1 wraps, remainder 0;
// - NaN and out-of-range reals truncate to the most negative integer
//   (Real_TruncToInt32/64), never undefined behaviour;
// - a repeated or joined string longer than 2^31 - 1 bytes is the execution
//   error rather than an allocation of any size.
#include "Files/Code/VM_Arith.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Compare.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/VM_Handlers.h"

#include <array>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Working types are the type codes; X marks an operand left untyped by an
// error, P the raw pointer of a ptr or object value (conv only).
constexpr uint32_t W_D = VM_TYPE_DOUBLE, W_F = VM_TYPE_FLOAT, W_I = VM_TYPE_INT, W_L = VM_TYPE_LONG,
                   W_B = VM_TYPE_BOOL, W_V = VM_TYPE_VARIABLE, W_S = VM_TYPE_STRING, W_P = 7, W_X = 15;

// Bytes an operand of a type code takes (every code above .s: none).
constexpr uint8_t kTakeBytes[16] = {8, 4, 4, 8, 4, 16, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Result types of a computation.
enum Result : uint8_t { R_X, R_D, R_I, R_L, R_B, R_S };
// Stack bytes of a raw result, indexed by Result, so both must keep the same order. A string
// result is a record pointer, hence 8.
constexpr uint8_t kResultBytes[6] = {0, 8, 4, 8, 4, 8};

// The values are the opcodes themselves, 8 to 20. kTexts is indexed by them directly and kResults
// by op - OP_MUL, so a change of order here must be made in both tables.
enum Op : int { OP_MUL = 8, OP_DIV, OP_REM, OP_MOD, OP_ADD, OP_SUB, OP_AND, OP_OR, OP_XOR, OP_NEG, OP_NOT, OP_SHL, OP_SHR };

// ---- Texts ----

struct Texts {
    // The four places follow the order in which KindText picks them.
    const char* right[4];  // pointer, undefined, array, malformed
    const char* left[4];
    // Null for add and mul, which work on strings themselves and never send an operand to
    // ParseOperand.
    const char* string;    // a string that does not parse
    const char* stringV;   // the same for a `.v` right operand
    const char* exec;      // unsupported pair
    // Set only for div, rem and mod, the operations that call divZero in Compute.
    const char* zero;      // zero divisor
};

#define QF_KINDS(p) {p "illegal pointer use", p "undefined value", p "illegal array use", p "Malformed variable"}
#define QF_STR(h) h " :: Execution Engine - Cannot operate on string type"

// Indexed by opcode, so eight empty entries stand before mul. The neg and not entries leave the
// kind texts empty because Unary reports bad kinds with its own literals. In the mul entry an
// array on the left is reported as malformed, while one on the right is named.
const Texts kTexts[21] = {
    {}, {}, {}, {}, {}, {}, {}, {},
    // mul
    {{"illegal pointer use", "undefined value", "illegal array use", "Variable is malformed"},
     {"illegal pointer use", "undefined value", "Variable is malformed", "Variable is malformed"},
     nullptr, nullptr, "DoMul :: Execution Error", nullptr},
    {QF_KINDS("DoDiv :1: "), QF_KINDS("DoDiv :2: "), QF_STR("DoDiv"), "DoDiv :1: Execution Engine - Cannot operate on string type",
     "DoDiv :: Execution Error", "DoDiv :: Divide by zero"},
    {QF_KINDS("DoRem :1: "), QF_KINDS("DoRem :2: "), QF_STR("DoRem"), "DoRem :1: Execution Engine - Cannot operate on string type",
     "DoRem :: Execution Error", "DoRem :: Divide by zero"},
    {QF_KINDS("DoMod :1: "), QF_KINDS("DoMod :2: "), QF_STR("DoMod"), QF_STR("DoMod"), "DoMod :: Execution Error",
     "DoMod :: Divide by zero"},
    {QF_KINDS("DoAdd :1: "), QF_KINDS("DoAdd :2: "), nullptr, nullptr, "DoAdd :: Execution Error", nullptr},
    {QF_KINDS("DoSub :1: "), QF_KINDS("DoSub :2: "), QF_STR("DoSub"), QF_STR("DoSub"), "DoSub:: Execution Error", nullptr},
    {QF_KINDS("DoAnd :1: "), QF_KINDS("DoAnd :2: "), QF_STR("DoAnd"), QF_STR("DoAnd"), "DoAnd :: Execution Error", nullptr},
    {QF_KINDS("DoOr :1: "), QF_KINDS("DoOr :2: "), QF_STR("DoOr"), QF_STR("DoOr"), "DoOr :: Execution Error", nullptr},
    {QF_KINDS("DoXor :1: "), QF_KINDS("DoXor :2: "), QF_STR("DoXor"), QF_STR("DoXor"), "DoXor :: Execution Error", nullptr},
    {{}, {}, QF_STR("DoNeg"), QF_STR("DoNeg"), nullptr, nullptr},
    {{}, {}, QF_STR("DoNot"), QF_STR("DoNot"), nullptr, nullptr},
    {QF_KINDS("DoShl :: "), QF_KINDS("DoShl :2: "), QF_STR("DoShl"), QF_STR("DoShl"), "DoShl :: Execution Error", nullptr},
    {QF_KINDS("DoShr :1: "), QF_KINDS("DoShr :2: "), QF_STR("DoShr"), QF_STR("DoShr"), "DoShr :: Execution Error", nullptr},
};

#undef QF_KINDS
#undef QF_STR

// The kind test of the two-operand handlers: pointer, undefined and array by
// name, every other kind (unset and words above kind 13 included) malformed.
const char* KindText(const char* const texts[4], uint32_t kindWord)
{
    switch (kindWord) {
    case VALUE_PTR: return texts[0];
    case VALUE_UNDEFINED: return texts[1];
    case VALUE_ARRAY: return texts[2];
    default: return texts[3];
    }
}

// ---- Result-type tables, indexed by (left << 4) | right working type ----

using Table = std::array<uint8_t, 256>;

// Each working type fits four bits, so a pair is a table index below 256. W_X is 15 and no table
// names it, so an operand left untyped lands on R_X and ends in the execution error.
constexpr int Pair(uint32_t left, uint32_t right) { return int(left << 4 | right); }

// Starts with R_X (0) in every cell and fills in the supported pairs. What is not listed is
// refused: a `.f` operand, for example, has no entry in any table, and `.b` pairs only with `.b`
// and only for the logic operations.
constexpr Table MakeTable(int op)
{
    Table t{};
    const bool logic = op == OP_AND || op == OP_OR || op == OP_XOR;
    t[Pair(W_D, W_D)] = t[Pair(W_D, W_I)] = t[Pair(W_I, W_D)] = R_D;
    // The two orders of real and int64 differ for rem: a real left with an int64 right answers
    // int64, the reverse answers a real. For the logic operations both orders answer int64.
    t[Pair(W_D, W_L)] = op == OP_REM || logic ? R_L : R_D;
    t[Pair(W_L, W_D)] = logic ? R_L : R_D;
    t[Pair(W_I, W_I)] = R_I;
    t[Pair(W_I, W_L)] = t[Pair(W_L, W_I)] = t[Pair(W_L, W_L)] = R_L;
    if (logic)
        t[Pair(W_B, W_B)] = R_B;
    // With the string on the right the sum takes the type of the number on the left. A string on
    // the left is accepted only beside another string.
    if (op == OP_ADD) {
        t[Pair(W_D, W_S)] = R_D;
        t[Pair(W_I, W_S)] = R_I;
        t[Pair(W_L, W_S)] = R_L;
        t[Pair(W_S, W_S)] = R_S;
    }
    // Only count times string, with the count on the left; Compute reads it as a repetition.
    if (op == OP_MUL)
        t[Pair(W_D, W_S)] = t[Pair(W_I, W_S)] = R_S;
    return t;
}

// Entries follow the Op enum from OP_MUL on. The two empty tables hold the places of neg and not,
// which have one operand and never look up a pair.
constexpr Table kResults[13] = {MakeTable(OP_MUL), MakeTable(OP_DIV), MakeTable(OP_REM), MakeTable(OP_MOD),
                                MakeTable(OP_ADD), MakeTable(OP_SUB), MakeTable(OP_AND), MakeTable(OP_OR),
                                MakeTable(OP_XOR), Table{},           Table{},           MakeTable(OP_SHL),
                                MakeTable(OP_SHR)};

inline uint8_t ResultOf(int op, uint32_t left, uint32_t right) { return kResults[op - OP_MUL][Pair(left, right)]; }

// Pairs computed by the rules but refused here (no result place).
inline bool NoResultPlace(int op, uint32_t a, uint32_t b)
{
    // a is the right operand and b the left, both as type codes of the instruction and not as
    // working types. A string that arrives inside a `.v` is therefore not refused here and still
    // repeats.
    if (op == OP_MUL && a == W_S && (b == W_D || b == W_I))
        return true;
    if ((op == OP_SHL || op == OP_SHR) && ((a == W_L && b == W_V) || (a == W_V && b == W_L)))
        return true;
    return false;
}

// ---- Operands ----

struct Num {
    // One operand after Take. w tells which of d, f, i and l is meaningful, and an int32 fills
    // both i and l. s is a second name for the record in held and carries no reference of its own.
    uint32_t w = W_X;
    bool fromValue = false;
    double d = 0;
    float f = 0;
    int32_t i = 0;
    int64_t l = 0;
    SharedString* s = nullptr;
    RValue held;  // the stack's reference: a string record or a `.v` value
    const char* error = nullptr;
};

// A null record, or one without text, reads as the empty string with length 0, so the string code
// below needs no null tests.
inline const char* TextOf(const SharedString* s) { return s && s->text ? s->text : ""; }
inline uint32_t LengthOf(const SharedString* s) { return s && s->text ? s->Length() : 0; }

// Marks the operand unset after freeing it, so a second Drop finds nothing to release.
// BinaryGeneral depends on this: its Release runs over operands that Compute or ParseOperand may
// already have dropped.
inline void Drop(Num& n)
{
    n.held.FreeValue();
    n.held.MakeUnset();
    n.s = nullptr;
}

// Takes the operand of type t at p; a `.v` gets its working type from the
// whole kind word, or X with texts' kind error to report.
inline int32_t Take(uint32_t t, const uint8_t* p, Num& n, const char* const texts[4])
{
    switch (t) {
    case VM_TYPE_DOUBLE: std::memcpy(&n.d, p, 8); n.w = W_D; return 8;
    case VM_TYPE_FLOAT: std::memcpy(&n.f, p, 4); n.w = W_F; return 4;
    case VM_TYPE_INT: std::memcpy(&n.i, p, 4); n.l = n.i; n.w = W_I; return 4;
    case VM_TYPE_BOOL: std::memcpy(&n.i, p, 4); n.w = W_B; return 4;
    case VM_TYPE_LONG: std::memcpy(&n.l, p, 8); n.w = W_L; return 8;
    // The raw record pointer is wrapped as a string value, so Drop releases a `.s` operand and a
    // `.v` string the same way. A null pointer becomes an unset value.
    case VM_TYPE_STRING:
        std::memcpy(&n.s, p, 8);
        n.held.flags = 0;
        n.held.str = n.s;
        n.held.kind = n.s ? VALUE_STRING : VALUE_UNSET;
        n.w = W_S;
        return 8;
    case VM_TYPE_VARIABLE: {
        // A plain byte copy that adds no reference: from here on held stands for the reference the
        // stack had, and the bytes left on the stack must not be released as well.
        std::memcpy(static_cast<void*>(&n.held), p, sizeof(RValue));
        n.fromValue = true;
        switch (n.held.kind) {
        // A bool value becomes a real operand, not W_B. Two `.v` bools under `and` are thus
        // truncated to int64 and combined bit by bit, while two `.b` operands are combined by
        // truth.
        case VALUE_REAL:
        case VALUE_BOOL: n.d = n.held.real; n.w = W_D; break;
        case VALUE_INT32: n.i = n.held.v32; n.l = n.i; n.w = W_I; break;
        case VALUE_INT64: n.l = n.held.v64; n.w = W_L; break;
        case VALUE_STRING: n.s = n.held.str; n.w = W_S; break;
        default:
            n.w = W_X;
            // Unary passes no texts, so an untyped operand would carry no message there.
            if (texts && texts[0])
                n.error = KindText(texts, n.held.kind);
            break;
        }
        return 16;
    }
    default: n.w = W_X; return 0;
    }
}

// A string operand of the handlers that read numbers: parsed as a real, the
// record dropped; a failure reports the parse, then the handler's error.
inline void ParseOperand(Num& n, const char* error, VMExec* vm)
{
    double d = 0;
    const char* text = TextOf(n.s);
    const bool ok = String_TryParseReal(text, &d);
    // The report must come before Drop, because text points into the record that Drop may free.
    if (!ok)
        Error_Report("unable to convert string \"%s\" to float", text);
    Drop(n);
    // The operand is made a plain real before VM_Error is called. If the error routine returns,
    // the operation goes on with 0 in place of the string.
    n.d = ok ? d : 0;
    n.w = W_D;
    if (!ok)
        VM_Error(vm, "%s", error);
}

// Anything that is neither real nor int32 is read from l. That suits int64 only; `.f` and `.b`
// would read 0 here, but no result table lets them reach this function.
inline double AsReal(const Num& n) { return n.w == W_D ? n.d : n.w == W_I ? double(n.i) : double(n.l); }
// Reals truncated, int32 sign-extended.
inline int64_t AsInt64(const Num& n) { return n.w == W_D ? Real_TruncToInt64(n.d) : n.w == W_I ? int64_t(n.i) : n.l; }

// Keeps the low 32 bits: 4294967301 (2^32 + 5) becomes 5, and 2147483648 becomes -2147483648.
inline int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
inline int64_t Wrap64(uint64_t v) { return static_cast<int64_t>(v); }

// Divisor -1 is handled apart because the plain division of the most negative number overflows.
// For a = -2147483648 the negation is done in 64 bits, gives 2147483648 and wraps back to
// -2147483648. A zero divisor must be excluded by the caller.
inline int32_t Quot32(int32_t a, int32_t b) { return b == -1 ? Wrap32(-int64_t(a)) : a / b; }
inline int64_t Quot64(int64_t a, int64_t b) { return b == -1 ? Wrap64(0 - uint64_t(a)) : a / b; }
// Any number divided by -1 leaves 0, so the answer is given without the % that would overflow for
// the most negative a. As with the quotients, the caller has ruled out b = 0.
inline int32_t Rem32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
inline int64_t Rem64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// The result on its way from Compute to WriteResult; type tells which member counts. The zero
// defaults matter: when an error routine returns, the untouched member is what gets pushed. s
// carries one reference, which passes to the stack.
struct Out {
    uint8_t type = R_X;
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    SharedString* s = nullptr;
};

SharedString* AdoptRecord(char* text, uint32_t length)
{
    RValue v;
    // Set beforehand so that a failed adoption can be told apart: unless the kind has become
    // string afterwards, the answer is null.
    v.kind = VALUE_UNDEFINED;
    Value_MakeStringAdopt(&v, text, length);
    SharedString* record = v.kind == VALUE_STRING ? v.str : nullptr;
    // Detaches the record from the local value, so its reference goes to the caller instead of
    // being released with v.
    v.MakeUnset();
    return record;
}

SharedString* CopyRecord(const char* text, uint32_t length)
{
    // One byte more than the text for the closing zero, added in 64 bits so that it cannot wrap.
    // Null when memory ran out.
    char* block = static_cast<char*>(Runtime_Alloc(uint64_t(length) + 1));
    if (!block)
        return nullptr;
    if (length)
        std::memcpy(block, text, length);
    block[length] = 0;
    return AdoptRecord(block, length);
}

// `add` of two strings, `mul` of a count and a string; null when the text
// would not fit a record.
SharedString* Concat(const SharedString* a, const SharedString* b)
{
    const uint64_t la = LengthOf(a);
    const uint64_t lb = LengthOf(b);
    // Too long and out of memory both answer null, and Compute turns either into the execution
    // error. Two texts of 1,500,000,000 bytes stop here, before anything is allocated.
    if (la + lb > 0x7FFFFFFFu)
        return nullptr;
    char* block = static_cast<char*>(Runtime_Alloc(la + lb + 1));
    if (!block)
        return nullptr;
    if (la)
        std::memcpy(block, a->text, la);
    if (lb)
        std::memcpy(block + la, b->text, lb);
    block[la + lb] = 0;
    return AdoptRecord(block, uint32_t(la + lb));
}

SharedString* Repeat(int32_t count, const SharedString* s)
{
    const uint64_t length = LengthOf(s);
    // A zero or negative count, or an empty text, gives a real empty record rather than null,
    // since null would be taken for failure.
    if (count <= 0 || length == 0)
        return CopyRecord("", 0);
    // The product is taken in 64 bits, where a 32-bit length times a 31-bit count cannot overflow.
    // For 3 times "ab" the total is 6 and the copies start at bytes 0, 2 and 4.
    if (length * uint64_t(count) > 0x7FFFFFFFu)
        return nullptr;
    const uint64_t total = length * uint64_t(count);
    char* block = static_cast<char*>(Runtime_Alloc(total + 1));
    if (!block)
        return nullptr;
    for (int32_t k = 0; k < count; ++k)
        std::memcpy(block + uint64_t(k) * length, s->text, length);
    block[total] = 0;
    return AdoptRecord(block, uint32_t(total));
}

// Computes op on the working types; R_X after the execution error.
template <int OpCode>
inline Out Compute(Num& l, Num& r, uint32_t word, VMExec* vm)
{
    const Texts& tx = kTexts[OpCode];
    Out o;
    o.type = ResultOf(OpCode, l.w, r.w);
    // The table judges the working types, NoResultPlace the types written in the instruction;
    // either one can refuse the pair.
    if (__builtin_expect(o.type == R_X || NoResultPlace(OpCode, VM_TypeA(word), VM_TypeB(word)), 0)) {
        VM_Error(vm, "%s", tx.exec);
        // Reached when the error routine returned. The result must still have a valid width, so a
        // missing type or a string becomes the real 0; the numeric types stay and push their own
        // zero.
        if (o.type == R_X || o.type == R_S)
            o.type = R_D;
        return o;
    }
    const int pair = Pair(l.w, r.w);
    // Covers integer divisors only. A real divisor has a different zero test in rem and in mod,
    // and none in div.
    const bool zeroInt = (r.w == W_I && r.i == 0) || (r.w == W_L && r.l == 0);
    auto divZero = [&]() {
        VM_Error(vm, "%s", tx.zero);
        return o;
    };
    if constexpr (OpCode == OP_ADD || OpCode == OP_SUB || OpCode == OP_MUL || OpCode == OP_DIV) {
        // One real operand makes the whole computation real. Division is then not checked for
        // zero: 1.0 / 0 gives infinity, while 1 / 0 on two int32 raises the divide-by-zero error
        // further down.
        if (o.type == R_D && r.w != W_S) {
            const double a = AsReal(l), b = AsReal(r);
            o.d = OpCode == OP_ADD ? a + b : OpCode == OP_SUB ? a - b : OpCode == OP_MUL ? a * b : a / b;
            return o;
        }
        if (o.type == R_I && r.w == W_I) {
            // Unsigned arithmetic gives defined wrapping where signed would overflow: 2147483647 +
            // 1 becomes -2147483648.
            const uint32_t a = uint32_t(l.i), b = uint32_t(r.i);
            if constexpr (OpCode == OP_DIV) {
                if (r.i == 0)
                    return divZero();
                o.i = Quot32(l.i, r.i);
            } else {
                o.i = int32_t(OpCode == OP_ADD ? a + b : OpCode == OP_SUB ? a - b : a * b);
            }
            return o;
        }
        if (o.type == R_L && r.w != W_S) {
            // An int32 beside an int64 is sign-extended first, so -1 stays -1. Reals do not come
            // here: for these four operations a real with an int64 has a real result.
            const int64_t sa = AsInt64(l), sb = AsInt64(r);
            const uint64_t a = uint64_t(sa), b = uint64_t(sb);
            if constexpr (OpCode == OP_DIV) {
                if (sb == 0)
                    return divZero();
                o.l = Quot64(sa, sb);
            } else {
                o.l = Wrap64(OpCode == OP_ADD ? a + b : OpCode == OP_SUB ? a - b : a * b);
            }
            return o;
        }
        // Strings on the right (add, mul).
        if constexpr (OpCode == OP_ADD) {
            if (pair == Pair(W_S, W_S)) {
                // The texts are copied into a new record, so the operands can be dropped only
                // after Concat, and neither of them is changed even if others share it.
                o.s = Concat(l.s, r.s);
                Drop(l);
                Drop(r);
                if (!o.s) {
                    VM_Error(vm, "%s", tx.exec);
                    o.type = R_D;
                }
                return o;
            }
            // A number plus a string. A text that does not parse is reported and counts as 0
            // without raising the handler's own error, so 5 + "abc" answers 5.
            const char* text = TextOf(r.s);
            if (l.w == W_D) {
                double parsed = 0;
                if (!String_TryParseReal(text, &parsed)) {
                    Error_Report("unable to convert string \"%s\" to float", text);
                    parsed = 0;
                }
                // The parsed number loses its fraction before it is added, the left operand does
                // not: 1.5 + "2.9" gives 3.5.
                o.d = l.d + double(Real_TruncToInt32(parsed));
            } else {
                int64_t parsed = 0;
                if (!String_TryParseInt64(text, &parsed)) {
                    Error_Report("unable to convert string \"%s\" to int64", text);
                    parsed = 0;
                }
                // The text is parsed as int64 in both cases. Beside an int32 only its low 32 bits
                // are added, and the sum wraps to int32.
                if (l.w == W_I)
                    o.i = int32_t(uint32_t(l.i) + uint32_t(parsed));
                else
                    o.l = Wrap64(uint64_t(l.l) + uint64_t(parsed));
            }
            Drop(r);
            return o;
        }
        if constexpr (OpCode == OP_MUL) {
            // The result table admits only a real or an int32 as count. A real is truncated, so
            // 2.9 times "ab" gives "abab".
            const int32_t count = l.w == W_D ? Real_TruncToInt32(l.d) : l.i;
            o.s = Repeat(count, r.s);
            Drop(r);
            if (!o.s) {
                VM_Error(vm, "%s", tx.exec);
                o.type = R_D;
            }
            return o;
        }
        return o;
    } else if constexpr (OpCode == OP_REM) {
        // rem answers the whole quotient, not the remainder. A real divisor whose magnitude is
        // below 1 truncates to 0 and counts as a zero divisor, so 7 rem 0.5 raises the error where
        // 7 / 0.5 would compute.
        const bool realDivisor = r.w == W_D;
        if ((realDivisor && Real_TruncToInt32(std::fabs(r.d)) == 0) || zeroInt)
            return divZero();
        // int32 by real: the divisor is truncated first and the division is done on int32, yet the
        // answer is a real. 7 rem 2.9 computes 7 / 2 and pushes 3.0.
        if (pair == Pair(W_I, W_D)) {
            const int32_t b = Real_TruncToInt32(r.d);
            if (b == 0)
                return divZero();
            o.d = Quot32(l.i, b);
            return o;
        }
        if (o.type == R_I) {
            o.i = Quot32(l.i, r.i);
            return o;
        }
        // The remaining pairs divide as int64 after truncating both sides: 7.9 rem 2 is 7 / 2 = 3.
        // The quotient is then stored in the type the table chose.
        const int64_t a = AsInt64(l), b = AsInt64(r);
        if (b == 0)
            return divZero();
        const int64_t q = Quot64(a, b);
        if (o.type == R_D)
            o.d = double(q);
        else
            o.l = q;
        return o;
    } else if constexpr (OpCode == OP_MOD) {
        // A real divisor closer to 0 than 1e-10 counts as zero. fmod keeps the fraction and takes
        // the sign of the left operand: -7.5 mod 2 is -1.5.
        if (o.type == R_D) {
            if ((r.w == W_D && std::fabs(r.d) < 1e-10) || zeroInt)
                return divZero();
            o.d = std::fmod(AsReal(l), AsReal(r));
            return o;
        }
        // The test must precede the % below, which has no defined result for a zero divisor. The
        // sign again follows the left operand: -7 mod 3 is -1.
        if (zeroInt)
            return divZero();
        if (o.type == R_I)
            o.i = Rem32(l.i, r.i);
        else
            o.l = Rem64(AsInt64(l), AsInt64(r));
        return o;
    } else if constexpr (OpCode == OP_AND || OpCode == OP_OR || OpCode == OP_XOR) {
        if (o.type == R_B) {
            // Any nonzero word is true, so both sides are reduced to truth before they are
            // combined: 2 xor 1 is false, not 3.
            const bool a = l.i != 0, b = r.i != 0;
            o.i = OpCode == OP_AND ? (a && b) : OpCode == OP_OR ? (a || b) : (a != b);
            return o;
        }
        if (o.type == R_I) {
            o.i = OpCode == OP_AND ? (l.i & r.i) : OpCode == OP_OR ? (l.i | r.i) : (l.i ^ r.i);
            return o;
        }
        // Reals take part as truncated int64: 6.7 and 3.2 become 6 and 3, whose `and` is 2, pushed
        // as 2.0 when both operands were real.
        const int64_t a = AsInt64(l), b = AsInt64(r);
        const int64_t v = OpCode == OP_AND ? (a & b) : OpCode == OP_OR ? (a | b) : (a ^ b);
        if (o.type == R_D)
            o.d = double(v);
        else
            o.l = v;
        return o;
    } else if constexpr (OpCode == OP_SHL || OpCode == OP_SHR) {
        // Bit 15 of the instruction word asks shr to clear the top bit of the result. The shift
        // itself stays arithmetic: -8 shifted by 1 is 0xFFFFFFFC, and clearing the top bit leaves
        // 0x7FFFFFFC.
        const bool clearTop = OpCode == OP_SHR && (word & 0x8000u) != 0;
        // An int32 shifted by an int32 or a real is done in 32 bits. With an int64 count, or with
        // any other left operand, the shift is done in 64 bits.
        const bool narrow = l.w == W_I && (r.w == W_D || r.w == W_I);
        int64_t count = r.w == W_D ? Real_TruncToInt64(r.d) : r.w == W_I ? int64_t(r.i) : r.l;
        if (pair == Pair(W_L, W_I))
            count &= 0xFF;
        if (narrow) {
            // Only the low five bits of the count are used, which keeps the shift within the range
            // C++ defines: a count of 33 shifts by 1, and -1 shifts by 31.
            const uint32_t n = uint32_t(count) & 31;
            uint32_t v = OpCode == OP_SHL ? uint32_t(l.i) << n : uint32_t(l.i >> n);
            if (clearTop)
                v &= 0x7FFFFFFFu;
            // An int32 with a real count answers a real although the shift was done in 32 bits.
            // shl reads those bits as signed, so 1 shl 31.0 is -2147483648.0; shr reads them as
            // unsigned.
            if (o.type == R_I)
                o.i = int32_t(v);
            else
                o.d = OpCode == OP_SHL ? double(int32_t(v)) : double(v);
            return o;
        }
        // As in the 32-bit case but with six bits, so a count of 65 shifts by 1. A real on the
        // left is truncated to int64 before the shift.
        const uint32_t n = uint32_t(count) & 63;
        const int64_t a = AsInt64(l);
        uint64_t v = OpCode == OP_SHL ? uint64_t(a) << n : uint64_t(a >> n);
        if (clearTop)
            v &= 0x7FFFFFFFFFFFFFFFull;
        if (o.type == R_D)
            o.d = OpCode == OP_SHL ? double(int64_t(v)) : double(v);
        else
            o.l = int64_t(v);
        return o;
    }
    return o;
}

inline void WriteResult(uint8_t* p, const Out& o, bool value)
{
    // Writes 16 bytes when value is set, otherwise the 4 or 8 bytes of the raw type. The caller
    // has already placed p so that this width fits.
    if (value) {
        RValue v;
        v.flags = 0;
        switch (o.type) {
        // The full 64 bits are cleared first, so the half of the payload that v32 does not cover
        // holds no leftovers.
        case R_I: v.v64 = 0; v.v32 = o.i; v.kind = VALUE_INT32; break;
        case R_L: v.v64 = o.l; v.kind = VALUE_INT64; break;
        case R_S:
            v.str = o.s;
            v.kind = o.s ? VALUE_STRING : VALUE_REAL;
            if (!o.s)
                v.v64 = 0;
            break;
        case R_B: v.real = o.i ? 1.0 : 0.0; v.kind = VALUE_BOOL; break;
        default: v.real = o.d; v.kind = VALUE_REAL; break;
        }
        std::memcpy(p, static_cast<const void*>(&v), sizeof v);
        v.MakeUnset();  // the stack holds the reference now
        return;
    }
    switch (o.type) {
    case R_I:
    case R_B: std::memcpy(p, &o.i, 4); break;
    case R_L: std::memcpy(p, &o.l, 8); break;
    case R_S: std::memcpy(p, &o.s, 8); break;
    default: std::memcpy(p, &o.d, 8); break;
    }
}

template <int OpCode>
uint8_t* BinaryGeneral(uint32_t word, uint8_t* sp, VMExec* vm);

// The common pairs straight off the type byte: two `.v` reals, `.d` x `.d`
// and `.i` x `.i` in the four plain operations (no zero divisor for `.i`),
// a `.v` real with an `.i` in add, sub and mul.
template <int OpCode>
inline bool FastPath(uint32_t word, uint8_t*& sp)
{
    // Answers false with sp and the stack untouched, so the general path can start from the same
    // state. The low half of the type byte is the right operand, which lies at sp; the left lies
    // above it.
    if constexpr (OpCode == OP_ADD || OpCode == OP_SUB || OpCode == OP_MUL || OpCode == OP_DIV) {
        switch ((word >> 16) & 0xFF) {
        case 0x55: {
            // Each value takes 16 bytes with its kind word at offset 12, so the kinds are at sp +
            // 12 for the right and sp + 28 for the left.
            uint32_t kr, kl;
            std::memcpy(&kr, sp + 12, 4);
            std::memcpy(&kl, sp + 28, 4);
            // One test covers both kinds. It relies on VALUE_REAL being 0, since an or of two
            // words is 0 only when both are.
            if ((kr | kl) != VALUE_REAL)
                return false;
            double a, b;
            std::memcpy(&b, sp, 8);
            std::memcpy(&a, sp + 16, 8);
            const double d = OpCode == OP_ADD ? a + b : OpCode == OP_SUB ? a - b : OpCode == OP_MUL ? a * b : a / b;
            std::memcpy(sp + 16, &d, 8);
            const uint32_t zero = 0;
            std::memcpy(sp + 24, &zero, 4);  // flags; the kind is already real
            sp += 16;
            return true;
        }
        case 0x52:
        case 0x25: {
            // A `.v` real with an `.i`: the real result replaces both.
            if constexpr (OpCode == OP_DIV)
                return false;
            // The int takes 4 bytes and the value 16. With the int on the right the value starts
            // at sp + 4; with the int on the left the value is at sp and the int at sp + 16.
            const bool intRight = ((word >> 16) & 0xFF) == 0x52;
            uint8_t* const real = intRight ? sp + 4 : sp;
            uint32_t kind;
            std::memcpy(&kind, real + 12, 4);
            if (kind != VALUE_REAL)
                return false;
            double d;
            int32_t i;
            std::memcpy(&d, real, 8);
            std::memcpy(&i, intRight ? sp : sp + 16, 4);
            const double a = intRight ? d : double(i), b = intRight ? double(i) : d;
            const double r = OpCode == OP_ADD ? a + b : OpCode == OP_SUB ? a - b : a * b;
            // 20 bytes go and 16 come back, so sp rises by 4. The result overlaps the operands in
            // either order, which is why both were read into locals before this write.
            sp += 4;
            std::memcpy(sp, &r, 8);
            const uint32_t zero = 0;
            std::memcpy(sp + 8, &zero, 4);
            std::memcpy(sp + 12, &kind, 4);
            return true;
        }
        case 0x00: {
            double a, b;
            std::memcpy(&b, sp, 8);
            std::memcpy(&a, sp + 8, 8);
            const double d = OpCode == OP_ADD ? a + b : OpCode == OP_SUB ? a - b : OpCode == OP_MUL ? a * b : a / b;
            std::memcpy(sp + 8, &d, 8);
            sp += 8;
            return true;
        }
        case 0x22: {
            uint32_t a, b;
            std::memcpy(&b, sp, 4);
            std::memcpy(&a, sp + 4, 4);
            // Left to the general path, which tests for a zero divisor and handles -1.
            if (OpCode == OP_DIV)
                return false;
            const uint32_t v = OpCode == OP_ADD ? a + b : OpCode == OP_SUB ? a - b : a * b;
            std::memcpy(sp + 4, &v, 4);
            sp += 4;
            return true;
        }
        default:
            return false;
        }
    }
    return false;
}

template <int OpCode>
uint8_t* Binary(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* vm)
{
    // FastPath moves sp itself when it succeeds. The operand address goes unused because the
    // arithmetic instructions find everything in the word and on the stack.
    if (FastPath<OpCode>(word, sp))
        return sp;
    return BinaryGeneral<OpCode>(word, sp, vm);
}

template <int OpCode>
__attribute__((noinline)) uint8_t* BinaryGeneral(uint32_t word, uint8_t* sp, VMExec* vm)
{
    // The order is fixed: take both operands, report bad kinds, parse strings where the operation
    // needs numbers, compute, then write. Taking both before the first report means that a report
    // which throws finds the two references in r and l, where Release drops them.
    const Texts& tx = kTexts[OpCode];
    const uint32_t a = VM_TypeA(word);
    const uint32_t b = VM_TypeB(word);
    Num r, l;
    // A report that throws leaves the operands to nobody: they are released here.
    struct Release {
        Num& a;
        Num& b;
        ~Release()
        {
            Drop(a);
            Drop(b);
        }
    } release{l, r};
    // The right operand is on top of the stack and is named by type A. The left one begins where
    // the right one ends, so the second Take needs the byte count of the first.
    int32_t taken = Take(a, sp, r, tx.right);
    taken += Take(b, sp + taken, l, tx.left);
    // If this returns, the operand keeps working type X. Compute then raises the execution error
    // as well, and a zero is pushed.
    if (__builtin_expect(r.error != nullptr, 0))
        VM_Error(vm, "%s", r.error);
    if (__builtin_expect(l.error != nullptr, 0))
        VM_Error(vm, "%s", l.error);
    // add and mul give strings a meaning of their own; for the others they become reals here,
    // before the result table is consulted. So `sub` of an int32 and "3" has a real result.
    if constexpr (OpCode != OP_ADD && OpCode != OP_MUL) {
        if (r.w == W_S)
            ParseOperand(r, r.fromValue ? tx.stringV : tx.string, vm);
        if (l.w == W_S)
            ParseOperand(l, tx.string, vm);
    }
    Out o = Compute<OpCode>(l, r, word, vm);
    // One `.v` operand is enough to make the result a whole value, whatever the working types
    // were.
    const bool value = a == VM_TYPE_VARIABLE || b == VM_TYPE_VARIABLE;
    const int32_t bytes = value ? 16 : kResultBytes[o.type == R_X ? uint8_t(R_D) : o.type];
    // The result ends where the left operand ended, so what lies above stays in place. `.d` with
    // `.i` takes 12 bytes and pushes 8, giving sp + 4; `.v` with `.i` takes 20 and pushes 16, also
    // sp + 4. Overwriting the operands is harmless because r and l hold their copies.
    uint8_t* out = sp + taken - bytes;
    WriteResult(out, o, value);
    return out;
}

// ---- neg and not ----

inline void StoreReal(uint8_t* p, double d, uint32_t kind)
{
    RValue v;
    v.real = d;
    v.flags = 0;
    v.kind = kind;
    std::memcpy(p, static_cast<const void*>(&v), sizeof v);
}

inline double NegReal(double d) { return -d; }
// The complement is taken on the truncated int64: 5.7 becomes 5, and ~5 gives -6.0.
inline double NotReal(double d) { return double(~Real_TruncToInt64(d)); }

template <int OpCode>
uint8_t* Unary(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* vm)
{
    // Works in place: except for `.s`, the result has the width of the operand and sp does not
    // move.
    const Texts& tx = kTexts[OpCode];
    constexpr bool neg = OpCode == OP_NEG;
    switch (VM_TypeA(word)) {
    case VM_TYPE_DOUBLE: {
        double d;
        std::memcpy(&d, sp, 8);
        d = neg ? NegReal(d) : NotReal(d);
        std::memcpy(sp, &d, 8);
        return sp;
    }
    case VM_TYPE_FLOAT: {
        float f;
        std::memcpy(&f, sp, 4);
        // `not` on a float goes through int32, unlike a double, which goes through int64: 2.5
        // becomes ~2 = -3.
        f = neg ? -f : float(~Real_TruncToInt32(double(f)));
        std::memcpy(sp, &f, 4);
        return sp;
    }
    case VM_TYPE_INT:
    case VM_TYPE_BOOL: {
        int32_t i;
        std::memcpy(&i, sp, 4);
        // Negated as unsigned, so the most negative int32 wraps to itself. A `.b` is negated as a
        // number, 1 to -1, while `not` flips it between 0 and 1 and complements an `.i` bit by
        // bit.
        if (neg)
            i = int32_t(0u - uint32_t(i));
        else
            i = VM_TypeA(word) == VM_TYPE_BOOL ? (i == 0 ? 1 : 0) : ~i;
        std::memcpy(sp, &i, 4);
        return sp;
    }
    case VM_TYPE_LONG: {
        int64_t l;
        std::memcpy(&l, sp, 8);
        l = neg ? Wrap64(0 - uint64_t(l)) : ~l;
        std::memcpy(sp, &l, 8);
        return sp;
    }
    case VM_TYPE_STRING: {
        Num n;
        Take(VM_TYPE_STRING, sp, n, nullptr);
        ParseOperand(n, tx.string, vm);
        // The 8-byte record pointer gives way to a 16-byte value, so the stack grows by 8 bytes.
        // VM_ArithResultType mirrors this by answering `.v` for a `.s` operand.
        sp -= 8;
        StoreReal(sp, neg ? NegReal(n.d) : NotReal(n.d), VALUE_REAL);
        return sp;
    }
    case VM_TYPE_VARIABLE: {
        RValue v;
        std::memcpy(static_cast<void*>(&v), sp, sizeof v);
        switch (v.kind) {
        case VALUE_REAL:
        case VALUE_BOOL:
            v.real = neg ? NegReal(v.real) : NotReal(v.real);
            break;
        case VALUE_INT32: v.v32 = neg ? int32_t(0u - uint32_t(v.v32)) : ~v.v32; break;
        case VALUE_INT64: v.v64 = neg ? Wrap64(0 - uint64_t(v.v64)) : ~v.v64; break;
        case VALUE_STRING: {
            Num n;
            std::memcpy(static_cast<void*>(&n.held), sp, sizeof n.held);
            n.s = v.str;
            // The same bytes were copied into both v and n.held, but the stack had only one
            // reference. v gives it up, and ParseOperand releases it through n.
            v.MakeUnset();
            ParseOperand(n, tx.string, vm);
            StoreReal(sp, neg ? NegReal(n.d) : NotReal(n.d), VALUE_REAL);
            return sp;
        }
        default: {
            // The kind is saved first because MakeUnset overwrites it. When the error routine
            // returns, the operand is left on the stack as it was.
            const uint32_t kind = v.kind;
            v.MakeUnset();  // the value stays on the stack
            if (neg) {
                switch (kind) {
                case VALUE_PTR: VM_Error(vm, "DoNeg :1: illegal pointer use"); break;
                case VALUE_UNDEFINED: VM_Error(vm, "DoNeg :1: undefined value"); break;
                case VALUE_ARRAY: VM_Error(vm, "DoNeg :1: illegal array use"); break;
                case VALUE_REF: VM_Error(vm, "DoNeg :1: illegal reference use"); break;
                default: VM_Error(vm, "DoNeg :1: Malformed variable"); break;
                }
            } else {
                VM_Error(vm, kind == VALUE_ARRAY ? "DoNot :: illegal array use" : "DoNot :: Malformed variable");
            }
            return sp;
        }
        }
        std::memcpy(sp, static_cast<const void*>(&v), sizeof v);
        return sp;  // numbers only: nothing for v to release
    }
    default:
        return sp;
    }
}

// ---- conv ----

// The source after its `.v` has been typed: a number, a raw pointer or a string.
struct Source {
    // w names the member that counts. s is borrowed from the stack or from the taken value; DoConv
    // decides at its end whether the record is released or moves to the result.
    uint32_t w = W_X;
    double d = 0;
    float f = 0;
    int32_t i = 0;
    int64_t l = 0;
    uint64_t p = 0;
    SharedString* s = nullptr;
};

SharedString* FormatRecord(const char* format, ...) __attribute__((format(printf, 1, 2)));
SharedString* FormatRecord(const char* format, ...)
{
    char buffer[64];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf answers the length the full text would have had, so a longer text is cut to the 63
    // characters that fit, and a negative answer gives an empty one.
    const uint32_t length = n < 0 ? 0 : n >= int(sizeof buffer) ? uint32_t(sizeof buffer - 1) : uint32_t(n);
    return CopyRecord(buffer, length);
}

// A `.v` source that an error left untyped, with the error routine returned:
// converted through the argument readers (the value's text for `.s`), then
// released and set undefined. Answers the bytes written at out.
void ConvertUntyped(RValue* value, uint32_t target, uint8_t* out)
{
    switch (target) {
    case VM_TYPE_DOUBLE: { const double d = Arg_GetReal(value, 0); std::memcpy(out, &d, 8); break; }
    case VM_TYPE_FLOAT: { const float f = Arg_GetFloat(value, 0); std::memcpy(out, &f, 4); break; }
    case VM_TYPE_INT: { const int32_t i = Arg_GetInt32(value, 0); std::memcpy(out, &i, 4); break; }
    case VM_TYPE_LONG: { const int64_t l = Arg_GetInt64(value, 0); std::memcpy(out, &l, 8); break; }
    case VM_TYPE_BOOL: { const int32_t b = Arg_GetBool(value, 0) ? 1 : 0; std::memcpy(out, &b, 4); break; }
    case VM_TYPE_STRING: {
        TextCursor cursor;
        Value_AppendText(&cursor, value);
        // The text is copied out of the cursor before its buffer is freed. s is null when the copy
        // failed, and the null pointer is written as it is.
        SharedString* s = CopyRecord(cursor.Text(), uint32_t(cursor.Used()));
        cursor.Free();
        std::memcpy(out, &s, 8);
        break;
    }
    // The target `.v`: an undefined value takes the place of the one that could not be typed.
    default: {
        RValue u = RValue::Undefined();
        std::memcpy(out, static_cast<const void*>(&u), sizeof u);
        break;
    }
    }
    // The taken value is let go only now, after the readers above have used it.
    value->FreeValue();
    *value = RValue::Undefined();
}

// Types a `.v` source by its whole kind word; an error leaves it X.
void TypeValueSource(const RValue& held, uint32_t to, Source& src, VMExec* vm)
{
    switch (held.kind) {
    case VALUE_UNSET:
        VM_Error(vm, "DoConv :1: Could not find variable");
        return;
    case VALUE_REAL:
    case VALUE_BOOL: src.d = held.real; src.w = W_D; return;
    case VALUE_STRING: src.s = held.str; src.w = W_S; return;
    // A reference is converted as a number made of the low 32 bits of its payload.
    case VALUE_INT32:
    case VALUE_REF: src.i = int32_t(uint32_t(uint64_t(held.v64))); src.w = W_I; return;
    case VALUE_INT64: src.l = held.v64; src.w = W_L; return;
    case VALUE_PTR:
    case VALUE_OBJECT: src.p = uint64_t(held.v64); src.w = W_P; return;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        // Undefined and null convert only to `.b`, decided by whether the low 32 bits of the
        // payload are nonzero. For any other target they are an error.
        if (to == VM_TYPE_BOOL) {
            src.i = int32_t(uint32_t(uint64_t(held.v64)));
            src.w = W_B;
        } else {
            VM_Error(vm, "DoConv :1: illegal undefined/null use");
        }
        return;
    case VALUE_ARRAY: VM_Error(vm, "DoConv :1: illegal array use"); return;
    default: VM_Error(vm, "DoConv :1: Malformed variable"); return;
    }
}

}  // namespace

uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* vm)
{
    const uint32_t from = VM_TypeA(word);
    const uint32_t to = VM_TypeB(word);
    // Type codes above `.s` have no width to convert, so the stack stays as it is.
    if (from > VM_TYPE_STRING || to > VM_TYPE_STRING)
        return sp;
    Source src;
    RValue held;  // a `.v` source as taken
    bool isValue = false;
    switch (from) {
    case VM_TYPE_DOUBLE: std::memcpy(&src.d, sp, 8); src.w = W_D; break;
    case VM_TYPE_FLOAT: std::memcpy(&src.f, sp, 4); src.w = W_F; break;
    case VM_TYPE_INT: std::memcpy(&src.i, sp, 4); src.w = W_I; break;
    case VM_TYPE_BOOL: std::memcpy(&src.i, sp, 4); src.w = W_B; break;
    case VM_TYPE_LONG: std::memcpy(&src.l, sp, 8); src.w = W_L; break;
    case VM_TYPE_STRING: std::memcpy(&src.s, sp, 8); src.w = W_S; break;
    default: {
        isValue = true;
        std::memcpy(static_cast<void*>(&held), sp, sizeof held);
        try {
            TypeValueSource(held, to, src, vm);
        } catch (...) {
            // held took over the stack's reference when the bytes were copied, so a throwing
            // report must release it here.
            held.FreeValue();
            held.MakeUnset();
            throw;
        }
        // Unset values have been reported already. If that returned, the 16 bytes stay on the
        // stack unconverted, whatever the target type is.
        if (held.kind == VALUE_UNSET)
            return sp;
        break;
    }
    }
    const int32_t taken = kTakeBytes[from];
    const int32_t bytes = kTakeBytes[to];
    // The new operand ends where the old one did: `.v` to `.d` moves sp up by 8, `.d` to `.v`
    // moves it down by 8.
    uint8_t* out = sp + taken - bytes;
    if (src.w == W_X) {
        // Reached only when the error routine returned.
        uint8_t result[16] = {};
        ConvertUntyped(&held, to, result);
        held.MakeUnset();
        std::memcpy(out, result, size_t(bytes));
        return out;
    }
    // Built apart from the stack because out can overlap the source. It is zeroed and as large as
    // the widest type, and only the target's bytes are copied at the end.
    uint8_t result[16] = {};
    // Points into the source record, which must stay alive until the parsing below is done. For
    // sources without a string it is the empty text.
    const char* text = TextOf(src.s);
    bool failed = false;
    bool keepsString = false;  // the record moves to the result
    switch (to) {
    case VM_TYPE_DOUBLE: {
        double d = 0;
        switch (src.w) {
        case W_D: d = src.d; break;
        case W_F: d = src.f; break;
        case W_I: d = src.i; break;
        case W_L: d = double(src.l); break;
        case W_B: d = src.i ? 1.0 : 0.0; break;
        case W_P: d = double(src.p); break;
        default: d = String_ParseReal(text, true, &failed); break;
        }
        std::memcpy(result, &d, 8);
        break;
    }
    case VM_TYPE_FLOAT: {
        float f = 0;
        switch (src.w) {
        case W_D: f = float(src.d); break;
        case W_F: f = src.f; break;
        case W_I: f = float(src.i); break;
        case W_L: f = float(src.l); break;
        case W_B: f = src.i ? 1.0f : 0.0f; break;
        case W_P: f = float(src.p); break;
        default: f = float(String_ParseReal(text, true, &failed)); break;
        }
        std::memcpy(result, &f, 4);
        break;
    }
    case VM_TYPE_INT: {
        int32_t i = 0;
        switch (src.w) {
        case W_D: i = Real_TruncToInt32(src.d); break;
        case W_F: i = Real_TruncToInt32(double(src.f)); break;
        case W_I: i = src.i; break;
        // Keeps the low 32 bits instead of clamping. A string goes the same way: it is parsed as
        // int64 and then cut.
        case W_L: i = Wrap32(src.l); break;
        case W_B: i = src.i ? 1 : 0; break;
        case W_P: i = int32_t(uint32_t(src.p)); break;
        default: i = Wrap32(String_ParseInt64(text, true, &failed)); break;
        }
        std::memcpy(result, &i, 4);
        break;
    }
    case VM_TYPE_LONG: {
        int64_t l = 0;
        switch (src.w) {
        case W_D: l = Real_TruncToInt64(src.d); break;
        case W_F: l = Real_TruncToInt64(double(src.f)); break;
        case W_I: l = src.i; break;
        case W_L: l = src.l; break;
        case W_B: l = src.i ? 1 : 0; break;
        // A raw pointer converts to each of the other targets but not to `.l`. If the error
        // routine returns, 0 is pushed.
        case W_P: VM_Error(vm, "DoConv :: Execution Error"); break;
        default: l = String_ParseInt64(text, true, &failed); break;
        }
        std::memcpy(result, &l, 8);
        break;
    }
    case VM_TYPE_BOOL: {
        int32_t b = 0;
        switch (src.w) {
        // Truth is a threshold, not a test for nonzero: 0.5 and -1 are false, 0.6 and 1 are true.
        // Only bools and raw pointers are tested against zero.
        case W_D: b = src.d > 0.5; break;
        case W_F: b = src.f > 0.5f; break;
        case W_I: b = src.i > 0; break;
        case W_L: b = src.l > 0; break;
        case W_B: b = src.i != 0; break;
        case W_P: b = src.p != 0; break;
        default: b = String_ParseBool(text, true, &failed) ? 1 : 0; break;
        }
        std::memcpy(result, &b, 4);
        break;
    }
    case VM_TYPE_VARIABLE: {
        RValue v;
        v.flags = 0;
        v.v64 = 0;
        switch (src.w) {
        case W_D: v.real = src.d; v.kind = VALUE_REAL; break;
        case W_F: v.real = src.f; v.kind = VALUE_REAL; break;
        // An int32 becomes a real, which holds any int32 exactly. An int64 keeps its kind, since a
        // double is exact only up to 2^53. This also applies to `.v` to `.v`, so an int32 value
        // comes out as a real.
        case W_I: v.real = src.i; v.kind = VALUE_REAL; break;
        case W_L: v.v64 = src.l; v.kind = VALUE_INT64; break;
        case W_B: v.real = src.i ? 1.0 : 0.0; v.kind = VALUE_BOOL; break;
        case W_P: v.v64 = int64_t(src.p); v.kind = VALUE_INT64; break;
        default:
            v.str = src.s;
            // A null record becomes undefined, not an empty string. With keepsString set the
            // record's reference passes to the result and is not released below.
            v.kind = src.s ? VALUE_STRING : VALUE_UNDEFINED;
            keepsString = true;
            break;
        }
        std::memcpy(result, static_cast<const void*>(&v), sizeof v);
        v.MakeUnset();
        break;
    }
    default: {  // .s
        SharedString* s = nullptr;
        switch (src.w) {
        // %g gives six significant digits, so 1234567.0 becomes "1.23457e+06".
        case W_D: s = FormatRecord("%g", src.d); break;
        case W_F: s = FormatRecord("%g", double(src.f)); break;
        case W_I: s = FormatRecord("%d", src.i); break;
        case W_L: s = FormatRecord("%lld", static_cast<long long>(src.l)); break;
        case W_B: s = FormatRecord("%s", src.i ? "true" : "false"); break;
        case W_P: s = FormatRecord("%lld", static_cast<long long>(src.p)); break;
        default: s = src.s; keepsString = true; break;
        }
        std::memcpy(result, &s, 8);
        break;
    }
    }
    (void)failed;
    if (!keepsString) {
        // A taken value other than a string holds nothing the result keeps.
        if (isValue)
            held.FreeValue();
        else if (src.w == W_S && src.s)
            src.s->Release();
    }
    // Whatever held contained has been released or has moved into result, so it must not be
    // released again when it goes out of scope.
    held.MakeUnset();
    std::memcpy(out, result, size_t(bytes));
    return out;
}

// The handlers fix the operation at compile time, so the choices on OpCode in Binary and Unary
// cost nothing while script runs. neg and not go to Unary, the rest to Binary.
uint8_t* DoMul(uint32_t w, uint8_t* sp, const uint8_t* o, VMExec* vm) { return Binary<OP_MUL>(w, sp, o, vm); }
uint8_t* DoDiv(uint32_t w, uint8_t* sp, const uint8_t* o, VMExec* vm) { return Binary<OP_DIV>(w, sp, o, vm); }
uint8_t* DoRem(uint32_t w, uint8_t* sp, const uint8_t* o, VMExec* vm) { return Binary<OP_REM>(w, sp, o, vm); }
uint8_t* DoMod(uint32_t w, uint8_t* sp, const uint8_t* o, VMExec* vm) { return Binary<OP_MOD>(w, sp, o, vm); }
uint8_t* DoAdd(uint32_t w, uint8_t* sp, const uint8_t* o, VMExec* vm) { return Binary<OP_ADD>(w, sp, o, vm); }
uint8_t* DoSub(uint32_t w, uint8_t* sp, const uint8_t* o, VMExec* vm) { return Binary<OP_SUB>(w, sp, o, vm); }
uint8_t* DoAnd(uint32_t w, uint8_t* sp, const uint8_t* o, VMExec* vm) { return Binary<OP_AND>(w, sp, o, vm); }
uint8_t* DoOr(uint32_t w, uint8_t* sp, const uint8_t* o, VMExec* vm) { return Binary<OP_OR>(w, sp, o, vm); }
uint8_t* DoXor(uint32_t w, uint8_t* sp, const uint8_t* o, VMExec* vm) { return Binary<OP_XOR>(w, sp, o, vm); }
uint8_t* DoNeg(uint32_t w, uint8_t* sp, const uint8_t* o, VMExec* vm) { return Unary<OP_NEG>(w, sp, o, vm); }
uint8_t* DoNot(uint32_t w, uint8_t* sp, const uint8_t* o, VMExec* vm) { return Unary<OP_NOT>(w, sp, o, vm); }
uint8_t* DoShl(uint32_t w, uint8_t* sp, const uint8_t* o, VMExec* vm) { return Binary<OP_SHL>(w, sp, o, vm); }
uint8_t* DoShr(uint32_t w, uint8_t* sp, const uint8_t* o, VMExec* vm) { return Binary<OP_SHR>(w, sp, o, vm); }

// Predicts the type code an instruction leaves on the stack, or -1 when it has no result. It uses
// the handlers' own table and refusals, so a change to the promotion rules of BinaryGeneral or
// Unary has to be repeated here.
int32_t VM_ArithResultType(uint32_t op, uint32_t a, uint32_t b)
{
    if (op == 7)
        return a <= VM_TYPE_STRING && b <= VM_TYPE_STRING ? int32_t(b) : -1;
    if (op < 8 || op > 20)
        return -1;
    if (op == OP_NEG || op == OP_NOT) {
        if (a > VM_TYPE_STRING)
            return -1;
        return a == VM_TYPE_STRING ? int32_t(VM_TYPE_VARIABLE) : int32_t(a);
    }
    if (a > VM_TYPE_STRING || b > VM_TYPE_STRING)
        return -1;
    if (NoResultPlace(int(op), a, b))
        return -1;
    // The working type of a `.v` is known only at run time, so the pair is accepted here; the
    // handler may still refuse it.
    if (a == VM_TYPE_VARIABLE || b == VM_TYPE_VARIABLE)
        return VM_TYPE_VARIABLE;
    // Repeats the step in which BinaryGeneral parses strings to reals. `sub` with `.s` on the
    // right and `.i` on the left is looked up as int32 with real and answers `.d`, while `add`
    // with the same operands keeps the string and answers `.i`.
    const bool parses = op != OP_ADD && op != OP_MUL;
    const uint32_t right = parses && a == W_S ? W_D : a;
    const uint32_t left = parses && b == W_S ? W_D : b;
    switch (ResultOf(int(op), left, right)) {
    case R_D: return VM_TYPE_DOUBLE;
    case R_I: return VM_TYPE_INT;
    case R_L: return VM_TYPE_LONG;
    case R_B: return VM_TYPE_BOOL;
    case R_S: return VM_TYPE_STRING;
    // Pairs without an entry, such as `.f` with `.f`, end here.
    default: return -1;
    }
}
