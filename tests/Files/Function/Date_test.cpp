// The date built-ins under TZ=UTC in both time-zone modes: building and
// validating, the getters and their failure values before 1970, shifts
// that overflow through the runtime's normalisation, spans, comparisons
// (a date that cannot be split counts as 00:00:00), texts and today.
#include "Files/Function/Function_Time.h"
#include "Files/Support/Support_Date.h"
#include "Function_TestSupport.h"
#include "Shim/Kernel/Kernel_Fake.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// The tests run in a pinned UTC zone and start in the non-local mode. The time-zone mode and the
// fake clock outlive a test, so TearDown returns to local mode and clears the clock.
class DateTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        setenv("TZ", "UTC", 1);
        // The C runtime keeps its own copy of the zone, so tzset has to follow the change of TZ.
        tzset();
        if (Index("date_get_day") < 0)
            Date_RegisterFunctions();
        Date_SetLocalTime(false);
    }
    void TearDown() override
    {
        Date_SetLocalTime(true);
        ShimFake_ClearCurrentTime();
        BuiltinTest::TearDown();
    }
    static RValue R(double d) { return RValue::Real(d); }
    // Dates are built through the built-in under test, so most expected values are compared with
    // another date from the same routine. The literal for 1 January 1970 in CreateAndValidate ties
    // these values to a fixed number.
    static double Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
    {
        return CallReal("date_create_datetime", {R(y), R(mo), R(d), R(h), R(mi), R(s)});
    }
    static double Get(const char* name, double date) { return CallReal(name, {R(date)}); }
    static double Two(const char* name, double a, double b) { return CallReal(name, {R(a), R(b)}); }
    static std::string Text(const char* name, double date)
    {
        RValue r = Call(name, {R(date)});
        EXPECT_EQ(r.Kind(), VALUE_STRING) << name;
        const char* t = Value_StringText(&r);
        // A null text becomes an empty string, since building a std::string from null is
        // undefined.
        return t ? t : "";
    }
};

// The table is sampled at its first entry, its last at offset 42, and four places between. An
// entry inserted or removed in between shifts the later offsets and fails here.
TEST_F(DateTest, TheTableHoldsTheFortyThreeInOrder)
{
    const int32_t first = Index("date_current_datetime");
    ASSERT_GE(first, 0);
    EXPECT_EQ(Index("date_inc_year"), first + 3);
    EXPECT_EQ(Index("date_get_year"), first + 10);
    EXPECT_EQ(Index("date_year_span"), first + 22);
    EXPECT_EQ(Index("date_compare_datetime"), first + 29);
    EXPECT_EQ(Index("date_get_timezone"), first + 42);
}

TEST_F(DateTest, CreateAndValidate)
{
    // Midnight of 1 January 1970 is 25569 and the rest is half a second expressed in days, 0.5 /
    // 86400 = 0.00000578704. The literal is rounded, hence the comparison with a tolerance.
    EXPECT_DOUBLE_EQ(Make(1970, 1, 1), 25569.00000578704);
    // Out-of-range fields carry over: month 13 is January of the next year.
    EXPECT_EQ(Make(2024, 13, 1), Make(2025, 1, 1));
    // Day 0 is the day before the first, so 0 March 2024 is 29 February.
    EXPECT_EQ(Make(2024, 3, 0), Make(2024, 2, 29));
    EXPECT_TRUE(Reports().empty());

    // A date before 1970 is the one case here that reports, and its value is 0.0 instead of a
    // negative count.
    EXPECT_EQ(Make(1969, 12, 31), 0.0);
    EXPECT_EQ(Reports(), std::vector<std::string>{
                             "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"});

    struct Case {
        int y, mo, d, h, mi, s;
        double valid;
    };
    // Validation does not carry over as building does: month 13, day 0, second 60 and hour -1 are
    // all refused. 1900 is no leap year because it divides by 100 but not by 400, while 2000 is
    // one. 1 June 1969 is a real calendar day but lies before 1970.
    const Case cases[] = {
        {2024, 2, 29, 0, 0, 0, 1}, {2023, 2, 29, 0, 0, 0, 0}, {1969, 6, 1, 0, 0, 0, 0},
        {2024, 1, 1, 0, 0, 60, 0}, {2024, 1, 1, -1, 0, 0, 0}, {2024, 12, 31, 23, 59, 59, 1},
        {2000, 2, 29, 0, 0, 0, 1}, {1900, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0},
        {2024, 4, 31, 0, 0, 0, 0}, {-5, 1, 1, 0, 0, 0, 0},   {2024, 1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallReal("date_valid_datetime", {R(c.y), R(c.mo), R(c.d), R(c.h), R(c.mi), R(c.s)}), c.valid)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
}

TEST_F(DateTest, GettersAndFieldsOfTheYear)
{
    const double d = Make(2024, 3, 5, 13, 14, 15);  // a Tuesday
    EXPECT_EQ(Get("date_get_year", d), 2024);
    EXPECT_EQ(Get("date_get_month", d), 3);
    EXPECT_EQ(Get("date_get_day", d), 5);
    EXPECT_EQ(Get("date_get_hour", d), 13);
    EXPECT_EQ(Get("date_get_minute", d), 14);
    EXPECT_EQ(Get("date_get_second", d), 15);
    // Weekdays count from Sunday as 0, which makes Tuesday 2.
    EXPECT_EQ(Get("date_get_weekday", d), 2);
    // The day of the year counts from 1, giving 65, but the hour, minute and second counts use the
    // 64 full days already past: 64 * 24 + 13 = 1549 hours, then 1549 * 60 + 14 = 92954 minutes.
    EXPECT_EQ(Get("date_get_day_of_year", d), 31 + 29 + 5);
    EXPECT_EQ(Get("date_get_hour_of_year", d), (31 + 29 + 4) * 24 + 13);
    EXPECT_EQ(Get("date_get_minute_of_year", d), ((31 + 29 + 4) * 24 + 13) * 60 + 14);
    EXPECT_EQ(Get("date_get_second_of_year", d), (((31 + 29 + 4) * 24 + 13) * 60 + 14) * 60 + 15);
    EXPECT_EQ(Get("date_get_day_of_year", Make(2024, 1, 1)), 1);
    // Weeks count from 0. 6 January 2024 still lies in week 0, and the next day, a Sunday, opens
    // week 1.
    EXPECT_EQ(Get("date_get_week", Make(2024, 1, 6)), 0);
    EXPECT_EQ(Get("date_get_week", Make(2024, 1, 7)), 1);
    EXPECT_EQ(Get("date_days_in_month", Make(2024, 2, 10)), 29);
    EXPECT_EQ(Get("date_days_in_month", Make(2023, 2, 10)), 28);
    EXPECT_EQ(Get("date_days_in_year", d), 366);
    EXPECT_EQ(Get("date_leap_year", d), 1);
    EXPECT_EQ(Get("date_leap_year", Make(2100, 6, 1)), 0);
}

TEST_F(DateTest, BeforeNineteenSeventyNothingSplits)
{
    const double early = 20000.5;  // 1954
    struct Case {
        const char* name;
        double failure;
    };
    // The failure values are not uniform: plain fields give -1, the counts within the year give 0,
    // and the days in the year fall back to 365. Scripts may depend on each one, so they are
    // listed by name.
    const Case cases[] = {
        {"date_get_year", -1},       {"date_get_month", -1},        {"date_get_week", -1},
        {"date_get_day", -1},        {"date_get_hour", -1},         {"date_get_minute", -1},
        {"date_get_second", -1},     {"date_get_weekday", -1},      {"date_get_day_of_year", 0},
        {"date_get_hour_of_year", 0}, {"date_get_minute_of_year", 0}, {"date_get_second_of_year", 0},
        {"date_date_of", -1},        {"date_time_of", -1},          {"date_days_in_month", 0},
        {"date_days_in_year", 365},  {"date_leap_year", 0},         {"date_is_today", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.name, early), c.failure) << c.name;
    EXPECT_EQ(Two("date_inc_day", early, 1), -1);
    // 0.01 of a day is 14.4 minutes, so this value lies just under the 1970 limit of 25569.
    EXPECT_EQ(Get("date_get_year", 25568.99), -1);
    // Far past the runtime's range and NaN fail alike.
    EXPECT_EQ(Get("date_get_year", 1e300), -1);
    EXPECT_EQ(Get("date_get_year", std::nan("")), -1);
    for (const char* name : {"date_datetime_string", "date_date_string", "date_time_string"})
        EXPECT_EQ(Text(name, early), "invalid time") << name;
    // None of these failures reports, unlike building a date before 1970.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DateTest, ShiftsOverflowThroughNormalisation)
{
    // 31 January plus a month is 31 February, which runs on past the month's end: three days over
    // in 2023 gives 3 March, and two days over in 2024 gives 2 March. The day is not clamped to
    // the end of February.
    EXPECT_EQ(Two("date_inc_month", Make(2023, 1, 31), 1), Make(2023, 3, 3));
    EXPECT_EQ(Two("date_inc_month", Make(2024, 1, 31), 1), Make(2024, 3, 2));
    EXPECT_EQ(Two("date_inc_year", Make(2024, 2, 29), 1), Make(2025, 3, 1));
    EXPECT_EQ(Two("date_inc_week", Make(2024, 12, 30), 1), Make(2025, 1, 6));
    EXPECT_EQ(Two("date_inc_day", Make(2024, 2, 28), 2), Make(2024, 3, 1));
    EXPECT_EQ(Two("date_inc_hour", Make(2024, 1, 1, 23), 2), Make(2024, 1, 2, 1));
    // Amounts may be negative: 00:59 less 60 minutes is minute -1, which borrows back into the
    // previous year.
    EXPECT_EQ(Two("date_inc_minute", Make(2024, 1, 1, 0, 59), -60), Make(2023, 12, 31, 23, 59));
    EXPECT_EQ(Two("date_inc_second", Make(2024, 1, 1), 86400), Make(2024, 1, 2));
    // A huge amount stays within the record's integers.
    Two("date_inc_week", Make(2024, 1, 1), 2147483647.0);
    const double d = Make(2024, 5, 6, 13, 14, 15);
    EXPECT_EQ(Get("date_date_of", d), Make(2024, 5, 6));
    // The time of day alone is kept as that time on 1 January 1970, the earliest day that can be
    // split.
    EXPECT_EQ(Get("date_time_of", d), Make(1970, 1, 1, 13, 14, 15));
}

TEST_F(DateTest, SpansAndComparisons)
{
    // A year span is measured in units of 365.25 days and a month in a twelfth of that, 30.4375
    // days, so this distance comes out as exactly 1 and 12. Spans ignore the order of their
    // arguments, which the swapped calls check.
    const double a = Make(2020, 1, 1), b = a + 365.25;
    EXPECT_DOUBLE_EQ(Two("date_month_span", a, b), 12.0);
    EXPECT_DOUBLE_EQ(Two("date_month_span", b, a), 12.0);
    EXPECT_DOUBLE_EQ(Two("date_year_span", b, a), 1.0);
    EXPECT_DOUBLE_EQ(Two("date_week_span", a, a + 14), 2.0);
    EXPECT_DOUBLE_EQ(Two("date_day_span", b, a), 365.25);
    EXPECT_DOUBLE_EQ(Two("date_day_span", a, b), 365.25);
    EXPECT_DOUBLE_EQ(Two("date_hour_span", a, a - 0.5), 12.0);
    EXPECT_DOUBLE_EQ(Two("date_minute_span", a, a + 1), 1440.0);
    EXPECT_DOUBLE_EQ(Two("date_second_span", a, a + 1), 86400.0);

    EXPECT_EQ(Two("date_compare_datetime", b, a), 1);
    EXPECT_EQ(Two("date_compare_datetime", a, a), 0);
    EXPECT_EQ(Two("date_compare_datetime", a, b), -1);
    // Whole day counts, truncated.
    EXPECT_EQ(Two("date_compare_date", 45000.9, 45000.1), 0);
    // Only 0.01 of a day lies between these two, yet they fall on different whole days, so the
    // first counts as later.
    EXPECT_EQ(Two("date_compare_date", 45001.0, 45000.99), 1);
    EXPECT_EQ(Two("date_compare_date", 45000.2, 45001.7), -1);
    // Times of day across different days.
    EXPECT_EQ(Two("date_compare_time", Make(2024, 1, 1, 12), Make(2030, 6, 1, 11, 59, 59)), 1);
    EXPECT_EQ(Two("date_compare_time", Make(2024, 1, 1, 12), Make(2030, 6, 1, 12)), 0);
    // A date that cannot be split counts as 00:00:00.
    EXPECT_EQ(Two("date_compare_time", 20000.75, Make(2024, 1, 1)), 0);
    EXPECT_EQ(Two("date_compare_time", 20000.75, Make(2024, 1, 1, 0, 0, 1)), -1);
    EXPECT_EQ(Two("date_compare_time", Make(2024, 1, 1, 0, 0, 1), 20000.75), 1);
}

TEST_F(DateTest, TimeZoneAndToday)
{
    Date_SetLocalTime(true);
    // The built-in uses 0 for local time and 1 for UTC. Setting it returns 0 either way, so the
    // result says nothing about the mode before.
    EXPECT_EQ(CallReal("date_get_timezone", {}), 0);
    EXPECT_EQ(CallReal("date_set_timezone", {R(1)}), 0);
    EXPECT_EQ(CallReal("date_get_timezone", {}), 1);
    // The built-in and the C++ switch share one state.
    EXPECT_FALSE(Date_IsLocalTime());
    EXPECT_EQ(CallReal("date_set_timezone", {R(0)}), 0);
    EXPECT_EQ(CallReal("date_get_timezone", {}), 0);
    // Local time under TZ=UTC builds the same dates.
    EXPECT_DOUBLE_EQ(Make(1970, 1, 1), 25569.00000578704);

    ShimFake_SetCurrentTime(1715000000);  // 2024-05-06 12:53:20 UTC
    // The clock value gets the same half second as a built date.
    EXPECT_DOUBLE_EQ(CallReal("date_current_datetime", {}), (1715000000 + 0.5) / 86400 + 25569);
    // Only year, month and day count: 23:59 is later than the faked 12:53 but still today, while
    // the same day and month of 2023 is not.
    EXPECT_EQ(Get("date_is_today", Make(2024, 5, 6, 23, 59)), 1);
    EXPECT_EQ(Get("date_is_today", Make(2024, 5, 7)), 0);
    EXPECT_EQ(Get("date_is_today", Make(2023, 5, 6)), 0);
}

TEST_F(DateTest, TextsUnderTheLocale)
{
    const double d = Make(2024, 5, 6, 13, 14, 15);
    // The texts follow the locale, so only their parts that every locale
    // shows are checked.
    for (const char* name : {"date_datetime_string", "date_date_string", "date_time_string"}) {
        const std::string text = Text(name, d);
        EXPECT_FALSE(text.empty()) << name;
        // A failed conversion also yields a text, so a non-empty string alone would not show
        // success.
        EXPECT_NE(text, "invalid time") << name;
    }
    EXPECT_NE(Text("date_time_string", d).find("13"), std::string::npos);
    EXPECT_NE(Text("date_time_string", d).find("14"), std::string::npos);
}

}  // namespace
