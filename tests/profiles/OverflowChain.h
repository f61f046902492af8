#pragma once

// A database whose rows all share one chain of overflow pages, built by rewriting its file: the
// listings' bound of bytes read is tested on it.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace profiles_test {

// SQLite's variable-length integer.
inline std::string sqlite_varint(std::uint64_t value) {
  std::string bytes;
  do {
    bytes.insert(bytes.begin(), static_cast<char>((value & 0x7F) | (bytes.empty() ? 0 : 0x80)));
    value >>= 7;
  } while (value != 0);
  return bytes;
}

inline std::uint64_t read_sqlite_varint(const std::string& bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    value = (value << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) return value;
  }
  return (value << 8) | static_cast<unsigned char>(bytes[at++]);
}

inline void put_be(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = width - 1; i >= 0; --i, value >>= 8) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
}

// Rewrites `table` (one row, whose long text spills over a chain of overflow pages) into `rows` rows
// whose cells all point at that one chain: a file of a few megabytes whose listing walks a megabyte of
// pages for every row. An index on the table is left as it was. SQLite reads such a file; only its
// integrity check objects.
inline void share_one_overflow_chain(const std::string& path, const std::string& table, int rows) {
  long long root = 0;
  {
    SQLite::Database database(path, SQLite::OPEN_READONLY);
    SQLite::Statement query(database, "SELECT rootpage FROM sqlite_master WHERE name = ?1");
    query.bind(1, table);
    ASSERT_TRUE(query.executeStep()) << table;
    root = query.getColumn(0).getInt64();
  }
  std::string file;
  {
    std::ifstream in(path, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The page size in the file's header, 1 standing for 65536; no bytes reserved.
  const std::size_t size_field = (static_cast<unsigned char>(file[16]) << 8) | static_cast<unsigned char>(file[17]);
  const std::size_t page = size_field == 1 ? 65536 : size_field;
  const std::size_t base = static_cast<std::size_t>(root - 1) * page;
  ASSERT_EQ(file[base], '\x0d');  // a leaf of one cell
  std::size_t at = base + ((static_cast<unsigned char>(file[base + 8]) << 8) | static_cast<unsigned char>(file[base + 9]));
  const std::uint64_t payload = read_sqlite_varint(file, at);
  read_sqlite_varint(file, at);  // the rowid
  // The bytes kept on the leaf, as SQLite's file format computes them, then the first overflow page.
  const std::size_t min_local = (page - 12) * 32 / 255 - 23;
  std::size_t local = min_local + (payload - min_local) % (page - 4);
  if (local > page - 35) local = min_local;
  const std::string tail = file.substr(at, local + 4);

  const std::size_t first_leaf = file.size() / page + 1;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> children;  // page, last rowid under it
  std::string leaf(page, '\0');
  std::size_t content = page;
  int cells = 0;
  const auto close_leaf = [&](int last_rowid) {
    leaf[0] = '\x0d';
    put_be(leaf, 3, static_cast<std::uint32_t>(cells), 2);
    put_be(leaf, 5, static_cast<std::uint32_t>(content), 2);
    file += leaf;
    children.emplace_back(static_cast<std::uint32_t>(file.size() / page), last_rowid);
    leaf.assign(page, '\0');
    content = page;
    cells = 0;
  };
  for (int rowid = 1; rowid <= rows; ++rowid) {
    const std::string cell = sqlite_varint(payload) + sqlite_varint(static_cast<std::uint64_t>(rowid)) + tail;
    if (8 + 2 * (cells + 1) + cell.size() > content) close_leaf(rowid - 1);
    content -= cell.size();
    leaf.replace(content, cell.size(), cell);
    put_be(leaf, 8 + 2 * static_cast<std::size_t>(cells++), static_cast<std::uint32_t>(content), 2);
  }
  close_leaf(rows);
  ASSERT_EQ(children.front().first, first_leaf);
  // Interior pages over the children, level by level, until one page takes them: the table's root.
  // Each child but the last of a page gets a cell; the last is the page's right-most child.
  const auto interior_over = [&](std::size_t from, std::size_t to) {
    std::string interior(page, '\0');
    interior[0] = '\x05';
    std::size_t top = page;
    for (std::size_t i = from; i + 1 < to; ++i) {
      std::string cell(4, '\0');
      put_be(cell, 0, children[i].first, 4);
      cell += sqlite_varint(children[i].second);
      top -= cell.size();
      interior.replace(top, cell.size(), cell);
      put_be(interior, 12 + 2 * (i - from), static_cast<std::uint32_t>(top), 2);
    }
    put_be(interior, 3, static_cast<std::uint32_t>(to - from - 1), 2);
    put_be(interior, 5, static_cast<std::uint32_t>(top), 2);
    put_be(interior, 8, children[to - 1].first, 4);
    return interior;
  };
  const std::size_t per_interior = (page - 12) / (2 + 4 + 9);  // a pointer and the largest cell
  while (children.size() > per_interior) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> parents;
    for (std::size_t from = 0; from < children.size(); from += per_interior) {
      const std::size_t to = std::min(children.size(), from + per_interior);
      file += interior_over(from, to);
      parents.emplace_back(static_cast<std::uint32_t>(file.size() / page), children[to - 1].second);
    }
    children = std::move(parents);
  }
  file.replace(base, page, interior_over(0, children.size()));
  put_be(file, 28, static_cast<std::uint32_t>(file.size() / page), 4);  // the database's size in pages
  std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
}

}  // namespace profiles_test
