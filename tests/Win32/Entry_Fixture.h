// The entry routine under test: WinMain runs with recording stand-ins for
// the other modules' routines, on a thread of its own (it raises its
// thread's priority), in a scratch working directory, with the scheduling
// calls scripted and the consoles captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct EntryRecord {
    std::vector<std::string> calls;  // the stand-ins' names, in call order
    std::string debugText;           // what the "-debugoutput" console printed
    bool earlyInitResult = true;
    int stopAfterFrames = 1;         // the frame step clears the running flag then (0: never)
    int frames = 0;
    // Runs inside the restart step (the first pass only unless repeat).
    std::string restartCommandLine;
    bool restartEveryPass = false;
    // Seen by the early initialisation: the game file name and the margin.
    std::vector<std::string> gameFiles;
    std::vector<int> sleepMarginsAtStartUp;
};

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs WinMain with the command line; answers its result.
    int Run(const char* commandLine);
    // The debug console's lines, without the thread-priority line (its
    // outcome depends on the privileges of whoever runs the tests).
    std::vector<std::string> DebugLines(bool withThreadLine = false) const;

    std::string m_dir;
    std::string m_oldDir;
};

EntryRecord& Entry_Record();
