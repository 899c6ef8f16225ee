/*
 * Turns key, mouse and modifier events into direct writes to the current context's ImGuiIO. A key
 * event first looks for a virtual-key code and sets KeysDown; a key without one goes on to
 * NavInputOf and may raise a navigation input. ImGuiShim_CreateContext fills KeyMap from the same
 * virtual-key table, so the library looks for its keys where the events put them. A context must
 * be current before an event is sent.
 */
#include "Shim/ImGui/ImGui.h"

namespace {

using K = ImGuiShimKey;

// Virtual-key code of each keyboard key, in the enum's order.
constexpr int16_t kVirtualKeys[int32_t(K::KeyboardCount)] = {
    -1,
    8, 9, 13, 19, 27, 32, 33, 34, 35, 36,
    37, 38, 39, 40, 44, 45, 46,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57,
    65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90,
    91, 92,
    96, 97, 98, 99, 100, 101, 102, 103, 104, 105,
    106, 107, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123,
    160, 161, 162, 163, 164, 165,
    186, 187, 188, 189, 190, 191, 192, 219, 220, 221, 222,
};

// 1.86's navigation inputs for the gamepad keys; -1 where it has none (the
// start and back buttons, the second triggers, stick clicks and the right
// stick drive nothing there).
int32_t NavInputOf(K key)
{
    switch (key) {
    case K::GamepadFaceDown: return ImGuiNavInput_Activate;
    case K::GamepadFaceRight: return ImGuiNavInput_Cancel;
    case K::GamepadFaceUp: return ImGuiNavInput_Input;
    case K::GamepadFaceLeft: return ImGuiNavInput_Menu;
    case K::GamepadDpadLeft: return ImGuiNavInput_DpadLeft;
    case K::GamepadDpadRight: return ImGuiNavInput_DpadRight;
    case K::GamepadDpadUp: return ImGuiNavInput_DpadUp;
    case K::GamepadDpadDown: return ImGuiNavInput_DpadDown;
    case K::GamepadLStickLeft: return ImGuiNavInput_LStickLeft;
    case K::GamepadLStickRight: return ImGuiNavInput_LStickRight;
    case K::GamepadLStickUp: return ImGuiNavInput_LStickUp;
    case K::GamepadLStickDown: return ImGuiNavInput_LStickDown;
    case K::GamepadL1: return ImGuiNavInput_FocusPrev;
    case K::GamepadR1: return ImGuiNavInput_FocusNext;
    default: return -1;
    }
}

}  // namespace

// None is 0 and the gamepad keys start at KeyboardCount, so both fall outside the tested range and
// give -1. Tab is 2 and reads the table's third entry, 9.
int32_t ImGuiShim_VirtualKeyOf(ImGuiShimKey key)
{
    const int32_t k = int32_t(key);
    return k > 0 && k < int32_t(K::KeyboardCount) ? kVirtualKeys[k] : -1;
}

ImGuiContext* ImGuiShim_CreateContext()
{
    IMGUI_CHECKVERSION();
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // The runner writes no settings file of the library's into the working
    // folder.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    const struct {
        ImGuiKey library;
        K key;
    } map[] = {
        {ImGuiKey_Tab, K::Tab},         {ImGuiKey_LeftArrow, K::LeftArrow}, {ImGuiKey_RightArrow, K::RightArrow},
        {ImGuiKey_UpArrow, K::UpArrow}, {ImGuiKey_DownArrow, K::DownArrow}, {ImGuiKey_PageUp, K::PageUp},
        {ImGuiKey_PageDown, K::PageDown}, {ImGuiKey_Home, K::Home},       {ImGuiKey_End, K::End},
        {ImGuiKey_Insert, K::Insert},   {ImGuiKey_Delete, K::Delete},       {ImGuiKey_Backspace, K::Backspace},
        {ImGuiKey_Space, K::Space},     {ImGuiKey_Enter, K::Enter},         {ImGuiKey_Escape, K::Escape},
        {ImGuiKey_KeyPadEnter, K::Enter}, {ImGuiKey_A, K::A},               {ImGuiKey_C, K::C},
        {ImGuiKey_V, K::V},             {ImGuiKey_X, K::X},                 {ImGuiKey_Y, K::Y},
        {ImGuiKey_Z, K::Z},
    };
    // The map lists keyboard keys only, so no entry becomes -1. The keypad's Enter shares code 13
    // with Enter, as the shim's enum has one Enter key.
    for (const auto& m : map)
        io.KeyMap[m.library] = ImGuiShim_VirtualKeyOf(m.key);
    return context;
}

void ImGuiShim_DestroyContext(ImGuiContext* context) { ImGui::DestroyContext(context); }

void ImGuiShim_AddKeyEvent(ImGuiShimKey key, bool down) { ImGuiShim_AddKeyAnalogEvent(key, down, down ? 1.0f : 0.0f); }

// A keyboard key records only up or down and ignores value. None, and a gamepad key with no
// navigation input, change nothing.
void ImGuiShim_AddKeyAnalogEvent(ImGuiShimKey key, bool down, float value)
{
    ImGuiIO& io = ImGui::GetIO();
    const int32_t vk = ImGuiShim_VirtualKeyOf(key);
    if (vk >= 0) {
        io.KeysDown[vk] = down;
        return;
    }
    const int32_t nav = NavInputOf(key);
    // An up event writes nothing: the library clears NavInputs at the frame's end, so a held key
    // has to be sent again each frame. Where several events reach one input the largest magnitude
    // stays: 0.3, -0.8 and 0.5 leave 0.8.
    if (nav >= 0 && down) {
        const float amount = value < 0.0f ? -value : value;
        if (amount > io.NavInputs[nav])
            io.NavInputs[nav] = amount;
    }
}

void ImGuiShim_ClearModifiers() { ImGuiShim_SetModifiers(false, false, false, false); }

void ImGuiShim_SetModifiers(bool ctrl, bool shift, bool alt, bool super)
{
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    io.KeyAlt = alt;
    io.KeySuper = super;
}

void ImGuiShim_AddMousePosEvent(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }

void ImGuiShim_AddMouseButtonEvent(int32_t button, bool down)
{
    if (button >= 0 && button < 5)
        ImGui::GetIO().MouseDown[button] = down;
}

void ImGuiShim_AddMouseWheelEvent(float x, float y)
{
    ImGuiIO& io = ImGui::GetIO();
    // Wheel steps add up within a frame, where position and buttons overwrite: two events of 1
    // give 2.
    io.MouseWheelH += x;
    io.MouseWheel += y;
}

// The array is static because the font atlas keeps the pointer and reads it when it builds. Each
// pair is an inclusive first and last code, and the 0 ends the list.
const ImWchar* ImGuiShim_GlyphRangesGreek()
{
    // Basic Latin and Latin-1, then Greek and Coptic.
    static const ImWchar ranges[] = {0x0020, 0x00FF, 0x0370, 0x03FF, 0};
    return ranges;
}
