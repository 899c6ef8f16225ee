// The text input's two costly paths on the null device.
//
// Drawing: a focused field 60 px wide holding 255 characters in the
// default font draws only its last few, found by the front cut; against one
// string_width of the whole text (the measure the cut starts from).
// Pasting: a megabyte of digits and letters pasted into a digits field with
// a limit of 255 (the editing step with left Control and V held: the
// clipboard's text filtered, appended, cut); against one std::string scan
// keeping the digits of the same bytes.
#include "QuiBench.h"

#include "qui/QuiWidgets.h"

#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Shim/D3D11/D3D11_Null.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

using namespace quibench;

// The GUI size agrees with the 1920 x 1080 given to GR_Init and the surface camera in Built.
void FakeGuiWidth(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(1920); }
void FakeGuiHeight(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(1080); }
// It ignores its arguments, so whichever key is asked about counts as both held and newly pressed.
void FakeTrue(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Bool(true); }

// Holds the raw bytes that the plain scan reads. Built fills it, so Built has to run first or the
// scan sees an empty string.
std::string& Clipboard()
{
    static std::string text;
    return text;
}
// The same text as a runtime string, converted once in Built, so that turning a megabyte of
// characters into a value is not part of a timed paste.
RValue& ClipboardValue()
{
    static RValue value = RValue::Undefined();
    return value;
}
void FakeClipboardText(RValue& r, CInstance*, CInstance*, int, RValue*) { r = ClipboardValue(); }

// The alphabet repeated to 255 characters: the last index is 254, and 254 % 26 is 20, so the text
// ends in 'u'.
std::string LongText()
{
    std::string text;
    for (int i = 0; i < 255; ++i)
        text += char('a' + i % 26);
    return text;
}

struct Scene {
    RValue root, field, paste;
};

// This hides quibench::Built, so calls in this file get the two-field scene and not the
// 500-element tree. The static initialiser runs once and all four benchmarks share its result.
Scene& Built()
{
    static Scene scene = [] {
        SetUp();
        // Static because SetServices is handed its address, which has to outlive this lambda.
        static const GameServices services = {Variable_BuiltinGet, nullptr, Variable_GetOnValueOrId,
                                              Variable_BuiltinSet};
        SetServices(&services);
        // The size is replaced before the root is constructed, so the root and its first update
        // already see it.
        Function_Replace("display_get_gui_width", FakeGuiWidth);
        Function_Replace("display_get_gui_height", FakeGuiHeight);
        RValue ignored;
        for (auto script : {QuiMain_GlobalScript, QuiInput_GlobalScript})
            script(nullptr, nullptr, ignored, 0, nullptr);
        // The backend is chosen before GR_Init, and recording is turned off so that the timed
        // draws do not also pay for keeping a log.
        ShimD3D11_ForceBackend("null");
        ShimD3D11Null_Reset();
        ShimD3D11Null_SetRecording(false);
        GR_Init(nullptr, 1920, 1080, 0);
        Draw_ApplySurfaceCamera(0, 0, 1920, 1080, 0);
        Scene s;
        s.root = New(Global(var_QuiMain), nullptr, nullptr, {});
        CallOn(s.root, "setStyle", {Struct()});
        auto make = [&](std::vector<std::pair<const char*, RValue>> members) {
            RValue params = Struct();
            for (const auto& [key, value] : members)
                Builtin("variable_struct_set", {params, Text(key), value});
            const RValue e = New(Global(Slot("QuiInput")), nullptr, nullptr, {&params});
            CallOn(s.root, "addContent", {e});
            return e;
        };
        s.field = make({{"value", Text(LongText().c_str())}, {"width", RValue::Real(60)},
                        {"height", RValue::Real(24)}});
        s.paste = make({{"input_mode", RValue::Real(double(QuiInputMode::digits))},
                        {"max_length", RValue::Real(255)}, {"width", RValue::Real(60)}, {"height", RValue::Real(24)}});
        // This update runs before the key checks are replaced below, so no key reads as held while
        // the tree is first brought up to date.
        CallOn(s.root, "update");
        SetMember(s.field.obj, Slot("has_focus"), RValue::Bool(true));
        SetMember(s.field.obj, Slot("cursor_pointer"), Text("|"));
        // Every fourth byte is an 'x' and the others are i % 10, so the text begins 012x456x890x2.
        // The loop stops at exactly 1048576 bytes, of which three quarters, 786432, are digits.
        for (size_t i = 0; Clipboard().size() < (1u << 20); ++i)
            Clipboard() += i % 4 == 3 ? 'x' : char('0' + i % 10);
        ClipboardValue() = Text(Clipboard().c_str());
        for (const char* name : {"keyboard_check", "keyboard_check_pressed", "clipboard_has_text"})
            Function_Replace(name, FakeTrue);
        Function_Replace("clipboard_get_text", FakeClipboardText);
        return s;
    }();
    return scene;
}

void BM_Draw_LongTextInNarrowField(benchmark::State& state)
{
    const Scene& s = Built();
    for (auto _ : state) {
        CallOn(s.field, "draw");
        // Flushing in each pass counts the submission of the vertices and keeps them from piling
        // up across passes.
        VertexBuilder_Flush();
    }
}
BENCHMARK(BM_Draw_LongTextInNarrowField)->Unit(benchmark::kMicrosecond);

void BM_StringWidth_WholeText(benchmark::State& state)
{
    Built();
    const RValue text = Text(LongText().c_str());
    // Builtin finds the function by name and builds its argument list in each pass, so that small
    // overhead is part of the time.
    for (auto _ : state)
        benchmark::DoNotOptimize(Builtin("string_width", {text}));
}
BENCHMARK(BM_StringWidth_WholeText)->Unit(benchmark::kMicrosecond);

void BM_Paste_MegabyteIntoDigitsField(benchmark::State& state)
{
    const Scene& s = Built();
    for (auto _ : state) {
        // The field is emptied first, so each pass pastes into an empty field and not one already
        // at its limit. This reset is timed along with the paste.
        CallOn(s.paste, "setText", {Text("")});
        CallOn(s.paste, "_dispatchEvent", {Text("keyboard_input")});
    }
    const RValue kept = MemberGet(s.paste.obj, var_value);
    // Shows that the paste really ran: with 786432 digits on offer and a max_length of 255, a
    // count of 255 means the limit did the cutting, while 0 would mean nothing was pasted.
    state.counters["kept"] = double(std::strlen(Value_StringText(&kept)));
}
BENCHMARK(BM_Paste_MegabyteIntoDigitsField)->Unit(benchmark::kMicrosecond);

void BM_Scan_MegabyteDigits(benchmark::State& state)
{
    Built();
    const std::string& text = Clipboard();
    for (auto _ : state) {
        std::string kept;
        // Reserving the full size rules out regrowth, but the allocation itself is made in each
        // pass and is timed. No limit applies here, so all the digits are kept.
        kept.reserve(text.size());
        for (char c : text)
            if (c >= '0' && c <= '9')
                kept.push_back(c);
        benchmark::DoNotOptimize(kept.data());
    }
}
BENCHMARK(BM_Scan_MegabyteDigits)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
