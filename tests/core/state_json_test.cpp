/*
 * Serializes a default or edited State with state_to_json and checks the text against an expected
 * form. members_of turns the pretty-printed output back into a flat list of members, each tagged
 * with the slash-joined path of its object, and keys_by_object and find_member answer the tests'
 * questions from that list. The tests cover the object tree and key order, the indentation, sample
 * scalar texts, how non-finite floats are written, which State fields are left out, and the cereal
 * class versions.
 */
#include "vorantel/StateJson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vorantel {
namespace {

// The document as written: one entry per member line, in writing order. Object
// paths join the keys from the root with "/" (keys themselves may hold dots).
struct Member {
  // Empty for members of the root object, "state" for its direct members, and "state/input" one
  // level deeper.
  std::string object;  // path of the enclosing object
  std::string key;
  std::string value;   // text of a scalar value, "{" for an object
  // Count of leading spaces on the member's line, which the formatting test compares against the
  // member's depth.
  int indent = 0;
};

// Relies on the writer putting each member on its own line and opening a nested object on the same
// line as its key, so a line holding only an opening brace can only be the root. Lines that fit no
// rule are reported with ADD_FAILURE and skipped, so parsing continues and later checks still run.
std::vector<Member> members_of(const std::string& text) {
  std::vector<Member> members;
  std::vector<std::string> path;
  std::istringstream in(text);
  std::string line;
  // Joined on demand, so each member captures the path as it stands at the moment the member is
  // read.
  const auto join = [&path] {
    std::string joined;
    for (const auto& key : path) joined += (joined.empty() ? "" : "/") + key;
    return joined;
  };
  while (std::getline(in, line)) {
    const auto first = line.find_first_not_of(' ');
    // An empty line, such as one after a final newline, or a line of only spaces carries nothing.
    if (first == std::string::npos) continue;
    std::string body = line.substr(first);
    if (body == "{") continue;  // root
    if (body == "}" || body == "},") {
      // The guard keeps the root's closing brace, which has no key on the path, from popping an
      // empty vector.
      if (!path.empty()) path.pop_back();
      continue;
    }
    // The separating comma is dropped so value holds only the scalar text, for example true rather
    // than true followed by a comma.
    if (!body.empty() && body.back() == ',') body.pop_back();
    const auto colon = body.find("\": ");
    if (body.front() != '"' || colon == std::string::npos) {
      ADD_FAILURE() << "unexpected line: " << line;
      continue;
    }
    // Worked example: for the line with eight spaces then "enabled": true, the body starts at 8,
    // the quote-colon-space search finds 8 (the key's closing quote), the key is characters 1 to
    // 7, the value starts at 11, and the indent is 8.
    Member m{join(), body.substr(1, colon - 1), body.substr(colon + 3), static_cast<int>(first)};
    members.push_back(m);
    // Only a value of exactly an opening brace starts an object. Its key stays on the path until
    // the matching closing brace pops it, so every member read in between gets this key in its
    // object path.
    if (m.value == "{") path.push_back(m.key);
  }
  return members;
}

// Keeps repeated keys and their order, which the expected lists need because state/input writes
// space.expandable twice.
std::map<std::string, std::vector<std::string>> keys_by_object(const std::vector<Member>& members) {
  std::map<std::string, std::vector<std::string>> keys;
  for (const auto& m : members) keys[m.object].push_back(m.key);
  return keys;
}

// Returns only the first match, so for a repeated key such as space.expandable it sees the first
// of the two; returns nullptr when no such member exists.
const Member* find_member(const std::vector<Member>& members, const std::string& object, const std::string& key) {
  for (const auto& m : members) {
    if (m.object == object && m.key == key) return &m;
  }
  return nullptr;
}

using Keys = std::vector<std::string>;
// Appears as the first key of many objects in the expected lists below.
const std::string cv = "cereal_class_version";

// Every object of the document other than the sliders, with its keys in order.
const std::map<std::string, Keys>& expected_objects() {
  // Built once on first call and returned by reference. Where cereal_class_version appears is part
  // of the checked form: expand/blacks has it while expand/whites does not, film has it while
  // print_media does not, and the profile objects never do.
  static const std::map<std::string, Keys> objects{
      {"", {"state"}},
      {"state",
       {cv, "enabled", "input", "film", "expand", "print_options", "grain_options", "bloom_options",
        "halation_options", "vignette_options", "film_breath", "gate_weave", "output", "export_options"}},
      {"state/input",
       {cv, "include", "enabled", "space.type", "space.id", "space.name", "space.expandable", "space.expandable",
        "space.transform_func.is_identity", "space.transform_lut.is_identity", "camera", "ca_reduction", "wb",
        "precision_half", "space_active"}},
      {"state/input/camera", {cv, "include", "enabled", "profile", "exposure"}},
      {"state/input/camera/profile",
       {"id", "is_exist", "normalize", "id_hash", "path_hash", "cache_dir_hash", "storage_dir_hash"}},
      {"state/input/camera/exposure", {cv, "enabled", "compensation", "min", "max", "delim"}},
      {"state/input/ca_reduction", {cv, "include", "enabled", "basic_size", "amount", "details"}},
      {"state/input/wb", {cv, "temperature", "tint"}},
      {"state/film",
       {cv, "include", "enabled", "iso_index", "compression_impact", "compression_enabled", "profile",
        "compensate_paper"}},
      {"state/film/profile",
       {"id", "is_exist", "normalize", "id_hash", "path_hash", "cache_dir_hash", "storage_dir_hash"}},
      {"state/expand",
       {cv, "enabled", "auto_enabled", "blacks", "whites", "value.mode", "value.impact", "clipping"}},
      {"state/expand/blacks", {cv, "value", "min", "max"}},
      {"state/expand/whites", {"value", "min", "max"}},
      {"state/expand/clipping", {"low", "high"}},
      {"state/print_options",
       {cv, "enabled", "print_density", "exposure", "tonal_contrast", "color_density", "saturation",
        "print_film_emulation", "print_model", "color_head", "cineon_print_space", "print_media"}},
      {"state/print_options/color_head",
       {cv, "enabled", "yellow", "magenta", "cyan", "preserve_exposure", "blending", "preserve_density",
        "colors_gang"}},
      {"state/print_options/color_head/blending", {cv, "mode", "opacity"}},
      {"state/print_options/print_media",
       {"include", "enabled", "iso_index", "compression_impact", "compression_enabled", "profile",
        "compensate_paper"}},
      {"state/print_options/print_media/profile",
       {"id", "is_exist", "normalize", "id_hash", "path_hash", "cache_dir_hash", "storage_dir_hash"}},
      {"state/grain_options",
       {cv, "include", "enabled", "canvas_size", "scale", "amount", "shadows", "midtones", "highlights", "color",
        "cluster_size", "rotation", "is_colored", "is_clustered", "resolution_factor", "resolution_type",
        "type"}},
      {"state/grain_options/canvas_size", {"width", "height"}},
      {"state/grain_options/scale", {cv, "value", "min", "max"}},
      {"state/grain_options/amount", {"value", "min", "max"}},
      {"state/grain_options/shadows", {"value", "min", "max"}},
      {"state/grain_options/midtones", {"value", "min", "max"}},
      {"state/grain_options/highlights", {"value", "min", "max"}},
      {"state/grain_options/color", {"value", "min", "max"}},
      {"state/bloom_options",
       {cv, "include", "enabled", "mask_view", "basic_size", "lights_mask_level", "edges_mask", "bloom",
        "falloff", "saturation", "impact"}},
      {"state/bloom_options/mask_view", {"mode", "level"}},
      {"state/bloom_options/edges_mask", {"edge_radius", "edge_width", "edge_strength", "details_radius"}},
      {"state/bloom_options/bloom", {"thresholds", "diffusion_amount", "brightness_amplify", "inverse_mask"}},
      {"state/bloom_options/bloom/thresholds", {"upper_value", "min", "max"}},
      {"state/bloom_options/bloom/inverse_mask", {"edge_radius"}},
      {"state/halation_options",
       {cv, "include", "enabled", "basic_size", "mask_view", "exposure", "local_diffusion", "hue", "power",
        "blue_compensation", "global_diffusion", "opacity", "smoothness"}},
      {"state/halation_options/mask_view", {"mode", "level"}},
      {"state/halation_options/exposure", {"threshold", "low", "high"}},
      {"state/vignette_options",
       {cv, "include", "enabled", "mask_view", "gradient", "exposure", "position", "ratio", "opacity"}},
      {"state/vignette_options/mask_view", {"mode", "level"}},
      {"state/vignette_options/gradient", {"value0", "value1"}},
      {"state/vignette_options/position", {"coord", "in_progress"}},
      {"state/vignette_options/position/coord", {"value0", "value1"}},
      {"state/film_breath", {cv, "enabled", "period", "length", "exposure", "contrast", "color", "impact"}},
      {"state/film_breath/exposure", {cv, "impact"}},
      {"state/film_breath/contrast", {"impact"}},
      {"state/film_breath/color", {"impact"}},
      {"state/gate_weave",
       {cv, "enabled", "auto_zoom", "period", "length", "scale", "translate_x", "translate_y", "angle",
        "translate_curve_x", "translate_curve_y", "rotate", "impact"}},
      {"state/gate_weave/translate_curve_x", {"impact"}},
      {"state/gate_weave/translate_curve_y", {"impact"}},
      {"state/gate_weave/rotate", {"impact"}},
      {"state/output", {cv, "false_colors", "opacity", "space_active"}},
      {"state/output/false_colors", {cv, "enabled"}},
      {"state/export_options",
       {cv, "options.resolution", "enabled.grain", "enabled.bloom", "enabled.halation", "enabled.vignette",
        "enabled.auto_expand", "enabled.film_breath", "enabled.gate_weave", "enabled.camera_profile"}},
  };
  return objects;
}

// Every slider of the document: an object with "value", "min", "max" and nothing else.
const std::vector<std::string> slider_objects{
    "state/input/ca_reduction/amount",
    "state/input/ca_reduction/details",
    "state/input/wb/temperature",
    "state/input/wb/tint",
    "state/film/compression_impact",
    "state/print_options/tonal_contrast",
    "state/print_options/color_density",
    "state/print_options/saturation",
    "state/print_options/color_head/yellow",
    "state/print_options/color_head/magenta",
    "state/print_options/color_head/cyan",
    "state/print_options/color_head/preserve_exposure",
    "state/print_options/color_head/blending/opacity",
    "state/print_options/print_media/compression_impact",
    "state/grain_options/resolution_factor",
    "state/bloom_options/lights_mask_level",
    "state/bloom_options/edges_mask/details_radius",
    "state/bloom_options/bloom/diffusion_amount",
    "state/bloom_options/bloom/brightness_amplify",
    "state/bloom_options/falloff",
    "state/bloom_options/saturation",
    "state/bloom_options/impact",
    "state/halation_options/exposure/threshold",
    "state/halation_options/exposure/low",
    "state/halation_options/exposure/high",
    "state/halation_options/local_diffusion",
    "state/halation_options/hue",
    "state/halation_options/power",
    "state/halation_options/blue_compensation",
    "state/halation_options/global_diffusion",
    "state/halation_options/opacity",
    "state/halation_options/smoothness",
    "state/vignette_options/gradient/value0",
    "state/vignette_options/gradient/value1",
    "state/vignette_options/exposure",
    "state/vignette_options/ratio",
    "state/vignette_options/opacity",
    "state/film_breath/exposure/impact",
    "state/film_breath/contrast/impact",
    "state/film_breath/color/impact",
    "state/film_breath/impact",
    "state/gate_weave/translate_curve_x/impact",
    "state/gate_weave/translate_curve_y/impact",
    "state/gate_weave/rotate/impact",
    "state/gate_weave/impact",
    "state/output/opacity",
};

// Runs two passes. Every expected object must be present with exactly its key sequence, and every
// object found in the output must be expected. A missing, reordered, duplicated or extra key
// fails, and so does an extra object.
TEST(StateJson, EveryObjectHasItsKeysInOrder) {
  const auto keys = keys_by_object(members_of(state_to_json(State{})));
  std::map<std::string, Keys> expected = expected_objects();
  // The slider objects are not in expected_objects, so each is added here with the shared
  // three-key form before the comparison.
  for (const auto& slider : slider_objects) expected[slider] = {"value", "min", "max"};

  for (const auto& [object, object_keys] : expected) {
    const auto found = keys.find(object);
    // ASSERT ends the test at the first missing object, before found is dereferenced.
    ASSERT_NE(found, keys.end()) << "missing object " << object;
    EXPECT_EQ(found->second, object_keys) << object;
  }
  for (const auto& [object, object_keys] : keys) {
    EXPECT_TRUE(expected.count(object) == 1) << "unexpected object " << object;
  }
}

TEST(StateJson, PrettyPrintedWithFourSpacesUnderTheRootMemberState) {
  const std::string text = state_to_json(State{});
  // rfind with start 0 can only match at position 0, so a result of 0 means the text begins with
  // this prefix: the root brace, the single member state, and its first two members at eight
  // spaces.
  EXPECT_EQ(text.rfind("{\n    \"state\": {\n        \"cereal_class_version\": 1,\n        \"enabled\": true,\n", 0),
            0u)
      << text.substr(0, 120);
  // export_options, the last object in state, closes at eight spaces, then state closes at four,
  // then the root closes, and no newline follows.
  EXPECT_TRUE(text.ends_with("\n        }\n    }\n}")) << text.substr(text.size() - 40);
  for (const auto& m : members_of(text)) {
    // Root members are at depth 1, members of state at depth 2, and each further slash adds one.
    // For example, a member of state/input/camera has two slashes, so its depth is 4 and 16 spaces
    // are expected.
    const auto depth = static_cast<int>(std::count(m.object.begin(), m.object.end(), '/')) + (m.object.empty() ? 1 : 2);
    EXPECT_EQ(m.indent, 4 * depth) << m.object << " " << m.key;
  }
}

// strtod stops at the first character it cannot use, so requiring end to point at the terminating
// NUL makes text with trailing characters fail. The parsed value is still returned for the
// comparison.
double number(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  EXPECT_EQ(*end, '\0') << "not a number: " << text;
  return value;
}

TEST(StateJson, ScalarValuesOfTheDefaultState) {
  const auto members = members_of(state_to_json(State{}));
  const struct {
    const char* object;
    const char* key;
    const char* text;  // exact text for non-numbers
  } texts[] = {
      {"state/input", "space.id", "\"rec_709_g22\""},
      {"state/input", "space.name", "\"Rec.709\""},
      {"state/input", "space.transform_func.is_identity", "true"},
      {"state/input", "space.transform_lut.is_identity", "true"},
      {"state/input", "precision_half", "true"},
      {"state/input/camera/profile", "id", "\"\""},
      {"state/input/camera/profile", "id_hash", "18446744073709551615"},
      {"state/film/profile", "storage_dir_hash", "18446744073709551615"},
      {"state/film", "compression_enabled", "true"},
      {"state/print_options/print_media", "compression_enabled", "false"},
      {"state/print_options", "print_model", "200"},
      {"state/export_options", "options.resolution", "1"},
      {"state/export_options", "enabled.camera_profile", "true"},
      {"state/gate_weave", "period", "3"},
      {"state/bloom_options/mask_view", "mode", "false"},
      {"state/output", "space_active", "true"},
      {"state/input", "space.type", "0"},
  };
  // ASSERT_NE stops the test before a missing member would be dereferenced.
  for (const auto& t : texts) {
    const Member* m = find_member(members, t.object, t.key);
    ASSERT_NE(m, nullptr) << t.object << " " << t.key;
    // Texts are compared exactly, so the quotes around strings are part of the expected value. The
    // two 64-bit hashes must appear as the unsigned decimal of all-ones, the unset value the
    // record test checks.
    EXPECT_EQ(m->value, t.text) << t.object << " " << t.key;
  }

  const struct {
    const char* object;
    const char* key;
    float value;
  } numbers[] = {
      {"state/expand/clipping", "low", 0.001f},
      {"state/expand", "value.impact", 1.0f},
      {"state/expand/blacks", "min", -20.0f},
      {"state/grain_options", "cluster_size", 1.6f},
      {"state/grain_options/resolution_factor", "min", 100.0f},
      {"state/input/camera/exposure", "min", -3.0f},
      {"state/vignette_options/exposure", "value", -0.25f},
      {"state/bloom_options/bloom/inverse_mask", "edge_radius", 32.0f},
      {"state/vignette_options/position/coord", "value1", 0.0f},
      {"state/halation_options/opacity", "value", 80.0f},
  };
  // Equality here is exact. 0.001f widened is 0.001000000047497451..., so a writer that printed
  // 0.001 would read back a different double and fail; the text must carry enough digits for the
  // widened value.
  for (const auto& n : numbers) {
    const Member* m = find_member(members, n.object, n.key);
    ASSERT_NE(m, nullptr) << n.object << " " << n.key;
    // The float widened to double, written so that it reads back as that double.
    EXPECT_EQ(number(m->value), static_cast<double>(n.value)) << n.object << " " << n.key << " " << m->value;
  }
  // Integral floats keep a fraction.
  EXPECT_EQ(find_member(members, "state/halation_options/opacity", "value")->value, "80.0");
}

// Collects every space.expandable member of state/input in order, which find_member cannot do
// because it returns only the first.
std::vector<std::string> expandable_values(const State& state) {
  std::vector<std::string> values;
  for (const auto& m : members_of(state_to_json(state))) {
    if (m.object == "state/input" && m.key == "space.expandable") values.push_back(m.value);
  }
  return values;
}

// In the OpenCL build, expandable holds a number: the first entry writes it as stored and the
// second writes whether it is non-zero. In other builds it is a bool, and both entries read the
// same.
TEST(StateJson, ExpandableIsWrittenTwiceAsStoredThenAsBool) {
  State state;
#if defined(VORANTEL_OPENCL_BUILD)
  EXPECT_EQ(expandable_values(state), (std::vector<std::string>{"0", "false"}));
  state.input.space.expandable = 1;
  EXPECT_EQ(expandable_values(state), (std::vector<std::string>{"1", "true"}));
  state.input.space.expandable = 5;  // any non-zero number stands for true
  EXPECT_EQ(expandable_values(state), (std::vector<std::string>{"5", "true"}));
#else
  EXPECT_EQ(expandable_values(state), (std::vector<std::string>{"false", "false"}));
  state.input.space.expandable = true;
  EXPECT_EQ(expandable_values(state), (std::vector<std::string>{"true", "true"}));
#endif
}

// id_hash is read after set_id_and_path, so the expectation matches whatever that call left in it,
// and the written text must be its decimal form. The print media profile is untouched and keeps
// the empty id.
TEST(StateJson, ProfileIdComesFromTheRegistryAndHashesStayAsStored) {
  State state;
  state.film.profile.set_id_and_path("json-test-film-id", "json/test/film.mlut");
  state.film.profile.is_exist = true;
  const std::uint64_t id_hash = state.film.profile.id_hash;
  const auto members = members_of(state_to_json(state));
  EXPECT_EQ(find_member(members, "state/film/profile", "id")->value, "\"json-test-film-id\"");
  EXPECT_EQ(find_member(members, "state/film/profile", "is_exist")->value, "true");
  EXPECT_EQ(find_member(members, "state/film/profile", "id_hash")->value, std::to_string(id_hash));
  EXPECT_EQ(find_member(members, "state/print_options/print_media/profile", "id")->value, "\"\"");
}

// NaN and the infinities are written as unquoted words. members_of keeps them as raw value text,
// so the comparisons see the exact tokens.
TEST(StateJson, NonFiniteFloatsAreBareTokens) {
  State state;
  state.halation_options.hue.value = std::numeric_limits<float>::quiet_NaN();
  state.halation_options.hue.min = std::numeric_limits<float>::infinity();
  state.halation_options.hue.max = -std::numeric_limits<float>::infinity();
  const auto members = members_of(state_to_json(state));
  EXPECT_EQ(find_member(members, "state/halation_options/hue", "value")->value, "NaN");
  EXPECT_EQ(find_member(members, "state/halation_options/hue", "min")->value, "Infinity");
  EXPECT_EQ(find_member(members, "state/halation_options/hue", "max")->value, "-Infinity");
}

// Each change here is to a field the writer does not output, so the whole text must equal that of
// a default State. If any of them were written, at least one line would differ.
TEST(StateJson, LeavesOutBlurAndColorCheckerAndDoesNotDependOnThem) {
  State changed;
  changed.blur_options.radius_r.value = 99;
  changed.color_checker_options.kind = 2;
  changed.film.opacity.value = 1;               // not part of the film profile's form
  changed.halation_options.opacity.kernel_max = 7;  // kernel ranges are not written
  changed.expand.include = false;               // the expand record writes no include flag
  EXPECT_EQ(state_to_json(changed), state_to_json(State{}));
}

// Compares the version constants that cereal's Version trait holds for each record type. The 1 for
// State is also the cereal_class_version the formatting test expects at the top of the state
// object.
TEST(StateJson, ClassVersions) {
  const struct {
    std::uint32_t actual, expected;
    const char* what;
  } cases[] = {
      {cereal::detail::Version<State>::version, 1, "State"},
      {cereal::detail::Version<State::Input>::version, 4, "Input"},
      {cereal::detail::Version<State::FilmProfile>::version, 2, "FilmProfile"},
      {cereal::detail::Version<State::CLutFile>::version, 2, "CLutFile"},
      {cereal::detail::Version<State::Expand>::version, 1, "Expand"},
      {cereal::detail::Version<State::Print>::version, 3, "Print"},
      {cereal::detail::Version<State::ColorHead>::version, 1, "ColorHead"},
      {cereal::detail::Version<State::Camera>::version, 1, "Camera"},
      {cereal::detail::Version<State::Halation>::version, 2, "Halation"},
      {cereal::detail::Version<State::Bloom>::version, 1, "Bloom"},
      {cereal::detail::Version<State::Grain>::version, 3, "Grain"},
      {cereal::detail::Version<State::Vignette>::version, 1, "Vignette"},
      {cereal::detail::Version<State::FilmBreath>::version, 1, "FilmBreath"},
      {cereal::detail::Version<State::GateWeave>::version, 1, "GateWeave"},
      {cereal::detail::Version<State::FalseColors>::version, 1, "FalseColors"},
      {cereal::detail::Version<State::Output>::version, 2, "Output"},
      {cereal::detail::Version<State::Export>::version, 1, "Export"},
      {cereal::detail::Version<State::Cut>::version, 0, "Cut"},
      {cereal::detail::Version<State::Segment>::version, 0, "Segment"},
      {cereal::detail::Version<State::TimeCurve>::version, 0, "TimeCurve"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

}  // namespace
}  // namespace vorantel
