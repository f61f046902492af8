// A multi-LUT file with three 512x512 16-bit PNG items (square 3D LUTs of size 64), read by
// parsing its XMP packet (Exiv2 decode and base64) and read from its side cache (one JSON parse
// and three plain file reads). "bytes_per_second" counts the decoded item bytes.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "vorantel/Utils.h"
#include "vorantel/platform/film/MLutXmp.h"

namespace {

namespace fs = std::filesystem;

// A 16-bit colour ramp, shifted per item so the three items differ.
std::vector<std::uint8_t> ramp_png(int shift) {
  cv::Mat image(512, 512, CV_16UC3);
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      image.at<cv::Vec3w>(y, x) = cv::Vec3w(static_cast<std::uint16_t>((x * 128 + shift) & 0xffff),
                                            static_cast<std::uint16_t>((y * 128 + shift) & 0xffff),
                                            static_cast<std::uint16_t>(((x ^ y) * 97 + shift) & 0xffff));
    }
  }
  std::vector<uchar> encoded;
  cv::imencode(".png", image, encoded);
  return {encoded.begin(), encoded.end()};
}

// The LUT file and its cache folder, removed when the process ends.
struct Fixture {
  Fixture() {
    folder = fs::temp_directory_path() / ("vorantel_bench_lut_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::string packet =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:Vorantel=\"http://ns.vorantel.invalid/lut/1.0/\">\n"
        "<Vorantel:mlutAttributes.undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\">\n"
        "<rdf:nsid>bench</rdf:nsid><rdf:nscaption>Bench</rdf:nscaption><rdf:nslutSize>64</rdf:nslutSize>\n"
        "</rdf:li></rdf:Seq></Vorantel:mlutAttributes.undo>\n"
        "<Vorantel:mlutClutList.undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><rdf:clutList><rdf:Seq>\n";
    for (int i = 0; i < 3; ++i) {
      const std::vector<std::uint8_t> item = ramp_png(i * 4099);
      item_bytes += static_cast<std::int64_t>(item.size());
      std::vector<std::uint8_t> text;
      vorantel::base64_encode(item, text, 76);
      packet += "<rdf:li xml:lang=\"x-default\">" + std::string(text.begin(), text.end()) + "</rdf:li>\n";
    }
    packet += "</rdf:Seq></rdf:clutList></rdf:li></rdf:Seq></Vorantel:mlutClutList.undo>\n"
              "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
    path = (folder / "bench.mlut").string();
    std::ofstream(path, std::ios::binary) << packet;
    cache_dir = (folder / "cache").string();
  }
  ~Fixture() {
    std::error_code error;
    fs::remove_all(folder, error);
  }
  fs::path folder;
  std::string path;
  std::string cache_dir;
  std::int64_t item_bytes = 0;
};

Fixture& fixture() {
  static Fixture value;
  return value;
}

void read_lut(benchmark::State& state, const std::string& cache_dir) {
  const Fixture& f = fixture();
  if (!cache_dir.empty() && !vorantel::MLutXmp::open(f.path, cache_dir, true)) state.SkipWithError("cache not written");
  for (auto _ : state) {
    auto record = vorantel::MLutXmp::open(f.path, cache_dir, false);
    if (!record || record->luts.size() != 3) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(record->luts.data());
  }
  state.SetBytesProcessed(state.iterations() * f.item_bytes);
}

void BM_MLutParsed(benchmark::State& state) { read_lut(state, std::string()); }
void BM_MLutFromSideCache(benchmark::State& state) { read_lut(state, fixture().cache_dir); }

BENCHMARK(BM_MLutParsed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MLutFromSideCache)->Unit(benchmark::kMillisecond);

}  // namespace
