// The input layer's per-frame steps: the input update with the pause event,
// the keyboard and mouse event passes, the virtual keys and video playback.
// Recorded calls until the input subsystem grows them. Main thread only.
#pragma once

void IO_Update();
void IO_UpdatePauseEvent();
void IO_PerformKeyboardEvents();
void IO_PerformMouseEvents();
void VirtualKey_Process();
void Video_Update();

// The live-wallpaper companion-app link, processed at the end of each
// update in wallpaper mode; null until the wallpaper layer makes it.
class NetworkManager {
public:
    void Process();
};
NetworkManager* Wallpaper_GetNetworkManager();
