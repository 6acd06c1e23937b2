// The date functions from script source, in UTC and in local time under two
// time zones given as TZ rules (so no zone files are needed). Expected dates
// are computed here from seconds since 1970: (t + 0.5) / 86400 + 25569.
#include "Function_Fixture.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace
{
// 25569 is the day number of 1 January 1970. For 946728000 seconds the quotient is 10957.5 days,
// so the date is 36526.5 plus half a second. That half second keeps the value in the middle of its
// second, where a small rounding error cannot tip it into the second before.
double DateOf(int64_t seconds)
{
    return (static_cast<double>(seconds) + 0.5) / 86400.0 + 25569.0;
}

// Sets TZ (and the locale variables) for one test and restores them.
class ZoneGuard
{
  public:
    // The old values must be read before setenv replaces them. The guard has to outlive each
    // script call that depends on the zone.
    explicit ZoneGuard(const char* zone)
    {
        Save("TZ", &m_tz);
        Save("LC_ALL", &m_lcAll);
        setenv("TZ", zone, 1);
        setenv("LC_ALL", "C", 1);
        // Makes the C library read TZ again; changing the environment alone need not affect
        // conversions to local time.
        tzset();
    }
    ~ZoneGuard()
    {
        Restore("TZ", m_tz);
        Restore("LC_ALL", m_lcAll);
        tzset();
    }

  private:
    // Puts '=' before a value that exists, so that unset and set-to-empty stay distinct: an unset
    // TZ is saved as "", an empty one as "=", and UTC0 as "=UTC0".
    static void Save(const char* name, std::string* out)
    {
        const char* v = std::getenv(name);
        *out = v != nullptr ? std::string(1, '=') + v : "";
    }
    // Reverses Save: an empty string means the variable did not exist and is removed again,
    // otherwise the text after the '=' goes back.
    static void Restore(const char* name, const std::string& saved)
    {
        if (saved.empty())
            unsetenv(name);
        else
            setenv(name, saved.c_str() + 1, 1);
    }
    std::string m_tz, m_lcAll;
};

// The expression is pasted between "return " and ";", so it must be a single script expression. A
// comparison that holds returns 1.
struct Case
{
    const char* expression;
    double expected;
};
} // namespace

TEST_F(FunctionTest, DatesInUtc)
{
    ZoneGuard zone("UTC0");
    const double noon2000 = DateOf(946728000); // 2000-01-01 12:00:00 UTC
    // Out-of-range parts carry over when a date is created (month 13 is next January, day 0 the
    // last day of the month before), but the date_valid functions refuse them. Fractions are
    // dropped on creation and refused by validation. date_inc_day cuts 1.9 to 1 and -1.9 to -1,
    // while date_inc_hour takes 1.5 as 2. Second 60 * 86400 + 1 follows from 31 + 29 full days
    // before 1 March 2000. Weeks count from 0, so 8 January is the first day of week 1.
    const std::vector<Case> cases = {
        {"date_create_datetime(2000, 1, 1, 12, 0, 0)", noon2000},
        {"date_create_datetime(2000.4, 1.9, 1.9, 12.9, 0, 0)", noon2000},
        {"date_create_date(2000, 13, 1) == date_create_date(2001, 1, 1)", 1},
        {"date_create_date(2000, 3, 0) == date_create_date(2000, 2, 29)", 1},
        {"date_get_hour(date_create_datetime(2000, 1, 1, 12, 0, 0))", 12},
        {"date_get_year(date_create_date(1999, 12, 31))", 1999},
        {"date_get_month(date_create_date(1999, 12, 31))", 12},
        {"date_get_weekday(date_create_date(2000, 1, 1))", 6},
        {"date_valid_date(2012, 2, 29)", 1},
        {"date_valid_date(2013, 2, 29)", 0},
        {"date_valid_date(1969, 1, 1)", 0},
        {"date_valid_date(2000, 0, 1)", 0},
        {"date_valid_date(2000, 1, 1.5)", 0},
        {"date_valid_date(2000, '1', 1)", 0},
        {"date_valid_time(23, 59, 59)", 1},
        {"date_valid_time(24, 0, 0)", 0},
        {"date_valid_time(12.5, 0, 0)", 0},
        {"date_valid_time(-1, 0, 0)", 0},
        {"date_valid_datetime(2000, 2, 29, 23, 59, 59)", 1},
        {"date_valid_datetime(2100, 2, 29, 0, 0, 0)", 0},
        // 31 January plus a month carries over into March.
        {"date_inc_month(date_create_date(2013, 1, 31), 1) == date_create_date(2013, 3, 3)", 1},
        {"date_inc_month(date_create_date(2012, 1, 31), 1) == date_create_date(2012, 3, 2)", 1},
        {"date_inc_year(date_create_date(2012, 2, 29), 1) == date_create_date(2013, 3, 1)", 1},
        {"date_inc_week(date_create_date(2000, 1, 1), 1.4) == date_create_date(2000, 1, 8)", 1},
        {"date_inc_day(date_create_date(2000, 1, 1), 1.9) == date_create_date(2000, 1, 2)", 1},
        {"date_inc_day(date_create_date(2000, 1, 1), -1.9) == date_create_date(1999, 12, 31)", 1},
        {"date_inc_hour(date_create_date(2000, 1, 1), 1.5) == date_create_datetime(2000, 1, 1, 2, 0, 0)", 1},
        {"date_inc_minute(date_create_date(2000, 1, 1), 90) == date_create_datetime(2000, 1, 1, 1, 30, 0)",
         1},
        {"date_inc_second(date_create_date(2000, 1, 1), -1) == date_create_datetime(1999, 12, 31, 23, 59, "
         "59)",
         1},
        {"date_get_day_of_year(date_create_date(2000, 1, 1))", 1},
        {"date_get_day_of_year(date_create_date(2000, 12, 31))", 366},
        {"date_get_hour_of_year(date_create_datetime(2000, 1, 1, 5, 0, 0))", 5},
        {"date_get_minute_of_year(date_create_datetime(2000, 1, 2, 0, 1, 0))", 1441},
        {"date_get_second_of_year(date_create_datetime(2000, 3, 1, 0, 0, 1))", 60 * 86400 + 1},
        {"date_get_week(date_create_date(2000, 1, 7))", 0},
        {"date_get_week(date_create_date(2000, 1, 8))", 1},
        {"date_days_in_month(date_create_date(2000, 2, 10))", 29},
        {"date_days_in_month(date_create_date(2100, 2, 10))", 28},
        {"date_days_in_year(date_create_date(2000, 6, 1))", 366},
        {"date_days_in_year(date_create_date(2100, 6, 1))", 365},
        {"date_leap_year(date_create_date(2012, 6, 1))", 1},
        {"date_leap_year(date_create_date(2013, 6, 1))", 0},
        {"date_compare_date(36526.9, 36526.1)", 0},
        {"date_compare_time(36526.9, 36526.1)", 1},
        {"date_compare_datetime(2, 2)", 0},
        {"date_compare_datetime(1, 2)", -1},
        {"date_compare_datetime(3, 2)", 1},
        {"date_date_of(36526.75)", 36526},
        {"date_time_of(36526.75)", 0.75},
        {"date_day_span(10, 4)", 6},
        {"date_hour_span(1, 1.5)", 12},
        {"date_minute_span(2, 1)", 1440},
        {"date_second_span(1, 1)", 0},
        {"date_week_span(0, 14)", 14 * 0.14285714285714285},
        {"date_year_span(0, 365.25)", 365.25 * 0.0027378507871321013},
        {"date_month_span(0, 365.25)", 365.25 * 0.03285420944558522},
        {"date_create_time(12, 0, 0)", 0.5},
        {"date_is_today(date_current_datetime())", 1},
        {"date_is_today(date_current_datetime() - 2)", 0},
        {"date_get_timezone()", 1},
    };
    // The comparison is exact, which is why the span rows expect a product with the full factor
    // instead of a rounded decimal. The zone is set in each script because the setting outlasts
    // the script that made it.
    for (const Case& c : cases)
        EXPECT_EQ(Number(std::string("date_set_timezone(timezone_utc); return ") + c.expression + ";"),
                  c.expected)
            << c.expression;

    // The clock read between two readings of the system's, however long the call takes.
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const double now = Number("return date_current_datetime();");
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    // One second of slack on either side covers the half second in DateOf and the whole seconds of
    // std::time.
    EXPECT_GE(now, DateOf(before) - 1.0 / 86400);
    EXPECT_LE(now, DateOf(after) + 1.0 / 86400);
    EXPECT_EQ(Number("return date_current_date() == date_current_time();"), 1);

    // The day is padded with a space to two places, hence the two spaces after Jan.
    EXPECT_EQ(
        Text(
            "date_set_timezone(1); return date_datetime_string(date_create_datetime(2000, 1, 1, 12, 0, 0));"),
        "Sat Jan  1 12:00:00 2000");
    // Month comes before day, so this is 2 January.
    EXPECT_EQ(Text("return date_date_string(date_create_date(2000, 1, 2));"), "01/02/00");
    EXPECT_EQ(Text("return date_time_string(date_create_datetime(2000, 1, 2, 3, 4, 5));"), "03:04:05");
    // 25568 is 31 December 1969, one day before the first day that can be shown.
    EXPECT_EQ(Text("return date_datetime_string(25568);"), "invalid time");
    // 0.4 ends up as 0 and -3 as 1. The second script stores its answer first, then puts the
    // setting back to 0 for the scripts that follow.
    EXPECT_EQ(Number("date_set_timezone(0.4); return date_get_timezone();"), 0);
    EXPECT_EQ(
        Number("date_set_timezone(-3); var r; r = date_get_timezone(); date_set_timezone(0); return r;"), 1);
    // Holds for the rows with bad values too: date_valid_date with a string answers 0 and reports
    // nothing.
    EXPECT_EQ(Reported(), "");
}

TEST_F(FunctionTest, DatesInLocalTime)
{
    {
        // Nine hours ahead of UTC, no daylight saving.
        ZoneGuard zone("JST-9");
        // In a TZ rule the offset is what must be added to local time to reach UTC, so -9 lies
        // east. Local noon is 03:00 UTC, nine hours less than noon2000 in the test above.
        EXPECT_EQ(
            Number("date_set_timezone(timezone_local); return date_create_datetime(2000, 1, 1, 12, 0, 0);"),
            DateOf(946728000 - 9 * 3600));
        EXPECT_EQ(Number("return date_get_hour(date_create_datetime(2000, 1, 1, 12, 0, 0));"), 12);
        // Created in local time but read in UTC: 02:00 on 1 January is 17:00 on 31 December. Hour
        // and day are packed into one number, 17 * 100 + 31 = 1731.
        EXPECT_EQ(
            Number("var d; d = date_create_datetime(2000, 1, 1, 2, 0, 0); date_set_timezone(1);"
                   "var r; r = date_get_hour(d) * 100 + date_get_day(d); date_set_timezone(0); return r;"),
            1700 + 31);
        // Adding works in UTC whatever the setting.
        EXPECT_EQ(Number("var d; d = date_create_datetime(2000, 1, 1, 12, 0, 0);"
                         "return date_inc_hour(d, 3) - d;"),
                  DateOf(946728000 - 9 * 3600 + 3 * 3600) - DateOf(946728000 - 9 * 3600));
    }
    {
        // A zone with daylight saving: 12:00 in July is 16:00 UTC, in January 17:00.
        ZoneGuard zone("EST5EDT,M3.2.0,M11.1.0");
        // Both dates are created in local time and read in UTC, giving 16 * 100 + 17. A fixed
        // offset for the whole year would make the two hours equal.
        EXPECT_EQ(
            Number("date_set_timezone(0); var s, w; s = date_create_datetime(2000, 7, 1, 12, 0, 0);"
                   "w = date_create_datetime(2000, 1, 1, 12, 0, 0); date_set_timezone(1);"
                   "var r; r = date_get_hour(s) * 100 + date_get_hour(w); date_set_timezone(0); return r;"),
            1617);
        EXPECT_EQ(Number("return date_get_hour(date_create_datetime(2000, 7, 1, 12, 0, 0));"), 12);
    }
    EXPECT_EQ(Reported(), "");
}
