// The input layer's per-frame steps: the input update with the pause event
// and video playback (Input_Video.h; the virtual keys are
// Input_VirtualKey.h); the keyboard and mouse event passes are the update's
// (Run_InputEvents.h). Main thread only.
#pragma once

#include <cstdint>

// Once per frame before the update: pressed, released and wheel flags
// cleared, then the pending input committed (or a recorded frame read).
void IO_Update();
// Called by IO_Update only.
void IO_CommitInput();
void IO_UpdatePauseEvent();

// Set while the wallpaper's desktop mouse hook is installed
// (Win_HookMouseInput): frames then run from the frame timer's callback
// while the loop waits for input.
// Owner Input; other modules write it only through
// Input_SetWallpaperDesktopMouse (the wallpaper's mouse hook).
extern bool g_WallpaperDesktopMouse;
inline void Input_SetWallpaperDesktopMouse(bool on) { g_WallpaperDesktopMouse = on; }
// The video player's per-frame step, after the draw (Input_Video.cpp).
void Video_Update();

// The live-wallpaper companion-app link, processed at the end of each
// update in wallpaper mode, is Input_Wallpaper.h's NetworkManager.
#include "Files/Input/Input_Wallpaper.h"
