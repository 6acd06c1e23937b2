// Date and time functions (part of the "Misc.." group).
//
// A date is a real: days since 30 December 1899 00:00, the fraction being the
// time of day; day 25569 is 1 January 1970 00:00 UTC. Taking a date apart and
// building one follow the time-zone setting (local time or UTC), except the
// adding functions, which always work in UTC, and the current-date functions.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_ScriptError.h"
#include "Code/Code_Args.h"
#include "Function/Function_Services.h"
#include "Platform/Platform_Time.h"

#include <locale.h>
#include <cmath>
#include <cstdint>
#include <ctime>

namespace
{
// Both constants tie the date scale to Unix seconds: SecondsToDate and DateToSeconds must use the
// same pair, or a date would not survive the trip there and back.
constexpr double kUnixEpochDay = 25569.0;
constexpr double kSecondsPerDay = 86400.0;

// Half a second is added so that the truncation in DateToSeconds gives back the same second from
// 1970 on. Second 1 becomes 1.5 / 86400 + 25569; going back yields about 1.5, cut to 1. Without
// the half, rounding in the division could yield 0.9999999 and lose a second.
double SecondsToDate(int64_t t)
{
    return (static_cast<double>(t) + 0.5) / kSecondsPerDay + kUnixEpochDay;
}

// The fraction of a second is dropped, not rounded: day 25569.5 is 0.5 * 86400 = second 43200.
// Dates before day 25569 give negative seconds, which the callers treat differently: DateText
// refuses them, BreakDown passes them on.
int64_t DateToSeconds(double date)
{
    return Real_TruncInt64((date - kUnixEpochDay) * kSecondsPerDay);
}

// A calendar field: the sum held inside the int range, so no field overflows
// (the conversion then refuses the date).
int ClampField(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
}

// False when the C library cannot express the moment, for instance when the year does not fit an
// int; the record must not be read then. The _r variants fill the caller's own record, which lets
// F_DateIsToday hold two at the same time.
bool BreakDown(int64_t seconds, bool utc, struct tm* out)
{
    const time_t t = static_cast<time_t>(seconds);
    return (utc ? gmtime_r(&t, out) : localtime_r(&t, out)) != nullptr;
}

// The date taken apart under the setting; false when it cannot be.
bool DateApart(double date, struct tm* out)
{
    return BreakDown(DateToSeconds(date), g_DateUTC, out);
}

// Takes the full year, not tm_year, so callers add 1900 first. 2024 and 2000 are leap years, 2023
// and 1900 are not.
bool IsLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month counts from 0, as tm_mon does: year 2024, month 1 gives 29. A month outside 0 to 11
// gives 0 instead of reading past the table.
int DaysInMonth(int64_t year, int month0)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month0 < 0 || month0 > 11) return 0;
    return month0 == 1 && IsLeapYear(year) ? 29 : kDays[month0];
}

// The record back to seconds under the setting (or in UTC); out-of-range
// fields carry over. A date before 1970 is refused as a fatal error.
double MakeDate(struct tm* record, bool utc)
{
    // -1 lets mktime work out whether daylight saving applies on that day. The creating functions
    // pass a zeroed record, and a 0 here would claim standard time, putting summer dates an hour
    // off in zones that change their clocks.
    record->tm_isdst = -1;
    // Both calls normalise the record: 30 February 2023 becomes 2 March, and month 13 becomes
    // January of the next year.
    const time_t t = utc ? timegm(record) : mktime(record);
    // Both conversions report failure as -1, so a year too large to convert ends here as well.
    // Under local time the limit is still 1970 in UTC: one hour east of it, midnight on 1 January
    // 1970 is second -3600 and is refused.
    if (t < 0)
    {
        VM_Error("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
        return 0.0;
    }
    return SecondsToDate(static_cast<int64_t>(t));
}

// Adds an amount to one field of the date taken apart in UTC.
enum class Field
{
    Year,
    Month,
    Day,
    Hour,
    Minute,
    Second
};

// The sum is made in 64 bits, clamped, and left to timegm to normalise. One month after 31 January
// 2023 is "31 February", which becomes 3 March; one year after 29 February 2024 is 1 March 2025.
// Working in UTC keeps each day at 24 hours, so adding days never shifts the time of day. Unlike
// MakeDate, results before 1970 are not refused.
void AddToField(SValue* result, int argc, const SValue* args, Field field, int64_t amount)
{
    const double date = Arg_Real(argc, args, 0);
    struct tm record;
    if (!BreakDown(DateToSeconds(date), true, &record))
    {
        // A date that cannot be taken apart comes back unchanged, with nothing added.
        Value_SetReal(result, date);
        return;
    }
    switch (field)
    {
        case Field::Year:
            record.tm_year = ClampField(record.tm_year + amount);
            break;
        case Field::Month:
            record.tm_mon = ClampField(record.tm_mon + amount);
            break;
        case Field::Day:
            record.tm_mday = ClampField(record.tm_mday + amount);
            break;
        case Field::Hour:
            record.tm_hour = ClampField(record.tm_hour + amount);
            break;
        case Field::Minute:
            record.tm_min = ClampField(record.tm_min + amount);
            break;
        case Field::Second:
            record.tm_sec = ClampField(record.tm_sec + amount);
            break;
    }
    // UTC has no daylight saving. The date went through whole seconds, so the result lies on a
    // half second whatever fraction the argument had.
    record.tm_isdst = 0;
    Value_SetReal(result, SecondsToDate(static_cast<int64_t>(timegm(&record))));
}

// The days of the months before the record's month plus the days before its day.
int32_t DayOfYear0(const struct tm& record)
{
    // tm_year counts from 1900, while DaysInMonth needs the full year to find leap years.
    const int64_t year = static_cast<int64_t>(record.tm_year) + 1900;
    int32_t days = 0;
    // tm_mon counts from 0, so the loop adds only the months already over. For 1 March 2023 that
    // is 31 + 28, plus 1 - 1 days, giving 59; in 2024 it gives 60.
    for (int m = 0; m < record.tm_mon && m < 12; ++m)
        days += DaysInMonth(year, m);
    return days + record.tm_mday - 1;
}

// Counts from 0 at midnight on 1 January: 01:00 on 2 January is 86400 + 3600 = 90000. A whole leap
// year is 31622400 seconds, well inside 32 bits.
int32_t SecondOfYear(const struct tm& record)
{
    return DayOfYear0(record) * 86400 + record.tm_hour * 3600 + record.tm_min * 60 + record.tm_sec;
}

// A field of the date taken apart under the setting, 0 when it cannot be.
template <typename Get> void DatePart(SValue* result, int argc, const SValue* args, Get get)
{
    struct tm record;
    // When the date cannot be taken apart nothing is written, so the 0 is whatever the result held
    // on entry. Every getter built on this template shares that behaviour.
    if (DateApart(Arg_Real(argc, args, 0), &record)) Value_SetReal(result, get(record));
}

// The factor is the number of units in a day, and the order of the two dates does not matter.
// Dates 1.5 days apart with factor 24 give 36. The result keeps its fraction; whole units are not
// counted.
void Span(SValue* result, int argc, const SValue* args, double factor)
{
    Value_SetReal(result, std::fabs(Arg_Real(argc, args, 0) - Arg_Real(argc, args, 1)) * factor);
}

// Gives 1, 0 or -1 for later, equal or earlier. Equality is exact, with no tolerance, and a NaN on
// either side fails both tests and gives -1.
void Compare(SValue* result, double a, double b)
{
    Value_SetReal(result, a > b ? 1.0 : a == b ? 0.0 : -1.0);
}

// The sign is kept: -1.25 gives -0.25. This matches std::trunc, so the date part and the time part
// of a value add up to the value again.
inline double Fraction(double d)
{
    double whole;
    return std::modf(d, &whole);
}

// The date as text in the user's default locale; "invalid time" for a date that
// cannot be taken apart (those before 1970 included).
void DateText(SValue* result, int argc, const SValue* args, const char* format)
{
    const int64_t seconds = DateToSeconds(Arg_Real(argc, args, 0));
    struct tm record;
    // The sign is tested separately because gmtime_r and localtime_r accept seconds before 1970
    // and would produce a text for them.
    if (seconds < 0 || !BreakDown(seconds, g_DateUTC, &record))
    {
        Value_SetString(result, "invalid time");
        return;
    }
    char text[1024];
    const size_t n = strftime_l(text, sizeof text, format, &record, Function_UserLocale());
    // strftime_l returns 0 when the text does not fit and leaves the buffer undefined; the
    // terminator then goes to position 0 and the result is an empty string.
    text[n < sizeof text ? n : 0] = 0;
    Value_SetString(result, text);
}

// Every argument a real without a fractional part.
bool WholeReals(int argc, const SValue* args, int count)
{
    // The count comes first, so the loop reads only arguments that were passed. NaN fails because
    // it differs from itself; an infinity gets through and is turned away by the range tests of
    // ValidDate and ValidTime.
    if (argc != count) return false;
    for (int i = 0; i < count; ++i)
        if (!Arg_IsReal(argc, args, i) || Arg_Real(argc, args, i) != std::trunc(Arg_Real(argc, args, i)))
            return false;
    return true;
}

bool ValidDate(double year, double month, double day)
{
    // The ranges are tested before the casts below, so year and month are known to fit their
    // integer types. The lower limit of 1970 agrees with the dates MakeDate accepts.
    if (!(year >= 1970 && year < 1e9 && month >= 1 && month <= 12)) return false;
    // The last day depends on the year: 29 February passes for 2024 and fails for 2023.
    return day >= 1 && day <= DaysInMonth(static_cast<int64_t>(year), static_cast<int>(month) - 1);
}

bool ValidTime(double hour, double minute, double second)
{
    // Second 60 is not accepted, so a leap second counts as invalid.
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}
} // namespace

// The three give the same full date and time, whatever the setting.
void F_DateCurrentDatetime(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(result, SecondsToDate(static_cast<int64_t>(std::time(nullptr))));
}

void F_DateCreateDatetime(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    struct tm record = {};
    // The year is rounded, but the other five parts are truncated: 2023.6 means 2024, while month
    // 2.7 means 2. F_DateCreateDate rounds all of its parts, so the two can differ on fractional
    // arguments.
    const int64_t year = static_cast<int64_t>(Arg_Rounded(argc, args, 0)) - 1900;
    // Years before 1900 are held at 1900, which MakeDate refuses unless the other fields carry the
    // date forward to 1970 or later.
    record.tm_year = ClampField(year < 0 ? 0 : year);
    // Widened to 64 bits before the subtraction, so the smallest int cannot overflow; ClampField
    // brings it back into range.
    record.tm_mon = ClampField(static_cast<int64_t>(Arg_Truncated(argc, args, 1)) - 1);
    record.tm_mday = Arg_Truncated(argc, args, 2);
    record.tm_hour = Arg_Truncated(argc, args, 3);
    record.tm_min = Arg_Truncated(argc, args, 4);
    record.tm_sec = Arg_Truncated(argc, args, 5);
    Value_SetReal(result, MakeDate(&record, g_DateUTC));
}

void F_DateCreateDate(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // The zeroed record makes the time midnight, local or UTC according to the setting.
    struct tm record = {};
    record.tm_year = ClampField(static_cast<int64_t>(Arg_Rounded(argc, args, 0)) - 1900);
    record.tm_mon = ClampField(static_cast<int64_t>(Arg_Rounded(argc, args, 1)) - 1);
    record.tm_mday = Arg_Rounded(argc, args, 2);
    Value_SetReal(result, MakeDate(&record, g_DateUTC));
}

// A time without a date is that time of day 0: the rounded parts as a
// fraction of a day (carrying over like the other fields).
void F_DateCreateTime(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // The products are made in doubles, so large hours or minutes cannot overflow an int. 6:30:00
    // is 23400 seconds, or 0.2708333 of a day. No half second is added as in SecondsToDate, so
    // 6:00:00 is exactly 0.25.
    const double seconds = static_cast<double>(Arg_Rounded(argc, args, 0)) * 3600.0 +
                           static_cast<double>(Arg_Rounded(argc, args, 1)) * 60.0 +
                           Arg_Rounded(argc, args, 2);
    Value_SetReal(result, seconds / kSecondsPerDay);
}

void F_DateValidDatetime(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // WholeReals runs first and stops the chain, so the six values are read only when all six are
    // present and whole. Parts are not carried over here: day 31 of April is invalid, although
    // F_DateCreateDatetime would turn it into 1 May.
    Value_SetReal(result,
                  WholeReals(argc, args, 6) &&
                      ValidDate(Arg_Real(argc, args, 0), Arg_Real(argc, args, 1), Arg_Real(argc, args, 2)) &&
                      ValidTime(Arg_Real(argc, args, 3), Arg_Real(argc, args, 4), Arg_Real(argc, args, 5)));
}

void F_DateValidDate(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result,
                  WholeReals(argc, args, 3) &&
                      ValidDate(Arg_Real(argc, args, 0), Arg_Real(argc, args, 1), Arg_Real(argc, args, 2)));
}

void F_DateValidTime(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result,
                  WholeReals(argc, args, 3) &&
                      ValidTime(Arg_Real(argc, args, 0), Arg_Real(argc, args, 1), Arg_Real(argc, args, 2)));
}

void F_DateIncYear(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    AddToField(result, argc, args, Field::Year, Arg_Rounded(argc, args, 1));
}

void F_DateIncMonth(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    AddToField(result, argc, args, Field::Month, Arg_Rounded(argc, args, 1));
}

void F_DateIncWeek(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // Widened before the multiplication, so a large number of weeks cannot overflow an int. Two
    // weeks are added as 14 days.
    AddToField(result, argc, args, Field::Day, static_cast<int64_t>(Arg_Rounded(argc, args, 1)) * 7);
}

void F_DateIncDay(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // The number of days is truncated, while the other adding functions round: 1.9 adds one day
    // here but two hours in F_DateIncHour.
    AddToField(result, argc, args, Field::Day, Arg_Truncated(argc, args, 1));
}

void F_DateIncHour(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    AddToField(result, argc, args, Field::Hour, Arg_Rounded(argc, args, 1));
}

void F_DateIncMinute(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    AddToField(result, argc, args, Field::Minute, Arg_Rounded(argc, args, 1));
}

void F_DateIncSecond(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    AddToField(result, argc, args, Field::Second, Arg_Rounded(argc, args, 1));
}

void F_DateGetYear(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    DatePart(result, argc, args, [](const struct tm& r) { return r.tm_year + 1900.0; });
}

void F_DateGetMonth(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    DatePart(result, argc, args, [](const struct tm& r) { return r.tm_mon + 1.0; });
}

// Week 0 holds 1 to 7 January.
void F_DateGetWeek(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // tm_yday counts from 0, and the integer division drops the rest: 8 January is 7 / 7 = week 1,
    // and 31 December is week 52. Weeks therefore start on the weekday of 1 January, not on a
    // fixed one.
    DatePart(result, argc, args, [](const struct tm& r) { return static_cast<double>(r.tm_yday / 7); });
}

void F_DateGetDay(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    DatePart(result, argc, args, [](const struct tm& r) { return static_cast<double>(r.tm_mday); });
}

void F_DateGetHour(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    DatePart(result, argc, args, [](const struct tm& r) { return static_cast<double>(r.tm_hour); });
}

void F_DateGetMinute(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    DatePart(result, argc, args, [](const struct tm& r) { return static_cast<double>(r.tm_min); });
}

void F_DateGetSecond(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    DatePart(result, argc, args, [](const struct tm& r) { return static_cast<double>(r.tm_sec); });
}

// Sunday is 0 and Saturday is 6, as in tm_wday.
void F_DateGetWeekday(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    DatePart(result, argc, args, [](const struct tm& r) { return static_cast<double>(r.tm_wday); });
}

// 1 January is day 1; hours, minutes and seconds of the year count from 0.
void F_DateGetDayOfYear(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    DatePart(result, argc, args, [](const struct tm& r) { return DayOfYear0(r) + 1.0; });
}

void F_DateGetHourOfYear(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // The integer division counts completed hours: 01:59 on 2 January is second 93540, hour 25.
    DatePart(result, argc, args,
             [](const struct tm& r) { return static_cast<double>(SecondOfYear(r) / 3600); });
}

void F_DateGetMinuteOfYear(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    DatePart(result, argc, args,
             [](const struct tm& r) { return static_cast<double>(SecondOfYear(r) / 60); });
}

void F_DateGetSecondOfYear(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    DatePart(result, argc, args, [](const struct tm& r) { return static_cast<double>(SecondOfYear(r)); });
}

// The span follows from the day count alone and does not look at the calendar: 365 days apart
// gives 365 * 0.00273785 = 0.9993, just short of 1.
void F_DateYearSpan(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Span(result, argc, args, 0.0027378507871321013);
}

// Here too the calendar plays no part: 30 days apart gives about 0.986 and 31 days about 1.018,
// whichever months lie between.
void F_DateMonthSpan(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Span(result, argc, args, 0.03285420944558522);
}

void F_DateWeekSpan(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Span(result, argc, args, 0.14285714285714285);
}

// The same distance as Span with factor 1, but the arguments are read through Arg_GetReal where
// the other spans use Arg_Real. Keep that difference in mind before folding this into Span.
void F_DateDaySpan(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const double a = Arg_GetReal(argc, args, 0), b = Arg_GetReal(argc, args, 1);
    Value_SetReal(result, a > b ? a - b : b - a);
}

void F_DateHourSpan(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Span(result, argc, args, 24.0);
}

void F_DateMinuteSpan(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Span(result, argc, args, 1440.0);
}

void F_DateSecondSpan(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Span(result, argc, args, 86400.0);
}

void F_DateCompareDatetime(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Compare(result, Arg_Real(argc, args, 0), Arg_Real(argc, args, 1));
}

// The whole part of a date changes at midnight UTC, so this compares UTC days even when the
// setting is local time. F_DateIsToday, by contrast, follows the setting.
void F_DateCompareDate(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Compare(result, std::trunc(Arg_Real(argc, args, 0)), std::trunc(Arg_Real(argc, args, 1)));
}

// Only the time of day counts: 100.25 against 200.75 gives -1, and so does 200.25 against 100.75.
void F_DateCompareTime(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Compare(result, Fraction(Arg_Real(argc, args, 0)), Fraction(Arg_Real(argc, args, 1)));
}

void F_DateDateOf(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, std::trunc(Arg_Real(argc, args, 0)));
}

void F_DateTimeOf(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Fraction(Arg_Real(argc, args, 0)));
}

void F_DateDatetimeString(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // %c is the locale's date and time together; the two functions below use %x for the date alone
    // and %X for the time alone.
    DateText(result, argc, args, "%c");
}

void F_DateDateString(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    DateText(result, argc, args, "%x");
}

void F_DateTimeString(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    DateText(result, argc, args, "%X");
}

void F_DateDaysInMonth(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    DatePart(result, argc, args,
             [](const struct tm& r)
             { return static_cast<double>(DaysInMonth(r.tm_year + 1900LL, r.tm_mon)); });
}

void F_DateDaysInYear(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    DatePart(result, argc, args,
             [](const struct tm& r) { return IsLeapYear(r.tm_year + 1900LL) ? 366.0 : 365.0; });
}

void F_DateLeapYear(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    DatePart(result, argc, args,
             [](const struct tm& r) { return IsLeapYear(r.tm_year + 1900LL) ? 1.0 : 0.0; });
}

void F_DateIsToday(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // Both moments are taken apart under the same setting, so "today" begins at local or UTC
    // midnight accordingly. If either fails, the result is left untouched.
    struct tm record, today;
    if (!DateApart(Arg_Real(argc, args, 0), &record)) return;
    if (!BreakDown(static_cast<int64_t>(std::time(nullptr)), g_DateUTC, &today)) return;
    Value_SetReal(result, record.tm_year == today.tm_year && record.tm_mon == today.tm_mon &&
                              record.tm_yday == today.tm_yday);
}

void F_DateSetTimezone(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // Any value that does not round to 0 selects UTC. Dates already held by a script keep their
    // numbers; only the way they are taken apart or built changes from here on.
    g_DateUTC = Arg_Rounded(argc, args, 0) != 0;
}

void F_DateGetTimezone(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(result, g_DateUTC ? 1.0 : 0.0);
}

// The last number is the argument count, one more than the highest index the handler reads. Keep
// both in step when a handler gains an argument; the validity functions also compare argc with it
// through WholeReals.
void InitDateFunctions()
{
    Function_Add("date_current_datetime", F_DateCurrentDatetime, 0);
    Function_Add("date_current_date", F_DateCurrentDatetime, 0);
    Function_Add("date_current_time", F_DateCurrentDatetime, 0);
    Function_Add("date_create_datetime", F_DateCreateDatetime, 6);
    Function_Add("date_create_date", F_DateCreateDate, 3);
    Function_Add("date_create_time", F_DateCreateTime, 3);
    Function_Add("date_valid_datetime", F_DateValidDatetime, 6);
    Function_Add("date_valid_date", F_DateValidDate, 3);
    Function_Add("date_valid_time", F_DateValidTime, 3);
    Function_Add("date_inc_year", F_DateIncYear, 2);
    Function_Add("date_inc_month", F_DateIncMonth, 2);
    Function_Add("date_inc_week", F_DateIncWeek, 2);
    Function_Add("date_inc_day", F_DateIncDay, 2);
    Function_Add("date_inc_hour", F_DateIncHour, 2);
    Function_Add("date_inc_minute", F_DateIncMinute, 2);
    Function_Add("date_inc_second", F_DateIncSecond, 2);
    Function_Add("date_get_year", F_DateGetYear, 1);
    Function_Add("date_get_month", F_DateGetMonth, 1);
    Function_Add("date_get_week", F_DateGetWeek, 1);
    Function_Add("date_get_day", F_DateGetDay, 1);
    Function_Add("date_get_hour", F_DateGetHour, 1);
    Function_Add("date_get_minute", F_DateGetMinute, 1);
    Function_Add("date_get_second", F_DateGetSecond, 1);
    Function_Add("date_get_weekday", F_DateGetWeekday, 1);
    Function_Add("date_get_day_of_year", F_DateGetDayOfYear, 1);
    Function_Add("date_get_hour_of_year", F_DateGetHourOfYear, 1);
    Function_Add("date_get_minute_of_year", F_DateGetMinuteOfYear, 1);
    Function_Add("date_get_second_of_year", F_DateGetSecondOfYear, 1);
    Function_Add("date_year_span", F_DateYearSpan, 2);
    Function_Add("date_month_span", F_DateMonthSpan, 2);
    Function_Add("date_week_span", F_DateWeekSpan, 2);
    Function_Add("date_day_span", F_DateDaySpan, 2);
    Function_Add("date_hour_span", F_DateHourSpan, 2);
    Function_Add("date_minute_span", F_DateMinuteSpan, 2);
    Function_Add("date_second_span", F_DateSecondSpan, 2);
    Function_Add("date_compare_datetime", F_DateCompareDatetime, 2);
    Function_Add("date_compare_date", F_DateCompareDate, 2);
    Function_Add("date_compare_time", F_DateCompareTime, 2);
    Function_Add("date_date_of", F_DateDateOf, 1);
    Function_Add("date_time_of", F_DateTimeOf, 1);
    Function_Add("date_datetime_string", F_DateDatetimeString, 1);
    Function_Add("date_date_string", F_DateDateString, 1);
    Function_Add("date_time_string", F_DateTimeString, 1);
    Function_Add("date_days_in_month", F_DateDaysInMonth, 1);
    Function_Add("date_days_in_year", F_DateDaysInYear, 1);
    Function_Add("date_leap_year", F_DateLeapYear, 1);
    Function_Add("date_is_today", F_DateIsToday, 1);
    Function_Add("date_set_timezone", F_DateSetTimezone, 1);
    Function_Add("date_get_timezone", F_DateGetTimezone, 0);
}
