#pragma once
// The binary buffer: one byte block, both stored and user form, whose size is
// known only after a fetch. It is read after each fetch instead of being bound
// as a result column, and bound again as a parameter before every execution.

#include "rdbms/platform/Export.h"
#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/platform/Binary.h"

#include <optional>

namespace rdbms {

template <> class DORVAN_API allocator_t<Platform::Types::Binary> : public base_allocator_t {
public:
  constexpr allocator_t() = default;

  void* allocate() const override;
  void* allocate(const void* initial) const override;
  void deallocate(void* object) const override;
  unsigned int dataSize(const void* object) const override;
  void* getDataPtr(void* object) const override;
  void* getMemoryOfNBytes(void* object, unsigned int bytes) const override;
  virtual void* allocate(unsigned int size) const;
};

template <> class DORVAN_API DataBufferImp<Platform::Types::Binary, Platform::Types::Binary> : public buffer_base_imp {
public:
  static const allocator_t<Platform::Types::Binary> alloc_;

  // NULL and empty; `maxBlobSize` bounds the block, 0 meaning no limit.
  explicit DataBufferImp(unsigned int maxBlobSize);

  bool getDataNeeded() const override { return true; }
  bool needBindingEveryTime() const override { return true; }
  int maxSize() const override { return static_cast<int>(maxBlobSize); }
  int columnSize() const override { return bufferSize(); }
  // Makes room for `bytes` bytes from the driver: the block takes that size and
  // a present value that length. A NULL value stays NULL, so that binding a
  // NULL parameter again never sends its old bytes as a value.
  void* getMemoryOfNBytes(unsigned int bytes) override;
  base_buffer clone() const override;
  bool lessThen(const base_buffer& other) const override;
  bool equalTo(const base_buffer& other) const override;

  const Platform::Types::Binary& value() const { return block(); }
  // Fails with "Error: new blob size exceeds maximal size." and changes nothing
  // when the block is larger than the limit.
  void setValue(const Platform::Types::Binary& value);

private:
  Platform::Types::Binary& block() const { return *static_cast<Platform::Types::Binary*>(data); }

  unsigned int maxBlobSize;
};
using BlobBufferImp = DataBufferImp<Platform::Types::Binary, Platform::Types::Binary>;

// Typed handle of a binary buffer.
class DORVAN_API DBBlob : public base_buffer {
public:
  // A NULL, empty buffer that takes at most `maxBlobSize` bytes (0: no limit).
  explicit DBBlob(unsigned int maxBlobSize);
  // A buffer holding a copy of the block, limited to the block's size.
  DBBlob(const Platform::Types::Binary& value);
  DBBlob(const base_buffer& other) : base_buffer(other, DB_BINARY) {}

  // Fails with "Error: null value fetch." while NULL.
  const Platform::Types::Binary& value() const;
  DBBlob& operator=(const Platform::Types::Binary& value);
  // The bytes, or NULL for an empty optional.
  DBBlob& operator=(const std::optional<Platform::Types::Binary>& value) {
    if (value)
      return *this = *value;
    SetNull();
    return *this;
  }
  DBBlob& operator=(std::nullopt_t) {
    SetNull();
    return *this;
  }
};

} // namespace rdbms
