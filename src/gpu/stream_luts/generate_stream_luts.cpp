// Writes the eight stream LUT files into the folder given on the command line.
#include "StreamLutGenerator.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  namespace generator = vorantel::stream_lut_generator;
  // Exits with 2 unless exactly one folder is given.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  for (int i = 0; i < generator::table_count; ++i) {
    // The folder must already exist; the file name comes from file_names[i].
    const std::string path = std::string(argv[1]) + "/" + generator::file_names[i];
    const auto bytes = generator::make_table(i);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // If opening fails, write does nothing and the stream stays failed, so this one check covers
    // both. Files written before a failure remain.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
