// The C runtime time calls: the 1970..3000 range of splitting and
// normalisation, the shared record, the injected present and the wide
// formatter's conversion. Run under TZ=UTC.
#include "Shim/Kernel/Kernel_CTime.h"
#include "Shim/Kernel/Kernel_Fake.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Fixes the time zone for each test, so the local and the UTC calls must give the same answers and
// can share one list of expectations. The teardown drops an injected present even when an
// assertion ended the test early.
struct CTime : testing::Test {
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        // Changing the variable alone does not refresh the zone the C library has already loaded.
        tzset();
    }
    void TearDown() override { ShimFake_ClearCurrentTime(); }
    static tm Fields(int year, int month, int day, int hour, int minute, int second)
    {
        tm r{};
        // tm counts years from 1900 and months from 0: January 2024 becomes 124 and 0.
        r.tm_year = year - 1900;
        r.tm_mon = month - 1;
        r.tm_mday = day;
        r.tm_hour = hour;
        r.tm_min = minute;
        r.tm_sec = second;
        // A negative value leaves the daylight saving decision to the conversion.
        r.tm_isdst = -1;
        return r;
    }
};

TEST_F(CTime, SplittingRefusesTimesOutsideTheRange)
{
    for (tm* (*split)(const int64_t*) : {Crt_GmTime64, Crt_LocalTime64}) {
        const int64_t before = -1, first = 0, last = CRT_TIME64_MAX, after = CRT_TIME64_MAX + 1;
        EXPECT_EQ(split(&before), nullptr);
        EXPECT_EQ(split(&after), nullptr);
        EXPECT_EQ(split(nullptr), nullptr);
        const tm* r = split(&first);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->tm_year, 70);
        // 1 January 1970 was a Thursday, and Sunday counts as 0.
        EXPECT_EQ(r->tm_wday, 4);
        r = split(&last);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->tm_year + 1900, 3000);
        EXPECT_EQ(r->tm_mon, 11);
        EXPECT_EQ(r->tm_mday, 31);
        EXPECT_EQ(r->tm_hour * 3600 + r->tm_min * 60 + r->tm_sec, 86399);
    }
    // Both splits hand out the one record.
    const int64_t t = 86400;
    // The pointers are compared, not the fields: a later split overwrites an earlier result, so a
    // caller that needs both must copy the first.
    EXPECT_EQ(Crt_GmTime64(&t), Crt_LocalTime64(&t));
}

TEST_F(CTime, NormalisationAnswersMinusOneOutsideTheRange)
{
    for (int64_t (*make)(tm*) : {Crt_MkGmTime64, Crt_MkTime64}) {
        tm r = Fields(1970, 1, 1, 0, 0, 0);
        EXPECT_EQ(make(&r), 0);
        r = Fields(1969, 12, 31, 23, 59, 59);
        // This is also the plain arithmetic answer for one second before 1970, so the 3001 case
        // below is the one that tells a refusal from a calculation.
        EXPECT_EQ(make(&r), -1);
        r = Fields(3000, 12, 31, 23, 59, 59);
        EXPECT_EQ(make(&r), CRT_TIME64_MAX);
        r = Fields(3001, 1, 1, 0, 0, 0);
        EXPECT_EQ(make(&r), -1);
        // Fields out of range carry over, and the record is normalised.
        r = Fields(2024, 1, 31, 0, 0, 0);
        // This makes 31 February. 2024 is a leap year with 29 days in February, so two days carry
        // into March.
        r.tm_mon += 1;
        EXPECT_EQ(make(&r), 1709337600);  // 2 March 2024
        EXPECT_EQ(r.tm_mon, 2);
        EXPECT_EQ(r.tm_mday, 2);
        EXPECT_EQ(make(nullptr), -1);
    }
}

TEST_F(CTime, ThePresentCanBeInjected)
{
    ShimFake_SetCurrentTime(1715000000);
    int64_t out = 0;
    EXPECT_EQ(Crt_Time64(&out), 1715000000);
    EXPECT_EQ(out, 1715000000);
    ShimFake_ClearCurrentTime();
    const int64_t now = Crt_Time64(nullptr);
    EXPECT_GT(now, 1715000000);
    EXPECT_LE(now - static_cast<int64_t>(std::time(nullptr)), 1);
}

TEST_F(CTime, FormattingNarrowAndWide)
{
    const int64_t t = 1715000000;
    // Copied out of the shared record, so the formatting below does not depend on later splits.
    const tm r = *Crt_GmTime64(&t);
    char text[64];
    EXPECT_EQ(Crt_StrFTime(text, sizeof text, "%Y-%m-%d", &r), 10u);
    EXPECT_STREQ(text, "2024-05-06");
    EXPECT_EQ(Crt_WcsFTimeToMultibyte(text, sizeof text, "%H:%M:%S %Y", &r), 13u);
    EXPECT_STREQ(text, "12:53:20 2024");
    // Too small: nothing written but the terminator.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(Crt_StrFTime(small, sizeof small, "%Y-%m-%d", &r), 0u);
    EXPECT_EQ(small[0], 0);
    small[0] = 'x';
    EXPECT_EQ(Crt_WcsFTimeToMultibyte(small, sizeof small, "%Y-%m-%d", &r), 0u);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(Crt_WcsFTimeToMultibyte(text, sizeof text, "%Y", nullptr), 0u);
}

}  // namespace
