#pragma once
// Rows of a cursor as typed values:
//
//   for (auto [id, name] : rdbms::rows<int, std::string>(cursor)) ...
//   for (const Item& item : rdbms::rowsAs<Item, int, std::string>(cursor)) ...
//
// Each row is read column by column with as<T>() (std::optional<T> for a
// column that may be NULL), so a conversion that is not exact, or a NULL in a
// column of a type without one, fails naming the column. The result must have
// exactly as many columns as types are given.

#include "rdbms/core/Error.h"
#include "rdbms/db/ASCursor.h"

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace rdbms {

namespace detail {

template <class T> T readField(const ASField& field) {
  if constexpr (IsOptional<T>::value)
    return field.template get<typename T::value_type>();
  else
    return field.template as<T>();
}

// Makes a row of type Row from the tuple of its column values.
template <class Row> struct RowMaker {
  template <class Tuple> static Row make(Tuple&& values) {
    return std::apply([](auto&&... v) { return Row{std::forward<decltype(v)>(v)...}; }, std::forward<Tuple>(values));
  }
};
template <class... T> struct RowMaker<std::tuple<T...>> {
  static std::tuple<T...> make(std::tuple<T...>&& values) { return std::move(values); }
};

[[noreturn]] inline void columnCountMismatch(unsigned int columns, std::size_t types) {
  processError(RDBMS_GENERAL_ERROR, "[rows]: the result has " + std::to_string(columns) + " columns, but " +
                                        std::to_string(types) + " types were given for them.");
}

} // namespace detail

// The rows of a cursor, each made into a Row from the values of its columns
// read as T... (Row is std::tuple<T...> for rows<T...>).
template <class Row, class... T> class ASTypedRows {
public:
  explicit ASTypedRows(ASCursor cursor) : cursor_(std::move(cursor)) {}

  class iterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Row;
    using difference_type = std::ptrdiff_t;
    using pointer = const Row*;
    using reference = const Row&;

    iterator() : cursor_(nullptr) {}
    explicit iterator(ASCursor& cursor) : cursor_(&cursor) { next(); }

    const Row& operator*() const { return *row_; }
    const Row* operator->() const { return &*row_; }
    iterator& operator++() {
      next();
      return *this;
    }
    bool operator==(const iterator& other) const { return cursor_ == other.cursor_; }
    bool operator!=(const iterator& other) const { return cursor_ != other.cursor_; }

  private:
    void next() {
      if (!cursor_->Fetch()) {
        cursor_ = nullptr;
        row_.reset();
        return;
      }
      // The output buffers are settled once the first row is fetched (the
      // fetch may have prepared the query); the fields show every later row.
      if (fields_.empty()) {
        if (cursor_->columns() != sizeof...(T))
          detail::columnCountMismatch(cursor_->columns(), sizeof...(T));
        for (unsigned int i = 0; i < sizeof...(T); ++i)
          fields_.push_back(cursor_->field(i));
      }
      row_ = detail::RowMaker<Row>::make(read(std::index_sequence_for<T...>()));
    }
    template <std::size_t... I> std::tuple<T...> read(std::index_sequence<I...>) const {
      // Braces read the columns in order, so the first failing column is the one named.
      return std::tuple<T...>{detail::readField<T>(fields_[I])...};
    }

    ASCursor* cursor_;
    std::vector<ASField> fields_;
    std::optional<Row> row_;
  };

  iterator begin() { return iterator(cursor_); }
  iterator end() { return iterator(); }

private:
  ASCursor cursor_;
};

// The rows of `cursor` (a handle: a copy shares the cursor) as tuples.
template <class... T> ASTypedRows<std::tuple<T...>, T...> rows(ASCursor cursor) {
  return ASTypedRows<std::tuple<T...>, T...>(std::move(cursor));
}

// The rows of `cursor` as aggregates: Row{value1, value2, ...}.
template <class Row, class... T> ASTypedRows<Row, T...> rowsAs(ASCursor cursor) {
  return ASTypedRows<Row, T...>(std::move(cursor));
}

} // namespace rdbms
