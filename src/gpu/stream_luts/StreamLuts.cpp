/*
 * Serves the eight embedded tables by Table value. bytes returns a whole file, with its length
 * taken from the file's own header. descriptor returns a LutDescriptor whose data points just past
 * the 16-byte header. A Table's integer value indexes the tables array, so it must be 0 .. 7.
 */
#include "vorantel/gpu/StreamLuts.h"

#include <cstring>

// Declares the symbols the embedding assembly defines; hidden visibility matches its .hidden.
#define VORANTEL_EMBEDDED_LUT(symbol) extern "C" __attribute__((visibility("hidden"))) const unsigned char symbol[]
VORANTEL_EMBEDDED_LUT(vorantel_stream_lut_t1);
VORANTEL_EMBEDDED_LUT(vorantel_stream_lut_t2);
VORANTEL_EMBEDDED_LUT(vorantel_stream_lut_t3);
VORANTEL_EMBEDDED_LUT(vorantel_stream_lut_t4);
VORANTEL_EMBEDDED_LUT(vorantel_stream_lut_t5);
VORANTEL_EMBEDDED_LUT(vorantel_stream_lut_t6);
VORANTEL_EMBEDDED_LUT(vorantel_stream_lut_t7);
VORANTEL_EMBEDDED_LUT(vorantel_stream_lut_t8);
#undef VORANTEL_EMBEDDED_LUT

namespace vorantel::stream_luts {

namespace {

const unsigned char* const tables[table_count] = {
    vorantel_stream_lut_t1, vorantel_stream_lut_t2, vorantel_stream_lut_t3, vorantel_stream_lut_t4,
    vorantel_stream_lut_t5, vorantel_stream_lut_t6, vorantel_stream_lut_t7, vorantel_stream_lut_t8};

// Reads the little-endian u64 in header slot 0 (size) or 1 (channels), starting from the high
// byte. The bytes 0x41 followed by seven zeros give 65.
std::uint64_t header_value(const unsigned char* table, int slot) noexcept {
  std::uint64_t value = 0;
  for (int b = 7; b >= 0; --b) value = (value << 8) | table[slot * 8 + b];
  return value;
}

StreamSpace::LutDescriptor read_descriptor(Table table) noexcept {
  const unsigned char* bytes = tables[static_cast<int>(table)];
  StreamSpace::LutDescriptor descriptor;
  descriptor.enabled = true;
  descriptor.size = static_cast<std::uint32_t>(header_value(bytes, 0));
  descriptor.channels = static_cast<std::uint32_t>(header_value(bytes, 1));
  // The symbol is 16-byte aligned and the header is 16 bytes, so the floats start 16-byte aligned.
  descriptor.data = reinterpret_cast<const float*>(bytes + header_bytes);
  return descriptor;
}

}  // namespace

std::span<const std::uint8_t> bytes(Table table) noexcept {
  const unsigned char* data = tables[static_cast<int>(table)];
  const std::uint64_t size = header_value(data, 0);
  // For the generated tables this is 16 + 65^3 * 4 * 4 = 4,394,016 bytes, the same as the
  // generator's table_bytes.
  return {data, static_cast<std::size_t>(header_bytes + size * size * size * header_value(data, 1) * sizeof(float))};
}

// Built on first use from the headers, so a caller's static initialiser in any translation unit
// gets a filled descriptor.
const StreamSpace::LutDescriptor& descriptor(Table table) noexcept {
  // The lambda runs once; each later call returns a reference into the same array.
  static const std::array<StreamSpace::LutDescriptor, table_count> descriptors = [] {
    std::array<StreamSpace::LutDescriptor, table_count> all{};
    for (int i = 0; i < table_count; ++i) all[i] = read_descriptor(static_cast<Table>(i));
    return all;
  }();
  return descriptors[static_cast<int>(table)];
}

}  // namespace vorantel::stream_luts
