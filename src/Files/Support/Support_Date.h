// The clock split into calendar fields, in local time or in UTC as the
// process-wide time-zone flag says (date_set_timezone writes it). Main
// thread only: the split record is the C runtime's shared one.
#pragma once

#include <cstdint>

struct tm;

// The seconds since 1970 split with the flag's conversion; the runtime's
// shared record, valid until the next split (null if out of range).
tm* Date_Split(int64_t seconds);
// The current time, split the same way.
tm* Date_GetCurrentTime();
// True: local time (the start-up setting); false: UTC.
bool Date_IsLocalTime();
void Date_SetLocalTime(bool local);
