// What the file built-ins offer native code: the slot count of both file
// tables, the command-line parameters as parameter_count and
// parameter_string see them, and the tables' shutdown. Main thread only.
#pragma once

#include <cstdint>

// Slots 1..31 of each table are handed out; slot 0 never is.
constexpr int32_t FILE_SLOTS = 32;

int32_t Parameter_Count();
// A new memory-manager copy, or null out of range.
char* Parameter_GetString(int32_t index);
// Both tables emptied without writing anything, the search ended
// (registration and tests).
void File_ResetTables();
// Shutdown: closes the binary slots (writable ones save their content);
// text slots are left unwritten.
void File_CloseAll();
