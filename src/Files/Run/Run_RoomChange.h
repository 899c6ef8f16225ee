// Acting on the pending room change after a frame's present. So far the
// least of it: ending the game clears the main loop's running flag (the
// code stays for the entry routine to read); a restart or a switch to a
// room is recorded and dropped until rooms can be built. Main thread only.
#pragma once

void Run_ProcessRoomChange();
