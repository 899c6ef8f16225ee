// What the dialog built-ins (Input_DialogFunctions.cpp) share with the
// dialogs (Input_Dialog.cpp). Internal to Input.
#pragma once

// Queues the text for the debugger unless the game header turns the
// notifications off.
void Dialog_QueueForDebugger(const char* what);

// While a modal dialog blocks, the debugger polling thread serves a
// connected debugger; it is stopped and joined when the scope ends.
struct DebuggerScope {
    DebuggerScope();
    ~DebuggerScope();
    DebuggerScope(const DebuggerScope&) = delete;
    DebuggerScope& operator=(const DebuggerScope&) = delete;
    bool on;
};
