// Shutdown of the data structures. A recorded call (Base_CallLog.h) until
// the data-structure pools free themselves. Main thread only.
#pragma once

void DS_FreeAll();
