#include "rdbms/odbc/detail/IntegerText.h"

namespace rdbms {
namespace detail {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number taken apart: sign, the digits of its whole part without
// leading zeros (empty for zero), and whether any digit after the point is not zero.
struct Decimal {
  bool negative = false;
  std::string whole;
  bool fraction = false;
};

// False for a text that is no number.
bool parse(const std::string& text, Decimal& out) {
  std::size_t i = 0, end = text.size();
  while (i < end && text[i] == ' ')
    ++i;
  while (end > i && text[end - 1] == ' ')
    --end;
  if (i < end && (text[i] == '+' || text[i] == '-'))
    out.negative = text[i++] == '-';
  std::string digits; // all mantissa digits, the point removed
  long pointAt = -1;  // digits before the point
  for (; i < end && (isDigit(text[i]) || text[i] == '.'); ++i) {
    if (text[i] == '.') {
      if (pointAt >= 0)
        return false;
      pointAt = static_cast<long>(digits.size());
    } else {
      digits += text[i];
    }
  }
  if (digits.empty())
    return false;
  if (pointAt < 0)
    pointAt = static_cast<long>(digits.size());
  long exponent = 0;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < end && (text[i] == '+' || text[i] == '-'))
      negativeExponent = text[i++] == '-';
    if (i == end)
      return false;
    for (; i < end && isDigit(text[i]); ++i)
      if (exponent < 100000) // beyond any integer buffer either way
        exponent = exponent * 10 + (text[i] - '0');
    if (negativeExponent)
      exponent = -exponent;
  }
  if (i != end)
    return false;

  // Leading zeros say nothing; the point keeps its place among the others.
  const std::size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos)
    return true; // zero
  digits.erase(0, lead);
  // The point moves by the exponent; digits it passes change sides.
  const long point = pointAt - static_cast<long>(lead) + exponent;
  if (point <= 0) {
    out.fraction = true;
  } else if (point > 30) {
    out.whole.assign(30, '9'); // more digits than any 64-bit value has
  } else if (point >= static_cast<long>(digits.size())) {
    out.whole = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out.whole = digits.substr(0, static_cast<std::size_t>(point));
    out.fraction = digits.find_first_not_of('0', static_cast<std::size_t>(point)) != std::string::npos;
  }
  return true;
}

// The whole part as a magnitude; false when it has more than 64 bits.
bool magnitudeOf(const std::string& whole, std::uint64_t& magnitude) {
  if (whole.size() > 20)
    return false;
  magnitude = 0;
  for (char c : whole) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (UINT64_MAX - digit) / 10)
      return false;
    magnitude = magnitude * 10 + digit;
  }
  return true;
}

} // namespace

IntegerFit integerFit(const std::string& text, int bits, bool isUnsigned, std::uint64_t stored) {
  Decimal value;
  std::uint64_t magnitude = 0;
  if (!parse(text, value))
    return IntegerFit::NotANumber;
  if (!magnitudeOf(value.whole, magnitude))
    return IntegerFit::OutOfRange;
  const bool negative = value.negative && magnitude != 0;

  // The range of the buffer, as the largest magnitudes on either side.
  const std::uint64_t top = bits >= 64 ? UINT64_MAX : (std::uint64_t(1) << bits) - 1;
  const std::uint64_t maxPositive = isUnsigned ? top : top >> 1;
  const std::uint64_t maxNegative = isUnsigned ? 0 : (top >> 1) + 1;
  if (negative ? magnitude > maxNegative : magnitude > maxPositive)
    return IntegerFit::OutOfRange;
  if (value.fraction)
    return IntegerFit::Fraction;

  // What the buffer holds, as sign and magnitude.
  const std::uint64_t bitsHeld = stored & top;
  const bool storedNegative = !isUnsigned && (bitsHeld >> (bits - 1)) != 0;
  const std::uint64_t storedMagnitude = storedNegative ? ((~bitsHeld & top) + 1) : bitsHeld;
  return storedNegative == negative && storedMagnitude == magnitude ? IntegerFit::Exact : IntegerFit::OutOfRange;
}

} // namespace detail
} // namespace rdbms
