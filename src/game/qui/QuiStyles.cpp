// QuiStyle: the constructor and its default offset struct. Every member
// takes the parameter's value under its own name unless that is undefined
// or a null pointer; the default is made only then, so each style that
// takes the default offset gets a struct of its own. Values are kept as
// given, struct and function values shared with the giver, so a style
// built from a style is a member-by-member copy.
#include "qui/QuiStyles.h"

#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

ZRObjectBase* s_statics = nullptr;

enum class Default { Undefined, Real, Int64, Text, Offset };

struct StyleMember {
    const NameSlot* slot;
    Default kind;
    double number;
    const char* text;
};

const StyleMember kMembers[] = {
#define QFL_STYLE_MEMBER(name, kind, number, text) {&var_##name, Default::kind, number, text},
#include "qui/QuiStyle_Members.inc"
#undef QFL_STYLE_MEMBER
};
static_assert(sizeof kMembers / sizeof kMembers[0] == 68, "the style has 68 members");

RValue MakeDefault(const StyleMember& m, CInstance* self, CInstance* other)
{
    switch (m.kind) {
    case Default::Undefined:
        return RValue::Undefined();
    case Default::Real:
        return Real(m.number);
    case Default::Int64:
        return RValue::Int64(int64_t(m.number));
    case Default::Text:
        return Text(m.text);
    case Default::Offset:
        return StructLiteral(var____struct___51, QuiStyle_struct51, self, other, {});
    }
    return RValue::Undefined();
}

}  // namespace

RValue& QuiStyle_struct51(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script____struct___51@QuiStyle@QuiStyles");
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, "___struct___51", statics);
    for (const NameSlot* side : {&var_left, &var_right, &var_top, &var_bottom})
        SetM(self, *side, Real(0));
    return result;
}

RValue& QuiStyle(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiStyle");
    if (ConstructorEnter(self, "QuiStyle", s_statics)) {
#define QFL_STYLE_SETTER(name, position) SetMember(s_statics, var_##name, MethodValue(quistyle::name, nullptr));
#include "qui/QuiStyle_Setters.inc"
#undef QFL_STYLE_SETTER
    }
    RValue params = Arg(argc, args, 0);
    if (Equal(params, RValue::Undefined()))
        params = NewStruct();
    frame.Line(3);
    // Anything that is not a struct reads as undefined member by member.
    for (const StyleMember& m : kMembers) {
        const RValue hash = Real(m.slot->id);
        const RValue given = Call(fn_struct_get_from_hash, self, other, {&params, &hash});
        SetM(self, *m.slot, IsNullish(given) ? MakeDefault(m, self, other) : given);
    }
    return result;
}

RValue& QuiStyles_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiStyles");
    SetGlobal(var_QuiStyle, MethodValue(QuiStyle, nullptr, true));
    return result;
}

namespace quistyle {

// The setters' bodies come with the rest of the style's setters.
#define QFL_STYLE_SETTER(name, position)                                                   \
    RValue& name(CInstance*, CInstance*, RValue& result, int, RValue**)                    \
    {                                                                                      \
        CScriptFrame frame("qfl_Script_" #name "@anon@" #position "@QuiStyle@QuiStyles"); \
        return NotAvailableYet(#name, result);                                             \
    }
#include "qui/QuiStyle_Setters.inc"
#undef QFL_STYLE_SETTER

}  // namespace quistyle

}  // namespace qfl
