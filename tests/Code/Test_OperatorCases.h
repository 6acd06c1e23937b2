// Binary operations on numbers written as script source, shared by the tests
// that check folding, the VM and the tree interpreter give the same results.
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
    {"10000000001", "mod", "3"},
    {"-1000000000000000", "mod", "7"},
    {"5000000000.5", "mod", "3"},
    {"7", "div", "2"},
    {"-7", "div", "2"},
    {"10000000000", "div", "3"},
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
} // namespace zktest
