// Typed reads and writes of buffers: which conversions give the value exactly,
// which are refused and with what message, and NULL both ways.

#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "rdbms/buffers/TypedValues.h"
#include "tests/buffers/BufferTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace rdbms;
using buffer_test::errorOf;
using std::chrono::microseconds;
using std::chrono::seconds;
using Micros = std::chrono::time_point<std::chrono::system_clock, microseconds>;
using Seconds = std::chrono::time_point<std::chrono::system_clock, seconds>;

// Renders a read value as text so every case can compare against one string. if constexpr picks a
// single branch per T at compile time, so each branch only has to compile for its own type. bool
// is tested first because a stream would print it as 1 or 0. A byte vector becomes its raw
// characters, and a duration or time point becomes its tick count. Floating point goes through
// std::to_string, so expected doubles in the tables are written with std::to_string as well.
template <class T> std::string shown(const T& value) {
  std::ostringstream out;
  if constexpr (std::is_same<T, bool>::value)
    out << (value ? "true" : "false");
  else if constexpr (std::is_same<T, std::vector<unsigned char>>::value)
    out << std::string(value.begin(), value.end());
  else if constexpr (detail::IsDuration<T>::value)
    out << value.count();
  else if constexpr (detail::IsTimePoint<T>::value)
    out << value.time_since_epoch().count();
  else if constexpr (std::is_floating_point<T>::value)
    out << std::to_string(value);
  else
    out << value;
  return out.str();
}

// The value read as T, shown as text, or the failure's message.
template <class T> std::function<std::string()> read(const base_buffer& buffer) {
  // The closure captures its own base_buffer by value. Arguments such as DBInt(7) are temporaries
  // that end with the full expression, and the read only runs later, in the loop over the cases.
  return [buffer] {
    std::string result;
    // errorOf returns "no error" when the lambda completes, or else the thrown message. The result
    // is therefore either the shown value or the failure text, whichever the table expects.
    const std::string error = errorOf([&] { result = shown(*buffer.get<T>()); });
    return error == "no error" ? result : error;
  };
}

// Shorthand for a variable-length text buffer holding the given string.
DBVStr text(const std::string& value) { return DBVStr(value); }

// Builds a timestamp from microseconds since 1970 UTC, keeping the fraction. For example,
// 1709208000250000 gives 2024-02-29 12:00:00 with a fraction of 250000000.
DBTimestamp instant(long long micros) {
  DBTimestamp t;
  t.setMicroseconds(micros);
  return t;
}

// The length comes from the string's size, so an embedded byte such as the \x01 in "a\x01z" is
// kept, giving three bytes.
DBBlob bytes(const std::string& value) {
  return DBBlob(Platform::Types::Binary(value.data(), static_cast<unsigned int>(value.size())));
}

// Shared reason text for every refusal of a value with a fraction.
const char* const fraction = "has a fraction";
// Builds the expected refusal. For example, refused("an INTEGER", "short", "is out of its range")
// gives "[TypedValue]: an INTEGER value cannot be read as short: the value is out of its range.".
// Without a reason the message ends right after the target, as in "...cannot be read as int.".
std::string refused(const char* source, const char* target, const char* reason = nullptr) {
  std::string message = std::string("[TypedValue]: ") + source + " value cannot be read as " + target;
  if (reason)
    message += std::string(": the value ") + reason;
  return message + ".";
}

// Each case pairs a deferred read with its expected text. The reads show that a conversion
// succeeds only when the target holds the value exactly, and that everything else fails with a
// message naming source, target and reason.
TEST(TypedValues, ReadsWhatTheTargetHoldsExactlyAndRefusesTheRest) {
  // A fixed-width text of five holding "42". Its case shows that the blank padding does not stop
  // it from being read as the number 42.
  DBStr padded(5);
  padded = "42";
  // 2^53 + 1 is the smallest positive integer a double cannot represent, so reading it as double
  // must be refused rather than rounded.
  const long long bigBeyondDouble = (1LL << 53) + 1;
  const long long instantMicros = 1709208000250000; // 2024-02-29 12:00:00.25 UTC
  struct Case {
    const char* what;
    // Built by read<T>, so the conversion runs only when the loop calls it.
    std::function<std::string()> read;
    std::string expected;
  } cases[] = {
      // Integers: wider always, narrower when the value fits.
      {"INTEGER as long long", read<long long>(DBInt(7)), "7"},
      {"INTEGER as short", read<short>(DBInt(-7)), "-7"},
      {"INTEGER as short, too large", read<short>(DBInt(70000)), refused("an INTEGER", "short", "is out of its range")},
      {"negative INTEGER as unsigned int", read<unsigned int>(DBInt(-1)),
       refused("an INTEGER", "unsigned int", "is out of its range")},
      {"BIGINT that fits as int", read<int>(DBBigInt(5)), "5"},
      {"BIGINT beyond int", read<int>(DBBigInt(1LL << 40)), refused("a BIGINT", "int", "is out of its range")},
      {"the smallest BIGINT", read<long long>(DBBigInt(LLONG_MIN)), std::to_string(LLONG_MIN)},
      {"the smallest BIGINT as unsigned long long", read<unsigned long long>(DBBigInt(LLONG_MIN)),
       refused("a BIGINT", "unsigned long long", "is out of its range")},
      {"INTEGER 1 as bool", read<bool>(DBInt(1)), "true"},
      {"INTEGER 7 as bool", read<bool>(DBInt(7)), refused("an INTEGER", "bool", "is neither 0 nor 1")},
      // Doubles: the same number or nothing.
      {"INTEGER as double", read<double>(DBInt(INT_MIN)), std::to_string(double(INT_MIN))},
      {"BIGINT of 2^53 + 1 as double", read<double>(DBBigInt(bigBeyondDouble)),
       refused("a BIGINT", "double", "has more digits than a double holds")},
      {"whole DOUBLE as int", read<int>(DBDouble(3.0)), "3"},
      {"DOUBLE with a fraction as int", read<int>(DBDouble(2.5)), refused("a DOUBLE", "int", fraction)},
      {"huge DOUBLE as long long", read<long long>(DBDouble(1e300)),
       refused("a DOUBLE", "long long", "is out of its range")},
      {"NaN as int", read<int>(DBDouble(std::nan(""))), refused("a DOUBLE", "int", "is not a finite number")},
      {"DOUBLE 2.5 as float", read<float>(DBDouble(2.5)), std::to_string(2.5f)},
      {"DOUBLE 0.1 as float", read<float>(DBDouble(0.1)),
       refused("a DOUBLE", "float", "has more digits than a float holds")},
      // Text: a number written exactly, a TIME, or the text itself.
      {"text 42 as int", read<int>(text("42")), "42"},
      {"fixed-width text 42 (blank-padded) as int", read<int>(padded), "42"},
      {"text 12.000 as int", read<int>(text("12.000")), "12"},
      {"text -12.50 as int", read<int>(text("-12.50")), refused("a text", "int", fraction)},
      {"text -12.50 as double", read<double>(text("-12.50")), std::to_string(-12.5)},
      {"text -12.50 as Decimal", read<Decimal>(text("-12.50")), "-12.50"},
      {"text abc as int", read<int>(text("abc")), refused("a text", "int", "is not a number")},
      {"text 1e3 as int", read<int>(text("1e3")), refused("a text", "int", "is not a number")},
      {"text of 20 digits as long long", read<long long>(text("99999999999999999999")),
       refused("a text", "long long", "is out of its range")},
      {"text as string_view", read<std::string_view>(text("abc")), "abc"},
      {"TIME text as microseconds", read<microseconds>(text("12:30:15.25")), "45015250000"},
      {"negative TIME beyond a day", read<microseconds>(text("-838:59:59.999999")), "-3020399999999"},
      {"TIME text with a fraction as seconds", read<seconds>(text("12:30:15.25")),
       refused("a text", "std::chrono::duration", "has a fraction that it cannot hold")},
      {"TIME text as minutes", read<std::chrono::minutes>(text("01:30:00")), "90"},
      {"other text as a duration", read<microseconds>(text("12:3")),
       refused("a text", "std::chrono::duration", "is not a TIME text ([-]h:mm:ss[.ffffff])")},
      // Everything has a text, but only text and bytes a view of their own.
      {"INTEGER as string", read<std::string>(DBInt(-7)), "-7"},
      {"DOUBLE as string", read<std::string>(DBDouble(0.1)), "0.1"},
      {"TIMESTAMP as string", read<std::string>(instant(instantMicros)), "2024-02-29 12:00:00.250000"},
      {"INTEGER as string_view", read<std::string_view>(DBInt(7)),
       refused("an INTEGER", "std::string_view", "has no text of its own (read it as std::string)")},
      {"DOUBLE 0.1 as Decimal", read<Decimal>(DBDouble(0.1)), "0.1"},
      {"BIGINT as Decimal", read<Decimal>(DBBigInt(LLONG_MAX)), std::to_string(LLONG_MAX)},
      // Timestamps: a time point of the system clock, exactly.
      {"TIMESTAMP as a microsecond time point", read<Micros>(instant(instantMicros)), std::to_string(instantMicros)},
      {"TIMESTAMP with a fraction as a second time point", read<Seconds>(instant(instantMicros)),
       refused("a TIMESTAMP", "std::chrono::system_clock time point", "has a fraction that it cannot hold")},
      {"TIMESTAMP of the year 1 as a nanosecond time point",
       read<std::chrono::system_clock::time_point>(instant(-62135596800000000)),
       refused("a TIMESTAMP", "std::chrono::system_clock time point", "is out of its range")},
      {"TIMESTAMP as int", read<int>(instant(0)), refused("a TIMESTAMP", "int")},
      {"INTEGER as a time point", read<Micros>(DBInt(0)),
       refused("an INTEGER", "std::chrono::system_clock time point")},
      // Bytes.
      {"BINARY as bytes", read<std::vector<unsigned char>>(bytes("a\x01z")), "a\x01z"},
      {"BINARY as string", read<std::string>(bytes("xy")), "xy"},
      {"BINARY as int", read<int>(bytes("xy")), refused("a BINARY", "int")},
  };
  // c.what labels a failing case, since all cases share one assertion.
  for (const auto& c : cases)
    EXPECT_EQ(c.read(), c.expected) << c.what;
}

TEST(TypedValues, FailuresNameTheColumnAndItsType) {
  // The buffer is VARCHAR but the column's SQL type is DECIMAL. The message shows the SQL type's
  // name, DECIMAL, not the buffer's.
  const ASField total(DBVStr(std::string("12.5")), ColumnDescription{"total", DBTypePair{DB_VARCHAR, SQL_DECIMAL}});
  EXPECT_EQ(errorOf([&] { total.get<int>(); }),
            "[TypedValue]: column \"total\" (DECIMAL) cannot be read as int: the value has a fraction.");
  // Unlike int, double accepts 12.5 from this column.
  EXPECT_EQ(*total.get<double>(), 12.5) << "a decimal is read as the nearest double on request";
  // The error names the column as the other failures raised on behalf of one do; a bare buffer names none.
  const auto columnOf = [](const std::function<void()>& read) {
    try {
      read();
    } catch (const ASError& e) {
      return e.column() + " " + std::to_string(e.columnType()) + " " + std::to_string(e.columnSqlType());
    }
    return std::string("no error");
  };
  // as<int> on the value with a fraction throws an ASError that carries the column's name, buffer
  // type and SQL type.
  EXPECT_EQ(columnOf([&] { total.as<int>(); }),
            "total " + std::to_string(DB_VARCHAR) + " " + std::to_string(SQL_DECIMAL));
  // A NULL read through as without a fallback also throws, and names the column.
  EXPECT_EQ(columnOf([&] {
              ASField(DBInt(), ColumnDescription{"id", DBTypePair{DB_INTEGER, SQL_INTEGER}}).as<int>();
            }),
            "id " + std::to_string(DB_INTEGER) + " " + std::to_string(SQL_INTEGER))
      << "NULL";
  // A bare buffer has no description: an empty name and 0 for both type codes, hence " 0 0".
  EXPECT_EQ(columnOf([] { DBVStr(std::string("x")).as<int>(); }), " 0 0");
  // The column is named after its SQL type TIME, which the message shows.
  const ASField length(DBVStr(std::string("x")), ColumnDescription{"length", DBTypePair{DB_VARCHAR, SQL_TYPE_TIME}});
  EXPECT_EQ(errorOf([&] { length.get<microseconds>(); }),
            "[TypedValue]: column \"length\" (TIME) cannot be read as std::chrono::duration: the value is not a TIME "
            "text ([-]h:mm:ss[.ffffff]).");
  // Writes are checked too: set on a named BIGINT column reports "cannot take" with the source
  // type.
  ASField count(DBBigInt(), ColumnDescription{"n", DBTypePair{DB_BIGINT, SQL_BIGINT}});
  EXPECT_EQ(errorOf([&] { count.set(std::string("many")); }),
            "[TypedValue]: column \"n\" (BIGINT) cannot take std::string: the value is not a number.");
}

TEST(TypedValues, NullIsAnEmptyOptionalBothWays) {
  DBInt id;
  // NULL gives an empty optional for any target type. The std::string case shows that no
  // conversion is attempted.
  EXPECT_FALSE(id.get<int>().has_value());
  EXPECT_FALSE(id.get<std::string>().has_value()) << "NULL needs no conversion";
  EXPECT_EQ(id.as<long long>(-1), -1);
  EXPECT_EQ(errorOf([&] { id.as<int>(); }), "[TypedValue]: the value is NULL, which int cannot hold; read it as an "
                                            "optional (get) or with a fallback (as).");
  // Reading through a named field puts the column name in place of "the value".
  const ASField named(id, ColumnDescription{"id", DBTypePair{DB_INTEGER, SQL_INTEGER}});
  EXPECT_EQ(errorOf([&] { named.as<int>(); }), "[TypedValue]: column \"id\" is NULL, which int cannot hold; read it "
                                               "as an optional (get) or with a fallback (as).");

  id.set(5);
  EXPECT_EQ(id.as<int>(), 5);
  // An empty optional makes the buffer NULL, and an engaged one writes its value, even of a wider
  // type (long long into INTEGER).
  id.set(std::optional<int>());
  EXPECT_TRUE(id.IsNull());
  id.set(std::optional<long long>(6));
  EXPECT_EQ(id.value(), 6);
  // std::nullopt alone is accepted as NULL as well.
  id.set(std::nullopt);
  EXPECT_TRUE(id.IsNull());
  EXPECT_EQ(id.as<int>(8), 8) << "a fallback only for NULL";

  // The typed handles take optionals too.
  DBDouble price(1.5);
  // The typed handles' assignment operators take optionals of their own value type, with empty
  // meaning NULL.
  price = std::optional<double>();
  EXPECT_TRUE(price.IsNull());
  price = std::optional<double>(2.5);
  EXPECT_EQ(price.value(), 2.5);
  DBVStr name(10);
  name = std::optional<std::string>("Ada");
  EXPECT_EQ(name.value(), "Ada");
  name = std::nullopt;
  EXPECT_TRUE(name.IsNull());
  DBTimestamp born(0);
  // A timestamp takes an optional microsecond time point.
  born = std::optional<Micros>();
  EXPECT_TRUE(born.IsNull());
  DBBlob photo(0);
  photo = std::optional<Platform::Types::Binary>(Platform::Types::Binary(3));
  EXPECT_EQ(photo.value().size(), 3u);
  photo = std::nullopt;
  EXPECT_TRUE(photo.IsNull());
}

TEST(TypedValues, WritesConvertOnlyExactly) {
  struct Case {
    const char* what;
    // Each case owns a buffer held as base_buffer, so the generic set is the only write path
    // tested.
    base_buffer buffer;
    std::function<void(base_buffer&)> write;
    // Also covers "äöü" in DBVStr(3): a width of three counts characters, so six bytes fit.
    // DBStr(3) instead refuses "abcd" rather than cut it.
    std::string expected; // the value as std::string, or the failure
  } cases[] = {
      {"long long into INTEGER", DBInt(), [](base_buffer& b) { b.set(-5LL); }, "-5"},
      {"long long beyond INTEGER", DBInt(), [](base_buffer& b) { b.set(1LL << 40); },
       "[TypedValue]: an INTEGER buffer cannot take long long: the value is out of its range."},
      {"unsigned beyond BIGINT", DBBigInt(), [](base_buffer& b) { b.set(ULLONG_MAX); },
       "[TypedValue]: a BIGINT buffer cannot take unsigned long long: the value is out of its range."},
      {"whole double into INTEGER", DBInt(), [](base_buffer& b) { b.set(2.0); }, "2"},
      {"double with a fraction into INTEGER", DBInt(), [](base_buffer& b) { b.set(2.5); },
       "[TypedValue]: an INTEGER buffer cannot take double: the value has a fraction."},
      {"int into DOUBLE", DBDouble(), [](base_buffer& b) { b.set(3); }, "3"},
      {"int into text", DBVStr(10), [](base_buffer& b) { b.set(42); }, "42"},
      {"string_view into text", DBVStr(10), [](base_buffer& b) { b.set(std::string_view("abc")); }, "abc"},
      {"C string into text", DBVStr(10), [](base_buffer& b) { b.set("abc"); }, "abc"},
      {"text of three characters in six bytes into three", DBVStr(3), [](base_buffer& b) { b.set("äöü"); }, "äöü"},
      {"text longer than a fixed width, which would cut it", DBStr(3), [](base_buffer& b) { b.set("abcd"); },
       "[TypedValue]: a text buffer cannot take const char*: the value has 4 characters, more than its 3."},
      {"number text into BIGINT", DBBigInt(), [](base_buffer& b) { b.set("-9000000000"); }, "-9000000000"},
      {"Decimal into text keeps its digits", DBVStr(10), [](base_buffer& b) { b.set(Decimal("1.50")); }, "1.50"},
      {"Decimal with a fraction into INTEGER", DBInt(), [](base_buffer& b) { b.set(Decimal("1.50")); },
       "[TypedValue]: an INTEGER buffer cannot take rdbms::Decimal: the value has a fraction."},
      {"duration into text, as TIME", DBVStr(20),
       [](base_buffer& b) { b.set(-(std::chrono::hours(100) + microseconds(5))); }, "-100:00:00.000005"},
      {"time point into a timestamp, microseconds kept", DBTimestamp(),
       [](base_buffer& b) { b.set(Micros(microseconds(1709208000250001))); }, "2024-02-29 12:00:00.250001"},
      {"nanosecond time point, rounded down", DBTimestamp(),
       [](base_buffer& b) { b.set(std::chrono::system_clock::time_point(std::chrono::nanoseconds(-1))); },
       "1969-12-31 23:59:59.999999"},
      {"time point into INTEGER", DBInt(), [](base_buffer& b) { b.set(Micros()); },
       "[TypedValue]: an INTEGER buffer cannot take std::chrono::system_clock time point."},
      {"bytes into BINARY", DBBlob(0),
       [](base_buffer& b) {
         // Bytes stored in BINARY are read back through std::string as the same characters.
         b.set(std::vector<unsigned char>{'o', 'k'});
       },
       "ok"},
  };
  // Not const, because write changes c.buffer.
  for (auto& c : cases) {
    std::string got;
    // The write and the read-back share one errorOf, so a failure in either lands in error. The
    // assertion then compares either the read text or the message.
    const std::string error = errorOf([&] {
      c.write(c.buffer);
      got = c.buffer.as<std::string>();
    });
    EXPECT_EQ(error == "no error" ? got : error, c.expected) << c.what;
  }

  // Assignment on the typed handles.
  DBTimestamp at;
  // One microsecond before 1970 is stored as 1969-12-31 23:59:59 with a fraction of 999999000. It
  // reads back as exactly -1.
  at = Micros(microseconds(-1));
  EXPECT_EQ(at.microseconds(), -1);
  DBVStr name(10);
  const std::string whole = "Ada Lovelace";
  // The view points into "Ada Lovelace" with no terminator after "Ada". The assignment must use
  // the view's length, or the whole name would be stored.
  name = std::string_view(whole).substr(0, 3);
  EXPECT_EQ(name.value(), "Ada");
  // A plain C string is accepted by the same handle.
  name = "Grace";
  EXPECT_EQ(name.value(), "Grace");
}

TEST(TypedValues, DecimalsKeepTheirTextAndCompareByValue) {
  // The text is kept verbatim, leading zeros, sign and trailing zeros included.
  EXPECT_EQ(Decimal("-0012.500").text(), "-0012.500");
  EXPECT_EQ(Decimal("12.5"), Decimal("0012.500"));
  EXPECT_EQ(Decimal("-0.0"), Decimal(0));
  EXPECT_NE(Decimal("1.5"), Decimal("-1.5"));
  // Each form is rejected: empty, a lone minus, a trailing point, a leading point, an exponent, a
  // plus sign, a comma and a leading blank. Only digits with an optional minus and an inner point
  // pass.
  for (const char* bad : {"", "-", "1.", ".5", "1e5", "+1", "1,5", " 1"})
    EXPECT_EQ(errorOf([&] { Decimal{std::string_view(bad)}; }),
              "[Decimal]: the text is not a decimal number (digits, with an optional minus sign and decimal point).")
        << bad;
}

// How the arguments of one-call statements travel: the kind of buffer each
// needs, and NULL of a type or of none.
TEST(TypedValues, ParametersTakeTheBufferOfTheirType) {
  using P = detail::Parameter;
  // A parameter refers to the caller's text and bytes, which live as long as the call.
  const std::string y = "y";
  // Declared before the table so the parameters built from them still refer to live objects when
  // the loop runs.
  const Decimal money("1.50");
  const std::vector<unsigned char> b{'b'};
  struct Case {
    const char* what;
    P p;
    // The kind of buffer the parameter will need. The cases show that int and bool map to Integer,
    // while unsigned int and long long map to BigInteger. An empty optional keeps its type's kind,
    // but std::nullopt and a null C string become Untyped.
    P::Kind kind;
    bool null;
    // What textValue gives. It is empty for the numeric and time point kinds, and a duration
    // becomes TIME text, so minutes(-90) gives "-01:30:00".
    std::string text;
  } cases[] = {
      {"int", detail::parameter(7), P::Integer, false, ""},
      {"bool", detail::parameter(true), P::Integer, false, ""},
      {"unsigned int", detail::parameter(7u), P::BigInteger, false, ""},
      {"long long", detail::parameter(7LL), P::BigInteger, false, ""},
      {"double", detail::parameter(0.5), P::Real, false, ""},
      {"C string", detail::parameter("x"), P::Text, false, "x"},
      {"std::string", detail::parameter(y), P::Text, false, "y"},
      {"Decimal", detail::parameter(money), P::Text, false, "1.50"},
      {"duration", detail::parameter(std::chrono::minutes(-90)), P::Text, false, "-01:30:00"},
      {"time point", detail::parameter(Micros(microseconds(5))), P::Instant, false, ""},
      {"bytes", detail::parameter(b), P::Bytes, false, "b"},
      {"empty optional", detail::parameter(std::optional<double>()), P::Real, true, ""},
      {"std::nullopt", detail::parameter(std::nullopt), P::Untyped, true, ""},
      {"null C string", detail::parameter(static_cast<const char*>(nullptr)), P::Untyped, true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.p.kind, c.kind) << c.what;
    EXPECT_EQ(c.p.null, c.null) << c.what;
    EXPECT_EQ(std::string(c.p.textValue()), c.text) << c.what;
  }
  // A time point parameter carries microseconds since 1970 in integer, so 5 µs gives 5.
  EXPECT_EQ(detail::parameter(Micros(microseconds(5))).integer, 5);
  // An unsigned value above LLONG_MAX is refused when the parameter is built, and the message
  // gives both numbers.
  EXPECT_EQ(errorOf([] { detail::parameter(ULLONG_MAX); }),
            "[ASSession]: the parameter 18446744073709551615 is beyond the largest BIGINT value, 9223372036854775807.");
}

} // namespace
