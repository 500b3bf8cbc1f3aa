#pragma once
// What a shared library exports, as the dynamic loader sees it: the lines of
// `nm -D --defined-only` ("<address> <type> <name>"), for tests that check a
// backend exports nothing but its factory.

#include <cstdio>
#include <memory>
#include <string>

namespace dorvan_test {

// The defined dynamic symbols of the library at `path`, one line each; empty
// when nm cannot be run.
inline std::string definedDynamicSymbols(const std::string& path) {
  const std::string command = "nm -D --defined-only '" + path + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string symbols;
  if (!pipe)
    return symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get()))
    symbols += line;
  return symbols;
}

} // namespace dorvan_test
