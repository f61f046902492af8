// The film profile cache on PoCL with a file of three 512x512 16-bit PNG items (3D LUTs of size
// 64): a first load (a new cache: the file from its side cache, three PNG decodes and three square
// to 3D conversions) against a hit of a loaded key.

#include <benchmark/benchmark.h>

#include "support/BenchSupport.h"
#include "support/LutBenchFile.h"
#include "vorantel/StreamSpace.h"
#include "vorantel/platform/film/FilmProfileCache.h"
#include "vorantel/platform/film/MLutXmp.h"

namespace {

using vorantel::bench::LutBenchFile;

void BM_FilmProfileFirstLoad(benchmark::State& state) {
  const void* queue = vorantel::bench::queue_or_skip(state);
  if (queue == nullptr) return;
  const LutBenchFile& file = LutBenchFile::get();
  if (!vorantel::MLutXmp::open(file.path(), file.cache_dir(), true)) state.SkipWithError("cache not written");
  const vorantel::StreamSpace space;
  // The first load also builds the kernel program: keep that out of the figure.
  if (!vorantel::FilmProfileCache().get(queue, file.path(), file.cache_dir(), space, 2)) state.SkipWithError("load failed");
  for (auto _ : state) {
    vorantel::FilmProfileCache cache;
    const auto profile = cache.get(queue, file.path(), file.cache_dir(), space, 2);
    if (!profile) {
      state.SkipWithError("load failed");
      break;
    }
    vorantel::bench::finish(queue);
  }
}

void BM_FilmProfileHit(benchmark::State& state) {
  const void* queue = vorantel::bench::queue_or_skip(state);
  if (queue == nullptr) return;
  const LutBenchFile& file = LutBenchFile::get();
  const vorantel::StreamSpace space;
  vorantel::FilmProfileCache cache;
  if (!cache.get(queue, file.path(), file.cache_dir(), space, 2)) state.SkipWithError("load failed");
  for (auto _ : state) benchmark::DoNotOptimize(cache.get(queue, file.path(), file.cache_dir(), space, 2));
}

BENCHMARK(BM_FilmProfileFirstLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilmProfileHit)->Unit(benchmark::kMicrosecond);

}  // namespace
