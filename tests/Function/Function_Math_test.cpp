// The mathematics functions from script source: rounding ties, the
// single-precision trigonometry and its snap, degree conventions, geometry,
// extremes and averages, and their error reports.
#include "Function_Fixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
const double kPi32 = static_cast<double>(static_cast<float>(M_PI));

double F(double d)
{
    return static_cast<double>(static_cast<float>(d));
}

struct Case
{
    const char* expression;
    double expected;
};
} // namespace

TEST_F(FunctionTest, MathResultsMatchTheirDefinitions)
{
    const std::vector<Case> cases = {
        // Ties go to the even neighbour; NaN and values beyond 32 bits give the smallest integer.
        {"round(2.5)", 2},
        {"round(3.5)", 4},
        {"round(-2.5)", -2},
        {"round(-0.5)", 0},
        {"round(1.5)", 2},
        {"round(0.49999)", 0},
        {"round(3000000000)", -2147483648.0},
        {"round(sqrt(-1) + ln(-1))", -2147483648.0},
        {"floor(-1.5)", -2},
        {"ceil(-1.5)", -1},
        {"frac(-3.25)", -0.25},
        {"sign(-0.0)", 0},
        {"sign(-3)", -1},
        {"sign(ln(-1))", -1},
        {"sign(0.001)", 1},
        {"abs(16777217)", 16777216},
        {"abs(-2.5)", 2.5},
        {"sqr(-3)", 9},
        {"log2(8)", std::log(8.0) / std::log(2.0)},
        {"logn(3, 81)", std::log(81.0) / std::log(3.0)},
        {"power(2, 10)", 1024},
        // Trigonometry in single precision, tiny results snapped to 0.
        {"sin(3.14159265)", 0},
        {"cos(0)", 1},
        {"sin(1)", F(std::sin(1.0))},
        {"dsin(180)", 0},
        {"dcos(90)", 0},
        {"dsin(30)", F(std::sin(F(30.0 * kPi32 / 180.0)))},
        {"darccos(0)", 90},
        {"darcsin(1)", 90},
        {"darctan2(1, 1)", F(F(std::atan2(1.0, 1.0)) * 180.0 / kPi32)},
        {"degtorad(180)", kPi32},
        {"radtodeg(1)", 180.0 / kPi32},
        // Extremes keep the first of equal values; averages.
        {"min(3, 1, 2)", 1},
        {"max(1, 3, 2)", 3},
        {"min()", 0},
        {"max3(-1, -5, -2)", -1},
        {"mean(1, 2, 4)", 7.0 / 3.0},
        {"mean()", 0},
        {"median(5, 1, 3, 2)", 3},
        {"median(7)", 7},
        {"median(3, 3, 1)", 3},
        {"clamp(5, 10, 0)", 0},
        {"clamp(-1, 0, 10)", 0},
        {"clamp(5, 0, 10)", 5},
        {"lerp(10, 20, 0.25)", 12.5},
        // Geometry: y points down, so (0, 10) is below the origin.
        {"point_direction(0, 0, 0, 10)", 270},
        {"point_direction(0, 0, 0, -10)", 90},
        {"point_direction(0, 0, -1, 0)", 180},
        {"point_direction(0, 0, 1, 0)", 0},
        {"point_direction(3, 3, 3, 3)", 0},
        {"point_direction(0, 0, 1, -1)", 45},
        {"point_direction(0, 0, 1, 1)", 315},
        {"point_distance(0, 0, 3, 4)", 5},
        {"point_distance_3d(1, 1, 1, 3, 4, 7)", 7},
        {"lengthdir_x(10, 90)", 0},
        {"lengthdir_y(10, 90)", -10},
        {"lengthdir_x(10, 0)", 10},
        {"lengthdir_y(10, 270)", 10},
        {"lengthdir_x(3.00005, 0)", 3},
        {"lengthdir_x(-3.00005, 0)", -3},
        {"lengthdir_x(2.99995, 0)", F(2.99995)},
        {"dot_product(1, 2, 3, 4)", 11},
        {"dot_product_3d(1, 2, 3, 4, 5, 6)", 32},
        {"dot_product_normalised(2, 0, 0, 5)", 0},
        {"dot_product_normalised(3, 4, 3, 4)", 1},
        {"dot_product_3d_normalised(0, 0, 2, 0, 0, -7)", -1},
        {"angle_difference(10, 350)", 20},
        {"angle_difference(350, 10)", -20},
        {"angle_difference(180, 0)", -180},
        {"angle_difference(-720, 90)", -90},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Number(std::string("return ") + c.expression + ";"), c.expected) << c.expression;
    EXPECT_NE(Reported().find("Cannot apply sqrt to negative number."), std::string::npos);

    // No snap to 0 applies to the sine itself: only whole parts snap.
    EXPECT_TRUE(std::isnan(Number("return dot_product_normalised(0, 0, 1, 1);")));
    EXPECT_TRUE(std::isnan(Number("return ln(-1);")));
}

TEST_F(FunctionTest, MathErrorsAndTheirResults)
{
    struct ErrorCase
    {
        const char* source;
        const char* message;
        bool fatal;
    };
    const std::vector<ErrorCase> cases = {
        {"return sqrt(-4);", "Cannot apply sqrt to negative number.", false},
        {"return arcsin(1.5);", "Error in function arcsin().", false},
        {"return darcsin(-2);", "Error in function arcsin().", false},
        {"return arccos(2);", "Error in function arccos().", false},
        {"return darccos(-1.01);", "Error in function arccos().", false},
        {"return min(3, 'a', 2);", "Error min(): illegal argument; strings not permitted", false},
        {"return max('b');", "Error max(): illegal argument; strings not permitted", false},
        {"return min3(1, 2, 'c');", "Error min(): illegal argument; strings not permitted", false},
        {"return angle_difference(1, 'x');", "angle_difference: illegal argument or argument count", true},
        {"return math_set_epsilon(1);", "math_set_epsilon :: value should be between 0 and 1", true},
        {"return math_set_epsilon(-0.1);", "math_set_epsilon :: value should be between 0 and 1", true},
    };
    for (const ErrorCase& c : cases)
    {
        EXPECT_EQ(Number(c.source), 0) << c.source;
        EXPECT_NE(std::string(Error_Last ? Error_Last : "").find(c.message), std::string::npos) << c.source;
        EXPECT_EQ(ReportedFatal(), c.fatal) << c.source;
    }
}

TEST_F(FunctionTest, EpsilonDecidesEqualityAndChooseCopiesAnyKind)
{
    const double saved = g_MathEpsilon;
    EXPECT_EQ(Number("var a; a = 1.05; math_set_epsilon(0.1); return a == 1;"), 1);
    EXPECT_EQ(Number("var a; a = 1.0000001; math_set_epsilon(0); return a == 1;"), 0);
    EXPECT_EQ(Number("var a; a = 1.0000001; math_set_epsilon('x'); return a == 1;"), 0);
    EXPECT_EQ(Reported(), "");
    g_MathEpsilon = saved;

    EXPECT_EQ(Text("return choose('only');"), "only");
    EXPECT_EQ(Number("var a; a[2] = 5; var b; b = choose(a); return b[2];"), 5);
    EXPECT_EQ(Number("return choose();"), 0);
    // Every argument is reachable.
    EXPECT_EQ(
        Number("var seen, i; seen = 0; for (i = 0; i < 200; i += 1) seen |= choose(1, 2, 4); return seen;"),
        7);
}

// Every function with a real form (the VM's quick way when all arguments
// are reals) gives, wherever the form gives a number, the handler's very
// result with no error; where the handler reports one (sqrt of a negative)
// the form gives NaN, which hands the call back to the handler. Functions of
// one number are tried on every value below, the others on each choice of
// the first values for each argument.
TEST_F(FunctionTest, RealFormsGiveTheHandlersResults)
{
    const std::vector<double> values = {
        0.5,  -2.5, 90,   0.0,    -0.0,   3.75,   -16777217, 1e-320, 0.25,     -0.25,    1.5,
        -1.5, 2.5,  -4,   1e-5,   1e300,  -1e300, 2147483647.5, -2147483648.5, 3e9,       -3e9,
        INFINITY, -INFINITY, NAN, -NAN};
    int forms = 0;
    for (int id = 0; id < g_FunctionCount; ++id)
    {
        const SFunctionEntry& f = g_Functions[id];
        if (f.real == nullptr) continue;
        ++forms;
        const int arities[] = {1, 2, 3, 4};
        for (int argc : arities)
        {
            if (f.argumentCount >= 0 && argc != f.argumentCount) continue;
            const size_t choices = argc == 1 ? values.size() : argc == 2 ? 10 : 6;
            size_t combinations = 1;
            for (int i = 0; i < argc; ++i)
                combinations *= choices;
            for (size_t n = 0; n < combinations; ++n)
            {
                SValue args[4] = {};
                std::string call = std::string(f.name) + "(";
                for (size_t i = 0, k = n; i < (size_t)argc; ++i, k /= choices)
                {
                    Value_SetReal(&args[i], values[k % choices]);
                    call += (i ? ", " : "") + std::to_string(args[i].val);
                }
                call += ")";
                SValue result{};
                Error_Reset();
                f.routine(&result, nullptr, nullptr, argc, args);
                const bool reported = Error_Last != nullptr;
                const double v = f.real(argc, args);
                if (std::isnan(v)) continue; // the handler's own result stands
                ASSERT_EQ(Value_Kind(&result), VALUE_REAL) << call;
                EXPECT_EQ(std::memcmp(&v, &result.val, sizeof v), 0) << call << ": " << v << " against " << result.val;
                EXPECT_FALSE(reported) << call;
            }
        }
    }
    Error_Reset();
    EXPECT_GE(forms, 20);
    // The negative root is reported by the handler, the form handing it over.
    int id = -1;
    ASSERT_TRUE(Function_Find("sqrt", &id));
    SValue negative{};
    Value_SetReal(&negative, -4);
    EXPECT_TRUE(std::isnan(g_Functions[id].real(1, &negative)));
}

// frac gives modf's fraction to the bit, signed zeros, infinities and NaN
// included (its form subtracts the truncated value instead of calling modf).
TEST_F(FunctionTest, FracGivesModfsFraction)
{
    int id = -1;
    ASSERT_TRUE(Function_Find("frac", &id));
    const double values[] = {0.0,
                             -0.0,
                             0.75,
                             -0.75,
                             3.0,
                             -3.0,
                             1e-320,
                             -1e-320,
                             2251799813685248.5,
                             -2251799813685248.5,
                             4503599627370496.0,
                             -4503599627370497.0,
                             1e300,
                             -1e300,
                             123456.789,
                             -987654.321,
                             4503599627370495.5,
                             -4503599627370495.5,
                             0.49999999999999994,
                             INFINITY,
                             -INFINITY,
                             NAN,
                             -NAN,
                             std::numeric_limits<double>::signaling_NaN()};
    for (double x : values)
    {
        double whole;
        const double expected = std::modf(x, &whole);
        SValue arg{}, result{};
        Value_SetReal(&arg, x);
        g_Functions[id].routine(&result, nullptr, nullptr, 1, &arg);
        const double form = g_Functions[id].real(1, &arg);
        EXPECT_EQ(std::memcmp(&result.val, &expected, sizeof expected), 0) << x << ": " << result.val;
        EXPECT_EQ(std::memcmp(&form, &expected, sizeof expected), 0) << x << ": " << form;
    }
}

// The handlers that stand on a real form read other kinds of argument as
// numbers read them (integers by value, the rest 0), and a count short of
// the form's reads as 0 there.
TEST_F(FunctionTest, FormHandlersReadEveryKindAsANumber)
{
    SValue i32{}, i64{}, text{}, undefined{}, real{};
    Value_SetInt32(&i32, -7);
    Value_SetInt64(&i64, 5000000000LL);
    Value_SetString(&text, "12");
    Value_SetUndefined(&undefined);
    Value_SetReal(&real, 2.5);
    struct Case
    {
        const char* name;
        std::vector<SValue> args;
        double expected;
    } cases[] = {
        {"abs", {i32}, 7},
        {"frac", {text}, 0},
        {"clamp", {i64, undefined, i32}, -7},
        {"clamp", {real, i32, i64}, 2.5},
        {"lerp", {i32, text, real}, 10.5},
        {"dot_product", {i32, i64, real, undefined}, -17.5},
        {"power", {i32}, 1},
        {"sign", {}, 0},
    };
    for (Case& c : cases)
    {
        int id = -1;
        ASSERT_TRUE(Function_Find(c.name, &id)) << c.name;
        SValue result{};
        g_Functions[id].routine(&result, nullptr, nullptr, (int)c.args.size(), c.args.data());
        ASSERT_EQ(Value_Kind(&result), VALUE_REAL) << c.name;
        EXPECT_EQ(result.val, c.expected) << c.name;
    }
    Value_Free(&text);
}
