// The update phase of a frame: every instance's animation, then the event
// passes in their fixed order, with the deferred changes applied after each
// group and an early stop when a room change is pending. Main thread only.
#pragma once

void Run_Update();
