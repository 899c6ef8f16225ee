// The input layer's start-up and shutdown steps, and the open-file table's
// shutdown. Recorded calls (Base_CallLog.h) until the input subsystem and
// the file built-ins grow them. Main thread only.
#pragma once

// Input tables; opens the input record or playback file when asked.
void IO_Init();
void IO_Shutdown();
void XInput_Init();
// The live-wallpaper companion-app link.
void Wallpaper_CreateNetworkManager();
void Gesture_FreeAll();
// Closes the 32 file slots of the file built-ins.
void File_CloseAll();
