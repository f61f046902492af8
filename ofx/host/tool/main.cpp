// vorantel-ofx-host: renders an image file through an OFX plug-in, or lists its parameters.

#include <cfloat>
#include <cmath>
#include <climits>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "vorantel/ofxhost/Host.h"
#include "vorantel/ofxhost/ImageIO.h"

namespace {

using namespace vorantel::ofxhost;

// Printed to stdout for -h/--help and to stderr after every command-line error, so the option list
// here has to be kept in step with the parsing loop in main.
const char* kUsage =
    "usage: vorantel-ofx-host [options] BUNDLE INPUT OUTPUT\n"
    "       vorantel-ofx-host --list-params [--plugin ID] [--context NAME] BUNDLE\n"
    "\n"
    "Renders INPUT (PNG 8/16-bit or float TIFF) through the plug-in in BUNDLE\n"
    "(NAME.ofx.bundle or the .ofx binary) and writes OUTPUT (.png or .tif).\n"
    "\n"
    "options:\n"
    "  --plugin ID        plug-in identifier (default: the bundle's first plug-in)\n"
    "  --context NAME     filter (default) or general\n"
    "  --set NAME=VALUE   set a parameter before rendering (repeatable)\n"
    "  --time T           render time (default 0)\n"
    "  --opencl           render as an OpenCL host: images are OpenCL buffers on the host's queue\n"
    "  --bits 8|16        bits per channel of a PNG output (default: the input's; 16 for float input)\n"
    "  --list-params      list the plug-in's parameters (name, type, label, default, range) and exit\n"
    "  --older-host       act as a host before OFX 1.5: no OFX 1.5/1.5.1 properties, no string choices\n"
    "                     (with --opencl it keeps the OpenCL render properties as an extension)\n"
    "  --no-spatial-awareness  flag the render without spatial awareness (as for baking a LUT)\n"
    "  --announce-edits-inside announce the plug-in's parameter writes to it from inside the write\n"
    "  --no-range-checks  keep parameter values outside their ranges (inf and nan too), as some hosts do\n"
    "  --row-padding N    hand host-memory images with N bytes of padding after each row\n"
    "  --negative-row-bytes  hand host-memory images with their rows stored top-down (negative row bytes)\n"
    "  --source-origin X,Y  place the source's bottom-left corner at X,Y of the output (default 0,0)\n"
    "  -h, --help         show this text\n";

// Exit status 2 marks a command-line mistake, kept apart from status 1, which failure returns for
// load, parameter and render errors.
int usage(const std::string& error) {
  std::cerr << "vorantel-ofx-host: " << error << "\n\n" << kUsage;
  return 2;
}

// Exit status 1 for anything that goes wrong after the arguments parse, including exceptions
// caught at the end of main.
int failure(const std::string& error) {
  std::cerr << "vorantel-ofx-host: error: " << error << "\n";
  return 1;
}

// The array is indexed by the status value, so its order must follow the standard numbering from
// kOfxStatOK (0) to kOfxStatReplyDefault (14). Any other value prints as a number; for example,
// 1001 gives "status 1001".
std::string statusText(OfxStatus status) {
  static const char* const names[] = {
      "kOfxStatOK",           "kOfxStatFailed",       "kOfxStatErrFatal",       "kOfxStatErrUnknown",
      "kOfxStatErrMissingHostFeature", "kOfxStatErrUnsupported", "kOfxStatErrExists", "kOfxStatErrFormat",
      "kOfxStatErrMemory",    "kOfxStatErrBadHandle", "kOfxStatErrBadIndex",    "kOfxStatErrValue",
      "kOfxStatReplyYes",     "kOfxStatReplyNo",      "kOfxStatReplyDefault"};
  return (status >= 0 && status <= 14) ? names[status] : "status " + std::to_string(status);
}

// rfind with position 0 works as a starts-with test, so "OfxParamTypeDouble" becomes "Double" and
// any other type string is returned unchanged.
std::string shortType(const std::string& type) {
  const std::string prefix = "OfxParamType";
  return type.rfind(prefix, 0) == 0 ? type.substr(prefix.size()) : type;
}

std::string number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

std::string join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out.append(separator);
    out.append(item);
  }
  return out;
}

// Formats each component of a multi-valued parameter, for example {0.5, 1} becomes "0.5,1".
std::string joined(const std::vector<double>& values) {
  std::vector<std::string> items;
  for (double v : values) items.push_back(number(v));
  return join(items, ",");
}

// A boolean is true when its first default is non-zero. A choice prints the label at its default
// index, or the bare number when the index is past the options: a default of 2 with two options
// prints "2". Other types print all components, or "-" when there is no default.
std::string defaultText(const ParamInfo& p) {
  if (p.type == kOfxParamTypeBoolean) return !p.numericDefault.empty() && p.numericDefault[0] != 0 ? "true" : "false";
  if (p.type == kOfxParamTypeString || p.type == kOfxParamTypeStrChoice) return p.stringDefault;
  if (p.type == kOfxParamTypeChoice && !p.numericDefault.empty()) {
    const auto i = static_cast<std::size_t>(p.numericDefault[0]);
    return i < p.options.size() ? p.options[i] : number(p.numericDefault[0]);
  }
  return p.numericDefault.empty() ? "-" : joined(p.numericDefault);
}

// Only the first component decides whether the range is unbounded. A bound at ±DBL_MAX, or at the
// INT_MIN/INT_MAX limits that integer parameters use, shows as "-". Otherwise min {0,0} and max
// {1,1} show as "0,0..1,1".
std::string rangeText(const ParamInfo& p) {
  if (p.type == kOfxParamTypeStrChoice) return join(p.enums, "|");
  if (p.type == kOfxParamTypeChoice) return join(p.options, "|");
  if (p.min.empty() || p.max.empty()) return "-";
  const bool unbounded = p.min[0] <= -DBL_MAX || p.max[0] >= DBL_MAX || p.min[0] <= INT_MIN || p.max[0] >= INT_MAX;
  return unbounded ? "-" : joined(p.min) + ".." + joined(p.max);
}

}  // namespace

int main(int argc, char** argv) {
  std::string pluginId;
  std::string context = kOfxImageEffectContextFilter;
  std::vector<std::pair<std::string, std::string>> sets;
  double time = 0;
  bool opencl = false;
  bool listParams = false;
  int bits = 0;
  std::vector<std::string> positional;
  HostOptions hostOptions;
  bool noSpatialAwareness = false;
  // Only these three fields are filled while parsing; they are copied into the real request just
  // before rendering.
  RenderRequest layout;  // rowPadding, negativeRowBytes and sourceOrigin

  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the following argument by advancing i, and returns null when the option is the last
    // argument so each option can report its own missing-value message.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--plugin") {
      const char* v = value();
      if (!v) return usage("--plugin needs an identifier");
      pluginId = v;
    } else if (a == "--context") {
      const char* v = value();
      if (!v) return usage("--context needs a name");
      const std::string c = v;
      // Maps the two accepted names onto the standard context strings; every other name is
      // rejected.
      if (c == "filter") context = kOfxImageEffectContextFilter;
      else if (c == "general") context = kOfxImageEffectContextGeneral;
      else return usage("unknown context '" + c + "' (use filter or general)");
    } else if (a == "--set") {
      const char* v = value();
      if (!v) return usage("--set needs NAME=VALUE");
      const std::string s = v;
      const auto eq = s.find('=');
      // eq == 0 rejects an empty name, but an empty value is allowed, so "gain=" passes an empty
      // text. Sets are applied later in command-line order.
      if (eq == std::string::npos || eq == 0) return usage("--set needs NAME=VALUE, got '" + s + "'");
      sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    } else if (a == "--time") {
      const char* v = value();
      try {
        std::size_t used = 0;
        // stod stops at the first character it cannot parse ("1.5x" sets used to 3). Comparing
        // used with the length rejects trailing text, and a missing value also throws, which leads
        // to the same message.
        time = v ? std::stod(v, &used) : 0;
        if (!v || used != std::string(v).size()) throw std::invalid_argument("time");
      } catch (const std::exception&) {
        return usage("--time needs a number");
      }
      // stod accepts "inf" and "nan", so a separate finite check is needed.
      if (!std::isfinite(time)) return usage("--time needs a finite number");
    } else if (a == "--bits") {
      const char* v = value();
      // A missing value becomes the empty string and fails the 8-or-16 test below.
      const std::string b = v ? v : "";
      if (b != "8" && b != "16") return usage("--bits takes 8 or 16");
      bits = std::stoi(b);
    } else if (a == "--opencl") {
      opencl = true;
    } else if (a == "--list-params") {
      listParams = true;
    } else if (a == "--older-host") {
      hostOptions.olderHost = true;
    } else if (a == "--no-spatial-awareness") {
      noSpatialAwareness = true;
    } else if (a == "--announce-edits-inside") {
      hostOptions.announceWritesInside = true;
    } else if (a == "--no-range-checks") {
      hostOptions.enforceRanges = false;
    } else if (a == "--row-padding") {
      const char* v = value();
      int used = 0;
      // %n stores how many characters were consumed, and the check that v[used] is the terminator
      // rejects trailing text such as "12px". %d also accepts negative numbers.
      if (!v || std::sscanf(v, "%d%n", &layout.rowPadding, &used) != 1 || v[used] != '\0') {
        return usage("--row-padding needs a number of bytes");
      }
    } else if (a == "--negative-row-bytes") {
      layout.negativeRowBytes = true;
    } else if (a == "--source-origin") {
      const char* v = value();
      OfxPointI origin{0, 0};
      int used = 0;
      // Both numbers must parse and nothing may follow them, so "10,20" is accepted and "10,20,5"
      // is rejected.
      if (!v || std::sscanf(v, "%d,%d%n", &origin.x, &origin.y, &used) != 2 || v[used] != '\0') {
        return usage("--source-origin needs X,Y");
      }
      layout.sourceOrigin = origin;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option '" + a + "'");
    } else {
      positional.push_back(a);
    }
  }
  // Listing parameters needs only BUNDLE; rendering needs BUNDLE, INPUT and OUTPUT exactly.
  if (listParams ? positional.size() != 1 : positional.size() != 3) {
    return usage(listParams ? "--list-params takes one BUNDLE" : "expected BUNDLE INPUT OUTPUT");
  }

  // Exceptions thrown from loading, instancing, rendering or writing end as exit status 1 instead
  // of terminating the program.
  try {
    // Set before constructing Host, because the host takes its options when it is built.
    hostOptions.openclExtension = opencl;
    Host host(hostOptions);
    auto bundle = host.load(positional[0]);
    if (!bundle) return failure(bundle.error().message);
    // With no --plugin the bundle's first plug-in is used; find returns null for an unknown
    // identifier, which is checked next.
    Plugin* plugin = pluginId.empty() ? &(*bundle)->plugin(0) : (*bundle)->find(pluginId);
    if (plugin == nullptr) return failure("the bundle has no plug-in '" + pluginId + "'");

    if (listParams) {
      // Parameters are described for the chosen context, because the set can differ between filter
      // and general.
      auto params = plugin->parameters(context);
      if (!params) return failure(params.error().message);
      // Tab-separated table with one header row and then one row per parameter.
      std::cout << "name\ttype\tlabel\tdefault\trange\n";
      for (const auto& p : *params) {
        std::cout << p.name << '\t' << shortType(p.type) << '\t' << p.label << '\t' << defaultText(p) << '\t'
                  << rangeText(p) << '\n';
      }
      return 0;
    }

    auto input = readImageFile(positional[1]);
    if (!input) return failure(input.error().message);
    // Only an 8-bit input keeps 8 bits; a 16-bit PNG or a float TIFF gives 16. An explicit --bits
    // always wins.
    if (bits == 0) bits = input->bitsPerChannel == 8 ? 8 : 16;

    auto instance = plugin->createInstance(context);
    if (!instance) return failure(instance.error().message);
    // The first parameter that fails to set stops the run before any rendering.
    for (const auto& [name, text] : sets) {
      if (auto r = (*instance)->setFromText(name, text); !r) return failure(r.error().message);
    }
    // The output always matches the input's width and height and is float RGBA, whatever
    // --source-origin is given.
    ImageBuffer output = ImageBuffer::rgbaFloat(input->image.width, input->image.height);
    RenderRequest request;
    request.time = time;
    request.source = &input->image;
    request.output = &output;
    request.opencl = opencl;
    request.noSpatialAwareness = noSpatialAwareness;
    request.rowPadding = layout.rowPadding;
    request.negativeRowBytes = layout.negativeRowBytes;
    request.sourceOrigin = layout.sourceOrigin;
    const RenderResult result = (*instance)->render(request);
    std::string errors;
    for (const auto& m : result.messages) {
      // Messages of type error or fatal, and those tagged "host", count as errors; all other
      // messages are printed but do not fail the run.
      const bool error = m.type == kOfxMessageError || m.type == kOfxMessageFatal || m.type == "host";
      const char* from = m.type == "host" ? "host error" : error ? "plug-in error" : "plug-in message";
      std::cerr << "vorantel-ofx-host: " << from << ": " << m.text << "\n";
      if (error) {
        if (!errors.empty()) errors.append("; ");
        errors.append(m.text);
      }
    }
    // A non-OK status is reported first, with the collected error texts appended when there are
    // any.
    if (result.status != kOfxStatOK) {
      return failure("render failed with " + statusText(result.status) + (errors.empty() ? "" : ": " + errors));
    }
    // An error message fails the run even when the status is OK, and in that case no output file
    // is written.
    if (!errors.empty()) return failure("the plug-in reported an error: " + errors);
    // Images the plug-in did not release only produce a warning; the output is still written.
    if (result.unreleasedImages > 0) {
      std::cerr << "vorantel-ofx-host: warning: the plug-in left " << result.unreleasedImages
                << " image(s) unreleased\n";
    }
    if (auto w = writeImageFile(positional[2], output, bits); !w) return failure(w.error().message);
    return 0;
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}
