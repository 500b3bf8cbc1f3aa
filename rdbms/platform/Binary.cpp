/*
 * Copies caller bytes into an owned block and grows the block before writes.
 */
#include "rdbms/platform/Binary.h"

namespace Platform {
namespace Types {

Binary::Binary(const void* data, unsigned int size) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Null data or a zero size leaves the block empty.
  if (p && size)
    bytes_.assign(p, p + size);
}

unsigned char* Binary::writablePtr(unsigned int size) {
  if (bytes_.size() < size)
    bytes_.resize(size);
  return bytes_.data();
}

} // namespace Types
} // namespace Platform
