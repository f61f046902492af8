#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "Support.h"
#include "vorantel/platform/ProfileHash.h"
#include "vorantel/platform/User.h"
#include "vorantel/platform/camera/ProfileStorage.h"
#include "vorantel/platform/film/ProfileStorage.h"

namespace {

// The password database as the tests set it: unset forwards to the system's, an empty optional
// is a user without an entry.
std::optional<std::optional<std::string>> fake_home_entry;

}  // namespace

extern "C" int getpwuid_r(uid_t uid, passwd* entry, char* buffer, size_t size, passwd** result) noexcept {
  if (!fake_home_entry) {
    using Lookup = int (*)(uid_t, passwd*, char*, size_t, passwd**);
    static const auto real = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getpwuid_r"));
    return real(uid, entry, buffer, size, result);
  }
  *result = nullptr;
  if (!*fake_home_entry) return 0;
  const std::string& home = **fake_home_entry;
  if (home.size() + 1 > size) return ERANGE;
  std::memcpy(buffer, home.c_str(), home.size() + 1);
  *entry = passwd{};
  entry->pw_dir = buffer;
  entry->pw_uid = uid;
  *result = entry;
  return 0;
}

namespace {

using profiles_test::LogCapture;
using profiles_test::ScopedEnv;
using profiles_test::TempDir;
using vorantel::platform::User;

TEST(UserContainer, BaseDirectoryChoice) {
  TempDir dir;
  struct Case {
    std::optional<std::string> user_local;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string base;
  };
  const Case cases[] = {
      {dir / "local", dir / "xdg", dir / "home", dir / "local"},
      {"", dir / "xdg", dir / "home", dir / "xdg"},
      {std::nullopt, "", dir / "home", dir / "home/.local/share"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  fake_home_entry = std::optional<std::string>();  // a user without a home in the password database
  for (const Case& c : cases) {
    ScopedEnv local("VORANTEL_USER_LOCAL", c.user_local);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(vorantel::platform::posix::user_local_directory(), c.base);
  }
  fake_home_entry.reset();
}

TEST(UserContainer, CreatesTheDirectoryAndAnswersItsFolders) {
  TempDir dir;
  ScopedEnv local("VORANTEL_USER_LOCAL", dir.str());
  const std::string container = dir / "vorantel/com.example.halation.v5";
  for (int round = 0; round < 2; ++round) {  // the second time the directory exists already
    LogCapture log;
    const auto user = std::make_shared<User>("com.example.halation.v5", 12);
    EXPECT_EQ(log.text().find("could not be created"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(container));
    EXPECT_EQ(user->get_container_name(), "com.example.halation.v5");
    EXPECT_EQ(user->get_container_dir(), container);
    EXPECT_EQ(user->get_mode(), 12);
  }

  const User user("com.example.halation.v5", 12);
  const std::string hash = std::to_string(vorantel::platform::profile_hash("id-1"));
  EXPECT_EQ(user.get_film_lut_folder(true), "/LUTs/film");
  EXPECT_EQ(user.get_film_lut_folder(false), container + "/LUTs/film");
  EXPECT_EQ(user.get_camera_lut_folder(true), "/LUTs/camera");
  EXPECT_EQ(user.get_print_lut_folder(false), container + "/LUTs/print");
  EXPECT_EQ(user.get_film_lut_cache_folder(), container + "/LUTs/film/cache");
  EXPECT_EQ(user.get_camera_lut_cache_folder(), container + "/LUTs/camera/cache");
  EXPECT_EQ(user.get_print_lut_cache_folder(), container + "/LUTs/print/cache");
  EXPECT_EQ(user.get_print_lut_path("id-1", true), "/LUTs/print/" + hash + ".mlut");
  EXPECT_EQ(user.get_film_lut_path("id-1", false), container + "/LUTs/film/" + hash + ".mlut");
  EXPECT_EQ(user.get_camera_lut_path("id-1", true), "/LUTs/camera/" + hash + ".clut");
  EXPECT_FALSE(std::filesystem::exists(container + "/LUTs"));
}

TEST(UserContainer, ModeBitsChooseReadOnlyStorages) {
  TempDir dir;
  ScopedEnv local("VORANTEL_USER_LOCAL", dir.str());
  struct Case {
    int mode;
    bool camera;
    bool film;
  };
  const Case cases[] = {{12, true, true}, {4, false, true}, {8, true, false}, {0, false, false}};
  for (const Case& c : cases) {
    const User user("modes", c.mode);
    EXPECT_EQ(user.get_camera_profile_storage()->is_read_only(), c.camera) << c.mode;
    EXPECT_EQ(user.get_film_profile_storage()->is_read_only(), c.film) << c.mode;
    EXPECT_EQ(user.get_print_profile_storage()->is_read_only(), c.film) << c.mode;
    EXPECT_EQ(user.get_film_profile_storage()->get_db_path(), user.get_container_dir() + "/film_profiles_1_3.db");
    EXPECT_EQ(user.get_print_profile_storage()->get_db_path(), user.get_container_dir() + "/print_profiles_1_3.db");
    EXPECT_EQ(user.get_camera_profile_storage()->get_db_path(), user.get_container_dir() + "/camera_profile_1_3.db");
  }
  // Mode 12 writes no database file; the writable modes created them.
  TempDir fresh;
  ScopedEnv other("VORANTEL_USER_LOCAL", fresh.str());
  const User plugin("plugin", 12);
  EXPECT_TRUE(std::filesystem::is_empty(plugin.get_container_dir()));
}

// Runs the queries on a thread of their own. A watchdog, not a timing: queries stuck on a FIFO fail
// the test and are let go by writers.
template <class Queries>
auto run_past_fifos(const std::vector<std::string>& fifos, Queries&& queries) {
  auto answers = std::async(std::launch::async, std::forward<Queries>(queries));
  if (answers.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "a query waited on a FIFO";
    while (answers.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      for (const std::string& path : fifos) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    }
  }
  return answers.get();
}

struct Answers {
  std::size_t listed;
  vorantel::Error film_lookup, camera_lookup;
};

Answers query_storages(const User& user) {
  const auto film = user.get_film_profile_storage();
  const auto camera = user.get_camera_profile_storage();
  const std::size_t listed =
      film->get_profiles(-1).size() + user.get_print_profile_storage()->get_profiles(-1).size() + camera->get_vendors().size();
  return Answers{listed, film->get_profile_by_id("x", -1).error(), camera->get_profile_by_id("x", -1).error()};
}

std::string refused(const std::string& path) { return "unable to open database file: " + path + " is not a regular file"; }

// Each storage names the file it refused (film, print, camera), and why, in its lookup's error and in
// its listing's log line.
void expect_refusals_named(const std::string& log, const Answers& answers, const std::vector<std::string>& files) {
  for (const auto& [error, path] : {std::pair{answers.film_lookup, files[0]}, std::pair{answers.camera_lookup, files[2]}}) {
    EXPECT_EQ(error.value(), 400);
    EXPECT_EQ(error.message(), refused(path));
  }
  for (const std::string& line : {" **** ProfileStorage[film_profiles_1_3.db] Error: " + refused(files[0]),
                                  " **** ProfileStorage[print_profiles_1_3.db] Error: " + refused(files[1]),
                                  " **** camera::ProfileStorage Error: " + refused(files[2])}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// Instance creation lists the profiles: with a FIFO in place of a database SQLite's open would wait
// for a writer for ever.
TEST(UserContainer, SpecialFilesInPlaceOfTheDatabasesAreRefusedAtOnce) {
  TempDir dir;
  ScopedEnv local("VORANTEL_USER_LOCAL", dir.str());
  for (const int mode : {12, 0}) {  // read-only and writable storages
    SCOPED_TRACE(mode);
    const User user("special", mode);
    const std::vector<std::string> paths = {user.get_film_profile_storage()->get_db_path(),
                                            user.get_print_profile_storage()->get_db_path(),
                                            user.get_camera_profile_storage()->get_db_path()};
    for (const std::string& path : paths) {
      std::filesystem::remove(path);  // a writable storage made its database
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    }
    LogCapture log;
    const Answers answers = run_past_fifos(paths, [&] { return query_storages(user); });
    EXPECT_EQ(answers.listed, 0u);
    expect_refusals_named(log.text(), answers, paths);
    for (const std::string& path : paths) std::filesystem::remove(path);
  }
}

// SQLite opens more than the database: at the first query a hot-journal check opens "-journal" for
// reading, and a WAL database opens "-wal" and "-shm". A FIFO there is refused as well, and named: a
// journal that cannot be looked at may be hot, and SQLite itself would only answer that a read-only
// connection cannot roll it back.
TEST(UserContainer, SpecialFilesBesideTheDatabasesAreRefusedAtOnce) {
  struct Case {
    const char* suffix;
    bool wal;
    int mode;  // 12 read-only, 0 writable storages
  };
  const Case cases[] = {
      {"-journal", false, 12}, {"-journal", false, 0}, {"-wal", true, 12},
      {"-wal", true, 0},       {"-shm", true, 12},     {"-shm", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.suffix) + ", mode " + std::to_string(c.mode));
    TempDir dir;
    ScopedEnv local("VORANTEL_USER_LOCAL", dir.str());
    std::vector<std::string> fifos;
    {
      const User maker("beside", 0);  // writes the databases with their tables: not empty
      for (const std::string& path : {maker.get_film_profile_storage()->get_db_path(),
                                      maker.get_print_profile_storage()->get_db_path(),
                                      maker.get_camera_profile_storage()->get_db_path()}) {
        if (c.wal) SQLite::Database(path, SQLite::OPEN_READWRITE).exec("PRAGMA journal_mode = WAL");
        fifos.push_back(path + c.suffix);
        ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0600), 0) << fifos.back();
      }
    }
    LogCapture log;
    const Answers answers = run_past_fifos(fifos, [&] { return query_storages(User("beside", c.mode)); });
    EXPECT_EQ(answers.listed, 0u);
    expect_refusals_named(log.text(), answers, fifos);
  }
}

// A refused journal met at the first schema sync and at the construction's first query of writable
// storages: each of their log lines names it, not SQLite's consequence of it.
TEST(UserContainer, WritableStoragesNameARefusedJournalInEachLogLine) {
  TempDir dir;
  const std::string film_db = dir / "film_profiles_1_3.db";
  const std::string camera_db = dir / "camera_profile_1_3.db";
  for (const std::string& path : {film_db, camera_db}) {
    SQLite::Database(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE made_elsewhere (x)");
    ASSERT_EQ(::mkfifo((path + "-journal").c_str(), 0600), 0) << path;
  }
  LogCapture log;
  run_past_fifos({film_db + "-journal", camera_db + "-journal"}, [&] {
    vorantel::platform::film::ProfileStorage film(dir.str(), false);
    vorantel::platform::camera::ProfileStorage camera(dir.str(), false);
    return 0;
  });
  const std::string text = log.text();
  const std::string film_journal = refused(film_db + "-journal");
  const std::string camera_journal = refused(camera_db + "-journal");
  for (const std::string& line : {" **** ProfileStorage sync schema error: " + film_journal,  // the schema sync
                                  " **** ProfileStorage[film_profiles_1_3.db] Error: " + film_journal + " " + film_db,  // refresh
                                  " **** camera::ProfileStorage sync schema error: " + camera_journal,
                                  " **** camera::ProfileStorage Error: " + camera_journal + " " + camera_db}) {  // construction
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// A refusal that a failed operation never reported (the film position lookup answers -1 quietly) is
// not named for a later failure of another database on the same thread.
TEST(UserContainer, AnUnreportedRefusalNamesNoLaterFailure) {
  TempDir dir;
  {
    vorantel::platform::film::ProfileStorage writer(dir.str(), false);
    ASSERT_FALSE(writer.update_profile(profiles_test::film_profile("a", 1), false));
  }
  const std::string fifo = dir / "film_profiles_1_3.db-journal";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string camera_db = dir / "camera_profile_1_3.db";
  SQLite::Database(camera_db, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE vendors (id TEXT PRIMARY KEY)");
  const auto lookup = run_past_fifos({fifo}, [&] {
    vorantel::platform::film::ProfileStorage film(dir.str());
    EXPECT_EQ(film.get_profile_index(profiles_test::film_profile("a", 1)), -1);
    return vorantel::platform::camera::ProfileStorage(dir.str(), true).get_profile_by_id("x", -1);
  });
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error().message(), camera_db + ": no such table: profiles");
}

TEST(UserContainer, DirectoryThatCannotBeCreatedIsLogged) {
  TempDir dir;
  profiles_test::touch(dir / "file");
  ScopedEnv local("VORANTEL_USER_LOCAL", dir / "file");
  LogCapture log;
  const User user("blocked", 12);
  const std::string container = dir / "file/vorantel/blocked";
  EXPECT_EQ(user.get_container_dir(), container);
  const std::string text = log.text();
  EXPECT_NE(text.find("ERROR : UserWin container storage " + container + " could not be created: "), std::string::npos);
  EXPECT_NE(text.find("storage container dir is not created"), std::string::npos);
  EXPECT_TRUE(user.get_film_profile_storage()->get_profiles(-1).empty());
  EXPECT_TRUE(user.get_camera_profile_storage()->get_vendors().empty());
}

// Without HOME the home comes from the password database; without that, there is no container,
// and nothing is created at the filesystem root or in the working directory.
TEST(UserContainer, WithoutHomeUsesThePasswordDatabaseOrHasNoContainer) {
  TempDir dir;
  ScopedEnv local("VORANTEL_USER_LOCAL", std::nullopt);
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  struct Case {
    std::optional<std::string> entry;
    std::string base;
  };
  const Case cases[] = {
      {dir / "home", dir / "home/.local/share"},
      {std::nullopt, ""},
      {"/", ""},
      {"//", ""},
      {"relative/home", ""},
  };
  const std::string name = "com.example.nohome." + std::to_string(::getpid());
  for (const Case& c : cases) {
    fake_home_entry = c.entry;
    EXPECT_EQ(vorantel::platform::posix::user_local_directory(), c.base);
    LogCapture log;
    const User user(name, 0);  // writable storages: the worst case for stray files
    fake_home_entry.reset();
    if (!c.base.empty()) {
      EXPECT_EQ(user.get_container_dir(), c.base + "/vorantel/" + name);
      EXPECT_TRUE(std::filesystem::is_directory(user.get_container_dir()));
      continue;
    }
    EXPECT_EQ(user.get_container_dir(), "");
    EXPECT_NE(log.text().find("ERROR : UserWin container storage " + name + " could not be created: no user home"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("/vorantel/" + name));
    for (const char* file : {"film_profiles_1_3.db", "print_profiles_1_3.db", "camera_profile_1_3.db"}) {
      EXPECT_FALSE(std::filesystem::exists(std::string("/") + file)) << file;
      EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }
    EXPECT_EQ(user.get_film_profile_storage()->get_db_path(), "");
    EXPECT_TRUE(user.get_film_profile_storage()->get_profiles(-1).empty());
    EXPECT_EQ(user.get_film_profile_storage()->get_profile_by_id("x", -1).error().value(), 502);
    EXPECT_TRUE(user.get_camera_profile_storage()->get_vendors().empty());
    EXPECT_EQ(user.get_film_lut_folder(false), "");
    EXPECT_EQ(user.get_camera_lut_cache_folder(), "");
    EXPECT_EQ(user.get_print_lut_path("id", false), "");
    EXPECT_EQ(user.get_film_lut_folder(true), "/LUTs/film");
  }
}

}  // namespace
