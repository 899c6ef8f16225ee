// The keyboard and mouse built-ins, the highscore built-ins and the
// registration of the interaction family; the dialogs are Input_Dialog*.cpp.
#include "Files/Input/Input_Functions.h"

#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Input/Input_Dialog.h"
#include "Files/Input/Input_DialogInternal.h"
#include "Files/Input/Input_Gesture.h"
#include "Files/Input/Input_State.h"
#include "Files/Option/Option_Header.h"
#include "Shim/User/User_Window.h"

namespace {

using Flags = bool (*)(int32_t key);

// 0: no key of 0..255 has the flag; 1: any has; 2..255 the key's own.
bool CheckKeyTable(const uint8_t* table, int32_t key)
{
    // Ors nothing together but stops at the first nonzero word of eight flags, so the table length
    // must be a multiple of 8.
    if (key == 0 || key == 1) {
        bool any = false;
        for (int32_t k = 0; k < IO_KEYS && !any; k += 8) {
            uint64_t w;
            std::memcpy(&w, &table[k], 8);
            any = w != 0;
        }
        return key == 1 ? any : !any;
    }
    // The range test keeps negative and too large keys from indexing outside the table; they read
    // as not set.
    return key >= 2 && key < IO_KEYS && table[key] != 0;
}

void CheckButton(RValue& result, const uint8_t* flags, int32_t button, int32_t device)
{
    result = RValue::Real(0.0);
    // A device out of range leaves 0 for every button, including button 0, which would otherwise
    // answer 1 for "none".
    if (device < 0 || device >= IO_MOUSE_DEVICES)
        return;
    // Each device owns a run of IO_MOUSE_BUTTONS flags; with five buttons, device 2 starts at flag
    // 10 and its button 3 is flag 12.
    const uint8_t* f = &flags[device * IO_MOUSE_BUTTONS];
    bool any = false;
    for (int32_t b = 0; b < IO_MOUSE_BUTTONS; ++b)
        any = any || f[b] != 0;
    if (button == 0)
        result = RValue::Real(any ? 0.0 : 1.0);
    else if (button == -1)
        result = RValue::Real(any ? 1.0 : 0.0);
    else if (button >= 1 && button <= IO_MOUSE_BUTTONS)
        result = RValue::Real(f[button - 1] ? 1.0 : 0.0);
}

inline RValue Truth(bool b) { return RValue::Real(b ? 1.0 : 0.0); }

// Run before a clear, so that key and button messages already waiting are handled first and do not
// bring the cleared state back afterwards. Does nothing while the pump hook is null.
void PumpPending()
{
    if (GR_Display_PumpMessages)
        GR_Display_PumpMessages();
}

// ---- Keys the program holds down ----
uint8_t s_heldByProgram[IO_KEYS];

// Injects the key into the system's input, so it reaches the game as an ordinary key message and
// other programs can see it too. The callers keep the key within a byte.
void SendKey(int32_t key, bool down)
{
    keybd_event(BYTE(key), 0, down ? 0 : KEYEVENTF_KEYUP, 0);
}

// ---- Input method of keyboard_virtual_* ----
HIMC s_inputContext = nullptr;
// Follows the last show or hide call and starts as shown; it is not asked of the system.
bool s_virtualStatus = true;
bool s_doubleClick = true;

HWND GameWindow() { return static_cast<HWND>(g_GRWindow.mainWindow); }

// ---- Keyboard ----

void F_KeyboardCheck(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = Truth(CheckKeyTable(g_IOInput.keyDown, Arg_GetInt32(args, 0)));
}

void F_KeyboardCheckPressed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Edge tables are rebuilt by each input update, so a press answers true during one frame,
    // however long the key is held.
    result = Truth(CheckKeyTable(g_IOInput.keyPressed, Arg_GetInt32(args, 0)));
}

void F_KeyboardCheckReleased(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = Truth(CheckKeyTable(g_IOInput.keyReleased, Arg_GetInt32(args, 0)));
}

// Asks the system for the state at this moment, bypassing the committed tables, so the answer can
// change within a frame and ignores key clears.
void F_KeyboardCheckDirect(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t key = Arg_GetInt32(args, 0);
    bool down = false;
    if (key == 1) {
        // The scan starts at 8 because the codes below it are mouse buttons and the cancel code,
        // which must not count as any key.
        for (int32_t k = 8; k <= 254 && !down; ++k)
            down = GetAsyncKeyState(k) < 0;
    } else {
        down = GetAsyncKeyState(key) < 0;
    }
    result = Truth(down);
}

void F_KeyboardGetMap(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue::Real(IO_MapKey(Arg_GetInt32(args, 0)));
}

void F_KeyboardSetMap(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IO_SetKeyMap(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

void F_KeyboardUnsetMap(RValue&, CInstance*, CInstance*, int, RValue*) { Input_ResetKeyMap(); }

void F_KeyboardClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PumpPending();
    IO_ClearKey(Arg_GetInt32(args, 0));
}

void F_IoClear(RValue&, CInstance*, CInstance*, int, RValue*)
{
    PumpPending();
    IO_Clear();
}

// The low bit of GetKeyState is the toggle and the sign bit means held, so a positive value is a
// light that is on with the key up.
bool NumLockOn() { return GetKeyState(VK_NUMLOCK) > 0; }

void F_KeyboardGetNumlock(RValue& result, CInstance*, CInstance*, int, RValue*) { result = Truth(NumLockOn()); }

void F_KeyboardSetNumlock(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Num Lock is a toggle, so the key is sent only when the wanted state differs; sending it
    // regardless would switch a correct state off.
    if (Arg_GetBool(args, 0) == NumLockOn())
        return;
    // Press and release are sent as a pair, so the key is not left down.
    keybd_event(BYTE(VK_NUMLOCK), 0x45, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event(BYTE(VK_NUMLOCK), 0x45, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

void F_KeyboardKeyPress(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t key = Arg_GetInt32(args, 0);
    // keybd_event takes codes 1 to 254; the check also keeps the index into s_heldByProgram in
    // bounds.
    if (key < 1 || key > 254)
        return;
    SendKey(key, true);
    // Remembered so that Input_ReleaseHeldKeys can let go at shutdown; otherwise the system could
    // go on seeing the key as held after the game has ended.
    s_heldByProgram[key] = 1;
}

void F_KeyboardKeyRelease(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t key = Arg_GetInt32(args, 0);
    if (key < 1 || key > 254)
        return;
    // Sent even when the program did not press the key itself, so a script can also release a key
    // the player holds.
    SendKey(key, false);
    s_heldByProgram[key] = 0;
}

// ---- Mouse ----

void F_MouseCheckButton(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The plain mouse built-ins are the device check fixed to device 0.
    IO_CheckButtonDown(result, Arg_GetInt32(args, 0), 0);
}

void F_MouseCheckButtonPressed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IO_CheckButtonPressed(result, Arg_GetInt32(args, 0), 0);
}

void F_MouseCheckButtonReleased(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IO_CheckButtonReleased(result, Arg_GetInt32(args, 0), 0);
}

void F_MouseClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    PumpPending();
    const int32_t button = Arg_GetInt32(args, 0);
    // -1 stands for any button, as in CheckButton, and clears 1 to IO_MOUSE_BUTTONS one at a time.
    if (button == -1) {
        for (int32_t b = 1; b <= IO_MOUSE_BUTTONS; ++b)
            IO_ClearMouseButton(b, 0);
    } else {
        IO_ClearMouseButton(button, 0);
    }
}

void F_MouseWheelUp(RValue& result, CInstance*, CInstance*, int, RValue*) { result = Truth(IO_MouseWheelUp(0)); }
void F_MouseWheelDown(RValue& result, CInstance*, CInstance*, int, RValue*) { result = Truth(IO_MouseWheelDown(0)); }

void F_DeviceMouseDbclickEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Without an argument the setting stays as it was.
    if (argc > 0)
        s_doubleClick = Arg_GetBool(args, 0);
}

// ---- On-screen keyboard: the input method of the game window ----

void F_KeyboardVirtualShow(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // There is a context to put back only after a hide has saved one; before that the window still
    // has its own and just the status is set.
    if (s_inputContext)
        ImmAssociateContext(GameWindow(), s_inputContext);
    s_virtualStatus = true;
}

void F_KeyboardVirtualHide(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // ImmAssociateContext returns the context it replaced. A second hide in a row gets null back,
    // so the first one saved is kept; overwriting it would leave show nothing to restore.
    HIMC detached = ImmAssociateContext(GameWindow(), nullptr);
    if (!s_inputContext)
        s_inputContext = detached;
    s_virtualStatus = false;
}

void F_KeyboardVirtualStatus(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue::Bool(s_virtualStatus);
}

void F_KeyboardVirtualHeight(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue::Real(0.0); }

void F_KeyboardVirtualSetPosition(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The context is known only once a hide has saved it, so before that the position is ignored.
    if (!s_inputContext)
        return;
    COMPOSITIONFORM form{};
    // Forces the exact point, in client coordinates, without the input method adjusting it.
    form.dwStyle = CFS_FORCE_POSITION;
    form.ptCurrentPos = POINT{Arg_GetInt32(args, 0), Arg_GetInt32(args, 1)};
    ImmSetCompositionWindow(s_inputContext, &form);
}

void F_BrowserInputCapture(RValue&, CInstance*, CInstance*, int, RValue*) {}

// ---- Dialog family members that need no dialog ----

void F_ShowInfo(RValue&, CInstance*, CInstance*, int, RValue*)
{
    g_OutputConsole.Output("show_info(str) not supported\n");
    // The input is still cleared although no window is shown, so scripts see the same key state
    // after the call.
    IO_Clear();
}

// The script-error half: the text verbatim, at most 1024 bytes, as a script
// error; abort changes nothing on this path.
void F_ShowError(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set before the report, which may leave this function by raising the script exception.
    result = RValue::Undefined();
    const char* text = Arg_GetString(args, 0);
    // A null string becomes an empty one, since std::string must not be built from null.
    std::string cut(text ? text : "");
    if (cut.size() > 1024)
        cut.resize(1024);
    // Queued first: the report may raise the script exception.
    Dialog_QueueForDebugger("Show error");
    Error_ReportText(cut.c_str());
}

void F_LoadInfo(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    g_OutputConsole.Output("load_info(str) not supported\n");
    result = RValue::Real(0.0);
}

// ---- Highscores: the table loads once before its first use ----

void F_HighscoreAdd(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Needed before any access: adding to a table not yet loaded would work on the wrong entries.
    // The other highscore built-ins begin the same way.
    Highscore_EnsureLoaded();
    const std::string name = Arg_GetString(args, 0);
    Highscore_Add(name.c_str(), Arg_GetInt32(args, 1));
}

void F_HighscoreClear(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Highscore_EnsureLoaded();
    Highscore_Clear();
}

void F_HighscoreName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Highscore_EnsureLoaded();
    Value_InitString(&result, Highscore_GetName(Arg_GetInt32(args, 0)));
}

void F_HighscoreValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Highscore_EnsureLoaded();
    result = RValue::Real(Highscore_GetValue(Arg_GetInt32(args, 0)));
}

constexpr BuiltinTableEntry kRows[] = {
#include "Files/Input/Input_Functions.inc"
};
// The header's count is also the bound in Interaction_FunctionName, so adding or dropping a row
// without changing it stops the build.
static_assert(std::size(kRows) == INTERACTION_FUNCTION_COUNT);

}  // namespace

// Shared with the device built-ins, which pass their own device number; the three differ just in
// the flag table they read.
void IO_CheckButtonDown(RValue& result, int32_t button, int32_t device)
{
    CheckButton(result, g_IOInput.buttonDown, button, device);
}

void IO_CheckButtonPressed(RValue& result, int32_t button, int32_t device)
{
    CheckButton(result, g_IOInput.buttonPressed, button, device);
}

void IO_CheckButtonReleased(RValue& result, int32_t button, int32_t device)
{
    CheckButton(result, g_IOInput.buttonReleased, button, device);
}

bool IO_CheckKey(int32_t key) { return CheckKeyTable(g_IOInput.keyDown, key); }

void Input_ReleaseHeldKeys()
{
    // Starts at 1 because keyboard_key_press refuses 0. Each mark is dropped once its key is
    // released, so a second call sends nothing.
    for (int32_t k = 1; k < IO_KEYS; ++k) {
        if (s_heldByProgram[k]) {
            SendKey(k, false);
            s_heldByProgram[k] = 0;
        }
    }
}

void Interaction_RegisterFunctions()
{
    // The dialogs' caption: a copy of the window's as it is now.
    Dialog_SetCaption(g_GameHeader.displayName);
    // Rows are registered in table order, the same order Interaction_FunctionName indexes.
    Code_FunctionAddTable(kRows, std::size(kRows));
}

const char* Interaction_FunctionName(int32_t i)
{
    return i >= 0 && i < INTERACTION_FUNCTION_COUNT ? kRows[i].name : nullptr;
}
