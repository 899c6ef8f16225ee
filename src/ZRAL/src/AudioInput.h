// Capture inputs: the names of the system's capture devices and the table
// of open inputs by handle. Main thread only; the devices fill their rings
// on their own threads.
#pragma once

#include <cstdint>

// Stops every capturing input and empties the table (at ZRAL_Quit).
void Audio_CloseInputs();
