// The CUDA module file holds every kernel of the OpenCL program, by name, for every architecture.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using Names = std::set<std::string>;

// A file that cannot be opened reads as an empty string, which the tests then assert against.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names that follow the words of `lead` and come before "(", white space between them (at
// least some after each word of `lead`): "__kernel void NAME(" in OpenCL text, ".entry NAME(" in PTX.
Names names_after(const std::string& text, const std::vector<std::string>& lead) {
  // Returns the first non-space position at or after at, or text.size() at the end.
  const auto skip_space = [&text](std::size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return at;
  };
  // A name starts with a letter or underscore; digits are allowed only after the first character.
  const auto is_name_char = [](char c, bool first) {
    const auto u = static_cast<unsigned char>(c);
    return c == '_' || std::isalpha(u) || (!first && std::isdigit(u));
  };
  Names names;
  // Each occurrence of the first word is tried, searching again from one past the last hit, so a
  // failed match does not hide a later one. The set drops names found twice.
  for (std::size_t start = text.find(lead[0]); start != std::string::npos; start = text.find(lead[0], start + 1)) {
    std::size_t at = start + lead[0].size();
    bool matches = true;
    for (std::size_t k = 1; k < lead.size() && matches; ++k) {
      const std::size_t word = skip_space(at);
      // word > at demands at least one space before each later word, so "__kernelvoid" does not
      // match.
      matches = word > at && text.compare(word, lead[k].size(), lead[k]) == 0;
      at = word + lead[k].size();
    }
    const std::size_t name = skip_space(at);
    // The name too must be set off by space: "__kernel void\n  kernel_a (" yields kernel_a, while
    // "__kernel void*" is skipped.
    if (!matches || name == at || name >= text.size() || !is_name_char(text[name], true)) continue;
    std::size_t end = name;
    while (end < text.size() && is_name_char(text[end], false)) ++end;
    const std::size_t bracket = skip_space(end);
    // Only a name followed, after optional space, by "(" is kept.
    if (bracket < text.size() && text[bracket] == '(') names.insert(text.substr(name, end - name));
  }
  return names;
}

Names opencl_kernels(const std::string& text) { return names_after(text, {"__kernel", "void"}); }

template <class T>
bool read(const std::string& data, std::size_t offset, T& value) {
  // The check uses size - offset so that offset + sizeof(T) cannot overflow. The bytes are copied
  // in host byte order.
  if (offset > data.size() || data.size() - offset < sizeof(T)) return false;
  std::memcpy(&value, data.data() + offset, sizeof(T));
  return true;
}

// Global functions of one 64-bit ELF image starting at base: the kernels of a cubin.
bool elf_functions(const std::string& data, std::size_t base, Names& names) {
  std::uint64_t shoff = 0;
  std::uint16_t shentsize = 0, shnum = 0;
  // An ELF64 header is 64 bytes, and EI_CLASS at byte 4 equal to 2 marks a 64-bit image. e_shoff,
  // e_shentsize and e_shnum sit at 0x28, 0x3a and 0x3c.
  if (data.size() < base + 64 || data[base + 4] != 2) return false;
  if (!read(data, base + 0x28, shoff) || !read(data, base + 0x3a, shentsize) || !read(data, base + 0x3c, shnum)) {
    return false;
  }
  // Reads sh_type, sh_offset, sh_size and sh_link of one section header. Every offset is taken
  // relative to base, because the image sits inside the larger module file.
  auto section = [&](std::uint32_t index, std::uint32_t& type, std::uint64_t& offset, std::uint64_t& size,
                     std::uint32_t& link) {
    const std::size_t header = base + shoff + std::size_t{index} * shentsize;
    return read(data, header + 4, type) && read(data, header + 0x18, offset) && read(data, header + 0x20, size) &&
           read(data, header + 0x28, link);
  };
  bool found = false;
  for (std::uint32_t i = 0; i < shnum; ++i) {
    std::uint32_t type = 0, link = 0, strtab_type = 0, strtab_link = 0;
    std::uint64_t offset = 0, size = 0, strtab_offset = 0, strtab_size = 0;
    if (!section(i, type, offset, size, link) || type != 2 /* SHT_SYMTAB */) continue;
    // A symbol table's sh_link is the index of its string table section.
    if (!section(link, strtab_type, strtab_offset, strtab_size, strtab_link)) return false;
    found = true;
    // Elf64_Sym entries are 24 bytes, with st_name at 0 and st_info at 4; a partial trailing entry
    // is never read.
    for (std::uint64_t entry = 0; entry + 24 <= size; entry += 24) {
      std::uint32_t name = 0;
      std::uint8_t info = 0;
      if (!read(data, base + offset + entry, name) || !read(data, base + offset + entry + 4, info)) return false;
      // The low four bits of st_info give the symbol type and the high four its binding.
      if ((info & 0xf) != 2 /* STT_FUNC */ || (info >> 4) != 1 /* STB_GLOBAL */) continue;
      const std::size_t at = base + strtab_offset + name;
      if (at >= data.size()) return false;
      // The name runs to the next NUL, and std::string's data always ends with one.
      names.insert(std::string(data.c_str() + at));
    }
  }
  // With no symbol table this returns false, and the caller treats the bytes as a chance match of
  // the ELF magic, not an image.
  return found;
}

TEST(CudaModuleFile, HoldsEveryKernelOfTheOpenCLProgram) {
  const Names expected = opencl_kernels(read_file(VORANTEL_TEST_OPENCL_PROGRAM));
  ASSERT_FALSE(expected.empty()) << "no kernel found in " << VORANTEL_TEST_OPENCL_PROGRAM;

  const std::string module = read_file(VORANTEL_TEST_CUDA_MODULE);
  ASSERT_FALSE(module.empty()) << VORANTEL_TEST_CUDA_MODULE;
  std::uint32_t magic = 0;
  ASSERT_TRUE(read(module, 0, magic));
  // The first four bytes, read in host order, must equal this constant; otherwise the file is
  // reported as not a fat binary.
  EXPECT_EQ(magic, 0xba55ed50u) << "not a fat binary";

  // Every architecture's code.
  int images = 0;
  // The magic is split as "\x7f" "ELF" because a hex escape takes every following hex digit, so
  // "\x7fE" would be one escape. Each image's global functions must be exactly the OpenCL kernels,
  // no more and no fewer.
  for (std::size_t at = module.find("\x7f" "ELF"); at != std::string::npos; at = module.find("\x7f" "ELF", at + 4)) {
    Names functions;
    if (!elf_functions(module, at, functions)) continue;
    ++images;
    EXPECT_EQ(functions, expected) << "image at byte " << at;
  }
  EXPECT_GE(images, 1) << "no device code image: is the module compressed?";

  // And the PTX kept for newer devices.
  const Names entries = names_after(module, {".entry"});
  EXPECT_EQ(entries, expected);
}

// The film look's kernels, found by name in both programs.
TEST(CudaModuleFile, HoldsTheFilmLookKernels) {
  const Names program = opencl_kernels(read_file(VORANTEL_TEST_OPENCL_PROGRAM));
  const std::string module = read_file(VORANTEL_TEST_CUDA_MODULE);
  const Names entries = names_after(module, {".entry"});
  for (const char* name : {"kernel_vorantel_camera_exposure_comp", "kernel_vorantel_camera_profile",
                           "kernel_film_print_lut", "kernel_film_print", "kernel_vorantel_clut_normalize",
                           "kernel_vorantel_film_profile", "kernel_film_expand", "kernel_color_head",
                           "kernel_film_saturation"}) {
    // A set holds a name at most once, so a count of 1 means the name is present.
    EXPECT_EQ(program.count(name), 1u) << name << " is not in the OpenCL program";
    EXPECT_EQ(entries.count(name), 1u) << name << " is not in the CUDA module";
  }
}

}  // namespace

namespace {

// The texture effects' kernels, by the names their host classes bind.
TEST(CudaModuleFile, HoldsTheTextureEffectKernels) {
  const Names program = opencl_kernels(read_file(VORANTEL_TEST_OPENCL_PROGRAM));
  const std::string module = read_file(VORANTEL_TEST_CUDA_MODULE);
  for (const char* name :
       {"kernel_glowUpperThreshold", "kernel_glowReveresedEdges", "kernel_glowBrightness",
        "kernel_glowBlendInverseMask", "kernel_glowMaskBlender", "kernel_glowBlender", "kernel_halation_bloom_mixer",
        "kernel_vignette", "kernel_film_grain_generator", "kernel_film_grain_resampler", "kernel_scan_grain",
        "kernel_gate_weave", "kernel_falseColor"}) {
    EXPECT_EQ(program.count(name), 1u) << name << " in the OpenCL program";
    // The raw module is searched for ".entry NAME(" with one space and nothing before "(", a
    // stricter form than names_after accepts.
    EXPECT_NE(module.find(std::string(".entry ") + name + "("), std::string::npos) << name << " in the CUDA module";
  }
}

}  // namespace
