// System information for scripts and the runner: the machine identifier,
// the OS version, the locale's language and region, the display DPI and
// the adapter facts of os_get_info. Main thread.
#pragma once

#include <cstdint>

// The machine GUID as UTF-8 in a new memory-manager block, or a copy of
// "NOT SUPPORTED" when the machine has none; the caller frees it.
char* OS_GetMachineGuid();
// major * 65536 + minor of the kernel release ("6.1.0-18-amd64" is
// 393217); -1 when it cannot be read.
int32_t OS_GetVersion();
// ISO 639 language and ISO 3166 region of the user's locale ("de_AT.UTF-8"
// gives "de" and "AT"; none, "C" or "POSIX" give "en" and "US"). The text
// lives in a buffer of the routine (at most 15 bytes), valid until the next
// call.
const char* OS_GetLanguage();
const char* OS_GetRegion();
// The display's DPI, 96 when the system gives none.
float OS_GetDpiX();
float OS_GetDpiY();
// A new ds_map of the adapter facts and the device pointers, under the
// data-structure lock; its index.
int32_t OS_GetInfoMap();
