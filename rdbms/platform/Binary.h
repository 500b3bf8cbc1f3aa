#pragma once
// A growable, owned block of bytes: the value of binary columns.

#include "rdbms/platform/Export.h"
#include <cstddef>
#include <vector>

namespace Platform {
namespace Types {

class DORVAN_API Binary {
public:
  explicit Binary(unsigned int size = 0) : bytes_(size) {}
  Binary(const void* data, unsigned int size);

  unsigned int size() const { return static_cast<unsigned int>(bytes_.size()); }
  const unsigned char* data() const { return bytes_.data(); }
  unsigned char* writablePtr() { return bytes_.data(); }
  // Grows the block when needed so that at least `size` bytes can be written.
  unsigned char* writablePtr(unsigned int size);
  void resize(unsigned int size) { bytes_.resize(size); }

  bool operator==(const Binary& other) const { return bytes_ == other.bytes_; }
  bool operator!=(const Binary& other) const { return !(*this == other); }
  // Byte-wise lexicographic order, shorter prefix first.
  bool operator<(const Binary& other) const { return bytes_ < other.bytes_; }

private:
  std::vector<unsigned char> bytes_;
};

} // namespace Types
} // namespace Platform
