// __StickersConfig: the script file of the library's build-time settings
// (__StickersConfig.h). Its top level holds no code: the global script only
// pushes and pops its frame.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

RValue& Config_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_Config_Global));
    return result;
}

}  // namespace qfl
