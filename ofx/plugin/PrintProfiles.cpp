/*
 * Builds the print selector's entries and keeps one process-wide copy behind a mutex. Built-in
 * entries come from builtin(), stored profiles from add_print_profile().
 * refresh_print_profile_list queries the storage first, without the lock. It then assembles a
 * fresh list with reset_print_profile_list and add_print_profile and swaps it in through
 * publish_print_profile_list. print_profile_list only ever copies the list under that same mutex.
 */
#include "PrintProfiles.h"

#include "vorantel/platform/ProfileHash.h"
#include "vorantel/platform/film/ProfileStorage.h"

#include <mutex>
#include <utility>

namespace vorantel::ofx {

namespace {

// The hash is derived from the id alone, as for a stored profile, and the path stays empty.
PrintProfileEntry builtin(const char* id, const char* caption, bool compensate_paper, bool normalize,
                          bool cineon_print_space) {
  PrintProfileEntry entry;
  entry.id = id;
  entry.caption = caption;
  entry.hash = platform::profile_hash(entry.id);
  entry.is_builtin = true;
  entry.compensate_paper = compensate_paper;
  entry.normalize = normalize;
  entry.cineon_print_space = cineon_print_space;
  return entry;
}

struct SharedList {
  std::mutex mutex;
  PrintProfileList entries;
  // The first reader already sees the three built-in entries, before any refresh has published.
  SharedList() { reset_print_profile_list(entries); }
};

SharedList& shared_list() {
  static SharedList list;
  return list;
}

}  // namespace

const PrintProfileEntry& linear_print_profile() {
  // A function-local static, so every caller receives the same object.
  static const PrintProfileEntry entry = builtin("linear", "Linear", false, true, false);
  return entry;
}

void reset_print_profile_list(PrintProfileList& list) {
  list = {linear_print_profile(), builtin("cineon:film-log", "Cineon Film Log", true, false, true),
          builtin("kodak:endura-glossy:paper", "Kodak Endura Glossy Paper", false, false, false)};
}

void add_print_profile(PrintProfileList& list, const platform::film::Profile& profile) {
  PrintProfileEntry entry;
  entry.id = profile.id;
  entry.caption = profile.caption;
  entry.path = profile.local_path;
  entry.hash = platform::profile_hash(entry.id);
  entry.compensate_paper = true;
  entry.white_balance = true;
  // Each insert goes just before the current last entry. After a reset that is the paper entry,
  // which stays at the bottom, and stored profiles keep their storage order: A then B gives
  // linear, cineon, A, B, paper.
  if (list.empty()) {
    list.push_back(std::move(entry));
  } else {
    list.insert(list.end() - 1, std::move(entry));
  }
}

PrintProfileList print_profile_list() {
  SharedList& list = shared_list();
  const std::lock_guard lock(list.mutex);
  return list.entries;
}

void publish_print_profile_list(PrintProfileList entries) {
  SharedList& list = shared_list();
  const std::lock_guard lock(list.mutex);
  list.entries = std::move(entries);
}

PrintProfileRefresh refresh_print_profile_list(platform::film::ProfileStorage& storage) {
  // One connection for the whole list: each open of the database checks it again.
  const std::vector<platform::film::Profile> profiles = storage.list_profiles(-1);
  // An empty answer publishes nothing and reports found as false.
  if (profiles.empty()) return {print_profile_list(), false};

  // Built apart from the shared list: the storage queries run without its lock.
  PrintProfileRefresh refresh;
  reset_print_profile_list(refresh.entries);
  for (const platform::film::Profile& profile : profiles) {
    add_print_profile(refresh.entries, profile);
    refresh.found = true;
  }
  // Published only after the loop, so readers see either the old list or the whole new one.
  publish_print_profile_list(refresh.entries);
  return refresh;
}

}  // namespace vorantel::ofx
