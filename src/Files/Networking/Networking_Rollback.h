// The rollback multiplayer state that other modules read. Main thread only.
#pragma once

// Set once a rollback game is created or joined, and never cleared: the
// session saves and restores the whole random state around the frames it
// replays, so scripts must not seed it (the seed built-ins report).
extern bool RandomSeedReadOnly;
