// oLevel1's reward screen: createReward pauses the countdown, shows the
// pointer and hangs two cards under the HUD's root, a weapon of the asked
// rarity and a random modifier; a click on either drops its item as a
// pickup 100 px above the player and closeRewardScreen destroys the screen
// (whose destroy handler lets the countdown run) and hides the pointer.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "Game_Strings.h"
#include "objects/ObjectCode.h"
#include "scripts/GameScripts.h"

namespace qfl {
namespace level {

namespace {

// Builds and closes the screen that offers a weapon and a modifier after a cleared wave.
// createReward draws both items, attaches each to its card as data and registers the click and
// destroy handlers; the click handlers later read the item back from the card they are given.
// Closing goes through closeRewardScreen, whose destroy call leads to onRewardDestroy, and that is
// where wave_pause is cleared. The screen is kept in the level's reward_screen, and the data keys
// must match between the code that stores an item and the handler that reads it.
constexpr int32_t kCardPicture = 28;
constexpr double kModifierCard = 7595775;
constexpr double kCardSize = 200, kIconSize = 32;
constexpr int64_t kOverflowScale = 2, kOverflowWrap = 3;

// Defines the body of one struct literal. The entries after the line number are its members in
// order; those written with FromArgument are filled from the call, so the StructLiteral calls in
// createReward must pass their values in that same order. The static sits inside the generated
// function, which gives each literal its own.
#define QFL_LITERAL_BODY(number, line, ...)                                                                    \
    RValue& Literal##number(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)              \
    {                                                                                                          \
        CScriptFrame frame("qfl_Script____struct___" #number "@anon@496@qfl_Object_oLevel1_Create_0", line); \
        static ZRObjectBase* statics = nullptr;                                                                \
        return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_oLevel1_struct##number),        \
                           "___struct___" #number, statics, {__VA_ARGS__});                                   \
    }

}  // namespace

QFL_LITERAL_BODY(117, 38, {&var_name, str::oLevel1_rewardScreen}, {&var_x, Real(0)}, {&var_y, Real(0)})
QFL_LITERAL_BODY(118, 50, {&var_width, Real(kCardSize)}, {&var_height, Real(kCardSize)}, FromArgument(var_color))
QFL_LITERAL_BODY(119, 53, {&var_value, SpriteRef(kCardPicture)}, {&var_width, Real(kIconSize)},
                 {&var_height, Real(kIconSize)})
QFL_LITERAL_BODY(120, 54, FromArgument(var_value), {&var_text_halign, Real(1)})
QFL_LITERAL_BODY(121, 55, {&var_value, str::oLevel1_divider}, {&var_text_halign, Real(1)}, FromArgument(var_overflow))
QFL_LITERAL_BODY(122, 56, FromArgument(var_value), {&var_height, Real(64)}, {&var_text_halign, Real(1)},
                 {&var_text_valign, Real(0)}, FromArgument(var_overflow))
QFL_LITERAL_BODY(123, 65, {&var_width, Real(kCardSize)}, {&var_height, Real(kCardSize)},
                 {&var_color, Real(kModifierCard)})
QFL_LITERAL_BODY(124, 68, FromArgument(var_value), {&var_width, Real(kIconSize)}, {&var_height, Real(kIconSize)})
QFL_LITERAL_BODY(125, 69, FromArgument(var_value), {&var_text_halign, Real(1)})
QFL_LITERAL_BODY(126, 70, {&var_value, str::oLevel1_divider}, {&var_text_halign, Real(1)}, FromArgument(var_overflow))
QFL_LITERAL_BODY(127, 71, FromArgument(var_value), {&var_height, Real(64)}, {&var_text_halign, Real(1)},
                 {&var_text_valign, Real(0)}, FromArgument(var_overflow))

#undef QFL_LITERAL_BODY

RValue& closeRewardScreen(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@346@qfl_Object_oLevel1_Create_0", 14);
    ResultUndefined(result);
    // A struct is never equal to a number.
    frame.Line(15);
    const RValue screen = Get(self, var_reward_screen);
    if (!EqualQuiet(screen, Real(-1))) {
        frame.Line(16);
        // wave_pause is not touched here. The countdown resumes through the destroy handler that
        // createReward registered, so a screen without that handler would leave the waves stopped.
        CallMember(screen, var_destroy, self);
    }
    frame.Line(20);
    // Undoes the cursor 0 that createReward sets, and runs whether or not there was a screen to
    // destroy.
    const RValue hidden = Real(-1);
    Call(fn_window_set_cursor, self, other, {&hidden});
    return result;
}

namespace {

// Made, then told to let clicks through to the card.
RValue Ignoring(CInstance* self, CInstance* other, const NameSlot& constructor, const RValue& params)
{
    // The element handed back is the return value of setMouseIgnore, not of the constructor, so
    // this relies on the setter returning its element. Card and the root box are chained the same
    // way.
    return CallMember(New(Global(constructor), self, other, {&params}), var_setMouseIgnore, self);
}

// A card's four elements: picture, name, divider, description.
RValue CardContent(CInstance* self, CInstance* other, const RValue& picture, const RValue& name,
                   const RValue& divider, const RValue& description)
{
    // The elements are made in the order in which they are stacked in the array. They need names
    // because ArrayLiteral takes their addresses.
    const RValue a = Ignoring(self, other, var_QuiImage, picture);
    const RValue b = Ignoring(self, other, var_QuiText, name);
    const RValue c = Ignoring(self, other, var_QuiText, divider);
    const RValue d = Ignoring(self, other, var_QuiText, description);
    return ArrayLiteral({&a, &b, &c, &d});
}

RValue Card(CInstance* self, CInstance* other, const RValue& params)
{
    // Applies to both cards, so a change here alters the weapon card and the modifier card
    // together.
    const RValue padding = Real(8);
    return CallMember(CallMember(New(Global(var_QuiButton), self, other, {&params}), var_centerContent, self),
                      var_setPadding, self, {&padding});
}

}  // namespace

RValue& onRewardDestroy(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@1034@anon@496@qfl_Object_oLevel1_Create_0", 46);
    ResultUndefined(result);
    frame.Line(47);
    // Must be the key under which createReward stored the level's id.
    const RValue key = str::oLevel1_LevelInstance;
    // The level is found through the data of the element passed to the handler, not through self.
    const RValue level = CallMember(Arg(argc, args, 0), var_getData, self, {&key});
    // Step subtracts from wave_timer again from here on; the timer was set to 5 before the reward
    // opened, so the next wave is 5 away.
    SetVariableOf(level, var_wave_pause, Bool(false));
    (void)other;
    return result;
}

RValue& onWeaponClick(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@1783@anon@496@qfl_Object_oLevel1_Create_0", 59);
    ResultUndefined(result);
    frame.Line(60);
    {
        const RValue player = Real(oPlayer), key = str::oLevel1_gun;
        // The position is read at the time of the click, not when the screen was made.
        const RValue x = VariableOf(player, var_x, self, other);
        const RValue y = VariableOf(player, var_y, self, other) - Real(100);
        // Argument 0 is the clicked card, which carries the weapon stored on it by createReward.
        CallScript(createGunPickup, self, other, {x, y, CallMember(Arg(argc, args, 0), var_getData, self, {&key})});
    }
    frame.Line(62);
    // Comes last because it destroys the screen that holds the card; the weapon has to be read
    // from the card before that. The method is looked up on the oLevel1 object, so the handler
    // does not depend on its own self here.
    CallOf(Real(oLevel1), var_closeRewardScreen, self, other);
    return result;
}

RValue& onModifierClick(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@2609@anon@496@qfl_Object_oLevel1_Create_0", 74);
    ResultUndefined(result);
    frame.Line(75);
    {
        // The modifier card stores its item under a key of its own, so this handler must not use
        // the weapon's key.
        const RValue player = Real(oPlayer), key = str::oLevel1_mod;
        const RValue x = VariableOf(player, var_x, self, other);
        const RValue y = VariableOf(player, var_y, self, other) - Real(100);
        CallScript(createModifierPickup, self, other,
                   {x, y, CallMember(Arg(argc, args, 0), var_getData, self, {&key})});
    }
    frame.Line(77);
    // As with the weapon, the pickup is made before the screen and its cards go away. Taking one
    // item closes the screen for both, so the other is lost.
    CallOf(Real(oLevel1), var_closeRewardScreen, self, other);
    return result;
}

RValue& createReward(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@496@qfl_Object_oLevel1_Create_0", 22);
    ResultUndefined(result);
    // Gives a[0] a place even when the caller passes nothing, so the check below can fill it in.
    CArgDefaults a(argc, args, 1);
    frame.Line(23);
    // A missing rarity becomes -1 and goes on like that to randomWeapon and getColorByRarity. Step
    // passes 1 to 5.
    if (IsUndefined(a[0]))
        a[0] = Real(-1);
    const RValue rarity = a[0];
    frame.Line(26);
    // Holds wave_timer while the player chooses.
    Set(self, var_wave_pause, Bool(true));
    frame.Line(29);
    {
        const RValue arrow = Real(0);
        Call(fn_window_set_cursor, self, other, {&arrow});
    }
    frame.Line(32);
    // Only the weapon depends on the rarity; the modifier below is drawn without it.
    const RValue weapon = CallScript(randomWeapon, self, other, {rarity});
    frame.Line(35);
    const RValue modifier = CallScript(randomModifier, self, other, {});
    frame.Line(38);
    {
        const RValue params = StructLiteral(var____struct___117, Literal117, self, other, {});
        const RValue row = Real(2), gap = Real(16);
        // Each setter's return value replaces root, so a setter that returned something else would
        // break the chain from there on.
        RValue root = New(Global(var_QuiBox), self, other, {&params});
        root = CallMember(root, var_setFlexDirection, self, {&row});
        root = CallMember(root, var_centerContent, self);
        root = CallMember(root, var_setGap, self, {&gap});
        root = CallMember(root, var_setPositionAbsolute, self);
        root = CallMember(root, var_bringToFront, self);
        // Stored on the level because closeRewardScreen looks for the screen there.
        Set(self, var_reward_screen, CallMember(root, var_setFullSize, self));
    }
    const RValue screen = Get(self, var_reward_screen);
    frame.Line(45);
    {
        // Stores the instance's id as plain data on the screen, which lets onRewardDestroy find
        // the level again.
        const RValue key = str::oLevel1_LevelInstance, id = Get(self, var_id);
        CallMember(screen, var_setData, self, {&key, &id});
    }
    frame.Line(46);
    {
        // Has to be registered before the screen can be closed, since nothing else in this code
        // sets wave_pause back to false.
        const RValue event = str::oLevel1_destroy, handler = MethodValue(onRewardDestroy, Self(self));
        CallMember(screen, var_addEvent, self, {&event, &handler});
    }
    frame.Line(50);
    RValue weaponCard;
    {
        // The colour follows the rarity that was asked for, not a value read from the drawn
        // weapon.
        const RValue colour = CallScript(getColorByRarity, self, other, {rarity});
        weaponCard = Card(self, other, StructLiteral(var____struct___118, Literal118, self, other, {&colour}));
    }
    frame.Line(51);
    {
        const RValue key = str::oLevel1_gun;
        // Puts the drawn weapon itself on the card, so a click yields the one shown and not a new
        // draw.
        CallMember(weaponCard, var_setData, self, {&key, &weapon});
    }
    frame.Line(52);
    {
        // The divider gets the first value as its overflow and the description the second.
        const RValue scale = RValue::Int64(kOverflowScale), wrap = RValue::Int64(kOverflowWrap);
        const RValue name = VariableOf(weapon, var_name, self, other);
        const RValue description = VariableOf(weapon, var_description, self, other);
        // The order is picture, name, divider, description. In the last literal the description
        // fills value and wrap fills overflow, following the order of its FromArgument entries.
        const RValue content =
            CardContent(self, other, StructLiteral(var____struct___119, Literal119, self, other, {}),
                        StructLiteral(var____struct___120, Literal120, self, other, {&name}),
                        StructLiteral(var____struct___121, Literal121, self, other, {&scale}),
                        StructLiteral(var____struct___122, Literal122, self, other, {&description, &wrap}));
        CallMember(weaponCard, var_addContent, self, {&content});
    }
    frame.Line(58);
    {
        // Registered on the card and not on its elements, which is why CardContent makes those
        // ignore the mouse.
        const RValue event = str::oLevel1_click, handler = MethodValue(onWeaponClick, Self(self));
        CallMember(weaponCard, var_addEvent, self, {&event, &handler});
    }
    frame.Line(65);
    // Takes no arguments, because a modifier has no rarity here and the card's colour is a
    // constant of the literal.
    const RValue modifierCard = Card(self, other, StructLiteral(var____struct___123, Literal123, self, other, {}));
    frame.Line(66);
    {
        const RValue key = str::oLevel1_mod;
        CallMember(modifierCard, var_setData, self, {&key, &modifier});
    }
    frame.Line(67);
    {
        const RValue scale = RValue::Int64(kOverflowScale), wrap = RValue::Int64(kOverflowWrap);
        // The picture comes from the modifier itself, whereas every weapon card shows the same
        // sprite.
        const RValue icon = VariableOf(modifier, var_icon, self, other);
        const RValue name = VariableOf(modifier, var_name, self, other);
        const RValue description = VariableOf(modifier, var_description, self, other);
        const RValue content =
            CardContent(self, other, StructLiteral(var____struct___124, Literal124, self, other, {&icon}),
                        StructLiteral(var____struct___125, Literal125, self, other, {&name}),
                        StructLiteral(var____struct___126, Literal126, self, other, {&scale}),
                        StructLiteral(var____struct___127, Literal127, self, other, {&description, &wrap}));
        CallMember(modifierCard, var_addContent, self, {&content});
    }
    frame.Line(73);
    {
        const RValue event = str::oLevel1_click, handler = MethodValue(onModifierClick, Self(self));
        CallMember(modifierCard, var_addEvent, self, {&event, &handler});
    }
    frame.Line(80);
    {
        // The weapon card comes first, so it precedes the modifier card in the box.
        const RValue cards = ArrayLiteral({&weaponCard, &modifierCard});
        // The value returned by addContent is what gets attached, so it has to be the screen box.
        // This comes at the end, when the cards already have their data, contents and handlers.
        const RValue filled = CallMember(screen, var_addContent, self, {&cards});
        CallMember(GlobalRead(var_game_ui), var_addContent, self, {&filled});
    }
    return result;
}

}  // namespace level
}  // namespace qfl
