// The contexts that read the profile storages, through the host on the test bundle: the camera selection
// of the input context, the film profile, the print and colour head, and the LUT export. The storages are
// fixture databases the tests write into each variant's container.

#include "FileOpens.h"
#include "ProfileFixture.h"
#include "ProfileRows.h"
#include "vorantel/platform/ProfileHash.h"

#include <SQLiteCpp/Transaction.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace context_test {
namespace {

using vorantel::platform::profile_hash;

int low_bits(const std::string& id) { return static_cast<int>(static_cast<std::uint32_t>(profile_hash(id))); }

json state(const Instance& instance) { return assembled(instance)["state"]; }

// ---------------------------------------------------------------- descriptors

// The all variant (0xFFFFF, default-on 0x200): the camera part of the input, film, print, colour head, export.
const Described profile_variant[] = {
    {"inputVendor", choice, "Vendor", "Choose Camera Vendor", "inputGroup", {0}, {}, 0, "e"},
    {"inputModel", choice, "Camera", "Choose Camera Model", "inputGroup", {0}, {}, 0, "e"},
    {"inputFormat", choice, "Format", "Choose Model Stream Format", "inputGroup", {0}, {}, 0, "e"},
    {"cameraExposureComp", dbl, "Exposure Comp.", "Camera Exposure Compensation", "inputGroup", {0}, {-3, 3}, 0.25,
     "ape"},
    {"inputTemperature", dbl, "Temperature Comp.", "Source Temperature Compensation", "inputGroup", {0}, {-100, 100}, 1,
     "ape"},
    {"inputTint", dbl, "Tint Comp.", "Source Tint Compensation", "inputGroup", {0}, {-100, 100}, 1, "ape"},
    // film profile
    {"instanceId", integer, "ID", "", "profilesGroup", {0}, {INT_MIN, INT_MAX}, 0, "sap"},
    {"updatedAt", dbl, "Updated At", "", "", {0}, {0, DBL_MAX}, 1, "sap"},
    {"profileList", choice, "Profile", "Choose Film Profile", "profilesGroup", {0}, {}, 0, "e"},
    {"profileHash", integer, "Current Film Hash", "", "profilesGroup", {0}, {INT_MIN, INT_MAX}, 0, "spe"},
    {"indexISO", dbl, "Push/Pull (Ev)", "Apply Film Pull/Push Correction", "profilesGroup", {0}, {-2, 2}, 0.01, "ape"},
    {"profileEnabled", boolean, "Enable", "", "profilesGroup", {1}, {}, 0, "pe"},
    // print
    {"printProfileList", choice, "Profile", "Choose Print Profile", "printCorrectionGroup", {0}, {}, 0, "e"},
    {"printIndexISO", dbl, "Target White", "Target White", "printCorrectionGroup", {0}, {-2, 2}, 0.01, "ape"},
    {"printProfileHash", integer, "Current Print Hash", "", "printCorrectionGroup", {0}, {INT_MIN, INT_MAX}, 0, "spe"},
    {"printCorrectionExposure", dbl, "Exposure (Ev)", "Apply film positive slide Exposure correction",
     "printCorrectionGroup", {0}, {-3, 3}, 0.01, "ape"},
    {"printCorrectionContrast", dbl, "Tonal Contrast", "Apply film positive slide Contrast correction",
     "printCorrectionGroup", {0}, {-50, 50}, 1, "ape"},
    {"printCorrectionColorDensity", dbl, "Color Density", "Apply film positive slide Color Density correction",
     "printCorrectionGroup", {0}, {-100, 100}, 1, "ape"},
    {"printCorrectionSaturation", dbl, "Saturation", "Apply film saturation correction", "printCorrectionGroup", {100},
     {0, 100}, 1, "ape"},
    {"printCorrectionFilmEmulation", boolean, "Analogue Range Limiter", "", "printCorrectionGroup", {0}, {}, 0, "pe"},
    {"printCorrectionEnabled", boolean, "Enable", "", "printCorrectionGroup", {1}, {}, 0, "pe"},
    // colour head
    {"slideColorHeadYellow", dbl, "Yellow - Blue", "Apply Yellow Filter", "colorHeadGroup", {0}, {-50, 50}, 1, "ape"},
    {"slideColorHeadMagenta", dbl, "Magenta - Green", "Apply Magenta Filter", "colorHeadGroup", {0}, {-50, 50}, 1,
     "ape"},
    {"slideColorHeadCyan", dbl, "Cyan - Red", "Apply Cyan Filter", "colorHeadGroup", {0}, {-50, 50}, 1, "ape"},
    {"colorHeadGang", boolean, "Gang", "", "colorHeadGroup", {0}, {}, 0, "pe"},
    {"colorHeadPreserveExposure", dbl, "Preserve Exposure", "Preserve Exposure", "colorHeadGroup", {100}, {0, 100}, 1,
     "ape"},
    {"colorHeadImpact", dbl, "Impact", "CH Impact", "colorHeadGroup", {100}, {0, 100}, 1, "ape"},
    {"colorHeadEnabled", boolean, "Enable", "", "colorHeadGroup", {1}, {}, 0, "ape"},
    // export
    {"exportDisableInputTransform", boolean, "Disable Input Transform", "", "exportGroup", {0}, {}, 0, "p"},
    {"sizeSelector", choice, "LUT Size",
     "LUT Size\n\nSmall (17x17x17): Small (17x17x17)\nNormal (33x33x33): Normal (33x33x33)", "exportGroup", {0}, {}, 0,
     "p"},
};

TEST(PluginProfileContexts, AllVariantDescribesTheProfileAndToolParameters) {
  Plugin* plugin = variant("all");
  ASSERT_NE(plugin, nullptr);
  auto params = plugin->parameters();
  ASSERT_TRUE(params) << params.error().message;
  for (const Described& d : profile_variant) {
    SCOPED_TRACE(d.name);
    const ParamInfo* p = find_param(*params, d.name);
    ASSERT_NE(p, nullptr);
    expect_described(*p, d,
                     std::string(d.name) == "updatedAt" ? kOfxParamDoubleTypeAbsoluteTime : kOfxParamDoubleTypeScale);
  }

  // The stream selector: every stream of the list by id and name, the camera stream among them (this host
  // passes the camera rule), the list's default stream by default; persistent.
  const ParamInfo* source = find_param(*params, "inputSource");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->type, kOfxParamTypeStrChoice);
  EXPECT_EQ(source->enums, (std::vector<std::string>{"rec_709_g22", "rec_2020_g22", "apple_gamma", "camera"}));
  EXPECT_EQ(source->options, (std::vector<std::string>{"Rec.709", "Rec.2020", "Apple Gamma 2.0", "Choose Camera"}));
  EXPECT_EQ(source->stringDefault, "rec_709_g22");
  EXPECT_TRUE(source->persistent);
  EXPECT_FALSE(source->animates);
  EXPECT_EQ(find_param(*params, "sizeSelector")->options,
            (std::vector<std::string>{"Small (17x17x17)", "Normal (33x33x33)"}));

  // Buttons: hidden download buttons until a rebuild shows them; the export button with its hint.
  const struct {
    const char* name;
    const char* parent;
    bool secret;
  } buttons[] = {{"cameraDownloadButton", "inputGroup", true},
                 {"filmDownloadButton", "profilesGroup", true},
                 {"printDownloadButton", "printCorrectionGroup", true},
                 {"exportButton", "exportGroup", false}};
  for (const auto& b : buttons) {
    const ParamInfo* p = find_param(*params, b.name);
    ASSERT_NE(p, nullptr) << b.name;
    EXPECT_EQ(p->type, kOfxParamTypePushButton) << b.name;
    EXPECT_EQ(p->parent, b.parent) << b.name;
    EXPECT_EQ(p->secret, b.secret) << b.name;
    EXPECT_EQ(p->label, std::string(b.name) == "exportButton" ? "Export LUT" : "Download Profiles");
  }
  EXPECT_EQ(find_param(*params, "exportButton")->hint,
            "LUT includes all currently enabled plugin settings (except Grain, Bloom, Halation and Vignette effects).");
}

TEST(PluginProfileContexts, GroupsPageAndLabels) {
  const struct {
    const char* variant;
    const char* name;
    const char* label, *short_label, *long_label;
    int secret;
  } cases[] = {
      {"all", "profilesGroup", "Film", "Film", "Film", 0},
      {"all", "printCorrectionGroup", "Print", "Print", "Print", 0},
      {"all", "colorHeadGroup", "Color Head", "YMC CH", "Color Head", 0},
      {"all", "exportGroup", "LUT Generator", "LUT Generator", "LUT Generator", 0},
      {"all", "colorHeadGang", "Gang", "Gang", "Gang Filters", 0},
      {"all", "colorHeadEnabled", "Enable", "Enable", "Enable Color Head", 0},
      // breath builds both groups for its own use and hides them; head hides nothing of its own
      {"breath", "printCorrectionGroup", "Print", "Print", "Print", 1},
      {"breath", "colorHeadGroup", "Color Head", "YMC CH", "Color Head", 1},
      {"head", "colorHeadGroup", "Color Head", "YMC CH", "Color Head", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.variant << " " << c.name);
    auto p = variant(c.variant)->parameterProperties(c.name);
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->getString(kOfxPropLabel), c.label);
    EXPECT_EQ(p->getString(kOfxPropShortLabel), c.short_label);
    EXPECT_EQ(p->getString(kOfxPropLongLabel), c.long_label);
    EXPECT_EQ(p->getInt(kOfxParamPropSecret), c.secret);
  }
  EXPECT_EQ(variant("all")->parameterProperties("exportGroup")->getInt(kOfxParamPropGroupOpen), 0);
  EXPECT_EQ(variant("all")->parameterProperties("profileHash")->getString(kOfxParamPropScriptName), "profileHash");

  // Which of the print parameters each variant has.
  const struct {
    const char* variant;
    std::vector<std::string> present, absent;
  } presence[] = {
      {"head", {"slideColorHeadYellow", "colorHeadEnabled"}, {"printCorrectionGroup", "printProfileList"}},
      {"breath", {"printCorrectionExposure", "colorHeadGang"}, {"printProfileList", "printProfileHash"}},
      {"no-media", {"profileList", "exportButton", "sizeSelector"}, {"printCorrectionGroup", "colorHeadGroup"}},
  };
  for (const auto& c : presence) {
    auto params = variant(c.variant)->parameters();
    ASSERT_TRUE(params);
    for (const auto& name : c.present) EXPECT_NE(find_param(*params, name), nullptr) << c.variant << " " << name;
    for (const auto& name : c.absent) EXPECT_EQ(find_param(*params, name), nullptr) << c.variant << " " << name;
  }
}

// ---------------------------------------------------------------- camera selection

class CameraSelection : public ::testing::Test {
 protected:
  // Vendors by name: "arri" (caption "Arrow"), "bolt" ("Bolt"), "zeta" (caption "Arrow" again).
  void fill() {
    container.add_camera({{"v-arri", "arri", "Arrow", ""}, {"v-bolt", "bolt", "Bolt", ""}, {"v-zeta", "zeta", "Arrow", ""}},
                         {{"m-1", "m1", "Model One", "", {}, "v-arri"},
                          {"m-b", "mb", "Bolt Model", "", {}, "v-bolt"},
                          {"m-z", "mz", "Zeta Model", "", {}, "v-zeta"}},
                         {camera_record("cam-2", "Rec709", "v-arri", "m-1"), camera_record("cam-1", "Log C", "v-arri", "m-1"),
                          camera_record("cam-b", "Bolt Log", "v-bolt", "m-b"),
                          camera_record("cam-z", "Zeta Log", "v-zeta", "m-z")});
  }
  void select_and_deselect(const HostOptions& announced);
  static std::vector<std::string> ids(const Instance& instance) {
    return {*instance.getString("inputVendorId"), *instance.getString("inputModelId"),
            *instance.getString("inputFormatId")};
  }
  Container container{"all"};
};

// The plug-in's own writes (selector values, ids, the exposure) announced after the action and from inside
// each write.
TEST_F(CameraSelection, VendorModelFormatAndDeselect) {
  fill();
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "announced inside" : "announced after");
    HostOptions announced;
    announced.announceWritesInside = inside;
    select_and_deselect(announced);
  }
}

void CameraSelection::select_and_deselect(const HostOptions& announced) {
  auto instance = make("all", announced);
  ASSERT_NE(instance, nullptr);
  // Another stream: the selectors are empty and disabled, the exposure hidden.
  EXPECT_EQ(options(*instance, "inputVendor"), std::vector<std::string>{"Select..."});
  EXPECT_FALSE(is_enabled(*instance, "inputVendor"));
  EXPECT_TRUE(is_secret(*instance, "cameraExposureComp"));
  EXPECT_TRUE(state(*instance)["film"]["compression_enabled"].get<bool>());

  ASSERT_TRUE(instance->setString("inputSource", "camera"));
  EXPECT_EQ(options(*instance, "inputVendor"), (std::vector<std::string>{"Select...", "Arrow", "Bolt", "Arrow"}));
  EXPECT_TRUE(is_enabled(*instance, "inputVendor"));
  EXPECT_FALSE(is_enabled(*instance, "inputModel"));
  EXPECT_FALSE(is_enabled(*instance, "inputFormat"));
  EXPECT_TRUE(is_secret(*instance, "cameraDownloadButton"));  // vendors to choose from
  EXPECT_FALSE(is_secret(*instance, "cameraExposureComp"));
  EXPECT_FALSE(is_enabled(*instance, "cameraExposureComp"));

  ASSERT_TRUE(instance->setChoice("inputVendor", 1));
  EXPECT_EQ(ids(*instance), (std::vector<std::string>{"v-arri", "", ""}));
  EXPECT_EQ(options(*instance, "inputVendor")[0], "Deselect");
  EXPECT_EQ(options(*instance, "inputModel"), (std::vector<std::string>{"Select...", "Model One"}));
  EXPECT_TRUE(is_enabled(*instance, "inputModel"));

  ASSERT_TRUE(instance->setChoice("inputModel", 1));
  EXPECT_EQ(options(*instance, "inputFormat"), (std::vector<std::string>{"Select...", "Log C", "Rec709"}));
  EXPECT_TRUE(is_enabled(*instance, "inputFormat"));
  ASSERT_TRUE(instance->setChoice("inputFormat", 2));
  EXPECT_EQ(ids(*instance), (std::vector<std::string>{"v-arri", "m-1", "cam-2"}));
  EXPECT_EQ(*instance->getInt("inputFormat"), 2);
  EXPECT_TRUE(is_enabled(*instance, "cameraExposureComp"));

  // The known profile is the reference and the film's compression is off; exposure 2 is 0.5 in the State.
  ASSERT_TRUE(instance->setKey("cameraExposureComp", 0, 2));
  ASSERT_TRUE(instance->setKey("cameraExposureComp", 10, 1));
  json s = state(*instance);
  EXPECT_EQ(s["input"]["space.id"], "camera");
  EXPECT_EQ(reference_id(s["input"]["camera"]["profile"]), "cam-2");
  EXPECT_TRUE(s["input"]["camera"]["profile"]["is_exist"].get<bool>());
  EXPECT_FALSE(s["film"]["compression_enabled"].get<bool>());
  EXPECT_EQ(s["input"]["camera"]["exposure"]["compensation"].get<double>(), 0.5);
  EXPECT_EQ(s["input"]["camera"]["profile"]["cache_dir_hash"],
            profile_hash(container.user().get_camera_lut_cache_folder()));

  // "Deselect" clears the three ids, disables model and format and takes the exposure back to 0, keys and all.
  ASSERT_TRUE(instance->setChoice("inputVendor", 0));
  EXPECT_EQ(ids(*instance), (std::vector<std::string>{"", "", ""}));
  EXPECT_FALSE(is_enabled(*instance, "inputModel"));
  EXPECT_FALSE(is_enabled(*instance, "inputFormat"));
  EXPECT_EQ(*instance->keyCount("cameraExposureComp"), 0u);
  EXPECT_EQ(*instance->getDouble("cameraExposureComp"), 0);
  EXPECT_FALSE(is_enabled(*instance, "cameraExposureComp"));
  EXPECT_EQ(options(*instance, "inputVendor")[0], "Select...");
  s = state(*instance);
  EXPECT_FALSE(s["input"]["camera"]["profile"]["is_exist"].get<bool>());
  EXPECT_TRUE(s["film"]["compression_enabled"].get<bool>());

  // Two vendors of one caption: either option picks the first of them.
  ASSERT_TRUE(instance->setChoice("inputVendor", 3));
  EXPECT_EQ(*instance->getString("inputVendorId"), "v-arri");
  EXPECT_EQ(*instance->getInt("inputVendor"), 1);

  // Back to another stream: emptied and disabled again, the compensation 0.
  ASSERT_TRUE(instance->setString("inputSource", "rec_2020_g22"));
  EXPECT_EQ(options(*instance, "inputVendor"), std::vector<std::string>{"Select..."});
  EXPECT_FALSE(is_enabled(*instance, "inputVendor"));
  EXPECT_TRUE(is_secret(*instance, "cameraExposureComp"));
  EXPECT_EQ(state(*instance)["input"]["space.id"], "rec_2020_g22");
}

// A host without keyframes answers their deletion with kOfxStatErrMissingHostFeature: it has none to delete,
// so choosing the camera input, and deselecting its profile, still go through and take the exposure to 0.
TEST_F(CameraSelection, HostWithoutKeyframes) {
  fill();
  HostOptions options;
  options.keyframes = false;
  auto instance = make("all", options);
  ASSERT_NE(instance, nullptr);
  const auto edit = [&](const char* name, auto value) {
    const Result<void> r = instance->setParam(name, value);
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error().message);
  };
  edit("inputSource", "camera");
  edit("inputVendor", 1);
  edit("inputModel", 1);
  edit("inputFormat", 2);
  EXPECT_EQ(ids(*instance), (std::vector<std::string>{"v-arri", "m-1", "cam-2"}));
  edit("cameraExposureComp", 2.0);
  edit("inputVendor", 0);
  EXPECT_EQ(ids(*instance), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(*instance->getDouble("cameraExposureComp"), 0);
  EXPECT_FALSE(is_enabled(*instance, "cameraExposureComp"));
}

TEST_F(CameraSelection, KnownAndUnknownProfiles) {
  fill();
  const struct {
    const char* id;
    bool exists;
  } cases[] = {{"cam-b", true}, {"cam-unknown", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto instance = make("all");
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->setString("inputFormatId", c.id));  // as a reopened project holds it
    ASSERT_TRUE(instance->setString("inputSource", "camera"));
    const json s = state(*instance);
    EXPECT_EQ(s["input"]["camera"]["profile"]["is_exist"].get<bool>(), c.exists);
    EXPECT_EQ(s["film"]["compression_enabled"].get<bool>(), !c.exists);
  }
}

// A project saved with a stream the list no longer offers renders from the list's default stream.
TEST_F(CameraSelection, UnknownStoredStreamTakesTheDefault) {
  SavedValues saved;
  saved.params.push_back({"inputSource", {kOfxParamTypeStrChoice, {}, "retired_stream", {}}});
  auto instance = variant("all")->createInstance(saved);
  ASSERT_TRUE(instance) << instance.error().message;
  EXPECT_EQ(*(*instance)->getString("inputSource"), "retired_stream");  // the host hands it back unchecked
  const json s = state(**instance);
  EXPECT_EQ(s["input"]["space.id"], "rec_709_g22");
  EXPECT_TRUE(s["film"]["compression_enabled"].get<bool>());
}

TEST_F(CameraSelection, NoVendorsShowsTheDownloadButton) {
  auto instance = make("all");
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->setString("inputSource", "camera"));
  EXPECT_FALSE(is_secret(*instance, "cameraDownloadButton"));
  EXPECT_EQ(options(*instance, "inputVendor"), std::vector<std::string>{"Select..."});

  // After a download (the fetcher is missing from this bundle: one message) the vendors are there.
  fill();
  instance->clearMessages();
  ASSERT_TRUE(instance->pressButton("cameraDownloadButton"));
  EXPECT_EQ(instance->messages().size(), 1u);
  EXPECT_TRUE(is_secret(*instance, "cameraDownloadButton"));
  EXPECT_EQ(options(*instance, "inputVendor").size(), 4u);
}

TEST_F(CameraSelection, ChoicesSurviveReopening) {
  fill();
  auto instance = make("all");
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->setString("inputSource", "camera"));
  ASSERT_TRUE(instance->setChoice("inputVendor", 2));
  ASSERT_TRUE(instance->setChoice("inputModel", 1));
  ASSERT_TRUE(instance->setChoice("inputFormat", 1));
  const SavedValues saved = instance->saveValues();
  instance.reset();
  auto reopened = variant("all")->createInstance(saved);
  ASSERT_TRUE(reopened) << reopened.error().message;
  EXPECT_EQ(*(*reopened)->getString("inputSource"), "camera");
  EXPECT_EQ(*(*reopened)->getInt("inputVendor"), 2);
  EXPECT_EQ(*(*reopened)->getInt("inputFormat"), 1);
  EXPECT_EQ(reference_id(state(**reopened)["input"]["camera"]["profile"]), "cam-b");
}

// A host that fails the version test of the camera rule: its own program (the rule is decided once, at
// load), run by CTest with VORANTEL_TEST_OLD_CAMERA_HOST set.
TEST(PluginCameraHost, NoCameraStreamForAnOldVersion) {
  if (std::getenv("VORANTEL_TEST_OLD_CAMERA_HOST") == nullptr) GTEST_SKIP() << "run by its own CTest entry";
  HostOptions options;
  options.name = "DaVinciResolveStudio";
  options.version[0] = 15;
  Plugin* plugin = variant("all", options);
  ASSERT_NE(plugin, nullptr);
  auto params = plugin->parameters();
  ASSERT_TRUE(params);
  const ParamInfo* source = find_param(*params, "inputSource");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(std::find(source->enums.begin(), source->enums.end(), "camera"), source->enums.end());
  for (const char* name : {"inputVendor", "inputModel", "inputFormat"}) {
    EXPECT_FALSE(find_param(*params, name)->enabled) << name;
  }
  EXPECT_EQ(find_param(*params, "inputVendor")->hint, "This version does not support camera vendors...");
  auto instance = make("all", options);
  ASSERT_NE(instance, nullptr);
  EXPECT_FALSE(is_enabled(*instance, "inputVendor"));
  EXPECT_FALSE(instance->setString("inputSource", "camera"));  // no such option
}

// ---------------------------------------------------------------- film profile

class FilmProfiles : public ::testing::Test {
 protected:
  void fill() {
    container.add_film({film_record("m-pos", "Mid Pos"), film_record("kodak-vision3-250d", "Vision3 250D"),
                        film_record("a-neg", "Alpha Neg")});
  }
  Container container{"all"};
};

TEST_F(FilmProfiles, EmptyStorageThenADownload) {
  auto instance = make("all");
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(options(*instance, "profileList"), std::vector<std::string>{"Update Profiles"});
  EXPECT_FALSE(is_enabled(*instance, "profileList"));
  EXPECT_EQ(props(*instance, "profileList").getString(kOfxParamPropHint), "Check updates to download profiles");
  EXPECT_FALSE(is_secret(*instance, "filmDownloadButton"));
  const json before = state(*instance)["film"]["profile"];
  EXPECT_EQ(before["id_hash"], ~std::uint64_t{0});

  // The test adds profiles, as the fetcher would; a press lists them (the fetcher itself is missing here).
  fill();
  for (int press = 0; press < 2; ++press) {  // a second refresh piles nothing up
    instance->clearMessages();
    ASSERT_TRUE(instance->pressButton("filmDownloadButton"));
    ASSERT_EQ(instance->messages().size(), 1u);
    EXPECT_NE(instance->messages()[0].text.find("Stockrunner"), std::string::npos);
    EXPECT_EQ(options(*instance, "profileList"),
              (std::vector<std::string>{"Alpha Neg", "Vision3 250D", "Mid Pos"}));
    EXPECT_EQ(props(*instance, "profileList").getString(kOfxParamPropHint),
              "Choose Film Profile\n\nAlpha Neg: a-neg\nVision3 250D: kodak-vision3-250d\nMid Pos: m-pos");
  }
  EXPECT_TRUE(is_enabled(*instance, "profileList"));
  EXPECT_TRUE(is_secret(*instance, "filmDownloadButton"));
  EXPECT_EQ(props(*instance, "profileList").getInt(kOfxParamPropDefault), 1);  // the default film profile
}

// A long list costs one connection to the database (each open checks the file again) and one write of the
// choice list's hint for all its options (a hint rewritten for each option makes the listing quadratic).
TEST_F(FilmProfiles, ALongListOpensTheDatabaseOnceAndWritesTheHintOnce) {
  constexpr int count = 1000;
  std::vector<film::Profile> profiles;
  for (int i = 0; i < count; ++i) {
    profiles.push_back(film_record("p" + std::to_string(1000 + i), "Caption " + std::to_string(1000 + i)));
  }
  test_support::insert_profile_rows(container.film_db(), profiles);
  auto instance = make("all");
  ASSERT_NE(instance, nullptr);
  const PropertyView list = props(*instance, "profileList");
  const int hints = list.suiteWrites(kOfxParamPropHint);
  test_support::FileOpens opens(container.film_db());
  ASSERT_TRUE(instance->pressButton("filmDownloadButton"));  // lists the profiles again
  EXPECT_EQ(options(*instance, "profileList").size(), static_cast<std::size_t>(count));
  EXPECT_LE(opens.take(), 2) << "the file check and SQLite's own open";
  EXPECT_EQ(list.suiteWrites(kOfxParamPropHint) - hints, 2) << "the hint's reset and the options' lines";
}

TEST_F(FilmProfiles, SelectionReachesTheReferenceAndTheHash) {
  fill();
  auto instance = make("all");
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->setChoice("profileList", 2));
  EXPECT_EQ(*instance->getInt("profileHash"), low_bits("m-pos"));
  ASSERT_TRUE(instance->setDouble("indexISO", 1.5));
  ASSERT_TRUE(instance->setBool("profileEnabled", false));
  const json film = state(*instance)["film"];
  EXPECT_EQ(reference_id(film["profile"]), "m-pos");
  EXPECT_EQ(film["profile"]["cache_dir_hash"], profile_hash(container.user().get_film_lut_cache_folder()));
  EXPECT_EQ(film["profile"]["storage_dir_hash"], profile_hash(container.user().get_container_dir()));
  EXPECT_FALSE(film["profile"]["is_exist"].get<bool>());  // not this context's to write
  EXPECT_EQ(film["iso_index"].get<double>(), 1.5);
  EXPECT_FALSE(film["enabled"].get<bool>());
}

TEST_F(FilmProfiles, ReopenedInstanceFindsItsProfileWhereverItStands) {
  fill();
  auto instance = make("all");
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->setChoice("profileList", 2));  // "Mid Pos"
  const SavedValues saved = instance->saveValues();
  instance.reset();

  // A new profile before it moves it one down; one whose row cannot be read is listed but gets no
  // option, which moves every later option up against the storage's order.
  const struct {
    const char* what;
    std::vector<film::Profile> added;
    const char* unreadable;
    int position;
  } steps[] = {
      {"moved by a new profile", {film_record("b-new", "Bee New")}, nullptr, 3},
      {"moved by an unreadable row", {}, "a-neg", 2},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    container.add_film(step.added);
    if (step.unreadable != nullptr) {
      Container::exec(container.film_db(),
                      std::string("UPDATE profiles SET data = X'C1' WHERE id = '") + step.unreadable + "'");
    }
    for (const bool inside : {false, true}) {  // the restored value announced after creation or inside it
      HostOptions announced;
      announced.announceWritesInside = inside;
      auto reopened = variant("all", announced)->createInstance(saved);
      ASSERT_TRUE(reopened) << reopened.error().message;
      EXPECT_EQ(*(*reopened)->getInt("profileList"), step.position) << inside;
      EXPECT_EQ(options(**reopened, "profileList")[static_cast<std::size_t>(step.position)], "Mid Pos");
      EXPECT_EQ(reference_id(state(**reopened)["film"]["profile"]), "m-pos");
    }
  }
}

// ---------------------------------------------------------------- print and colour head

class PrintProfiles : public ::testing::Test {
 protected:
  Container container{"all"};
};

// The shared list keeps its last rebuild while the storage lists nothing: the cases run in this order.
TEST_F(PrintProfiles, OptionsWithAndWithoutDatabaseProfiles) {
  const std::vector<std::string> builtins{"Linear", "Cineon Film Log", "Kodak Endura Glossy Paper"};
  const std::vector<std::string> with_db{"Linear", "Cineon Film Log", "P One", "P Two", "Kodak Endura Glossy Paper"};
  // Only the process's first run of the test sees the list before any rebuild (--gtest_repeat).
  static bool first_run = true;
  const std::vector<std::string>& before_any_rebuild = first_run ? builtins : with_db;
  first_run = false;
  auto empty = make("all");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(options(*empty, "printProfileList"), before_any_rebuild);
  EXPECT_FALSE(is_secret(*empty, "printDownloadButton"));
  EXPECT_EQ(*empty->getInt("printProfileList"), 0);
  EXPECT_FALSE(is_enabled(*empty, "printIndexISO"));

  container.add_print({film_record("p1", "P One", "print"), film_record("p2", "P Two", "print")});
  auto filled = make("all");
  ASSERT_NE(filled, nullptr);
  EXPECT_EQ(options(*filled, "printProfileList"), with_db);
  EXPECT_TRUE(is_secret(*filled, "printDownloadButton"));
  EXPECT_EQ(props(*filled, "printProfileList").getString(kOfxParamPropHint),
            "Choose Print Profile\n\nLinear: " + std::to_string(profile_hash("linear")) +
                "\nCineon Film Log: " + std::to_string(profile_hash("cineon:film-log")) +
                "\nP One: " + std::to_string(profile_hash("p1")) + "\nP Two: " + std::to_string(profile_hash("p2")) +
                "\nKodak Endura Glossy Paper: " + std::to_string(profile_hash("kodak:endura-glossy:paper")));

  container.clear();
  auto after = make("all");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(options(*after, "printProfileList"), with_db);
  EXPECT_FALSE(is_secret(*after, "printDownloadButton"));
}

TEST_F(PrintProfiles, ChoicesWriteTheReferenceAndTheFlags) {
  container.add_print({film_record("p1", "P One", "print"), film_record("p2", "P Two", "print")});
  const struct {
    const char* what;
    int option;
    bool print_on;
    bool media_exists;
    const char* media_id;  // null: the unset reference
    bool cineon, compensate, normalize;
    bool iso_enabled;
  } cases[] = {
      {"Cineon Film Log", 1, true, false, nullptr, true, true, false, false},
      {"a database profile", 2, true, true, "p1", false, true, false, true},
      {"Linear", 0, true, false, nullptr, false, false, true, false},
      {"Kodak Endura Glossy Paper", 4, true, false, nullptr, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto instance = make("all");
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->setChoice("printProfileList", 2));  // start from the database profile ...
    ASSERT_TRUE(instance->setDouble("printIndexISO", 1));      // ... with a target white
    ASSERT_TRUE(instance->setChoice("printProfileList", c.option));
    const json s = state(*instance);
    const json& media = s["print_options"]["print_media"]["profile"];
    EXPECT_EQ(media["is_exist"].get<bool>(), c.media_exists);
    if (c.media_id != nullptr) {
      EXPECT_EQ(reference_id(media), c.media_id);
      EXPECT_EQ(media["cache_dir_hash"], profile_hash(container.user().get_print_lut_cache_folder()));
      EXPECT_EQ(media["storage_dir_hash"], profile_hash(container.user().get_container_dir()));
    } else {
      EXPECT_EQ(media["id_hash"], ~std::uint64_t{0});
      EXPECT_TRUE(media["normalize"].get<bool>());
    }
    EXPECT_EQ(s["print_options"]["cineon_print_space"].get<bool>(), c.cineon);
    EXPECT_EQ(s["film"]["compensate_paper"].get<bool>(), c.compensate);
    EXPECT_EQ(s["film"]["profile"]["normalize"].get<bool>(), c.normalize);
    EXPECT_EQ(is_enabled(*instance, "printIndexISO"), c.iso_enabled);
    EXPECT_EQ(*instance->getDouble("printIndexISO"), c.iso_enabled ? 1 : 0);  // reset without a white balance
    EXPECT_EQ(*instance->getInt("printProfileHash"),
              static_cast<int>(static_cast<std::uint32_t>(profile_hash(
                  std::vector<std::string>{"linear", "cineon:film-log", "p1", "p2", "kodak:endura-glossy:paper"}
                      [static_cast<std::size_t>(c.option)]))));
  }

  // Print off: whatever the choice, the "linear" flags, and the print media as it was.
  auto instance = make("all");
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->setChoice("printProfileList", 3));
  EXPECT_EQ(reference_id(state(*instance)["print_options"]["print_media"]["profile"]), "p2");
  ASSERT_TRUE(instance->setChoice("printProfileList", 1));
  ASSERT_TRUE(instance->setBool("printCorrectionEnabled", false));
  const json s = state(*instance);
  EXPECT_FALSE(s["print_options"]["enabled"].get<bool>());
  EXPECT_EQ(reference_id(s["print_options"]["print_media"]["profile"]), "p2");
  EXPECT_TRUE(s["print_options"]["print_media"]["profile"]["is_exist"].get<bool>());
  EXPECT_FALSE(s["film"]["compensate_paper"].get<bool>());
  EXPECT_TRUE(s["film"]["profile"]["normalize"].get<bool>());
  EXPECT_FALSE(s["print_options"]["cineon_print_space"].get<bool>());
}

TEST_F(PrintProfiles, ReopenFindsTheEntryByItsHash) {
  container.add_print({film_record("p1", "P One", "print"), film_record("p2", "P Two", "print")});
  auto instance = make("all");
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->setChoice("printProfileList", 3));  // "P Two"
  const SavedValues saved = instance->saveValues();
  instance.reset();

  // Moved by a new profile before it: found at its new place, its target white enabled.
  container.add_print({film_record("p0", "P Zero", "print")});
  auto reopened = variant("all")->createInstance(saved);
  ASSERT_TRUE(reopened) << reopened.error().message;
  EXPECT_EQ(*(*reopened)->getInt("printProfileList"), 4);
  EXPECT_TRUE(is_enabled(**reopened, "printIndexISO"));
  EXPECT_EQ(reference_id(state(**reopened)["print_options"]["print_media"]["profile"]), "p2");

  // Gone from the storage: the selector keeps its value, the target white is disabled.
  Container::exec(container.print_db(), "DELETE FROM profiles WHERE id = 'p2'");
  auto orphan = variant("all")->createInstance(saved);
  ASSERT_TRUE(orphan);
  EXPECT_EQ(*(*orphan)->getInt("printProfileList"), 0);
  EXPECT_FALSE(is_enabled(**orphan, "printIndexISO"));
}

TEST(PluginColorHead, Gang) {
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "announced inside" : "announced after");
    HostOptions options;
    options.announceWritesInside = inside;
    auto instance = make("all", options);
    ASSERT_NE(instance, nullptr);
    const auto filters = [&] {
      return std::vector<double>{*instance->getDouble("slideColorHeadYellow"),
                                 *instance->getDouble("slideColorHeadMagenta"),
                                 *instance->getDouble("slideColorHeadCyan")};
    };
    ASSERT_TRUE(instance->setDouble("slideColorHeadYellow", 5));
    ASSERT_TRUE(instance->setDouble("slideColorHeadCyan", -7));
    EXPECT_EQ(filters(), (std::vector<double>{5, 0, -7}));  // gang off: each on its own
    ASSERT_TRUE(instance->setBool("colorHeadGang", true));   // switching it on resets all three
    EXPECT_EQ(filters(), (std::vector<double>{0, 0, 0}));
    ASSERT_TRUE(instance->setDouble("slideColorHeadYellow", 10));
    EXPECT_EQ(filters(), (std::vector<double>{10, 10, 10}));
    ASSERT_TRUE(instance->setDouble("slideColorHeadCyan", -20));
    EXPECT_EQ(filters(), (std::vector<double>{-20, -20, -20}));
    const json head = state(*instance)["print_options"]["color_head"];
    EXPECT_TRUE(head["colors_gang"].get<bool>());
    EXPECT_EQ(head["magenta"]["value"].get<double>(), -20);
    ASSERT_TRUE(instance->setBool("colorHeadGang", false));
    ASSERT_TRUE(instance->setDouble("slideColorHeadMagenta", 3));
    EXPECT_EQ(filters(), (std::vector<double>{-20, 3, -20}));
  }
}

TEST(PluginColorHead, HeadWithoutPrintAndBreath) {
  // The colour head alone: the print section is off and its range limiter too.
  auto head = make("head");
  ASSERT_NE(head, nullptr);
  ASSERT_TRUE(head->setDouble("colorHeadImpact", 40));
  json s = state(*head);
  EXPECT_FALSE(s["print_options"]["enabled"].get<bool>());
  EXPECT_FALSE(s["print_options"]["print_film_emulation"].get<bool>());
  EXPECT_EQ(s["print_options"]["color_head"]["blending"]["opacity"]["value"].get<double>(), 40);

  // Breath: the hidden print exposure takes every value of its slider exactly, back and forth.
  auto breath = make("breath");
  ASSERT_NE(breath, nullptr);
  for (const double value : {-3.0, 0.01, 2.99, -0.37, 3.0, 0.0}) {
    ASSERT_TRUE(breath->setDouble("printCorrectionExposure", value));
    EXPECT_EQ(state(*breath)["print_options"]["exposure"].get<double>(), static_cast<float>(value)) << value;
  }
}

// Instances rebuilding their print lists (each rebuild rewrites the shared list) while others assemble
// theirs from the copies they hold.
TEST_F(PrintProfiles, RebuildsWhileOthersAssemble) {
  container.add_print({film_record("p1", "P One", "print"), film_record("p2", "P Two", "print")});
  constexpr int thread_count = 4;
  std::vector<std::unique_ptr<Instance>> instances;
  for (int i = 0; i < thread_count; ++i) {
    instances.push_back(make("all"));
    ASSERT_NE(instances.back(), nullptr);
    ASSERT_TRUE(instances.back()->setChoice("printProfileList", 2 + i % 2));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      Instance& instance = *instances[static_cast<std::size_t>(t)];
      for (int round = 0; round < 15; ++round) {
        if (t % 2 == 0) {
          if (!instance.pressButton("printDownloadButton")) ++wrong;
        }
        const std::string id = reference_id(state(instance)["print_options"]["print_media"]["profile"]);
        if (id != (t % 2 == 0 ? "p1" : "p2")) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------- export

TEST(PluginExport, SizeAndInputTransform) {
  auto instance = make("all");
  ASSERT_NE(instance, nullptr);
  json e = state(*instance)["export_options"];
  EXPECT_EQ(e["options.resolution"].get<int>(), 0);  // the choice's default, not the State's
  EXPECT_TRUE(e["enabled.camera_profile"].get<bool>());
  ASSERT_TRUE(instance->setChoice("sizeSelector", 1));
  ASSERT_TRUE(instance->setBool("exportDisableInputTransform", true));
  e = state(*instance)["export_options"];
  EXPECT_EQ(e["options.resolution"].get<int>(), 1);
  EXPECT_FALSE(e["enabled.camera_profile"].get<bool>());
  for (const char* flag : {"enabled.grain", "enabled.bloom", "enabled.halation", "enabled.vignette"}) {
    EXPECT_FALSE(e[flag].get<bool>()) << flag;
  }

  // The size is kept with the project; an index the list does not have writes option 0's value.
  const SavedValues saved = instance->saveValues();
  auto reopened = variant("all")->createInstance(saved);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(state(**reopened)["export_options"]["options.resolution"].get<int>(), 1);
  SavedValues outside;
  outside.params.push_back({"sizeSelector", {kOfxParamTypeChoice, {5}, "", {}}});
  auto odd = variant("all")->createInstance(outside);
  ASSERT_TRUE(odd);
  EXPECT_EQ(state(**odd)["export_options"]["options.resolution"].get<int>(), 0);
}

}  // namespace
}  // namespace context_test
