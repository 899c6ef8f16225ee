/*
 * Builds a constant table of built-ins from the included entry list and hands it over in one call;
 * the build stops unless the list holds exactly 100 entries.
 */
#include "Files/Function/Function_Categories.h"

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Game.h"
#include "Files/Function/Function_GameCollision.h"
#include "Files/Function/Function_GameInstance.h"
#include "Files/Motion/Motion_Functions.h"
#include "Files/Sprite/Sprite_Visibility.h"

#include <iterator>

namespace {

constexpr BuiltinTableEntry kGameFunctions[] = {
#include "Files/Function/Function_GameFunctions.inc"
};
static_assert(std::size(kGameFunctions) == 100);

}  // namespace

void Game_RegisterFunctions()
{
    Code_FunctionAddTable(kGameFunctions, std::size(kGameFunctions));
}
