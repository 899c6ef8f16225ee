// The input layer's start-up and shutdown steps (the wallpaper link still a
// recorded call, Base_CallLog.h; the gestures' is Run_Gesture.h). Main
// thread only.
#pragma once

// After the window exists: the pointer snapshot and both input copies
// zeroed, the key map identity, the command-line recording file opened when
// asked for, the virtual-key slots made.
void IO_Init();
// Closes the recording file, frees the virtual-key slots, releases the
// keys keyboard_key_press still holds and shuts the pads down.
void IO_Shutdown();
// The options file given at game load: nothing of it concerns input here.
class IniFile;
void IO_ReadOptions(IniFile* ini);
// The live-wallpaper companion-app link (Wallpaper_CreateNetworkManager)
// is Input_Wallpaper.h's.
#include "Files/Input/Input_Wallpaper.h"
