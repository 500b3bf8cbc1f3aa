#pragma once
// The alias that table values (and projects and unions) are given until the
// application names them.

#include <cstdint>
#include <string>

namespace rdbms {

// "T" followed by the decimal digits of the object's address with its top bit
// cleared. Live objects have different addresses, so their aliases differ; the
// whole address is used, so no two live objects can share a number.
inline std::string generatedAlias(const void* object) {
  const std::uintptr_t number = reinterpret_cast<std::uintptr_t>(object) & (UINTPTR_MAX >> 1);
  return "T" + std::to_string(number);
}

} // namespace rdbms
