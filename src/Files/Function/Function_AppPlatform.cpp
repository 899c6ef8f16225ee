// The text clipboard, the native handles of the window and the device, and
// the app-platform names that only say they are not supported. The
// clipboard is opened and closed within each call, on the main thread; it
// reports no errors (a clipboard that will not open reads "" and is left
// as it was).
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_MiscInternal.h"
#include "Files/Function/Function_Platform.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Support/Support_Utf.h"
#include "Shim/User/User.h"

#include <cstring>
#include <iterator>
#include <string>

namespace {

HWND MainWindow() { return static_cast<HWND>(g_GRWindow.mainWindow); }

void SetReal(RValue& result, double value)
{
    result.FreeValue();
    result = RValue::Real(value);
}

void Win8_NotSupported(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    g_OutputConsole.Output("%s", "Windows8 functionality not supported\n");
    SetReal(result, 0.0);
}

void Uwp_NotSupported(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    g_OutputConsole.Output("%s", "Windows UWP functionality not supported\n");
    SetReal(result, 0.0);
}

constexpr BuiltinTableEntry kAppPlatformRows[] = {
#include "Files/Function/Function_AppPlatform.inc"
};

}  // namespace

void F_clipboard_has_text(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, IsClipboardFormatAvailable(CF_TEXT) ? 1.0 : 0.0);
}

void F_clipboard_get_text(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    std::string text;
    if (IsClipboardFormatAvailable(CF_UNICODETEXT) && OpenClipboard(MainWindow())) {
        if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* units = static_cast<const char16_t*>(GlobalLock(block))) {
                // The block's end bounds the text should its terminator be missing.
                const size_t most = GlobalSize(block) / sizeof(char16_t);
                size_t count = 0;
                while (count < most && units[count] != 0)
                    ++count;
                text.resize(Utf16_CountUtf8(units, count));
                Utf16_ToUtf8(units, count, text.data());
                GlobalUnlock(block);
            }
        }
        CloseClipboard();
    }
    result.FreeValue();
    Value_InitString(&result, text.c_str());
}

void F_clipboard_set_text(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    result.FreeValue();
    result = RValue::Undefined();
    if (!OpenClipboard(MainWindow()))
        return;
    EmptyClipboard();
    const size_t length = text ? std::strlen(text) : 0;
    if (length > 0) {
        // Sized by UTF-16 units, not characters: a character beyond the
        // basic plane takes two.
        const size_t units = Utf8_CountUtf16(text, length);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (units + 1) * sizeof(char16_t));
        if (block) {
            auto* out = static_cast<char16_t*>(GlobalLock(block));
            out[Utf8_ToUtf16(text, length, out)] = 0;
            GlobalUnlock(block);
            if (!SetClipboardData(CF_UNICODETEXT, block))
                GlobalFree(block);
        }
    }
    CloseClipboard();
}

void F_window_handle(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FreeValue();
    result = RValue::Ptr(g_GRWindow.mainWindow);
}

void F_window_device(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FreeValue();
    result = RValue::Ptr(GR_D3D_Device);
}

void Win8_RegisterFunctions() { Code_FunctionAddTable(kAppPlatformRows, std::size(kAppPlatformRows)); }

const char* AppPlatform_FunctionName(int32_t i, int32_t* argc)
{
    if (i < 0 || i >= int32_t(std::size(kAppPlatformRows)))
        return nullptr;
    if (argc)
        *argc = kAppPlatformRows[i].argc;
    return kAppPlatformRows[i].name;
}
