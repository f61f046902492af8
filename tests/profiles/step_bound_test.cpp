// A statement on an outside database stops at the step bound, on its own and while a listing runs,
// whose progress handler stands in for the bound. The listings' own statements are linear in their
// rows, so no listing of a test's size reaches it: this is what holds the bound.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

#include <optional>
#include <string>

#include "profiles/OutsideDatabase.h"

namespace {

namespace sql = vorantel::platform::sql;

// The reason a statement that never ends by itself failed, as the storages say it; none when it ended.
// Inside its one step, SQLite has not yet counted its steps (SQLITE_STMTSTATUS_VM_STEP).
std::optional<std::string> endless_failure(SQLite::Database& db) {
  try {
    db.execAndGet("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r");
  } catch (const SQLite::Exception& error) {
    EXPECT_EQ(error.getErrorCode(), SQLITE_INTERRUPT);
    return sql::failure_reason(error);
  }
  return std::nullopt;
}

TEST(StepBound, AStatementStopsAtItsStepBoundAloneAndWithinAListing) {
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  sql::restrict_connection(db);
  EXPECT_EQ(endless_failure(db), "a statement reached the bound of 10000000 steps");
  {
    sql::ListingData listing(db, "outside.db");
    EXPECT_EQ(endless_failure(db), "a statement reached the bound of 10000000 steps");
    try {
      listing.check_bounds();
      ADD_FAILURE() << "the listing passed its step bound unrefused";
    } catch (const sql::DatabaseRefused& refused) {
      EXPECT_STREQ(refused.what(), "outside.db: its listing takes more than 10000000 steps");
    }
  }
  // The connection's own bound again, once the listing has ended.
  EXPECT_EQ(endless_failure(db), "a statement reached the bound of 10000000 steps");
}

}  // namespace
