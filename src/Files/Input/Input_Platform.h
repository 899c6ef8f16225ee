// The platform's small answers and hooks: the OS type, orientation (none
// on a desktop) and the start-up, shutdown and game-load hooks, empty here.
#pragma once

#include <cstdint>

// os_type of this platform, also the platform code of controller mappings.
constexpr int32_t OS_TYPE_THIS = 0;
inline int32_t OS_GetType() { return OS_TYPE_THIS; }
inline int32_t OS_LockOrientation() { return 0; }
inline void IO_SetOrientation() {}
inline void PlatformMisc_Startup() {}
inline void PlatformMisc_Shutdown() {}
inline void PlatformMisc_Cleanup() {}
// Case-insensitive (ASCII) comparison of at most n characters: 0 when
// equal, else the sign of the first difference.
int32_t Str_CompareNoCaseN(const char* a, const char* b, int32_t n);
