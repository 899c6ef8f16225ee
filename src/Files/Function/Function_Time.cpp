// The time-source and date built-ins. Sources reach scripts as
// "time_source" references whose index is the id; the readers also take a
// plain number. Ids handed back by get_parent and get_children are plain
// numbers. Dates are reals (Function_Time.h) split and built by the C
// runtime's calls (Kernel_CTime.h), which refuse times before 1970.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_TimeSource.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_Time.h"
#include "Files/Support/Support_Date.h"
#include "Shim/Kernel/Kernel_CTime.h"

#include <climits>
#include <cmath>
#include <ctime>
#include <limits>
#include <vector>

namespace {

// The reference tag shared by all sources, those made by call_later included, so SourceArg reads
// either sort.
constexpr uint32_t kTimeSourceRef = 0x08000005;

// Turns a script argument into a source id. Of the callers here, only time_source_exists asks for
// the lenient reading.
int32_t SourceArg(RValue* args, int i, bool lenient = false)
{
    return Arg_GetRefChecked(args, i, kTimeSourceRef, nullptr, true, lenient);
}

// The four to seven arguments of create and reconfigure after the first:
// period, units, callback [, args [, reps [, expiry]]].
struct SourceConfiguration {
    double period;
    int32_t units;
    // callback and arguments point into the caller's argument array, so this struct must not
    // outlive the built-in call that filled it. A null arguments means that none were given.
    const RValue* callback;
    const RValue* arguments = nullptr;
    int64_t repetitions = 1;
    int32_t expiry = 1;
};

SourceConfiguration ReadConfiguration(int argc, RValue* args)
{
    // Reads up to args[3] without a test, so callers must have checked for at least four
    // arguments. The fields not listed keep their defaults: no arguments, one repetition and
    // expiry 1. Each later argument is read only if it was passed.
    SourceConfiguration c{Arg_GetReal(args, 1), Arg_GetInt32(args, 2), &args[3]};
    if (argc >= 5)
        c.arguments = &args[4];
    if (argc >= 6)
        c.repetitions = Arg_GetInt64(args, 5);
    if (argc >= 7)
        c.expiry = Arg_GetInt32(args, 6);
    return c;
}

// -1 reads as undefined (an unlimited source's remaining repetitions too).
void RealOrUndefined(RValue& result, double value)
{
    // Only exactly -1 is converted. A getter that reports "no parent" or "no such value" as -1
    // thus reaches the script as undefined.
    if (value == -1.0)
        result.kind = VALUE_UNDEFINED;
    else
        result.FromReal(value);
}

void Undefined(RValue& result) { result.kind = VALUE_UNDEFINED; }

void TimeSourceCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The count is tested here because the function is registered with -1, and ReadConfiguration
    // relies on it.
    if (argc < 4 || argc > 7) {
        Error_Report("time_source_create: 4-7 arguments are required");
        result.FromReal(-1.0);
        return;
    }
    const int32_t parent = SourceArg(args, 0);
    const SourceConfiguration c = ReadConfiguration(argc, args);
    const int32_t id = TimeSource_Create(parent, c.period, c.units, *c.callback, c.arguments, c.repetitions, c.expiry);
    result = RValue::Ref(kTimeSourceRef, id);
}

void TimeSourceDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Undefined(result);
    if (argc < 1)
        return;
    const int32_t id = SourceArg(args, 0);
    // The second argument is optional. When it is given and true, the whole tree goes, and
    // otherwise the single-source call is used.
    if (argc > 1 && Arg_GetBool(args, 1))
        TimeSource_DestroyTree(id);
    else
        TimeSource_Destroy(id);
}

// The action is a template argument, so each control becomes a plain function of its own that
// Function_Add can take. The result is undefined whatever the action does.
template <void (*Action)(int32_t)>
void TimeSourceControl(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Undefined(result);
    Action(SourceArg(args, 0));
}

void TimeSourceReconfigure(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set before the count test, so a wrong count also returns undefined, where time_source_create
    // returns -1.
    Undefined(result);
    if (argc < 4 || argc > 7) {
        Error_Report("time_source_reconfigure: 4-7 arguments are required");
        return;
    }
    const int32_t id = SourceArg(args, 0);
    const SourceConfiguration c = ReadConfiguration(argc, args);
    TimeSource_Reconfigure(id, c.period, c.units, *c.callback, c.arguments, c.repetitions, c.expiry);
}

// T has to be the getter's exact return type for the pointer to match. All values pass through a
// double, which holds whole numbers exactly up to 2^53.
template <typename T, T (*Getter)(int32_t)>
void TimeSourceGetter(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RealOrUndefined(result, double(Getter(SourceArg(args, 0))));
}

void TimeSourceGetChildren(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::vector<CTimeSource*>* children = TimeSource_GetChildren(SourceArg(args, 0));
    // Without a child list the result is left as it came in.
    if (!children)
        return;
    // ids holds the values and items the pointers that the array builder wants. Both get their
    // full size at once, so ids does not reallocate and the pointers into it stay good until the
    // call below.
    std::vector<RValue> ids(children->size());
    std::vector<RValue*> items(children->size());
    for (size_t i = 0; i < children->size(); ++i) {
        ids[i].FromReal(double((*children)[i]->id));
        items[i] = &ids[i];
    }
    ValueArray_FromValues(&result, nullptr, int32_t(items.size()), items.data());
}

void TimeSourceExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FromBool(TimeSource_Exists(SourceArg(args, 0, true)));
}

// Beats per minute and seconds per beat are each 60 over the other.
void TempoConversion(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x = Arg_GetReal(args, 0);
    // 120 beats per minute give 0.5 seconds and 0.5 gives 120 back, so one function serves both
    // built-ins. Zero, negative numbers and NaN fail the comparison and give infinity.
    result.FromReal(x > 0.0 ? 60.0 / x : std::numeric_limits<double>::infinity());
}

void CallLater(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Too few arguments give the plain number -1 without a report. Otherwise the result is a
    // source reference that call_cancel accepts.
    if (argc < 3) {
        result.FromReal(-1.0);
        return;
    }
    const double period = Arg_GetReal(args, 0);
    const int32_t units = Arg_GetInt32(args, 1);
    // The fourth argument is optional, and without it the call does not repeat.
    const bool repeat = argc >= 4 && Arg_GetBool(args, 3);
    result = RValue::Ref(kTimeSourceRef, TimeSource_CallLater(period, units, args[2], repeat));
}

void CallCancel(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Undefined(result);
    TimeSource_CallCancel(SourceArg(args, 0));
}

}  // namespace

// Functions registered with -1 take a varying number of arguments and test argc themselves. The
// others index args without a test, so their registered count has to cover the highest argument
// they read.
void TimeSource_RegisterFunctions()
{
    Function_Add("time_source_create", TimeSourceCreate, -1, true);
    Function_Add("time_source_destroy", TimeSourceDestroy, -1, true);
    Function_Add("time_source_start", TimeSourceControl<TimeSource_Start>, 1, true);
    Function_Add("time_source_stop", TimeSourceControl<TimeSource_Stop>, 1, true);
    Function_Add("time_source_pause", TimeSourceControl<TimeSource_Pause>, 1, true);
    Function_Add("time_source_resume", TimeSourceControl<TimeSource_Resume>, 1, true);
    Function_Add("time_source_reset", TimeSourceControl<TimeSource_Reset>, 1, true);
    Function_Add("time_source_reconfigure", TimeSourceReconfigure, -1, true);
    Function_Add("time_source_get_period", TimeSourceGetter<double, TimeSource_GetPeriod>, 1, true);
    Function_Add("time_source_get_reps_completed", TimeSourceGetter<int64_t, TimeSource_GetRepsCompleted>, 1, true);
    Function_Add("time_source_get_reps_remaining", TimeSourceGetter<int64_t, TimeSource_GetRepsRemaining>, 1, true);
    Function_Add("time_source_get_units", TimeSourceGetter<int32_t, TimeSource_GetUnits>, 1, true);
    Function_Add("time_source_get_time_remaining", TimeSourceGetter<double, TimeSource_GetTimeRemaining>, 1, true);
    Function_Add("time_source_get_state", TimeSourceGetter<int32_t, TimeSource_GetState>, 1, true);
    Function_Add("time_source_get_parent", TimeSourceGetter<int32_t, TimeSource_GetParent>, 1, true);
    Function_Add("time_source_get_children", TimeSourceGetChildren, 1, true);
    Function_Add("time_source_exists", TimeSourceExists, 1, true);
    Function_Add("time_seconds_to_bpm", TempoConversion, 1, true);
    Function_Add("time_bpm_to_seconds", TempoConversion, 1, true);
    Function_Add("call_later", CallLater, -1, true);
    Function_Add("call_cancel", CallCancel, 1, true);
}

// ---- Dates ----

namespace {

// The date number of 1 January 1970. Dates count days, so 25570.5 is noon on 2 January 1970.
constexpr double kUnixEpochDate = 25569.0;
constexpr double kSecondsPerDay = 86400.0;
// February has its ordinary length here. DaysInMonth adds the leap day, so code should go through
// that function.
constexpr int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// 2024 and 2000 are leap years, while 2023 and 1900 are not.
bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0); }

// The month counts from 0 and is used as an array index without a test, so the caller must keep it
// within 0 to 11.
int32_t DaysInMonth(int64_t year, int32_t month0)
{
    return month0 == 1 && IsLeapYear(year) ? 29 : kMonthDays[month0];
}

// Truncated toward zero; a date too far out for 64 bits (or NaN) gives a
// time no split accepts.
int64_t DateToSeconds(double date)
{
    const double s = (date - kUnixEpochDate) * kSecondsPerDay;
    // The bounds lie just inside the 64-bit range, because converting a double outside that range
    // is undefined. NaN fails both comparisons and ends up at -1 as well.
    return s > -9.2e18 && s < 9.2e18 ? static_cast<int64_t>(s) : -1;
}
// The half second guards the way back, where DateToSeconds cuts off the fraction. Second 1 is
// stored as 1.5 seconds, and a tiny rounding error still leaves 1. Without it, 0.9999999 would
// become 0.
double SecondsToDate(int64_t t) { return (static_cast<double>(t) + 0.5) / kSecondsPerDay + kUnixEpochDate; }

// The returned record may be reused by the next split, so callers read or copy it before splitting
// again.
tm* SplitDate(double date) { return Date_Split(DateToSeconds(date)); }
// Turns a record into seconds in local time or UTC, as the current setting says. Fields out of
// range are carried over, as in the C library's mktime, which the shifts below depend on. -1 means
// the time was refused.
int64_t Normalise(tm* record) { return Date_IsLocalTime() ? Crt_MkTime64(record) : Crt_MkGmTime64(record); }

// Record fields are plain ints, so sums made in 64 bits are held at the nearest limit instead of
// wrapping round.
int32_t ClampInt(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// The record's own fields into Date_SecondsIntoYear; dayOffset 1 makes
// 1 January day 1.
int32_t SecondsIntoYearOf(const tm& r, int32_t dayOffset)
{
    // The record counts years from 1900 and months from 0, so both are adjusted. On 1 January at
    // 10:00, offset 0 gives 36000 seconds. Offset 1 gives 122400, which divided by 86400 is day 1.
    return Date_SecondsIntoYear(r.tm_year + 1900, r.tm_mon + 1, r.tm_mday + dayOffset, r.tm_hour, r.tm_min, r.tm_sec);
}

void DateCurrentDatetime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FromReal(SecondsToDate(Crt_Time64(nullptr)));
}

void DateCreateDatetime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    tm r{};
    const int32_t year = Arg_GetInt32(args, 0);
    // A year below 1900 counts as 1900.
    r.tm_year = year - 1900 < 0 ? 0 : year - 1900;
    // The subtraction is done in 64 bits so the smallest int cannot overflow. The month is not
    // checked for range: month 13 of 2023 is carried into January 2024.
    r.tm_mon = ClampInt(int64_t(Arg_GetInt32(args, 1)) - 1);
    r.tm_mday = Arg_GetInt32(args, 2);
    r.tm_hour = Arg_GetInt32(args, 3);
    r.tm_min = Arg_GetInt32(args, 4);
    r.tm_sec = Arg_GetInt32(args, 5);
    // A negative value leaves it to the runtime to work out whether daylight saving applies on
    // that date.
    r.tm_isdst = -1;
    // Stands as the result if the conversion is refused, so failure here reads as 0 and not as -1.
    result.FromReal(0.0);
    const int64_t t = Normalise(&r);
    if (t == -1) {
        Error_Report("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
        return;
    }
    result.FromReal(SecondsToDate(t));
}

void DateValidDatetime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t year = Arg_GetInt32(args, 0);
    const int32_t month = Arg_GetInt32(args, 1);
    const int32_t day = Arg_GetInt32(args, 2);
    // As an unsigned number a negative value becomes very large, -1 being 4294967295, so the
    // single upper test below turns it away too.
    const uint32_t hour = static_cast<uint32_t>(Arg_GetInt32(args, 3));
    const uint32_t minute = static_cast<uint32_t>(Arg_GetInt32(args, 4));
    const uint32_t second = static_cast<uint32_t>(Arg_GetInt32(args, 5));
    // The month is tested before DaysInMonth is called, and && stops there, so the month table is
    // never read outside its 12 entries. 29 February passes for 2024 and fails for 2023.
    bool valid = year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month - 1) &&
                 hour < 24 && minute < 60 && second < 60;
    result.FromReal(valid ? 1.0 : 0.0);
}

// Which field a shift moves, and by how many of it per unit.
template <int tm::*Field, int Scale>
void DateIncrement(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    tm* split = SplitDate(Arg_GetReal(args, 0));
    const int32_t amount = Arg_GetInt32(args, 1);
    if (split == nullptr) {
        result.FromReal(-1.0);
        return;
    }
    // The shift works on a copy, leaving the runtime's record alone.
    tm r = *split;
    // Only one field moves, and Normalise carries the excess. Two weeks after the 28th sets day
    // 42, which rolls into the next month. One month after 31 January 2023 sets 31 February, which
    // becomes 3 March.
    r.*Field = ClampInt(int64_t(r.*Field) + int64_t(amount) * Scale);
    // The shift may cross a daylight saving change, so the flag from the old date is dropped and
    // worked out again.
    r.tm_isdst = -1;
    result.FromReal(SecondsToDate(Normalise(&r)));
}

// A getter of one value of the split record, with the failure value.
template <int (*Read)(const tm&), int Failure>
void DateGetter(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const tm* r = SplitDate(Arg_GetReal(args, 0));
    // The failure value is part of the registration, since the getters do not share one.
    result.FromReal(r != nullptr ? Read(*r) : Failure);
}

int ReadYear(const tm& r) { return r.tm_year + 1900; }
int ReadMonth(const tm& r) { return r.tm_mon + 1; }
int ReadDay(const tm& r) { return r.tm_mday; }
int ReadHour(const tm& r) { return r.tm_hour; }
int ReadMinute(const tm& r) { return r.tm_min; }
int ReadSecond(const tm& r) { return r.tm_sec; }
int ReadWeekday(const tm& r) { return r.tm_wday; }
// Counts from 1: 1 February is day 32. The hour, minute and second counts below start from 0, so
// they use offset 0.
int ReadDayOfYear(const tm& r) { return SecondsIntoYearOf(r, 1) / 86400; }
int ReadHourOfYear(const tm& r) { return SecondsIntoYearOf(r, 0) / 3600; }
int ReadMinuteOfYear(const tm& r) { return SecondsIntoYearOf(r, 0) / 60; }
int ReadSecondOfYear(const tm& r) { return SecondsIntoYearOf(r, 0); }
int ReadDaysInMonth(const tm& r) { return DaysInMonth(r.tm_year + 1900, r.tm_mon); }
int ReadDaysInYear(const tm& r) { return IsLeapYear(r.tm_year + 1900) ? 366 : 365; }
int ReadLeapYear(const tm& r) { return IsLeapYear(r.tm_year + 1900) ? 1 : 0; }

void DateGetWeek(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const tm* r = SplitDate(Arg_GetReal(args, 0));
    // The day of the year divided by 7 and rounded down, without regard to weekdays. 1 to 6
    // January are week 0, 7 January starts week 1, and the last days of December are week 52.
    result.FromReal(r != nullptr ? std::floor(double(SecondsIntoYearOf(*r, 1) / 86400) / 7.0) : -1.0);
}

// |d1 - d2| * Multiply / Divide: no calendar is consulted.
template <int Multiply, int Divide100>
void DateSpan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Template arguments are whole numbers here, so the divisor is given in hundredths: 36525
    // stands for 365.25 days. A distance of 730.5 days is 2 years, or 24 months with Multiply 12.
    // The order of the dates does not matter, and the fraction is kept.
    const double distance = std::fabs(Arg_GetReal(args, 0) - Arg_GetReal(args, 1));
    result.FromReal(distance * Multiply / (Divide100 / 100.0));
}

// If either value is NaN, both tests fail and the result is -1.
int Compare(double a, double b) { return a > b ? 1 : a == b ? 0 : -1; }

void DateCompareDatetime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FromReal(Compare(Arg_GetReal(args, 0), Arg_GetReal(args, 1)));
}

// Truncated as the conversion instruction does (out of range: INT32_MIN).
int32_t DayCount(double d) { return d >= -2147483648.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : INT32_MIN; }

void DateCompareDate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Only whole days are compared, so 45000.2 and 45000.9 are equal. No record is split, so the
    // time zone setting plays no part.
    result.FromReal(Compare(DayCount(Arg_GetReal(args, 0)), DayCount(Arg_GetReal(args, 1))));
}

// A date that cannot be split has no record to read: its time of day
// counts as 00:00:00.
int32_t TimeOfDay(const tm* r) { return r != nullptr ? (r->tm_hour * 60 + r->tm_min) * 60 + r->tm_sec : 0; }

void DateCompareTime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t first = TimeOfDay(SplitDate(Arg_GetReal(args, 0)));  // read before the second split
    const int32_t second = TimeOfDay(SplitDate(Arg_GetReal(args, 1)));
    // Compares seconds since midnight, so 08:00 on a later day still comes before 09:00 on an
    // earlier one.
    result.FromReal(Compare(first, second));
}

void DateDateOf(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    tm* split = SplitDate(Arg_GetReal(args, 0));
    if (split == nullptr) {
        result.FromReal(-1.0);
        return;
    }
    tm r = *split;
    // Midnight is set in the record and converted back under the same zone setting, so the result
    // is the start of that day as the setting sees it.
    r.tm_hour = r.tm_min = r.tm_sec = 0;
    r.tm_isdst = -1;
    result.FromReal(SecondsToDate(Normalise(&r)));
}

void DateTimeOf(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    tm* split = SplitDate(Arg_GetReal(args, 0));
    if (split == nullptr) {
        result.FromReal(-1.0);
        return;
    }
    tm r = *split;
    // The time of day is moved to 1 January 1970, year 70 counted from 1900 and a Thursday, which
    // is weekday 4. Under UTC, 06:00 on any day gives 25569.25 plus the half second that
    // SecondsToDate adds.
    r.tm_year = 70;
    r.tm_mon = 0;
    r.tm_mday = 1;
    r.tm_wday = 4;
    r.tm_yday = 0;
    r.tm_isdst = -1;
    result.FromReal(SecondsToDate(Normalise(&r)));
}

constexpr size_t kTextBytes = 1024;

template <bool Wide>
void DateText(RValue& result, RValue* args, const char* format)
{
    const tm* r = SplitDate(Arg_GetReal(args, 0));
    // A date that cannot be split yields a fixed text, so the result is a string on either path.
    if (r == nullptr) {
        Value_InitString(&result, "invalid time");
        return;
    }
    char text[kTextBytes];
    // Wide picks one of two runtime formatters at compile time. Both fill the same buffer from the
    // same format and record.
    if (Wide)
        Crt_WcsFTimeToMultibyte(text, sizeof text, format, r);
    else
        Crt_StrFTime(text, sizeof text, format, r);
    Value_InitString(&result, text);
}

// The formats are the C library's locale-dependent ones: %c for date and time, %x for the date and
// %X for the time.
void DateDatetimeString(RValue& result, CInstance*, CInstance*, int, RValue* args) { DateText<true>(result, args, "%c"); }
void DateDateString(RValue& result, CInstance*, CInstance*, int, RValue* args) { DateText<false>(result, args, "%x"); }
void DateTimeString(RValue& result, CInstance*, CInstance*, int, RValue* args) { DateText<true>(result, args, "%X"); }

void DateIsToday(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FromReal(0.0);
    const tm* r = SplitDate(Arg_GetReal(args, 0));
    if (r == nullptr)
        return;
    // The fields are copied out before the current time is fetched, since that call may reuse the
    // record r points to. The day compared is the day of the year.
    const int year = r->tm_year, month = r->tm_mon, day = r->tm_yday;
    const tm* now = Date_GetCurrentTime();
    if (now != nullptr && now->tm_year == year && now->tm_mon == month && now->tm_yday == day)
        result.FromReal(1.0);
}

void DateSetTimezone(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // 0 selects local time and any other number UTC. date_get_timezone therefore returns 1 after a
    // script has set 5. The setting is shared, so it also changes how the date built-ins convert
    // from here on.
    Date_SetLocalTime(Arg_GetInt32(args, 0) == 0);
    result.FromReal(0.0);
}

void DateGetTimezone(RValue& result, CInstance*, CInstance*, int, RValue*) { result.FromReal(Date_IsLocalTime() ? 0.0 : 1.0); }

}  // namespace

int32_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    // A negative year gives 0 whatever the other fields hold.
    if (year < 0)
        return 0;
    int64_t days = 0;
    // Adds the lengths of the months before the given one, which counts from 1. For 1 March 2024
    // that is 31 + 29 = 60 days, and so 5184000 seconds at midnight. The second bound keeps the
    // table index below 12 for larger months.
    for (int32_t m = 0; m < month - 1 && m < 12; ++m)
        days += DaysInMonth(year, m);
    // The day counts from 1, hence the subtraction. The terms are summed in 64 bits and narrowed
    // only at the end; a full leap year is 31622400 seconds and fits easily.
    const int64_t s = (days + day - 1) * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 + second;
    return static_cast<int32_t>(s);
}


// The date functions do not test argc, so the counts given here must match the arguments they
// read.
void Date_RegisterFunctions()
{
    Function_Add("date_current_datetime", DateCurrentDatetime, 0, true);
    Function_Add("date_create_datetime", DateCreateDatetime, 6, true);
    Function_Add("date_valid_datetime", DateValidDatetime, 6, true);
    Function_Add("date_inc_year", DateIncrement<&tm::tm_year, 1>, 2, true);
    Function_Add("date_inc_month", DateIncrement<&tm::tm_mon, 1>, 2, true);
    // A week is a shift of the day field by 7 per unit, so it needs no field of its own.
    Function_Add("date_inc_week", DateIncrement<&tm::tm_mday, 7>, 2, true);
    Function_Add("date_inc_day", DateIncrement<&tm::tm_mday, 1>, 2, true);
    Function_Add("date_inc_hour", DateIncrement<&tm::tm_hour, 1>, 2, true);
    Function_Add("date_inc_minute", DateIncrement<&tm::tm_min, 1>, 2, true);
    Function_Add("date_inc_second", DateIncrement<&tm::tm_sec, 1>, 2, true);
    Function_Add("date_get_year", DateGetter<ReadYear, -1>, 1, true);
    Function_Add("date_get_month", DateGetter<ReadMonth, -1>, 1, true);
    Function_Add("date_get_week", DateGetWeek, 1, true);
    Function_Add("date_get_day", DateGetter<ReadDay, -1>, 1, true);
    Function_Add("date_get_hour", DateGetter<ReadHour, -1>, 1, true);
    Function_Add("date_get_minute", DateGetter<ReadMinute, -1>, 1, true);
    Function_Add("date_get_second", DateGetter<ReadSecond, -1>, 1, true);
    Function_Add("date_get_weekday", DateGetter<ReadWeekday, -1>, 1, true);
    // The counts into the year fail with 0, while the plain fields above fail with -1, which none
    // of them can hold for a valid date.
    Function_Add("date_get_day_of_year", DateGetter<ReadDayOfYear, 0>, 1, true);
    Function_Add("date_get_hour_of_year", DateGetter<ReadHourOfYear, 0>, 1, true);
    Function_Add("date_get_minute_of_year", DateGetter<ReadMinuteOfYear, 0>, 1, true);
    Function_Add("date_get_second_of_year", DateGetter<ReadSecondOfYear, 0>, 1, true);
    // Years and months use an average year of 365.25 days, so one calendar year of 365 days
    // measures slightly less than 1.
    Function_Add("date_year_span", DateSpan<1, 36525>, 2, true);
    Function_Add("date_month_span", DateSpan<12, 36525>, 2, true);
    Function_Add("date_week_span", DateSpan<1, 700>, 2, true);
    Function_Add("date_day_span", DateSpan<1, 100>, 2, true);
    Function_Add("date_hour_span", DateSpan<24, 100>, 2, true);
    Function_Add("date_minute_span", DateSpan<1440, 100>, 2, true);
    Function_Add("date_second_span", DateSpan<86400, 100>, 2, true);
    Function_Add("date_compare_datetime", DateCompareDatetime, 2, true);
    Function_Add("date_compare_date", DateCompareDate, 2, true);
    Function_Add("date_compare_time", DateCompareTime, 2, true);
    Function_Add("date_date_of", DateDateOf, 1, true);
    Function_Add("date_time_of", DateTimeOf, 1, true);
    Function_Add("date_datetime_string", DateDatetimeString, 1, true);
    Function_Add("date_date_string", DateDateString, 1, true);
    Function_Add("date_time_string", DateTimeString, 1, true);
    Function_Add("date_days_in_month", DateGetter<ReadDaysInMonth, 0>, 1, true);
    // A date that cannot be split reports an ordinary year of 365 days, and date_leap_year agrees
    // by answering 0.
    Function_Add("date_days_in_year", DateGetter<ReadDaysInYear, 365>, 1, true);
    Function_Add("date_leap_year", DateGetter<ReadLeapYear, 0>, 1, true);
    Function_Add("date_is_today", DateIsToday, 1, true);
    Function_Add("date_set_timezone", DateSetTimezone, 1, true);
    Function_Add("date_get_timezone", DateGetTimezone, 0, true);
}
