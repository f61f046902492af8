#pragma once

// A colour-checker chart ready for the GPU: rows x cols L*a*b* triples, flattened row-major (the
// triple of row r, column c starts at float ((r * cols) + c) * 3). Immutable once made; may be
// shared by render calls on any thread.

#include "vorantel/gpu/ColorCheckerCharts.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace vorantel {

class ColorCheckerHolder : public std::enable_shared_from_this<ColorCheckerHolder> {
 public:
  virtual const std::vector<float>& get_colors() const = 0;
  virtual std::size_t get_rows() const = 0;
  virtual std::size_t get_cols() const = 0;

  // Writes "Default rows[<rows>]: <table rows>" and, per used row, "Default cols[<cols>]: <row
  // length>" to standard error. An empty table gives the single triple (0, 0, 0); a table short
  // of rows x cols is padded with (0, 0, 0), a missing row printing its length as 0.
  static std::shared_ptr<ColorCheckerHolder> Make(const ColorCheckerTable& table, std::size_t rows,
                                                  std::size_t cols);

 protected:
  ColorCheckerHolder() = default;
  ~ColorCheckerHolder() = default;
};

namespace impl {

class ColorCheckerHolder final : public vorantel::ColorCheckerHolder {
 public:
  ColorCheckerHolder(std::vector<float> colors, std::size_t rows, std::size_t cols)
      : colors_(std::move(colors)), rows_(rows), cols_(cols) {}
  ~ColorCheckerHolder() = default;

  const std::vector<float>& get_colors() const override { return colors_; }
  std::size_t get_rows() const override { return rows_; }
  std::size_t get_cols() const override { return cols_; }

 private:
  std::vector<float> colors_;
  std::size_t rows_;
  std::size_t cols_;
};

}  // namespace impl

}  // namespace vorantel
