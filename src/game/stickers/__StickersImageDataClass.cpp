// __StickersImageDataClass: a decal's stored image data. Bound at start so that the game's
// code finds the name; the routine comes with the layer's own issue and
// reports until then.
#include "stickers/Stickers_Internal.h"

#include "Files/Base/Base_Error.h"

namespace qfl {

using namespace stickers;

RValue& __StickersImageDataClass(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame(FrameName(kFrame_ImageDataClass));
    Error_Report("%s() - not available yet", "__StickersImageDataClass");
    return result;
}

RValue& ImageDataClass_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_ImageDataClass_Global, var___StickersImageDataClass, __StickersImageDataClass, true, self, result);
}

}  // namespace qfl
