#pragma once
// Whether the test runs under a tool that reserves a large address space of
// its own (AddressSanitizer, ThreadSanitizer, MemorySanitizer, valgrind), so
// that a lowered address-space limit says nothing about the code under test.

#include <fstream>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define DORVAN_TEST_SHADOW_MEMORY 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DORVAN_TEST_SHADOW_MEMORY 1
#endif

namespace dorvan_test {

// The tool's name, or an empty string when none is found.
inline std::string addressSpaceTool() {
#ifdef DORVAN_TEST_SHADOW_MEMORY
  return "a sanitizer";
#else
  // valgrind runs the program with its preloaded helper libraries mapped.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("vgpreload") != std::string::npos)
      return "valgrind";
  return std::string();
#endif
}

} // namespace dorvan_test
