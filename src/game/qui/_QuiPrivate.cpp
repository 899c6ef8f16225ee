// _QuiPrivate: the library's printers. The line is handed to print as its
// caller label, so it shows inside the label's brackets after the time
// stamp; nothing stops after it.
#include "qui/QuiLibrary.h"
#include "utilities/QuesselUsefulFunctions.h"

#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

void PrintPrefixed(CInstance* self, CInstance* other, const RValue& pattern, const RValue& text)
{
    const RValue me = SelfValue(self), hash = Real(var_name.id);
    const RValue name = Call(fn_struct_get_from_hash, self, other, {&me, &hash});
    const RValue className = Call(fn_instanceof, self, other, {&me});
    RValue line = Call(fn_string, self, other, {&pattern, &name, &className}) + text;
    RValue* args[] = {&line};
    RValue ignored = RValue::Undefined();
    print(self, other, ignored, 1, args);
}

}  // namespace

RValue& _quiPrintError(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script__quiPrintError");
    PrintPrefixed(self, other, str::QuiPrivate_errorPrefix, Arg(argc, args, 0));
    return Done(result);
}

RValue& _quiPrintWarning(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script__quiPrintWarning");
    PrintPrefixed(self, other, str::QuiPrivate_warningPrefix, Arg(argc, args, 0));
    return Done(result);
}

RValue& QuiPrivate_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript__QuiPrivate");
    SetGlobal(var__quiPrintError, MethodValue(_quiPrintError, nullptr));
    SetGlobal(var__quiPrintWarning, MethodValue(_quiPrintWarning, nullptr));
    return result;
}

}  // namespace qfl
