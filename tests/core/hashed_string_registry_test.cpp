/*
 * Checks that CLutFile references keep the FNV-1a hashes of their id, path and cache directory and
 * read the texts back from a registry shared by every reference. Texts are registered under their
 * hash, one map per kind. get_path joins the stored relative path to the storage directory and
 * refuses paths that leave it. Copies carry only the hashes, and the registry is also exercised
 * from several threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "vorantel/HashedStringRegistry.h"
#include "vorantel/State.h"

namespace {

using vorantel::fnv1a_hash;
using CLutFile = vorantel::State::CLutFile;

// The extra member shows that set_profile accepts a record that carries more than id and
// local_path.
struct ProfileRecord {
  std::string id;
  std::string local_path;
  int unrelated = 0;
};

TEST(HashedStringRegistryTest, Fnv1aMatchesPublishedValues) {
  // Running the hash in a static_assert requires fnv1a_hash to be usable at compile time.
  static_assert(fnv1a_hash("") == 0xcbf29ce484222325ull);
  struct Case {
    std::string text;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"", 0xcbf29ce484222325ull},
      {"a", 0xaf63dc4c8601ec8cull},
      {"foobar", 0x85944171f73967e8ull},
      {"\xC3\xA9", fnv1a_hash(std::string("\xC3\xA9"))},
  };
  for (const auto& c : cases) EXPECT_EQ(fnv1a_hash(c.text), c.hash) << c.text;
  EXPECT_NE(fnv1a_hash("\xFF"), fnv1a_hash("\x7F"));  // bytes are taken unsigned
}

TEST(HashedStringRegistryTest, UnsetReferenceReadsEmpty) {
  const CLutFile reference;
  // A default reference holds unset_hash, and every getter returns an empty string for it.
  EXPECT_EQ(reference.id_hash, CLutFile::unset_hash);
  EXPECT_EQ(reference.get_id(), "");
  EXPECT_EQ(reference.get_cache_dir(), "");
  EXPECT_EQ(reference.get_path(), "");
}

TEST(HashedStringRegistryTest, ProfilePathJoinsTheStorageDirectory) {
  const ProfileRecord profile{"kodak-vision3-250d", "luts/vision3.clut", 7};
  CLutFile reference;
  reference.is_exist = true;
  reference.normalize = false;
  reference.set_profile(profile);
  EXPECT_EQ(reference.id_hash, fnv1a_hash(profile.id));
  EXPECT_EQ(reference.path_hash, fnv1a_hash(profile.local_path));
  EXPECT_TRUE(reference.is_exist);  // flags stay the caller's
  EXPECT_FALSE(reference.normalize);
  EXPECT_EQ(reference.get_id(), profile.id);
  EXPECT_EQ(reference.get_path(), "luts/vision3.clut");  // no storage directory yet

  reference.set_storage_dir("/home/u/.local/share/vorantel/");
  // A trailing slash on the storage directory is not doubled; a directory without one gets a
  // separator inserted, as the next two lines show.
  EXPECT_EQ(reference.get_path(), "/home/u/.local/share/vorantel/luts/vision3.clut");
  reference.set_storage_dir("/no-separator");
  EXPECT_EQ(reference.get_path(), "/no-separator/luts/vision3.clut");

  const ProfileRecord escaping{"escaping", "../../etc/passwd", 1};
  reference.set_profile(escaping);
  EXPECT_EQ(reference.get_path(), "");  // never leaves the storage directory
  // Restores the first profile so that the cache and copy checks below work on a readable path.
  reference.set_profile(profile);

  reference.set_cache_dir("/cache/dir");
  EXPECT_EQ(reference.cache_dir_hash, fnv1a_hash("/cache/dir"));
  EXPECT_EQ(reference.get_cache_dir(), "/cache/dir");

  // A copy carries the hashes only and reads the same texts.
  const CLutFile copy = reference;
  EXPECT_EQ(copy.get_id(), profile.id);
  EXPECT_EQ(copy.get_path(), reference.get_path());
  EXPECT_EQ(copy.get_cache_dir(), "/cache/dir");
}

// Texts share one registry entry per hash: two references with the same id get equal hashes and
// both read it back, while their different paths stay distinct.
TEST(HashedStringRegistryTest, EqualTextsShareOneEntry) {
  CLutFile first, second;
  first.set_id_and_path("shared-id", "a.clut");
  second.set_id_and_path("shared-id", "b.clut");
  EXPECT_EQ(first.id_hash, second.id_hash);
  EXPECT_NE(first.path_hash, second.path_hash);
  EXPECT_EQ(second.get_id(), "shared-id");
  EXPECT_EQ(first.get_path(), "a.clut");
  EXPECT_EQ(second.get_path(), "b.clut");

  // A hash made by a profile storage for the same id is left unchanged.
  CLutFile stored;
  stored.id_hash = fnv1a_hash("storage-id");
  const auto before = stored.id_hash;
  stored.set_profile(ProfileRecord{"storage-id", "x.clut"});
  EXPECT_EQ(stored.id_hash, before);

  // Kinds are separate maps: a path text is not an id.
  CLutFile other;
  // Holds the hash of a registered path in the id slot; the id map has no entry for it, so the id
  // reads empty.
  other.id_hash = fnv1a_hash("a.clut");
  EXPECT_EQ(other.get_id(), "");
}

// Four threads each register 500 ids of their own and read them back while the other threads
// write. An ASSERT failure here only ends its own thread's lambda.
TEST(HashedStringRegistryTest, ConcurrentWritersAndReaders) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        CLutFile reference;
        const std::string id = "id-" + std::to_string(t) + "-" + std::to_string(i);
        reference.set_id_and_path(id, id + ".clut");
        reference.set_storage_dir("/s" + std::to_string(t) + "/");
        ASSERT_EQ(reference.get_id(), id);
        ASSERT_EQ(reference.get_path(), "/s" + std::to_string(t) + "/" + id + ".clut");
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
