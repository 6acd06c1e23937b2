// Binary operations on numbers written as script source, shared by the tests
// that check folding, the VM and the tree interpreter give the same results,
// and the div and mod cases where they differ.
#pragma once

namespace zktest
{
struct OperatorCase
{
    const char* left;
    const char* op;
    const char* right;
};

inline constexpr OperatorCase kNumberOperatorCases[] = {
    {"7", "mod", "3"},
    {"-7", "mod", "3"},
    {"7.5", "mod", "2"},
    {"7", "mod", "-3"},
    {"5000000000.5", "mod", "3"},
    {"7", "div", "2"},
    {"-7", "div", "2"},
    {"7.9", "div", "2"},
    {"1", "+", "2.5"},
    {"5", "-", "7"},
    {"3", "*", "4.5"},
    {"1", "/", "4"},
    {"3", "<", "4"},
    {"4", "<=", "4"},
    {"4", "==", "4"},
    {"4", "!=", "5"},
    {"5", ">=", "6"},
    {"6", ">", "5"},
    {"0.6", "&&", "0.4"},
    {"1", "&&", "0"},
    {"1", "||", "0"},
    {"1", "^^", "1"},
    {"6", "&", "3"},
    {"6", "|", "3"},
    {"6", "^", "3"},
    {"1", "<<", "4"},
    {"-8", ">>", "1"},
    {"1", "<<", "33"},
    {"2.5", "|", "0"},
    {"3", "&", "7"},
};

// div and mod where the routes differ: folding and the tree truncate both
// operands (div) or the quotient (mod) to 32 bits, out of range giving the
// smallest 32-bit integer, and mod is left - right * t; the VM takes 64-bit
// quotients and the floating remainder.
struct SplitOperatorCase
{
    const char* left;
    const char* op;
    const char* right;
    double vm;
    double folded; // and the tree's
};

inline constexpr SplitOperatorCase kSplitOperatorCases[] = {
    {"10000000001", "mod", "3", 2, 16442450945.0},
    {"-1000000000000000", "mod", "7", -6, -999984967614464.0},
    {"10000000000", "div", "3", 3333333333.0, -715827882},
    {"0.7", "mod", "0.1", 2.7755575615628914e-17, 0},
};
} // namespace zktest
