/*
 * Turns the effect's State into a JSON document by way of cereal non-member save functions, one
 * for each record type. Cereal finds each save by argument lookup when a parent save passes a
 * member to the archive. Control runs top-down: the State save writes every section in order, and
 * each section writes its own keys and then its nested records, down to the shared Slider, Cut and
 * Segment leaves. The CEREAL_CLASS_VERSION entries fix the number cereal passes to the versioned
 * saves. A save writes a later key only once that number reaches the version that introduced it.
 */
#pragma once

// The State's JSON form (output only): cereal save functions for every record,
// the class versions of the record types, and the document writer.
//
// The key order of each save function is the document's key order; it is not
// always the field order of the record. Keys added by a later class version
// stand after the others. Dotted keys carry members of nested parts flattened
// into their record's object.

#include "vorantel/State.h"

#include <cereal/archives/json.hpp>
#include <cereal/cereal.hpp>
#include <cereal/types/array.hpp>
#include <cereal/types/string.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>

// Types without an entry here have version 0 (Cut, Segment, TimeCurve, ...).
CEREAL_CLASS_VERSION(vorantel::State, 1)
CEREAL_CLASS_VERSION(vorantel::State::Input, 4)
CEREAL_CLASS_VERSION(vorantel::State::FilmProfile, 2)
CEREAL_CLASS_VERSION(vorantel::State::CLutFile, 2)
CEREAL_CLASS_VERSION(vorantel::State::Expand, 1)
CEREAL_CLASS_VERSION(vorantel::State::Print, 3)
CEREAL_CLASS_VERSION(vorantel::State::ColorHead, 1)
CEREAL_CLASS_VERSION(vorantel::State::Camera, 1)
CEREAL_CLASS_VERSION(vorantel::State::Halation, 2)
CEREAL_CLASS_VERSION(vorantel::State::Bloom, 1)
CEREAL_CLASS_VERSION(vorantel::State::Grain, 3)
CEREAL_CLASS_VERSION(vorantel::State::Vignette, 1)
CEREAL_CLASS_VERSION(vorantel::State::FilmBreath, 1)
CEREAL_CLASS_VERSION(vorantel::State::GateWeave, 1)
CEREAL_CLASS_VERSION(vorantel::State::FalseColors, 1)
CEREAL_CLASS_VERSION(vorantel::State::Output, 2)
CEREAL_CLASS_VERSION(vorantel::State::Export, 1)

namespace vorantel {

// Shared value records. Sliders write their user value and range only.

template <class Archive>
void save(Archive& ar, const State::Slider& s) {
  // This overload takes no version parameter, so cereal records no class version for a slider and
  // each slider object holds exactly these three keys.
  ar(cereal::make_nvp("value", s.value), cereal::make_nvp("min", s.min), cereal::make_nvp("max", s.max));
}

// Versioned even at version 0. Cereal writes a cereal_class_version entry only in the first Cut
// object it meets in an archive, so later Cut objects hold only value, min and max.
template <class Archive>
void save(Archive& ar, const State::Cut& c, const std::uint32_t) {
  ar(cereal::make_nvp("value", c.value), cereal::make_nvp("min", c.min), cereal::make_nvp("max", c.max));
}

template <class Archive>
void save(Archive& ar, const State::Segment& s, const std::uint32_t) {
  ar(cereal::make_nvp("value", s.value), cereal::make_nvp("min", s.min), cereal::make_nvp("max", s.max));
}

// Only the impact member reaches the document; any other member of the curve is left out.
template <class Archive>
void save(Archive& ar, const State::TimeCurve& t, const std::uint32_t) {
  ar(cereal::make_nvp("impact", t.impact));
}

// A profile reference never carries a class version; its "id" comes from the registry.
template <class Archive>
void save(Archive& ar, const State::CLutFile& f) {
  // The written id is whatever get_id() yields at save time, not a stored member, while the four
  // hashes that follow are written as stored.
  const std::string id = f.get_id();
  ar(cereal::make_nvp("id", id), cereal::make_nvp("is_exist", f.is_exist),
     cereal::make_nvp("normalize", f.normalize), cereal::make_nvp("id_hash", f.id_hash),
     cereal::make_nvp("path_hash", f.path_hash), cereal::make_nvp("cache_dir_hash", f.cache_dir_hash),
     cereal::make_nvp("storage_dir_hash", f.storage_dir_hash));
}

// This overload also has no version parameter, so a mask view nested in bloom, halation or
// vignette adds no version entry.
template <class Archive>
void save(Archive& ar, const State::MaskView& m) {
  ar(cereal::make_nvp("mode", m.mode), cereal::make_nvp("level", m.level));
}

// Input section.

template <class Archive>
void save(Archive& ar, const State::Camera::Exposure& e, const std::uint32_t) {
  // Nested inside the camera object under the "exposure" key, in the order enabled, compensation,
  // range, delim.
  ar(cereal::make_nvp("enabled", e.enabled), cereal::make_nvp("compensation", e.compensation),
     cereal::make_nvp("min", e.min), cereal::make_nvp("max", e.max), cereal::make_nvp("delim", e.delim));
}

template <class Archive>
void save(Archive& ar, const State::Camera& c, const std::uint32_t) {
  ar(cereal::make_nvp("include", c.include), cereal::make_nvp("enabled", c.enabled),
     cereal::make_nvp("profile", c.profile), cereal::make_nvp("exposure", c.exposure));
}

template <class Archive>
void save(Archive& ar, const State::WhiteBalance& wb, const std::uint32_t) {
  ar(cereal::make_nvp("temperature", wb.temperature), cereal::make_nvp("tint", wb.tint));
}

template <class Archive>
void save(Archive& ar, const State::CAReduction& ca, const std::uint32_t) {
  ar(cereal::make_nvp("include", ca.include), cereal::make_nvp("enabled", ca.enabled),
     cereal::make_nvp("basic_size", ca.basic_size), cereal::make_nvp("amount", ca.amount),
     cereal::make_nvp("details", ca.details));
}

// With Input registered at version 4, this save always receives 4 in this build. Tracing an older
// number: 3 would write "wb" and "precision_half" but not "space_active", and 1 would stop at
// "ca_reduction".
template <class Archive>
void save(Archive& ar, const State::Input& in, const std::uint32_t version) {
  const StreamSpace& space = in.space;
  // The stream-space kind is an enum, so it is cast to a fixed-width integer and written as a
  // plain number.
  const std::int32_t type = static_cast<std::int32_t>(space.type);
  // The flag is written twice: first as stored (a number in the OpenCL build), then as a bool.
  const StreamSpace::flag_type expandable_raw = space.expandable;
  // Any nonzero stored value becomes true. A byte 1 in the CUDA build and a 32-bit 1 in the OpenCL
  // build both yield the same bool.
  const bool expandable = space.expandable != 0;
  // The identity flags go out only as bools. The matrices, parameters and LUT descriptors of the
  // space are not written at all.
  const bool func_identity = space.transform_func.is_identity != 0;
  const bool lut_identity = space.transform_lut.is_identity != 0;
  // The space members are flattened into the input object under "space."-prefixed keys, ahead of
  // the nested camera and CA-reduction objects.
  ar(cereal::make_nvp("include", in.include), cereal::make_nvp("enabled", in.enabled),
     cereal::make_nvp("space.type", type), cereal::make_nvp("space.id", space.id),
     cereal::make_nvp("space.name", space.name), cereal::make_nvp("space.expandable", expandable_raw),
     cereal::make_nvp("space.expandable", expandable),
     cereal::make_nvp("space.transform_func.is_identity", func_identity),
     cereal::make_nvp("space.transform_lut.is_identity", lut_identity),
     cereal::make_nvp("camera", in.camera), cereal::make_nvp("ca_reduction", in.ca_reduction));
  if (version >= 2) ar(cereal::make_nvp("wb", in.wb));
  if (version >= 3) ar(cereal::make_nvp("precision_half", in.precision_half));
  if (version >= 4) ar(cereal::make_nvp("space_active", in.space_active));
}

// Film profile, expand, print.

template <class Archive>
void save(Archive& ar, const State::FilmProfile& f, const std::uint32_t version) {
  // The profile reference comes last in the version-1 key set, so "compensate_paper" can follow it
  // from version 2 on.
  ar(cereal::make_nvp("include", f.include), cereal::make_nvp("enabled", f.enabled),
     cereal::make_nvp("iso_index", f.iso_index), cereal::make_nvp("compression_impact", f.compression_impact),
     cereal::make_nvp("compression_enabled", f.compression_enabled), cereal::make_nvp("profile", f.profile));
  if (version >= 2) ar(cereal::make_nvp("compensate_paper", f.compensate_paper));
}

template <class Archive>
void save(Archive& ar, const State::Expand::Clipping& c) {
  // No version parameter here, so the clipping object holds only its two bounds.
  ar(cereal::make_nvp("low", c.low), cereal::make_nvp("high", c.high));
}

template <class Archive>
void save(Archive& ar, const State::Expand& e, const std::uint32_t) {
  // The value record is split into two dotted keys, while clipping stays a nested object at the
  // end.
  ar(cereal::make_nvp("enabled", e.enabled), cereal::make_nvp("auto_enabled", e.auto_enabled),
     cereal::make_nvp("blacks", e.blacks), cereal::make_nvp("whites", e.whites),
     cereal::make_nvp("value.mode", e.value.mode), cereal::make_nvp("value.impact", e.value.impact),
     cereal::make_nvp("clipping", e.clipping));
}

// Written only as the nested "blending" object of a colour head.
template <class Archive>
void save(Archive& ar, const State::ColorHead::Blending& b, const std::uint32_t) {
  ar(cereal::make_nvp("mode", b.mode), cereal::make_nvp("opacity", b.opacity));
}

template <class Archive>
void save(Archive& ar, const State::ColorHead& h, const std::uint32_t) {
  // "blending" sits between the two preserve flags, so the key order here differs from a plain
  // grouping of the flags.
  ar(cereal::make_nvp("enabled", h.enabled), cereal::make_nvp("yellow", h.yellow),
     cereal::make_nvp("magenta", h.magenta), cereal::make_nvp("cyan", h.cyan),
     cereal::make_nvp("preserve_exposure", h.preserve_exposure), cereal::make_nvp("blending", h.blending),
     cereal::make_nvp("preserve_density", h.preserve_density), cereal::make_nvp("colors_gang", h.colors_gang));
}

template <class Archive>
void save(Archive& ar, const State::Print& p, const std::uint32_t version) {
  // The colour head is nested as a full object after "print_model", before any version-gated key.
  ar(cereal::make_nvp("enabled", p.enabled), cereal::make_nvp("print_density", p.print_density),
     cereal::make_nvp("exposure", p.exposure), cereal::make_nvp("tonal_contrast", p.tonal_contrast),
     cereal::make_nvp("color_density", p.color_density), cereal::make_nvp("saturation", p.saturation),
     cereal::make_nvp("print_film_emulation", p.print_film_emulation),
     cereal::make_nvp("print_model", p.print_model), cereal::make_nvp("color_head", p.color_head));
  // Registered at version 3, so both gated keys are written. A version-2 save would stop after
  // "cineon_print_space".
  if (version >= 2) ar(cereal::make_nvp("cineon_print_space", p.cineon_print_space));
  if (version >= 3) ar(cereal::make_nvp("print_media", p.print_media));
}

// Grain, bloom, halation, vignette.

template <class Archive>
void save(Archive& ar, const State::Grain::CanvasSize& c) {
  ar(cereal::make_nvp("width", c.width), cereal::make_nvp("height", c.height));
}

template <class Archive>
void save(Archive& ar, const State::Grain& g, const std::uint32_t version) {
  // The canvas size is a nested object with width and height, and it carries no version because
  // its save takes none.
  ar(cereal::make_nvp("include", g.include), cereal::make_nvp("enabled", g.enabled),
     cereal::make_nvp("canvas_size", g.canvas_size), cereal::make_nvp("scale", g.scale),
     cereal::make_nvp("amount", g.amount), cereal::make_nvp("shadows", g.shadows),
     cereal::make_nvp("midtones", g.midtones), cereal::make_nvp("highlights", g.highlights),
     cereal::make_nvp("color", g.color), cereal::make_nvp("cluster_size", g.cluster_size),
     cereal::make_nvp("rotation", g.rotation), cereal::make_nvp("is_colored", g.is_colored),
     cereal::make_nvp("is_clustered", g.is_clustered));
  // Both resolution keys arrive together at version 2, and "type" follows at version 3, so a
  // version-3 grain object ends with resolution_factor, resolution_type, type.
  if (version >= 2) {
    ar(cereal::make_nvp("resolution_factor", g.resolution_factor),
       cereal::make_nvp("resolution_type", g.resolution_type));
  }
  if (version >= 3) ar(cereal::make_nvp("type", g.type));
}

template <class Archive>
void save(Archive& ar, const State::Bloom::EdgesMask& m) {
  // Four keys with no version entry, written where bloom's "edges_mask" key appears.
  ar(cereal::make_nvp("edge_radius", m.edge_radius), cereal::make_nvp("edge_width", m.edge_width),
     cereal::make_nvp("edge_strength", m.edge_strength), cereal::make_nvp("details_radius", m.details_radius));
}

template <class Archive>
void save(Archive& ar, const State::Bloom::Thresholds& t) {
  // The thresholds object puts the upper value before its min/max range.
  ar(cereal::make_nvp("upper_value", t.upper_value), cereal::make_nvp("min", t.min),
     cereal::make_nvp("max", t.max));
}

template <class Archive>
void save(Archive& ar, const State::Bloom::InverseMask& m) {
  ar(cereal::make_nvp("edge_radius", m.edge_radius));
}

template <class Archive>
void save(Archive& ar, const State::Bloom::Block& b) {
  // A block nests two further unversioned objects, thresholds first and the inverse mask last.
  ar(cereal::make_nvp("thresholds", b.thresholds), cereal::make_nvp("diffusion_amount", b.diffusion_amount),
     cereal::make_nvp("brightness_amplify", b.brightness_amplify),
     cereal::make_nvp("inverse_mask", b.inverse_mask));
}

template <class Archive>
void save(Archive& ar, const State::Bloom& b, const std::uint32_t) {
  // Bloom has no version-gated keys, so its key set is fixed at these ten.
  ar(cereal::make_nvp("include", b.include), cereal::make_nvp("enabled", b.enabled),
     cereal::make_nvp("mask_view", b.mask_view), cereal::make_nvp("basic_size", b.basic_size),
     cereal::make_nvp("lights_mask_level", b.lights_mask_level), cereal::make_nvp("edges_mask", b.edges_mask),
     cereal::make_nvp("bloom", b.bloom), cereal::make_nvp("falloff", b.falloff),
     cereal::make_nvp("saturation", b.saturation), cereal::make_nvp("impact", b.impact));
}

template <class Archive>
void save(Archive& ar, const State::Halation::Exposure& e) {
  // The threshold precedes its low/high pair in the nested halation "exposure" object.
  ar(cereal::make_nvp("threshold", e.threshold), cereal::make_nvp("low", e.low),
     cereal::make_nvp("high", e.high));
}

template <class Archive>
void save(Archive& ar, const State::Halation& h, const std::uint32_t version) {
  ar(cereal::make_nvp("include", h.include), cereal::make_nvp("enabled", h.enabled),
     cereal::make_nvp("basic_size", h.basic_size), cereal::make_nvp("mask_view", h.mask_view),
     cereal::make_nvp("exposure", h.exposure), cereal::make_nvp("local_diffusion", h.local_diffusion),
     cereal::make_nvp("hue", h.hue), cereal::make_nvp("power", h.power),
     cereal::make_nvp("blue_compensation", h.blue_compensation),
     cereal::make_nvp("global_diffusion", h.global_diffusion), cereal::make_nvp("opacity", h.opacity));
  // Halation is registered at version 2, so "smoothness" always closes the halation object in this
  // build.
  if (version >= 2) ar(cereal::make_nvp("smoothness", h.smoothness));
}

template <class Archive>
void save(Archive& ar, const State::Vignette::Position& p) {
  // The vignette position is written as its coordinate plus the in-progress flag.
  ar(cereal::make_nvp("coord", p.coord), cereal::make_nvp("in_progress", p.in_progress));
}

template <class Archive>
void save(Archive& ar, const State::Vignette& v, const std::uint32_t) {
  ar(cereal::make_nvp("include", v.include), cereal::make_nvp("enabled", v.enabled),
     cereal::make_nvp("mask_view", v.mask_view), cereal::make_nvp("gradient", v.gradient),
     cereal::make_nvp("exposure", v.exposure), cereal::make_nvp("position", v.position),
     cereal::make_nvp("ratio", v.ratio), cereal::make_nvp("opacity", v.opacity));
}

// Film breath, gate weave, output, export.

template <class Archive>
void save(Archive& ar, const State::FilmBreath& f, const std::uint32_t) {
  // Film breath has no "include" key. Its object starts directly with "enabled".
  ar(cereal::make_nvp("enabled", f.enabled), cereal::make_nvp("period", f.period),
     cereal::make_nvp("length", f.length), cereal::make_nvp("exposure", f.exposure),
     cereal::make_nvp("contrast", f.contrast), cereal::make_nvp("color", f.color),
     cereal::make_nvp("impact", f.impact));
}

template <class Archive>
void save(Archive& ar, const State::GateWeave& g, const std::uint32_t) {
  // The curve and rotate members come after the scalar offsets and angle, and "impact" closes the
  // object.
  ar(cereal::make_nvp("enabled", g.enabled), cereal::make_nvp("auto_zoom", g.auto_zoom),
     cereal::make_nvp("period", g.period), cereal::make_nvp("length", g.length),
     cereal::make_nvp("scale", g.scale), cereal::make_nvp("translate_x", g.translate_x),
     cereal::make_nvp("translate_y", g.translate_y), cereal::make_nvp("angle", g.angle),
     cereal::make_nvp("translate_curve_x", g.translate_curve_x),
     cereal::make_nvp("translate_curve_y", g.translate_curve_y), cereal::make_nvp("rotate", g.rotate),
     cereal::make_nvp("impact", g.impact));
}

template <class Archive>
void save(Archive& ar, const State::FalseColors& f, const std::uint32_t) {
  // Only the enabled flag of false colours is written.
  ar(cereal::make_nvp("enabled", f.enabled));
}

template <class Archive>
void save(Archive& ar, const State::Output& o, const std::uint32_t version) {
  // False colours nest first as an object, and "space_active" is appended only from version 2,
  // which is the registered version.
  ar(cereal::make_nvp("false_colors", o.false_colors), cereal::make_nvp("opacity", o.opacity));
  if (version >= 2) ar(cereal::make_nvp("space_active", o.space_active));
}

template <class Archive>
void save(Archive& ar, const State::Export& e, const std::uint32_t) {
  // The export options are fully flattened: one resolution key, then eight "enabled."-prefixed
  // flags, with no nested objects.
  ar(cereal::make_nvp("options.resolution", e.options.resolution),
     cereal::make_nvp("enabled.grain", e.enabled.grain), cereal::make_nvp("enabled.bloom", e.enabled.bloom),
     cereal::make_nvp("enabled.halation", e.enabled.halation),
     cereal::make_nvp("enabled.vignette", e.enabled.vignette),
     cereal::make_nvp("enabled.auto_expand", e.enabled.auto_expand),
     cereal::make_nvp("enabled.film_breath", e.enabled.film_breath),
     cereal::make_nvp("enabled.gate_weave", e.enabled.gate_weave),
     cereal::make_nvp("enabled.camera_profile", e.enabled.camera_profile));
}

// The blur and colour-checker options are not part of the document; bloom precedes halation.
template <class Archive>
void save(Archive& ar, const State& s, const std::uint32_t) {
  // "enabled" is the first key at the top level. Each section key here becomes a nested object
  // whose own versioned save runs in the order listed.
  ar(cereal::make_nvp("enabled", s.enabled), cereal::make_nvp("input", s.input), cereal::make_nvp("film", s.film),
     cereal::make_nvp("expand", s.expand), cereal::make_nvp("print_options", s.print_options),
     cereal::make_nvp("grain_options", s.grain_options), cereal::make_nvp("bloom_options", s.bloom_options),
     cereal::make_nvp("halation_options", s.halation_options),
     cereal::make_nvp("vignette_options", s.vignette_options), cereal::make_nvp("film_breath", s.film_breath),
     cereal::make_nvp("gate_weave", s.gate_weave), cereal::make_nvp("output", s.output),
     cereal::make_nvp("export_options", s.export_options));
}

// Archive options of the state file: no limit on decimal places, four-space indentation.
inline cereal::JSONOutputArchive::Options state_json_options() {
  // The arguments follow cereal's Options constructor order: precision, indent character, then
  // indent length.
  return cereal::JSONOutputArchive::Options(324, cereal::JSONOutputArchive::Options::IndentChar::space, 4);
}

// Writes {"state": ...} to the stream; the document is complete when this returns.
void write_state_json(std::ostream& out, const State& state);
std::string state_to_json(const State& state);

}  // namespace vorantel
