// Mathematics functions: rounding, powers, trigonometry in radians and
// degrees, extremes and averages, clamping, point and vector geometry, angle
// differences and the comparison epsilon. The "Math.." group also registers
// the type, array and random functions and the string functions.
//
// Several functions pass their values through single precision on purpose:
// F32 marks each rounding, and tiny trigonometric results snap to 0.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Args.h"
#include "Function/Function_Services.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Random.h"
#include "Variable/Variable_Convert.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{
// Pi rounded to single precision; every degree conversion uses it.
constexpr double kPi32 = 3.1415927410125732;
constexpr float kTrigSnap = 0.00001f;
constexpr float kLengthSnap = 0.0001f;

inline double F32(double d)
{
    return static_cast<double>(static_cast<float>(d));
}

// A single-precision trigonometric result whose magnitude is below the snap
// threshold becomes exactly 0.
inline double Snap(double d)
{
    const float f = static_cast<float>(d);
    return std::fabs(f) < kTrigSnap ? 0.0 : static_cast<double>(f);
}

inline double DegToRad32(double degrees)
{
    return F32(F32(degrees) * kPi32 / 180.0);
}

inline double RadToDeg32(double radians)
{
    return Snap(F32(radians) * 180.0 / kPi32);
}

// The argument of an inverse sine or cosine in single precision, or false
// (with the function's message) outside -1..1.
bool InverseArgument(int argc, const SValue* args, const char* message, double* out)
{
    const double a = F32(Arg_Real(argc, args, 0));
    if (a < -1.0 || a > 1.0)
    {
        Error_ShowRuntime(message, false);
        return false;
    }
    *out = a;
    return true;
}

// The first smallest (sign -1) or largest (sign +1) of reals (every argument
// one); 0 for none.
double ExtremeOf(int argc, const SValue* args, int sign)
{
    if (argc <= 0) return 0.0;
    double best = args[0].val;
    for (int i = 1; i < argc; ++i)
    {
        const double v = args[i].val;
        if (sign < 0 ? v < best : v > best) best = v;
    }
    return best;
}

// The first smallest (sign -1) or largest (sign +1) argument.
void Extreme(SValue* result, int argc, SValue* args, int sign, const char* message)
{
    if (argc <= 0) return;
    if (!Arg_AllReal(argc, args))
    {
        Error_ShowRuntime(message, false);
        return;
    }
    Value_SetReal(result, ExtremeOf(argc, args, sign));
}

// sqrt of a sum rounded to single precision, the root rounded again.
inline double Length32(double sumOfSquares)
{
    return F32(std::sqrt(F32(sumOfSquares)));
}

// A length along a direction: values just beyond an integer, away from zero,
// snap to that integer.
double LengthSnap(double r)
{
    double whole;
    const double fraction = std::modf(r, &whole);
    return std::fabs(static_cast<float>(fraction)) < kLengthSnap ? whole : r;
}
} // namespace

namespace
{
// The real forms (see Function_SetReal): each handler below writes its
// form's value of its arguments read as numbers (sqrt, min and max report
// what the form leaves to them). Most are functions of so many numbers
// (Of below reads them).
double AbsOf(double x)
{
    return F32(std::fabs(F32(x)));
}
double RoundOf(double x)
{
    return Real_RoundInt32(x);
}
double FloorOf(double x)
{
    return std::floor(x);
}
double CeilOf(double x)
{
    return std::ceil(x);
}
double SignOf(double x)
{
    return (x < 0.0 || std::isnan(x)) ? -1.0 : x == 0.0 ? 0.0 : 1.0;
}
// The fraction as modf gives it, without the library call. Below 2^52 the
// whole part goes through a 64-bit integer and x less it is exact (signed as
// x: an integral x gives a zero of its sign); from 2^52 on every x is
// integral, infinities included, and gives that zero; NaN gives itself
// (quiet), as modf does.
double FracOf(double x)
{
    if (std::fabs(x) < 4503599627370496.0) [[likely]]
        return std::copysign(x - static_cast<double>(static_cast<int64_t>(x)), x);
    return std::isnan(x) ? x + x : std::copysign(0.0, x);
}
// NaN below 0, where the handler reports the error.
double SqrtOf(double x)
{
    return std::sqrt(x);
}
double SqrOf(double x)
{
    return x * x;
}
double PowerOf(double x, double n)
{
    return std::pow(x, n);
}
double MinOf(int argc, const SValue* args)
{
    return ExtremeOf(argc, args, -1);
}
double MaxOf(int argc, const SValue* args)
{
    return ExtremeOf(argc, args, 1);
}
double ClampOf(double x, double low, double high)
{
    if (x < low) x = low;
    if (x > high) x = high;
    return x;
}
double LerpOf(double a, double b, double t)
{
    return (b - a) * t + a;
}
double PointDistanceOf(double x1, double y1, double x2, double y2)
{
    const double dx = F32(x2) - F32(x1);
    const double dy = F32(y2) - F32(y1);
    return Length32(dx * dx + dy * dy);
}
// Degrees counter-clockwise on a screen whose y axis points down: 0 right,
// 90 up, 180 left, 270 down.
double PointDirectionOf(double x1, double y1, double x2, double y2)
{
    const double dx = F32(F32(x2) - F32(x1));
    const double dy = F32(F32(y2) - F32(y1));
    if (dx == 0.0) return dy > 0.0 ? 270.0 : dy < 0.0 ? 90.0 : 0.0;
    const double a = F32(std::atan2(dy, dx) * 180.0 / kPi32);
    return a <= 0.0 ? -a : F32(360.0 - a);
}
double LengthdirXOf(double length, double direction)
{
    const double rad = DegToRad32(direction);
    return LengthSnap(F32(F32(std::cos(rad)) * F32(length)));
}
double LengthdirYOf(double length, double direction)
{
    const double rad = DegToRad32(direction);
    return LengthSnap(-F32(F32(std::sin(rad)) * F32(length)));
}
double DotProductOf(double x1, double y1, double x2, double y2)
{
    return x1 * x2 + y1 * y2;
}

// The real form of a function F of N numbers: F of the first N arguments,
// all there after one test of the count (the usual case), or each read as a
// missing one reads.
template <auto F, size_t... I> double OfArguments(int argc, const SValue* args, std::index_sequence<I...>)
{
    if (argc >= (int)sizeof...(I)) [[likely]]
        return F(args[I].val...);
    return F(Arg_KnownReal(argc, args, (int)I)...);
}
template <typename> struct NumberCount;
template <typename... Numbers> struct NumberCount<double (*)(Numbers...)>
{
    static constexpr size_t value = sizeof...(Numbers);
};
template <auto F> double Of(int argc, const SValue* args)
{
    return OfArguments<F>(argc, args, std::make_index_sequence<NumberCount<decltype(F)>::value>());
}

// A handler that writes its real form's value. The form reads reals only:
// other arguments go to it as reals, each as Arg_Real reads it.
template <TRealRoutine Form>
void FormHandler(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (Arg_AllReal(argc, args)) [[likely]]
    {
        Value_SetReal(result, Form(argc, args));
        return;
    }
    std::vector<SValue> reals(argc);
    for (int i = 0; i < argc; ++i)
        Value_SetReal(&reals[i], Arg_Real(argc, args, i));
    Value_SetReal(result, Form(argc, reals.data()));
}

// Registers a function with a handler, and the real form its handler stands on.
void AddWithForm(const char* name, TRoutine handler, TRealRoutine form, int argumentCount)
{
    Function_Add(name, handler, argumentCount);
    Function_SetReal(name, form);
}
template <TRealRoutine Form>
void AddForm(const char* name, int argumentCount)
{
    AddWithForm(name, FormHandler<Form>, Form, argumentCount);
}
} // namespace







void F_Sqrt(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const double x = Arg_Real(argc, args, 0);
    Value_SetReal(result, 0.0);
    if (x < 0.0)
        Error_ShowRuntime("Cannot apply sqrt to negative number.", false);
    else
        result->val = std::sqrt(x);
}


void F_Exp(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, std::exp(Arg_Real(argc, args, 0)));
}

void F_Ln(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, std::log(Arg_Real(argc, args, 0)));
}

void F_Log2(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, std::log(Arg_Real(argc, args, 0)) / std::log(2.0));
}

void F_Log10(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, std::log10(Arg_Real(argc, args, 0)));
}

void F_Logn(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, std::log(Arg_Real(argc, args, 1)) / std::log(Arg_Real(argc, args, 0)));
}


void F_Sin(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Snap(std::sin(F32(Arg_Real(argc, args, 0)))));
}

void F_Cos(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Snap(std::cos(F32(Arg_Real(argc, args, 0)))));
}

void F_Tan(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Snap(std::tan(F32(Arg_Real(argc, args, 0)))));
}

void F_Arcsin(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    double a;
    Value_SetReal(result, 0.0);
    if (InverseArgument(argc, args, "Error in function arcsin().", &a)) result->val = Snap(std::asin(a));
}

void F_Arccos(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    double a;
    Value_SetReal(result, 0.0);
    if (InverseArgument(argc, args, "Error in function arccos().", &a)) result->val = Snap(std::acos(a));
}

void F_Arctan(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Snap(std::atan(F32(Arg_Real(argc, args, 0)))));
}

void F_Arctan2(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Snap(std::atan2(F32(Arg_Real(argc, args, 0)), F32(Arg_Real(argc, args, 1)))));
}

void F_Dsin(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Snap(std::sin(DegToRad32(Arg_Real(argc, args, 0)))));
}

void F_Dcos(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Snap(std::cos(DegToRad32(Arg_Real(argc, args, 0)))));
}

void F_Dtan(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Snap(std::tan(DegToRad32(Arg_Real(argc, args, 0)))));
}

void F_Darcsin(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    double a;
    Value_SetReal(result, 0.0);
    if (InverseArgument(argc, args, "Error in function arcsin().", &a))
        result->val = RadToDeg32(std::asin(a));
}

void F_Darccos(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    double a;
    Value_SetReal(result, 0.0);
    if (InverseArgument(argc, args, "Error in function arccos().", &a))
        result->val = RadToDeg32(std::acos(a));
}

void F_Darctan(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, RadToDeg32(std::atan(F32(Arg_Real(argc, args, 0)))));
}

void F_Darctan2(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, RadToDeg32(std::atan2(F32(Arg_Real(argc, args, 0)), F32(Arg_Real(argc, args, 1)))));
}

void F_Degtorad(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Arg_Real(argc, args, 0) * kPi32 / 180.0);
}

void F_Radtodeg(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Arg_Real(argc, args, 0) * 180.0 / kPi32);
}

void F_Min(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Extreme(result, argc, args, -1, "Error min(): illegal argument; strings not permitted");
}

void F_Max(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Extreme(result, argc, args, 1, "Error max(): illegal argument; strings not permitted");
}

void F_Mean(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, 0.0);
    if (argc <= 0) return;
    double sum = 0.0;
    for (int i = 0; i < argc; ++i)
        sum += Arg_Real(argc, args, i);
    result->val = sum / argc;
}

// Ascending order by repeated selection of the first smallest remaining
// argument; the value at position count / 2 (the upper middle for an even count).
void F_Median(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, 0.0);
    if (argc <= 0) return;
    double* sorted = static_cast<double*>(ZK_ALLOC(sizeof(double) * static_cast<size_t>(argc)));
    bool* used = static_cast<bool*>(ZK_ALLOC(static_cast<size_t>(argc)));
    for (int round = 0; round < argc; ++round)
    {
        int pick = -1;
        for (int i = 0; i < argc; ++i)
            if (!used[i] && (pick < 0 || Arg_Real(argc, args, i) < Arg_Real(argc, args, pick))) pick = i;
        used[pick] = true;
        sorted[round] = Arg_Real(argc, args, pick);
    }
    result->val = sorted[argc / 2];
    ZK_FREE(used);
    ZK_FREE(sorted);
}

void F_Choose(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc <= 0) return;
    const uint32_t index = Random_Int(argc);
    Value_Copy(result, &Arg_At(argc, args, static_cast<int>(index)));
}




void F_PointDistance3d(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const double dx = F32(Arg_Real(argc, args, 3)) - F32(Arg_Real(argc, args, 0));
    const double dy = F32(Arg_Real(argc, args, 4)) - F32(Arg_Real(argc, args, 1));
    const double dz = F32(Arg_Real(argc, args, 5)) - F32(Arg_Real(argc, args, 2));
    Value_SetReal(result, Length32(dx * dx + dy * dy + dz * dz));
}



void F_DotProduct3d(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Arg_Real(argc, args, 0) * Arg_Real(argc, args, 3) +
                              Arg_Real(argc, args, 1) * Arg_Real(argc, args, 4) +
                              Arg_Real(argc, args, 2) * Arg_Real(argc, args, 5));
}

// A zero-length vector is not guarded: the quotient is infinite or NaN.
void F_DotProductNormalised(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const double x1 = F32(Arg_Real(argc, args, 0)), y1 = F32(Arg_Real(argc, args, 1));
    const double x2 = F32(Arg_Real(argc, args, 2)), y2 = F32(Arg_Real(argc, args, 3));
    const double dot = x1 * x2 + y1 * y2;
    Value_SetReal(result, dot / (Length32(x1 * x1 + y1 * y1) * Length32(x2 * x2 + y2 * y2)));
}

void F_DotProduct3dNormalised(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const double x1 = F32(Arg_Real(argc, args, 0)), y1 = F32(Arg_Real(argc, args, 1)),
                 z1 = F32(Arg_Real(argc, args, 2));
    const double x2 = F32(Arg_Real(argc, args, 3)), y2 = F32(Arg_Real(argc, args, 4)),
                 z2 = F32(Arg_Real(argc, args, 5));
    const double dot = x1 * x2 + y1 * y2 + z1 * z2;
    Value_SetReal(result,
                  dot / (Length32(x1 * x1 + y1 * y1 + z1 * z1) * Length32(x2 * x2 + y2 * y2 + z2 * z2)));
}

void F_MathSetEpsilon(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 1 || !Arg_IsReal(argc, args, 0)) return;
    const double v = Arg_Real(argc, args, 0);
    if (v >= 0.0 && v < 1.0)
        g_MathEpsilon = v;
    else
        Error_ShowRuntime("math_set_epsilon :: value should be between 0 and 1", true);
}

// a - b folded into -180 <= d < 180.
void F_AngleDifference(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 2 || !Arg_AllReal(argc, args))
    {
        Error_ShowRuntime("angle_difference: illegal argument or argument count", true);
        return;
    }
    double d = F32(F32(Arg_Real(argc, args, 0)) - F32(Arg_Real(argc, args, 1)));
    d = F32(std::fmod(d, 360.0));
    d = F32(d + 540.0);
    d = F32(std::fmod(d, 360.0));
    Value_SetReal(result, d - 180.0);
}

void InitMathFunctions()
{
    AddForm<Of<AbsOf>>("abs", 1);
    AddForm<Of<RoundOf>>("round", 1);
    AddForm<Of<FloorOf>>("floor", 1);
    AddForm<Of<CeilOf>>("ceil", 1);
    AddForm<Of<SignOf>>("sign", 1);
    AddForm<Of<FracOf>>("frac", 1);
    AddWithForm("sqrt", F_Sqrt, Of<SqrtOf>, 1);
    AddForm<Of<SqrOf>>("sqr", 1);
    Function_Add("exp", F_Exp, 1);
    Function_Add("ln", F_Ln, 1);
    Function_Add("log2", F_Log2, 1);
    Function_Add("log10", F_Log10, 1);
    Function_Add("logn", F_Logn, 2);
    AddForm<Of<PowerOf>>("power", 2);
    Function_Add("sin", F_Sin, 1);
    Function_Add("cos", F_Cos, 1);
    Function_Add("tan", F_Tan, 1);
    Function_Add("arcsin", F_Arcsin, 1);
    Function_Add("arccos", F_Arccos, 1);
    Function_Add("arctan", F_Arctan, 1);
    Function_Add("arctan2", F_Arctan2, 2);
    Function_Add("dsin", F_Dsin, 1);
    Function_Add("dcos", F_Dcos, 1);
    Function_Add("dtan", F_Dtan, 1);
    Function_Add("darcsin", F_Darcsin, 1);
    Function_Add("darccos", F_Darccos, 1);
    Function_Add("darctan", F_Darctan, 1);
    Function_Add("darctan2", F_Darctan2, 2);
    Function_Add("degtorad", F_Degtorad, 1);
    Function_Add("radtodeg", F_Radtodeg, 1);
    AddWithForm("min", F_Min, MinOf, -1);
    AddWithForm("max", F_Max, MaxOf, -1);
    AddWithForm("min3", F_Min, MinOf, 3);
    AddWithForm("max3", F_Max, MaxOf, 3);
    Function_Add("mean", F_Mean, -1);
    Function_Add("median", F_Median, -1);
    Function_Add("choose", F_Choose, -1);
    AddForm<Of<ClampOf>>("clamp", 3);
    AddForm<Of<LerpOf>>("lerp", 3);
    AddForm<Of<PointDistanceOf>>("point_distance", 4);
    Function_Add("point_distance_3d", F_PointDistance3d, 6);
    AddForm<Of<PointDirectionOf>>("point_direction", 4);
    AddForm<Of<LengthdirXOf>>("lengthdir_x", 2);
    AddForm<Of<LengthdirYOf>>("lengthdir_y", 2);
    AddForm<Of<DotProductOf>>("dot_product", 4);
    Function_Add("dot_product_3d", F_DotProduct3d, 6);
    Function_Add("dot_product_normalised", F_DotProductNormalised, 4);
    Function_Add("dot_product_3d_normalised", F_DotProduct3dNormalised, 6);
    Function_Add("math_set_epsilon", F_MathSetEpsilon, 1);
    Function_Add("angle_difference", F_AngleDifference, 2);

    InitTypeFunctions();
    InitStringFunctions();
}
