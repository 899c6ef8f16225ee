// The input layer's start-up and shutdown steps (recorded calls,
// Base_CallLog.h, until the input subsystem grows them), and the open-file
// table's shutdown. Main thread only.
#pragma once

// Input tables; opens the input record or playback file when asked.
void IO_Init();
void IO_Shutdown();
void XInput_Init();
// The live-wallpaper companion-app link.
void Wallpaper_CreateNetworkManager();
void Gesture_FreeAll();
// Shutdown: closes the binary slots of the file built-ins (writable ones
// save their content); text slots are left unwritten
// (Function_FileFunctions.cpp).
void File_CloseAll();
