/*
 * Converts between the library's typed buffers and plain C++ values, checking every conversion for
 * exactness. numberOf first sorts a present buffer into an integer, a double, text that may be a
 * decimal number, or no number at all. integerOf and fitInteger then test integer targets against
 * their range, while the read and write functions do the same for double, float, text, Decimal,
 * instants, durations and bytes. Each refusal is worded by subject and typeName and raised by
 * refuse, which attaches the column when there is one. A Decimal keeps its text as given and
 * compares in a canonical form.
 */
#include "rdbms/buffers/TypedValues.h"

#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "rdbms/core/Error.h"

#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace rdbms {

namespace detail {

// The typed parts of a buffer, read without a handle of its own.
struct BufferAccess {
  // Callers choose the implementation class `I` from getRDBMSType first, as numberOf, readString
  // and readInstant do.
  template <class I> static I& imp(const base_buffer& buffer) { return buffer.imp<I>(); }
};

} // namespace detail

using detail::BufferAccess;
using detail::ValueSource;

namespace {

// 2^63 and 2^53 as doubles: the first double beyond long long, and the
// largest magnitude up to which every integer is a double.
constexpr double twoTo63 = 9223372036854775808.0;
// storeInteger refuses to put a larger magnitude into a double buffer, and exactDouble accepts
// anything within it without a round trip.
constexpr long long exactDoubleLimit = 1LL << 53;
// readFloat refuses integers beyond ±2^24 without testing whether a particular larger value would
// still be exact.
constexpr long long exactFloatLimit = 1LL << 24;

// The name a message gives the value. A DECIMAL or NUMERIC SQL type outranks the numeric and text
// buffer types: a DB_BIGINT buffer with SQL_NUMERIC is called "DECIMAL". A text buffer of
// SQL_TYPE_TIME is called "TIME".
const char* typeName(const base_buffer& buffer, int sqlType) {
  const bool decimal = sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC;
  switch (buffer.getRDBMSType()) {
  case DB_INTEGER:
    return decimal ? "DECIMAL" : "INTEGER";
  case DB_BIGINT:
    return decimal ? "DECIMAL" : "BIGINT";
  case DB_DOUBLE:
  case DB_NUMBER:
    return decimal ? "DECIMAL" : "DOUBLE";
  case DB_TIMESTAMP:
    return "TIMESTAMP";
  case DB_BINARY:
  case DB_BLOB:
    return "BINARY";
  default:
    return decimal ? "DECIMAL" : sqlType == SQL_TYPE_TIME ? "TIME" : "text";
  }
}

// "column "qty" (DECIMAL)", or "a DECIMAL <what>" for a buffer that is no column.
std::string subject(const base_buffer& buffer, const ValueSource& source, const char* what) {
  const std::string type = typeName(buffer, source.sqlType);
  if (source.column)
    return "column \"" + *source.column + "\" (" + type + ")";
  // Of the names typeName returns, only "INTEGER" starts with 'I', so the result reads "an INTEGER
  // value" but "a TIME buffer".
  return (type[0] == 'I' ? "an " : "a ") + type + " " + what;
}

// Fails with `message`; a failure about a column names it in the error too
// (ASError::column()), as the other failures raised on behalf of a column do.
[[noreturn]] void refuse(const base_buffer& buffer, const ValueSource& source, const std::string& message) {
  // With a column, the error goes to detail::reportError and is then thrown as an ASError carrying
  // the column name, the buffer's type code and the SQL type.
  if (!source.column)
    processError(RDBMS_GENERAL_ERROR, message);
  detail::reportError(RDBMS_GENERAL_ERROR, message);
  ASError failure(RDBMS_GENERAL_ERROR, message);
  failure.setColumn(*source.column, buffer.getRDBMSType(), source.sqlType);
  throw failure;
}

[[noreturn]] void refuseWrite(const base_buffer& buffer, const ValueSource& source, const char* from,
                              const std::string& reason) {
  // For example: [TypedValue]: column "qty" (DECIMAL) cannot take double: the value has a
  // fraction.
  std::string message = "[TypedValue]: " + subject(buffer, source, "buffer") + " cannot take " + from;
  if (!reason.empty())
    message += ": the value " + reason;
  refuse(buffer, source, message + ".");
}

[[noreturn]] void refuseWrite(const base_buffer& buffer, const ValueSource& source, const char* from,
                              const char* reason) {
  // A null reason becomes empty, so the message stops after the source type.
  refuseWrite(buffer, source, from, std::string(reason ? reason : ""));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal text: an optional minus sign, digits, and an optional point with
// digits after it. Trailing blanks (of fixed-width text) do not count.
struct DecimalText {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
  std::string_view text; // the number without the blanks
};

// "-12.50  " gives negative, whole "12", fraction "50" and text "-12.50". "", "-", ".5", "5.",
// "+5" and "1e3" are refused. On failure the fields of `out` may be partly set.
bool parseDecimal(std::string_view text, DecimalText& out) {
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  out.text = text;
  std::size_t at = 0;
  // Only a minus sign is accepted; a leading plus fails because the whole digits are then empty.
  out.negative = at < text.size() && text[at] == '-';
  if (out.negative)
    ++at;
  const std::size_t wholeBegin = at;
  while (at < text.size() && isDigit(text[at]))
    ++at;
  out.whole = text.substr(wholeBegin, at - wholeBegin);
  if (out.whole.empty())
    return false;
  out.fraction = std::string_view();
  if (at < text.size() && text[at] == '.') {
    const std::size_t fractionBegin = ++at;
    while (at < text.size() && isDigit(text[at]))
      ++at;
    out.fraction = text.substr(fractionBegin, at - fractionBegin);
    if (out.fraction.empty())
      return false;
  }
  // Anything left over, such as an exponent or an inner blank, makes the text no decimal.
  return at == text.size();
}

// An empty fraction counts as all zeros, so a number without a point passes every "has a fraction"
// test.
bool allZeros(std::string_view digits) { return digits.find_first_not_of('0') == std::string_view::npos; }

// The magnitude of whole digits; false when it exceeds unsigned long long.
bool magnitudeOf(std::string_view digits, unsigned long long& value) {
  value = 0;
  for (char c : digits) {
    const unsigned digit = static_cast<unsigned>(c - '0');
    // This checks before multiplying, since value * 10 + digit stays within the maximum exactly
    // when value <= (max - digit) / 10. The 20 digits of 2^64 fail at the last one.
    if (value > (std::numeric_limits<unsigned long long>::max() - digit) / 10)
      return false;
    value = value * 10 + digit;
  }
  return true;
}

// How a present value stands as a number.
struct Number {
  // None covers timestamp, binary and any other buffer type without a numeric reading.
  enum Kind { Integer, Real, Text, None } kind = None;
  long long integer = 0;
  double real = 0;
  DecimalText decimal;
  bool isDecimal = false; // for Text: the text is a decimal number
};

Number numberOf(const base_buffer& buffer) {
  Number n;
  switch (buffer.getRDBMSType()) {
  case DB_INTEGER:
    n.kind = Number::Integer;
    n.integer = BufferAccess::imp<DataBufferImp<int, int>>(buffer).value();
    break;
  case DB_BIGINT:
    n.kind = Number::Integer;
    n.integer = BufferAccess::imp<DataBufferImp<long long, long long>>(buffer).value();
    break;
  case DB_DOUBLE:
  case DB_NUMBER:
    n.kind = Number::Real;
    n.real = BufferAccess::imp<DataBufferImp<double, double>>(buffer).value();
    break;
  case DB_VARCHAR:
  case DB_CHAR:
  case DB_FIXED_CHAR:
    n.kind = Number::Text;
    // Text that is no decimal keeps the kind Text, so that callers can refuse it with "is not a
    // number" rather than by its type.
    n.isDecimal = parseDecimal(BufferAccess::imp<StringBufferBase>(buffer).value(), n.decimal);
    break;
  default:
    break;
  }
  return n;
}

// An integer given as (negative, magnitude) within [min, max]; the reason
// when it is not, or null.
template <class Out>
const char* fitInteger(bool negative, unsigned long long magnitude, long long min, Out max, Out& value) {
  // "-0" is 0 for any target. Otherwise a negative magnitude may reach |min|, computed in unsigned
  // arithmetic so that LLONG_MIN's 2^63 needs no signed negation. With min 0 (unsigned targets)
  // every nonzero negative fails.
  if (negative) {
    if (magnitude == 0) {
      value = 0;
      return nullptr;
    }
    // min is 0 for unsigned targets; otherwise the magnitude may reach |min|.
    const unsigned long long limit = min < 0 ? 0ULL - static_cast<unsigned long long>(min) : 0;
    if (magnitude > limit)
      return "is out of its range";
    // The unsigned negation converted to Out yields -magnitude: magnitude 2^63 gives LLONG_MIN.
    value = static_cast<Out>(0ULL - magnitude);
    return nullptr;
  }
  if (magnitude > static_cast<unsigned long long>(max))
    return "is out of its range";
  value = static_cast<Out>(magnitude);
  return nullptr;
}

// A number as an integer within [min, max] (max as unsigned long long for
// unsigned targets); the reason when it is not exactly one, or null.
template <class Out> const char* integerOf(const Number& n, long long min, Out max, Out& value) {
  switch (n.kind) {
  case Number::Integer:
    // The magnitude of a negative integer comes from unsigned negation, which also covers
    // LLONG_MIN.
    return fitInteger<Out>(n.integer < 0,
                           n.integer < 0 ? 0ULL - static_cast<unsigned long long>(n.integer)
                                         : static_cast<unsigned long long>(n.integer),
                           min, max, value);
  case Number::Real: {
    const double d = n.real;
    if (!std::isfinite(d))
      return "is not a finite number";
    if (std::trunc(d) != d)
      return "has a fraction";
    // This bound only keeps the cast below within unsigned long long, and fitInteger applies the
    // target's own range. 1e19 passes here and then fails the long long maximum.
    if (d <= -twoTo63 * 2 || d >= twoTo63 * 2)
      return "is out of its range";
    const bool negative = d < 0;
    const double magnitude = negative ? -d : d;
    // The cast is exact because d is integral and below 2^64.
    return fitInteger<Out>(negative, static_cast<unsigned long long>(magnitude), min, max, value);
  }
  case Number::Text: {
    if (!n.isDecimal)
      return "is not a number";
    // "12.000" reads as 12, while "12.5" is refused.
    if (!allZeros(n.decimal.fraction))
      return "has a fraction";
    unsigned long long magnitude = 0;
    if (!magnitudeOf(n.decimal.whole, magnitude))
      return "is out of its range";
    return fitInteger<Out>(n.decimal.negative, magnitude, min, max, value);
  }
  default:
    // An empty, non-null reason refuses with no explanation. refuseRead adds no ": the value" tail
    // for it, and readBool leaves it unchanged because the kind is None.
    return "";
  }
}

// A long long as a double, when the double is the same number.
bool exactDouble(long long value, double& out) {
  // Within ±2^53 the conversion is always exact. Beyond that, the double is cast back only when it
  // lies inside the long long range, since that cast is otherwise undefined. 2^53 + 1 rounds to
  // 2^53 and fails the round trip, and LLONG_MAX rounds to 2^63 and fails the range test.
  out = static_cast<double>(value);
  if (value >= -exactDoubleLimit && value <= exactDoubleLimit)
    return true;
  return out > -twoTo63 && out < twoTo63 && static_cast<long long>(out) == value;
}

double parseDouble(std::string_view text) {
  double value = 0;
  // The result of from_chars is not inspected, because every caller passes text that parseDecimal
  // has accepted.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string shortestText(double value, std::chars_format format) {
  // The buffer has room for the fixed notation of the largest and the smallest finite doubles, a
  // few hundred characters.
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, format);
  return std::string(text, result.ptr);
}

// A TIME text, [-]h...h:mm:ss[.f...], in microseconds; false when the text is not one.
bool parseTimeText(std::string_view text, long long& micros) {
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative)
    ++at;
  long long hours = 0;
  const std::size_t hoursBegin = at;
  for (; at < text.size() && isDigit(text[at]); ++at) {
    // The cap keeps hours near 1e9 at most, so the microsecond total stays below about 3.6e18 and
    // cannot overflow long long.
    if (hours > 100000000)
      return false;
    hours = hours * 10 + (text[at] - '0');
  }
  if (at == hoursBegin)
    return false;
  auto twoDigits = [&](long long& value) {
    if (at + 3 > text.size() || text[at] != ':' || !isDigit(text[at + 1]) || !isDigit(text[at + 2]))
      return false;
    value = (text[at + 1] - '0') * 10 + (text[at + 2] - '0');
    at += 3;
    // Minutes and seconds take exactly two digits each and must be below 60. A third digit is left
    // over and fails the end check.
    return value < 60;
  };
  long long minutes = 0;
  long long seconds = 0;
  if (!twoDigits(minutes) || !twoDigits(seconds))
    return false;
  long long fraction = 0;
  if (at < text.size() && text[at] == '.') {
    int digits = 0;
    for (++at; at < text.size() && isDigit(text[at]); ++at, ++digits) {
      // A seventh fraction digit is refused rather than rounded.
      if (digits == 6)
        return false;
      fraction = fraction * 10 + (text[at] - '0');
    }
    if (digits == 0)
      return false;
    // The fraction is padded to microseconds, so ".5" becomes 500000.
    for (; digits < 6; ++digits)
      fraction *= 10;
  }
  if (at != text.size())
    return false;
  micros = ((hours * 60 + minutes) * 60 + seconds) * 1000000 + fraction;
  if (negative)
    micros = -micros;
  return true;
}

bool isText(const base_buffer& buffer) { return isCharacterType(buffer.getRDBMSType()); }
bool isBinary(const base_buffer& buffer) { return isBinaryType(buffer.getRDBMSType()); }

const std::string& textOf(const base_buffer& buffer) { return BufferAccess::imp<StringBufferBase>(buffer).value(); }
const Platform::Types::Binary& bytesOf(const base_buffer& buffer) {
  return BufferAccess::imp<BlobBufferImp>(buffer).value();
}

} // namespace

// ---- Decimal

namespace {

[[noreturn]] void notADecimal() {
  processError(RDBMS_GENERAL_ERROR,
               "[Decimal]: the text is not a decimal number (digits, with an optional minus sign and decimal point).");
}

// The number without leading zeros of the whole part, trailing zeros of the
// fraction, and the sign of zero: the one text of each value.
std::string canonical(const std::string& text) {
  DecimalText d;
  parseDecimal(text, d);
  std::string_view whole = d.whole;
  while (whole.size() > 1 && whole[0] == '0')
    whole.remove_prefix(1);
  std::string_view fraction = d.fraction;
  while (!fraction.empty() && fraction.back() == '0')
    fraction.remove_suffix(1);
  // A zero loses its sign, so "-0.00" and "0" both become "0", while "-000.500" becomes "-0.5".
  const bool zero = whole == "0" && fraction.empty();
  std::string result = d.negative && !zero ? "-" : "";
  result += whole;
  if (!fraction.empty())
    result.append(".").append(fraction);
  return result;
}

} // namespace

Decimal::Decimal(std::string_view text) {
  DecimalText d;
  if (!parseDecimal(text, d))
    notADecimal();
  // Only the trailing blanks are dropped, and the text is otherwise kept as written. Equality
  // normalises it.
  text_ = std::string(d.text);
}

Decimal::Decimal(long long value) : text_(std::to_string(value)) {}

// Equality is by value, not spelling: "1.50" equals "01.5".
bool operator==(const Decimal& a, const Decimal& b) { return canonical(a.text_) == canonical(b.text_); }

std::ostream& operator<<(std::ostream& out, const Decimal& value) { return out << value.text(); }

// ---- reads

namespace detail {

void refuseRead(const base_buffer& buffer, const ValueSource& source, const char* target, const char* reason) {
  std::string message = "[TypedValue]: " + subject(buffer, source, "value") + " cannot be read as " + target;
  if (reason && *reason)
    message += std::string(": the value ") + reason;
  refuse(buffer, source, message + ".");
}

void refuseNull(const base_buffer& buffer, const ValueSource& source, const char* target) {
  const std::string what = source.column ? "column \"" + *source.column + "\"" : std::string("the value");
  refuse(buffer, source,
         "[TypedValue]: " + what + " is NULL, which " + target +
             " cannot hold; read it as an optional (get) or with a fallback (as).");
}

bool readBool(const base_buffer& buffer, const ValueSource& source) {
  const Number n = numberOf(buffer);
  long long value = 0;
  // Any number outside [0, 1], or with a fraction, is reported as "is neither 0 nor 1". "is not a
  // number" and the empty reason for non-numeric types are kept. Text "1.0" reads as true, and 2
  // is refused.
  const char* reason = integerOf<long long>(n, 0, 1, value);
  if (reason && n.kind != Number::None && std::string(reason) != "is not a number")
    reason = "is neither 0 nor 1";
  if (reason)
    refuseRead(buffer, source, "bool", reason);
  return value == 1;
}

long long readSigned(const base_buffer& buffer, const ValueSource& source, long long min, long long max,
                     const char* target) {
  // The common cases first: the buffer's own type, or a wider one.
  const DBType type = buffer.getRDBMSType();
  // This is a fast path. A value outside [min, max] falls through to integerOf, which supplies the
  // reason for the refusal.
  if (type == DB_INTEGER) {
    const int value = BufferAccess::imp<DataBufferImp<int, int>>(buffer).value();
    if (value >= min && value <= max)
      return value;
  } else if (type == DB_BIGINT) {
    const long long value = BufferAccess::imp<DataBufferImp<long long, long long>>(buffer).value();
    if (value >= min && value <= max)
      return value;
  }
  long long value = 0;
  if (const char* reason = integerOf<long long>(numberOf(buffer), min, max, value))
    refuseRead(buffer, source, target, reason);
  return value;
}

unsigned long long readUnsigned(const base_buffer& buffer, const ValueSource& source, unsigned long long max,
                                const char* target) {
  // With min 0, any negative value except "-0" is refused.
  unsigned long long value = 0;
  if (const char* reason = integerOf<unsigned long long>(numberOf(buffer), 0, max, value))
    refuseRead(buffer, source, target, reason);
  return value;
}

double readDouble(const base_buffer& buffer, const ValueSource& source) {
  const Number n = numberOf(buffer);
  switch (n.kind) {
  case Number::Real:
    return n.real;
  case Number::Integer: {
    double value = 0;
    // A BIGINT beyond ±2^53 is read only when its double is the same number.
    if (!exactDouble(n.integer, value))
      refuseRead(buffer, source, "double", "has more digits than a double holds");
    return value;
  }
  case Number::Text:
    // Decimal text becomes the nearest double, as asked for.
    if (!n.isDecimal)
      refuseRead(buffer, source, "double", "is not a number");
    // Decimal text becomes the nearest double without an exactness check.
    return parseDouble(n.decimal.text);
  default:
    refuseRead(buffer, source, "double", nullptr);
  }
}

float readFloat(const base_buffer& buffer, const ValueSource& source) {
  const Number n = numberOf(buffer);
  switch (n.kind) {
  case Number::Real: {
    const float value = static_cast<float>(n.real);
    // A double is refused when the float changes it. For example, 0.1 differs from float(0.1), and
    // a finite value beyond the float range turns into an infinity. Infinities and NaN pass
    // through unchanged.
    if (std::isfinite(n.real) && static_cast<double>(value) != n.real)
      refuseRead(buffer, source, "float", "has more digits than a float holds");
    return value;
  }
  case Number::Integer:
    if (n.integer < -exactFloatLimit || n.integer > exactFloatLimit)
      refuseRead(buffer, source, "float", "has more digits than a float holds");
    return static_cast<float>(n.integer);
  case Number::Text: {
    if (!n.isDecimal)
      refuseRead(buffer, source, "float", "is not a number");
    float value = 0;
    // Unlike the other kinds, text is rounded to the nearest float without an exactness check.
    std::from_chars(n.decimal.text.data(), n.decimal.text.data() + n.decimal.text.size(), value);
    return value;
  }
  default:
    refuseRead(buffer, source, "float", nullptr);
  }
}

std::string readString(const base_buffer& buffer, const ValueSource& source) {
  switch (buffer.getRDBMSType()) {
  case DB_INTEGER:
  case DB_BIGINT:
  case DB_DOUBLE:
  case DB_NUMBER: {
    const Number n = numberOf(buffer);
    // Integers are written out exactly. Doubles take the shortest text that reads back as the same
    // double, so 2.5 gives "2.5".
    return n.kind == Number::Integer ? std::to_string(n.integer) : shortestText(n.real, std::chars_format::general);
  }
  case DB_TIMESTAMP:
    // This reads the structure directly, not value(), so a date without seconds still reads as
    // text.
    return timestampText(BufferAccess::imp<TimestampBufferImp>(buffer).structure());
  case DB_BINARY:
  case DB_BLOB: {
    const Platform::Types::Binary& bytes = bytesOf(buffer);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  default:
    if (isText(buffer))
      return textOf(buffer);
    refuseRead(buffer, source, "std::string", nullptr);
  }
}

// The view points into the buffer's own string or bytes rather than a copy.
std::string_view readView(const base_buffer& buffer, const ValueSource& source) {
  if (isText(buffer))
    return textOf(buffer);
  if (isBinary(buffer)) {
    const Platform::Types::Binary& bytes = bytesOf(buffer);
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  refuseRead(buffer, source, "std::string_view", "has no text of its own (read it as std::string)");
}

Decimal readDecimal(const base_buffer& buffer, const ValueSource& source) {
  const Number n = numberOf(buffer);
  switch (n.kind) {
  case Number::Integer:
    return Decimal(n.integer);
  case Number::Real:
    // The shortest text that reads back as the same double: for a DECIMAL of
    // up to 15 digits, the number the server stores.
    if (!std::isfinite(n.real))
      refuseRead(buffer, source, "rdbms::Decimal", "is not a finite number");
    // Fixed notation avoids an exponent, so 1e20 becomes "100000000000000000000".
    return Decimal(shortestText(n.real, std::chars_format::fixed));
  case Number::Text:
    if (!n.isDecimal)
      refuseRead(buffer, source, "rdbms::Decimal", "is not a number");
    return Decimal(n.decimal.text);
  default:
    refuseRead(buffer, source, "rdbms::Decimal", nullptr);
  }
}

long long readInstant(const base_buffer& buffer, const ValueSource& source, const char* target) {
  if (buffer.getRDBMSType() != DB_TIMESTAMP)
    refuseRead(buffer, source, target, nullptr);
  // microseconds() fails for a stored date without seconds.
  return BufferAccess::imp<TimestampBufferImp>(buffer).microseconds();
}

long long readDuration(const base_buffer& buffer, const ValueSource& source, const char* target) {
  if (!isText(buffer))
    refuseRead(buffer, source, target, nullptr);
  long long micros = 0;
  if (!parseTimeText(textOf(buffer), micros))
    refuseRead(buffer, source, target, "is not a TIME text ([-]h:mm:ss[.ffffff])");
  return micros;
}

std::vector<unsigned char> readBytes(const base_buffer& buffer, const ValueSource& source) {
  if (isBinary(buffer)) {
    const Platform::Types::Binary& bytes = bytesOf(buffer);
    return std::vector<unsigned char>(bytes.data(), bytes.data() + bytes.size());
  }
  if (isText(buffer)) {
    const std::string& text = textOf(buffer);
    return std::vector<unsigned char>(text.begin(), text.end());
  }
  refuseRead(buffer, source, "std::vector<unsigned char>", nullptr);
}

Platform::Types::Binary readBinary(const base_buffer& buffer, const ValueSource& source) {
  if (isBinary(buffer))
    return bytesOf(buffer);
  if (isText(buffer)) {
    const std::string& text = textOf(buffer);
    // The text's bytes are taken as they are, with the size cast to unsigned int.
    return Platform::Types::Binary(text.data(), static_cast<unsigned int>(text.size()));
  }
  refuseRead(buffer, source, "Platform::Types::Binary", nullptr);
}

// ---- writes

namespace {

// Text that fits the buffer's declared characters (a fixed-width buffer would
// cut a longer text off, a variable one refuse it without naming the column).
void assignText(base_buffer& buffer, const ValueSource& source, std::string_view text, const char* from) {
  // Encrypted buffers skip this check. The count excludes UTF-8 continuation bytes (10xxxxxx), so
  // "héllo" is 6 bytes but 5 characters.
  if (!buffer.isEncrypted()) {
    const auto characters = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    const auto width = static_cast<std::size_t>(buffer.columnSize());
    if (characters > width)
      refuseWrite(buffer, source, from,
                  "has " + std::to_string(characters) + " characters, more than its " + std::to_string(width));
  }
  BufferAccess::imp<StringBufferBase>(buffer).assign(std::string(text));
}

// An exact integer into an integer or double buffer, or as text.
void storeInteger(base_buffer& buffer, const ValueSource& source, bool negative, unsigned long long magnitude,
                  const char* from) {
  switch (buffer.getRDBMSType()) {
  case DB_INTEGER: {
    long long value = 0;
    if (const char* reason = fitInteger<long long>(negative, magnitude, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max(), value))
      refuseWrite(buffer, source, from, reason);
    Buffer_t<int, int>{buffer} = static_cast<int>(value);
    return;
  }
  case DB_BIGINT: {
    long long value = 0;
    if (const char* reason = fitInteger<long long>(negative, magnitude, std::numeric_limits<long long>::min(),
                                                   std::numeric_limits<long long>::max(), value))
      refuseWrite(buffer, source, from, reason);
    Buffer_t<long long, long long>{buffer} = value;
    return;
  }
  case DB_DOUBLE:
  case DB_NUMBER: {
    // Magnitudes beyond 2^53 are refused, so every stored double is exactly the integer given.
    if (magnitude > static_cast<unsigned long long>(exactDoubleLimit))
      refuseWrite(buffer, source, from, "has more digits than a double holds");
    const double value = static_cast<double>(magnitude);
    Buffer_t<double, double>{buffer} = negative ? -value : value;
    return;
  }
  default:
    if (!isText(buffer))
      refuseWrite(buffer, source, from, nullptr);
    // The sign is written only for a nonzero magnitude, so "-0" becomes "0".
    assignText(buffer, source, (negative && magnitude != 0 ? "-" : "") + std::to_string(magnitude), from);
  }
}

} // namespace

void writeSigned(base_buffer& buffer, const ValueSource& source, long long value, const char* from) {
  const bool negative = value < 0;
  // Unsigned negation gives the magnitude, which also covers LLONG_MIN.
  storeInteger(buffer, source, negative,
               negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value), from);
}

void writeUnsigned(base_buffer& buffer, const ValueSource& source, unsigned long long value, const char* from) {
  storeInteger(buffer, source, false, value, from);
}

void writeDouble(base_buffer& buffer, const ValueSource& source, double value, const char* from) {
  switch (buffer.getRDBMSType()) {
  case DB_DOUBLE:
  case DB_NUMBER:
    // Doubles are stored unchanged, including infinities and NaN.
    Buffer_t<double, double>{buffer} = value;
    return;
  case DB_INTEGER:
  case DB_BIGINT: {
    if (!std::isfinite(value))
      refuseWrite(buffer, source, from, "is not a finite number");
    if (std::trunc(value) != value)
      refuseWrite(buffer, source, from, "has a fraction");
    // storeInteger then applies the INTEGER or BIGINT range.
    if (value <= -twoTo63 * 2 || value >= twoTo63 * 2)
      refuseWrite(buffer, source, from, "is out of its range");
    const bool negative = value < 0;
    storeInteger(buffer, source, negative, static_cast<unsigned long long>(negative ? -value : value), from);
    return;
  }
  default:
    if (!isText(buffer))
      refuseWrite(buffer, source, from, nullptr);
    if (!std::isfinite(value))
      refuseWrite(buffer, source, from, "is not a finite number");
    // Fixed notation keeps an exponent out of the text column.
    assignText(buffer, source, shortestText(value, std::chars_format::fixed), from);
  }
}

void writeText(base_buffer& buffer, const ValueSource& source, std::string_view value, const char* from) {
  if (isText(buffer)) {
    assignText(buffer, source, value, from);
    return;
  }
  if (isBinary(buffer)) {
    // Text goes into a binary buffer as its raw bytes.
    DBBlob{buffer} = Platform::Types::Binary(value.data(), static_cast<unsigned int>(value.size()));
    return;
  }
  DecimalText d;
  const DBType type = buffer.getRDBMSType();
  // Timestamp buffers and other types are refused.
  if (type != DB_INTEGER && type != DB_BIGINT && type != DB_DOUBLE && type != DB_NUMBER)
    refuseWrite(buffer, source, from, nullptr);
  if (!parseDecimal(value, d))
    refuseWrite(buffer, source, from, "is not a number");
  // Text goes through writeDecimal, so it meets the same exactness rules as a Decimal. The Decimal
  // constructor cannot fail here because the text has already been parsed.
  writeDecimal(buffer, source, Decimal(d.text));
}

void writeDecimal(base_buffer& buffer, const ValueSource& source, const Decimal& value) {
  const char* from = "rdbms::Decimal";
  DecimalText d;
  // The result is not checked, because every Decimal's text has passed parseDecimal or comes from
  // std::to_string.
  parseDecimal(value.text(), d);
  switch (buffer.getRDBMSType()) {
  case DB_DOUBLE:
  case DB_NUMBER:
    // The decimal is rounded to the nearest double without an exactness check.
    Buffer_t<double, double>{buffer} = parseDouble(d.text);
    return;
  case DB_INTEGER:
  case DB_BIGINT: {
    if (!allZeros(d.fraction))
      refuseWrite(buffer, source, from, "has a fraction");
    unsigned long long magnitude = 0;
    if (!magnitudeOf(d.whole, magnitude))
      refuseWrite(buffer, source, from, "is out of its range");
    storeInteger(buffer, source, d.negative, magnitude, from);
    return;
  }
  default:
    if (!isText(buffer))
      refuseWrite(buffer, source, from, nullptr);
    assignText(buffer, source, value.text(), from);
  }
}

void writeInstant(base_buffer& buffer, const ValueSource& source, long long microseconds) {
  if (buffer.getRDBMSType() != DB_TIMESTAMP)
    refuseWrite(buffer, source, "std::chrono::system_clock time point", nullptr);
  // setMicroseconds refuses instants outside the years 1 to 9999.
  Buffer_t<tagTIMESTAMP_STRUCT, long>{buffer}.setMicroseconds(microseconds);
}

void writeDuration(base_buffer& buffer, const ValueSource& source, long long microseconds) {
  if (!isText(buffer))
    refuseWrite(buffer, source, "std::chrono::duration", nullptr);
  assignText(buffer, source, durationText(microseconds), "std::chrono::duration");
}

void writeBytes(base_buffer& buffer, const ValueSource& source, const unsigned char* bytes, std::size_t size,
                const char* from) {
  if (isBinary(buffer)) {
    DBBlob{buffer} = Platform::Types::Binary(bytes, static_cast<unsigned int>(size));
    return;
  }
  if (!isText(buffer))
    refuseWrite(buffer, source, from, nullptr);
  assignText(buffer, source, std::string_view(reinterpret_cast<const char*>(bytes), size), from);
}

void refuseParameter(unsigned long long value) {
  processError(RDBMS_GENERAL_ERROR, "[ASSession]: the parameter " + std::to_string(value) +
                                        " is beyond the largest BIGINT value, 9223372036854775807.");
}

// Produces text that parseTimeText reads back. -3020399500000 gives "-838:59:59.500000", and 5
// hours gives "05:00:00". A nonzero fraction always has six digits.
std::string durationText(long long microseconds) {
  const bool negative = microseconds < 0;
  unsigned long long rest =
      negative ? 0ULL - static_cast<unsigned long long>(microseconds) : static_cast<unsigned long long>(microseconds);
  const unsigned long long fraction = rest % 1000000;
  rest /= 1000000;
  char text[48];
  int length = std::snprintf(text, sizeof text, "%s%02llu:%02llu:%02llu", negative ? "-" : "", rest / 3600,
                             rest / 60 % 60, rest % 60);
  if (fraction != 0)
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ".%06llu", fraction);
  // length covers both snprintf parts, the fraction included.
  return std::string(text, static_cast<std::size_t>(length));
}

} // namespace detail

} // namespace rdbms
