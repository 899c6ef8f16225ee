// Registration of the math category: the number, random, type, method,
// array, string and weak-reference built-ins. Registration order fixes their
// function indices, so every row is entered now; rows whose routines belong
// to later work run a placeholder until then.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Method.h"
#include "Files/Function/Function_Array.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_Math.h"
#include "Files/Function/Function_Random.h"
#include "Files/Function/Function_String.h"
#include "Files/Function/Function_Types.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <utility>

namespace {

struct MathFunctionEntry {
    const char* name;
    int32_t argc;           // registered argument count, -1 any
    int32_t routineOf;      // row whose routine this name is registered with
    BuiltinRoutine routine; // null: a placeholder (or, on a sharing row, the shared row's)
};

constexpr MathFunctionEntry kMathFunctions[] = {
#include "Files/Function/Function_MathFunctions.inc"
};
constexpr int32_t kMathFunctionCount = 180;
static_assert(std::size(kMathFunctions) == kMathFunctionCount);

// A sharing row points back at a row that owns a routine slot, and carries
// none of its own.
constexpr bool SharesBackwards()
{
    for (int32_t i = 0; i < kMathFunctionCount; ++i) {
        const MathFunctionEntry& e = kMathFunctions[i];
        if (e.routineOf < 0 || e.routineOf > i)
            return false;
        if (e.routineOf != i && (e.routine || kMathFunctions[e.routineOf].routineOf != e.routineOf))
            return false;
    }
    return true;
}
static_assert(SharesBackwards());

// One distinct placeholder per row, so shared routines stay recognisable.
// The name is the one the call came through, falling back to the row's.
template <int N>
void Math_NotAvailable(RValue&, CInstance*, CInstance*, int, RValue*)
{
    const char* name = g_pCurrentFunction && g_pCurrentFunction->routine == &Math_NotAvailable<N>
                           ? g_pCurrentFunction->name
                           : kMathFunctions[N].name;
    Error_Report("%s() - not available yet", name);
}

template <int... N>
constexpr auto MakePlaceholders(std::integer_sequence<int, N...>)
{
    return std::array<BuiltinRoutine, sizeof...(N)>{&Math_NotAvailable<N>...};
}
constexpr auto kPlaceholders = MakePlaceholders(std::make_integer_sequence<int, kMathFunctionCount>{});

}  // namespace

void Math_RegisterFunctions()
{
    // Chosen here rather than in a constant table: the sanitizer builds do
    // not take a function's address as a constant that can be tested.
    for (const MathFunctionEntry& e : kMathFunctions) {
        const auto owner = static_cast<size_t>(e.routineOf);
        const BuiltinRoutine routine = kMathFunctions[owner].routine;
        Function_Add(e.name, routine ? routine : kPlaceholders[owner], e.argc, true);
    }
}
