#pragma once
// The words an alias may not be written as without quotes.

#include <string>

namespace rdbms {
namespace detail {

// True when `word`, in any letter case, is reserved in standard SQL or in the
// MySQL and MariaDB dialects. A word reserved in one of them only is quoted
// everywhere, which every dialect reads alike.
bool isReservedWord(const std::string& word);

} // namespace detail
} // namespace rdbms
