// The audio front end under test: console and error capture, a recording
// event poster, and a state reset between tests (the front end's state
// lives for the process, as in the runner).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Option/Option_Main.h"
#include "Files/Sound/Sound_Interface.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Files/Sound/Sound_Tick.h"
#include "Platform/Platform_Thread.h"

// Routes console text, error text and posted audio events into three process-wide buffers that a
// test reads after calling the front end. SetUp sets the flags and empties the buffers before it
// installs the sink, hook and poster, so nothing from an earlier test is counted. Each posted
// event goes through Record, which copies its keys and values into strings, so a SoundEvent does
// not depend on the poster's memory.
struct SoundEvent {
    int32_t kind;
    std::vector<std::pair<std::string, std::string>> fields;  // numbers as %g text
};

// An inline function's local static is one object for the whole program, so all source files
// including this header share the buffer.
inline std::string& SoundOutput()
{
    static std::string text;
    return text;
}
inline std::vector<std::string>& SoundErrors()
{
    static std::vector<std::string> errors;
    return errors;
}
inline std::vector<SoundEvent>& SoundEvents()
{
    static std::vector<SoundEvent> events;
    return events;
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_SetMain();
        Option_SetNoAudio(false);
        Code_SetErrorOnWarning(false);
        Audio_SetThrowOnError(true);
        SoundOutput().clear();
        SoundErrors().clear();
        SoundEvents().clear();
        Console_SetSink([](unsigned char, const char* text) { SoundOutput() += text; });
        m_hook = Error_SetHook([](const char* text) { SoundErrors().emplace_back(text); });
        m_poster = Audio_SetEventPoster(&SoundTest::Record);
    }
    void TearDown() override
    {
        // Quits while the capture is still installed, so what the quit prints or posts lands in
        // the buffers.
        if (Audio_GetState() == AUDIO_RUNNING)
            Audio_Quit();
        Option_SetNoAudio(false);
        Audio_SetEventPoster(m_poster);
        Error_SetHook(m_hook);
        Console_SetSink(nullptr);
    }
    static void Record(int32_t kind, const AudioEventField* fields, int32_t count)
    {
        SoundEvent event{kind, {}};
        for (int32_t i = 0; i < count; ++i) {
            char number[64];
            std::snprintf(number, sizeof number, "%g", fields[i].value);
            // Text wins over the number; without text a value of 1.0 is stored as "1".
            event.fields.emplace_back(fields[i].key, fields[i].text ? fields[i].text : number);
        }
        SoundEvents().push_back(event);
    }
    static bool Printed(const std::string& text) { return SoundOutput().find(text) != std::string::npos; }

    ErrorHook m_hook = nullptr;
    AudioEventPoster m_poster = nullptr;
};
