#pragma once
// Internal: telling whether the integer a driver wrote into a result buffer is
// the column's value, by comparing it with the value's text. Used when the
// driver warns of a truncation without saying which column it cut. Not part of
// the installed interface.

#include "rdbms/platform/Export.h"

#include <cstdint>
#include <string>

namespace rdbms {
namespace detail {

enum class IntegerFit {
  Exact,      // the buffer holds the value
  Fraction,   // the value lies within the buffer's range but has a fraction
  OutOfRange, // the value's whole part does not fit the buffer
  NotANumber, // the text is no number (text converted by the driver)
};

// How the number written as `text` (decimal, with optional sign, point and
// exponent) relates to `stored`: the bits that the driver wrote into an integer
// buffer of `bits` (32 or 64) bits, read as signed or unsigned.
DORVAN_API IntegerFit integerFit(const std::string& text, int bits, bool isUnsigned, std::uint64_t stored);

} // namespace detail
} // namespace rdbms
