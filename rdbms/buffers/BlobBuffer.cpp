/*
 * Implements the binary buffer. Its allocator keeps the value in a heap Binary. The buffer
 * implementation sizes that block for driver data, applies the optional size limit and compares
 * values. DBBlob creates the implementation and reads or assigns through it. setValue always sets
 * the length indicator to the value's size, while getMemoryOfNBytes sets it only for a value that
 * is not NULL.
 */
#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/core/Error.h"

#include <sqlext.h>

namespace rdbms {

using Platform::Types::Binary;

// The block starts empty; getMemoryOfNBytes or setValue gives it its size later.
void* allocator_t<Binary>::allocate() const { return new Binary(0); }
void* allocator_t<Binary>::allocate(const void* initial) const {
  return new Binary(*static_cast<const Binary*>(initial));
}
void allocator_t<Binary>::deallocate(void* object) const { delete static_cast<Binary*>(object); }
unsigned int allocator_t<Binary>::dataSize(const void* object) const {
  return static_cast<const Binary*>(object)->size();
}
void* allocator_t<Binary>::getDataPtr(void* object) const { return static_cast<Binary*>(object)->writablePtr(); }
void* allocator_t<Binary>::getMemoryOfNBytes(void* object, unsigned int bytes) const {
  return static_cast<Binary*>(object)->writablePtr(bytes);
}
void* allocator_t<Binary>::allocate(unsigned int size) const { return new Binary(size); }

const allocator_t<Binary> BlobBufferImp::alloc_{};

BlobBufferImp::DataBufferImp(unsigned int limit)
    : buffer_base_imp(alloc_, DB_BINARY, SQL_C_BINARY, SQL_LONGVARBINARY, 0), maxBlobSize(limit) {}

void* BlobBufferImp::getMemoryOfNBytes(unsigned int bytes) {
  if (bytes == 0) {
    // The block is emptied either way, like it is sized for any other count,
    // so that a caller who then records a length of 0 gets an empty value.
    block().resize(0);
    if (!isNull())
      indicator = 0;
    return nullptr;
  }
  // The limit is checked only when the block has to grow, and shrinking is never refused. For
  // example, with a limit of 100 and a 0-byte block, a request for 150 bytes fails.
  if (bytes > block().size() && maxBlobSize != 0 && bytes > maxBlobSize)
    processError(RDBMS_GENERAL_ERROR, "Error: requested memory size exceeds maximal blob size.");
  block().resize(bytes);
  if (!isNull())
    indicator = bytes;
  return block().writablePtr();
}

void BlobBufferImp::setValue(const Binary& value) {
  if (maxBlobSize != 0 && value.size() > maxBlobSize)
    processError(RDBMS_GENERAL_ERROR, "Error: new blob size exceeds maximal size.");
  block() = value;
  indicator = value.size();
}

base_buffer BlobBufferImp::clone() const {
  DBBlob copy(maxBlobSize);
  // A NULL source gives a NULL copy with an empty block, because the constructor makes a NULL
  // buffer.
  if (!isNull())
    copy = block();
  return copy;
}

bool BlobBufferImp::lessThen(const base_buffer& other) const {
  bool result;
  if (nullDecidesOrder(other, result))
    return result;
  // Ordering uses the byte blocks' own operator<, with the other side read through a DBBlob view
  // of it.
  return block() < DBBlob(other).value();
}

bool BlobBufferImp::equalTo(const base_buffer& other) const {
  bool result;
  if (nullDecidesEquality(other, result))
    return result;
  return block() == DBBlob(other).value();
}

DBBlob::DBBlob(unsigned int maxBlobSize) : base_buffer(*new BlobBufferImp(maxBlobSize)) {}

DBBlob::DBBlob(const Binary& value) : DBBlob(value.size()) { imp<BlobBufferImp>().setValue(value); }

const Binary& DBBlob::value() const {
  checkNotNull();
  return imp<BlobBufferImp>().value();
}

DBBlob& DBBlob::operator=(const Binary& value) {
  imp<BlobBufferImp>().setValue(value);
  return *this;
}

} // namespace rdbms
