// Shutdown of the buffer table: destroys every buffer and clears every
// slot (shutdown and game change, after the jobs holding buffers ended).
#pragma once

void Buffer_FreeAll();
