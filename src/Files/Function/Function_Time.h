// Dates as scripts see them: a real counting days since 30 December 1899
// 00:00 UTC (1 January 1970 is 25569.0), split into calendar fields in
// local time or in UTC as the process-wide time-zone flag says (the split
// and the flag: Support_Date.h). Main thread only: the split record is shared.
#pragma once

#include <cstdint>

// Seconds from 1 January 00:00 of year to the fields (month 1..12, day
// from 1); 0 for a negative year.
int32_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

// The 43 date_* built-ins in their table order.
void Date_RegisterFunctions();
