// The end of a game: what the entry routine runs once its main loop ended,
// and the first half of a restart. The UI layers go, the room ends with the
// game-end events, every room is deleted; when the extensions finish, the
// cursor, sounds, text and render states, trees, room effects and
// call_later sources are reset and the collector runs. Main thread only.
#pragma once

void Run_GameEnd();
