/*
 * Stores the array owner token and compares two array records element by element, descending into
 * nested arrays. Array_CompareDeep starts the walk with no outer pair; a nested call links its own
 * pair, held on the stack, to its caller's, so the cycle test needs no allocation.
 */
#include "Files/Function/Function_Array.h"

#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Compare.h"
#include "Files/Function/Function_Math.h"
#include "Platform/MemoryManager.h"

#include <cstring>

void F_array_set_owner(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    CurrentArrayOwner = static_cast<uint64_t>(Arg_GetInt64(args, 0));
}

namespace {

// The comparisons in progress, innermost first, for the cycle test.
struct ComparePair {
    const ValueArray* a;
    const ValueArray* b;
    const ComparePair* outer;
};

int32_t CompareDeep(ValueArray* a, ValueArray* b, const ComparePair* outer, int32_t depth)
{
    for (const ComparePair* p = outer; p; p = p->outer)
        if (p->a == a && p->b == b)
            return 0;
    if (depth > ARRAY_COMPARE_MAX_DEPTH)
        return 1;
    const int32_t lengthA = a ? a->length : 0;
    const int32_t lengthB = b ? b->length : 0;
    // Taken as b minus a: 2 elements against 5 give 3, and the loop then reads no element. A null
    // record counts as empty.
    int32_t c = lengthB - lengthA;
    const ComparePair here{a, b, outer};
    for (int32_t i = 0; c == 0 && i < lengthA; ++i) {
        RValue* x = &a->items[i];
        RValue* y = &b->items[i];
        if ((x->kind & KIND_MASK) == VALUE_ARRAY && (y->kind & KIND_MASK) == VALUE_ARRAY)
            c = CompareDeep(x->arr, y->arr, &here, depth + 1);
        else
            c = Value_Compare(y, x, MathEpsilon, false);
    }
    return c;
}

}  // namespace

int32_t Array_CompareDeep(ValueArray* a, ValueArray* b) { return CompareDeep(a, b, nullptr, 0); }
