// Shutdown of the data structures: every map and list destroyed (nested
// destruction), then every stack, queue, grid and priority queue deleted,
// their slots cleared and async_load reset. Runs at shutdown and before a
// game change. Main thread only.
#pragma once

void DS_FreeAll();
