// A trace of the runner's routines that record their name here as they run
// (the frame's passes and phases, start-up, loading and shutdown steps), so
// that tests can check which steps ran and in what order. Off unless a test
// switches it on; then every recorded call appends its name. Header only,
// so that any module can record without a link dependency. Main thread
// only.
#pragma once

#include <cstddef>
#include <vector>

inline bool g_CallLogOn = false;
// Called with each recorded name while the log is on, so that a test can
// act at a given point of a sequence (null: none).
inline void (*g_CallLogObserver)(const char* name) = nullptr;

inline std::vector<const char*>& CallLog_Entries()
{
    static std::vector<const char*> entries;
    return entries;
}

// `name` must outlive the log (string literals).
inline void CallLog_Record(const char* name)
{
    if (g_CallLogOn) {
        CallLog_Entries().push_back(name);
        if (g_CallLogObserver)
            g_CallLogObserver(name);
    }
}

// On: starts an empty log. Off: stops recording (the log is kept).
inline void CallLog_Enable(bool on)
{
    if (on)
        CallLog_Entries().clear();
    g_CallLogOn = on;
}

inline void CallLog_Clear() { CallLog_Entries().clear(); }
inline size_t CallLog_Count() { return CallLog_Entries().size(); }
// Null past the end.
inline const char* CallLog_Get(size_t index)
{
    return index < CallLog_Entries().size() ? CallLog_Entries()[index] : nullptr;
}
