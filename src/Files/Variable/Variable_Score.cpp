// Score, input and cursor variables: the classic score, lives and health
// with their display switches and captions, the mouse and keyboard state of
// the input layer for reading and overriding, and the cursor sprite.
// Writing lives or health down to zero raises an event in every instance.
#include <utility>

#include "Files/Code/Code_GlobalState.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_VariableConvert.h"
#include "Files/Draw/Draw_WindowToRoom.h"
#include "Files/Input/Input_State.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Support/Support_Utf8Text.h"
#include "Files/Variable/Variable_Global.h"

namespace {

// Other events (type 7) raised when the value falls to zero or below.
constexpr int32_t kEventOther = 7;
constexpr int32_t kEventNoMoreLives = 6;
constexpr int32_t kEventNoMoreHealth = 9;

inline int32_t Rounded(const RValue* value) { return Code_VariableRounded(Code_VariableToReal(value)); }
inline bool OutFlag(RValue* out, bool flag) { return Code_VariableOutReal(out, flag ? 1.0 : 0.0); }

// A caption that holds no text reads "".
bool OutCaption(RValue* out, const RValue& caption)
{
    const char* text = caption.Kind() == VALUE_STRING ? Value_StringText(&caption) : nullptr;
    Value_InitString(out, text ? text : "");
    return true;
}
// The string record is shared; any other value leaves the caption without
// text.
bool SetCaption(GameCaption caption, const RValue* value)
{
    GameState_SetCaption(caption, *value);
    return true;
}

// An instance on a UI layer laid out over the GUI reads the window mouse
// through the GUI; everything else reads the room position through views.
bool OnGuiLayer(CInstance* self)
{
    return self != nullptr && Instance_AsObject(self)->objectKind == OBJECT_KIND_INSTANCE &&
           (self->m_Instflags & INSTANCE_FLAG_COLLISION_SPACE_2) != 0;
}

}  // namespace

bool Variable_Get_score(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, g_Score); }
bool Variable_Set_score(CInstance*, int32_t, RValue* value)
{
    GameState_SetScore(Rounded(value));
    return true;
}
bool Variable_Get_lives(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, g_Lives); }
bool Variable_Set_lives(CInstance*, int32_t, RValue* value)
{
    const int32_t old = g_Lives;
    GameState_SetLives(Rounded(value));
    if (old > 0 && g_Lives <= 0)
        PerformEvent_All(kEventOther, kEventNoMoreLives);
    return true;
}
bool Variable_Get_health(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, g_Health); }
bool Variable_Set_health(CInstance*, int32_t, RValue* value)
{
    const double old = g_Health;
    GameState_SetHealth(Code_VariableToReal(value));
    if (old > 0.0 && g_Health <= 0.0)
        PerformEvent_All(kEventOther, kEventNoMoreHealth);
    return true;
}

bool Variable_Get_show_score(CInstance*, int32_t, RValue* out) { return OutFlag(out, g_ShowScore); }
bool Variable_Set_show_score(CInstance*, int32_t, RValue* value)
{
    GameState_SetShowScore(Code_VariableTestRoundedAtLeast1(value));
    GameState_SetShowScoreSet(true);
    return true;
}
bool Variable_Get_show_lives(CInstance*, int32_t, RValue* out) { return OutFlag(out, g_ShowLives); }
bool Variable_Set_show_lives(CInstance*, int32_t, RValue* value)
{
    GameState_SetShowLives(Code_VariableTestRoundedAtLeast1(value));
    return true;
}
bool Variable_Get_show_health(CInstance*, int32_t, RValue* out) { return OutFlag(out, g_ShowHealth); }
bool Variable_Set_show_health(CInstance*, int32_t, RValue* value)
{
    GameState_SetShowHealth(Code_VariableTestRoundedAtLeast1(value));
    return true;
}
bool Variable_Get_caption_score(CInstance*, int32_t, RValue* out) { return OutCaption(out, g_CaptionScore); }
bool Variable_Set_caption_score(CInstance*, int32_t, RValue* value) { return SetCaption(CAPTION_SCORE, value); }
bool Variable_Get_caption_lives(CInstance*, int32_t, RValue* out) { return OutCaption(out, g_CaptionLives); }
bool Variable_Set_caption_lives(CInstance*, int32_t, RValue* value) { return SetCaption(CAPTION_LIVES, value); }
bool Variable_Get_caption_health(CInstance*, int32_t, RValue* out) { return OutCaption(out, g_CaptionHealth); }
bool Variable_Set_caption_health(CInstance*, int32_t, RValue* value) { return SetCaption(CAPTION_HEALTH, value); }

// The mouse in GUI units.
static std::pair<float, float> GuiMouse()
{
    std::pair<float, float> p;
    Input_WindowToGui(g_IOInput.mouseX, g_IOInput.mouseY, &p.first, &p.second);
    return p;
}

bool Variable_Get_mouse_x(CInstance* self, int32_t, RValue* out)
{
    if (OnGuiLayer(self))
        return Code_VariableOutReal(out, GuiMouse().first);
    return Code_VariableOutReal(out, GR_Window_ToRoomX(0));
}
bool Variable_Get_mouse_y(CInstance* self, int32_t, RValue* out)
{
    if (OnGuiLayer(self))
        return Code_VariableOutReal(out, GuiMouse().second);
    return Code_VariableOutReal(out, GR_Window_ToRoomY(0));
}
bool Variable_Get_mouse_button(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, IO_GetMouseButton(0)); }
bool Variable_Set_mouse_button(CInstance*, int32_t, RValue* value)
{
    IO_SetMouseButton(Rounded(value), 0);
    return true;
}
bool Variable_Get_mouse_lastbutton(CInstance*, int32_t, RValue* out)
{
    return Code_VariableOutReal(out, IO_GetMouseLastButton(0));
}
bool Variable_Set_mouse_lastbutton(CInstance*, int32_t, RValue* value)
{
    IO_SetMouseLastButton(Rounded(value), 0);
    return true;
}
bool Variable_Get_keyboard_key(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, IO_GetKeyboardKey()); }
bool Variable_Set_keyboard_key(CInstance*, int32_t, RValue* value)
{
    IO_SetKeyboardKey(Rounded(value));
    return true;
}
bool Variable_Get_keyboard_lastkey(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, IO_GetLastKey()); }
bool Variable_Set_keyboard_lastkey(CInstance*, int32_t, RValue* value)
{
    IO_SetLastKey(Rounded(value));
    return true;
}
bool Variable_Get_keyboard_lastchar(CInstance*, int32_t, RValue* out)
{
    char text[8];
    char* cursor = text;
    UTF8_PutChar(&cursor, IO_GetLastChar());
    *cursor = 0;
    Value_InitString(out, text);
    return true;
}
// The first byte of a string with text; anything else changes nothing.
bool Variable_Set_keyboard_lastchar(CInstance*, int32_t, RValue* value)
{
    const char* text = value->Kind() == VALUE_STRING ? Value_StringText(value) : nullptr;
    if (text != nullptr && text[0] != 0)
        IO_SetLastChar(static_cast<unsigned char>(text[0]));
    return true;
}
bool Variable_Get_keyboard_string(CInstance*, int32_t, RValue* out)
{
    Value_InitString(out, IO_GetKeyboardString());
    return true;
}
bool Variable_Set_keyboard_string(CInstance*, int32_t, RValue* value)
{
    IO_SetKeyboardString(value->Kind() == VALUE_STRING ? Value_StringText(value) : nullptr);
    return true;
}

// A number, not a sprite reference.
bool Variable_Get_cursor_sprite(CInstance*, int32_t, RValue* out) { return Code_VariableOutReal(out, g_CursorSprite); }
bool Variable_Set_cursor_sprite(CInstance*, int32_t, RValue* value)
{
    GameState_SetCursorSprite(Rounded(value));
    return true;
}
