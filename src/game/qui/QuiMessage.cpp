// quiShowMessage: a ready-made message box under a parent: a full-size
// half-transparent backdrop, a panel in its centre with a centred text and
// one button whose click destroys the whole message. It keeps no state.
#include "qui/QuiWidgets.h"

#include "qui/Qui_Internal.h"

namespace qfl {

using namespace qui;

namespace {

// The constructor is looked up through its global on each call, so the global scripts that set
// QuiBox, QuiPanel, QuiColumn, QuiText and QuiButton must have run before a message is shown.
RValue Make(CInstance* self, CInstance* other, const NameSlot& constructor, const RValue& params)
{
    return New(Global(constructor), self, other, {&params});
}

RValue Make(CInstance* self, CInstance* other, const NameSlot& constructor)
{
    return New(Global(constructor), self, other, {});
}

}  // namespace

// The backdrop's parameters: at the origin.
RValue& QuiMessage_struct22(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___22@quiShowMessage@QuiMessage");
    // Each literal function keeps its own static here, so the four parameter structs of a message
    // do not share one.
    static ZRObjectBase* statics = nullptr;
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiMessage_struct22), "___struct___22", statics,
                       {{&var_x, Real(0)}, {&var_y, Real(0)}});
}

// The panel's parameters: its width and height.
RValue& QuiMessage_struct23(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___23@quiShowMessage@QuiMessage");
    static ZRObjectBase* statics = nullptr;
    // The two names stand in the same order as the width and height handed to StructLiteral in
    // quiShowMessage; change both places together.
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiMessage_struct23), "___struct___23", statics,
                       {FromArgument(var_width), FromArgument(var_height)});
}

// The text's parameters: the message.
RValue& QuiMessage_struct24(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___24@quiShowMessage@QuiMessage");
    static ZRObjectBase* statics = nullptr;
    // The message text travels under value, while the button's caption below travels under text:
    // the two widgets read different names.
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiMessage_struct24), "___struct___24", statics,
                       {FromArgument(var_value)});
}

// The button's parameters: its caption.
RValue& QuiMessage_struct25(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___25@quiShowMessage@QuiMessage");
    static ZRObjectBase* statics = nullptr;
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiMessage_struct25), "___struct___25", statics,
                       {FromArgument(var_text)});
}

namespace quimessage {

// Gets the button; the backdrop takes the whole message with it.
RValue& onClick(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon_click@quiShowMessage@QuiMessage");
    // This must be the same key that quiShowMessage used with setData on the button. The handler
    // is bound to no instance, so this stored reference is its way to the backdrop.
    const RValue key = str::QuiMessage_message_screen;
    const RValue backdrop = CallMember(Arg(argc, args, 0), var_getData, self, {&key});
    CallMember(backdrop, var_destroy, self);
    return Done(result);
}

}  // namespace quimessage

// Arguments are the parent, width, height, text and button caption; all but the parent have
// defaults. The tree is built from the inside out and joined to the parent last. The result is the
// inner column that holds the text, not the backdrop, so a caller can add more content below the
// text.
RValue& quiShowMessage(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_quiShowMessage");
    const RValue parent = Arg(argc, args, 0);
    // Not const, because -1 asks for a measured width further down. A height of -1 is not measured
    // here and goes on to the panel as it is.
    RValue width = ArgOr(argc, args, 1, Real(-1));
    const RValue height = ArgOr(argc, args, 2, Real(-1));
    const RValue text = ArgOr(argc, args, 3, str::QuiMessage_empty);
    const RValue buttonText = ArgOr(argc, args, 4, str::QuiMessage_OK);

    frame.Line(8);
    const RValue origin = StructLiteral(var____struct___22, QuiMessage_struct22, self, other, {});
    RValue backdrop = Make(self, other, var_QuiBox, origin);
    // Each setter's return value replaces the variable, so this chain relies on the setters
    // returning the element itself.
    backdrop = CallMember(backdrop, var_centerContent, self);
    backdrop = CallMember(backdrop, var_setPositionAbsolute, self);
    backdrop = CallMember(backdrop, var_bringToFront, self);
    backdrop = CallMember(backdrop, var_setFullSize, self);

    // Measures a width that fits the longer of the two strings. With a text 300 wide, a caption 40
    // wide and a padding of 10 the panel gets 300 + 20 = 320; with a text only 100 wide the sum is
    // 120 and the floor of 256 wins.
    if (Equal(width, Real(-1))) {
        frame.Line(12);
        // The style comes from the parent, which therefore has to be an element that already has
        // one.
        const RValue style = Field(parent, var_style);
        // The default style has no font: then the current one measures.
        const RValue font = Field(style, var_font_default);
        if (!IsUndefined(font))
            Call(fn_draw_set_font, self, other, {&font});
        // string_width measures with the current draw font, so the font has to be set before these
        // two calls.
        const RValue a = Call(fn_string_width, self, other, {&text});
        const RValue b = Call(fn_string_width, self, other, {&buttonText});
        // The padding counts twice, once for each side.
        const RValue wider = Call(fn_max, self, other, {&a, &b}) + Real(2) * Field(style, var_padding);
        const RValue least = Real(256);
        width = Call(fn_max, self, other, {&least, &wider});
    }

    frame.Line(16);
    const RValue message = Make(self, other, var_QuiColumn);
    const RValue size = StructLiteral(var____struct___23, QuiMessage_struct23, self, other, {&width, &height});
    const RValue panel = Make(self, other, var_QuiPanel, size);
    const RValue value = StructLiteral(var____struct___24, QuiMessage_struct24, self, other, {&text});
    // 1 is GameMaker's fa_center.
    const RValue centre = Real(1);
    const RValue label = CallMember(Make(self, other, var_QuiText, value), var_setTextHalign, self, {&centre});
    const RValue caption = StructLiteral(var____struct___25, QuiMessage_struct25, self, other, {&buttonText});
    const RValue button = Make(self, other, var_QuiButton, caption);
    const RValue key = str::QuiMessage_message_screen;
    // The button carries the backdrop with it, so that onClick can find it after this function has
    // returned.
    CallMember(button, var_setData, self, {&key, &backdrop});
    const RValue click = str::QuiMessage_click, handler = MethodValue(quimessage::onClick, nullptr);
    CallMember(button, var_addEvent, self, {&click, &handler});

    frame.Line(24);
    // Growing by 1 lets the button's column take the height that the text's column leaves free,
    // and justifying to the end pushes the button to the bottom of it.
    const RValue grow = Real(1), end = Real(2);
    RValue buttons = Make(self, other, var_QuiColumn);
    buttons = CallMember(buttons, var_setFlexGrow, self, {&grow});
    buttons = CallMember(buttons, var_setFlexJustifyContent, self, {&end});
    const RValue texts = OneItem(label);
    CallMember(message, var_addContent, self, {&texts});
    const RValue buttonList = OneItem(button);
    CallMember(buttons, var_addContent, self, {&buttonList});
    // The order in the array is the order in the panel: text first, button after it.
    const RValue columns = ArrayLiteral({&message, &buttons});
    CallMember(panel, var_addContent, self, {&columns});
    const RValue panels = OneItem(panel);
    CallMember(backdrop, var_addContent, self, {&panels});
    const RValue backdrops = OneItem(backdrop);
    // Only now does the parent get the message, with its content already in place.
    CallMember(parent, var_addContent, self, {&backdrops});
    result = message;
    return result;
}

RValue& QuiMessage_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiMessage");
    // A plain function, registered without the final true that the QuiPanel and QuiProgressBar
    // constructors pass.
    SetGlobal(var_quiShowMessage, MethodValue(quiShowMessage, nullptr));
    return result;
}

}  // namespace qfl
