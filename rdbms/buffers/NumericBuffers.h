#pragma once
// Buffers of 32-bit integers, 64-bit integers and doubles, whose stored form is
// the user form, and their typed handles Buffer_t<T,T>.

#include "rdbms/platform/Export.h"
#include "rdbms/buffers/BaseBuffer.h"

#include <sqlext.h>

#include <optional>
#include <type_traits>

namespace rdbms {

// Code and ODBC binding of each numeric type.
template <class T> struct NumericBinding;
template <> struct DORVAN_API NumericBinding<int> {
  static constexpr DBType code = DB_INTEGER;
  static constexpr short cType = SQL_C_SLONG;
  static constexpr short sqlType = SQL_INTEGER;
};
template <> struct DORVAN_API NumericBinding<long long> {
  static constexpr DBType code = DB_BIGINT;
  static constexpr short cType = SQL_C_SBIGINT;
  static constexpr short sqlType = SQL_BIGINT;
};
template <> struct DORVAN_API NumericBinding<double> {
  static constexpr DBType code = DB_DOUBLE;
  static constexpr short cType = SQL_C_DOUBLE;
  static constexpr short sqlType = SQL_DOUBLE;
};

// The numeric buffers. The other instantiations (timestamp, binary, encrypted
// string) are specialisations declared in their own headers.
template <class T, class U> class DORVAN_API DataBufferImp : public buffer_base_imp {
  static_assert(std::is_same<T, U>::value && std::is_arithmetic<T>::value,
                "include the header of this buffer class before using it");

public:
  static const allocator_t<T> alloc_;

  // NULL, holding zero.
  DataBufferImp()
      : buffer_base_imp(alloc_, NumericBinding<T>::code, NumericBinding<T>::cType, NumericBinding<T>::sqlType, 0) {}
  explicit DataBufferImp(const T& value)
      : buffer_base_imp(alloc_, NumericBinding<T>::code, NumericBinding<T>::cType, NumericBinding<T>::sqlType, 0,
                        &value) {}

  base_buffer clone() const override;
  bool lessThen(const base_buffer& other) const override;
  bool equalTo(const base_buffer& other) const override;

  T& value() const { return *static_cast<T*>(data); }

private:
  // The value of `other`, which must not be NULL, without making a handle of
  // it: as Buffer_t<T, U>(other).value() reads it.
  static const T& valueOf(const base_buffer& other) {
    if (other.getRDBMSType() != NumericBinding<T>::code)
      incompatibleBufferConversion();
    return static_cast<const DataBufferImp&>(*other.imp_).value();
  }
};

// Typed handle of a numeric buffer.
template <class T, class U> class DORVAN_API Buffer_t : public base_buffer {
  static_assert(std::is_same<T, U>::value && std::is_arithmetic<T>::value,
                "include the header of this buffer class before using it");

public:
  // A new NULL buffer whose stored value is zero.
  Buffer_t() : base_buffer(*new DataBufferImp<T, U>()) {}
  Buffer_t(const U& value) : base_buffer(*new DataBufferImp<T, U>(value)) {}
  // A view of `other`, which must report this handle's code.
  Buffer_t(const base_buffer& other) : base_buffer(other, NumericBinding<T>::code) {}

  const U& value() const {
    checkNotNull();
    return imp<DataBufferImp<T, U>>().value();
  }
  operator U() const { return value(); }
  Buffer_t& operator=(const U& value) {
    imp<DataBufferImp<T, U>>().value() = value;
    imp<DataBufferImp<T, U>>().setNull(false);
    return *this;
  }
  // The value, or NULL for an empty optional.
  Buffer_t& operator=(const std::optional<U>& value) {
    if (value)
      return *this = *value;
    SetNull();
    return *this;
  }
  Buffer_t& operator=(std::nullopt_t) {
    SetNull();
    return *this;
  }
};

// The names of the common numeric buffers.
using DBInt = Buffer_t<int, int>;
using DBBigInt = Buffer_t<long long, long long>;
using DBDouble = Buffer_t<double, double>;

// The value of an integer buffer of either width: a driver describes a count
// or a catalogue number as INT or as BIGINT, depending on the server.
inline long long integerValue(const base_buffer& value) {
  return value.getRDBMSType() == DB_BIGINT ? DBBigInt(value).value() : DBInt(value).value();
}

template <class T, class U> base_buffer DataBufferImp<T, U>::clone() const {
  return isNull() ? Buffer_t<T, U>() : Buffer_t<T, U>(value());
}

template <class T, class U> bool DataBufferImp<T, U>::lessThen(const base_buffer& other) const {
  bool result;
  if (nullDecidesOrder(other, result))
    return result;
  return value() < valueOf(other);
}

template <class T, class U> bool DataBufferImp<T, U>::equalTo(const base_buffer& other) const {
  bool result;
  if (nullDecidesEquality(other, result))
    return result;
  return value() == valueOf(other);
}

extern template class DataBufferImp<int, int>;
extern template class DataBufferImp<long long, long long>;
extern template class DataBufferImp<double, double>;

} // namespace rdbms
