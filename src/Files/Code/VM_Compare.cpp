// The compare instruction: typed operands compared without building values.
#include "Files/Code/Code_Compare.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/VM_Decide.h"
#include "Files/Code/VM_Frame.h"
#include "Files/Code/VM_Handlers.h"

#include <cmath>
#include <cstring>

namespace {

// Operand classes after a `.v` operand has been re-typed by its kind.
enum Class : uint32_t { C_D = 0, C_F = 1, C_I = 2, C_L = 3, C_B = 4, C_S = 6, C_REF = 16, C_UNDEF = 17, C_NONE = 18 };

// The class decides which field counts: d for C_D, f for C_F, i for the three integer classes,
// address for C_REF and C_UNDEF, held for C_S. The others may still be 0 (a C_L never fills d), so
// read a number through AsDouble or after checking cls.
struct Operand {
    uint32_t cls = C_NONE;
    double d = 0;
    float f = 0;
    int64_t i = 0;
    uint64_t address = 0;
    bool isArray = false;
    RValue held;  // a string or a value taken from the stack, released at the end
};

// Takes the operand of type code at sp; returns the bytes it took. Sets
// malformed for a `.v` of a kind that cannot be compared.
int32_t TakeOperand(uint32_t type, const uint8_t* sp, Operand& op, bool* malformed)
{
    switch (type) {
    case VM_TYPE_DOUBLE:
        std::memcpy(&op.d, sp, 8);
        op.cls = C_D;
        return 8;
    case VM_TYPE_LONG:
        std::memcpy(&op.i, sp, 8);
        op.cls = C_L;
        return 8;
    case VM_TYPE_FLOAT:
        std::memcpy(&op.f, sp, 4);
        op.cls = C_F;
        return 4;
    case VM_TYPE_INT:
    case VM_TYPE_BOOL: {
        int32_t v;
        std::memcpy(&v, sp, 4);
        op.i = v;
        op.d = v;
        op.cls = type == VM_TYPE_INT ? C_I : C_B;
        return 4;
    }
    case VM_TYPE_STRING:
    case VM_TYPE_DEBUG_STRING: {
        SharedString* record;
        std::memcpy(&record, sp, 8);
        op.held.flags = 0;
        op.held.kind = VALUE_STRING;
        op.held.str = record;  // the stack's count is released with held
        // A null record leaves held unset while the class stays C_S, so TextOf gives "" and a
        // number on the other side is still compared by parsing.
        if (!record)
            op.held.MakeUnset();
        op.cls = C_S;
        return 8;
    }
    case VM_TYPE_VARIABLE: {
        // The reference in the stack slot passes to held, which releases it, so nothing may
        // release the slot as well. This comes before the kind is checked, so a malformed value is
        // released too.
        std::memcpy(static_cast<void*>(&op.held), sp, sizeof(RValue));
        const RValue& v = op.held;
        switch (v.Kind()) {
        case VALUE_REAL:
        // A bool inside a `.v` becomes C_D, while one taken straight from the stack is C_B; a
        // string on the other side is therefore parsed as a real or as a bool.
        case VALUE_BOOL:
            op.d = v.real;
            op.cls = C_D;
            break;
        case VALUE_STRING:
            op.cls = C_S;
            break;
        case VALUE_INT32:
        case VALUE_REF:
            op.i = v.v32;
            op.d = static_cast<double>(v.v32);
            op.cls = C_I;
            break;
        case VALUE_INT64:
            op.i = v.v64;
            op.cls = C_L;
            break;
        case VALUE_PTR:
        case VALUE_OBJECT:
            op.address = static_cast<uint64_t>(v.v64);
            op.cls = C_REF;
            break;
        case VALUE_ARRAY:
            op.address = static_cast<uint64_t>(v.v64);
            op.cls = C_REF;
            op.isArray = true;
            break;
        case VALUE_UNDEFINED:
            op.address = static_cast<uint64_t>(v.v64);
            op.cls = C_UNDEF;
            break;
        default:
            *malformed = true;
            op.cls = C_NONE;
            break;
        }
        return 16;
    }
    default:
        op.cls = C_NONE;
        return 0;
    }
}

const char* TextOf(const Operand& op)
{
    const SharedString* r = op.held.Kind() == VALUE_STRING ? op.held.str : nullptr;
    return r && r->text ? r->text : "";
}

// d is left minus right, or just its sign. With d = -2 kinds 1, 2 and 4 hold; with d = 0 kinds 2,
// 3 and 5. No epsilon is applied here.
inline bool DecideExact(int32_t kind, int64_t d)
{
    switch (kind) {
    case 1: return d < 0;
    case 2: return d <= 0;
    case 3: return d == 0;
    case 4: return d != 0;
    case 5: return d >= 0;
    case 6: return d > 0;
    default: return false;
    }
}

inline bool IsNumeric(uint32_t c) { return c == C_D || c == C_F || c == C_I || c == C_L || c == C_B; }
inline bool IsInteger(uint32_t c) { return c == C_I || c == C_L || c == C_B; }
inline double AsDouble(const Operand& o)
{
    return o.cls == C_D ? o.d : o.cls == C_F ? static_cast<double>(o.f) : static_cast<double>(o.i);
}

// A failed parse: the order kinds report and go on with 0; equal gives 0 and
// not equal 1 without a report.
bool ParsedSide(int32_t kind, bool parseReal, bool parseBool, const Operand& s, double* realOut, int64_t* intOut,
                bool* decided, bool* answer)
{
    // The order kinds ask the parser to report a failure; 3 and 4 settle it through decided and
    // answer, so a caller must test decided before it uses the parsed value.
    const bool report = kind == 1 || kind == 2 || kind == 5 || kind == 6;
    bool failed = false;
    if (parseBool)
        *intOut = String_ParseBool(TextOf(s), report, &failed) ? 1 : 0;
    else if (parseReal)
        *realOut = String_ParseReal(TextOf(s), report, &failed);
    else
        *intOut = String_ParseInt64(TextOf(s), report, &failed);
    if (failed && (kind == 3 || kind == 4)) {
        *decided = true;
        *answer = kind == 4;
    }
    return !failed;
}

bool CompareStrings(int32_t kind, const Operand& l, const Operand& r)
{
    const SharedString* a = l.held.Kind() == VALUE_STRING ? l.held.str : nullptr;
    const SharedString* b = r.held.Kind() == VALUE_STRING ? r.held.str : nullptr;
    if (kind == 3 || kind == 4) {
        bool equal;
        if (a && b && a->text == b->text)
            equal = true;
        else if (a && b && a->Length() != b->Length())
            equal = false;
        else if (!a || !b || !a->text || !b->text)
            equal = true;
        else
            equal = std::memcmp(a->text, b->text, a->Length()) == 0;
        return kind == 3 ? equal : !equal;
    }
    const char* ta = a && a->text ? a->text : "";
    const char* tb = b && b->text ? b->text : "";
    const size_t la = a && a->text ? a->Length() : 0;
    const size_t lb = b && b->text ? b->Length() : 0;
    const int c = std::memcmp(ta, tb, la < lb ? la : lb);
    // The common prefix decides first, as unsigned bytes, then the length: "ab" against "abc"
    // compares 2 bytes, c is 0, and 2 < 3 makes d -1, so kind 1 is true.
    const int64_t d = c != 0 ? c : (la < lb ? -1 : la > lb ? 1 : 0);
    return DecideExact(kind, d);
}

// Like classes are tried before mixed ones. A pair with no rule falls to the last line, where only
// kind 4 is true: a reference against a number is unequal and neither less nor greater.
bool Compare(int32_t kind, const Operand& l, const Operand& r, double e)
{
    const uint32_t a = l.cls;
    const uint32_t b = r.cls;
    if (a == C_NONE || b == C_NONE)
        return kind == 4;
    if (a == C_REF && b == C_REF)
        return DecideExact(kind, static_cast<int64_t>(l.address - r.address));
    if (a == C_UNDEF && b == C_UNDEF)
        return DecideExact(kind, static_cast<int64_t>(static_cast<int32_t>(l.address) - static_cast<int32_t>(r.address)));
    if (a == C_S && b == C_S)
        return CompareStrings(kind, l, r);
    if (IsNumeric(a) && IsNumeric(b)) {
        if (IsInteger(a) && IsInteger(b)) {
            // Unsigned subtraction wraps on overflow instead of being undefined. Subtracting
            // before the conversion also keeps 9007199254740993 and 9007199254740992 apart by 1,
            // though both round to the same double.
            const int64_t d = static_cast<int64_t>(static_cast<uint64_t>(l.i) - static_cast<uint64_t>(r.i));
            return VM_Decide(kind, static_cast<double>(d), e);
        }
        if (a == C_F || b == C_F) {
            if ((a == C_F && b == C_F))
                return VM_Decide(kind, static_cast<double>(l.f - r.f), e);
            // float with another number: no rule in the table; compare as doubles
            return VM_DecideWithNaN(kind, AsDouble(l), AsDouble(r), e, false);
        }
        // True for a double with a double or, in either order, with a stack bool; a double with
        // C_I or C_L passes false. The short path in DoSet has to make the same choice.
        const bool nanRule = (a == C_D && (b == C_D || b == C_B)) || (b == C_D && a == C_B);
        return VM_DecideWithNaN(kind, AsDouble(l), AsDouble(r), e, nanRule);
    }
    if ((a == C_S && IsNumeric(b)) || (b == C_S && IsNumeric(a))) {
        // The number's class picks the parser: real for C_D and C_F, bool for C_B, 64-bit integer
        // for C_I and C_L. The sides keep their order below: "5" to the left of an int 7 gives d =
        // 5 - 7 = -2, to the right 7 - 5 = 2.
        const Operand& s = a == C_S ? l : r;
        const Operand& n = a == C_S ? r : l;
        bool decided = false;
        bool answer = false;
        if (n.cls == C_D || n.cls == C_F) {
            double parsed = 0;
            int64_t unused = 0;
            ParsedSide(kind, true, false, s, &parsed, &unused, &decided, &answer);
            if (decided)
                return answer;
            const double nv = AsDouble(n);
            return a == C_S ? VM_DecideWithNaN(kind, parsed, nv, e, n.cls == C_D)
                            : VM_DecideWithNaN(kind, nv, parsed, e, n.cls == C_D);
        }
        double unused = 0;
        int64_t parsed = 0;
        ParsedSide(kind, false, n.cls == C_B, s, &unused, &parsed, &decided, &answer);
        if (decided)
            return answer;
        const int64_t d = a == C_S ? static_cast<int64_t>(static_cast<uint64_t>(parsed) - static_cast<uint64_t>(n.i))
                                   : static_cast<int64_t>(static_cast<uint64_t>(n.i) - static_cast<uint64_t>(parsed));
        return VM_Decide(kind, static_cast<double>(d), e);
    }
    return kind == 4;
}

}  // namespace

// The right operand lies at sp and the left one at the higher address behind it. The answer is an
// int32 written over the last 4 bytes of the pair, and its address is returned as the new stack
// pointer.
uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t*, VMExec* vm)
{
    const int32_t kind = static_cast<int32_t>((word >> 8) & 0xF);
    // Loop tests: a `.v` real against a `.v` real or an `.i`, read in place.
    const uint32_t types = (word >> 16) & 0xFF;
    if (types == 0x55 || types == 0x52) {
        const int32_t rightBytes = types == 0x55 ? 16 : 4;
        uint32_t leftKind;
        std::memcpy(&leftKind, sp + rightBytes + 12, 4);
        uint32_t rightKind = VALUE_REAL;
        if (types == 0x55)
            std::memcpy(&rightKind, sp + 12, 4);
        // Up to here the stack has only been read, so any other kind can still take the general
        // path below. Two reals hold no reference, so this path has nothing to release.
        if (leftKind == VALUE_REAL && rightKind == VALUE_REAL) {
            double left, right;
            std::memcpy(&left, sp + rightBytes, 8);
            if (types == 0x55) {
                std::memcpy(&right, sp, 8);
            } else {
                int32_t i;
                std::memcpy(&i, sp, 4);
                right = i;
            }
            const int32_t value = VM_DecideWithNaN(kind, left, right, MathEpsilon, types == 0x55) ? 1 : 0;
            uint8_t* out = sp + rightBytes + 16 - 4;
            std::memcpy(out, &value, 4);
            return out;
        }
    }
    Operand right;
    Operand left;
    bool rightMalformed = false;
    bool leftMalformed = false;
    int32_t taken = TakeOperand(VM_TypeA(word), sp, right, &rightMalformed);
    taken += TakeOperand(VM_TypeB(word), sp + taken, left, &leftMalformed);
    bool result = false;
    if (rightMalformed || leftMalformed) {
        VM_Error(vm, rightMalformed ? "DoSet :1: Malformed variable" : "DoSet :2: Malformed variable");
        result = kind == 4;
    } else {
        const bool arrayUse = left.isArray || right.isArray;
        // Arrays may be tested for equality with anything, but ordered only against another array
        // or, from the left, against undefined. The last pair merely avoids the error: Compare has
        // no rule for it, so the order kinds give false.
        const bool allowed = kind == 3 || kind == 4 || (left.isArray && right.isArray) ||
                             (left.isArray && right.cls == C_UNDEF);
        if (arrayUse && !allowed) {
            VM_Error(vm, "illegal array use");
            result = false;
        } else {
            result = Compare(kind, left, right, MathEpsilon);
        }
    }
    // An `.i` on top of a `.v` takes 4 + 16 = 20 bytes, so the result lands at sp + 16. Writing
    // over the slot loses nothing, because right and left now hold the values.
    uint8_t* out = sp + taken - 4;
    const int32_t value = result ? 1 : 0;
    std::memcpy(out, &value, 4);
    return out;
}
