/*
 * Builds, once per process through get(), a multi-LUT file for the LUT benchmarks, and removes it
 * when that static instance is destroyed at exit. The constructor encodes three shifted 16-bit
 * ramps as PNG, base64-encodes each into an rdf:li of one XMP packet, writes the packet to
 * bench.mlut, and records a cache path beside it. Callers only read path(), cache_dir() and
 * item_bytes().
 */
#pragma once

// A multi-LUT file for the LUT benchmarks: three 512x512 16-bit PNG items (square 3D LUTs of
// size 64) in a temporary folder with a cache folder beside it, removed when the process ends.

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "vorantel/Utils.h"

namespace vorantel::bench {

class LutBenchFile {
 public:
  LutBenchFile() {
    // The process id in the folder name keeps benchmark processes that run at the same time out of
    // each other's files.
    folder_ = std::filesystem::temp_directory_path() / ("vorantel_bench_lut_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::string packet =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:Vorantel=\"http://ns.vorantel.invalid/lut/1.0/\">\n"
        "<Vorantel:mlutAttributes.undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\">\n"
        "<rdf:nsid>bench</rdf:nsid><rdf:nscaption>Bench</rdf:nscaption><rdf:nslutSize>64</rdf:nslutSize>\n"
        "</rdf:li></rdf:Seq></Vorantel:mlutAttributes.undo>\n"
        "<Vorantel:mlutClutList.undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><rdf:clutList><rdf:Seq>\n";
    for (int i = 0; i < 3; ++i) {
      // Shifts are 0, 4099 and 8198. item_bytes_ counts the PNG bytes before base64, not the
      // packet's text.
      const std::vector<std::uint8_t> item = ramp_png(i * 4099);
      item_bytes_ += static_cast<std::int64_t>(item.size());
      std::vector<std::uint8_t> text;
      base64_encode(item, text, 76);
      packet += "<rdf:li xml:lang=\"x-default\">" + std::string(text.begin(), text.end()) + "</rdf:li>\n";
    }
    packet += "</rdf:Seq></rdf:clutList></rdf:li></rdf:Seq></Vorantel:mlutClutList.undo>\n"
              "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
    path_ = (folder_ / "bench.mlut").string();
    std::ofstream(path_, std::ios::binary) << packet;
    // Only the path is set here; the cache folder itself is not created.
    cache_dir_ = (folder_ / "cache").string();
  }
  ~LutBenchFile() {
    std::error_code error;
    // The error_code overload does not throw, so a failed removal at exit cannot escape the
    // destructor.
    std::filesystem::remove_all(folder_, error);
  }
  LutBenchFile(const LutBenchFile&) = delete;
  LutBenchFile& operator=(const LutBenchFile&) = delete;

  static const LutBenchFile& get() {
    // Built on the first call, which writes the file; later calls return the same instance.
    static const LutBenchFile file;
    return file;
  }

  const std::string& path() const { return path_; }
  const std::string& cache_dir() const { return cache_dir_; }
  // Encoded bytes of the three items together.
  std::int64_t item_bytes() const { return item_bytes_; }

 private:
  // A 16-bit colour ramp, shifted per item so the three items differ.
  static std::vector<std::uint8_t> ramp_png(int shift) {
    cv::Mat image(512, 512, CV_16UC3);
    for (int y = 0; y < image.rows; ++y) {
      for (int x = 0; x < image.cols; ++x) {
        // Values wrap at 16 bits. For the third item (shift 8198) at x = 511, 511 x 128 + 8198 =
        // 73606 becomes 8070.
        image.at<cv::Vec3w>(y, x) = cv::Vec3w(static_cast<std::uint16_t>((x * 128 + shift) & 0xffff),
                                              static_cast<std::uint16_t>((y * 128 + shift) & 0xffff),
                                              static_cast<std::uint16_t>(((x ^ y) * 97 + shift) & 0xffff));
      }
    }
    std::vector<uchar> encoded;
    cv::imencode(".png", image, encoded);
    return {encoded.begin(), encoded.end()};
  }

  std::filesystem::path folder_;
  std::string path_;
  std::string cache_dir_;
  std::int64_t item_bytes_ = 0;
};

}  // namespace vorantel::bench
