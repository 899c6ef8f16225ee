// QuiTabs and QuiTab: a panel with a header row of tab buttons above a page
// area, and the button that owns one page (a container). One tab is active:
// its page is shown and laid out, the others are hidden with display none.
//
// Showing the tabs element after hiding it passes the visibility down to
// every page, the header last (content is visited last to first): the
// header's "show" handler hides the inactive pages again. The pages
// themselves keep visibility switching, so a script can still show or hide
// one.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

ZRObjectBase* s_tabs = nullptr;
ZRObjectBase* s_tab = nullptr;

#define QFL_TABS_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiTabs@QuiTabs")
#define QFL_TAB_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiTab@QuiTabs")

constexpr double kDisplayFlex = 0, kDisplayNone = 1;

bool Same(const RValue& a, const RValue& b)
{
    return a.Kind() == VALUE_OBJECT && b.Kind() == VALUE_OBJECT && a.obj == b.obj;
}

// Whether the one tab or the array of them holds tab.
bool Holds(const RValue& tabs, const RValue& tab)
{
    if (!IsArray(tabs))
        return Same(tabs, tab);
    for (RValue i = Real(0); Less(i, Length(tabs)); i = i + Real(1))
        if (Same(At(tabs, i), tab))
            return true;
    return false;
}

}  // namespace

// The header row's parameters: the tab height.
RValue& QuiTabs_struct54(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___54@_initHeader@QuiTabs@QuiTabs");
    static ZRObjectBase* statics = nullptr;
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiTabs_struct54), "___struct___54", statics,
                       {FromArgument(var_height)});
}

// A tab page's parameters: at the origin.
RValue& QuiTab_struct55(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___55@_initContainer@QuiTab@QuiTabs");
    static ZRObjectBase* statics = nullptr;
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiTab_struct55), "___struct___55", statics,
                       {{&var_x, Real(0)}, {&var_y, Real(0)}});
}

namespace quitabs {

// ---- QuiTabs ----

RValue& setTabHeight(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_TABS_FRAME(setTabHeight);
    const RValue& height = Arg(argc, args, 0);
    SetM(self, var_tab_height, height);
    const RValue header = M(self, var_tabs_header);
    if (!IsUndefined(header)) {
        CallMember(header, var_setMinHeight, self, {&height});
        CallMember(header, var_setHeight, self, {&height});
    }
    return ReturnSelf(result, self);
}

RValue& setTabIndent(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_TABS_FRAME(setTabIndent);
    const RValue& indent = Arg(argc, args, 0);
    SetM(self, var_tab_indent, indent);
    CallMember(SelfValue(self), var_setGap, self, {&indent});
    const RValue header = M(self, var_tabs_header);
    if (!IsUndefined(header))
        CallMember(header, var_setGap, self, {&indent});
    return ReturnSelf(result, self);
}

RValue& _initHeader(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_TABS_FRAME(_initHeader);
    if (!IsUndefined(M(self, var_tabs_header)))
        return Done(result);
    const RValue height = M(self, var_tab_height);
    const RValue params = StructLiteral(var____struct___54, QuiTabs_struct54, self, other, {&height});
    const RValue header = New(Global(var_QuiRow), self, other, {&params});
    SetM(self, var_tabs_header, header);
    CallMember(header, var_setGap, self, {&M(self, var_tab_indent)});
    CallMember(header, var_setMinHeight, self, {&M(self, var_tab_height)});
    const RValue onShow = MethodValue(quitabs::onShow, nullptr);
    CallMember(header, var_addEvent, self, {&str::QuiTabs_show, &onShow});
    return Done(result);
}

// The first tab ends active, whatever was active before.
RValue& _initTabs(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_TABS_FRAME(_initTabs);
    if (IsUndefined(M(self, var_tabs)))
        return Done(result);
    if (!IsArray(M(self, var_tabs)))
        SetM(self, var_tabs, OneItem(M(self, var_tabs)));
    const RValue tabs = M(self, var_tabs), me = SelfValue(self);
    const RValue count = Length(tabs);
    // A tab this element already holds (a second addTabs that keeps it)
    // keeps its page and button where they are: a second insert of either
    // would fail in the layout.
    const RValue fresh = NewArray();
    for (RValue i = Real(0); Less(i, count); i = i + Real(1)) {
        const RValue tab = At(tabs, i);
        if (Same(Field(tab, var_tabs_parent), me))
            continue;
        CallMember(tab, var__initContainer, self);
        SetField(tab, var_tabs_parent, me);
        const RValue page = Field(tab, var_tab_container);
        CallMember(me, var_addContentOriginal, self, {&page});
        Call(fn_array_push, self, nullptr, {&fresh, &tab});
    }
    frame.Line(10);
    CallMember(M(self, var_tabs_header), var_addContent, self, {&fresh});
    CallMember(me, var_tabDeactivateAll, self);
    if (GreaterEqual(count, Real(1))) {
        const RValue first = At(tabs, Real(0));
        CallMember(first, var_tabActivate, self);
        SetM(self, var_active_tab, first);
    }
    return Done(result);
}

// Replaces the tabs; on a live element the old tabs that the new ones do
// not hold are destroyed first, pages with them, so that one page shows.
RValue& addTabs(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_TABS_FRAME(addTabs);
    const RValue& tabs = Arg(argc, args, 0);
    const RValue old = M(self, var_tabs);
    const bool live = !IsUndefined(M(self, var_main_ui));
    if (live && IsArray(old)) {
        for (RValue i = Length(old) - Real(1); GreaterEqual(i, Real(0)); i = i - Real(1)) {
            const RValue tab = At(old, i);
            if (Holds(tabs, tab))
                continue;
            if (Same(M(self, var_active_tab), tab))
                SetM(self, var_active_tab, RValue::Undefined());
            CallMember(tab, var_destroy, self);
        }
    }
    SetM(self, var_tabs, tabs);
    if (live)
        CallMember(SelfValue(self), var__initTabs, self);
    return ReturnSelf(result, self);
}

RValue& switchTab(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_TABS_FRAME(switchTab);
    const RValue& tab = Arg(argc, args, 0);
    const RValue active = M(self, var_active_tab);
    if (Same(active, tab))
        return Done(result);
    if (!IsUndefined(active))
        CallMember(active, var_tabDeactivate, self);
    CallMember(tab, var_tabActivate, self);
    SetM(self, var_active_tab, tab);
    return Done(result);
}

RValue& tabDeactivateAll(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_TABS_FRAME(tabDeactivateAll);
    const RValue tabs = M(self, var_tabs);
    for (RValue i = Real(0); Less(i, Length(tabs)); i = i + Real(1))
        CallMember(At(tabs, i), var_tabDeactivate, self);
    return Done(result);
}

// The tab goes with its button and page; a removed active tab hands over
// to the tab now at its index, else the last, else none.
RValue& removeTab(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_TABS_FRAME(removeTab);
    const RValue& index = Arg(argc, args, 0);
    const RValue tabs = M(self, var_tabs);
    if (!IsArray(tabs) || index.Kind() != VALUE_REAL || !GreaterEqual(index, Real(0)) || !Less(index, Length(tabs)))
        return ReturnSelf(result, self);
    const RValue tab = At(tabs, index), one = Real(1);
    Call(fn_array_delete, self, nullptr, {&tabs, &index, &one});
    const bool wasActive = Same(M(self, var_active_tab), tab);
    if (wasActive)
        SetM(self, var_active_tab, RValue::Undefined());
    CallMember(tab, var_destroy, self);
    const RValue count = Length(tabs);
    if (wasActive && Greater(count, Real(0))) {
        const RValue next = At(tabs, Less(index, count) ? index : count - one);
        CallMember(SelfValue(self), var_switchTab, self, {&next});
    }
    return ReturnSelf(result, self);
}

// The page area below the header.
RValue& draw(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_TABS_FRAME(draw);
    const RValue style = M(self, var_style);
    const RValue off = M(self, var_tab_height) + M(self, var_tab_indent);
    const RValue x = M(self, var_x), y = M(self, var_y) + off, w = M(self, var_width), h = M(self, var_height) - off;
    const RValue sprite = Field(style, var_sprite_tabs);
    if (!IsUndefined(sprite)) {
        RValue colour = Field(style, var_color_primary);
        if (Truth(M(self, var_deactivated)))
            colour = Darken(self, colour);
        DrawStretched(self, sprite, x, y, w, h, colour);
    }
    const RValue border = Field(style, var_sprite_tabs_border);
    if (!IsUndefined(border))
        DrawStretched(self, border, x, y, w, h, Field(style, var_color_border));
    return Done(result);
}

RValue& onCreate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_TABS_FRAME(anon_create);
    const RValue tabs = Arg(argc, args, 0);
    const RValue zero = Real(0);
    CallMember(tabs, var_setPadding, self, {&zero});
    const RValue indent = Field(tabs, var_tab_indent);
    CallMember(tabs, var_setGap, self, {&indent});
    CallMember(tabs, var__initHeader, self);
    const RValue header = Field(tabs, var_tabs_header);
    CallMember(tabs, var_addContentOriginal, self, {&header});
    CallMember(tabs, var__initTabs, self);
    frame.Line(8);
    const RValue least = Field(Field(header, var_style), var_min_height);
    const RValue height = Field(tabs, var_tab_height);
    if (Equal(height, Real(-1)) || (least.Kind() == VALUE_REAL && height.Kind() == VALUE_REAL && Less(height, least)))
        CallMember(tabs, var_setTabHeight, self, {&least});
    return Done(result);
}

// The handler of the tabs element and of its header: either way the
// inactive pages of the tabs element end hidden.
RValue& onShow(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_TABS_FRAME(anon_show);
    const RValue& shown = Arg(argc, args, 0);
    const RValue parent = Field(shown, var_parent);
    const RValue owner = Same(Field(parent, var_tabs_header), shown) ? parent : shown;
    const RValue tabs = Field(owner, var_tabs);
    const RValue hidden = RValue::Bool(false);
    for (RValue i = Real(0); Less(i, Length(tabs)); i = i + Real(1)) {
        const RValue tab = At(tabs, i);
        if (!Truth(Field(tab, var_is_active)))
            CallMember(Field(tab, var_tab_container), var_setVisible, self, {&hidden});
    }
    return Done(result);
}

RValue& onDestroy(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_TABS_FRAME(anon_destroy);
    const RValue tabs = Arg(argc, args, 0);
    const RValue header = Field(tabs, var_tabs_header);
    if (!IsUndefined(header))
        CallMember(header, var_destroy, self);
    SetField(tabs, var_tabs, Real(-1));
    return Done(result);
}

// ---- QuiTab ----

RValue& _initContainer(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_TAB_FRAME(_initContainer);
    if (!IsUndefined(M(self, var_tab_container)))
        return Done(result);
    const RValue params = StructLiteral(var____struct___55, QuiTab_struct55, self, other, {});
    const RValue page = New(Global(var_QuiContainer), self, other, {&params});
    const RValue hidden = RValue::Bool(false), none = Real(kDisplayNone), grow = Real(1);
    CallMember(page, var_setVisible, self, {&hidden});
    CallMember(page, var_setFlexDisplay, self, {&none});
    CallMember(page, var_setFlexGrow, self, {&grow});
    SetM(self, var_tab_container, page);
    CallMember(SelfValue(self), var_setContainer, self, {&page});
    return Done(result);
}

RValue& setActiveState(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_TAB_FRAME(setActiveState);
    const bool active = Truth(Arg(argc, args, 0));
    SetM(self, var_is_active, Arg(argc, args, 0));
    const RValue page = M(self, var_tab_container);
    const RValue visible = RValue::Bool(active), display = Real(active ? kDisplayFlex : kDisplayNone);
    CallMember(page, var_setVisible, self, {&visible});
    CallMember(page, var_setFlexDisplay, self, {&display});
    return Done(result);
}

RValue& tabActivate(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_TAB_FRAME(tabActivate);
    const RValue on = RValue::Bool(true);
    CallMember(SelfValue(self), var_setActiveState, self, {&on});
    return Done(result);
}

RValue& tabDeactivate(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_TAB_FRAME(tabDeactivate);
    const RValue off = RValue::Bool(false);
    CallMember(SelfValue(self), var_setActiveState, self, {&off});
    return Done(result);
}

RValue& getContainer(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_TAB_FRAME(getContainer);
    CallMember(SelfValue(self), var__initContainer, self);
    result = M(self, var_container);
    return result;
}

RValue& addContent(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_TAB_FRAME(addContent);
    CallMember(SelfValue(self), var__initContainer, self);
    CallMember(M(self, var_tab_container), var_addContent, self, {&Arg(argc, args, 0)});
    return ReturnSelf(result, self);
}

// The active tab shows no hover or press shading.
RValue& tabDraw(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_TAB_FRAME(draw);
    const RValue style = M(self, var_style);
    RValue fill = M(self, var_button_color);
    if (IsUndefined(fill))
        fill = Field(style, var_color_primary);
    RValue textColour = Field(style, var_color_text);
    const RValue me = SelfValue(self);
    if (Truth(M(self, var_deactivated))) {
        fill = Darken(self, fill);
        textColour = Darken(self, textColour);
    } else if (!Truth(M(self, var_is_active))) {
        fill = Merge(self, fill, Real(0), 0.25);
        if (Truth(CallMember(me, var_isMouseHovered, self))) {
            fill = Merge(self, fill, Field(style, var_color_hover), 0.5);
            if (Truth(M(self, var_is_pressed)))
                fill = Darken(self, fill);
        }
    }
    frame.Line(16);
    const RValue two = Real(2);
    const RValue cx = M(self, var_x) + Divide(M(self, var_width), two);
    const RValue cy = M(self, var_y) + Divide(M(self, var_height), two);
    DrawStyleSprite(self, Field(style, var_sprite_tab), fill);
    CallMember(me, var__drawIconAndText, self, {&cx, &cy, &M(self, var_width), &textColour});
    DrawStyleSprite(self, Field(style, var_sprite_tab_border), Field(style, var_color_border));
    return Done(result);
}

RValue& onTabCreate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_TAB_FRAME(anon_create);
    CallMember(Arg(argc, args, 0), var__initContainer, self);
    return Done(result);
}

RValue& onTabClick(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_TAB_FRAME(anon_click);
    const RValue tab = Arg(argc, args, 0);
    if (!Truth(Field(tab, var_is_active)))
        CallMember(Field(tab, var_tabs_parent), var_switchTab, self, {&tab});
    return Done(result);
}

// The page is content of the tabs element, not of the tab: it goes here.
RValue& onTabDestroy(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_TAB_FRAME(anon_destroy);
    const RValue page = Field(Arg(argc, args, 0), var_tab_container);
    if (!IsUndefined(page))
        CallMember(page, var_destroy, self);
    return Done(result);
}

}  // namespace quitabs

RValue& QuiTabs(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiTabs");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    if (InheritEnter(self, other, "QuiTabs", s_tabs, QuiPanel, 1, forwarded)) {
        SetMember(s_tabs, var_setTabHeight, MethodValue(quitabs::setTabHeight, nullptr));
        SetMember(s_tabs, var_setTabIndent, MethodValue(quitabs::setTabIndent, nullptr));
        SetMember(s_tabs, var__initHeader, MethodValue(quitabs::_initHeader, nullptr));
        SetMember(s_tabs, var__initTabs, MethodValue(quitabs::_initTabs, nullptr));
        SetMember(s_tabs, var_addTabs, MethodValue(quitabs::addTabs, nullptr));
        SetMember(s_tabs, var_switchTab, MethodValue(quitabs::switchTab, nullptr));
        SetMember(s_tabs, var_tabDeactivateAll, MethodValue(quitabs::tabDeactivateAll, nullptr));
        SetMember(s_tabs, var_removeTab, MethodValue(quitabs::removeTab, nullptr));
    }
    frame.Line(2);
    SetM(self, var_tab_height, ParamOr(params, var_tab_height, Real(-1)));
    SetM(self, var_tab_indent, ParamOr(params, var_tab_indent, Real(0)));
    SetM(self, var_tabs, RValue::Undefined());
    SetM(self, var_tabs_header, RValue::Undefined());
    SetM(self, var_active_tab, RValue::Undefined());
    SetM(self, var_draw, MethodValue(quitabs::draw, Self(self)));
    On(self, str::QuiTabs_create, quitabs::onCreate);
    On(self, str::QuiTabs_show, quitabs::onShow);
    On(self, str::QuiTabs_destroy, quitabs::onDestroy);
    return result;
}

RValue& QuiTab(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiTab");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    if (InheritEnter(self, other, "QuiTab", s_tab, QuiButton, 1, forwarded)) {
        SetMember(s_tab, var__initContainer, MethodValue(quitabs::_initContainer, nullptr));
        SetMember(s_tab, var_setActiveState, MethodValue(quitabs::setActiveState, nullptr));
        SetMember(s_tab, var_tabActivate, MethodValue(quitabs::tabActivate, nullptr));
        SetMember(s_tab, var_tabDeactivate, MethodValue(quitabs::tabDeactivate, nullptr));
    }
    frame.Line(2);
    SetM(self, var_is_active, RValue::Bool(false));
    SetM(self, var_tabs_parent, RValue::Undefined());
    SetM(self, var_tab_container, RValue::Undefined());
    SetM(self, var_getContainer, MethodValue(quitabs::getContainer, Self(self)));
    SetM(self, var_addContent, MethodValue(quitabs::addContent, Self(self)));
    SetM(self, var_draw, MethodValue(quitabs::tabDraw, Self(self)));
    On(self, str::QuiTabs_create, quitabs::onTabCreate);
    On(self, str::QuiTabs_click, quitabs::onTabClick);
    On(self, str::QuiTabs_destroy, quitabs::onTabDestroy);
    return result;
}

RValue& QuiTabs_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiTabs");
    SetGlobal(var_QuiTabs, MethodValue(QuiTabs, nullptr, true));
    SetGlobal(var_QuiTab, MethodValue(QuiTab, nullptr, true));
    return result;
}

}  // namespace qfl
