/*
 * Measures plain encoding, user-facing encoding and decoding of fixture snapshots at 10, 1,000 and
 * 100,000 panes, and fits each against linear complexity. Each benchmark builds its input once
 * outside the timed loop, so only the coding call is timed, and it reports the pane count as the
 * complexity argument.
 */
#include <benchmark/benchmark.h>

#include "MoxtelXPCCore/Coding/MessageCoding.h"
#include "TopologyFixture.h"

namespace {

using namespace moxtel;

void encodeTopology(benchmark::State& state) {
  const auto payload = bench::makeTopology(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(MessageCoding::encode(payload));
  state.SetComplexityN(state.range(0));
}

void encodeTopologyUserFacing(benchmark::State& state) {
  const auto payload = bench::makeTopology(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(MessageCoding::encodeUserFacing(payload));
  state.SetComplexityN(state.range(0));
}

void decodeTopology(benchmark::State& state) {
  // Encoding runs once before timing, and the dereference assumes that encoding a fixture snapshot
  // succeeds.
  const auto bytes = *MessageCoding::encode(bench::makeTopology(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(MessageCoding::decode<TopologyPayload>(bytes));
  // Throughput is counted in encoded bytes: iterations times the size of the snapshot.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.SetComplexityN(state.range(0));
}

}  // namespace

// Cost should grow linearly with the number of panes.
BENCHMARK(encodeTopology)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(encodeTopologyUserFacing)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(decodeTopology)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
