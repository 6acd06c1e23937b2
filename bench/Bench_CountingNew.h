// The allocation counter of the benchmarks that should allocate nothing per
// iteration: Bench_CountingNew.cpp replaces the global operator new and
// delete, counting each operator new call.
#pragma once

// The number of operator new calls so far in this process.
long Bench_NewCalls();
