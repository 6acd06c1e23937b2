// Typed writes and reads of u32 values through the grow and fast buffer kinds.
#include "Buffer/Buffer_Standard.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kValues = 1000000;

void WriteRead(benchmark::State& state, int kind, int type)
{
    int index = Buffer_CreateOfKind(kValues * 4, kind, 4);
    IBuffer* b = Buffer_Get(index);
    SValue v;
    for (auto _ : state)
    {
        b->Seek(0, 0);
        for (int i = 0; i < kValues; ++i)
        {
            Value_SetReal(&v, i);
            b->Write(type, &v);
        }
        b->Seek(0, 0);
        double sum = 0;
        for (int i = 0; i < kValues; ++i)
        {
            b->Read(type, &v);
            sum += v.val;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues * 2);
    Buffer_Delete(index);
}

void BM_GrowU32(benchmark::State& state)
{
    WriteRead(state, 1, eBuffer_U32);
}
// The fast kind serves bytes only: the same count of u8 values.
void BM_FastU8(benchmark::State& state)
{
    WriteRead(state, 3, eBuffer_U8);
}
} // namespace

BENCHMARK(BM_GrowU32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastU8)->Unit(benchmark::kMillisecond);
