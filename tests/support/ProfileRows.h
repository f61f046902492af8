#pragma once

// Profile rows written straight into a film or print database in one transaction, laid out as the
// storages write them: thousands at once, where the storages' own writes would take seconds.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "vorantel/platform/ProfileHash.h"

namespace test_support {

template <class Profile>
void insert_profile_rows(const std::string& path, const std::vector<Profile>& profiles) {
  SQLite::Database database(path, SQLite::OPEN_READWRITE);
  SQLite::Transaction transaction(database);
  SQLite::Statement insert(database,
                           "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, is_actual, data, "
                           "db_version, is_published) VALUES (0, 0, ?1, ?2, ?3, 1, 1, ?4, 21, 1)");
  for (const Profile& profile : profiles) {
    const std::vector<std::uint8_t> data = nlohmann::json::to_msgpack(nlohmann::json(profile));
    insert.reset();
    insert.bind(1, profile.id);
    insert.bind(2, profile.caption);
    insert.bind(3, static_cast<std::int64_t>(vorantel::platform::profile_hash(profile.id)));
    insert.bind(4, data.data(), static_cast<int>(data.size()));
    insert.exec();
  }
  transaction.commit();
}

}  // namespace test_support
