// The C runtime time calls over glibc, with the Windows runtime's range.
#include "Shim/Kernel/Kernel_CTime.h"

#include "Shim/Kernel/posix/Kernel_Internal.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <cwchar>

namespace {

constexpr size_t kWideChars = 1024;

// One record for both splits, as the Windows runtime keeps it per thread.
thread_local tm t_record;

// Also turns away the -1 that mktime and timegm give on failure, so the make calls need no
// separate error check.
bool InRange(int64_t t) { return t >= 0 && t <= CRT_TIME64_MAX; }

}  // namespace

int64_t Crt_Time64(int64_t* out)
{
    // INT64_MIN stands for no injected time; any other value, zero and negatives included,
    // replaces the real clock.
    int64_t now = g_KernelInjectedTime.load(std::memory_order_relaxed);
    if (now == INT64_MIN)
        now = static_cast<int64_t>(std::time(nullptr));
    if (out != nullptr)
        *out = now;
    return now;
}

tm* Crt_LocalTime64(const int64_t* time)
{
    if (time == nullptr || !InRange(*time))
        return nullptr;
    const time_t t = static_cast<time_t>(*time);
    // The result points into the calling thread's one record, so the next split on this thread,
    // local or UTC, overwrites it.
    return localtime_r(&t, &t_record);
}

tm* Crt_GmTime64(const int64_t* time)
{
    if (time == nullptr || !InRange(*time))
        return nullptr;
    const time_t t = static_cast<time_t>(*time);
    return gmtime_r(&t, &t_record);
}

int64_t Crt_MkTime64(tm* record)
{
    if (record == nullptr)
        return -1;
    // mktime normalises the fields in place: 32 January becomes 1 February in the caller's record.
    const int64_t t = static_cast<int64_t>(mktime(record));
    return InRange(t) ? t : -1;
}

int64_t Crt_MkGmTime64(tm* record)
{
    if (record == nullptr)
        return -1;
    record->tm_isdst = 0;  // UTC has no daylight saving
    const int64_t t = static_cast<int64_t>(timegm(record));
    return InRange(t) ? t : -1;
}

size_t Crt_StrFTime(char* out, size_t size, const char* format, const tm* record)
{
    if (out == nullptr || size == 0)
        return 0;
    out[0] = 0;
    if (format == nullptr || record == nullptr)
        return 0;
    const size_t n = std::strftime(out, size, format, record);
    // Zero means the text did not fit or was empty. The buffer's content is unspecified when it
    // did not fit, so it is made an empty string.
    if (n == 0)
        out[0] = 0;
    return n;
}

size_t Crt_WcsFTimeToMultibyte(char* out, size_t size, const char* format, const tm* record)
{
    if (out == nullptr || size == 0)
        return 0;
    out[0] = 0;
    if (format == nullptr || record == nullptr)
        return 0;
    // The formats are ASCII: widened byte by byte.
    wchar_t wideFormat[64];
    size_t i = 0;
    // Takes at most 63 characters, leaving the last element for the terminator. The cast through
    // unsigned char keeps bytes above 127 from turning negative.
    for (; format[i] != 0 && i + 1 < sizeof wideFormat / sizeof wideFormat[0]; ++i)
        wideFormat[i] = static_cast<wchar_t>(static_cast<unsigned char>(format[i]));
    wideFormat[i] = 0;
    wchar_t wide[kWideChars];
    if (std::wcsftime(wide, kWideChars, wideFormat, record) == 0)
        return 0;
    const size_t n = std::wcstombs(out, wide, size);
    // wcstombs gives -1 for a character the locale cannot encode, and writes no terminator when
    // the bytes fill the buffer: 8 bytes into a size of 8 return 8. Both end as an empty string.
    if (n == static_cast<size_t>(-1) || n >= size) {
        out[0] = 0;
        return 0;
    }
    return n;
}
