// The registration master: every family of built-ins in the fixed order
// that gives the function table its indices. It sits at start-up because it
// reaches every module; the loader calls it through the registrar hook
// (Runner_SetBuiltinRegistrar), which Win_InstallDefaultSteps installs.
#pragma once

// Logs each category on the start-up console and calls its registration
// routines, in the fixed order. It runs once per table: later calls do
// nothing until Function_Free empties the table.
void InitQFLFunctions();
