// QuiWindow and QuiWindowHeader: a floating panel out of its parent's flow
// with a title bar (title, "-" and "X") above a body container that takes
// the window's content. Pressing the bar raises the window, dragging it
// moves the window within bounds from the bar's and the root's size.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

// The statics of the two constructors, shared by every window and every header. They start null,
// and InheritEnter receives them by name in the constructors; the shared methods are attached only
// when that call returns true.
ZRObjectBase* s_window = nullptr;
ZRObjectBase* s_header = nullptr;

// Joins the name into the script's frame label: setTitle gives
// "qfl_Script_setTitle@QuiWindow@QuiWindow". The argument is the script's name and need not match
// the C++ function, so onCreate passes anon_create. It declares a local called frame that lasts
// until the function returns, so it belongs first in the body.
#define QFL_WINDOW_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiWindow@QuiWindow")
// The same for the header's methods: headerDraw passes draw and gets
// "qfl_Script_draw@QuiWindowHeader@QuiWindow", distinct from the window's own draw.
#define QFL_HEADER_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiWindowHeader@QuiWindow")

// The window of the clicked control's header.
RValue WindowOfButton(const RValue& button) { return Field(Field(button, var_parent), var_parent_window); }

// Looks the constructor up in the global on each call, so QuiButton has to be registered before a
// header builds its controls.
RValue Button(CInstance* self, CInstance* other, const RValue& params)
{
    return New(Global(var_QuiButton), self, other, {&params});
}

}  // namespace

// The header's parameters: the title and whether it shows its buttons.
RValue& QuiWindow_struct63(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___63@_initHeader@QuiWindow@QuiWindow");
    static ZRObjectBase* statics = nullptr;
    // The two FromArgument entries match the order in which _initHeader passes its values, title
    // first and flag second. The two lists have to change together.
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiWindow_struct63), "___struct___63", statics,
                       {FromArgument(var_title), FromArgument(var_show_controls)});
}

// The title text's parameters.
RValue& QuiWindowHeader_struct64(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___64@_initTitle@QuiWindowHeader@QuiWindow");
    static ZRObjectBase* statics = nullptr;
    // The header's title arrives under the name value, the field through which the text receives
    // its string.
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiWindowHeader_struct64), "___struct___64", statics,
                       {FromArgument(var_value)});
}

// The close button: 32 x 32, "X", the style's error colour.
RValue& QuiWindowHeader_struct65(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___65@_initControlButtons@QuiWindowHeader@QuiWindow");
    static ZRObjectBase* statics = nullptr;
    // Three fields are constants and only the colour comes from the caller, so it is the first and
    // sole argument.
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiWindowHeader_struct65), "___struct___65", statics,
                       {{&var_width, Real(32)}, {&var_height, Real(32)}, {&var_text, str::QuiWindow_X}, FromArgument(var_color)});
}

// The minimise button: 32 x 32, "-".
RValue& QuiWindowHeader_struct66(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___66@_initControlButtons@QuiWindowHeader@QuiWindow");
    static ZRObjectBase* statics = nullptr;
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiWindowHeader_struct66), "___struct___66", statics,
                       {{&var_width, Real(32)}, {&var_height, Real(32)}, {&var_text, str::QuiWindow_minus}});
}

namespace quiwindow {

// ---- QuiWindow ----

RValue& setTitle(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_WINDOW_FRAME(setTitle);
    const RValue& title = Arg(argc, args, 0);
    // Stored before the header is looked at: a title set early has no text to update yet, and
    // _initHeader later reads it from this field.
    SetM(self, var_title, title);
    const RValue header = M(self, var_window_header);
    if (!IsUndefined(header))
        CallMember(Field(header, var_text_title), var_setText, self, {&title});
    return ReturnSelf(result, self);
}

RValue& showControls(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_WINDOW_FRAME(showControls);
    const RValue& show = Arg(argc, args, 0);
    // Kept on the window as well, because _initHeader takes the flag from here when the header
    // does not exist yet.
    SetM(self, var_show_controls, show);
    const RValue header = M(self, var_window_header);
    if (!IsUndefined(header)) {
        SetField(header, var_show_controls, show);
        if (Truth(show))
            CallMember(header, var__initControlButtons, self);
    }
    return ReturnSelf(result, self);
}

RValue& _initHeader(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_WINDOW_FRAME(_initHeader);
    // A second header would leave the first one in the window's content with no reference to it,
    // so an existing one is kept.
    if (!IsUndefined(M(self, var_window_header)))
        return Done(result);
    const RValue title = M(self, var_title), controls = M(self, var_show_controls);
    const RValue params = StructLiteral(var____struct___63, QuiWindow_struct63, self, other, {&title, &controls});
    RValue header = New(Global(var_QuiWindowHeader), self, other, {&params});
    const RValue zero = Real(0), padding = Real(8), row = Real(2);
    // Each setter's return value replaces header, so the chain relies on the setters returning the
    // struct they were called on. The last value is what the window stores.
    header = CallMember(header, var_setGap, self, {&zero});
    header = CallMember(header, var_setPadding, self, {&padding});
    header = CallMember(header, var_setFlexDirection, self, {&row});
    SetM(self, var_window_header, header);
    // The link back to the window. The constructor leaves it undefined, and pressing, dragging and
    // both buttons all reach the window through it.
    SetField(header, var_parent_window, SelfValue(self));
    return Done(result);
}

RValue& _initWindowContainer(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_WINDOW_FRAME(_initWindowContainer);
    if (!IsUndefined(M(self, var_window_container)))
        return Done(result);
    // A grow factor of 1 lets the body take the space that the header leaves free.
    const RValue grow = Real(1);
    const RValue body = CallMember(New(Global(var_QuiContainer), self, other, {}), var_setFlexGrow, self, {&grow});
    SetM(self, var_window_container, body);
    // addContent and draw go through window_container, while getContainer returns container.
    // Registering the body here is meant to keep both on the same struct.
    CallMember(SelfValue(self), var_setContainer, self, {&body});
    return Done(result);
}

// The body hides with its content; the window then lets the mouse through.
RValue& toggleWindow(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_WINDOW_FRAME(toggleWindow);
    const RValue body = M(self, var_window_container);
    // A visible body gives false here, is hidden by the next call, and then reads back as not
    // visible, so ignore_mouse becomes true. The next toggle reverses all three.
    const RValue flipped = RValue::Bool(!Truth(Field(body, var_visible)));
    CallMember(body, var_setVisible, self, {&flipped});
    SetM(self, var_ignore_mouse, RValue::Bool(!Truth(Field(body, var_visible))));
    return Done(result);
}

RValue& closeWindow(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_WINDOW_FRAME(closeWindow);
    // Called as a member, so the destroy found on the struct runs. Nothing touches the window
    // afterwards.
    CallMember(SelfValue(self), var_destroy, self);
    return Done(result);
}

RValue& getContainer(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_WINDOW_FRAME(getContainer);
    // Makes the body on demand, so this also works before the create handler has run; later calls
    // return at the guard.
    CallMember(SelfValue(self), var__initWindowContainer, self);
    result = M(self, var_container);
    return result;
}

// A second argument (flex ratios) is not passed on.
RValue& addContent(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_WINDOW_FRAME(addContent);
    CallMember(SelfValue(self), var__initWindowContainer, self);
    CallMember(M(self, var_window_container), var_addContent, self, {&Arg(argc, args, 0)});
    return ReturnSelf(result, self);
}

// The body's background below the header; a hidden body draws nothing.
RValue& draw(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_WINDOW_FRAME(draw);
    if (!Truth(Field(M(self, var_window_container), var_visible)))
        return Done(result);
    const RValue style = M(self, var_style);
    const RValue h = Field(M(self, var_window_header), var_height);
    // The body's rectangle is the window's with the header's height cut off the top. With y 100,
    // height 300 and a header of 40 it starts at 140 and is 260 high.
    const RValue x = M(self, var_x), y = M(self, var_y) + h, w = M(self, var_width), bodyH = M(self, var_height) - h;
    const RValue sprite = Field(style, var_sprite_tabs);
    if (!IsUndefined(sprite)) {
        // Only the fill darkens when the window is deactivated; the border below keeps its colour.
        RValue colour = Field(style, var_color_primary);
        if (Truth(M(self, var_deactivated)))
            colour = Darken(self, colour);
        DrawStretched(self, sprite, x, y, w, bodyH, colour);
    }
    // Drawn after the fill so that it lies on top. Either sprite may be undefined in the style,
    // and then only that part is left out.
    const RValue border = Field(style, var_sprite_tabs_border);
    if (!IsUndefined(border))
        DrawStretched(self, border, x, y, w, bodyH, Field(style, var_color_border));
    return Done(result);
}

RValue& onCreate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_WINDOW_FRAME(anon_create);
    const RValue window = Arg(argc, args, 0);
    // A window with no width of its own gets 256; one that was given a width keeps it.
    if (Truth(Field(window, var_auto_width))) {
        const RValue width = Real(256);
        CallMember(window, var_setWidth, self, {&width});
    }
    // Both parts have to exist before the next lines read them from the window. If an earlier
    // addContent already made the body, the guard keeps it together with its content.
    CallMember(window, var__initHeader, self);
    CallMember(window, var__initWindowContainer, self);
    const RValue header = Field(window, var_window_header), body = Field(window, var_window_container);
    const RValue parts = ArrayLiteral({&header, &body});
    // The header comes first and so lies above the body. This has to be addContentOriginal: the
    // window's own addContent would put both parts inside the body, and so the body inside itself.
    CallMember(window, var_addContentOriginal, self, {&parts});
    // Done last, so a new window opens in front with its parts already in place.
    CallMember(window, var_bringToFront, self);
    return Done(result);
}

// ---- QuiWindowHeader ----

// Each call makes another title text.
RValue& _initTitle(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_HEADER_FRAME(_initTitle);
    const RValue title = M(self, var_title);
    const RValue params = StructLiteral(var____struct___64, QuiWindowHeader_struct64, self, other, {&title});
    const RValue ignore = RValue::Bool(true);
    // setTitle reaches the text through this field, so it has to be stored as well as added to the
    // content.
    SetM(self, var_text_title, New(Global(var_QuiText), self, other, {&params}));
    // The text ignores the mouse so that a press on the title can reach the header, which raises
    // and drags the window.
    CallMember(M(self, var_text_title), var_setMouseIgnore, self, {&ignore});
    CallMember(SelfValue(self), var_addContentOriginal, self, {&M(self, var_text_title)});
    return Done(result);
}

RValue& onMinimiseClick(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_HEADER_FRAME(anon_click_minimise);
    CallMember(WindowOfButton(Arg(argc, args, 0)), var_toggleWindow, self);
    return Done(result);
}

RValue& onCloseClick(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_HEADER_FRAME(anon_click_close);
    // The window is looked up before it is closed, and the button is not used again after the
    // call.
    CallMember(WindowOfButton(Arg(argc, args, 0)), var_closeWindow, self);
    return Done(result);
}

// Keeps no reference to the buttons: each call adds a new pair.
RValue& _initControlButtons(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_HEADER_FRAME(_initControlButtons);
    // Read from the header's own style, so the style has to be set before the controls are built.
    const RValue colour = Field(M(self, var_style), var_color_semantic_error);
    const RValue close =
        Button(self, other, StructLiteral(var____struct___65, QuiWindowHeader_struct65, self, other, {&colour}));
    const RValue minimise =
        Button(self, other, StructLiteral(var____struct___66, QuiWindowHeader_struct66, self, other, {}));
    const RValue click = str::QuiWindow_click;
    // The handlers are bound to no struct; they work from the button passed to them, which lets
    // one function serve every window.
    const RValue onClose = MethodValue(onCloseClick, nullptr), onMinimise = MethodValue(onMinimiseClick, nullptr);
    CallMember(close, var_addEvent, self, {&click, &onClose});
    CallMember(minimise, var_addEvent, self, {&click, &onMinimise});
    // The minimise button goes first although it is made second, so "X" ends the row.
    const RValue pair = ArrayLiteral({&minimise, &close});
    CallMember(SelfValue(self), var_addContentOriginal, self, {&pair});
    return Done(result);
}

// The header draws itself, separately from the window's draw, so the bar stays on screen while the
// body is hidden.
RValue& headerDraw(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_HEADER_FRAME(draw);
    const RValue style = M(self, var_style);
    const RValue tab = Field(style, var_sprite_tab);
    // The fill is optional, but the border is drawn in every case. Mixing a quarter of colour 0,
    // black, into the primary colour darkens the bar: a channel of 200 becomes 150.
    if (!IsUndefined(tab))
        DrawStyleSprite(self, tab, Merge(self, Field(style, var_color_primary), Real(0), 0.25));
    DrawStyleSprite(self, Field(style, var_sprite_tab_border), Field(style, var_color_border));
    return Done(result);
}

RValue& onHeaderCreate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_HEADER_FRAME(anon_create);
    const RValue header = Arg(argc, args, 0);
    // The title is added before the buttons, so it stands ahead of them in the row.
    CallMember(header, var__initTitle, self);
    if (Truth(Field(header, var_show_controls)))
        CallMember(header, var__initControlButtons, self);
    return Done(result);
}

// A header without a window raises nothing.
RValue& onHeaderPressed(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_HEADER_FRAME(anon_mouse_left_pressed);
    const RValue window = Field(Arg(argc, args, 0), var_parent_window);
    if (!IsUndefined(window))
        CallMember(window, var_bringToFront, self);
    return Done(result);
}

// The header's proposed corner, kept within the root by the header's own
// size; a header larger than the root ends at a negative coordinate.
RValue& onHeaderDragging(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_HEADER_FRAME(anon_dragging);
    const RValue header = Arg(argc, args, 0), data = Arg(argc, args, 1);
    const RValue window = Field(header, var_parent_window);
    if (IsUndefined(window))
        return Done(result);
    const RValue root = Field(header, var_main_ui), zero = Real(0);
    // The largest x that keeps the whole bar inside: a root 1280 wide and a header 400 wide give
    // 880, so a proposed 1000 becomes 880 and a proposed -15 becomes 0.
    const RValue right = Field(root, var_width) - Field(header, var_width);
    // Only the header's height counts here, not the window's. With a root of 720 and a header of
    // 40 the limit is 680, so the body may run past the lower edge while the bar stays within
    // reach.
    const RValue bottom = Field(root, var_height) - Field(header, var_height);
    const RValue newX = Field(data, var_new_x), newY = Field(data, var_new_y);
    const RValue x = Call(fn_clamp, self, other, {&newX, &zero, &right});
    const RValue y = Call(fn_clamp, self, other, {&newY, &zero, &bottom});
    // The header's corner serves as the window's, since the header sits at the top left of the
    // window. Moving the header alone would separate it from the body.
    CallMember(window, var_setPosition, self, {&x, &y});
    return Done(result);
}

}  // namespace quiwindow

RValue& QuiWindow(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiWindow");
    RValue params = ParamsOf(argc, args);
    // Points at the local params, so the parent constructor receives the same struct that the
    // defaults below are read from.
    RValue* forwarded[] = {&params};
    // The parent constructor runs inside this call, so everything set below it overrides what
    // QuiPanel put on the struct.
    if (InheritEnter(self, other, "QuiWindow", s_window, QuiPanel, 1, forwarded)) {
        SetMember(s_window, var_setTitle, MethodValue(quiwindow::setTitle, nullptr));
        SetMember(s_window, var_showControls, MethodValue(quiwindow::showControls, nullptr));
        SetMember(s_window, var__initHeader, MethodValue(quiwindow::_initHeader, nullptr));
        SetMember(s_window, var__initWindowContainer, MethodValue(quiwindow::_initWindowContainer, nullptr));
        SetMember(s_window, var_toggleWindow, MethodValue(quiwindow::toggleWindow, nullptr));
        SetMember(s_window, var_closeWindow, MethodValue(quiwindow::closeWindow, nullptr));
    }
    frame.Line(2);
    CallMember(SelfValue(self), var_setPositionAbsolute, self);
    SetM(self, var_title, ParamOr(params, var_title, str::QuiWindow_Title));
    SetM(self, var_show_controls, ParamOr(params, var_show_controls, RValue::Bool(true)));
    SetM(self, var_is_minimized, RValue::Bool(false));
    // Undefined is the mark that _initHeader and _initWindowContainer test for, so both fields
    // have to be set before either can run.
    SetM(self, var_window_header, RValue::Undefined());
    SetM(self, var_window_container, RValue::Undefined());
    // These three go on the struct itself, bound to it, and not into the shared statics, so that
    // they replace the members inherited under the same names.
    SetM(self, var_getContainer, MethodValue(quiwindow::getContainer, Self(self)));
    SetM(self, var_addContent, MethodValue(quiwindow::addContent, Self(self)));
    SetM(self, var_draw, MethodValue(quiwindow::draw, Self(self)));
    // The parts are built in this handler and not here, so changes made to the window before the
    // event still count.
    On(self, str::QuiWindow_create, quiwindow::onCreate);
    return result;
}

RValue& QuiWindowHeader(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiWindowHeader");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    if (InheritEnter(self, other, "QuiWindowHeader", s_header, QuiBase, 1, forwarded)) {
        SetMember(s_header, var__initTitle, MethodValue(quiwindow::_initTitle, nullptr));
        SetMember(s_header, var__initControlButtons, MethodValue(quiwindow::_initControlButtons, nullptr));
    }
    frame.Line(2);
    // Marks the bar as draggable; the dragging handler registered below does the moving.
    SetM(self, var_can_drag, RValue::Bool(true));
    SetM(self, var_title, ParamOr(params, var_title, str::QuiWindow_Title));
    SetM(self, var_show_controls, ParamOr(params, var_show_controls, RValue::Bool(true)));
    SetM(self, var_text_title, RValue::Undefined());
    // Filled in by _initHeader only after construction, so no code in this constructor may rely on
    // it.
    SetM(self, var_parent_window, RValue::Undefined());
    SetM(self, var_draw, MethodValue(quiwindow::headerDraw, Self(self)));
    On(self, str::QuiWindow_create, quiwindow::onHeaderCreate);
    On(self, str::QuiWindow_mouse_left_pressed, quiwindow::onHeaderPressed);
    On(self, str::QuiWindow_dragging, quiwindow::onHeaderDragging);
    return result;
}

RValue& QuiWindow_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiWindow");
    // The final true is given for constructors, which New calls to build a struct; plain methods
    // in this file are made without it.
    SetGlobal(var_QuiWindow, MethodValue(QuiWindow, nullptr, true));
    SetGlobal(var_QuiWindowHeader, MethodValue(QuiWindowHeader, nullptr, true));
    return result;
}

}  // namespace qfl
