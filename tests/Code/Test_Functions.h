// Built-in functions the VM tests call, registered once per test program.
#pragma once
#include <string>
#include <vector>

namespace vmtest
{
// Registers: record(x) appends the text form of x to Records() and returns 0;
// self_id() and other_id() the id of self and other (-4 without one);
// arg(i) a copy of argument slot i; arg_count() the argument count;
// concat(a, b) the two texts joined; report_error(text) shows a fatal
// run-time report of the text; keep(x) nothing (its argument is released);
// mark_object(o) marks every active instance of object o destroyed.
void RegisterTestFunctions();
std::vector<std::string>& Records();
} // namespace vmtest
