// Registration of the graphics category. The routines belong to the device,
// sprite, room, drawing and debug-view subsystems; until a subsystem exists
// its built-ins run a placeholder that reports the built-in as unavailable.
// Names, order and declared argument counts are fixed now.
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GraphicsFunctions.h"

#include "Files/Base/Base_Error.h"

#include <array>
#include <iterator>
#include <utility>

namespace {

constexpr GraphicsFunctionEntry kGraphicsFunctions[] = {
#include "Files/Code/Code_GraphicsFunctions.inc"
};
static_assert(std::size(kGraphicsFunctions) == GRAPHICS_FUNCTION_COUNT);

// Every entry shares the routine of an entry at or before it.
constexpr bool SharesBackwards()
{
    for (int32_t i = 0; i < GRAPHICS_FUNCTION_COUNT; ++i)
        if (kGraphicsFunctions[i].routineOf < 0 || kGraphicsFunctions[i].routineOf > i)
            return false;
    return true;
}
static_assert(SharesBackwards());

// One distinct placeholder per entry, so shared routines stay recognisable.
// The name is the one the call came through, falling back to the entry's.
template <int N>
void Graphics_NotAvailable(RValue&, CInstance*, CInstance*, int, RValue*)
{
    const char* name = g_pCurrentFunction && g_pCurrentFunction->routine == &Graphics_NotAvailable<N>
                           ? g_pCurrentFunction->name
                           : kGraphicsFunctions[N].name;
    Error_Report("%s() - not available yet", name);
}

template <int... N>
constexpr auto MakeRoutines(std::integer_sequence<int, N...>)
{
    return std::array<BuiltinRoutine, sizeof...(N)>{&Graphics_NotAvailable<N>...};
}
constexpr auto kRoutines = MakeRoutines(std::make_integer_sequence<int, GRAPHICS_FUNCTION_COUNT>{});

}  // namespace

const GraphicsFunctionEntry* Graphics_FunctionTable() { return kGraphicsFunctions; }

void Graphics_InitFunctions()
{
    for (const GraphicsFunctionEntry& e : kGraphicsFunctions)
        Function_Add(e.name, kRoutines[static_cast<size_t>(e.routineOf)], e.argc, true);
}
