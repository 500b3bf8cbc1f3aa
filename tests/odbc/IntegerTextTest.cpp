// Comparing the integer a driver wrote into a buffer with the value's text; no server needed.

#include "rdbms/odbc/detail/IntegerText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using rdbms::detail::IntegerFit;
using rdbms::detail::integerFit;

// The bits a driver leaves in a buffer for a value, zero-extended.
std::uint64_t int32Bits(std::int32_t value) { return static_cast<std::uint32_t>(value); }
// Only int32Bits zero-extends: int32Bits(-1) gives 4294967295, while int64Bits keeps every bit of
// a negative value, so int64Bits(-2) gives 2^64 - 2.
std::uint64_t int64Bits(std::int64_t value) { return static_cast<std::uint64_t>(value); }

// Each case gives the value's text, the buffer's width and signedness, and the bits found in it.
// The expected result is Exact when the bits equal the text's value, and Fraction when the text
// has a fraction and the bits hold it cut or rounded. It is OutOfRange when the value is beyond
// the buffer or the bits disagree with an in-range value, and NotANumber for text that is not a
// single number.
TEST(IntegerFit, TellsAnExactValueFromACutOne) {
  const struct {
    const char* text;
    // Buffer width, 32 or 64 in every case.
    int bits;
    // Decides how the same bits are read: 0xFFFFFFFF is Exact for "4294967295" in an unsigned
    // buffer, while "-1" in an unsigned buffer is OutOfRange.
    bool isUnsigned;
    std::uint64_t stored;
    IntegerFit fit;
  } cases[] = {
      {"19", 32, false, int32Bits(19), IntegerFit::Exact},
      {"19.00", 32, false, int32Bits(19), IntegerFit::Exact},
      {" 42 ", 32, false, int32Bits(42), IntegerFit::Exact},
      {"+7", 32, false, int32Bits(7), IntegerFit::Exact},
      {"-0", 32, false, int32Bits(0), IntegerFit::Exact},
      {"0.000", 64, false, int64Bits(0), IntegerFit::Exact},
      {"1.5e1", 32, false, int32Bits(15), IntegerFit::Exact},
      {"1500e-2", 32, false, int32Bits(15), IntegerFit::Exact},
      {"-2147483648", 32, false, int32Bits(INT32_MIN), IntegerFit::Exact},
      {"2147483647", 32, false, int32Bits(INT32_MAX), IntegerFit::Exact},
      {"4294967295", 32, true, int32Bits(-1), IntegerFit::Exact},
      {"-9223372036854775808", 64, false, int64Bits(INT64_MIN), IntegerFit::Exact},
      {"18446744073709551615", 64, true, UINT64_MAX, IntegerFit::Exact},
      {"000000000000000000000000000000000000012", 32, false, int32Bits(12), IntegerFit::Exact},
      // A fraction within the range.
      {"19.99", 32, false, int32Bits(19), IntegerFit::Fraction},
      {"19.99", 32, false, int32Bits(20), IntegerFit::Fraction}, // rounded instead of cut
      {"-2.5", 64, false, int64Bits(-2), IntegerFit::Fraction},
      {"-0.5", 32, true, int32Bits(0), IntegerFit::Fraction},
      {"2.5e0", 64, false, int64Bits(2), IntegerFit::Fraction},
      {"1e-30", 64, false, int64Bits(0), IntegerFit::Fraction},
      // Beyond the buffer.
      {"2147483648", 32, false, int32Bits(INT32_MAX), IntegerFit::OutOfRange},
      {"-2147483649", 32, false, int32Bits(INT32_MIN), IntegerFit::OutOfRange},
      {"3000000000", 32, false, int32Bits(-1294967296), IntegerFit::OutOfRange},
      {"-1", 32, true, int32Bits(-1), IntegerFit::OutOfRange},
      {"9999999999999999999", 64, false, int64Bits(INT64_MAX), IntegerFit::OutOfRange},
      {"9223372036854775808", 64, false, int64Bits(INT64_MAX), IntegerFit::OutOfRange},
      {"18446744073709551616", 64, true, UINT64_MAX, IntegerFit::OutOfRange},
      {"1e30", 64, false, int64Bits(INT64_MIN), IntegerFit::OutOfRange},
      {"1e99999999999", 64, false, 0, IntegerFit::OutOfRange},
      {"123456789012345678901234567890.5", 64, false, 0, IntegerFit::OutOfRange},
      // In range but not what the buffer holds.
      {"5", 32, false, int32Bits(6), IntegerFit::OutOfRange},
      {"-5", 32, false, int32Bits(5), IntegerFit::OutOfRange},
      // Not a number at all.
      {"abc", 32, false, 0, IntegerFit::NotANumber},
      {"", 32, false, 0, IntegerFit::NotANumber},
      {"1.2.3", 32, false, 0, IntegerFit::NotANumber},
      {"1e", 32, false, 0, IntegerFit::NotANumber},
      {"12abc", 32, false, 0, IntegerFit::NotANumber},
      {".", 32, false, 0, IntegerFit::NotANumber},
  };
  // The message names the text, width and signedness, since several cases share a text, such as
  // the two cases of "19.99".
  for (const auto& c : cases)
    EXPECT_EQ(integerFit(c.text, c.bits, c.isUnsigned, c.stored), c.fit)
        << "\"" << c.text << "\" in " << c.bits << (c.isUnsigned ? " bits unsigned" : " bits");
}

} // namespace
