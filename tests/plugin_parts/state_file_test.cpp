/*
 * Tests StateFile::create, which asks a Writer callback to fill a file named stem_number.vtpreset
 * in the given folder and returns a StateFile that owns that file. The file is private to its
 * owner and is removed when its owner is destroyed. A move hands that ownership on. When the name
 * is taken, the next free "_N" suffix is used, and neither an existing file nor a link is followed
 * or replaced. Failures of the writer, the folder or the stem leave nothing behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "StateFile.h"
#include "Support.h"

namespace {

namespace fs = std::filesystem;
using profiles_test::TempDir;
using vorantel::Error;
using vorantel::ofx::StateFile;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The Writer used by most cases streams the text and reports success.
StateFile::Writer writing(const std::string& text) {
  return [text](std::ostream& out) {
    out << text;
    return Error(vorantel::make_error_code(vorantel::ErrorCode::ok), "");
  };
}

// Sorted so that comparisons do not depend on the order the folder lists its entries in.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StateFile, WritesAPrivateFileAndRemovesItWithItsOwner) {
  TempDir dir;
  std::string path;
  {
    // The folder ends in a slash, and the path checked below still has just one separator before
    // the name.
    auto file = StateFile::create(dir.str() + "/", "com.example.v5", 1700000000, writing("{\"state\": {}}"));
    ASSERT_TRUE(file) << file.error().message();
    path = file->path();
    EXPECT_EQ(path, dir / "com.example.v5_1700000000.vtpreset");
    EXPECT_EQ(read_file(path), "{\"state\": {}}");
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // Only the owner may read and write the file.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(names_in(dir.str()), std::vector<std::string>{"com.example.v5_1700000000.vtpreset"});

    // The moved-from object is left with an empty path, so only moved removes the file when the
    // scope ends.
    StateFile moved = std::move(*file);
    EXPECT_EQ(moved.path(), path);
    EXPECT_TRUE(file->path().empty());
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(names_in(dir.str()).empty());
}

TEST(StateFile, TakenNamesAreNeitherFollowedNorReplaced) {
  TempDir dir;
  const std::string stem = "c";
  // A file at the plain name, a link to somewhere (not there yet) at "_1": the writer takes "_2".
  std::ofstream(dir / "c_5.vtpreset") << "someone else's";
  fs::create_symlink(dir / "target", dir / "c_5_1.vtpreset");

  // Both the plain name and the "_1" link are taken, so "_2" is used; the target check below shows
  // that the link was not followed.
  auto first = StateFile::create(dir.str(), stem, 5, writing("one"));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->path(), dir / "c_5_2.vtpreset");
  auto second = StateFile::create(dir.str(), stem, 5, writing("two"));  // a second instance in the same second
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path(), dir / "c_5_3.vtpreset");

  EXPECT_EQ(read_file(dir / "c_5.vtpreset"), "someone else's");
  EXPECT_TRUE(fs::is_symlink(dir / "c_5_1.vtpreset"));
  EXPECT_FALSE(fs::exists(dir / "target"));
  EXPECT_EQ(read_file(first->path()), "one");
  EXPECT_EQ(read_file(second->path()), "two");
}

TEST(StateFile, FailuresLeaveNoFile) {
  TempDir dir;
  // The writer's own error comes back unchanged.
  const auto refused = StateFile::create(dir.str(), "c", 1, [](std::ostream& out) {
    out << "partial";
    return Error(vorantel::make_error_code(vorantel::ErrorCode::not_found), "Camera profile has not been found...");
  });
  ASSERT_FALSE(refused);
  // 502 is the code that came with ErrorCode::not_found from the writer, passed through as it was.
  EXPECT_EQ(refused.error().value(), 502);
  EXPECT_EQ(refused.error().message(), "Camera profile has not been found...");

  const auto missing = StateFile::create(dir / "gone", "c", 1, writing("x"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find(dir / "gone"), std::string::npos) << missing.error().message();

  // A stem that climbs out of the folder is refused. The check that follows shows that none of the
  // three failures left a file.
  EXPECT_FALSE(StateFile::create(dir.str(), "../c", 1, writing("x")));
  EXPECT_TRUE(names_in(dir.str()).empty());
}

TEST(StateFile, AFolderThatRefusesWritesLeavesNoFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind the superuser";
  TempDir dir;
  // Read and search only, so no file can be created in the folder.
  fs::permissions(dir.str(), fs::perms::owner_read | fs::perms::owner_exec);
  const auto file = StateFile::create(dir.str(), "c", 1, writing("x"));
  // The owner's rights are put back before the checks, so the folder can be listed and removed
  // afterwards.
  fs::permissions(dir.str(), fs::perms::owner_all);
  EXPECT_FALSE(file);
  EXPECT_TRUE(names_in(dir.str()).empty());
}

}  // namespace
