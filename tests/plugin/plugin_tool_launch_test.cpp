// The sibling-tool launches through the host, on a copy of the test bundle in a folder whose name has a
// blank and a double quote, with stand-in tools written by the test: shell scripts that record their
// arguments NUL-separated, copy the state file and end with a chosen status. State files go to this
// program's own temporary folder (TEMP).

#include "ProfileFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace context_test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  for (const char c : text) {
    if (c == '\0') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return parts;
}

// Sorted file names; a missing folder gives an empty list instead of an iterator exception, which
// the missing-TEMP case needs.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The stand-in: records its arguments into "<tool>.arguments", copies the state file and its mode, waits
// for "release" while "wait" exists, and exits with the status in "status" ("kill": killed by a signal).
constexpr const char* stand_in = R"(#!/bin/sh
dir=$(dirname "$0")
printf '%s\0' "$@" > "$dir/$(basename "$0").arguments"
prev=
for a in "$@"; do
  if [ "$prev" = "--profile-state-file" ]; then
    cp "$a" "$dir/state-copy"
    stat -c %a "$a" > "$dir/state-mode"
  fi
  prev=$a
done
if [ -e "$dir/wait" ]; then
  i=0
  while [ ! -e "$dir/release" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done
  [ -e "$dir/release" ] || exit 4
fi
status=$(cat "$dir/status" 2>/dev/null)
[ "$status" = kill ] && kill -9 $$
exit ${status:-0}
)";

// The copied bundle, loaded once by a host of its own.
struct CopiedBundle {
  // The blank and the double quote in this name test how the launch quotes the installation path.
  fs::path folder;  // "... \"tools\" ..."
  fs::path bundle;
  std::unique_ptr<Host> host;
  std::unique_ptr<Bundle> loaded;
};

// Built once per process and never deleted. A leftover folder with the same pid is removed first.
// If loading fails, loaded stays null, and every ToolLaunch SetUp then stops at its ASSERT.
CopiedBundle& copied_bundle() {
  static CopiedBundle* copy = [] {
    auto* c = new CopiedBundle;
    // Not under TEMP, which the tests empty (and std::filesystem's temporary folder may be).
    c->folder = fs::path("/tmp") / ("vorantel launch \"tools\" " + std::to_string(::getpid()));
    fs::remove_all(c->folder);
    fs::create_directories(c->folder);
    c->bundle = c->folder / fs::path(TEST_BUNDLE).filename();
    fs::copy(TEST_BUNDLE, c->bundle, fs::copy_options::recursive);
    fs::create_directories(c->bundle / "Contents/apps");
    c->host = std::make_unique<Host>();
    auto b = c->host->load(c->bundle.string());
    if (b) {
      c->loaded = std::move(*b);
    } else {
      ADD_FAILURE() << b.error().message;
    }
    // Registered from inside the initialiser but run only at exit, when copied_bundle() returns
    // the finished copy.
    std::atexit([] { fs::remove_all(copied_bundle().folder); });
    return c;
  }();
  return *copy;
}

// The working State of an instance of the copied bundle (after one assembly at time 0 when asked).
json copy_state_of(const Instance& instance, bool assemble = false) {
  using Export = int (*)(OfxImageEffectHandle, int, double, char*, int);
  // RTLD_NOLOAD returns a handle only for the module the copied bundle's host already loaded, so
  // no second copy of the plug-in is mapped. The export is looked up once and is null if absent.
  static Export read = [] {
    void* module = dlopen(copied_bundle().loaded->binaryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    return module != nullptr ? reinterpret_cast<Export>(dlsym(module, "VorantelTestInstanceState")) : nullptr;
  }();
  if (read == nullptr) {
    ADD_FAILURE() << "no VorantelTestInstanceState in the copied bundle";
    return {};
  }
  // A 64 KiB buffer. A negative count, or one that would not leave room in it, gives an empty
  // json. Otherwise the first n bytes are parsed and only the "state" member is returned.
  std::vector<char> text(1 << 16);
  const int n = read(instance.handle(), assemble ? 1 : 0, 0, text.data(), static_cast<int>(text.size()));
  if (n < 0 || n >= static_cast<int>(text.size())) return {};
  return json::parse(std::string(text.data(), static_cast<std::size_t>(n)))["state"];
}

class ToolLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    CopiedBundle& copy = copied_bundle();
    ASSERT_NE(copy.loaded, nullptr);
    apps = copy.bundle / "Contents/apps";
    fs::remove_all(apps);
    fs::create_directories(apps);
    for (const char* tool : {"Cubewright", "Stockrunner"}) {
      std::ofstream(apps / tool) << stand_in;
      // owner_all gives rwx to the owner only, which is enough for the host to run the script.
      fs::permissions(apps / tool, fs::perms::owner_all);
    }
    temp = std::getenv("TEMP");
    ASSERT_FALSE(temp.empty());
    fs::create_directories(temp);
    // Emptied so that names_in(temp) after a press sees only what that press left.
    for (const auto& name : names_in(temp)) fs::remove_all(temp / name);
  }

  // Instances come from the copied bundle, so launches resolve tools under the copy's
  // Contents/apps. On failure it records the reason and returns null.
  std::unique_ptr<Instance> make_copy(const std::string& name) {
    Plugin* plugin = copied_bundle().loaded->find(variant_id(name));
    EXPECT_NE(plugin, nullptr) << name;
    if (plugin == nullptr) return nullptr;
    auto instance = plugin->createInstance();
    EXPECT_TRUE(instance) << (instance ? "" : instance.error().message);
    return instance ? std::move(*instance) : nullptr;
  }

  // Empty when the tool never ran, because read_file gives "" for a missing file.
  std::vector<std::string> arguments(const char* tool) const {
    return split_nul(read_file(apps / (std::string(tool) + ".arguments")));
  }
  void set_status(const std::string& status) { std::ofstream(apps / "status") << status; }

  fs::path apps;
  fs::path temp;
  Container container{"all"};
};

// The LUT generator gets nine fixed arguments, an empty string after --gpu-lib-path included, and
// then the state file. The state file sits in TEMP, is named after the container, has mode 600,
// and is gone once the tool has ended.
TEST_F(ToolLaunch, LutGeneratorArgumentsAndTheStateFile) {
  container.add_film({film_record("f1", "Film One")});
  auto instance = make_copy("all");
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->setChoice("profileList", 0));
  copy_state_of(*instance, true);  // the working State now refers to "f1"

  ASSERT_TRUE(instance->pressButton("exportButton"));
  EXPECT_TRUE(instance->messages().empty());
  const std::vector<std::string> args = arguments("Cubewright");
  ASSERT_EQ(args.size(), 10u);
  const std::string container_name = variant_id("all");
  const std::vector<std::string> fixed{"-c",    container_name, "--title", "Vorantel LUT Generator", "--gpu-lib-path", "",
                                       "--installation-path", copied_bundle().bundle.string(), "--profile-state-file"};
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 9), fixed);
  const std::string file = args[9];
  EXPECT_EQ(fs::path(file).parent_path(), temp);
  const std::string name = fs::path(file).filename().string();
  EXPECT_EQ(name.rfind(container_name + "_", 0), 0u) << name;
  // What follows the container name must be "_", digits and ".vtpreset", for example
  // "_12345.vtpreset".
  EXPECT_TRUE(std::regex_match(name.substr(container_name.size()), std::regex(R"(_[0-9]+\.vtpreset)"))) << name;
  EXPECT_FALSE(fs::exists(file));  // removed once the tool ended
  EXPECT_TRUE(names_in(temp).empty());
  // stat -c %a prints the octal mode followed by a newline.
  EXPECT_EQ(read_file(apps / "state-mode"), "600\n");

  // The JSON form under the root "state", with the film reference resolved; the instance keeps its own.
  json copy = json::parse(read_file(apps / "state-copy"));
  // A single member means the file holds nothing beside the root "state".
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(reference_id(copy["state"]["film"]["profile"]), "f1");
  EXPECT_TRUE(copy["state"]["film"]["profile"]["is_exist"].get<bool>());
  // Resolution happens only in the written file; the instance's own State keeps is_exist false.
  EXPECT_FALSE(copy_state_of(*instance)["film"]["profile"]["is_exist"].get<bool>());

  // An id the film storage does not know any more is written absent.
  Container::exec(container.film_db(), "DELETE FROM profiles");
  ASSERT_TRUE(instance->pressButton("exportButton"));
  copy = json::parse(read_file(apps / "state-copy"));
  EXPECT_EQ(reference_id(copy["state"]["film"]["profile"]), "f1");
  EXPECT_FALSE(copy["state"]["film"]["profile"]["is_exist"].get<bool>());
  EXPECT_TRUE(instance->messages().empty());
}

TEST_F(ToolLaunch, ProfileFetcherArguments) {
  const struct {
    const char* variant;
    const char* button;
    bool print_media;
  } cases[] = {{"all", "printDownloadButton", true}, {"no-media", "filmDownloadButton", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    auto instance = make_copy(c.variant);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->pressButton(c.button));
    EXPECT_TRUE(instance->messages().empty());
    std::vector<std::string> expected{"--container", variant_id(c.variant), "--title", "Vorantel Halation"};
    if (!c.print_media) expected.push_back("--disable-print-media");
    EXPECT_EQ(arguments("Stockrunner"), expected);
  }
}

// The plain name and "_1" are taken for every second from now-1 to now+10, so whichever second the
// launch reads, the first free name is "_2". The dangling links check that nothing is written
// through a link.
TEST_F(ToolLaunch, TakenNamesAreNeitherFollowedNorReplaced) {
  // Every name the next seconds could give is taken: a file at the plain name, a link at "_1".
  const std::string stem = variant_id("all") + "_";
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  for (auto s = now - 1; s <= now + 10; ++s) {
    std::ofstream(temp / (stem + std::to_string(s) + ".vtpreset")) << "keep";
    fs::create_symlink(temp / ("target-" + std::to_string(s)), temp / (stem + std::to_string(s) + "_1.vtpreset"));
  }
  auto instance = make_copy("all");
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->pressButton("exportButton"));
  EXPECT_TRUE(instance->messages().empty());
  const std::string used = fs::path(arguments("Cubewright").at(9)).filename().string();
  EXPECT_TRUE(std::regex_match(used, std::regex(R"(.*_[0-9]+_2\.vtpreset)"))) << used;
  for (auto s = now - 1; s <= now + 10; ++s) {
    EXPECT_EQ(read_file(temp / (stem + std::to_string(s) + ".vtpreset")), "keep");
    EXPECT_TRUE(fs::is_symlink(temp / (stem + std::to_string(s) + "_1.vtpreset")));
    EXPECT_FALSE(fs::exists(temp / ("target-" + std::to_string(s))));
  }
}

TEST_F(ToolLaunch, FailuresGiveOneMessageAndLeaveNoFile) {
  container.add_camera({{"v", "v", "V", ""}}, {{"m", "m", "M", "", {}, "v"}}, {camera_record("cam", "Cam", "v", "m")});
  const struct {
    const char* what;
    const char* status;  // of the stand-in; null: it is not started
    const char* message;
    const char* log;
  } cases[] = {
      {"missing tool", nullptr, "Cubewright is missing or cannot be read: ", "no log line"},
      {"missing temporary folder", nullptr, "cannot use the folder", "no state file"},
      {"missing camera profile", nullptr, "Camera profile has not been found", "no state file"},
      {"exit status 3", "3", "Vorantel error: Cubewright ended with status 3", "ended with status 3"},
      {"killed", "kill", "Vorantel error: Cubewright ended with status 137", "ended with status 137"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    auto instance = make_copy("all");
    ASSERT_NE(instance, nullptr);
    const std::string what = c.what;
    if (what == "missing tool") fs::remove(apps / "Cubewright");
    // Renamed rather than removed so it can be put back once the press is over.
    const fs::path away = temp.string() + ".away";
    if (what == "missing temporary folder") fs::rename(temp, away);
    if (what == "missing camera profile") {
      ASSERT_TRUE(instance->setString("inputSource", "camera"));
      ASSERT_TRUE(instance->setString("inputFormatId", "cam-missing"));
      copy_state_of(*instance, true);
    }
    if (c.status != nullptr) set_status(c.status);
    // Only log text written after this size is searched, so earlier cases cannot satisfy the
    // check.
    const std::uintmax_t log_size = fs::exists(std::getenv("VORANTEL_LOGFILE")) ? fs::file_size(std::getenv("VORANTEL_LOGFILE")) : 0;
    // A failed launch must leave the working State exactly as it was.
    const json before = copy_state_of(*instance);

    ASSERT_TRUE(instance->pressButton("exportButton"));
    // Put back before the checks below, which list TEMP.
    if (what == "missing temporary folder") fs::rename(away, temp);
    const auto messages = instance->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, "OfxMessageError");
    EXPECT_NE(messages[0].text.find(c.message), std::string::npos) << messages[0].text;
    EXPECT_EQ(messages[0].id, "");  // the text is said once
    EXPECT_TRUE(names_in(temp).empty());
    EXPECT_EQ(fs::exists(apps / "Cubewright.arguments"), c.status != nullptr);
    EXPECT_EQ(copy_state_of(*instance), before);
    const std::string log = read_file(std::getenv("VORANTEL_LOGFILE")).substr(log_size);
    if (std::string(c.log) == "no log line") {
      EXPECT_EQ(log.find("open lut generator"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(std::string("Vorantel open lut generator: ") + c.log), std::string::npos) << log;
    }
  }
}

TEST_F(ToolLaunch, ARenderFinishesWhileTheToolRuns) {
  auto instance = make_copy("no-media");
  ASSERT_NE(instance, nullptr);
  std::ofstream(apps / "wait") << "";
  std::thread press([&] { EXPECT_TRUE(instance->pressButton("exportButton")); });
  for (int i = 0; i < 300 && !fs::exists(apps / "Cubewright.arguments"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(apps / "Cubewright.arguments"));

  ImageBuffer source = ImageBuffer::rgbaFloat(16, 8);
  ImageBuffer output = ImageBuffer::rgbaFloat(16, 8);
  RenderRequest request;
  request.source = &source;
  request.output = &output;
  const RenderResult result = instance->render(request);  // the tool is still waiting
  // Released only after the render has returned, so the render cannot have waited for the tool to
  // end.
  std::ofstream(apps / "release") << "";
  press.join();
  EXPECT_EQ(result.status, kOfxStatOK);
  EXPECT_TRUE(result.messages.empty());
  EXPECT_TRUE(instance->messages().empty());  // the tool saw the release: it ended with 0
}

}  // namespace
}  // namespace context_test
