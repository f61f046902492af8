/*
 * Tests the on-disk side cache of MLutXmp and CLutXmp. A LUT file at some path is cached as
 * mlut_<fnv1a of that path>.meta, a JSON record of attributes, item lengths and file identity,
 * plus one .clutN file per item. cache_with_marker edits the caption stored in the .meta, so a
 * read that shows "Edited" was served from the cache, while "Night" means the LUT file was parsed
 * again. The tests cover changed, deleted or growing source files, damaged or linked caches,
 * forced reads, failed writes and concurrent use. The read() defined here lets a test change the
 * file just after it was read.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LutFixtures.h"
#include "Support.h"
#include "vorantel/platform/camera/CLutXmp.h"
#include "vorantel/platform/film/MLutXmp.h"

namespace {

// Set: the next read of this file is followed at once by the change, as if another program wrote
// the file while it was read.
struct ChangeAfterRead {
  // Device and inode identify the armed file, so reads of any other file pass through unchanged.
  dev_t device;
  ino_t inode;
  // Runs once, in the reading thread, right after the armed read returns data.
  std::function<void()> change;
};
// The test sets this before a read. The first matching read clears it, so afterwards false means
// the file was really read.
std::atomic<bool> change_armed{false};
ChangeAfterRead change_after_read;

}  // namespace

// Every read of this program passes here; the others go on to the C library unchanged.
extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  // Looks up the C library's read once, through RTLD_NEXT, so every call can be passed on to it.
  static const auto real = reinterpret_cast<ssize_t (*)(int, void*, size_t)>(::dlsym(RTLD_NEXT, "read"));
  const ssize_t got = real(fd, buffer, size);
  struct stat info {};
  // fstat runs only while armed, and the exchange comes last: if several reads match, only the one
  // that flips the flag runs change.
  if (got > 0 && change_armed && ::fstat(fd, &info) == 0 && info.st_dev == change_after_read.device &&
      info.st_ino == change_after_read.inode && change_armed.exchange(false)) {
    // The bytes already sit in the caller's buffer, so the caller holds the old contents while the
    // file on disk now differs.
    change_after_read.change();
  }
  return got;
}

namespace {

namespace fs = std::filesystem;
using lut_fixtures::Bytes;
using lut_fixtures::file_names;
using lut_fixtures::film_packet;
using lut_fixtures::first_items;
using lut_fixtures::fnv1a;
using lut_fixtures::packet_text;
using lut_fixtures::read_file;
using lut_fixtures::write_file;
using nlohmann::json;
using profiles_test::LogCapture;
using profiles_test::TempDir;
using vorantel::CLutXmp;
using vorantel::MLutXmp;

// The key under which the caption appears in the ".meta" entries. Its value is what the marker
// edits.
const std::string caption_key = vorantel::mlut_attributes_prefix + "nscaption";

json load_json(const std::string& path) { return json::parse(read_file(path)); }
void save_json(const std::string& path, const json& value) { write_file(path, value.dump()); }

// Sets the cached value of a key, as a hand edit of the ".meta" would.
void edit_value(json& meta, const std::string& key, const std::string& value) {
  // Walks every entry of the "meta" array and sets each one whose key matches. at() throws if the
  // array or a key is absent.
  for (json& entry : meta.at("meta")) {
    if (entry.at("key") == key) entry["value"] = value;
  }
}

class SideCache : public ::testing::Test {
 protected:
  // Every test starts from the same film packet, whose caption parses as "Night".
  void SetUp() override { write_file(lut_path(), packet_text(film_packet())); }

  std::string lut_path() const { return dir / "LUTs/film/night.mlut"; }
  std::string cache_dir() const { return dir / "cache"; }
  // The cache name is derived from the LUT path string. A link to the same file under another path
  // therefore gets its own cache files.
  std::string base() const { return cache_dir() + "/mlut_" + std::to_string(fnv1a(lut_path())); }
  std::string meta_path() const { return base() + ".meta"; }
  std::string item(int i) const { return base() + ".clut" + std::to_string(i); }
  // A whole cache of the three-item film packet: three item files and the ".meta".
  std::vector<std::string> cache_files() const {
    const std::string stem = "mlut_" + std::to_string(fnv1a(lut_path()));
    return {stem + ".clut0", stem + ".clut1", stem + ".clut2", stem + ".meta"};
  }

  // Replaces a cached item with one of the given size that the ".meta" records.
  template <class MetaEdit>
  void grow_item(int i, std::size_t size, const MetaEdit& meta_edit) const {
    // Pads the item with zero bytes up to size, so size must not be below the current length.
    // meta_edit returns a callable, which is invoked here so the recorded length matches and only
    // the size bound can reject the item.
    write_file(item(i), read_file(item(i)) + std::string(size - fs::file_size(item(i)), '\0'));
    meta_edit([i, size](json& m) { m["lut_lengths"][i] = size; })();
  }

  MLutXmp read(bool forced = false) const {
    auto record = MLutXmp::open(lut_path(), cache_dir(), forced);
    EXPECT_TRUE(record) << record.error().message();
    // On failure it returns an empty record after logging the error, so the test goes on and fails
    // on its own checks.
    return record ? std::move(*record) : MLutXmp();
  }

  // Caches the file and marks the cached caption, so a read that comes from the cache shows.
  void cache_with_marker() const {
    // The first read parses the LUT file and writes the cache that the marker then edits.
    read();
    json meta = load_json(meta_path());
    edit_value(meta, caption_key, "Edited");
    save_json(meta_path(), meta);
  }

  TempDir dir;
};

TEST_F(SideCache, SecondReadIsServedFromTheCache) {
  const MLutXmp first = read();
  EXPECT_EQ(first.luts, first_items(3));
  // A read that writes the cache must leave exactly the four final files behind.
  EXPECT_EQ(file_names(cache_dir()), cache_files());  // no temporaries left
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read_file(item(i)), std::string(first.luts[i].begin(), first.luts[i].end()));

  cache_with_marker();
  const MLutXmp second = read();
  EXPECT_EQ(second.get_caption(), "Edited");
  EXPECT_EQ(second.luts, first.luts);
  EXPECT_EQ(second.attributes.size(), first.attributes.size());
  const auto tags = second.get_attribute("nstags");
  ASSERT_NE(tags, nullptr);
  // Attributes served from the cache lose their array type: a bag written as "a, b" comes back as
  // plain text.
  EXPECT_EQ(tags->typeId(), Exiv2::xmpText);  // arrays come back as their text
  EXPECT_EQ(tags->toString(), "a, b");
  EXPECT_EQ(first.get_attribute("nstags")->typeId(), Exiv2::xmpBag);
}

TEST_F(SideCache, ChangedOrDeletedLutFileIsNotServed) {
  cache_with_marker();
  lut_fixtures::Packet packet = film_packet();
  // "Changed" is longer than "Night", so the file size alone shows the change.
  packet.attributes[1].second = "Changed";  // another size
  write_file(lut_path(), packet_text(packet));
  EXPECT_EQ(read().get_caption(), "Changed");

  cache_with_marker();
  // "Chang3d" is as long as "Changed". With the size equal, only the modification time moved 10
  // seconds ahead tells.
  packet.attributes[1].second = "Chang3d";  // same size, later time
  write_file(lut_path(), packet_text(packet));
  fs::last_write_time(lut_path(), fs::last_write_time(lut_path()) + std::chrono::seconds(10));
  EXPECT_EQ(read().get_caption(), "Chang3d");

  // Same size and the old modification time put back, as "cp -p", "tar" and "rsync -t" do: the
  // change time (in place) or the inode (a copy renamed over the file) still tells.
  const auto keep_time = [](const std::string& path, const struct stat& old) {
    // Restores the old access and modification times, so only the change time or the inode still
    // differ.
    const timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const std::string copy = dir / "copy.mlut";
  const std::pair<const char*, std::function<void(const std::string&)>> rewrites[] = {
      {"in place", [&](const std::string& text) { write_file(lut_path(), text); }},
      {"copy renamed over",
       [&](const std::string& text) {
         write_file(copy, text);
         struct stat old {};
         ASSERT_EQ(::stat(lut_path().c_str(), &old), 0);
         keep_time(copy, old);
         fs::rename(copy, lut_path());
       }},
  };
  for (const auto& [name, rewrite] : rewrites) {
    SCOPED_TRACE(name);
    cache_with_marker();
    struct stat old {};
    ASSERT_EQ(::stat(lut_path().c_str(), &old), 0);
    // Alternates between two captions of equal length, so every round changes the content without
    // changing the size.
    packet.attributes[1].second = packet.attributes[1].second == "Chang3d" ? "Chang4d" : "Chang3d";
    rewrite(packet_text(packet));
    keep_time(lut_path(), old);
    // Ensures that the size and modification time really match the cached record, so only the
    // change time or the inode can reveal the rewrite.
    ASSERT_EQ(fs::file_size(lut_path()), static_cast<std::uintmax_t>(old.st_size));
    EXPECT_EQ(read().get_caption(), packet.attributes[1].second);
  }

  cache_with_marker();
  fs::remove(lut_path());
  const auto gone = MLutXmp::open(lut_path(), cache_dir(), false);
  // With the LUT file gone, the open fails with 502 even though a whole cache for it still exists.
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().value(), 502);
}

// The cache must hold the file as it was read: a file that changes while it is read is parsed as
// read, or refused when it grew, and no cache is written either way.
TEST_F(SideCache, FileChangedWhileItWasReadIsNotCached) {
  lut_fixtures::Packet rewritten = film_packet();
  // "Nacht" is as long as "Night", so the in-place rewrite keeps the size.
  rewritten.attributes[1].second = "Nacht";  // same size
  struct Case {
    const char* name;
    std::function<void()> change;
    std::optional<std::string> caption;  // nothing: refused
  };
  const Case cases[] = {
      {"grown", [&] { std::ofstream(lut_path(), std::ios::binary | std::ios::app) << "\n"; }, std::nullopt},
      {"rewritten in place",
       [&] {
         write_file(lut_path(), packet_text(rewritten));
         fs::last_write_time(lut_path(), fs::last_write_time(lut_path()) + std::chrono::seconds(10));
       },
       "Night"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(lut_path(), packet_text(film_packet()));
    // Starts with no cache, so any file found afterwards was written by this open.
    fs::remove_all(cache_dir());
    struct stat info {};
    ASSERT_EQ(::stat(lut_path().c_str(), &info), 0);
    change_after_read = ChangeAfterRead{info.st_dev, info.st_ino, c.change};
    change_armed = true;
    const auto record = MLutXmp::open(lut_path(), cache_dir(), false);
    // exchange returns false only if the interposed read consumed the arm, proving the change
    // happened during the open.
    ASSERT_FALSE(change_armed.exchange(false)) << "the file was not read";
    if (c.caption) {
      ASSERT_TRUE(record) << record.error().message();
      EXPECT_EQ(record->get_caption(), *c.caption);
    } else {
      ASSERT_FALSE(record);
      EXPECT_EQ(record.error().value(), 504);
      EXPECT_EQ(record.error().message(), "Vorantel error: mlut xmp file " + lut_path() + " grew while it was read");
    }
    // Neither outcome may leave a cache of a file that changed under the reader.
    EXPECT_TRUE(file_names(cache_dir()).empty());
  }
}

TEST_F(SideCache, ForcedReadRewritesTheCache) {
  cache_with_marker();
  // A forced read ignores the marked cache and parses the file. The unforced read after it shows
  // that the cache was rewritten without the marker.
  EXPECT_EQ(read(true).get_caption(), "Night");
  EXPECT_EQ(read().get_caption(), "Night");
  json meta = load_json(meta_path());
  EXPECT_EQ(meta.at("lut_count"), 3);
}

TEST_F(SideCache, DamagedCachesAreParsedAndRewritten) {
  // Builds a damage step that loads the ".meta", applies change and saves it back.
  const auto meta_edit = [this](std::function<void(json&)> change) {
    return [this, change] {
      json meta = load_json(meta_path());
      change(meta);
      save_json(meta_path(), meta);
    };
  };
  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"not JSON", [this] { write_file(meta_path(), "{\"lut_count\":"); }},
      {"not an object", [this] { write_file(meta_path(), "[3]"); }},
      // Far above what the writer makes; checked before anything is parsed.
      {"meta over its size bound", [this] {
         const std::string meta = read_file(meta_path());
         // Pads the ".meta" with spaces to 16385 bytes, one past 16 KiB, while keeping it valid
         // JSON.
         write_file(meta_path(), meta + std::string((16u << 10) + 1 - meta.size(), ' '));
       }},
      // The writer nests an array of objects in an object; deeper is refused before it is parsed.
      {"meta nested over its bound",
       meta_edit([](json& m) { m["unread"] = json::array({json::array({json::array()})}); })},
      {"meta a link out of the cache",
       [this] {
         // The ".meta" becomes a symbolic link to a file outside the cache, which must not be
         // followed.
         const std::string moved = dir / "moved.meta";
         fs::rename(meta_path(), moved);
         fs::create_symlink(moved, meta_path());
       }},
      {"no lut_count", meta_edit([](json& m) { m.erase("lut_count"); })},
      {"lut_count as text", meta_edit([](json& m) { m["lut_count"] = "3"; })},
      {"lut_count 0", meta_edit([](json& m) {
         m["lut_count"] = 0;
         m["lut_lengths"] = json::array();
       })},
      {"lut_count 4",
       [this, meta_edit] {
         // A fourth item with a matching length makes the record consistent in itself, yet it is
         // still not served.
         write_file(item(3), "x");
         meta_edit([](json& m) {
           m["lut_count"] = 4;
           m["lut_lengths"].push_back(1);
         })();
       }},
      {"lut_count -1", meta_edit([](json& m) { m["lut_count"] = -1; })},
      {"no meta", meta_edit([](json& m) { m.erase("meta"); })},
      {"meta key not text", meta_edit([](json& m) { m["meta"][0]["key"] = 5; })},
      {"meta value missing", meta_edit([](json& m) { m["meta"][0].erase("value"); })},
      {"no source size", meta_edit([](json& m) { m.erase("source_size"); })},
      {"source time as text", meta_edit([](json& m) { m["source_mtime"] = "now"; })},
      // Records of older versions kept size and modification time only.
      {"no source inode", meta_edit([](json& m) { m.erase("source_inode"); })},
      {"no source change time", meta_edit([](json& m) { m.erase("source_ctime"); })},
      {"lengths short", meta_edit([](json& m) { m["lut_lengths"].erase(2); })},
      {"length as text", meta_edit([](json& m) { m["lut_lengths"][1] = "90"; })},
      {"item missing", [this] { fs::remove(item(1)); }},
      {"item empty", [this] { write_file(item(1), ""); }},
      {"item longer", [this] { write_file(item(2), read_file(item(2)) + "x"); }},
      {"item shorter", [this] { write_file(item(0), read_file(item(0)).substr(1)); }},
      {"item a link out of the cache",
       [this] {
         const std::string moved = dir / "moved.clut1";
         fs::rename(item(1), moved);
         fs::create_symlink(moved, item(1));
       }},
      // A packet within its bounds carries 12 MiB of items at most (16 MiB of base64 text).
      {"item over the item bound", [this, meta_edit] { grow_item(0, (12u << 20) + 1, meta_edit); }},
      {"items together over the item bound",
       [this, meta_edit] {
         // Each of the three items is 4 MiB + 1, within the bound alone, but together they exceed
         // 12 MiB by 3 bytes.
         for (int i = 0; i < 3; ++i) grow_item(i, (4u << 20) + 1, meta_edit);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache_dir());
    cache_with_marker();
    // Every damage must lead to a fresh parse ("Night" with the original items), never to an error
    // or a partly served cache.
    c.damage();
    const MLutXmp record = read();
    EXPECT_EQ(record.get_caption(), "Night");
    EXPECT_EQ(record.luts, first_items(3));
    // Rewritten: whole again and serving.
    cache_with_marker();
    EXPECT_EQ(read().get_caption(), "Edited");
  }
}

TEST_F(SideCache, DamagedCLutCachesAreParsedAndRewritten) {
  // A camera packet with one item, whose attributes sit under the "clutAttributes" array.
  lut_fixtures::Packet packet = film_packet(1);
  packet.attributes_array = "clutAttributes";
  const std::string path = dir / "LUTs/camera/a.clut";
  write_file(path, packet_text(packet));
  const std::string key = vorantel::clut_attributes_prefix + "nscaption";
  const auto cached_caption = [&](const CLutXmp& r) { return r.attributes.at(key)->toString(); };

  const auto first = CLutXmp::open(path, cache_dir(), false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->lut, first_items(1)[0]);
  // The camera record keeps one item, so its ".meta" records no lut_count.
  EXPECT_FALSE(load_json(first->get_meta_path()).contains("lut_count"));

  struct Case {
    const char* name;
    std::function<void(const CLutXmp&)> damage;
    const char* caption;
  };
  const Case cases[] = {
      {"whole", [](const CLutXmp&) {}, "Edited"},
      {"not JSON", [](const CLutXmp& r) { write_file(r.get_meta_path(), "{"); }, "Night"},
      {"item missing", [](const CLutXmp& r) { fs::remove(r.get_lut_path()); }, "Night"},
      {"item empty", [](const CLutXmp& r) { write_file(r.get_lut_path(), ""); }, "Night"},
      {"two lengths",
       [](const CLutXmp& r) {
         json meta = load_json(r.get_meta_path());
         meta["lut_lengths"].push_back(1);
         save_json(r.get_meta_path(), meta);
       },
       "Night"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A forced open first rewrites a whole cache, so each case damages a fresh one.
    ASSERT_TRUE(CLutXmp::open(path, cache_dir(), true));
    json meta = load_json(first->get_meta_path());
    edit_value(meta, key, "Edited");
    save_json(first->get_meta_path(), meta);
    // The paths come from the first record. They stay valid because the LUT path and cache
    // directory do not change.
    c.damage(*first);
    const auto record = CLutXmp::open(path, cache_dir(), false);
    ASSERT_TRUE(record);
    EXPECT_EQ(cached_caption(*record), c.caption);
    EXPECT_EQ(record->lut, first->lut);
  }

  // A packet without its LUT item: an empty item file, never served.
  packet.items.clear();
  write_file(path, packet_text(packet));
  const auto empty = CLutXmp::open(path, cache_dir(), false);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->lut.empty());
  EXPECT_TRUE(fs::exists(empty->get_lut_path()));
  EXPECT_EQ(fs::file_size(empty->get_lut_path()), 0u);
  json meta = load_json(empty->get_meta_path());
  edit_value(meta, key, "Edited");
  save_json(empty->get_meta_path(), meta);
  EXPECT_EQ(cached_caption(*CLutXmp::open(path, cache_dir(), false)), "Night");

  // Camera and film files at one path keep apart.
  const auto film = MLutXmp::open(path, cache_dir(), false);
  ASSERT_TRUE(film);
  // An MLutXmp at the camera file's path uses another ".meta", so the two kinds never read each
  // other's cache.
  EXPECT_NE(film->get_meta_path(), empty->get_meta_path());
}

TEST_F(SideCache, CacheDirectoryIsCreatedOrDoneWithout) {
  const std::string deep = dir / "made/on/demand";
  // Missing parent directories of the cache are created on demand.
  ASSERT_TRUE(MLutXmp::open(lut_path(), deep, false));
  EXPECT_TRUE(fs::exists(deep + "/mlut_" + std::to_string(fnv1a(lut_path())) + ".meta"));

  write_file(dir / "plain-file", "x");
  const std::string impossible = dir / "plain-file/cache";
  LogCapture log;
  // A cache path under a plain file cannot be made. The open still succeeds without a cache and
  // logs why.
  const auto record = MLutXmp::open(lut_path(), impossible, false);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->luts, first_items(3));
  EXPECT_NE(log.text().find("mlut xmp cache directory " + impossible +
                            " is not used: plain-file is not a directory; reading without cache"),
            std::string::npos);
}

// A cache directory is <container>/LUTs/<kind>/cache: a link there out of the container is neither
// read nor written through, and the LUT loads without cache. The LUT file itself may be a link.
TEST_F(SideCache, CacheLinkedOutOfTheContainerIsNeitherReadNorWritten) {
  const std::string container = dir / "container";
  const std::string cache = container + "/LUTs/film/cache";
  const std::string outside = dir / "outside";
  const std::string stem = "mlut_" + std::to_string(fnv1a(lut_path()));
  // Marks the caption in a cache at the given directory, used to show that the planted cache is
  // never served.
  const auto mark = [&](const std::string& cache_dir) {
    json meta = load_json(cache_dir + "/" + stem + ".meta");
    edit_value(meta, caption_key, "Edited");
    save_json(cache_dir + "/" + stem + ".meta", meta);
  };
  struct Case {
    const char* component;  // the link, in the container
    const char* below;      // the cache directory below where it leads
  };
  // The link sits on the cache directory itself, on its parent or on its grandparent. below gives
  // the path from the link's target down to the cache.
  const Case cases[] = {{"LUTs/film/cache", ""}, {"LUTs/film", "/cache"}, {"LUTs", "/film/cache"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    fs::remove_all(container);
    fs::remove_all(outside);
    const fs::path link = container + "/" + c.component;
    const std::string target = outside + "/" + link.filename().string();
    // A whole cache of the LUT file, marked, where the link leads.
    const std::string planted = target + c.below;
    // Opening with the outside directory as the cache plants a whole cache of the LUT there.
    ASSERT_TRUE(MLutXmp::open(lut_path(), planted, false));
    mark(planted);
    const std::vector<std::string> planted_files = file_names(planted);
    const std::string planted_meta = read_file(planted + "/" + stem + ".meta");
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);

    LogCapture log;
    const auto record = MLutXmp::open(lut_path(), cache, false);
    ASSERT_TRUE(record) << record.error().message();
    EXPECT_EQ(record->get_caption(), "Night");
    EXPECT_EQ(record->luts, first_items(3));
    // Neither the planted files nor their contents may change, so nothing was written through the
    // link.
    EXPECT_EQ(file_names(planted), planted_files);
    EXPECT_EQ(read_file(planted + "/" + stem + ".meta"), planted_meta);
    EXPECT_NE(log.text().find("mlut xmp cache directory " + cache + " is not used: " + link.filename().string() +
                              " is a symbolic link; reading without cache"),
              std::string::npos)
        << log.text();
  }

  // Without links the cache is made inside the container and serves the next read, also of a LUT
  // file that is a link.
  fs::remove_all(container);
  const std::string linked_lut = dir / "linked.mlut";
  fs::create_symlink(lut_path(), linked_lut);
  // The LUT path itself may be a link, and its cache is named from the link's path.
  ASSERT_TRUE(MLutXmp::open(linked_lut, cache, false));
  const std::string linked_meta = cache + "/mlut_" + std::to_string(fnv1a(linked_lut)) + ".meta";
  json meta = load_json(linked_meta);
  edit_value(meta, caption_key, "Edited");
  save_json(linked_meta, meta);
  EXPECT_EQ(MLutXmp::open(linked_lut, cache, false)->get_caption(), "Edited");
}

TEST_F(SideCache, FailedWriteLeavesNoTemporaries) {
  // A folder squats the ".meta" name: the items are replaced, the ".meta" cannot be.
  fs::create_directories(meta_path() + "/squatter");
  LogCapture log;
  EXPECT_EQ(read().luts, first_items(3));
  // The open still returns the parsed items and only logs that the cache write failed.
  EXPECT_NE(log.text().find("mlut xmp file " + lut_path() + " could not be writen to cache: "), std::string::npos);
  EXPECT_EQ(file_names(cache_dir()), cache_files());
  // With no usable ".meta" the next read parses the file again.
  EXPECT_EQ(read().get_caption(), "Night");
}

TEST_F(SideCache, WriteThatFailsMidwayKeepsTheOldCache) {
  cache_with_marker();
  const std::string old_meta = read_file(meta_path());
  const std::string old_item = read_file(item(0));
  lut_fixtures::Packet packet = film_packet();
  packet.attributes[1].second = "Changed";
  write_file(lut_path(), packet_text(packet));

  // Files may not grow past 64 bytes for the moment: every item write fails.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  limit.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const auto record = MLutXmp::open(lut_path(), cache_dir(), false);
  // The limit and the signal handler are restored right after the open, before any assertion can
  // return early.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, previous);

  ASSERT_TRUE(record);
  EXPECT_EQ(record->get_caption(), "Changed");
  // Both old files are byte-for-byte unchanged, so a failed write must not replace part of the
  // cache.
  EXPECT_EQ(read_file(meta_path()), old_meta);
  EXPECT_EQ(read_file(item(0)), old_item);
  EXPECT_EQ(file_names(cache_dir()), cache_files());
}

TEST_F(SideCache, ThreadsRewritingAndReadingSeeWholeRecords) {
  const std::vector<Bytes> expected = first_items(3);
  std::vector<int> bad(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 12; ++round) {
        // Even threads force a rewrite while odd ones may read the cache, so reads and rewrites
        // overlap.
        const auto record = MLutXmp::open(lut_path(), cache_dir(), t % 2 == 0);
        // Any failure, or any mix of old and new parts, counts against this thread.
        if (!record || record->luts != expected || record->get_caption() != "Night" || record->get_id() != "film-1") ++bad[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bad, std::vector<int>(8, 0));
  // After all the rewrites, exactly one whole cache remains and no temporaries.
  EXPECT_EQ(file_names(cache_dir()), cache_files());
}

// Keys, type ids and texts of a record's attributes, with its LUT bytes.
template <class Record>
std::vector<std::string> summary(const Record& record) {
  std::vector<std::string> lines;
  for (const auto& [key, value] : record.attributes) {
    lines.push_back(key + " " + std::to_string(value->typeId()) + " " + value->toString());
  }
  // Film records hold a list of items in luts, camera records a single lut. The requires check
  // picks the member at compile time.
  if constexpr (requires { record.luts; }) {
    for (const Bytes& lut : record.luts) lines.emplace_back(lut.begin(), lut.end());
  } else {
    lines.emplace_back(record.lut.begin(), record.lut.end());
  }
  return lines;
}

TEST(LutParse, ThreadsParsingBothKindsMatchOneThread) {
  const std::string mlut = packet_text(film_packet(3));
  lut_fixtures::Packet camera = film_packet(2);
  camera.attributes_array = "clutAttributes";
  const std::string clut = packet_text(camera);
  // The parses take the text directly, with no cache directory, so only parsing is tested.
  const auto mlut_reference = summary(*MLutXmp::parse(mlut, "a.mlut", ""));
  const auto clut_reference = summary(*CLutXmp::parse(clut, "a.clut", ""));
  // Two parses in one thread must agree before the threaded results are compared to the reference.
  ASSERT_EQ(summary(*MLutXmp::parse(mlut, "a.mlut", "")), mlut_reference);

  std::vector<int> bad(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        // Threads alternate between the two kinds, offset by t, so film and camera parses run at
        // the same time.
        if ((round + t) % 2 == 0) {
          const auto r = MLutXmp::parse(mlut, "a.mlut", "");
          if (!r || summary(*r) != mlut_reference) ++bad[t];
        } else {
          const auto r = CLutXmp::parse(clut, "a.clut", "");
          if (!r || summary(*r) != clut_reference) ++bad[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bad, std::vector<int>(8, 0));
}

}  // namespace
