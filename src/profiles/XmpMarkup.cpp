#include "profiles/XmpMarkup.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace vorantel::lut_xmp {

namespace {

// Namespace processing with the toolkit's separator, so that expat refuses what it refuses in the
// toolkit, an unbound prefix among them.
constexpr XML_Char namespace_separator = '@';

// A name as the parser hands it on, "URI@local@prefix", is never shorter than the toolkit's
// "prefix:local" (a namespace it knows has a prefix shorter than its URI); the slack covers the
// separators, array indexes and the prefixes the toolkit makes up ("_dflt_" for the default
// namespace, a suffix for one that clashes).
constexpr std::size_t name_slack = 8;

// Declared encodings the toolkit reads as the parser does.
constexpr std::array<std::string_view, 4> read_encodings{"UTF-8", "UTF-16", "UTF-16BE", "UTF-16LE"};
// Declared encodings that both read as the parser does as long as every byte is ASCII: the toolkit
// misreads only bytes of 0x80 and above under them.
constexpr std::array<std::string_view, 2> ascii_encodings{"ISO-8859-1", "US-ASCII"};

// Long enough for any encoding the parser knows by name.
constexpr std::size_t encoding_name_shown = 40;

// The parser holds a slice of the packet and the token it is in.
constexpr std::size_t slice_size = std::size_t{64} << 10;

// expat's memory functions take no context: the budget is that of the count on this thread.
thread_local std::size_t memory_left = 0;

struct alignas(std::max_align_t) Block {
  std::size_t size;
};

void* XMLCALL budget_malloc(std::size_t size) {
  if (size > memory_left) return nullptr;
  auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
  if (block == nullptr) return nullptr;
  block->size = size;
  memory_left -= size;
  return block + 1;
}

void XMLCALL budget_free(void* data) {
  if (data == nullptr) return;
  Block* block = static_cast<Block*>(data) - 1;
  memory_left += block->size;
  std::free(block);
}

void* XMLCALL budget_realloc(void* data, std::size_t size) {
  if (data == nullptr) return budget_malloc(size);
  Block* block = static_cast<Block*>(data) - 1;
  const std::size_t old = block->size;
  if (size > old && size - old > memory_left) return nullptr;
  auto* moved = static_cast<Block*>(std::realloc(block, sizeof(Block) + size));
  if (moved == nullptr) return nullptr;
  memory_left = memory_left + old - size;
  moved->size = size;
  return moved + 1;
}

constexpr XML_Memory_Handling_Suite budget_memory{budget_malloc, budget_realloc, budget_free};

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

struct Count {
  XML_Parser parser = nullptr;
  std::string_view packet;
  Markup markup;
  std::vector<std::size_t> open_paths;  // the path length of each open element
  bool doctype = false;
};

bool beyond_bounds(const Markup& markup) {
  return markup.nodes > max_packet_nodes || markup.bytes > max_packet_markup ||
         markup.text_pieces > max_packet_text_pieces || markup.text_bytes > max_packet_text ||
         markup.depth > max_packet_depth || markup.paths > max_packet_paths;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, {}, lower, lower);
}

// Markup is all the parser has read but character data; counting ends at the first bound passed.
void settle(Count& count) {
  const XML_Index read = XML_GetCurrentByteIndex(count.parser) + XML_GetCurrentByteCount(count.parser);
  count.markup.bytes = static_cast<std::size_t>(read) - count.markup.text_bytes;
  if (beyond_bounds(count.markup)) XML_StopParser(count.parser, XML_FALSE);
}

// An element's path is its parent's and its own name; an attribute's is its element's and its own.
void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& count = *static_cast<Count*>(data);
  const std::size_t parent = count.open_paths.empty() ? 0 : count.open_paths.back();
  const std::size_t path = parent + std::strlen(name) + name_slack;
  count.open_paths.push_back(path);
  count.markup.depth = std::max(count.markup.depth, count.open_paths.size());
  ++count.markup.nodes;
  count.markup.paths += path;
  for (; *attributes != nullptr; attributes += 2) {
    ++count.markup.nodes;
    count.markup.paths += path + std::strlen(*attributes) + name_slack;
  }
  settle(count);
}

void XMLCALL on_end(void* data, const XML_Char*) { static_cast<Count*>(data)->open_paths.pop_back(); }

void XMLCALL on_namespace(void* data, const XML_Char*, const XML_Char*) {
  auto& count = *static_cast<Count*>(data);
  ++count.markup.nodes;
  settle(count);
}

void XMLCALL on_text(void* data, const XML_Char*, int) {
  auto& count = *static_cast<Count*>(data);
  ++count.markup.text_pieces;
  count.markup.text_bytes += static_cast<std::size_t>(XML_GetCurrentByteCount(count.parser));
  settle(count);
}

void XMLCALL on_declaration(void* data, const XML_Char*, const XML_Char* encoding, int) {
  if (encoding == nullptr) return;  // read as its bytes say
  const std::string_view name(encoding);
  const auto named = [&](std::string_view known) { return same_ignoring_case(name, known); };
  if (std::ranges::any_of(read_encodings, named)) return;
  auto& count = *static_cast<Count*>(data);
  // The whole packet, a byte order mark before the declaration included, is read as cp1252 first.
  const auto high = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  if (std::ranges::any_of(ascii_encodings, named) && std::ranges::none_of(count.packet, high)) return;
  count.markup.misread_encoding = name.substr(0, encoding_name_shown);
  XML_StopParser(count.parser, XML_FALSE);
}

void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto& count = *static_cast<Count*>(data);
  count.doctype = true;
  XML_StopParser(count.parser, XML_FALSE);
}

}  // namespace

Markup measure_markup(std::string_view packet) {
  if (packet.empty()) return {};  // the decoder takes it for a packet without items
  // Exiv2 drops trailing NULs before it parses.
  packet = packet.substr(0, packet.find_last_not_of('\0') + 1);

  Count count;
  count.open_paths.reserve(max_packet_depth + 1);
  memory_left = parser_memory;
  const Parser parser(XML_ParserCreate_MM(nullptr, &budget_memory, &namespace_separator));
  if (!parser) return Markup{.fault = "the XML parser could not be created"};
  count.parser = parser.get();
  count.packet = packet;
  XML_SetUserData(count.parser, &count);
  XML_SetReturnNSTriplet(count.parser, XML_TRUE);
  XML_SetXmlDeclHandler(count.parser, on_declaration);
  XML_SetElementHandler(count.parser, on_start, on_end);
  XML_SetStartNamespaceDeclHandler(count.parser, on_namespace);
  XML_SetCharacterDataHandler(count.parser, on_text);
  XML_SetStartDoctypeDeclHandler(count.parser, on_doctype);

  // The decoder gets the packet in one piece; a slice boundary inside a run of text splits it, so
  // the count may hold one piece more per slice.
  XML_Status status = XML_STATUS_OK;
  std::string_view rest = packet;
  do {
    const std::size_t size = std::min(rest.size(), slice_size);
    status = XML_Parse(count.parser, rest.data(), static_cast<int>(size), size == rest.size() ? XML_TRUE : XML_FALSE);
    rest.remove_prefix(size);
  } while (status == XML_STATUS_OK && !rest.empty());
  if (status != XML_STATUS_OK && XML_GetErrorCode(count.parser) == XML_ERROR_NO_MEMORY) {
    // Packets within the bounds need a fraction of the budget: this one holds a larger token.
    count.markup.bytes = std::max(count.markup.bytes, max_packet_markup + 1);
  }
  if (beyond_bounds(count.markup) || !count.markup.misread_encoding.empty()) return count.markup;
  if (count.doctype || status != XML_STATUS_OK) {
    count.markup.fault = count.doctype ? "DOCTYPE not accepted" : XML_ErrorString(XML_GetErrorCode(count.parser));
    count.markup.fault_line = static_cast<std::size_t>(XML_GetCurrentLineNumber(count.parser));
  } else {
    count.markup.bytes = packet.size() - count.markup.text_bytes;
  }
  return count.markup;
}

}  // namespace vorantel::lut_xmp
