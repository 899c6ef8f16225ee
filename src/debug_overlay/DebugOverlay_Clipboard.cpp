/*
 * Copies text to and from the Windows clipboard as CF_TEXT bytes; each function opens the
 * clipboard, and every path after a successful open closes it again.
 */
#include "debug_overlay/DebugOverlay_Clipboard.h"

#include "Shim/User/User.h"

#include <cstring>

void DebugOverlay_SetClipboardText(const char* text)
{
    if (!text || !OpenClipboard(nullptr))
        return;
    EmptyClipboard();
    const size_t length = std::strlen(text);
    // The extra byte holds the terminator.
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, length + 1)) {
        std::memcpy(GlobalLock(block), text, length + 1);
        GlobalUnlock(block);
        // On success the system owns the block, so it is freed here only when the call fails.
        if (!SetClipboardData(CF_TEXT, block))
            GlobalFree(block);
    }
    CloseClipboard();
}

bool DebugOverlay_GetClipboardText(std::string* text)
{
    if (!IsClipboardFormatAvailable(CF_TEXT) || !OpenClipboard(nullptr))
        return false;
    bool ok = false;
    if (HANDLE block = GetClipboardData(CF_TEXT)) {
        if (const auto* bytes = static_cast<const char*>(GlobalLock(block))) {
            // The block's end bounds the text should its terminator be missing.
            text->assign(bytes, strnlen(bytes, GlobalSize(block)));
            GlobalUnlock(block);
            ok = true;
        }
    }
    CloseClipboard();
    return ok;
}
