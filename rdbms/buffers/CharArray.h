#pragma once
// Character arrays: the stored form of string buffers, with a capacity fixed
// when they are sized, a terminator after the content, and their allocators.

#include "rdbms/platform/Export.h"
#include "rdbms/buffers/BaseBuffer.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

namespace rdbms {

// Fails with "CharArray error: requested size exceeds the array capacity.".
[[noreturn]] DORVAN_API void charArrayCapacityError();
// Fails with "CharArray error: requested capacity is too large." when storage of
// that many bytes could not be bound (buffer sizes are ints).
DORVAN_API void checkCharArrayBytes(std::size_t bytes);

class DORVAN_API CharArrayBase {
public:
  virtual ~CharArrayBase() = default;

  // New storage for `capacity` characters; the content is dropped.
  virtual void reallocateUnsafe(unsigned int capacity) = 0;
  // Bytes of storage, terminator included.
  virtual unsigned int bufferSizeBytes() const = 0;
  // Bytes of content in use.
  virtual unsigned int sizeBytes() const = 0;
  virtual unsigned int sizeOfChar() const = 0;
  virtual unsigned int elements() const = 0;
  virtual unsigned int capacityElements() const = 0;
  // Records `count` characters of `bytes` bytes (0: count times the character
  // size) and writes the terminator after them.
  virtual void setElements(unsigned int count, unsigned int bytes) = 0;
};

// An array of `C` for a capacity counted in characters, with `W` units of
// storage per character: <unsigned char,1> ciphertext bytes, <unsigned char,4>
// UTF-8 text (a code point takes at most four bytes), <unsigned short,1>
// UCS-2 text counted in 16-bit units.
//
// The storage normally holds the whole capacity from the start, so that its
// address never changes while a driver may hold it. An array for very wide
// text can instead start without storage (setCapacityUnallocated) and grow it
// as values arrive (reserveUnits).
template <class C, unsigned int W> class DORVAN_API CharArray final : public CharArrayBase {
public:
  using char_type = C;
  static constexpr unsigned int unitsPerChar = W;

  CharArray() : storage_(new C[1]()) {}
  explicit CharArray(unsigned int capacity) : CharArray() { reallocateUnsafe(capacity); }
  CharArray(const CharArray& other)
      : capacity_(other.capacity_), count_(other.count_), byteSize_(other.byteSize_),
        storageUnits_(other.storageUnits_), storage_(new C[other.storageUnits_]) {
    std::copy(other.storage_.get(), other.storage_.get() + storageUnits_, storage_.get());
  }
  CharArray& operator=(const CharArray&) = delete;

  void reallocateUnsafe(unsigned int capacity) override {
    checkCharArrayBytes(fullUnits(capacity) * sizeof(C));
    storage_.reset(new C[fullUnits(capacity)]());
    storageUnits_ = fullUnits(capacity);
    capacity_ = capacity;
    count_ = 0;
    byteSize_ = 0;
  }
  unsigned int bufferSizeBytes() const override { return static_cast<unsigned int>(storageUnits_ * sizeof(C)); }
  unsigned int sizeBytes() const override {
    return byteSize_ ? byteSize_ : count_ * static_cast<unsigned int>(sizeof(C));
  }
  unsigned int sizeOfChar() const override { return sizeof(C); }
  unsigned int elements() const override { return count_; }
  unsigned int capacityElements() const override { return capacity_; }
  void setElements(unsigned int count, unsigned int bytes) override {
    const std::size_t used = bytes ? bytes : std::size_t(count) * sizeof(C);
    // The content and its terminator must stay inside the storage.
    if (count > capacity_ || used > (storageUnits_ - 1) * sizeof(C))
      charArrayCapacityError();
    count_ = count;
    byteSize_ = static_cast<unsigned int>(used);
    storage_[(used + sizeof(C) - 1) / sizeof(C)] = 0;
  }

  // A capacity of `capacity` characters with storage for the terminator only;
  // the content is dropped.
  void setCapacityUnallocated(unsigned int capacity) {
    storage_.reset(new C[1]());
    storageUnits_ = 1;
    capacity_ = capacity;
    count_ = 0;
    byteSize_ = 0;
  }
  // Grows the storage to at least `units` units (terminator included), never
  // beyond what the capacity can use, keeping the content. The storage moves
  // when it grows.
  void reserveUnits(std::size_t units) {
    if (units <= storageUnits_)
      return;
    const std::size_t most = fullUnits(capacity_);
    if (units > most)
      charArrayCapacityError();
    // Half again as much as now, so that values growing row by row move the storage rarely.
    const std::size_t grown = std::min(most, std::max(units, storageUnits_ + storageUnits_ / 2));
    checkCharArrayBytes(grown * sizeof(C));
    std::unique_ptr<C[]> storage(new C[grown]());
    std::copy(storage_.get(), storage_.get() + storageUnits_, storage.get());
    storage_ = std::move(storage);
    storageUnits_ = grown;
  }

  C* storage() { return storage_.get(); }
  const C* storage() const { return storage_.get(); }

private:
  // Units of storage for the whole capacity and the terminator.
  static std::size_t fullUnits(unsigned int capacity) { return std::size_t(capacity) * W + 1; }

  unsigned int capacity_ = 0;
  unsigned int count_ = 0;
  unsigned int byteSize_ = 0;
  std::size_t storageUnits_ = 1;
  std::unique_ptr<C[]> storage_;
};

// The allocator of a character array type.
template <class A> class DORVAN_API BufferAllocator : public base_allocator_t {
public:
  constexpr BufferAllocator() = default;

  void* allocate() const override { return new A(); }
  void* allocate(const void* initial) const override { return new A(*static_cast<const A*>(initial)); }
  void deallocate(void* object) const override { delete static_cast<A*>(object); }
  unsigned int dataSize(const void* object) const override { return static_cast<const A*>(object)->sizeBytes(); }
  void* getDataPtr(void* object) const override { return static_cast<A*>(object)->storage(); }
  // Sizes the array for `bytes` bytes arriving from the driver.
  void* getMemoryOfNBytes(void* object, unsigned int bytes) const override;
  virtual void* allocate(unsigned int capacity) const { return new A(capacity); }
};

// Fails with the message for an odd byte count requested from 16-bit storage.
[[noreturn]] DORVAN_API void oddByteCountError();

template <class A> void* BufferAllocator<A>::getMemoryOfNBytes(void* object, unsigned int bytes) const {
  using C = typename A::char_type;
  if (bytes % sizeof(C) != 0)
    oddByteCountError();
  A& array = *static_cast<A*>(object);
  // The terminator goes after all `bytes` bytes, never inside them: a present
  // value that is only being bound (and not rewritten) keeps its bytes.
  array.setElements(bytes / static_cast<unsigned int>(sizeof(C) * A::unitsPerChar), bytes);
  return array.storage();
}

} // namespace rdbms
