// oControl: the level's controller. It puts the camera on the player, hides
// the pointer, builds the HUD, makes the decal layer, starts the music and
// empties the spatial hash; every begin step it refills the hash from the
// ordinary enemies, every step it drives camera, HUD and music, it draws
// the decals and the HUD, Escape ends the game, and its clean-up destroys
// the decal layer. updateWeaponUI rebuilds the weapon panel's slot cells.
#include "objects/Objects.h"

#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "Game_Strings.h"
#include "objects/ObjectCode.h"
#include "scripts/GameScripts.h"
#include "utilities/QuesselSimpleCamera.h"

#include "Files/Object/Object_With.h"

namespace qfl {
namespace control {

namespace {

// Sets up what a level shares and then drives it once a frame. Create stores the HUD root, its
// panels and bars and the decal layer in globals, and the other events find them there, so Create
// has to finish before any of them runs. The HUD is built from the inside out: struct literals
// give the parameters, elements are made from them, rows group the elements, and the panels join
// the root last. The bars and counters are bound to variables of the player and the level, while
// the weapon panel changes only when updateWeaponUI is called. The style and the music player are
// globals that must exist beforehand.
constexpr int32_t kPanelSprite = 57, kSlotFrameSprite = 26;
// Colours are stored blue, green, red from the high byte down: 16776960 is FFFF00 in hex, so blue
// and green are full and red is zero.
constexpr double kWhite = 16777215, kCyan = 16776960;
constexpr double kDecalLayerSize = 50000;
constexpr double kRowDirection = 2;

// Calls the getter directly in script form. It takes no arguments, hence the 0 and the null
// pointer, and writes the camera into the local.
RValue Camera(CInstance* self, CInstance* other)
{
    RValue camera = RValue::Undefined();
    getQuessCamera(self, other, camera, 0, nullptr);
    return camera;
}

// The panels' padding and gap, 16 each.
RValue Spaced(const RValue& element, CInstance* self)
{
    // One value serves both calls. setGap is called on what setPadding returns, and its own return
    // value is used as the element from then on.
    const RValue sixteen = Real(16);
    return CallMember(CallMember(element, var_setPadding, self, {&sixteen}), var_setGap, self, {&sixteen});
}

// Packs the elements into an array in the order given and returns what addContent returns, which
// callers use as the row.
RValue Row(CInstance* self, CInstance* other, std::initializer_list<const RValue*> content)
{
    const RValue row = New(Global(var_QuiRow), self, other, {});
    const RValue items = ArrayLiteral(content);
    return CallMember(row, var_addContent, self, {&items});
}

RValue Text(CInstance* self, CInstance* other, const RValue& params)
{
    return New(Global(var_QuiText), self, other, {&params});
}

// A literal whose keys are constants.
template <const NameSlot& kHolder>
RValue Params(CompiledScriptFunction body, CInstance* self, CInstance* other,
              std::initializer_list<const RValue*> args = {})
{
    return StructLiteral(kHolder, body, self, other, args);
}

}  // namespace

// ---- The HUD's struct literals ----
// The panels: sprite 57 half transparent, stretched, white.
RValue& Literal76(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___76@qfl_Object_oControl_Create_0", 16);
    // A function-local static, so the pointer LiteralBody takes by reference survives between
    // calls. Each literal has its own and mustn't share it with another.
    static ZRObjectBase* statics = nullptr;
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_oControl_struct76), "___struct___76", statics,
                       {{&var_value, SpriteRef(kPanelSprite)},
                        {&var_alpha, Real(0.5)},
                        {&var_maintain_aspect, Bool(false)},
                        {&var_color, Real(kWhite)}});
}
// The player panel: the fields of the waves panel plus a fixed width of 256.
RValue& Literal77(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___77@qfl_Object_oControl_Create_0", 19);
    static ZRObjectBase* statics = nullptr;
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_oControl_struct77), "___struct___77", statics,
                       {{&var_value, SpriteRef(kPanelSprite)},
                        {&var_alpha, Real(0.5)},
                        {&var_maintain_aspect, Bool(false)},
                        {&var_color, Real(kWhite)},
                        {&var_width, Real(256)}});
}
// The weapon panel, twice as wide as the player's because its cells lie side by side.
RValue& Literal78(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___78@qfl_Object_oControl_Create_0", 22);
    static ZRObjectBase* statics = nullptr;
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_oControl_struct78), "___struct___78", statics,
                       {{&var_value, SpriteRef(kPanelSprite)},
                        {&var_alpha, Real(0.5)},
                        {&var_maintain_aspect, Bool(false)},
                        {&var_color, Real(kWhite)},
                        {&var_width, Real(512)}});
}
// The bars.
RValue& Literal79(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___79@qfl_Object_oControl_Create_0", 26);
    static ZRObjectBase* statics = nullptr;
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_oControl_struct79), "___struct___79", statics,
                       {{&var_rounding, Real(1)}});
}
// Differs from the health bar only by its colour; the health bar keeps the element's default.
RValue& Literal80(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___80@qfl_Object_oControl_Create_0", 27);
    static ZRObjectBase* statics = nullptr;
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_oControl_struct80), "___struct___80", statics,
                       {{&var_rounding, Real(1)}, {&var_color, Real(kCyan)}});
}
// The labels.
RValue& Literal81(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___81@qfl_Object_oControl_Create_0", 31);
    static ZRObjectBase* statics = nullptr;
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_oControl_struct81), "___struct___81", statics,
                       {{&var_value, str::oControl_health}, {&var_width, Real(64)}, {&var_overflow, RValue::Int64(2)}});
}
// The same width of 64 as the health label, so the two bars beside them start at the same place.
RValue& Literal82(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___82@qfl_Object_oControl_Create_0", 32);
    static ZRObjectBase* statics = nullptr;
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_oControl_struct82), "___struct___82", statics,
                       {{&var_value, str::oControl_energy}, {&var_width, Real(64)}, {&var_overflow, RValue::Int64(2)}});
}
RValue& Literal83(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___83@qfl_Object_oControl_Create_0", 36);
    static ZRObjectBase* statics = nullptr;
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_oControl_struct83), "___struct___83", statics,
                       {{&var_value, str::oControl_wave}, {&var_text_halign, Real(2)}});
}
RValue& Literal84(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___84@qfl_Object_oControl_Create_0", 37);
    static ZRObjectBase* statics = nullptr;
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_oControl_struct84), "___struct___84", statics,
                       {{&var_value, str::oControl_secondsLeft}, {&var_text_halign, Real(2)}});
}
// The weapon panel's cells: the slot frame, the modifier's icon, an empty slot.
RValue& Literal85(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___85@anon@1496@qfl_Object_oControl_Create_0", 58);
    static ZRObjectBase* statics = nullptr;
    // FromArgument fields take the call's arguments in order: the first becomes the width, the
    // second the height.
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_oControl_struct85), "___struct___85", statics,
                       {{&var_value, SpriteRef(kSlotFrameSprite)}, FromArgument(var_width), FromArgument(var_height)});
}
RValue& Literal86(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___86@anon@1496@qfl_Object_oControl_Create_0", 59);
    static ZRObjectBase* statics = nullptr;
    // Three arguments here, the icon first. Reordering these fields means reordering the arguments
    // in updateWeaponUI as well.
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_oControl_struct86), "___struct___86", statics,
                       {FromArgument(var_value), FromArgument(var_width), FromArgument(var_height)});
}
RValue& Literal87(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___87@anon@1496@qfl_Object_oControl_Create_0", 63);
    static ZRObjectBase* statics = nullptr;
    // Has a size but no value: an empty slot still takes up its place in the row.
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_oControl_struct87), "___struct___87", statics,
                       {FromArgument(var_width), FromArgument(var_height)});
}

// The order counts: the bars have to exist before the rows that hold them, and the panels before
// the row that joins them to the root.
void Create(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oControl_Create_0");
    frame.Line(1);
    CallScript(initDebug, self, other, {});
    frame.Line(3);
    {
        const RValue player = Real(oPlayer);
        // Passes the object index, not an instance id, as what the camera is to follow.
        CallMember(Camera(self, other), var_init, self, {&player});
    }
    frame.Line(5);
    {
        // -1 is the engine's value for no cursor.
        const RValue none = Real(-1);
        Call(fn_window_set_cursor, self, other, {&none});
    }
    // The HUD: the root, its style, the panels, the bars, then the rows;
    // each panel joins the root only after its content.
    frame.Line(8);
    // The last level's HUD root holds a screen surface, which the collector
    // never frees (the rest of that HUD it does): freed here, or each
    // restart would keep one. Not the root's destroy: its elements' handlers
    // would reach the last level's instances, which are gone.
    if (const RValue name = str::oControl_game_ui; Truth(Call(fn_variable_global_exists, self, other, {&name}))) {
        // Reached only when an earlier level left a root behind; in the first level the global
        // doesn't exist yet and the block is skipped.
        const RValue old = GlobalRead(var_game_ui);
        // A value that isn't an object gives -1, which is no surface, so the existence test below
        // fails and nothing is freed.
        const RValue surface = old.Kind() == VALUE_OBJECT ? MemberGet(old.obj, var_ui_screen_surface) : Real(-1);
        // The member may be unset, and a surface can vanish on its own, so both tests come before
        // the free.
        if (!IsUndefined(surface) && Truth(Call(fn_surface_exists, self, other, {&surface})))
            Call(fn_surface_free, self, other, {&surface});
    }
    // Has to come after the block above: once the global is replaced, the old root and its surface
    // can't be reached through it.
    SetGlobal(var_game_ui, Spaced(New(Global(var_QuiMain), self, other, {}), self));
    frame.Line(9);
    {
        const RValue style = GlobalRead(var_game_ui_style);
        CallMember(GlobalRead(var_game_ui), var_setStyle, self, {&style});
    }
    frame.Line(16);
    {
        const RValue params = Params<var____struct___76>(Literal76, self, other);
        // The waves and player panels ignore the mouse. The weapon panel isn't set that way, since
        // its icons carry tooltips.
        SetGlobal(var_ui_waves,
                  CallMember(Spaced(New(Global(var_QuiImage), self, other, {&params}), self), var_setMouseIgnoreAll,
                             self));
    }
    frame.Line(19);
    {
        const RValue params = Params<var____struct___77>(Literal77, self, other);
        SetGlobal(var_ui_player_hud,
                  CallMember(Spaced(New(Global(var_QuiImage), self, other, {&params}), self), var_setMouseIgnoreAll,
                             self));
    }
    frame.Line(22);
    {
        const RValue params = Params<var____struct___78>(Literal78, self, other);
        // Puts the weapon cells next to each other instead of stacking them.
        const RValue row = Real(kRowDirection);
        SetGlobal(var_ui_weapon, CallMember(Spaced(New(Global(var_QuiImage), self, other, {&params}), self),
                                            var_setFlexDirection, self, {&row}));
    }
    frame.Line(26);
    {
        const RValue params = Params<var____struct___79>(Literal79, self, other);
        // The binding names the player object and the variable as a string, so renaming that
        // variable on the player means changing the string constant too.
        const RValue player = Real(oPlayer), variable = str::oControl_hp;
        SetGlobal(var_ui_hpbar, CallMember(New(Global(var_QuiProgressBar), self, other, {&params}), var_bindVariable,
                                           self, {&player, &variable}));
    }
    frame.Line(27);
    {
        const RValue params = Params<var____struct___80>(Literal80, self, other);
        const RValue player = Real(oPlayer), variable = str::oControl_dash_energy;
        SetGlobal(var_ui_energybar, CallMember(New(Global(var_QuiProgressBar), self, other, {&params}),
                                               var_bindVariable, self, {&player, &variable}));
    }
    frame.Line(30);
    {
        // The elements are kept in named locals because Row takes pointers, which have to stay
        // valid until the array is built.
        const RValue health = Text(self, other, Params<var____struct___81>(Literal81, self, other));
        const RValue hpbar = GlobalRead(var_ui_hpbar);
        const RValue first = Row(self, other, {&health, &hpbar});
        const RValue energy = Text(self, other, Params<var____struct___82>(Literal82, self, other));
        const RValue energybar = GlobalRead(var_ui_energybar);
        const RValue second = Row(self, other, {&energy, &energybar});
        // Two rows added in one call: health above energy.
        const RValue rows = ArrayLiteral({&first, &second});
        CallMember(GlobalRead(var_ui_player_hud), var_addContent, self, {&rows});
    }
    frame.Line(35);
    {
        const RValue level = Real(oLevel1);
        const RValue waveLabel = Text(self, other, Params<var____struct___83>(Literal83, self, other));
        const RValue countName = str::oControl_wave_count;
        // Made without parameters: the text to show comes from the bound wave_count of oLevel1.
        const RValue count =
            CallMember(New(Global(var_QuiText), self, other, {}), var_bindVariable, self, {&level, &countName});
        const RValue first = Row(self, other, {&waveLabel, &count});
        const RValue timerLabel = Text(self, other, Params<var____struct___84>(Literal84, self, other));
        const RValue timerName = str::oControl_wave_timer;
        // Bound the same way to wave_timer, so nothing in Step has to copy either number into the
        // HUD.
        const RValue timer =
            CallMember(New(Global(var_QuiText), self, other, {}), var_bindVariable, self, {&level, &timerName});
        const RValue second = Row(self, other, {&timerLabel, &timer});
        const RValue rows = ArrayLiteral({&first, &second});
        CallMember(GlobalRead(var_ui_waves), var_addContent, self, {&rows});
    }
    frame.Line(41);
    {
        // The order of this row is the order on screen: player, weapon, waves.
        const RValue player = GlobalRead(var_ui_player_hud), weapon = GlobalRead(var_ui_weapon),
                     waves = GlobalRead(var_ui_waves);
        const RValue panels = Spaced(Row(self, other, {&player, &weapon, &waves}), self);
        const RValue content = ArrayLiteral({&panels});
        // addContent is given an array, even for the single row that holds the three panels.
        CallMember(GlobalRead(var_game_ui), var_addContent, self, {&content});
    }
    frame.Line(47);
    {
        const RValue size = Real(kDecalLayerSize);
        // A new layer for each level. The blood droplets stamp into it, Draw shows it and CleanUp
        // destroys it.
        SetGlobal(var_decals, New(Global(var_Stickers), self, other, {&size}));
    }
    frame.Line(49);
    CallMember(GlobalRead(var_music_player), var_play, self);
    frame.Line(51);
    // Drops whatever an earlier level left in the hash, which would otherwise stay until the first
    // begin step.
    CallScript(grid_clear, self, other, {});
    // Not called here: the weapon panel stays empty until the first change.
    frame.Line(54);
    // Bound to this instance, so the function runs with the controller as self whoever calls it.
    Set(self, var_updateWeaponUI, MethodValue(updateWeaponUI, Self(self)));
}

// Rebuilds the whole panel rather than changing single cells: it empties it, then adds one cell
// for each entry of the gun's modifiers array, in order. It has to be called after the change it
// is to show.
RValue& updateWeaponUI(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_anon@1496@qfl_Object_oControl_Create_0", 54);
    ResultUndefined(result);
    frame.Line(55);
    const RValue panel = GlobalRead(var_ui_weapon);
    // Comes before the gun is looked up, so a player without a gun ends up with an empty panel and
    // not with the old gun's cells.
    CallMember(panel, var_destroyContent, self);
    frame.Line(56);
    const RValue gun = VariableOf(Real(oPlayer), var_gun, self, other);
    // The player's gun variable may designate no living instance; reading modifiers from it is
    // only valid past this test.
    if (!Truth(Call(fn_instance_exists, self, other, {&gun})))
        return result;
    frame.Line(57);
    const RValue size = Real(32);
    const RValue modifiers = VariableOf(gun, var_modifiers, self, other);
    frame.Line(58);
    // Read once: the loop adds cells to the panel and never changes the modifiers array.
    const RValue count = Call(fn_array_length, self, other, {&modifiers});
    for (RValue i = Real(0); Less(i, count); ++i) {
        frame.Line(59);
        const RValue modifier = Call(fn_array_get_internal, self, other, {&modifiers, &i});
        RValue cell;
        // -4 is the engine's noone and marks a free slot. An array of one modifier and two -4
        // entries gives one framed icon and two empty boxes.
        if (!EqualQuiet(modifier, Real(-4))) {
            frame.Line(60);
            // The frame and the icon get the same 32 by 32 size, so the icon fills its slot.
            const RValue frameParams = StructLiteral(var____struct___85, Literal85, self, other, {&size, &size});
            const RValue slot = New(Global(var_QuiImage), self, other, {&frameParams});
            const RValue icon = VariableOf(modifier, var_icon, self, other);
            const RValue iconParams = StructLiteral(var____struct___86, Literal86, self, other, {&icon, &size, &size});
            const RValue description = VariableOf(modifier, var_description, self, other);
            // The tooltip sits on the icon, not on the frame around it.
            const RValue image = CallMember(New(Global(var_QuiImage), self, other, {&iconParams}), var_setTooltip,
                                            self, {&description});
            const RValue inner = ArrayLiteral({&image});
            // The icon goes inside the frame, and the frame becomes the cell.
            cell = CallMember(slot, var_addContent, self, {&inner});
        } else {
            frame.Line(63);
            const RValue params = StructLiteral(var____struct___87, Literal87, self, other, {&size, &size});
            cell = New(Global(var_QuiBox), self, other, {&params});
        }
        frame.Line(65);
        const RValue one = ArrayLiteral({&cell});
        // Cells are added one at a time in array order, so a slot's place on screen matches its
        // index in modifiers.
        CallMember(panel, var_addContent, self, {&one});
        frame.Line(58);
    }
    return result;
}

// The camera is updated first, then the HUD and the music; the debug update comes last and sees
// the results of all three.
void Step(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oControl_Step_0");
    frame.Line(1);
    CallMember(Camera(self, other), var_update, self);
    frame.Line(2);
    CallMember(GlobalRead(var_game_ui), var_update, self);
    frame.Line(3);
    CallMember(GlobalRead(var_music_player), var_update, self);
    frame.Line(4);
    CallScript(updateDebug, self, other, {});
}

// Refills the hash from nothing each frame, so enemies that have moved are filed under their
// current position and destroyed ones drop out without being removed singly. Their Step events
// come later in the frame and find it complete.
void BeginStep(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oControl_Step_1");
    frame.Line(1);
    CallScript(grid_clear, self, other, {});
    // The ordinary enemies only: the boss is not an oEnemy.
    frame.Line(3);
    const RValue target = Real(oEnemy);
    // With_Begin and With_Next change these copies as they go from instance to instance, leaving
    // the event's own self and other untouched.
    CInstance* inner = self;
    CInstance* innerOther = other;
    WithRecord with;
    // The test for more than zero is what allows a do loop: with no enemies the body must not run,
    // as inner wouldn't be an enemy.
    if (With_Begin(&with, &inner, &innerOther, &target) > 0) {
        do {
            frame.Line(4);
            // The id goes into the hash, not the instance pointer.
            CallScript(grid_insert, inner, innerOther, {Get(inner, var_id)});
        } while (With_Next(&with, &inner));
    }
    // Runs whether or not an instance was found, closing what With_Begin opened.
    With_End(&with, &inner, &innerOther);
}

void Draw(CInstance* self, CInstance*)
{
    CScriptFrame frame("qfl_Object_oControl_Draw_0");
    frame.Line(1);
    // Drawn in the normal Draw event, so the splats lie in room coordinates and scroll with the
    // level.
    CallMember(GlobalRead(var_decals), var_DrawCamera, self);
}

// The Draw GUI event draws in screen coordinates, so the HUD stays in place while the camera
// moves.
void DrawGui(CInstance* self, CInstance*)
{
    CScriptFrame frame("qfl_Object_oControl_Draw_64");
    frame.Line(1);
    CallMember(GlobalRead(var_game_ui), var_render, self);
}

void KeyPressEscape(CInstance* self, CInstance* other)
{
    // 27 is the key code of Escape.
    CScriptFrame frame("qfl_Object_oControl_KeyPress_27");
    frame.Line(1);
    Call(fn_game_end, self, other);
}

// The engine runs this when the instance is destroyed and also when the room ends, so both ways
// out release the layer. The HUD's surface isn't handled here: the next level's Create frees it.
void CleanUp(CInstance* self, CInstance*)
{
    CScriptFrame frame("qfl_Object_oControl_CleanUp_0");
    frame.Line(1);
    CallMember(GlobalRead(var_decals), var_Destroy, self);
}

}  // namespace control
}  // namespace qfl
