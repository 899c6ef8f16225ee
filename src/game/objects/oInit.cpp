// oInit's Create event: the global game state, then on to the next room.
#include "objects/oInit.h"

#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "objects/ObjectCode.h"

namespace qfl {
namespace oinit {

namespace {

// Builds the global state that other objects read, then leaves the room. Create works through a
// fixed sequence: it seeds the random generator, stores the statistics struct, the music player,
// the sound distances and the UI style as globals, has BuildTables add the modifier and weapon
// tables, and asks for the next room last. Arguments reach the script calls as pointers to named
// locals, so those locals have to live until the call returns.
constexpr int32_t kTrackFirst = 3, kTrackSecond = 4;
constexpr int32_t kSpriteStyle = 57, kSpriteProgressBar = 55, kSpriteProgressValue = 56;
constexpr int32_t kFontDefault = 2, kFontDebug = 3;
// The linear distance model clamped between the reference and the maximum.
constexpr double kFalloffLinearClamped = 4;

RValue Sprite(int32_t index) { return RValue::Ref(kRefSprite, index); }

}  // namespace

RValue& Literal89(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script____struct___89@qfl_Object_oInit_Create_0", 4);
    static ZRObjectBase* statics = nullptr;
    // The static pointer outlives the call, so every run of this body hands ConstructorEnter the
    // same one.
    ConstructorEnter(self, Manifest_OwnSlot(kEntry_oInit_struct89), "___struct___89", statics);
    // Without a struct to fill, the result goes back as it came in.
    if (!self)
        return result;
    SetMember(Self(self), var_kills, Real(0));
    return result;
}

void Create(CInstance* self, CInstance* other)
{
    CScriptFrame frame("qfl_Object_oInit_Create_0");
    frame.Line(1);
    Call(fn_randomize, self, other);
    frame.Line(4);
    SetGlobal(var_statistics, StructLiteral(var____struct___89, Literal89, self, other, {}));

    frame.Line(9);
    SetGlobal(var_music_player, New(GlobalRead(var_FenwaMusic), self, other, {}));
    frame.Line(10);
    const RValue volume = Real(0.25);
    CallMember(GlobalRead(var_music_player), var_volume, self, {&volume});
    frame.Line(11);
    const RValue first = SoundRef(kTrackFirst), second = SoundRef(kTrackSecond);
    const RValue tracks = ArrayLiteral({&first, &second});
    CallMember(GlobalRead(var_music_player), var_load, self, {&tracks});
    frame.Line(12);
    SetGlobal(var_snd_Ref, Real(500));
    frame.Line(13);
    SetGlobal(var_snd_Max, Real(2000));
    frame.Line(14);
    {
        const RValue zero = Real(0), far = Real(1000), down = Real(-1);
        // The first three values are the look-at vector (0, 0, 1000), the last three the up vector
        // (0, -1, 0); room y grows downwards, so -1 points up the screen.
        Call(fn_audio_listener_orientation, self, other, {&zero, &zero, &far, &zero, &down, &zero});
    }
    frame.Line(15);
    const RValue model = Real(kFalloffLinearClamped);
    Call(fn_audio_falloff_set_model, self, other, {&model});

    frame.Line(18);
    SetGlobal(var_game_ui_style, New(GlobalRead(var_QuiStyle), self, other, {}));
    frame.Line(19);
    const RValue size = Real(20);
    CallMember(GlobalRead(var_game_ui_style), var_setMinSize, self, {&size, &size});
    frame.Line(20);
    const RValue panel = Sprite(kSpriteStyle);
    CallMember(GlobalRead(var_game_ui_style), var_setSprites, self, {&panel, &panel});
    frame.Line(21);
    const RValue bar = Sprite(kSpriteProgressBar), value = Sprite(kSpriteProgressValue);
    CallMember(GlobalRead(var_game_ui_style), var_setSpriteProgressBar, self, {&bar, &value});
    frame.Line(22);
    const RValue font = FontRef(kFontDefault), debug = FontRef(kFontDebug);
    CallMember(GlobalRead(var_game_ui_style), var_setFonts, self, {&font, &font, &debug});

    // Has to precede the room change, because oLevel1's Create reads omega_cannon from the weapon
    // table.
    BuildTables(frame, self, other);
    frame.Line(270);
    Call(fn_room_goto_next, self, other);
}

}  // namespace oinit
}  // namespace qfl
