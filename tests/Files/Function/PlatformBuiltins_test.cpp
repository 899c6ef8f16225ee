/*
 * Calls platform built-ins by name through the shared test support and compares their answers,
 * their reports and the console text with fixed values. The fixture prepares the global state the
 * built-ins act on: GUI size, application surface, virtual key slots, back buffer and console
 * sink. Errors show up in one of two channels, the report list or the captured console text, so
 * tests often check that one is filled and the other empty. Cloud results and asset references are
 * tested by direct C++ calls, since they produce a map or a value and not a script answer.
 */
#include <cstdio>
#include <string>

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Function/Function_Platform.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Input/Input_Frame.h"
#include "Files/Input/Input_State.h"
#include "Files/Input/Input_VirtualKey.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Function_TestSupport.h"
#include "MapLookup.h"

namespace {

// One expected table row; a negative argc stands for a row without a fixed argument count, which
// the quiet-answer test calls with no arguments.
struct Row {
    const char* name;
    int32_t argc;
};
constexpr Row kNames[] = {
#include "Platform_test_Names.inc"
};

// Brings the process-wide state to a known start before each test and puts the back buffer size
// and sink back afterwards, so tests do not depend on their order.
class PlatformBuiltinTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // The function table outlives a single test. Registering only when the name is not found
        // keeps a second test from adding the rows again and shifting the indices.
        if (Index("virtual_key_add") < 0)
            PlatformMisc_RegisterFunctions();
        s_console.clear();
        Console_SetSink([](unsigned char, const char* text) { s_console += text; });
        Graphics_ResetGuiSize();
        ApplicationSurface_Reset();
        VirtualKey_CreateSlots();
        // The size is global, so it is saved before being replaced by 800 by 600, the numbers the
        // GUI size test divides.
        m_width = g_BackBufferWidth;
        m_height = g_BackBufferHeight;
        GR_SetBackBufferSize(800, 600);
    }
    void TearDown() override
    {
        GR_SetBackBufferSize(m_width, m_height);
        VirtualKey_FreeSlots();
        Graphics_ResetGuiSize();
        Console_SetSink(nullptr);
        BuiltinTest::TearDown();
    }
    static RValue R(double d) { return RValue::Real(d); }
    // Static because the sink is a lambda without captures and can reach no fixture member.
    static inline std::string s_console;
    int32_t m_width = 0, m_height = 0;
};

TEST_F(PlatformBuiltinTest, TheTableWithItsFixedAnswersIsRegisteredInOrder)
{
    ASSERT_EQ(std::size(kNames), size_t(PLATFORM_FUNCTION_COUNT));
    // The three groups lie in this order: 79 leading rows, 53 rows answering 0 and 6 rows
    // answering -1. The next test relies on these borders.
    ASSERT_EQ(PLATFORM_FUNCTION_COUNT, 79 + 53 + 6);
    // The rows must be contiguous but may start anywhere, so indices are checked relative to the
    // first one.
    const int32_t first = Index(kNames[0].name);
    for (int32_t i = 0; i < PLATFORM_FUNCTION_COUNT; ++i) {
        EXPECT_STREQ(PlatformMisc_FunctionName(i), kNames[i].name) << i;
        EXPECT_EQ(Index(kNames[i].name), first + i) << kNames[i].name;
        const BuiltinFunction* f = Code_FunctionGetBuiltin(first + i);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->argc, kNames[i].argc) << kNames[i].name;
    }
    EXPECT_EQ(PlatformMisc_FunctionName(PLATFORM_FUNCTION_COUNT), nullptr);
    // The internal list closes the category.
    EXPECT_EQ(Index("@@NewQFLObject@@"), first + PLATFORM_FUNCTION_COUNT);
}

TEST_F(PlatformBuiltinTest, FixedAnswersAnswerQuietly)
{
    const RValue zeros[8] = {R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0)};
    for (int32_t i = 79; i < PLATFORM_FUNCTION_COUNT; ++i) {
        // A vector is built with exactly the declared number of zeros; the array of 8 bounds how
        // many a row may take.
        const int32_t n = kNames[i].argc < 0 ? 0 : kNames[i].argc;
        // Rows 79 to 131 answer 0 and rows 132 to 137 answer -1.
        EXPECT_EQ(CallReal(kNames[i].name, std::vector<RValue>(zeros, zeros + n)), i < 79 + 53 ? 0.0 : -1.0)
            << kNames[i].name;
    }
    for (const char* name : {"device_get_tilt_x", "device_is_keypad_open", "Zorrel_IsKeypadOpen", "os_lock_orientation"})
        EXPECT_EQ(CallReal(name, {R(1)}), 0.0) << name;
    EXPECT_EQ(CallReal("code_is_compiled", {}), 1.0);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(s_console, "");
}

TEST_F(PlatformBuiltinTest, GuiSizeAndMaximise)
{
    // A scale of -1 ends up as 1, and offsets that were not passed hold the unset marker.
    Call("display_set_gui_maximise", {R(-1), R(-1)});
    EXPECT_TRUE(g_GuiState.guiMaximise);
    EXPECT_EQ(g_GuiState.guiScaleX, 1.0f);
    EXPECT_EQ(g_GuiState.guiScaleY, 1.0f);
    EXPECT_EQ(g_GuiState.guiOffsetX, GUI_OFFSET_UNSET);
    EXPECT_EQ(g_GuiState.guiOffsetY, GUI_OFFSET_UNSET);

    // With a single argument only the X scale is taken; Y falls back to 1.
    Call("display_set_gui_maximize", {R(2)});
    EXPECT_EQ(g_GuiState.guiScaleX, 2.0f);
    EXPECT_EQ(g_GuiState.guiScaleY, 1.0f);
    EXPECT_EQ(g_GuiState.guiOffsetX, GUI_OFFSET_UNSET);

    Call("display_set_gui_maximise", {R(1), R(1), R(5), R(6)});
    EXPECT_EQ(g_GuiState.guiOffsetX, 5.0f);
    EXPECT_EQ(g_GuiState.guiOffsetY, 6.0f);

    // Setting an explicit size leaves maximise mode and also drops the offsets 5 and 6 set just
    // before.
    EXPECT_EQ(CallReal("display_set_gui_size", {R(640), R(360)}), 0.0);
    EXPECT_FALSE(g_GuiState.guiMaximise);
    EXPECT_EQ(g_GuiState.guiOffsetX, GUI_OFFSET_UNSET);
    EXPECT_EQ(CallReal("display_get_gui_width", {}), 640.0);
    EXPECT_EQ(CallReal("display_get_gui_height", {}), 360.0);

    // Unset: half the back buffer in maximise mode, half the surface without.
    Call("display_set_gui_maximise", {R(2), R(2)});
    // The back buffer is 800 by 600 and the scale 2, which gives 400 by 300.
    EXPECT_EQ(CallReal("display_get_gui_width", {}), 400.0);
    EXPECT_EQ(CallReal("display_get_gui_height", {}), 300.0);
    Graphics_SetGuiMaximise(false);
    Graphics_SetApplicationSurfaceId(3);
    Graphics_SetApplicationSurfaceSize(1001, 500);
    // 1001 / 2 is 500.5 and is answered as 500, so the size is a whole number.
    EXPECT_EQ(CallReal("display_get_gui_width", {}), 500.0);
    EXPECT_EQ(CallReal("display_get_gui_height", {}), 250.0);
    // A scale of 0 counts as 1.
    Graphics_SetGuiScale(0.0f, g_GuiState.guiScaleY);
    EXPECT_EQ(CallReal("display_get_gui_width", {}), 1001.0);
}

TEST_F(PlatformBuiltinTest, Base64)
{
    RValue one = Call("base64_encode", {Str("a")});
    EXPECT_STREQ(Value_StringText(&one), "YQ==");
    RValue three = Call("base64_encode", {Str("Man")});
    EXPECT_STREQ(Value_StringText(&three), "TWFu");
    RValue back = Call("base64_decode", {Str("TWFu")});
    EXPECT_STREQ(Value_StringText(&back), "Man");
    // "ab", a zero byte, "c": the text ends at the zero.
    RValue cut = Call("base64_decode", {Str("YWIAYw==")});
    EXPECT_STREQ(Value_StringText(&cut), "ab");
    RValue empty = Call("base64_encode", {Str("")});
    EXPECT_STREQ(Value_StringText(&empty), "");
    // The returned strings belong to the test, which must release them.
    for (RValue* v : {&one, &three, &back, &cut, &empty})
        v->FreeValue();
}

TEST_F(PlatformBuiltinTest, PausedForExactlyOneFrameAfterDeactivation)
{
    // Two updates carry any pause left by an earlier test through to its end, and the clear below
    // drops their messages.
    IO_UpdatePauseEvent();
    IO_UpdatePauseEvent();
    s_console.clear();
    EXPECT_EQ(CallReal("os_is_paused", {}), 0.0);
    // Registering alone changes nothing visible. The next update turns the pause on and the one
    // after turns it off, so scripts see it for one whole frame.
    IO_RegisterPauseEvent();
    EXPECT_EQ(CallReal("os_is_paused", {}), 0.0);
    IO_UpdatePauseEvent();
    EXPECT_EQ(CallReal("os_is_paused", {}), 1.0);
    IO_UpdatePauseEvent();
    EXPECT_EQ(CallReal("os_is_paused", {}), 0.0);
    IO_UpdatePauseEvent();
    // Four updates ran since the clear, yet each message appears once: the last update finds
    // nothing to change.
    EXPECT_EQ(s_console, "Pause event has been registered for this frame\nPause event has been unregistered\n");
}

TEST_F(PlatformBuiltinTest, VirtualKeyHandles)
{
    EXPECT_EQ(CallReal("virtual_key_add", {R(0), R(0), R(10), R(10), R(65)}), 1.0);
    // Fills the remaining slots. Handles count up from 1, and each key's x equals its handle, so a
    // slot can be recognised later.
    for (int32_t i = 2; i <= VIRTUAL_KEY_SLOTS; ++i)
        ASSERT_EQ(CallReal("virtual_key_add", {R(i), R(0), R(10), R(10), R(65)}), double(i));
    EXPECT_EQ(CallReal("virtual_key_add", {R(0), R(0), R(10), R(10), R(65)}), -1.0);
    // Slots count from 0 and handles from 1, so slot 1 is handle 2. Its x is 2 and its width 10,
    // which makes right 12.
    const VirtualKey* k = VirtualKey_Slot(1);
    EXPECT_EQ(k->flags, VIRTUAL_KEY_IN_USE);
    EXPECT_EQ(k->x, 2);
    EXPECT_EQ(k->right, 12);
    EXPECT_EQ(k->bottom, 10);

    Call("virtual_key_show", {R(2)});
    EXPECT_EQ(k->flags, VIRTUAL_KEY_IN_USE | VIRTUAL_KEY_SHOWN);
    Call("virtual_key_hide", {R(2)});
    EXPECT_EQ(k->flags, VIRTUAL_KEY_IN_USE);
    Call("virtual_key_delete", {R(2)});
    EXPECT_EQ(k->flags, 0);
    // All other slots are still taken, so the freed handle 2 is handed out again.
    EXPECT_EQ(CallReal("virtual_key_add", {R(0), R(0), R(1), R(1), R(0)}), 2.0);
    EXPECT_TRUE(Reports().empty());

    for (const double bad : {0.0, 129.0, -1.0}) {
        ClearReports();
        Call("virtual_key_show", {R(bad)});
        ASSERT_EQ(Reports().size(), 1u) << bad;
        EXPECT_EQ(Reports()[0], "Illegal virtual key handle");
    }
}

TEST_F(PlatformBuiltinTest, PointerDevices)
{
    Input_SetDevicePosition(3, 120, 45);
    EXPECT_EQ(CallReal("device_mouse_raw_x", {R(3)}), 120.0);
    EXPECT_EQ(CallReal("device_mouse_raw_y", {R(3)}), 45.0);
    // Device numbers outside the range answer 0 without a failure.
    EXPECT_EQ(CallReal("device_mouse_raw_x", {R(10)}), 0.0);
    EXPECT_EQ(CallReal("device_mouse_raw_y", {R(-1)}), 0.0);
    // Halved GUI units: the inverse maps window pixels to GUI units.
    Graphics_SetGuiInverse({{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1}});
    // X is 120 * 0.5 + 3 = 63, where 3 is the matrix's translation. Y is 45 * 0.5 = 22.5, answered
    // as 22.
    EXPECT_EQ(CallReal("device_mouse_x_to_gui", {R(3)}), 63.0);
    EXPECT_EQ(CallReal("device_mouse_y_to_gui", {R(3)}), 22.0);
    EXPECT_EQ(CallReal("device_mouse_x_to_gui", {R(10)}), 0.0);
    // The fixture does not reset device positions, so the test does it itself.
    Input_SetDevicePosition(3, 0, 0);
}

TEST_F(PlatformBuiltinTest, ApplicationSurfaceSwitches)
{
    // A fractional switch is not simply tested against zero: 0.4 counts as off and 0.6 as on.
    Call("application_surface_draw_enable", {R(0.4)});
    EXPECT_EQ(CallReal("application_surface_is_draw_enabled", {}), 0.0);
    Call("application_surface_draw_enable", {R(0.6)});
    EXPECT_EQ(CallReal("application_surface_is_draw_enabled", {}), 1.0);
    Graphics_SetApplicationSurfaceSize(320, 200);
    Call("application_surface_enable", {R(0)});
    EXPECT_EQ(CallReal("application_surface_is_enabled", {}), 0.0);
    // Turning the surface off keeps its current size as the requested one.
    EXPECT_EQ(g_ApplicationSurface.requestedWidth, 320);
    EXPECT_EQ(g_ApplicationSurface.requestedHeight, 200);
    Call("application_surface_enable", {R(1)});
    EXPECT_EQ(CallReal("application_surface_is_enabled", {}), 1.0);
}

TEST_F(PlatformBuiltinTest, CloudRowsCheckTheirArguments)
{
    Call("cloud_file_save", {Str("only")});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Illegal argument count");
    ClearReports();
    Call("cloud_string_save", {R(1), R(2)});
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Illegal argument type");
    ClearReports();
    EXPECT_EQ(CallReal("cloud_file_save", {Str("no_such_file.txt"), Str("d")}), 0.0);
    EXPECT_TRUE(Reports().empty());
    // A file that cannot be opened is a console message and the answer 0, not a report.
    EXPECT_EQ(s_console, "ERROR!!! :: Failed to open file: no_such_file.txt\n");
    EXPECT_EQ(CallReal("cloud_string_save", {Str("text"), Str("d")}), 0.0);
    EXPECT_EQ(CallReal("cloud_synchronise", {}), 0.0);
}

TEST_F(PlatformBuiltinTest, CloudResultPostsTheCloudEvent)
{
    HTTP_FreeAll();
    const char done[] = "descresult";
    int32_t map = -1;
    // The offset 4 splits the 10 bytes: the first four, "desc", are the description and the other
    // six, "result", the result. The return value 67 is the event number.
    EXPECT_EQ(Cloud_OnResult(CloudResult{7, 0, done, 10, 4}, &map), 67);
    EXPECT_EQ(HTTP_RequestCount(), 1);
    EXPECT_EQ(MapReal(map, "id"), 7.0);
    EXPECT_EQ(MapReal(map, "status"), 0.0);
    EXPECT_EQ(MapText(map, "resultString"), "result");
    // A text without content is stored as the number 0, so it is read with MapReal and not
    // MapText.
    EXPECT_EQ(MapReal(map, "errorString"), 0.0);
    EXPECT_EQ(MapText(map, "description"), "desc");
    EXPECT_NE(s_console.find("CloudFuncAsync. nDownloadBufferSize: 10. nDownloadOffset: 4. Buffer: descresult.\n"),
              std::string::npos);

    // A failure: the rest is the error, no description; nothing after the
    // offset leaves the texts 0.
    EXPECT_EQ(Cloud_OnResult(CloudResult{8, -1, done, 10, 4}, &map), 67);
    EXPECT_EQ(MapText(map, "errorString"), "result");
    EXPECT_EQ(MapReal(map, "resultString"), 0.0);
    EXPECT_EQ(MapReal(map, "description"), 0.0);
    // Size and offset are both 4, so no bytes remain for the result, while the description still
    // has its four.
    EXPECT_EQ(Cloud_OnResult(CloudResult{9, 0, done, 4, 4}, &map), 67);
    EXPECT_EQ(MapReal(map, "resultString"), 0.0);
    EXPECT_EQ(MapText(map, "description"), "desc");
    HTTP_FreeAll();
}

TEST_F(PlatformBuiltinTest, AssetReferences)
{
    // Both tables are emptied first so that names left by other tests cannot be found.
    Object_FreeAll();
    Sprite_FreeTable();
    RValue v;
    EXPECT_FALSE(Asset_GetReference("nothing", &v));
    EXPECT_EQ(v.kind, uint32_t(VALUE_REAL));
    EXPECT_EQ(v.real, -1.0);
    Sprite_AddEmpty("spr_a");
    const int32_t second = Sprite_AddEmpty("spr_b");
    ASSERT_TRUE(Asset_GetReference("spr_b", &v));
    ASSERT_EQ(v.kind, uint32_t(VALUE_REF));
    // A reference packs two halves: the upper 32 bits hold the asset type with bit 24 set, the
    // lower 32 bits the index within that type.
    EXPECT_EQ(uint32_t(uint64_t(v.v64) >> 32), uint32_t(ASSET_SPRITE) | (1u << 24));
    EXPECT_EQ(int32_t(v.v64 & 0xFFFFFFFF), second);
    Sprite_FreeTable();
}

}  // namespace
