// __StickersTrace: a debug line prefixed with the library's version.
#include "stickers/Stickers_Internal.h"

namespace qfl {

using namespace stickers;

// Fills the format string with the version and the caller's first argument through the runtime's
// string function, then sends the finished line to the debug output; the global script binds the
// function to its global variable.
RValue& __StickersTrace(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame(FrameName(kFrame_Trace));
    const RValue format = str::Stickers_traceFormat, version = str::Stickers_version;
    const RValue line = Call(fn_string, self, other, {&format, &version, &Arg(argc, args, 0)});
    Call(fn_show_debug_message, self, other, {&line});
    return Done(result);
}

RValue& Trace_GlobalScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    return BindGlobal(kFrame_Trace_Global, var___StickersTrace, __StickersTrace, false, self, result);
}

}  // namespace qfl
