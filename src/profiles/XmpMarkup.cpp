#include "profiles/XmpMarkup.h"

namespace vorantel::lut_xmp {

namespace {

// The position after the terminator found from `from`, or the end of the packet.
std::size_t after(std::string_view packet, std::string_view terminator, std::size_t from) {
  const std::size_t found = packet.find(terminator, from);
  return found == std::string_view::npos ? packet.size() : found + terminator.size();
}

}  // namespace

Markup measure_markup(std::string_view packet) {
  Markup markup;
  for (std::size_t open = packet.find('<'); open != std::string_view::npos; open = packet.find('<', open)) {
    const std::string_view rest = packet.substr(open);
    std::size_t end = 0;
    if (rest.starts_with("<![CDATA[")) {
      open = after(packet, "]]>", open + 9);  // character data
      continue;
    }
    if (rest.starts_with("<!--")) {
      end = after(packet, "-->", open + 4);
    } else if (rest.starts_with("<?")) {
      end = after(packet, "?>", open + 2);
    } else {
      if (!rest.starts_with("</")) ++markup.nodes;
      char quote = 0;
      for (end = open + 1; end < packet.size(); ++end) {
        const char c = packet[end];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          ++markup.nodes;
        } else if (c == '>') {
          break;
        }
      }
      end = end < packet.size() ? end + 1 : end;
    }
    markup.bytes += end - open;
    open = end;
  }
  return markup;
}

}  // namespace vorantel::lut_xmp
