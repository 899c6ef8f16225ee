// The input layer's per-frame steps: the input update with the pause event,
// the keyboard and mouse event passes, the virtual keys and video playback
// (the last two recorded calls until they exist). Main thread only.
#pragma once

#include <cstdint>

// Once per frame before the update: pressed, released and wheel flags
// cleared, then the pending input committed (or a recorded frame read).
void IO_Update();
// Called by IO_Update only.
void IO_CommitInput();
void IO_UpdatePauseEvent();
// Keyboard events 5, 9 and 10 for the keys of this frame and the no-key /
// any-key subtypes; nothing while the debug overlay has the keyboard.
void IO_PerformKeyboardEvents();
// Mouse events at the cursor and global, enter/leave and the wheel; only
// while the window is visible and the overlay does not have the mouse.
void IO_PerformMouseEvents();
// Event (type 5, 9, 10 or 6, subtype) on every instance of every object
// that has it, skipping instances made during the pass.
void IO_PerformKeyboardEvent(int32_t key);
void IO_PerformKeyPressEvent(int32_t key);
void IO_PerformKeyReleaseEvent(int32_t key);
void IO_PerformMouseEvent(int32_t subtype);
// Mouse event subtype on the instances whose shape holds their mouse point.
void IO_PerformMouseEventAtCursor(int32_t subtype);
void IO_PerformMouseEnterLeave();
void VirtualKey_Process();
void Video_Update();

// The live-wallpaper companion-app link, processed at the end of each
// update in wallpaper mode; null until the wallpaper layer makes it.
class NetworkManager {
public:
    void Process();
};
NetworkManager* Wallpaper_GetNetworkManager();
