#pragma once
// Typed reads and writes of buffers. A buffer gives its value as the C++ type
// the application names (get<T>(), as<T>()) and takes a value of a C++ type
// (set()), converting only where the value stays exactly the same: an INTEGER
// read as long long, a BIGINT that fits read as int, a whole DOUBLE read as an
// integer, decimal text read as a number. Anything else fails, naming the
// column when it is known and both types. NULL is an empty std::optional.
//
// Included at the end of BaseBuffer.h, so that every buffer handle has them.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/platform/Export.h"
#include "rdbms/platform/Binary.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <optional>
#include <ratio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace rdbms {

// An exact decimal number, kept as its text: the value of a DECIMAL column
// without the rounding of a double. The text is digits with an optional minus
// sign and decimal point ("-12.50", "1234567890123456789").
class DORVAN_API Decimal {
public:
  // Zero.
  Decimal() : text_("0") {}
  // Fails with "[Decimal]: the text is not a decimal number (digits, with an
  // optional minus sign and decimal point)." for anything else.
  explicit Decimal(std::string_view text);
  explicit Decimal(long long value);

  const std::string& text() const noexcept { return text_; }

  // Equal when both name the same number: 1.50 equals 1.5, -0 equals 0.
  friend DORVAN_API bool operator==(const Decimal& a, const Decimal& b);
  friend bool operator!=(const Decimal& a, const Decimal& b) { return !(a == b); }

private:
  std::string text_;
};

DORVAN_API std::ostream& operator<<(std::ostream& out, const Decimal& value);

// What a result describes about one of its columns.
struct DORVAN_API ColumnDescription {
  std::string name;
  DBTypePair type;
};

namespace detail {

// What a conversion message says about the value: the name of its column
// (none when the buffer is not a column) and the column's SQL type (0 when
// unknown), which tells DECIMAL and TIME text from other text.
struct ValueSource {
  const std::string* column = nullptr;
  int sqlType = 0;
};

// A result column's value seen where it is kept, without copying; no buffer
// when there is no value (no row).
struct FieldView {
  const base_buffer* buffer = nullptr;
  ValueSource source;
};

// The reads behind get<T>(), one per kind of target; each fails naming the
// source, the target and the reason when the value cannot be given exactly.
// The buffer is present (not NULL).
DORVAN_API bool readBool(const base_buffer& buffer, const ValueSource& source);
DORVAN_API long long readSigned(const base_buffer& buffer, const ValueSource& source, long long min, long long max,
                                const char* target);
DORVAN_API unsigned long long readUnsigned(const base_buffer& buffer, const ValueSource& source, unsigned long long max,
                                           const char* target);
DORVAN_API double readDouble(const base_buffer& buffer, const ValueSource& source);
DORVAN_API float readFloat(const base_buffer& buffer, const ValueSource& source);
DORVAN_API std::string readString(const base_buffer& buffer, const ValueSource& source);
DORVAN_API std::string_view readView(const base_buffer& buffer, const ValueSource& source);
DORVAN_API Decimal readDecimal(const base_buffer& buffer, const ValueSource& source);
// A timestamp's instant in microseconds since 1970-01-01 00:00:00 UTC.
DORVAN_API long long readInstant(const base_buffer& buffer, const ValueSource& source, const char* target);
// A TIME text ("-838:59:59.999999") in microseconds.
DORVAN_API long long readDuration(const base_buffer& buffer, const ValueSource& source, const char* target);
DORVAN_API std::vector<unsigned char> readBytes(const base_buffer& buffer, const ValueSource& source);
DORVAN_API Platform::Types::Binary readBinary(const base_buffer& buffer, const ValueSource& source);

// Fails for a value that has no exact form in the target: "the value ..." `reason`.
[[noreturn]] DORVAN_API void refuseRead(const base_buffer& buffer, const ValueSource& source, const char* target,
                                        const char* reason);
// Fails for a NULL value read without a fallback.
[[noreturn]] DORVAN_API void refuseNull(const base_buffer& buffer, const ValueSource& source, const char* target);

// The writes behind set(); each converts into the buffer's own type, failing
// as the reads do when the value does not fit it exactly.
DORVAN_API void writeSigned(base_buffer& buffer, const ValueSource& source, long long value, const char* from);
DORVAN_API void writeUnsigned(base_buffer& buffer, const ValueSource& source, unsigned long long value,
                              const char* from);
DORVAN_API void writeDouble(base_buffer& buffer, const ValueSource& source, double value, const char* from);
DORVAN_API void writeText(base_buffer& buffer, const ValueSource& source, std::string_view value, const char* from);
DORVAN_API void writeDecimal(base_buffer& buffer, const ValueSource& source, const Decimal& value);
DORVAN_API void writeInstant(base_buffer& buffer, const ValueSource& source, long long microseconds);
DORVAN_API void writeDuration(base_buffer& buffer, const ValueSource& source, long long microseconds);
DORVAN_API void writeBytes(base_buffer& buffer, const ValueSource& source, const unsigned char* bytes, std::size_t size,
                           const char* from);

// A duration as a TIME text: [-]hh:mm:ss, and .ffffff when it has a fraction.
DORVAN_API std::string durationText(long long microseconds);

template <class T> struct IsTimePoint : std::false_type {};
template <class D> struct IsTimePoint<std::chrono::time_point<std::chrono::system_clock, D>> : std::true_type {};
template <class T> struct IsDuration : std::false_type {};
template <class R, class P> struct IsDuration<std::chrono::duration<R, P>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

template <class T> constexpr const char* integerName() {
  if (std::is_same<T, signed char>::value)
    return "signed char";
  if (std::is_same<T, unsigned char>::value)
    return "unsigned char";
  if (std::is_same<T, short>::value)
    return "short";
  if (std::is_same<T, unsigned short>::value)
    return "unsigned short";
  if (std::is_same<T, int>::value)
    return "int";
  if (std::is_same<T, unsigned int>::value)
    return "unsigned int";
  if (std::is_same<T, long>::value)
    return "long";
  if (std::is_same<T, unsigned long>::value)
    return "unsigned long";
  if (std::is_same<T, long long>::value)
    return "long long";
  return "unsigned long long";
}

// Microseconds as the duration D, exactly; fails when D cannot hold them
// (too coarse for the fraction, or too narrow for the range).
template <class D>
D exactMicroseconds(long long micros, const base_buffer& buffer, const ValueSource& source, const char* target) {
  using Rep = typename D::rep;
  // Units of D in a microsecond (nanoseconds), or microseconds in a unit of D (seconds).
  using PerMicro = std::ratio_divide<std::micro, typename D::period>;
  if constexpr (std::is_floating_point<Rep>::value) {
    return std::chrono::duration_cast<D>(std::chrono::duration<double, std::micro>(static_cast<double>(micros)));
  } else if constexpr (PerMicro::den == 1) {
    const long long limit = static_cast<long long>(std::numeric_limits<Rep>::max()) / PerMicro::num;
    if (micros > limit || micros < -limit)
      refuseRead(buffer, source, target, "is out of its range");
    return D(static_cast<Rep>(micros * PerMicro::num));
  } else {
    static_assert(PerMicro::num == 1, "a duration whose unit is not a whole number of microseconds or a whole "
                                      "fraction of one cannot hold microseconds exactly");
    if (micros % PerMicro::den != 0)
      refuseRead(buffer, source, target, "has a fraction that it cannot hold");
    const long long units = micros / PerMicro::den;
    if (units > static_cast<long long>(std::numeric_limits<Rep>::max()) ||
        units < static_cast<long long>(std::numeric_limits<Rep>::min()))
      refuseRead(buffer, source, target, "is out of its range");
    return D(static_cast<Rep>(units));
  }
}

// How a value of type T is read from and written to a buffer.
template <class T, class = void> struct Value {
  static_assert(sizeof(T) == 0, "a buffer's value cannot be read as or written from this type");
};

template <> struct Value<bool> {
  static constexpr const char* name = "bool";
  static bool read(const base_buffer& b, const ValueSource& s) { return readBool(b, s); }
  static void write(base_buffer& b, const ValueSource& s, bool v) { writeSigned(b, s, v ? 1 : 0, name); }
};

template <class T> struct Value<
    T, std::enable_if_t<std::is_integral<T>::value && std::is_signed<T>::value && !std::is_same<T, char>::value>> {
  static constexpr const char* name = integerName<T>();
  static T read(const base_buffer& b, const ValueSource& s) {
    return static_cast<T>(readSigned(b, s, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), name));
  }
  static void write(base_buffer& b, const ValueSource& s, T v) { writeSigned(b, s, v, name); }
};

template <class T> struct Value<T, std::enable_if_t<std::is_integral<T>::value && std::is_unsigned<T>::value &&
                                                    !std::is_same<T, bool>::value && !std::is_same<T, char>::value>> {
  static constexpr const char* name = integerName<T>();
  static T read(const base_buffer& b, const ValueSource& s) {
    return static_cast<T>(readUnsigned(b, s, std::numeric_limits<T>::max(), name));
  }
  static void write(base_buffer& b, const ValueSource& s, T v) { writeUnsigned(b, s, v, name); }
};

template <> struct Value<double> {
  static constexpr const char* name = "double";
  static double read(const base_buffer& b, const ValueSource& s) { return readDouble(b, s); }
  static void write(base_buffer& b, const ValueSource& s, double v) { writeDouble(b, s, v, name); }
};

template <> struct Value<float> {
  static constexpr const char* name = "float";
  static float read(const base_buffer& b, const ValueSource& s) { return readFloat(b, s); }
  static void write(base_buffer& b, const ValueSource& s, float v) { writeDouble(b, s, v, name); }
};

template <> struct Value<std::string> {
  static constexpr const char* name = "std::string";
  static std::string read(const base_buffer& b, const ValueSource& s) { return readString(b, s); }
  static void write(base_buffer& b, const ValueSource& s, const std::string& v) { writeText(b, s, v, name); }
};

// Valid until the buffer's value changes (the next fetch or assignment).
template <> struct Value<std::string_view> {
  static constexpr const char* name = "std::string_view";
  static std::string_view read(const base_buffer& b, const ValueSource& s) { return readView(b, s); }
  static void write(base_buffer& b, const ValueSource& s, std::string_view v) { writeText(b, s, v, name); }
};

template <> struct Value<const char*> {
  static constexpr const char* name = "const char*";
  static void write(base_buffer& b, const ValueSource& s, const char* v) { writeText(b, s, v, name); }
};

template <> struct Value<Decimal> {
  static constexpr const char* name = "rdbms::Decimal";
  static Decimal read(const base_buffer& b, const ValueSource& s) { return readDecimal(b, s); }
  static void write(base_buffer& b, const ValueSource& s, const Decimal& v) { writeDecimal(b, s, v); }
};

// A point of time of the system clock (UTC), exact to the microsecond. A
// finer time point is written rounded down to the microsecond; one read into a
// coarser type must have no fraction it cannot hold.
template <class T> struct Value<T, std::enable_if_t<IsTimePoint<T>::value>> {
  static constexpr const char* name = "std::chrono::system_clock time point";
  static T read(const base_buffer& b, const ValueSource& s) {
    return T(exactMicroseconds<typename T::duration>(readInstant(b, s, name), b, s, name));
  }
  static void write(base_buffer& b, const ValueSource& s, const T& v) {
    writeInstant(b, s, std::chrono::floor<std::chrono::microseconds>(v.time_since_epoch()).count());
  }
};

// A TIME value: a duration that may be negative or pass 24 hours.
template <class T> struct Value<T, std::enable_if_t<IsDuration<T>::value>> {
  static constexpr const char* name = "std::chrono::duration";
  static T read(const base_buffer& b, const ValueSource& s) {
    return exactMicroseconds<T>(readDuration(b, s, name), b, s, name);
  }
  static void write(base_buffer& b, const ValueSource& s, const T& v) {
    writeDuration(b, s, std::chrono::floor<std::chrono::microseconds>(v).count());
  }
};

template <> struct Value<std::vector<unsigned char>> {
  static constexpr const char* name = "std::vector<unsigned char>";
  static std::vector<unsigned char> read(const base_buffer& b, const ValueSource& s) { return readBytes(b, s); }
  static void write(base_buffer& b, const ValueSource& s, const std::vector<unsigned char>& v) {
    writeBytes(b, s, v.data(), v.size(), name);
  }
};

template <> struct Value<Platform::Types::Binary> {
  static constexpr const char* name = "Platform::Types::Binary";
  static Platform::Types::Binary read(const base_buffer& b, const ValueSource& s) { return readBinary(b, s); }
  static void write(base_buffer& b, const ValueSource& s, const Platform::Types::Binary& v) {
    writeBytes(b, s, v.data(), v.size(), name);
  }
};

template <class T> std::optional<T> get(const base_buffer& buffer, const ValueSource& source) {
  if (buffer.IsNull())
    return std::nullopt;
  return Value<T>::read(buffer, source);
}

template <class T> T as(const base_buffer& buffer, const ValueSource& source) {
  if (buffer.IsNull())
    refuseNull(buffer, source, Value<T>::name);
  return Value<T>::read(buffer, source);
}

inline void set(base_buffer& buffer, const ValueSource&, std::nullopt_t) { buffer.SetNull(); }
inline void set(base_buffer& buffer, const ValueSource& source, const char* text) {
  Value<const char*>::write(buffer, source, text);
}
template <class T> void set(base_buffer& buffer, const ValueSource& source, const std::optional<T>& value) {
  if (value)
    Value<T>::write(buffer, source, *value);
  else
    buffer.SetNull();
}
template <class T> void set(base_buffer& buffer, const ValueSource& source, const T& value) {
  Value<T>::write(buffer, source, value);
}

// One argument of a one-call statement (ASSession::execute and the like), as
// the kind of buffer that carries it: integers of up to 32 bits in an INTEGER
// buffer, wider ones in a BIGINT buffer, floating point in a DOUBLE buffer,
// text (also rdbms::Decimal and durations, as TIME text) in a text buffer,
// time points in a timestamp buffer, bytes in a binary buffer. An empty
// optional is a NULL of its type; std::nullopt and nullptr a NULL of no type.
struct Parameter {
  enum Kind : unsigned char { Untyped, Integer, BigInteger, Real, Text, Instant, Bytes };
  Kind kind = Untyped;
  bool null = true;
  // Integer, BigInteger; microseconds since 1970 for Instant.
  long long integer = 0;
  double real = 0;
  // Text and Bytes: the caller's value, or the text made for it (`ownsText`).
  std::string_view text;
  std::string owned;
  bool ownsText = false;

  std::string_view textValue() const { return ownsText ? std::string_view(owned) : text; }
};

template <class T> struct DependentFalse : std::false_type {};

template <class T> constexpr Parameter::Kind parameterKind() {
  if constexpr (std::is_same<T, bool>::value) {
    return Parameter::Integer;
  } else if constexpr (std::is_same<T, char>::value) {
    static_assert(DependentFalse<T>::value, "pass a character as text (std::string) or as a number (int)");
  } else if constexpr (std::is_integral<T>::value) {
    return sizeof(T) < sizeof(int) || (std::is_signed<T>::value && sizeof(T) == sizeof(int)) ? Parameter::Integer
                                                                                             : Parameter::BigInteger;
  } else if constexpr (std::is_floating_point<T>::value) {
    return Parameter::Real;
  } else if constexpr (std::is_convertible<const T&, std::string_view>::value || std::is_same<T, Decimal>::value ||
                       IsDuration<T>::value) {
    return Parameter::Text;
  } else if constexpr (IsTimePoint<T>::value) {
    return Parameter::Instant;
  } else if constexpr (std::is_same<T, std::vector<unsigned char>>::value ||
                       std::is_same<T, Platform::Types::Binary>::value) {
    return Parameter::Bytes;
  } else {
    static_assert(DependentFalse<T>::value, "a value of this type cannot be passed as a statement parameter");
  }
}

// Fails for an unsigned value beyond the range of a BIGINT parameter.
[[noreturn]] DORVAN_API void refuseParameter(unsigned long long value);

inline Parameter parameter(std::nullopt_t) { return Parameter(); }
inline Parameter parameter(std::nullptr_t) { return Parameter(); }

template <class T> Parameter parameter(const T& value) {
  Parameter p;
  p.kind = parameterKind<T>();
  p.null = false;
  if constexpr (std::is_integral<T>::value) {
    if constexpr (std::is_unsigned<T>::value && sizeof(T) >= sizeof(long long))
      if (value > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        refuseParameter(value);
    p.integer = static_cast<long long>(value);
  } else if constexpr (std::is_floating_point<T>::value) {
    p.real = value;
  } else if constexpr (std::is_same<T, Decimal>::value) {
    p.text = value.text();
  } else if constexpr (IsDuration<T>::value) {
    p.owned = durationText(std::chrono::floor<std::chrono::microseconds>(value).count());
    p.ownsText = true;
  } else if constexpr (IsTimePoint<T>::value) {
    p.integer = std::chrono::floor<std::chrono::microseconds>(value.time_since_epoch()).count();
  } else if constexpr (std::is_same<T, std::vector<unsigned char>>::value ||
                       std::is_same<T, Platform::Types::Binary>::value) {
    p.text = std::string_view(reinterpret_cast<const char*>(value.data()), value.size());
  } else if constexpr (std::is_pointer<T>::value) {
    if (!value)
      return Parameter();
    p.text = std::string_view(value);
  } else {
    p.text = std::string_view(value);
  }
  return p;
}

template <class T> Parameter parameter(const std::optional<T>& value) {
  if (value)
    return parameter(*value);
  Parameter p;
  p.kind = parameterKind<T>();
  return p;
}

} // namespace detail

template <class T> std::optional<T> base_buffer::get() const { return detail::get<T>(*this, detail::ValueSource()); }

template <class T> T base_buffer::as(const T& fallback) const {
  return IsNull() ? fallback : detail::Value<T>::read(*this, detail::ValueSource());
}

template <class T> T base_buffer::as() const { return detail::as<T>(*this, detail::ValueSource()); }

template <class T> void base_buffer::set(const T& value) { detail::set(*this, detail::ValueSource(), value); }

inline void base_buffer::set(const char* text) { detail::set(*this, detail::ValueSource(), text); }

// A value of a result column: its buffer (shared, so it shows the current
// row) with the column's name and type, which conversion messages name.
class DORVAN_API ASField : public base_buffer {
public:
  ASField(const base_buffer& buffer, const ColumnDescription& column)
      : base_buffer(buffer), name_(column.name), sqlType_(column.type.sqlType) {}

  // The column's name as the result describes it.
  const std::string& name() const { return name_; }

  template <class T> std::optional<T> get() const { return detail::get<T>(*this, source()); }
  template <class T> T as(const T& fallback) const {
    return IsNull() ? fallback : detail::Value<T>::read(*this, source());
  }
  template <class T> T as() const { return detail::as<T>(*this, source()); }
  template <class T> void set(const T& value) { detail::set(*this, source(), value); }
  void set(const char* text) { detail::set(*this, source(), text); }

private:
  detail::ValueSource source() const { return detail::ValueSource{&name_, sqlType_}; }

  std::string name_;
  int sqlType_;
};

} // namespace rdbms
