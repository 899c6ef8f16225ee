// Shutdown of the buffer table. A recorded call (Base_CallLog.h) until the
// buffer table frees its buffers itself. Main thread only.
#pragma once

void Buffer_FreeAll();
