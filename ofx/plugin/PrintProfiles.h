#pragma once

// The choices of the print profile selector: three built-in entries that read no file, with the
// print storage's profiles placed before the last one. One list per process is shared by every
// print context; a rebuild makes its list apart and publishes it whole under the list's lock, and
// contexts take copies under the same lock, so a render never sees a list half rewritten.

#include "vorantel/platform/film/Profile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vorantel::platform::film {
class ProfileStorage;
}

namespace vorantel::ofx {

struct PrintProfileEntry {
  std::string id;
  std::string caption;
  std::string path;        // the profile's local_path; empty for the built-in entries
  std::uint64_t hash = 0;  // 64-bit FNV-1a of id; "printProfileHash" keeps its low 32 bits
  bool is_builtin = false; // no file: choosing it clears the print-media reference
  bool compensate_paper = false;
  bool normalize = false;
  bool white_balance = false;  // "printIndexISO" is enabled while the entry is chosen
  bool cineon_print_space = false;
  friend bool operator==(const PrintProfileEntry&, const PrintProfileEntry&) = default;
};

using PrintProfileList = std::vector<PrintProfileEntry>;

// Empties the list and fills it with "Linear", "Cineon Film Log", "Kodak Endura Glossy Paper".
void reset_print_profile_list(PrintProfileList& list);
// Adds a database profile in front of the last entry (appends it to an empty list).
void add_print_profile(PrintProfileList& list, const platform::film::Profile& profile);
// The built-in "linear" entry, whose flags a disabled print section takes.
const PrintProfileEntry& linear_print_profile();

// A copy of the shared list: the three built-in entries until the first rebuild that finds ids.
PrintProfileList print_profile_list();
// Replaces the shared list.
void publish_print_profile_list(PrintProfileList list);

struct PrintProfileRefresh {
  PrintProfileList entries;  // the shared list after the refresh
  bool found = false;        // whether the storage yielded at least one profile
};

// Rebuilds the shared list from the storage's current profiles: when it lists ids, the built-in
// entries with every profile that can be fetched; when it lists none (or fails), the list stays
// as the last rebuild left it. Answers the list as published and whether a profile was found.
PrintProfileRefresh refresh_print_profile_list(platform::film::ProfileStorage& storage);

}  // namespace vorantel::ofx
