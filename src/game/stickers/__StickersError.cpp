// __StickersError: every error of the library, prefixed with its version,
// raised through show_error.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

RValue& __StickersError(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    // The pushed frame names this function to the runtime, and frame.Line below moves it to the
    // script line that raises the error.
    CScriptFrame frame(FrameName(kFrame_Error));
    const RValue prefix = str::Stickers_errorPrefix, version = str::Stickers_version;
    // string() puts the version into the prefix's placeholder; the caller's text and a newline
    // follow.
    const RValue text = Call(fn_string, self, other, {&prefix, &version}) + Arg(argc, args, 0) + str::Stickers_newline;
    frame.Line(2);
    // With abort true, show_error ends the game after the message, so this is unfit for mere
    // warnings.
    const RValue abort = RValue::Bool(true);
    Call(fn_show_error, self, other, {&text, &abort});
    return Done(result);
}

RValue& Error_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_Error_Global, var___StickersError, __StickersError, false, self, result);
}

}  // namespace qfl
