#pragma once
// Column handles: a column of one table value together with a buffer binding.
// They are the leaves of query expressions, the items of orderings and, with
// an expression, the SET items of updates.

#include "rdbms/platform/Export.h"
#include "rdbms/schema/ASDomain.h"

#include <optional>
#include <string>

namespace rdbms {

class ASExpression;
class ASOrder;
class ASSetter;

class DORVAN_API ASAttributeImp : public Reference {
public:
  ASAttributeImp(const base_buffer& binding, const ASDomain& domain, const ASAttributeMeta& meta)
      : binding(binding), domain(domain), meta(meta) {}

  base_buffer binding;
  ASDomain domain;
  ASAttributeMeta meta;
};

class DORVAN_API ASAttribute {
public:
  // Compared with an expression, builds a vendor outer-join condition instead
  // of a plain comparison: the helper's column belongs to the table whose rows
  // may be missing. Obtained with outerJoin().
  class OrbSpecificAttributeJoinHelper;

  // A handle sharing `binding`.
  ASAttribute(const ASAttributeMeta& meta, const ASDomain& domain, const base_buffer& binding);
  // A handle with a new NULL buffer of its own.
  ASAttribute(const ASAttributeMeta& meta, const ASDomain& domain);

  const std::string& Name() const { return imp_->meta.name(); }
  const std::string& Label() const { return imp_->meta.label(); }
  bool IsKey() const { return imp_->meta.IsKey(); }
  bool isIdentity() const { return imp_->meta.isIdentity(); }
  ASDomain domain() const { return imp_->domain; }
  ASAttributeMeta getMeta() const { return imp_->meta; }

  base_buffer getBinding() const { return imp_->binding; }
  // This handle now shares `buffer`; the table value keeps its own buffer.
  ASAttribute& bind(const base_buffer& buffer) {
    imp_->binding = buffer;
    return *this;
  }

  // Typed reads and writes of the column's value, by the rules of
  // rdbms/buffers/TypedValues.h; a failure names the column. get: the value as
  // T, or an empty optional for NULL; as: the value, or the fallback for NULL
  // (without one, NULL fails); set: stores the value (std::nullopt: NULL).
  template <class T> std::optional<T> get() const { return detail::get<T>(imp_->binding, source()); }
  template <class T> T as(const T& fallback) const {
    return imp_->binding.IsNull() ? fallback : detail::Value<T>::read(imp_->binding, source());
  }
  template <class T> T as() const { return detail::as<T>(imp_->binding, source()); }
  template <class T> void set(const T& value) const { detail::set(imp_->binding, source(), value); }
  void set(const char* text) const { detail::set(imp_->binding, source(), text); }

  // SET items: this column takes the buffer's value (shared, not copied) or
  // the expression's value.
  ASSetter assign(const base_buffer& value) const;
  ASSetter assign(const ASExpression& value) const;

  // ORDER BY items: -a is a descending; a + b is a then b ascending; a - b is a
  // ascending then b descending. Arithmetic on two columns is therefore written
  // ASExpression(a) + b. Defined together with ASOrder.
  ASOrder operator-() const;
  ASOrder operator+(const ASAttribute& next) const;
  ASOrder operator-(const ASAttribute& next) const;

  // This column as the optional side of a vendor outer join:
  //   a.k == b.outerJoin()  keeps every row of a's table, with b's columns NULL
  //   where no row of b's table matches.
  OrbSpecificAttributeJoinHelper outerJoin() const;

private:
  detail::ValueSource source() const { return detail::ValueSource{&imp_->meta.name(), imp_->meta.typePair().sqlType}; }

  CountedRef<ASAttributeImp> imp_;
};

class DORVAN_API ASAttribute::OrbSpecificAttributeJoinHelper {
public:
  explicit OrbSpecificAttributeJoinHelper(const ASAttribute& attribute) : attribute_(attribute) {}
  const ASAttribute& attribute() const { return attribute_; }

private:
  ASAttribute attribute_;
};

inline ASAttribute::OrbSpecificAttributeJoinHelper ASAttribute::outerJoin() const {
  return OrbSpecificAttributeJoinHelper(*this);
}

// Whether both handles name the same column of the same table occurrence:
// equal column names and equal aliases of their table values.
DORVAN_API bool isEqual(const ASAttribute& a, const ASAttribute& b);

// Vendor outer-join conditions. Each compares the expression with the helper's
// column and keeps the meaning as written: h > e and e < h both build e < column.
using OuterJoinColumn = ASAttribute::OrbSpecificAttributeJoinHelper;
DORVAN_API ASExpression operator==(const OuterJoinColumn& h, const ASExpression& e);
DORVAN_API ASExpression operator!=(const OuterJoinColumn& h, const ASExpression& e);
DORVAN_API ASExpression operator<(const OuterJoinColumn& h, const ASExpression& e);
DORVAN_API ASExpression operator<=(const OuterJoinColumn& h, const ASExpression& e);
DORVAN_API ASExpression operator>(const OuterJoinColumn& h, const ASExpression& e);
DORVAN_API ASExpression operator>=(const OuterJoinColumn& h, const ASExpression& e);
DORVAN_API ASExpression operator==(const ASExpression& e, const OuterJoinColumn& h);
DORVAN_API ASExpression operator!=(const ASExpression& e, const OuterJoinColumn& h);
DORVAN_API ASExpression operator<(const ASExpression& e, const OuterJoinColumn& h);
DORVAN_API ASExpression operator<=(const ASExpression& e, const OuterJoinColumn& h);
DORVAN_API ASExpression operator>(const ASExpression& e, const OuterJoinColumn& h);
DORVAN_API ASExpression operator>=(const ASExpression& e, const OuterJoinColumn& h);

} // namespace rdbms
