// The routines of other modules that the entry routine runs, as one table,
// so that tests can run WinMain with recording stand-ins. The shipped table
// (QuillforgeM_Steps.cpp) holds the real routines; it alone names them, so
// a test that brings its own table links none of them.
#pragma once

#include <cstdint>

struct HWND__;

struct WinMainSteps {
    void (*parseCommandLine)(const char* text);
    bool (*earlyInit)();
    void (*startUp)();
    int (*mainLoopStep)();
    void (*gameEnd)();
    void (*endRun)();
    void (*audioQuit)();
    void (*shutdown)();
    void (*restartCommandLine)();
    void (*releaseGameGlobals)();
    void (*armFrameTimer)();
    // The main window (null before it exists or after it is gone).
    HWND__* (*mainWindow)();
    // Messages without a window.
    void (*handleRunnerMessage)(uint32_t message, uint64_t wParam, int64_t lParam);
    // Copies the live input block into the frame's snapshot.
    void (*snapshotInput)();
};

// The table WinMain uses: empty until main() installs the shipped routines
// (tests fill in their own instead).
WinMainSteps& Win_Steps();
void Win_InstallDefaultSteps();
