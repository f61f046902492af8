// The MLut reader on a file of three 512x512 16-bit PNG items: read by parsing its XMP packet
// (Exiv2 decode and base64) against read from its side cache (one JSON parse and three plain
// file reads). "bytes_per_second" counts the encoded item bytes delivered.

#include <benchmark/benchmark.h>

#include "support/LutBenchFile.h"
#include "vorantel/platform/film/MLutXmp.h"

namespace {

using vorantel::bench::LutBenchFile;

void read_lut(benchmark::State& state, const std::string& cache_dir) {
  const LutBenchFile& file = LutBenchFile::get();
  if (!cache_dir.empty() && !vorantel::MLutXmp::open(file.path(), cache_dir, true)) state.SkipWithError("cache not written");
  for (auto _ : state) {
    auto record = vorantel::MLutXmp::open(file.path(), cache_dir, false);
    if (!record || record->luts.size() != 3) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(record->luts.data());
  }
  state.SetBytesProcessed(state.iterations() * file.item_bytes());
}

void BM_MLutParsed(benchmark::State& state) { read_lut(state, std::string()); }
void BM_MLutFromSideCache(benchmark::State& state) { read_lut(state, LutBenchFile::get().cache_dir()); }

BENCHMARK(BM_MLutParsed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MLutFromSideCache)->Unit(benchmark::kMillisecond);

}  // namespace
