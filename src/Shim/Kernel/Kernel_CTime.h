// The C runtime's time calls on 64-bit times, as the Windows runtime has
// them: splitting and normalisation refuse times before 1970-01-01 00:00:00
// UTC or after 3000-12-31 23:59:59 UTC (glibc would accept both), and the
// wide formatter's text arrives converted to the current multibyte
// encoding. The record type is the standard library's struct tm; callers
// that read its fields include <ctime>.
#pragma once

#include <cstddef>
#include <cstdint>

struct tm;

// 3000-12-31 23:59:59 UTC, the last second the runtime splits.
constexpr int64_t CRT_TIME64_MAX = 32535215999;

// Now in whole seconds since 1970 UTC (the tests' injected time when set);
// also stored through out when it is not null.
int64_t Crt_Time64(int64_t* out);
// The split record, shared by both calls and valid until the next split
// on this thread; null outside the range.
tm* Crt_LocalTime64(const int64_t* time);
tm* Crt_GmTime64(const int64_t* time);
// Normalise the record in place and answer its time (mktime, _mkgmtime);
// -1 when the result lies outside the range.
int64_t Crt_MkTime64(tm* record);
int64_t Crt_MkGmTime64(tm* record);
// strftime under the current locale: the length written, 0 (out empty)
// when it does not fit.
size_t Crt_StrFTime(char* out, size_t size, const char* format, const tm* record);
// wcsftime into 1024 wide characters, then the text converted to the
// current multibyte encoding into out; 0 (out empty) when either fails.
size_t Crt_WcsFTimeToMultibyte(char* out, size_t size, const char* format, const tm* record);
