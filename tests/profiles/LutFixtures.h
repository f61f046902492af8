#pragma once

// LUT files for the reader tests, made from a template: XMP packets with attributes and base64
// LUT items, items encoded with OpenCV, and the side-cache names worked out independently.

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vorantel/Utils.h"

namespace lut_fixtures {

using Bytes = std::vector<std::uint8_t>;

// 64-bit FNV-1a of the bytes.
inline std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// A uniform-colour PNG of size x size pixels (8x8 is a square 3D LUT of size 2), 8 or 16 bits.
inline Bytes uniform_png(const cv::Scalar& bgr, int size = 8, int depth = CV_8U) {
  const cv::Mat image(size, size, CV_MAKETYPE(depth, 3), bgr);
  std::vector<uchar> encoded;
  cv::imencode(".png", image, encoded);
  return Bytes(encoded.begin(), encoded.end());
}

inline std::string base64(const Bytes& bytes) {
  Bytes text;
  vorantel::base64_encode(bytes, text, 76);
  // XML reads line ends as LF alone; keep the text as the decoder will give it back.
  std::string result(text.begin(), text.end());
  std::erase(result, '\r');
  return result;
}

struct Packet {
  // Name (after "rdf:") and inner XML of each attribute.
  std::vector<std::pair<std::string, std::string>> attributes;
  // Text of each LUT list item, in order.
  std::vector<std::string> items;
  // Attributes array: "mlutAttributes" or "clutAttributes".
  std::string attributes_array = "mlutAttributes";
  // Each item carries an xml:lang qualifier, so the decoder gives every item its own key; a
  // plain Seq of texts folds into one array value instead.
  bool qualified_items = true;
};

inline std::string packet_text(const Packet& packet) {
  std::ostringstream out;
  out << "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "  <rdf:Description rdf:about=\"\" xmlns:Vorantel=\"http://ns.vorantel.invalid/lut/1.0/\">\n";
  if (!packet.attributes.empty()) {
    out << "   <Vorantel:" << packet.attributes_array << ".undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\">\n";
    for (const auto& [name, inner] : packet.attributes) out << "    <rdf:" << name << ">" << inner << "</rdf:" << name << ">\n";
    out << "   </rdf:li></rdf:Seq></Vorantel:" << packet.attributes_array << ".undo>\n";
  }
  if (!packet.items.empty()) {
    out << "   <Vorantel:mlutClutList.undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><rdf:clutList><rdf:Seq>\n";
    for (const std::string& item : packet.items) {
      out << (packet.qualified_items ? "    <rdf:li xml:lang=\"x-default\">" : "    <rdf:li>") << item << "</rdf:li>\n";
    }
    out << "   </rdf:Seq></rdf:clutList></rdf:li></rdf:Seq></Vorantel:mlutClutList.undo>\n";
  }
  out << "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
  return out.str();
}

// Three uniform-colour items (red, green, blue) and a fourth, white one.
inline std::vector<Bytes> colour_items() {
  return {uniform_png({0, 0, 255}), uniform_png({0, 255, 0}), uniform_png({255, 0, 0}), uniform_png({255, 255, 255})};
}

inline std::vector<Bytes> first_items(std::size_t count) {
  std::vector<Bytes> items = colour_items();
  items.resize(count);
  return items;
}

// A film profile file: id "film-1", caption "Night", expand settings (1, 0.75), a Bag of tags
// and the first item_count colour items.
inline Packet film_packet(std::size_t item_count = 3) {
  Packet packet;
  packet.attributes = {{"nsid", "film-1"},
                       {"nscaption", "Night"},
                       {"nsexpandBlendingMode", "1"},
                       {"nsexpandImpact", "0.75"},
                       {"nstags", "<rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag>"}};
  const std::vector<Bytes> items = colour_items();
  for (std::size_t i = 0; i < item_count; ++i) packet.items.push_back(base64(items[i]));
  return packet;
}

inline void write_file(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The names in the folder, sorted.
inline std::vector<std::string> file_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace lut_fixtures
