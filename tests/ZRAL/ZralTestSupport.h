// What the audio library's tests share: a log that keeps every line, and a
// context made current without a device.
#pragma once

#include "InOwnProcess.h"

#include <mutex>
#include <string>
#include <vector>

#include "ZRAL/src/AudioBus.h"
#include "ZRAL/src/ZRAL.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

struct ZralLogLine {
    int32_t level;
    std::string text;
};

// Installs itself as the library's log for its lifetime; lines may come
// from any thread.
class ZralLogCapture {
public:
    ZralLogCapture()
    {
        Clear();
        ZRAL_LogFunctions table = {&ZralLogCapture::Log};
        ZRAL_SetLog(&table);
    }
    ~ZralLogCapture() { ZRAL_SetLog(nullptr); }

    static std::vector<ZralLogLine> Lines()
    {
        std::lock_guard<std::mutex> hold(Lock());
        return Store();
    }
    static int Count(const std::string& text)
    {
        int count = 0;
        for (const ZralLogLine& line : Lines())
            count += line.text == text;
        return count;
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> hold(Lock());
        Store().clear();
    }

private:
    static void Log(int32_t level, const char* text)
    {
        std::lock_guard<std::mutex> hold(Lock());
        Store().push_back({level, text});
    }
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<ZralLogLine>& Store()
    {
        static std::vector<ZralLogLine> lines;
        return lines;
    }
};

// A current context on no device, for the source and buffer calls, and a
// bus manager for the mix (unless the library made one).
class ZralContextScope {
public:
    ZralContextScope() : context(ALCcontext_Create(nullptr)), ownsBuses(BusManager_Create())
    {
        ALCcontext_MakeCurrent(context);
        (void)AL_TakeError();  // this thread's error a test before left
    }
    ~ZralContextScope()
    {
        ALCcontext_MakeCurrent(nullptr);
        ALCcontext_Destroy(context);
        if (ownsBuses)
            BusManager_Destroy();
    }
    ALsource* Source(int32_t name) { return ALCcontext_FindSource(context, name); }

    ALCcontext* context;
    bool ownsBuses;
};

const char* const kZralFallbackWarning =
    "Warning: Could not initialize audio output device. Falling back to dummy device.\n";
const char* const kZralFallbackNote = "Note: No audio will be heard.\n";
