// QuiContainer and its rows, columns and absolute containers: invisible
// layout boxes that the mouse passes through. Their settings are applied
// by their first "create" listener, when they join a tree under a root.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

// Defines four script constructors that share one path. Each goes through Derived, which runs the
// parent constructor on the same self and then adds a "create" listener if it was given one.
// QuiContainer builds on QuiBase and sets ignore_mouse, and the other three build on QuiContainer,
// so they carry that flag too. The listeners receive the element as their first argument and
// configure it through its own setters. The global script stores the constructors in global
// variables for scripts to reach.
ZRObjectBase* s_container = nullptr;
ZRObjectBase* s_row = nullptr;
ZRObjectBase* s_column = nullptr;
ZRObjectBase* s_absolute = nullptr;

// params, or a new empty struct when missing or undefined.
RValue ParamsOf(int argc, RValue** args)
{
    const RValue& params = Arg(argc, args, 0);
    return IsUndefined(params) ? NewStruct() : params;
}

RValue& Derived(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args, const char* className,
                ZRObjectBase*& statics, CompiledScriptFunction parent, CompiledScriptFunction onCreate)
{
    // This copy has to stay alive through InheritEnter, because forwarded holds its address.
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    InheritEnter(self, other, className, statics, parent, 1, forwarded);
    // QuiContainer passes a null onCreate and so adds no listener of its own.
    if (onCreate) {
        // The handler is bound to no instance, which is why it takes the element from its
        // arguments and not from self.
        const RValue event = str::QuiContainer_create, handler = MethodValue(onCreate, nullptr);
        CallMember(SelfValue(self), var_addEvent, self, {&event, &handler});
    }
    return result;
}

}  // namespace

namespace quicontainer {

RValue& onRowCreate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon_create@QuiRow@QuiContainer");
    const RValue zero = Real(0), row = Real(2);
    // The result of setPadding is the target of the next call, so the setter has to return the
    // element.
    const RValue element = CallMember(Arg(argc, args, 0), var_setPadding, self, {&zero});
    CallMember(element, var_setFlexDirection, self, {&row});
    return Done(result);
}

RValue& onColumnCreate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon_create@QuiColumn@QuiContainer");
    const RValue zero = Real(0), column = Real(0);
    const RValue element = CallMember(Arg(argc, args, 0), var_setPadding, self, {&zero});
    CallMember(element, var_setFlexDirection, self, {&column});
    return Done(result);
}

RValue& onAbsoluteCreate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon_create@QuiAbsoluteContainer@QuiContainer");
    // Padding and flex direction are left as they are here, unlike in the row and column
    // listeners.
    CallMember(Arg(argc, args, 0), var_setPositionAbsolute, self);
    return Done(result);
}

}  // namespace quicontainer

RValue& QuiContainer(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiContainer");
    Derived(self, other, result, argc, args, "QuiContainer", s_container, QuiBase, nullptr);
    // Set after the parent constructor has run, so this value replaces one that QuiBase may have
    // stored.
    SetM(self, var_ignore_mouse, RValue::Bool(true));
    return result;
}

RValue& QuiRow(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiRow");
    return Derived(self, other, result, argc, args, "QuiRow", s_row, QuiContainer, quicontainer::onRowCreate);
}

RValue& QuiColumn(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiColumn");
    return Derived(self, other, result, argc, args, "QuiColumn", s_column, QuiContainer, quicontainer::onColumnCreate);
}

RValue& QuiAbsoluteContainer(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiAbsoluteContainer");
    return Derived(self, other, result, argc, args, "QuiAbsoluteContainer", s_absolute, QuiContainer,
                   quicontainer::onAbsoluteCreate);
}

RValue& QuiContainer_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiContainer");
    SetGlobal(var_QuiContainer, MethodValue(QuiContainer, nullptr, true));
    SetGlobal(var_QuiRow, MethodValue(QuiRow, nullptr, true));
    SetGlobal(var_QuiColumn, MethodValue(QuiColumn, nullptr, true));
    SetGlobal(var_QuiAbsoluteContainer, MethodValue(QuiAbsoluteContainer, nullptr, true));
    return result;
}

}  // namespace qfl
