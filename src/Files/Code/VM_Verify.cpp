/*
 * Checks a block of bytecode without running it, by following the types of the stack entries along
 * the paths that lead from its start offsets. Structure goes first: it marks instruction starts,
 * refuses undefined forms through FormDefined, and marks the offsets that branches and starts can
 * reach. Paths then applies Step to one instruction after another on a model stack, and Meet
 * demands that paths joining at an offset bring the same stack. The first failure fills in the
 * fault and ends the check. Alongside the verdict it works out whether only whole values are left
 * on the stack wherever code can end.
 */
#include "Files/Code/VM_Verify.h"

#include "Files/Code/Code_ExtensionTable.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/VM_Arith.h"
#include "Files/Code/VM_Handlers.h"
#include "Files/Code/VM_With.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Stack entry classes: the 4-byte integer and bool share one (a compare's
// result is read as either).
// K_W stands for a whole with-frame, whose size only the running code knows:
// nothing but popenv may take it, and no byte count spans it.
enum Slot : uint8_t { K_D, K_F, K_I, K_L, K_V, K_S, K_W };

// Indexed by Slot, so the order must follow the enum.
const char* const kSlotNames[] = {".d", ".f", ".i", ".l", ".v", ".s", "with-frame"};
// Indexed by opcode minus 8, covering opcodes 8 to 20.
const char* const kArithNames[] = {"mul", "div", "rem", "mod", "add", "sub", "and",
                                   "or",  "xor", "neg", "not", "shl", "shr"};

int32_t SlotBytes(Slot s)
{
    switch (s) {
    case K_D:
    case K_L:
    case K_S:
        return 8;
    case K_V:
        return 16;
    case K_W:
        // Larger than any byte count an instruction can ask for (the biggest, a dup of 32768
        // values, is 524288 bytes), so TakeBytes overshoots at a with-frame and reports failure.
        return 1 << 24;
    default:
        return 4;
    }
}

// The class of a value of type code t on the stack; false for types that
// occupy nothing.
bool SlotOf(uint32_t t, Slot* out)
{
    switch (t) {
    case VM_TYPE_DOUBLE: *out = K_D; return true;
    case VM_TYPE_FLOAT: *out = K_F; return true;
    case VM_TYPE_INT:
    case VM_TYPE_BOOL:
    case VM_TYPE_IMMEDIATE: *out = K_I; return true;
    case VM_TYPE_LONG: *out = K_L; return true;
    case VM_TYPE_VARIABLE: *out = K_V; return true;
    case VM_TYPE_STRING:
    case VM_TYPE_DEBUG_STRING: *out = K_S; return true;
    default: return false;
    }
}

using Stack = std::vector<Slot>;

// The vectors are indexed by byte offset / 4 and have one entry more than the block has words,
// because the end of the block is itself a permitted branch target. Structure must succeed before
// Paths runs, since the walk relies on its marks and on the forms it has accepted.
struct Verifier {
    const uint32_t* words;
    int32_t size;
    const VMVerifyContext& context;
    VMVerifyFault* fault;
    std::vector<uint8_t> isStart;  // per word
    // The same marks as isStart, in the form that VM_PrecededByMinus9 takes.
    std::vector<int32_t> startIndex;  // per word: 0 at instruction starts, -1 on operands
    std::vector<int32_t> work;
    std::vector<uint8_t> isJoin;   // per word: a branch target or a start offset
    // Kept apart from stacks because an empty stack is a valid recorded state and cannot mean "not
    // reached yet".
    std::vector<int8_t> seen;      // per word: a stack was recorded
    std::vector<Stack> stacks;     // per word
    // Starts true and is only ever cleared, so the order in which paths are walked does not change
    // the outcome.
    bool valuesOnlyAtEnds = true;

    // Always returns false, so a check can fail with "return Fail(...)". fault may be null, and a
    // reason too long for its buffer is cut.
    bool Fail(int32_t offset, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        if (fault) {
            fault->offset = offset;
            va_list args;
            va_start(args, format);
            std::vsnprintf(fault->reason, sizeof fault->reason, format, args);
            va_end(args);
        }
        return false;
    }

    static int32_t Length(uint32_t word) { return 4 + (VM_Extended(word) ? VM_OperandSize[VM_TypeA(word)] : 0); }
    static int32_t BranchTarget(int32_t offset, uint32_t word)
    {
        // The low 23 bits are a signed count of words from the branch itself: 0x7FFFFE becomes -2,
        // so at offset 20 the target is 12.
        int32_t delta = static_cast<int32_t>(word & 0x7FFFFF);
        if (delta & 0x400000)
            delta -= 0x800000;
        return offset + 4 * delta;
    }
    // Valid only for an extended instruction with at least 4 operand bytes, all inside the block;
    // callers establish that first.
    uint32_t OperandWord(int32_t offset) const { return words[offset / 4 + 1]; }

    bool Structure()
    {
        isStart.assign(size_t(size / 4) + 1, 0);
        for (int32_t o = 0; o < size;) {
            const uint32_t word = words[o / 4];
            isStart[size_t(o / 4)] = 1;
            const int32_t length = Length(word);
            // Must come before FormDefined, which reads the operand word and would otherwise read
            // past the block.
            if (o + length > size)
                return Fail(o, "operand of %08x past the end of the block", word);
            if (!FormDefined(o, word))
                return false;
            o += length;
        }
        // The end of the block counts as a start, so a branch to size is accepted; Meet treats
        // reaching it as the end of the code.
        isStart[size_t(size / 4)] = 1;
        startIndex.assign(isStart.size(), -1);
        for (size_t i = 0; i < isStart.size(); ++i)
            startIndex[i] = isStart[i] ? 0 : -1;
        isJoin.assign(size_t(size / 4) + 1, 0);
        // Needs a second pass because a forward branch may lead to an instruction the first pass
        // had not yet marked when it met the branch.
        for (int32_t o = 0; o < size; o += Length(words[o / 4])) {
            const uint32_t word = words[o / 4];
            const uint32_t op = VM_Opcode(word);
            const bool endForm = op == 27 && ((word >> 16) & 0xFF) == 0xF0;  // popenv leaving early: no branch
            if (op == 22 || op == 23 || op == 24 || op == 26 || (op == 27 && !endForm)) {
                const int32_t target = BranchTarget(o, word);
                if (target < 0 || target > size || target % 4 != 0 || !isStart[size_t(target / 4)])
                    return Fail(o, "branch to %d is not an instruction start", target);
                isJoin[size_t(target / 4)] = 1;
            }
        }
        for (int32_t i = 0; i < context.startCount; ++i) {
            const int32_t s = context.starts[i];
            if (s < 0 || s > size || s % 4 != 0 || (s < size && !isStart[size_t(s / 4)]))
                return Fail(s, "start offset %d is not an instruction start", s);
            // Start offsets begin with an empty stack, so code that falls into one has to be
            // compared with that by Meet and not simply walked through.
            isJoin[size_t(s / 4)] = 1;
        }
        return true;
    }

    bool FormDefined(int32_t o, uint32_t word)
    {
        // Runs over each instruction in the block, reached by a path or not. Step counts on it: it
        // reads operand words and takes value types without testing them again.
        const uint32_t op = VM_Opcode(word);
        const uint32_t a = VM_TypeA(word);
        const uint32_t b = VM_TypeB(word);
        switch (op) {
        case 0:
            if (!(a <= 7 || a == VM_TYPE_IMMEDIATE))
                return Fail(o, "push of undefined type %u", a);
            if (a != VM_TYPE_IMMEDIATE && a != VM_TYPE_VARIABLE && !VM_Extended(word))
                return Fail(o, "push of type %u without its operand", a);
            // Index 0 passes even when there are no strings at all; the test for an operand above
            // makes OperandWord valid here.
            if (a == VM_TYPE_STRING && OperandWord(o) >= uint32_t(context.stringCount) && OperandWord(o) != 0)
                return Fail(o, "string index %u out of range (%d strings)", OperandWord(o), context.stringCount);
            if (a == VM_TYPE_DEBUG_STRING &&
                (context.debugStringCount < 0 || OperandWord(o) >= uint32_t(context.debugStringCount)))
                return Fail(o, "debugger string index %u out of range", OperandWord(o));
            return true;
        case 1:
        case 2:
        case 3:
            // The handler reads a 4-byte reference; type A gives its length.
            if (!VM_Extended(word) || VM_OperandSize[a] < 4)
                return Fail(o, "variable push without its reference");
            return true;
        case 4:
            return true;
        case 5:
            // Type A of 15 does not store to a variable: it selects the form that rearranges the
            // stack, which MoveForm models.
            if (a == VM_TYPE_IMMEDIATE)
                return b <= 6 ? true : Fail(o, "move form of undefined type %u", b);
            if (a != VM_TYPE_INT && a != VM_TYPE_VARIABLE)
                return Fail(o, "pop of undefined layout %u", a);
            // A store takes any value type up to .s except .f. The types .~ and .u carry no value
            // and are accepted only with the .v layout.
            if (!(b <= 6 && b != VM_TYPE_FLOAT) && !(a == VM_TYPE_VARIABLE && (b == VM_TYPE_DELETE || b == VM_TYPE_NONE)))
                return Fail(o, "pop of undefined value type %u", b);
            return true;
        case 6:
            return true;
        case 7:
            // A negative result type means the operation is not defined for this pair of types.
            return VM_ArithResultType(op, a, b) >= 0 ? true : Fail(o, "conversion between undefined types %u, %u", a, b);
        case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15:
        case 16: case 17: case 18: case 19: case 20:
            return VM_ArithResultType(op, a, b) >= 0 ? true : Fail(o, "%s with types %u, %u has no result", kArithNames[op - 8], a, b);
        case 21: {
            // The comparison kind sits in bits 8 to 11, below the types: 0x15520300 is kind 3 with
            // type A .i and type B .v.
            const uint32_t kind = (word >> 8) & 0xF;
            if (kind < 1 || kind > 6)
                return Fail(o, "compare of undefined kind %u", kind);
            return (a <= 7) && (b <= 7) ? true : Fail(o, "compare of undefined types %u, %u", a, b);
        }
        case 25:
            // The low half is a signed argument count; Step uses it as a loop bound and relies on
            // it not being negative.
            if (VM_Immediate(word) < 0)
                return Fail(o, "call with %d arguments", VM_Immediate(word));
            if (a == VM_TYPE_VARIABLE)
                return true;
            if (a != VM_TYPE_INT || !VM_Extended(word))
                return Fail(o, "call of undefined type %u", a);
            {
                // The index range tells what is called: built-ins from 0 up to their count,
                // scripts from 100000, and extension functions from 500000, so 500012 is extension
                // function 12. The single index 499999 calls by value and needs at least one
                // argument, the function id.
                const int32_t index = static_cast<int32_t>(OperandWord(o));
                const bool builtin = index >= 0 && index < Code_FunctionBuiltinCount();
                const bool byValue = index == 499999;
                const bool script = index >= 100000 && index < 500000 && Script_Exists(index);
                const bool extension = index >= 500000 && Code_ExtensionFunctionExists(index - 500000);
                if (!builtin && !script && !byValue && !extension)
                    return Fail(o, "call to unknown function %d", index);
                if (byValue && VM_Immediate(word) < 1)
                    return Fail(o, "call by value without its function id");
            }
            return true;
        case 31:
            // A top byte of 0xFF already includes the extended bit, so only the operand size of
            // type A has to be tested.
            if (word >= 0xFF000000u && VM_Immediate(word) == -11 && VM_OperandSize[a] < 4)
                return Fail(o, "pushref without its operand");
            return true;
        default:
            return true;
        }
    }

    // ---- Stack types ----

    bool Pop(Stack& s, int32_t o, Slot want)
    {
        // Tested before back(), which must not be called on an empty vector.
        if (s.empty())
            return Fail(o, "stack underflow (%s wanted)", kSlotNames[want]);
        if (s.back() != want)
            return Fail(o, "type mismatch: %s popped where %s was pushed", kSlotNames[want], kSlotNames[s.back()]);
        s.pop_back();
        return true;
    }

    // Takes the top entries that make up bytes exactly; false when they do not.
    static bool TakeBytes(const Stack& s, int32_t from, int32_t bytes, int32_t* count)
    {
        // from is the number of entries to consider, so entry from - 1 is taken first. Adding
        // stops once the bytes are reached, and an overshoot means a boundary inside an entry: 8
        // bytes match two .i or two .f entries but not one .v of 16. Zero bytes match zero
        // entries.
        int32_t n = 0;
        int32_t total = 0;
        while (total < bytes && from - n > 0) {
            total += SlotBytes(s[size_t(from - n - 1)]);
            ++n;
        }
        *count = n;
        return total == bytes;
    }

    // Stack effect of the variable reference's stack operands.
    bool PopReference(Stack& s, int32_t o, uint32_t word, bool forPush)
    {
        if (!VM_Extended(word))
            return true;
        const uint32_t ref = OperandWord(o);
        // An index is on the stack when bit 31 is clear, and for a push also when bits 31 and 28
        // are both set. A target is there when bit 29 is clear. So 0xA0000005 takes nothing,
        // 0x80000005 takes a target, and 0xB0000005 takes an index in a push but nothing in a pop.
        const bool takesIndex = !(ref & 0x80000000u) || (forPush && (ref & 0x90000000u) == 0x90000000u);
        if (takesIndex && !Pop(s, o, K_I))
            return false;
        if (!(ref & 0x20000000u) && !Pop(s, o, K_I))
            return false;
        return true;
    }

    bool PopTargetValues(Stack& s, int32_t o, int32_t target)
    {
        // Targets -9 and -10 are found through whole values on the stack, one and two of them,
        // beneath the integers that PopReference has removed.
        if (target == -9)
            return Pop(s, o, K_V);
        if (target == -10)
            return Pop(s, o, K_V) && Pop(s, o, K_V);
        return true;
    }

    static int32_t TargetOf(uint32_t word, uint32_t ref, bool fromStack)
    {
        if (fromStack)
            return 0;  // a computed target is never -9 or -10
        // The low half is signed, so 0xFFF7 is -9. With bit 30 set in the reference it becomes
        // 99991 and no longer matches the targets that take values.
        int32_t t = VM_Immediate(word);
        if (ref & 0x40000000u)
            t += 100000;
        return t;
    }

    // Applies one instruction; *ends is set when the path stops there.
    bool Step(Stack& s, int32_t o, uint32_t word, bool* ends, std::vector<int32_t>* next)
    {
        // Changes s in place and lists the successors in next. Those listed share the same s, so a
        // successor that needs a different stack must go to Meet directly, as popenv's branch
        // does.
        const uint32_t op = VM_Opcode(word);
        const uint32_t a = VM_TypeA(word);
        const uint32_t b = VM_TypeB(word);
        const int32_t after = o + Length(word);
        *ends = false;
        Slot slot;
        switch (op) {
        case 0: {
            if (a != VM_TYPE_VARIABLE) {
                // Types that occupy nothing leave the stack as it is.
                if (SlotOf(a, &slot))
                    s.push_back(slot);
                break;
            }
            const uint32_t ref = VM_Extended(word) ? OperandWord(o) : 0xA0000000u;
            const bool targetFromStack = VM_Extended(word) && !(ref & 0x20000000u);
            if (!PopReference(s, o, word, true))
                return false;
            const int32_t target = VM_Extended(word) ? TargetOf(word, ref, targetFromStack) : VM_Immediate(word);
            if (!PopTargetValues(s, o, target))
                return false;
            s.push_back(K_V);
            break;
        }
        case 1:
        case 2:
        case 3:
            s.push_back(K_V);
            break;
        case 4:
            s.push_back(K_I);
            break;
        case 5: {
            if (a == VM_TYPE_IMMEDIATE) {
                if (!MoveForm(s, o, word))
                    return false;
                break;
            }
            // A pop without a reference uses 0xA0000000: bit 29 set and bit 30 clear, so the
            // target is just the signed low half of the word.
            const uint32_t ref = VM_Extended(word) ? OperandWord(o) : 0xA0000000u;
            const bool targetFromStack = !(ref & 0x20000000u);
            const int32_t target = TargetOf(word, ref, targetFromStack);
            const bool hasValue = !(a == VM_TYPE_VARIABLE && (b == VM_TYPE_DELETE || b == VM_TYPE_NONE));
            // The two layouts differ in where the stored value lies: with .i it is on top of the
            // reference's operands, with .v it is beneath them. Hence the value is popped before
            // PopReference here and after it further down.
            if (a == VM_TYPE_INT && hasValue) {
                SlotOf(b, &slot);
                if (!Pop(s, o, slot))
                    return false;
            }
            if (!PopReference(s, o, word, false) || !PopTargetValues(s, o, target))
                return false;
            if (a == VM_TYPE_VARIABLE && hasValue) {
                SlotOf(b, &slot);
                if (!Pop(s, o, slot))
                    return false;
            }
            if (b == VM_TYPE_DELETE)
                s.push_back(K_V);  // the delete request's answer
            break;
        }
        case 6:
            if (!Dup(s, o, word))
                return false;
            break;
        case 7:
            if (SlotOf(a, &slot) && !Pop(s, o, slot))
                return false;
            SlotOf(b, &slot);
            s.push_back(slot);
            break;
        case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15:
        case 16: case 17: case 18: case 19: case 20: {
            // neg and not use type A alone. For the others the operand of type A is on top and the
            // one of type B beneath it.
            const bool unary = op == 17 || op == 18;
            if (SlotOf(a, &slot) && !Pop(s, o, slot))
                return false;
            if (!unary && SlotOf(b, &slot) && !Pop(s, o, slot))
                return false;
            SlotOf(uint32_t(VM_ArithResultType(op, a, b)), &slot);
            s.push_back(slot);
            break;
        }
        case 22:
            NoteStopPoint(o, word, s);
            next->push_back(BranchTarget(o, word));
            return true;
        case 23:
        case 24:
            if (!Pop(s, o, K_I))
                return false;
            // Noted after the condition is popped, so the condition does not count among the
            // entries left behind if code stops here.
            NoteStopPoint(o, word, s);
            next->push_back(after);
            next->push_back(BranchTarget(o, word));
            return true;
        case 25: {
            const int32_t n = VM_Immediate(word);
            // A .v call takes two values besides its arguments: with 3 arguments five values come
            // off and one result goes on.
            const int32_t values = n + (a == VM_TYPE_VARIABLE ? 2 : 0);
            for (int32_t i = 0; i < values; ++i)
                if (!Pop(s, o, K_V))
                    return false;
            // Arguments off 8-byte alignment (an odd number of 4-byte items
            // beneath) are moved onto it by the call itself.
            s.push_back(K_V);
            break;
        }
        case 26: {
            // Bit 0x800000 selects a form that takes a whole value as the target. Otherwise the
            // target is an integer, with a value under it when VM_PrecededByMinus9 finds that the
            // instruction before supplied -9.
            if (word & 0x800000u) {
                if (!Pop(s, o, K_V))
                    return false;
            } else {
                if (!Pop(s, o, K_I))
                    return false;
                if (VM_PrecededByMinus9(words, startIndex.data(), o) && !Pop(s, o, K_V))
                    return false;
            }
            // Both successors, the body and the branch target, are entered with the frame on top,
            // as popenv requires.
            s.push_back(K_W);
            next->push_back(after);
            next->push_back(BranchTarget(o, word));
            return true;
        }
        case 27: {
            if (s.empty() || s.back() != K_W)
                return Fail(o, "popenv without a with-frame on top");
            // The branch back to the body still has the frame, while the code after popenv does
            // not. The target is therefore checked with the frame in place before it is popped;
            // the 0xF0 form has no branch to check.
            if (((word >> 16) & 0xFF) != 0xF0 && !Meet(o, BranchTarget(o, word), s))
                return false;
            s.pop_back();
            next->push_back(after);
            return true;
        }
        case 28:
        case 29:
            // At call depth 0 the stack stays and its top is the result, so
            // it must be a whole value; in a called script `ret` takes the
            // value of its type from the top.
            *ends = true;
            if (!EndsWithValues(o, s))
                return false;
            // EndsWithValues accepts an empty stack, but a ret of a value needs something to
            // return.
            if (op == 28 && ((word >> 16) & 0xFF) == VM_TYPE_VARIABLE && s.empty())
                return Fail(o, "stack underflow (.v wanted)");
            return true;
        case 21: {
            for (uint32_t t : {a, b}) {
                if (SlotOf(t, &slot) && !Pop(s, o, slot))
                    return false;
            }
            s.push_back(K_I);
            break;
        }
        case 30:
        case 31:
            // Opcodes 30 and 31 share a handler: a top byte of 0xFF is a sub-operation, and any
            // other word drops one entry of type A.
            if (word >= 0xFF000000u) {
                if (!Break(s, o, word, ends))
                    return false;
                if (*ends)
                    return true;
                break;
            }
            if (a <= 6 && SlotOf(a, &slot) && !Pop(s, o, slot))
                return false;
            break;
        default:
            *ends = true;
            return true;
        }
        next->push_back(after);
        return true;
    }

    bool Break(Stack& s, int32_t o, uint32_t word, bool* ends)
    {
        switch (VM_Immediate(word)) {
        case -1:
            // chkindex inspects the index and leaves it in place, so this looks at the top entry
            // instead of popping it.
            if (s.empty() || s.back() != K_I)
                return Fail(o, "chkindex without an integer on top");
            return true;
        case -5:
            return Pop(s, o, K_I);
        case -6:
            s.push_back(K_I);
            return true;
        case -7:
        case -8:
        case -9:
            return true;
        case -10:
            // The tested value stays on the stack, with the answer pushed above it.
            if (s.empty() || s.back() != K_V)
                return Fail(o, "isnullish without a value on top");
            s.push_back(K_I);
            return true;
        case -11:
            s.push_back(K_V);
            return true;
        case -2:  // pushaf, pushac: an index and a value give a value
        case -4:
            if (!Pop(s, o, K_I) || !Pop(s, o, K_V))
                return false;
            s.push_back(K_V);
            return true;
        case -3:  // popaf: an index, a reference and the value stored
            return Pop(s, o, K_I) && Pop(s, o, K_V) && Pop(s, o, K_V);
        case 0:
            return Fail(o, "breakpoint trap in game code");
        default:
            // Unknown sub-operations raise an error.
            *ends = true;
            return true;
        }
    }

    bool MoveForm(Stack& s, int32_t o, uint32_t word)
    {
        Slot top;
        if (!SlotOf(VM_TypeB(word), &top))
            return Fail(o, "move form of a type without a size");
        // Both counts are signed bytes in units of 4: the low byte says how far down the top entry
        // goes, the next how much is dropped afterwards. With type B .i and a low half of 0x0101,
        // the stack .f, .i becomes .i, .f and then loses the .f, leaving .i.
        const int32_t k = 4 * static_cast<int8_t>(word & 0xFF);
        const int32_t advance = 4 * static_cast<int8_t>((word >> 8) & 0xFF);
        const int32_t n = static_cast<int32_t>(s.size());
        if (n == 0 || s.back() != top)
            return Fail(o, "move form of %s without one on top", kSlotNames[top]);
        int32_t below = 0;
        if (k < 0 || !TakeBytes(s, n - 1, k, &below))
            return Fail(o, "move form across a value");
        // The top value goes beneath the k bytes under it.
        Stack moved(s.begin() + (n - 1 - below), s.end() - 1);
        // moved was copied out first because this cuts those entries off the stack.
        s.resize(size_t(n - 1 - below));
        s.push_back(top);
        s.insert(s.end(), moved.begin(), moved.end());
        if (advance < 0)
            return Fail(o, "move form that grows the stack");
        int32_t dropped = 0;
        // The drop is measured on the rearranged stack, so it removes the entries that were just
        // moved up, starting from the top.
        if (!TakeBytes(s, int32_t(s.size()), advance, &dropped))
            return Fail(o, "move form drops part of a value");
        s.resize(s.size() - size_t(dropped));
        return true;
    }

    bool Dup(Stack& s, int32_t o, uint32_t word)
    {
        const uint32_t t = (word >> 16) & 0xFF;
        const int32_t n = static_cast<int32_t>(s.size());
        // Bit 0x8000 separates a plain copy from a swap of two groups.
        if (!(word & 0x8000)) {
            if (t > 6)
                return true;
            Slot slot;
            SlotOf(t, &slot);
            // The low 15 bits hold the count less one, so 0 copies one item. dup.i with 3 copies
            // 16 bytes: four .i or two .d entries pass, but a single .v of the same size is
            // refused below.
            const int32_t count = static_cast<int32_t>(word & 0x7FFF) + 1;
            const int32_t bytes = count * (slot == K_V ? 16 : slot == K_S ? 8 : SlotBytes(slot));
            int32_t entries = 0;
            if (!TakeBytes(s, n, bytes, &entries))
                return Fail(o, "dup across a value");
            // Values and strings are copied with their references, everything
            // else as bytes: a byte copy must not cover a reference.
            for (int32_t i = n - entries; i < n; ++i) {
                const Slot have = s[size_t(i)];
                const bool ok = slot == K_V || slot == K_S ? have == slot : have != K_V && have != K_S;
                if (!ok)
                    return Fail(o, "type mismatch: dup%s over %s", kSlotNames[slot], kSlotNames[have]);
            }
            for (int32_t i = n - entries; i < n; ++i)
                s.push_back(s[size_t(i)]);
            return true;
        }
        if (t != VM_TYPE_INT && t != VM_TYPE_VARIABLE && t != VM_TYPE_IMMEDIATE)
            return true;  // no effect (or only the report)
        // Swaps the top group with the one under it; c is bits 0 to 10 and d is bits 11 to 14, in
        // units of 4 or 16 bytes. With .i and a low half of 0x9001, c is 1 and d is 2: the top 4
        // bytes go beneath the next 8, so .l, .i becomes .i, .l. For type 15 the top group is d
        // units instead of c.
        const int32_t unit = t == VM_TYPE_INT ? 4 : 16;
        const int32_t c = static_cast<int32_t>(word & 0x7FF);
        const int32_t d = static_cast<int32_t>((word >> 11) & 0xF);
        const int32_t topBytes = (t == VM_TYPE_IMMEDIATE ? d : c) * unit;
        const int32_t total = (c + d) * unit;
        int32_t top = 0;
        int32_t all = 0;
        // Both the split between the groups and their lower edge must fall between entries, or
        // part of a value would move without the rest.
        if (!TakeBytes(s, n, topBytes, &top) || !TakeBytes(s, n, total, &all))
            return Fail(o, "swap across a value");
        Stack upper(s.begin() + (n - top), s.end());
        Stack lower(s.begin() + (n - all), s.begin() + (n - top));
        s.resize(size_t(n - all));
        s.insert(s.end(), upper.begin(), upper.end());
        s.insert(s.end(), lower.begin(), lower.end());
        return true;
    }

    // Where code ends the top entry becomes the result, so it must be a
    // whole value; whether all below are too decides if the interpreter may
    // release them.
    bool EndsWithValues(int32_t o, const Stack& s)
    {
        if (!s.empty() && s.back() != K_V)
            return Fail(o, "code ends with %s on top of the stack", kSlotNames[s.back()]);
        // Other entries lower down do not make the block fail; they only clear the flag.
        for (Slot e : s)
            valuesOnlyAtEnds = valuesOnlyAtEnds && e == K_V;
        return true;
    }

    // A stop request ends the code at a backward branch, with the stack as
    // it stands there: another end whose entries must all be values for the
    // interpreter to release them.
    void NoteStopPoint(int32_t o, uint32_t word, const Stack& s)
    {
        // A branch to itself counts as backward; a forward one is not a place where code stops.
        if (BranchTarget(o, word) > o)
            return;
        for (Slot e : s)
            valuesOnlyAtEnds = valuesOnlyAtEnds && e == K_V;
    }

    // A successor reached with stack s: recorded, queued, or compared.
    bool Meet(int32_t from, int32_t to, const Stack& s)
    {
        // Running or branching to the end of the block is an end of the code, so the rules for the
        // top entry apply there too.
        if (to >= size) {
            return EndsWithValues(from, s);
        }
        Stack& known = stacks[size_t(to / 4)];
        // The first arrival decides the stack for this offset and queues it. A later one with an
        // equal stack adds no work, so loops finish, and a loop that grew or shrank the stack on
        // each pass would fail here.
        if (!seen[size_t(to / 4)]) {
            seen[size_t(to / 4)] = 1;
            known = s;
            work.push_back(to);
        } else if (known != s) {
            return Fail(to, "paths meet with different stacks (%zu and %zu entries)", known.size(), s.size());
        }
        return true;
    }

    bool Paths()
    {
        const size_t wordsCount = size_t(size / 4) + 1;
        seen.assign(wordsCount, 0);
        stacks.assign(wordsCount, Stack());
        work.clear();
        for (int32_t i = 0; i < context.startCount; ++i) {
            const int32_t s = context.starts[i];
            // A start at the very end has nothing to walk, and a repeated start is queued once.
            // Its recorded stack is the empty one just assigned.
            if (s < size && !seen[size_t(s / 4)]) {
                seen[size_t(s / 4)] = 1;
                work.push_back(s);
            }
        }
        std::vector<int32_t> next;
        while (!work.empty()) {
            int32_t o = work.back();
            work.pop_back();
            // A copy, because Step changes it while the recorded stack must stay as it was for
            // later comparisons.
            Stack s = stacks[size_t(o / 4)];
            // A lone successor that no branch or start reaches has no other
            // way in: the walk goes on there with the same stack.
            for (bool goOn = true; goOn;) {
                goOn = false;
                const uint32_t word = words[o / 4];
                bool ends = false;
                next.clear();
                if (!Step(s, o, word, &ends, &next))
                    return false;
                if (ends)
                    break;
                const int32_t from = o;
                for (int32_t to : next) {
                    // Skipping Meet saves recording a stack for each plain instruction. It cannot
                    // loop forever, since going back takes a branch and branch targets are marked
                    // in isJoin.
                    if (to < size && next.size() == 1 && !isJoin[size_t(to / 4)]) {
                        o = to;
                        goOn = true;
                        continue;
                    }
                    if (!Meet(from, to, s))
                        return false;
                }
            }
        }
        return true;
    }
};

}  // namespace

// An empty block is accepted, with words allowed to be null. The flag is set to false first, so
// each refusal leaves it false and it can turn true only when the whole block passes.
bool VM_VerifyBlock(const uint32_t* words, int32_t size, const VMVerifyContext& context, VMVerifyFault* fault,
                    bool* valuesOnlyAtEnds)
{
    if (valuesOnlyAtEnds)
        *valuesOnlyAtEnds = false;
    if (size < 0 || size % 4 != 0 || (size > 0 && !words)) {
        if (fault) {
            fault->offset = 0;
            std::snprintf(fault->reason, sizeof fault->reason, "block of %d bytes is not a whole number of words", size);
        }
        return false;
    }
    // The braces fill the members in declaration order; valuesOnlyAtEnds is left to its own
    // initial value, so a new member must be placed with this list in mind.
    Verifier v{words, size, context, fault, {}, {}, {}, {}, {}, {}};
    // The order matters: Paths indexes by the marks that Structure builds and would read unchecked
    // operands without it.
    if (!v.Structure() || !v.Paths())
        return false;
    if (valuesOnlyAtEnds)
        *valuesOnlyAtEnds = v.valuesOnlyAtEnds;
    return true;
}
