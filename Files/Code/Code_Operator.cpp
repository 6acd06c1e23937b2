// Operators on values, used by constant folding and by the tree interpreter.
#include "Code/Code_Operator.h"

#include "Code/Code_Compile.h"
#include "Code/Code_Error.h"
#include "Code/Code_ScriptError.h"
#include "Code/Code_Lex.h"
#include "Code/VM_Internal.h"
#include "Platform/Platform_Memory.h"

#include <cmath>
#include <cstring>

// Evaluates unary and binary operators on values in place: the left or only operand is also the
// result, and the right one is only read. The two entry points dispatch on token kinds and check
// the operand kinds before changing anything, so a failed operation leaves its operands as they
// were. Failures go through Fail, which records the message at the given position and yields the
// false they return. The bitwise operators first turn their reals into 32-bit integers with the
// rounding function here, while div and mod truncate through VM_Trunc32.
int32_t Operator_RoundInt32(double value)
{
    // In the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    double r = std::nearbyint(value);
    // Written as a negated range test so that NaN, which fails every comparison, is caught too.
    // Casting such a value to int32_t would be undefined.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(r);
}

namespace
{
// Returns false so that a caller can record the error and leave in one statement.
bool Fail(CCode* code, int position, const char* text)
{
    Code_CompileError(code, position, text);
    return false;
}

bool HoldsReal(const SValue* v)
{
    return v->kind == VALUE_REAL;
}
bool HoldsString(const SValue* v)
{
    return v->kind == VALUE_STRING;
}

// Does not release a string the value may hold; the caller has to do that first.
void SetReal(SValue* v, double d)
{
    v->kind = VALUE_REAL;
    v->val = d;
}

// Null counts as an empty string. The order is by bytes, so "Z" comes before "a". The result is
// cut to -1, 0 or 1 and is used like a numeric difference.
int CompareText(const char* a, const char* b)
{
    int c = strcmp(a ? a : "", b ? b : "");
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Messages for operands of the wrong kind. The comparisons are not listed because they report
// their own text.
const char* ErrorText(int op)
{
    switch (op)
    {
        case TOKEN_AND:
            return "Wrong type of arguments for &&.";
        case TOKEN_OR:
            return "Wrong type of arguments for ||.";
        case TOKEN_XOR:
            return "Wrong type of arguments for ^^.";
        case TOKEN_PLUS:
            return "Wrong type of arguments to +.";
        case TOKEN_MINUS:
            return "Wrong type of arguments to -.";
        case TOKEN_TIMES:
            return "Wrong type of arguments to *.";
        case TOKEN_DIVIDE:
            return "Wrong type of arguments to /.";
        case TOKEN_DIV:
            return "Wrong type of arguments to div.";
        case TOKEN_MOD:
            return "Wrong type of arguments to mod.";
        case TOKEN_BIT_OR:
            return "Wrong type of arguments for |.";
        case TOKEN_BIT_AND:
            return "Wrong type of arguments for &.";
        case TOKEN_BIT_XOR:
            return "Wrong type of arguments for ^.";
        case TOKEN_SHIFT_LEFT:
            return "Wrong type of arguments for <<.";
        case TOKEN_SHIFT_RIGHT:
            return "Wrong type of arguments for >>.";
        default:
            return "Internal error: unknown binary operator.";
    }
}

// The text of a string repeated count times, in a new block; null when the
// result would not fit a block.
char* Repeat(const char* text, int64_t count)
{
    size_t length = text ? strlen(text) : 0;
    // Gives a new empty string here, not null, since null tells the caller that the result is too
    // large.
    if (count <= 0 || length == 0) return ZK_STRDUP("");
    // Dividing the limit avoids an overflow in length * count, and the 1 taken off leaves room for
    // the terminator. With a limit of 100 and a length of 3, 33 copies pass: 99 bytes and the
    // zero.
    if (static_cast<uint64_t>(count) > (MemoryManager::kMaxBlock - 1) / length) return nullptr;
    size_t total = length * static_cast<size_t>(count);
    char* result = static_cast<char*>(ZK_ALLOC_NOCLEAR(total + 1));
    for (int64_t i = 0; i < count; ++i)
        memcpy(result + static_cast<size_t>(i) * length, text, length);
    result[total] = '\0';
    return result;
}
} // namespace

bool Operator_Unary(CCode* code, int position, int op, SValue* value)
{
    // Holds for every unary operator, so even a plus sign before a string fails.
    if (value->kind != VALUE_REAL) return Fail(code, position, "Wrong type of arguments to unary operator.");
    switch (op)
    {
        case TOKEN_NOT:
            // A value counts as true from 0.5 upwards: 0.5 becomes 0, while 0.4 and negative
            // numbers become 1.
            value->val = value->val >= 0.5 ? 0.0 : 1.0;
            return true;
        case TOKEN_PLUS:
            return true;
        case TOKEN_MINUS:
            // Subtracting from -0.0 rather than 0.0 makes the negation of 0 come out as -0, as a
            // true sign change does.
            value->val = -0.0 - value->val;
            return true;
        case TOKEN_BIT_NOT:
            // Rounded, not truncated: 2.7 becomes 3 and then -4.
            value->val = static_cast<double>(~Operator_RoundInt32(value->val));
            return true;
        default:
            return Fail(code, position, "Internal error: unknown unary operator.");
    }
}

// On success left may change its kind: comparing two strings leaves a real, and a real times a
// string leaves a string. The caller still owns right afterwards.
bool Operator_Binary(CCode* code, int position, int op, SValue* left, const SValue* right)
{
    switch (op)
    {
        // A single "=" inside an expression arrives as TOKEN_ASSIGN and shares the equality test
        // in the default branch below.
        case TOKEN_ASSIGN:
        case TOKEN_LESS:
        case TOKEN_LESS_EQUAL:
        case TOKEN_EQUAL:
        case TOKEN_NOT_EQUAL:
        case TOKEN_GREATER_EQUAL:
        case TOKEN_GREATER:
        {
            // Nothing is converted: comparing a real with a string is an error even for "!=".
            if (left->kind != right->kind) return Fail(code, position, "Cannot compare arguments.");
            // Only the sign of d matters, so one switch serves both strings and numbers.
            double d;
            if (HoldsString(left))
                d = CompareText(left->str, right->str);
            else
                d = left->val - right->val;
            bool holds;
            switch (op)
            {
                case TOKEN_LESS:
                    holds = d < 0;
                    break;
                case TOKEN_LESS_EQUAL:
                    holds = d <= 0;
                    break;
                case TOKEN_NOT_EQUAL:
                    // When an operand is NaN, d is NaN too: this test then holds and the other
                    // comparisons give false.
                    holds = !(d == 0);
                    break;
                case TOKEN_GREATER_EQUAL:
                    holds = d >= 0;
                    break;
                case TOKEN_GREATER:
                    holds = d > 0;
                    break;
                default:
                    holds = d == 0;
                    break;
            }
            // Released only after the comparison has read the text, and before SetReal overwrites
            // the kind.
            Value_Free(left);
            SetReal(left, holds ? 1.0 : 0.0);
            return true;
        }
        case TOKEN_AND:
        case TOKEN_OR:
        case TOKEN_XOR:
        {
            // Both operands are already evaluated, so nothing is short-circuited: a string on the
            // right fails even if left alone would decide the result.
            if (!HoldsReal(left) || !HoldsReal(right)) return Fail(code, position, ErrorText(op));
            bool a = left->val >= 0.5, b = right->val >= 0.5;
            bool r = op == TOKEN_AND ? (a && b) : op == TOKEN_OR ? (a || b) : (a != b);
            left->val = r ? 1.0 : 0.0;
            return true;
        }
        case TOKEN_PLUS:
            if (HoldsReal(left) && HoldsReal(right))
            {
                left->val += right->val;
                return true;
            }
            if (HoldsString(left) && HoldsString(right))
            {
                size_t a = left->str ? strlen(left->str) : 0, b = right->str ? strlen(right->str) : 0;
                // Null and "" both count as empty, and their sum is stored as null without a
                // block.
                if (a + b == 0)
                {
                    ZK_FREE(left->str);
                    left->str = nullptr;
                    return true;
                }
                // Left's own block grows and keeps its text; right's is copied behind it. For "ab"
                // + "cde" that is 6 bytes with the terminator. Right must not share left's block,
                // which may move here.
                char* text = static_cast<char*>(ZK_REALLOC(left->str, a + b + 1));
                if (b) memcpy(text + a, right->str, b);
                text[a + b] = '\0';
                left->str = text;
                return true;
            }
            return Fail(code, position, ErrorText(op));
        case TOKEN_MINUS:
            if (!HoldsReal(left) || !HoldsReal(right)) return Fail(code, position, ErrorText(op));
            left->val -= right->val;
            return true;
        case TOKEN_TIMES:
            if (HoldsReal(left) && HoldsReal(right))
            {
                left->val *= right->val;
                return true;
            }
            // Repetition works only with the number first; a string times a number falls through
            // to the error.
            if (HoldsReal(left) && HoldsString(right))
            {
                double n = std::nearbyint(left->val);
                // Zero, negative and NaN counts give 0 and so an empty string; large ones are
                // limited before the cast. 2.5 * "ab" rounds to 2 and gives "abab".
                int64_t count = n > 0 ? (n >= 2147483647.0 ? INT32_MAX : static_cast<int64_t>(n)) : 0;
                char* text = Repeat(right->str, count);
                if (text == nullptr) return Fail(code, position, "Out of memory.");
                // Left held a real, so there is no old string to release.
                left->kind = VALUE_STRING;
                left->str = text;
                return true;
            }
            return Fail(code, position, ErrorText(op));
        case TOKEN_DIVIDE:
            if (!HoldsReal(left) || !HoldsReal(right)) return Fail(code, position, ErrorText(op));
            if (right->val == 0.0) return Fail(code, position, "Division by 0.");
            left->val /= right->val;
            return true;
        case TOKEN_DIV:
        {
            // Both operands truncated to 32 bits (out of range and NaN give the
            // smallest 32-bit integer); the quotient of -2147483648 by -1 is
            // taken in 64 bits, where it fits.
            if (!HoldsReal(left) || !HoldsReal(right)) return Fail(code, position, ErrorText(op));
            const int32_t a = VM_Trunc32(left->val), b = VM_Trunc32(right->val);
            // The truncated divisor is tested as well, because 0.5 becomes 0 and would divide by
            // zero.
            if (right->val == 0.0 || b == 0) return Fail(code, position, "Division by 0.");
            left->val = static_cast<double>(static_cast<int64_t>(a) / b);
            return true;
        }
        case TOKEN_MOD:
        {
            // left - right * t, t the quotient truncated to a 32-bit integer.
            if (!HoldsReal(left) || !HoldsReal(right)) return Fail(code, position, ErrorText(op));
            if (right->val == 0.0) return Fail(code, position, "Modulo by 0.");
            // The operands themselves keep their fractions: 5.5 mod 2 has t = 2 and gives 1.5. The
            // result takes the sign of left: -7 mod 3 has t = -2 and gives -1.
            const int32_t t = VM_Trunc32(left->val / right->val);
            left->val = left->val - right->val * static_cast<double>(t);
            return true;
        }
        case TOKEN_BIT_OR:
        case TOKEN_BIT_AND:
        case TOKEN_BIT_XOR:
        case TOKEN_SHIFT_LEFT:
        case TOKEN_SHIFT_RIGHT:
        {
            if (!HoldsReal(left) || !HoldsReal(right)) return Fail(code, position, ErrorText(op));
            // Rounds where div truncates, so 2.7 | 0 is 3.
            int32_t a = Operator_RoundInt32(left->val), b = Operator_RoundInt32(right->val);
            int32_t r;
            switch (op)
            {
                case TOKEN_BIT_OR:
                    r = a | b;
                    break;
                case TOKEN_BIT_AND:
                    r = a & b;
                    break;
                case TOKEN_BIT_XOR:
                    r = a ^ b;
                    break;
                case TOKEN_SHIFT_LEFT:
                    // Shifted as unsigned so that bits may move into the sign position: 1 << 31
                    // gives -2147483648. The mask keeps the count within 0 to 31, so a shift by 33
                    // moves one place.
                    r = static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31));
                    break;
                default:
                    // Works on the signed value and keeps its sign: -8 >> 1 gives -4.
                    r = a >> (b & 31);
                    break;
            }
            left->val = r;
            return true;
        }
        // Takes token kinds that are no binary operator, such as TOKEN_NOT.
        default:
            return Fail(code, position, "Internal error: unknown binary operator.");
    }
}
