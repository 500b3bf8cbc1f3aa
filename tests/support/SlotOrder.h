#pragma once
// The vtable entry a virtual member function occupies, for the tests that pin
// the order of the virtual operations of the classes a backend derives from or
// implements: core and backend are compiled apart, so a reordering would call
// the wrong function at run time instead of failing the build.
//
// Under the Itanium C++ ABI (GCC and Clang on Linux), a pointer to a virtual
// member function holds 1 + the function's byte offset into the vtable, and a
// pointer to a non-virtual one the function's (even) address.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace dorvan_test {

// The index of the vtable entry of `member`, counted from 0 at the class's
// first function entry (a virtual destructor takes two entries); -1 when
// `member` is not virtual.
template <class F, class C> long vtableSlot(F C::*member) {
  static_assert(std::is_member_function_pointer<F C::*>::value, "a member function");
  struct {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  } raw;
  static_assert(sizeof raw == sizeof member, "an Itanium pointer to member function");
  std::memcpy(&raw, &member, sizeof raw);
  if ((raw.pointer & 1) == 0)
    return -1;
  return static_cast<long>((raw.pointer - 1) / sizeof(void*));
}

// The entry of operation `n` counted from 1 after a virtual destructor, which takes two entries.
constexpr long afterDestructor(long n) { return n + 1; }

// One operation: its name, where it is and where it must be.
struct Slot {
  std::string name;
  long actual;
  long expected;
};

inline void expectSlots(const std::vector<Slot>& slots) {
  for (const Slot& slot : slots)
    EXPECT_EQ(slot.actual, slot.expected) << slot.name;
}

} // namespace dorvan_test

// A row of a slot table: the member named as written, and its expected index.
#define DORVAN_SLOT(member, index)                                                                                     \
  dorvan_test::Slot { #member, dorvan_test::vtableSlot(member), index }
