/*
 * Picks the C runtime's local or UTC conversion from one static flag at each split, so setting it
 * affects later splits.
 */
#include "Files/Support/Support_Date.h"

#include "Shim/Kernel/Kernel_CTime.h"

#include <ctime>

namespace {
bool s_localTime = true;
}  // namespace

tm* Date_Split(int64_t seconds) { return s_localTime ? Crt_LocalTime64(&seconds) : Crt_GmTime64(&seconds); }
tm* Date_GetCurrentTime() { return Date_Split(Crt_Time64(nullptr)); }
bool Date_IsLocalTime() { return s_localTime; }
void Date_SetLocalTime(bool local) { s_localTime = local; }
