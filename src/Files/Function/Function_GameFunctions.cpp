#include "Files/Function/Function_Categories.h"

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Game.h"
#include "Files/Function/Function_GameCollision.h"
#include "Files/Function/Function_GameInstance.h"
#include "Files/Motion/Motion_Functions.h"
#include "Files/Sprite/Sprite_Visibility.h"

#include <iterator>

namespace {

struct GameFunctionEntry {
    const char* name;
    int32_t argc;
    BuiltinRoutine routine;
};

constexpr GameFunctionEntry kGameFunctions[] = {
#include "Files/Function/Function_GameFunctions.inc"
};
static_assert(std::size(kGameFunctions) == 100);

}  // namespace

void Game_RegisterFunctions()
{
    for (const GameFunctionEntry& e : kGameFunctions)
        Function_Add(e.name, e.routine, e.argc, true);
}
