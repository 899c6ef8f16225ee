// The overlay's log text: the newest console output, at most about 10240
// characters, trimmed by whole lines. The console calls the sink from any
// printing thread, so the text is touched only under "g_ImGuiTextMutex".
#include "debug_overlay/DebugOverlay.h"

#include "Platform/Platform_Mutex.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Mutex& TextMutex()
{
    static Mutex mutex("g_ImGuiTextMutex");
    return mutex;
}

std::string& LogText()
{
    static std::string text;
    return text;
}

// The end of the first line break that ends more than excess characters
// from the front; 0 when none does. "\r\n" and "\n\r" are one break.
size_t TrimPoint(const std::string& text, size_t excess)
{
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r')
            continue;
        size_t end = i + 1;
        if (end < n && (text[end] == '\n' || text[end] == '\r') && text[end] != c)
            ++end;
        if (end > excess)
            return end;
        i = end - 1;
    }
    return 0;
}

}  // namespace

void DebugOverlay_LogSink(const char* text)
{
    if (!text)
        return;
    MutexGuard guard(&TextMutex());
    std::string& log = LogText();
    log.append(text);
    if (log.size() <= size_t(DEBUG_OVERLAY_LOG_LIMIT))
        return;
    // Without a break far enough in, the text stays long until one comes.
    const size_t cut = TrimPoint(log, log.size() - size_t(DEBUG_OVERLAY_LOG_LIMIT));
    if (cut > 0)
        log.erase(0, cut);
}

void DebugOverlay_CopyLogText(char** out, int32_t* length)
{
    MutexGuard guard(&TextMutex());
    const std::string& log = LogText();
    if (length)
        *length = int32_t(log.size());
    if (out) {
        *out = static_cast<char*>(std::malloc(log.size() + 1));
        if (*out)
            std::memcpy(*out, log.c_str(), log.size() + 1);
    }
}

void DebugOverlay_ClearLog()
{
    MutexGuard guard(&TextMutex());
    LogText().clear();
}

void DebugOverlay_LockLog() { TextMutex().Lock(); }
void DebugOverlay_UnlockLog() { TextMutex().Unlock(); }

const char* DebugOverlay_LogTextLocked(int32_t* length)
{
    const std::string& log = LogText();
    if (length)
        *length = int32_t(log.size());
    return log.c_str();
}

void DebugOverlay_ClearLogLocked() { LogText().clear(); }
