// QuiComboBox: a button that opens a drop-down list of QuiComboBoxItem
// buttons below itself. The drop-down is a panel the combo box builds once
// and adds to the root itself, then only shows, moves and hides; choosing
// an item writes its caption into the combo box's and closes the list.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"

#include <cmath>

namespace qfl {

using namespace qui;

namespace {

// Member table of the combo box. Items have a separate one, since both constructors build on
// QuiButton but add different methods.
ZRObjectBase* s_statics = nullptr;
ZRObjectBase* s_itemStatics = nullptr;

#define QFL_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiComboBox@QuiComboBox")
// Separate from QFL_FRAME so that item functions are named after QuiComboBoxItem. Both declare a
// local called frame.
#define QFL_ITEM_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiComboBoxItem@QuiComboBox")

// Truncates before and after halving: 25.8 becomes 25, then 12.5, then 12.
RValue Half(const RValue& n) { return Real(std::trunc(std::trunc(n.AsReal()) / 2)); }

RValue PanelOf(CInstance* self) { return M(self, var_combobox_panel); }

// The drop-down and its items, once.
void BuildOnce(CInstance* self, const RValue& combo)
{
    // The panel field doubles as the mark that building is done, so the create handler and toggle
    // can both call this without making a second list.
    if (!IsUndefined(Field(combo, var_combobox_panel)))
        return;
    // The panel has to exist first, because _initItems adds the items to it.
    CallMember(combo, var__initComboBoxPanel, self);
    CallMember(combo, var__initItems, self);
}

// A body's colour: half to the hover colour while hovered, half to black
// when also pressed (replacing the hover colour).
RValue BodyColour(CInstance* self, const RValue& style, bool darkenDeactivated)
{
    const RValue base = Field(style, var_color_secondary);
    const bool deactivated = Truth(M(self, var_deactivated));
    // Returns before hover and press are considered. The flag exists because the combo box darkens
    // when deactivated and its items do not.
    if (deactivated)
        return darkenDeactivated ? Darken(self, base) : base;
    if (!Truth(CallMember(SelfValue(self), var_isMouseHovered, self)))
        return base;
    // Darkens the base colour itself, without merging the hover colour first: a channel of 200
    // gives 100 whatever the hover colour is.
    if (Truth(M(self, var_is_pressed)))
        return Darken(self, base);
    return Merge(self, base, Field(style, var_color_hover), 0.5);
}

}  // namespace

// The list panel's parameters: at the origin, the combo box's width.
RValue& QuiComboBox_struct19(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___19@_initComboBoxPanel@QuiComboBox@QuiComboBox");
    static ZRObjectBase* statics = nullptr;
    // Width is taken from the constructor argument, which _initComboBoxPanel supplies; the origin
    // is only a start, as toggle positions the panel on opening.
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiComboBox_struct19), "___struct___19", statics,
                       {{&var_x, Real(0)}, {&var_y, Real(0)}, FromArgument(var_width)});
}

namespace quicombobox {

// Stores the text that draw shows faintly while the combo box has no caption.
RValue& setPlaceholder(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setPlaceholder);
    SetM(self, var_placeholder, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

RValue& _initComboBoxPanel(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_initComboBoxPanel);
    const RValue width = M(self, var_width);
    // The width of this moment; toggle sets it again at each opening, so later resizing of the
    // combo box is followed.
    const RValue params = StructLiteral(var____struct___19, QuiComboBox_struct19, self, other, {&width});
    // Goes through the global QuiPanel, so that constructor has to be registered before the first
    // combo box is built.
    const RValue panel = New(Global(var_QuiPanel), self, other, {&params});
    SetM(self, var_combobox_panel, panel);
    // Hidden before visibility switching is turned off. toggle keeps the same order by turning
    // switching on before it shows or hides the panel and off again afterwards.
    CallMember(panel, var_hide, self);
    const RValue off = RValue::Bool(false);
    CallMember(panel, var_setVisibilitySwitching, self, {&off});
    CallMember(panel, var_setPositionAbsolute, self);
    frame.Line(6);
    const RValue list = OneItem(panel);
    // The panel is added to main_ui and not to the combo box, so main_ui must be set by now. It
    // also means that hiding and destroying the list are left to the handlers below.
    CallMember(M(self, var_main_ui), var_addContent, self, {&list});
    return Done(result);
}

// A list never given is an empty one; one item alone becomes a list of it.
RValue& _initItems(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(_initItems);
    RValue items = M(self, var_items);
    if (IsUndefined(items))
        items = NewArray();
    else if (!IsArray(items))
        items = OneItem(items);
    // The normalised array is written back, so after building, items holds an array even if one
    // item or nothing was given.
    SetM(self, var_items, items);
    const RValue me = SelfValue(self), height = M(self, var_height);
    const double count = Length(items).AsReal();
    for (double i = 0; i < count; ++i) {
        const RValue item = At(items, Real(i));
        // chooseItem finds its combo box through this link, which the item constructor leaves
        // undefined.
        SetField(item, var_combobox_parent, me);
        // List rows get the combo box's height as it is at building time, in place of any height
        // the item had.
        SetField(item, var_height, height);
        SetField(item, var_auto_height, RValue::Bool(false));
    }
    frame.Line(8);
    // Added in one call after the loop, so the items already have their link and height when they
    // enter the panel.
    CallMember(PanelOf(self), var_addContent, self, {&items});
    return Done(result);
}

RValue& toggle(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(toggle);
    const RValue me = SelfValue(self);
    // Lets toggle work even if it is called before the create handler has built the list.
    BuildOnce(self, me);
    const bool open = !Truth(M(self, var_is_open));
    // Stored before the panel is shown or hidden; draw reads it to turn the arrow, and the hide
    // and focus handlers read it to see whether there is a list to close.
    SetM(self, var_is_open, RValue::Bool(open));
    const RValue panel = PanelOf(self);
    const RValue on = RValue::Bool(true), off = RValue::Bool(false);
    // Switching is normally off for this panel, so it is allowed just around the show or hide and
    // turned off again at the end.
    CallMember(panel, var_setVisibilitySwitching, self, {&on});
    if (open) {
        // The list's top-left is the combo box's bottom-left: x 10, y 20 and height 30 give 10,
        // 50. Worked out at each opening, so a combo box that has moved gets its list in the right
        // place.
        const RValue x = M(self, var_x), below = M(self, var_y) + M(self, var_height);
        CallMember(panel, var_setPosition, self, {&x, &below});
        CallMember(panel, var_setWidth, self, {&M(self, var_width)});
        CallMember(panel, var_show, self);
        // The list lies over whatever is below the combo box, so it is raised to the front each
        // time it opens.
        CallMember(panel, var_bringToFront, self);
    } else {
        CallMember(panel, var_hide, self);
    }
    CallMember(panel, var_setVisibilitySwitching, self, {&off});
    return ReturnSelf(result, self);
}

// Replaces the stored items and does not append to them. _initItems reads the field when the list
// is built, so the items have to be given before the create event or the first toggle.
RValue& addItems(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(addItems);
    SetM(self, var_items, Arg(argc, args, 0));
    return ReturnSelf(result, self);
}

// Items cannot be taken out of the list; the call says so and changes
// nothing.
RValue& removeItem(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    // Still returns self, so a chain of calls carries on after the warning.
    QFL_FRAME(removeItem);
    Warn(self, str::QuiComboBox_removeItemUnsupported);
    return ReturnSelf(result, self);
}

RValue& draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(draw);
    const RValue style = M(self, var_style);
    const bool deactivated = Truth(M(self, var_deactivated));
    const RValue x = M(self, var_x), y = M(self, var_y), width = M(self, var_width), height = M(self, var_height);
    const RValue body = Field(style, var_sprite_combobox);
    // Passing true halves the colour of a deactivated combo box, in line with the arrow and text
    // below.
    if (!IsUndefined(body))
        DrawStretched(self, body, x, y, width, height, BodyColour(self, style, true));
    const RValue arrow = Field(style, var_sprite_combobox_arrow);
    RValue arrowWidth = Real(0);
    if (!IsUndefined(arrow)) {
        arrowWidth = Call(fn_sprite_get_width, self, other, {&arrow});
        RValue colour = Field(style, var_color_border);
        if (deactivated)
            colour = Darken(self, colour);
        // Places the arrow one sprite width in from the right edge, at half height.
        const RValue ax = x + width - arrowWidth, ay = y + Half(height);
        const RValue frame0 = Real(0), one = Real(1), angle = Real(0);
        // A vertical scale of -1 mirrors the arrow while the list is open.
        const RValue flip = Real(Truth(M(self, var_is_open)) ? -1 : 1);
        Call(fn_draw_sprite_ext, self, other, {&arrow, &frame0, &ax, &ay, &one, &flip, &angle, &colour, &one});
    }
    frame.Line(20);
    const RValue font = Field(style, var_font_buttons);
    if (!IsUndefined(font))
        Call(fn_draw_set_font, self, other, {&font});
    RValue textColour = Field(style, var_color_text);
    if (deactivated)
        textColour = Darken(self, textColour);
    Call(fn_draw_set_colour, self, other, {&textColour});
    // The text is centred, so room kept for the arrow on the right is lost on the left too. With
    // width 200 and an arrow of 16 the limit is 152: the text spans 24 to 176 at most and the
    // arrow starts at 184. Without an arrow sprite the whole width is used.
    const RValue room = IsUndefined(arrow) ? width : width - Real(3) * arrowWidth;
    const RValue one = Real(1), half = Real(0.5), two = Real(2);
    Call(fn_draw_set_alpha, self, other, {&one});
    Call(fn_draw_set_halign, self, other, {&one});
    Call(fn_draw_set_valign, self, other, {&one});
    const RValue cx = x + Divide(width, two), cy = y + Divide(height, two);
    const RValue text = M(self, var_text);
    const RValue me = SelfValue(self);
    // An undefined caption counts as empty too, and the placeholder is shown at half opacity to
    // set it apart from a choice.
    if (IsUndefined(text) || (text.Kind() == VALUE_STRING && Value_StringText(&text)[0] == 0)) {
        Call(fn_draw_set_alpha, self, other, {&half});
        CallMember(me, var__drawTruncatedText, self, {&cx, &cy, &M(self, var_placeholder), &room});
    } else {
        // Converted to a string first, so a caption that is a number can be drawn as well.
        const RValue shown = Call(fn_string, self, other, {&text});
        CallMember(me, var__drawTruncatedText, self, {&cx, &cy, &shown, &room});
    }
    const RValue border = Field(style, var_sprite_combobox_border);
    if (!IsUndefined(border))
        DrawStretched(self, border, x, y, width, height, Field(style, var_color_border));
    return Done(result);
}

// ---- Handlers ----

RValue& onCreate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_create);
    BuildOnce(self, Arg(argc, args, 0));
    return Done(result);
}

RValue& onClick(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_click);
    CallMember(Arg(argc, args, 0), var_toggle, self);
    return Done(result);
}

// The list hangs on the root and would stay visible when its combo box is hidden, so it is closed
// here. The is_open test matters because toggle on a closed combo box would open it.
RValue& onHide(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_hide);
    const RValue combo = Arg(argc, args, 0);
    if (Truth(Field(combo, var_is_open)))
        CallMember(combo, var_toggle, self);
    return Done(result);
}

// Closed unless the mouse is over the list: a press on an item keeps it
// open for the item's click.
RValue& onFocusRemove(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_focus_remove);
    const RValue combo = Arg(argc, args, 0);
    // is_open becomes true only after toggle has built the panel, so testing it first keeps the
    // hover call from meeting an undefined panel.
    if (Truth(Field(combo, var_is_open)) &&
        !Truth(CallMember(Field(combo, var_combobox_panel), var_isMouseHoveredExc, self)))
        CallMember(combo, var_toggle, self);
    return Done(result);
}

RValue& onDestroy(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_destroy);
    const RValue combo = Arg(argc, args, 0);
    // The panel was added to the root and not to the combo box, so it has to be destroyed
    // explicitly. It is undefined if the list was never built.
    const RValue panel = Field(combo, var_combobox_panel);
    if (!IsUndefined(panel))
        CallMember(panel, var_destroy, self);
    // Drops the combo box's reference to the item array.
    SetField(combo, var_items, Real(-1));
    return Done(result);
}

// ---- The item ----

RValue& chooseItem(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_ITEM_FRAME(chooseItem);
    const RValue combo = M(self, var_combobox_parent);
    // setText comes from QuiButton and writes the caption that draw shows. It receives only the
    // item's text, so the combo box keeps no record of which item was chosen.
    CallMember(combo, var_setText, self, {&M(self, var_text)});
    // The list is open when an item is clicked, so this toggle closes it.
    CallMember(combo, var_toggle, self);
    return Done(result);
}

// A deactivated item is not darkened.
RValue& itemDraw(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_ITEM_FRAME(draw);
    const RValue style = M(self, var_style);
    const RValue x = M(self, var_x), y = M(self, var_y), width = M(self, var_width), height = M(self, var_height);
    const RValue two = Real(2);
    // Centre of the row, handed to the button's _drawIconAndText, so an item can carry an icon as
    // any button can.
    const RValue cx = x + Divide(width, two), cy = y + Divide(height, two);
    const RValue body = Field(style, var_sprite_combobox_item);
    // Passing false leaves a deactivated item in its base colour, though it still shows no hover
    // or press.
    if (!IsUndefined(body))
        DrawStretched(self, body, x, y, width, height, BodyColour(self, style, false));
    const RValue textColour = Field(style, var_color_text);
    CallMember(SelfValue(self), var__drawIconAndText, self, {&cx, &cy, &width, &textColour});
    const RValue border = Field(style, var_sprite_combobox_item_border);
    if (!IsUndefined(border))
        DrawStretched(self, border, x, y, width, height, Field(style, var_color_border));
    return Done(result);
}

// Calls chooseItem on the clicked element, so picking an item from code and by mouse takes the
// same path.
RValue& onItemClick(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_ITEM_FRAME(anon_click);
    CallMember(Arg(argc, args, 0), var_chooseItem, self);
    return Done(result);
}

}  // namespace quicombobox

RValue& QuiComboBox(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiComboBox");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    // Builds on QuiButton and not on QuiBase, which is where setText and the caption field come
    // from.
    if (InheritEnter(self, other, "QuiComboBox", s_statics, QuiButton, 1, forwarded)) {
        SetMember(s_statics, var_setPlaceholder, MethodValue(quicombobox::setPlaceholder, nullptr));
        SetMember(s_statics, var__initComboBoxPanel, MethodValue(quicombobox::_initComboBoxPanel, nullptr));
        SetMember(s_statics, var__initItems, MethodValue(quicombobox::_initItems, nullptr));
        SetMember(s_statics, var_toggle, MethodValue(quicombobox::toggle, nullptr));
        SetMember(s_statics, var_addItems, MethodValue(quicombobox::addItems, nullptr));
        SetMember(s_statics, var_removeItem, MethodValue(quicombobox::removeItem, nullptr));
    }
    frame.Line(2);
    SetM(self, var_placeholder, ParamOr(params, var_placeholder, str::QuiComboBox_empty));
    // Left undefined so that _initItems can tell a list never given and make an empty one; items
    // are not read from the parameters here.
    SetM(self, var_items, RValue::Undefined());
    SetM(self, var_is_open, RValue::Bool(false));
    SetM(self, var_combobox_panel, RValue::Undefined());
    // Assigned after InheritEnter, so the combo box's look replaces the plain button's.
    SetM(self, var_draw, MethodValue(quicombobox::draw, Self(self)));
    On(self, str::QuiComboBox_create, quicombobox::onCreate);
    On(self, str::QuiComboBox_click, quicombobox::onClick);
    On(self, str::QuiComboBox_hide, quicombobox::onHide);
    On(self, str::QuiComboBox_focus_remove, quicombobox::onFocusRemove);
    On(self, str::QuiComboBox_destroy, quicombobox::onDestroy);
    return result;
}

RValue& QuiComboBoxItem(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiComboBoxItem");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    if (InheritEnter(self, other, "QuiComboBoxItem", s_itemStatics, QuiButton, 1, forwarded))
        SetMember(s_itemStatics, var_chooseItem, MethodValue(quicombobox::chooseItem, nullptr));
    frame.Line(2);
    // Filled in by _initItems when the item joins a list; chooseItem relies on it.
    SetM(self, var_combobox_parent, RValue::Undefined());
    SetM(self, var_draw, MethodValue(quicombobox::itemDraw, Self(self)));
    // Uses the same click event name as the combo box itself.
    On(self, str::QuiComboBox_click, quicombobox::onItemClick);
    return result;
}

RValue& QuiComboBox_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiComboBox");
    // Both constructors are published together, since callers create the items themselves and hand
    // them to addItems.
    SetGlobal(var_QuiComboBox, MethodValue(QuiComboBox, nullptr, true));
    SetGlobal(var_QuiComboBoxItem, MethodValue(QuiComboBoxItem, nullptr, true));
    return result;
}

}  // namespace qfl
