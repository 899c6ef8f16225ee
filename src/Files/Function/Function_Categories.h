// Registration routines of the built-in families that live in this module.
// Each enters its category's built-ins into the function table
// (Function_Add); InitQFLFunctions calls them once per start-up.
#pragma once

void Game_RegisterFunctions();
void Math_RegisterFunctions();
void File_RegisterFunctions();
// The eleven ini built-ins (File_RegisterFunctions calls it in its place).
void Ini_RegisterFunctions();
// Drops the current ini file without writing it back (tests).
void Ini_CloseWithoutWriting();
void Resource_RegisterFunctions();
void Misc_RegisterFunctions();
void TimeSource_RegisterFunctions();
void DataStructures_RegisterFunctions();
// The collector rows of the misc family (Misc_RegisterFunctions calls it in
// its place).
void GC_RegisterFunctions();

// Release mode (true: runtime checks off): ds_grid_get/ds_grid_set switch
// to their unchecked routines, and back to the checked ones for false
// (through Function_Replace); the runtime-checks flag g_DsGridChecks is its
// inverse. Called by the qfl_release_mode built-in only.
void DsGrid_SelectAccessors(bool releaseMode);
