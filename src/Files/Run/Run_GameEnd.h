// The end of a game: what the entry routine runs once its main loop ended.
// So far the least of it: a recorded call (Base_CallLog.h) until rooms,
// extensions and the UI layers it takes apart exist. Main thread only.
#pragma once

void Run_GameEnd();
