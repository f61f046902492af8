// The project's OFX declarations against the public standard's names (ofx_standard_names.tsv, taken from the
// OFX 1.5.1 headers): a host knows only the standard's spelling, so a misspelt string is a property the plug-in
// never gets. Every string, status code and suite of ofx/include is read from the headers as the compiler sees them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Declarations {
  std::map<std::string, std::string> strings;  // macro -> value between the quotes
  std::map<std::string, int> statuses;
  std::map<std::string, std::vector<std::string>> suites;  // suite -> member function pointers in order
};

// Names the project declares that the standard does not have, each a host extension read without failing.
const std::set<std::string> extensions = {
    "kOfxParamPropChoiceLabelOption",  // option labels of plain choices, offered by some hosts
};

std::map<std::string, std::pair<std::string, std::string>> standard_names() {
  std::map<std::string, std::pair<std::string, std::string>> names;
  std::ifstream file(OFX_STANDARD_NAMES);
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind, name, value;
    std::getline(fields, kind, '\t');
    std::getline(fields, name, '\t');
    std::getline(fields, value);
    names[name] = {kind, value};
  }
  return names;
}

// "OfxStatus (*propSetPointer)(...);" -> "propSetPointer"
std::string member_name(const std::string& line) {
  const auto open = line.find("(*");
  if (open == std::string::npos) return {};
  const auto close = line.find(')', open);
  return line.substr(open + 2, close - open - 2);
}

Declarations project_declarations() {
  Declarations d;
  for (const auto& entry : std::filesystem::directory_iterator(OFX_INCLUDE_DIR)) {
    std::ifstream file(entry.path());
    std::string line;
    std::string suite;
    while (std::getline(file, line)) {
      std::istringstream words(line);
      std::string first, name;
      words >> first >> name;
      if (first == "#define" && name.rfind("kOfx", 0) == 0) {
        std::string rest;
        std::getline(words, rest);
        const auto quote = rest.find('"');
        if (quote != std::string::npos) {
          d.strings[name] = rest.substr(quote + 1, rest.rfind('"') - quote - 1);
        } else if (name.rfind("kOfxStat", 0) == 0) {
          // "0" or "((int)1)"
          const auto digit = rest.find_first_of("-0123456789", rest.find(')') == std::string::npos ? 0 : rest.find(')'));
          d.statuses[name] = std::stoi(rest.substr(digit));
        }
      } else if (first == "typedef" && name == "struct" && line.find("Suite") != std::string::npos &&
                 line.find('{') != std::string::npos) {
        words >> suite;
        d.suites[suite];
      } else if (!suite.empty() && line.find('}') != std::string::npos) {
        suite.clear();
      } else if (!suite.empty()) {
        if (std::string member = member_name(line); !member.empty()) d.suites[suite].push_back(member);
      }
    }
  }
  return d;
}

TEST(OfxNames, DeclarationsSpellTheStandardNames) {
  const auto standard = standard_names();
  const Declarations project = project_declarations();
  ASSERT_GT(standard.size(), 500u) << OFX_STANDARD_NAMES;
  ASSERT_GT(project.strings.size(), 250u) << OFX_INCLUDE_DIR;

  for (const auto& [name, value] : project.strings) {
    const auto it = standard.find(name);
    if (it == standard.end()) {
      EXPECT_TRUE(extensions.contains(name)) << name << " is not a name of the standard";
      continue;
    }
    EXPECT_EQ(it->second.first, "string") << name;
    EXPECT_EQ(value, it->second.second) << name;
  }
}

TEST(OfxNames, StatusCodesAndSuiteLayoutsFollowTheStandard) {
  const auto standard = standard_names();
  const Declarations project = project_declarations();
  ASSERT_GE(project.statuses.size(), 15u);
  for (const auto& [name, code] : project.statuses) {
    const auto it = standard.find(name);
    ASSERT_NE(it, standard.end()) << name;
    EXPECT_EQ(std::to_string(code), it->second.second) << name;
  }

  ASSERT_GE(project.suites.size(), 8u);
  for (const auto& [suite, members] : project.suites) {
    const auto it = standard.find(suite);
    ASSERT_NE(it, standard.end()) << suite << " is not a suite of the standard";
    std::string joined;
    for (const auto& m : members) joined += (joined.empty() ? "" : " ") + m;
    EXPECT_EQ(joined, it->second.second) << suite;
  }
}

}  // namespace
