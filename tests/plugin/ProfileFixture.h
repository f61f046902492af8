#pragma once

// Fixture databases of the profile contexts: each variant's container ($VORANTEL_USER_LOCAL/vorantel/
// <identifier>/) filled by the test through the project's writable storages, while the plug-in reads the
// same files through its read-only ones. Clearing empties the tables (the files and schemas stay).

#include "ContextFixture.h"
#include "vorantel/platform/User.h"
#include "vorantel/platform/camera/ProfileStorage.h"
#include "vorantel/platform/film/ProfileStorage.h"
#include "vorantel/platform/print/ProfileStorage.h"

#include "vorantel/Utils.h"

#include <SQLiteCpp/Database.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace context_test {

namespace camera = vorantel::platform::camera;
namespace film = vorantel::platform::film;

inline film::Profile film_record(const std::string& id, const std::string& caption, const std::string& kind = "film") {
  film::Profile p;
  p.id = id;
  p.caption = caption;
  p.revision = 1;
  p.is_published = true;
  p.local_path = "/LUTs/" + kind + "/" + id + ".mlut";
  return p;
}

inline camera::Profile camera_record(const std::string& id, const std::string& caption, const std::string& vendor,
                                     const std::string& model) {
  camera::Profile p;
  p.id = id;
  p.caption = caption;
  p.vendor_id = vendor;
  p.model_id = model;
  p.format_id = "f-" + id;
  p.is_published = true;
  p.is_video_enabled = true;
  p.revision = 1;
  p.local_path = "/LUTs/camera/" + id + ".clut";
  return p;
}

class Container {
 public:
  explicit Container(const std::string& variant)
      : user_(std::make_shared<vorantel::platform::User>(variant_id(variant), 0)) {
    clear();
  }

  const vorantel::platform::User& user() const { return *user_; }

  void clear() {
    exec(film_db(), "DELETE FROM profiles");
    exec(print_db(), "DELETE FROM profiles");
    for (const char* table : {"profiles", "vendors", "models", "formats"}) {
      exec(camera_db(), std::string("DELETE FROM ") + table);
    }
  }

  void add_film(const std::vector<film::Profile>& profiles) {
    for (const auto& p : profiles) EXPECT_FALSE(user_->get_film_profile_storage()->update_profile(p, false)) << p.id;
  }
  void add_print(const std::vector<film::Profile>& profiles) {
    for (const auto& p : profiles) EXPECT_FALSE(user_->get_print_profile_storage()->update_profile(p, false)) << p.id;
  }
  // The profiles, then a catalogue of their vendors, models and formats (which publishes them).
  void add_camera(const std::vector<camera::Vendor>& vendors, const std::vector<camera::Model>& models,
                  const std::vector<camera::Profile>& profiles) {
    const auto storage = user_->get_camera_profile_storage();
    camera::Catalogue catalogue;
    catalogue.camera_vendors = vendors;
    catalogue.camera_models = models;
    for (const auto& p : profiles) {
      EXPECT_FALSE(storage->update_profile(p)) << p.id;
      catalogue.camera_formats.push_back({p.format_id, 1, p.vendor_id, {}, p.format_id, ""});
    }
    EXPECT_FALSE(storage->update_catalogue(catalogue));
  }

  std::string film_db() const { return user_->get_film_profile_storage()->get_db_path(); }
  std::string print_db() const { return user_->get_print_profile_storage()->get_db_path(); }
  std::string camera_db() const { return user_->get_camera_profile_storage()->get_db_path(); }

  // A profile's LUT file where the plug-in looks for it (the container folder and the record's local path):
  // `items` 16-bit PNG items of a 16-entry square LUT (64x64), colour ramps that differ per item. A camera
  // profile (".clut") has one item, a film or print profile (".mlut") three.
  void write_lut_file(const std::string& local_path, int items) const {
    const std::filesystem::path path = std::filesystem::path(user_->get_container_dir()) / local_path.substr(1);
    std::filesystem::create_directories(path.parent_path());
    const char* attributes = path.extension() == ".clut" ? "clutAttributes" : "mlutAttributes";
    std::string packet =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:Vorantel=\"http://ns.vorantel.invalid/lut/1.0/\">\n";
    packet += std::string("<Vorantel:") + attributes + ".undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\">\n" +
              "<rdf:nsid>" + path.stem().string() + "</rdf:nsid><rdf:nscaption>Fixture</rdf:nscaption>\n" +
              "</rdf:li></rdf:Seq></Vorantel:" + attributes + ".undo>\n";
    packet += "<Vorantel:mlutClutList.undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><rdf:clutList><rdf:Seq>\n";
    for (int i = 0; i < items; ++i) {
      cv::Mat image(64, 64, CV_16UC3);
      for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
          image.at<cv::Vec3w>(y, x) = cv::Vec3w(static_cast<std::uint16_t>((x * 1000 + i * 4099) & 0xffff),
                                                static_cast<std::uint16_t>((y * 1000 + i * 4099) & 0xffff),
                                                static_cast<std::uint16_t>(((x ^ y) * 997 + i * 4099) & 0xffff));
      std::vector<uchar> png;
      cv::imencode(".png", image, png);
      std::vector<std::uint8_t> text;
      vorantel::base64_encode({png.begin(), png.end()}, text, 76);
      packet += "<rdf:li xml:lang=\"x-default\">" + std::string(text.begin(), text.end()) + "</rdf:li>\n";
    }
    packet += "</rdf:Seq></rdf:clutList></rdf:li></rdf:Seq></Vorantel:mlutClutList.undo>\n"
              "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
    std::ofstream(path, std::ios::binary) << packet;
  }

  static void exec(const std::string& db, const std::string& sql) {
    SQLite::Database database(db, SQLite::OPEN_READWRITE);
    database.exec(sql);
  }

 private:
  std::shared_ptr<vorantel::platform::User> user_;
};

// A parameter's properties as the instance holds them now.
inline PropertyView props(const Instance& instance, const std::string& name) {
  auto p = instance.paramProperties(name);
  EXPECT_TRUE(p) << name;
  return p ? *p : PropertyView();
}

inline std::vector<std::string> options(const Instance& instance, const std::string& name) {
  return props(instance, name).getStrings(kOfxParamPropChoiceOption);
}

inline bool is_secret(const Instance& instance, const std::string& name) {
  return props(instance, name).getInt(kOfxParamPropSecret) != 0;
}

inline bool is_enabled(const Instance& instance, const std::string& name) {
  return props(instance, name).getInt(kOfxParamPropEnabled) != 0;
}

// The id behind a profile reference of the State's JSON form (the registry's text for its id hash).
inline std::string reference_id(const json& reference) { return reference.at("id").get<std::string>(); }

}  // namespace context_test
