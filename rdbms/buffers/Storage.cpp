/*
 * Serialises buffers into a growable malloc'd byte block and reads them back. Each record starts
 * with the buffer's type code byte. For NULL, that byte has its top bit set and nothing follows.
 * Otherwise a little-endian payload follows: a 4-byte length and the bytes for strings and
 * binaries, 8 bytes for doubles and 64-bit integers, and 4 bytes for 32-bit integers and timestamp
 * seconds. operator<< appends at the cursor through RecordWriter, which rolls back unless
 * committed, and operator>> reads through RecordReader, which moves the cursor only once the whole
 * record is taken.
 */
#include "rdbms/buffers/Storage.h"
#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "rdbms/buffers/TypeDispatch.h"
#include "rdbms/core/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace rdbms {

namespace {

// Every DBType code is at most 100, so the top bit of the code byte is free to mark a NULL value.
constexpr unsigned char nullMark = 0x80;
// This is 4 MiB. Below this capacity the block doubles, and above it the block grows in whole
// steps.
constexpr std::uint64_t growthStep = 4194304;

void storageError(const std::string& message) { processError(RDBMS_GENERAL_ERROR, "[storage_t]: " + message); }

// Offset of the cursor in the block; fails unless it lies within the used part.
std::size_t cursorOffset(const storage_t& storage) {
  const auto block = reinterpret_cast<std::uintptr_t>(storage.block);
  const auto cursor = reinterpret_cast<std::uintptr_t>(storage.cursor);
  // An empty storage, as left by a move, has no block, no cursor and size 0. With a block, the
  // cursor may sit anywhere from the block's start up to the end of the used part.
  const bool valid = storage.block
                         ? storage.size <= storage.capacity && cursor >= block && cursor - block <= storage.size
                         : !storage.cursor && storage.size == 0;
  if (!valid)
    storageError("the cursor is not within the used part of the block.");
  return storage.block ? cursor - block : 0;
}

void storeLittleEndian(unsigned char* out, std::uint64_t value, unsigned int width) {
  // Least significant byte first, whatever the host's byte order: width 4 and 0x01020304 give the
  // bytes 04 03 02 01.
  for (unsigned int i = 0; i < width; ++i)
    out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t loadLittleEndian(const unsigned char* in, unsigned int width) {
  std::uint64_t value = 0;
  for (unsigned int i = 0; i < width; ++i)
    value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

std::uint64_t doubleBits(double value) {
  std::uint64_t bits;
  // memcpy copies the bit pattern without aliasing the double as an integer, so the value read
  // back is bit-identical, -0.0 and NaN included.
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double bitsDouble(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Appends the pieces of one record; unless committed, puts size and cursor back
// so that a failed record leaves nothing behind.
class RecordWriter {
public:
  // The cursor is saved as an offset rather than a pointer, because resize may move the block with
  // realloc.
  explicit RecordWriter(storage_t& storage) : storage_(storage), size_(storage.size), offset_(cursorOffset(storage)) {}
  ~RecordWriter() {
    if (!committed_) {
      storage_.size = size_;
      // Without commit, size and cursor go back to where the record began, with the cursor
      // recomputed from the offset in case the block moved.
      storage_.cursor = storage_.block ? storage_.block + offset_ : nullptr;
    }
  }
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Fails unless a record of `bytes` bytes fits the 32-bit size; checked before anything is written.
  void expect(std::uint64_t bytes) const {
    // The check is written as a subtraction so that it cannot overflow itself: with size
    // 4,294,967,290, a 9-byte record is refused.
    if (bytes > std::numeric_limits<unsigned int>::max() - storage_.size)
      storageError("the record does not fit the block's 32-bit size.");
  }
  void bytes(const void* data, std::size_t length) {
    unsigned char* at = reserve(length);
    if (length)
      std::memcpy(at, data, length);
  }
  void number(std::uint64_t value, unsigned int width) { storeLittleEndian(reserve(width), value, width); }
  void commit() { committed_ = true; }

private:
  // Each piece grows the used part by its own size and is written at the cursor.
  unsigned char* reserve(std::size_t length) {
    // The piece stays within the enlarged used part because cursorOffset keeps the cursor at most
    // size bytes from the block start. The cast is bounded by the record's earlier expect.
    storage_.resize(storage_.size + static_cast<unsigned int>(length));
    unsigned char* at = storage_.cursor;
    storage_.cursor += length;
    return at;
  }

  storage_t& storage_;
  unsigned int size_;
  std::size_t offset_;
  bool committed_ = false;
};

// Reads the pieces of one record without moving the storage's cursor until the
// whole record has been taken.
class RecordReader {
public:
  explicit RecordReader(storage_t& storage) : storage_(storage), position_(cursorOffset(storage)) {}

  const unsigned char* take(std::size_t length) {
    // cursorOffset ensured position_ <= size, so this subtraction cannot wrap around.
    const std::size_t left = storage_.size - position_;
    if (length > left)
      storageError("record truncated: " + std::to_string(length) + " bytes needed at offset " +
                   std::to_string(position_) + ", " + std::to_string(left) + " left.");
    const unsigned char* at = storage_.block + position_;
    position_ += length;
    return at;
  }
  std::uint64_t number(unsigned int width) { return loadLittleEndian(take(width), width); }
  // A length-prefixed run of bytes.
  std::pair<const unsigned char*, std::size_t> counted() {
    const std::size_t length = static_cast<std::size_t>(number(4));
    return {take(length), length};
  }
  // A record that stops before this line leaves the cursor where the record began.
  void commit() { storage_.cursor = storage_.block + position_; }

private:
  storage_t& storage_;
  std::size_t position_;
};

std::string text(const std::pair<const unsigned char*, std::size_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.first), bytes.second);
}

// The payload of a present value, by the typed handle of its code.
void writePayload(RecordWriter& record, unsigned char code, const StringBufferHandle& buffer) {
  const std::string& text = buffer.value();
  // The code byte, the 4-byte length and then the text, so "abc" takes 8 bytes.
  record.expect(5 + std::uint64_t(text.size()));
  record.number(code, 1);
  record.number(text.size(), 4);
  record.bytes(text.data(), text.size());
}
void writePayload(RecordWriter& record, unsigned char code, const Buffer_t<double, double>& buffer) {
  record.expect(9);
  record.number(code, 1);
  record.number(doubleBits(buffer.value()), 8);
}
void writePayload(RecordWriter& record, unsigned char code, const Buffer_t<int, int>& buffer) {
  record.expect(5);
  record.number(code, 1);
  // The cast through uint32_t stores the two's complement bits, so -1 is written as FF FF FF FF.
  record.number(static_cast<std::uint32_t>(buffer.value()), 4);
}
void writePayload(RecordWriter& record, unsigned char code, const Buffer_t<long long, long long>& buffer) {
  record.expect(9);
  record.number(code, 1);
  record.number(static_cast<std::uint64_t>(buffer.value()), 8);
}
void writePayload(RecordWriter& record, unsigned char code, const DBBlob& buffer) {
  const Platform::Types::Binary& bytes = buffer.value();
  record.expect(5 + std::uint64_t(bytes.size()));
  record.number(code, 1);
  record.number(bytes.size(), 4);
  record.bytes(bytes.data(), bytes.size());
}
void writePayload(RecordWriter& record, unsigned char code, const Buffer_t<tagTIMESTAMP_STRUCT, long>& buffer) {
  const long seconds = buffer.value();
  // long may be wider than the 4-byte field, so out-of-range seconds are refused before any byte
  // is written. Where long is 64-bit, 3,000,000,000 fails.
  if (seconds < std::numeric_limits<std::int32_t>::min() || seconds > std::numeric_limits<std::int32_t>::max())
    storageError("timestamp " + std::to_string(seconds) + " does not fit the 4-byte seconds field.");
  record.expect(5);
  record.number(code, 1);
  record.number(static_cast<std::uint32_t>(static_cast<std::int32_t>(seconds)), 4);
}

// Reads the payload of a record into the typed handle of its code.
void readPayload(RecordReader& record, DBVStr& buffer) { buffer = text(record.counted()); }
void readPayload(RecordReader& record, DBStr& buffer) { buffer = text(record.counted()); }
void readPayload(RecordReader& record, Buffer_t<double, double>& buffer) { buffer = bitsDouble(record.number(8)); }
void readPayload(RecordReader& record, Buffer_t<int, int>& buffer) {
  // number returns the four bytes zero-extended, and the int32_t cast restores the sign, so FF FF
  // FF FF reads back as -1.
  buffer = static_cast<int>(static_cast<std::int32_t>(record.number(4)));
}
void readPayload(RecordReader& record, Buffer_t<long long, long long>& buffer) {
  buffer = static_cast<long long>(record.number(8));
}
void readPayload(RecordReader& record, DBBlob& buffer) {
  const auto bytes = record.counted();
  buffer = Platform::Types::Binary(bytes.first, static_cast<unsigned int>(bytes.second));
}
void readPayload(RecordReader& record, Buffer_t<tagTIMESTAMP_STRUCT, long>& buffer) {
  buffer = static_cast<long>(static_cast<std::int32_t>(record.number(4)));
}

} // namespace

// free accepts the null block of an empty or moved-from storage.
storage_t::~storage_t() { std::free(block); }

storage_t::storage_t(storage_t&& other) noexcept
    : capacity(other.capacity), size(other.size), block(other.block), cursor(other.cursor) {
  // The source is left in the empty state that cursorOffset accepts: no block, no cursor and size
  // 0.
  other.capacity = other.size = 0;
  other.block = other.cursor = nullptr;
}

storage_t& storage_t::operator=(storage_t&& other) noexcept {
  if (this != &other) {
    std::free(block);
    capacity = other.capacity;
    size = other.size;
    block = other.block;
    cursor = other.cursor;
    other.capacity = other.size = 0;
    other.block = other.cursor = nullptr;
  }
  return *this;
}

void storage_t::resize(unsigned int newSize) {
  // Within the capacity only the used size changes, shrinking included, and the block stays where
  // it is.
  if (newSize <= capacity) {
    size = newSize;
    return;
  }
  // Up to 4 MiB of capacity the new block is twice the request, so 10 bytes from empty allocate
  // 20. Beyond that, the request is rounded down to a multiple of 4 MiB plus one step, so
  // 6,000,000 bytes give 8,388,608.
  std::uint64_t grown =
      capacity <= growthStep ? 2 * std::uint64_t(newSize) : newSize / growthStep * growthStep + growthStep;
  // Capacity is 32-bit, so doubling a request of 3,000,000,000 is capped at 4,294,967,295.
  grown = std::min<std::uint64_t>(grown, std::numeric_limits<unsigned int>::max());
  const std::size_t offset = block && cursor ? static_cast<std::size_t>(cursor - block) : 0;
  // errno is cleared so that the message reports this allocation's cause rather than an older one.
  errno = 0;
  void* moved = block ? std::realloc(block, grown) : std::malloc(grown);
  if (!moved) {
    const int cause = errno;
    processError(RDBMS_GENERAL_ERROR, "malloc()/realloc() failed: " + std::string(std::strerror(cause)) +
                                          ". Requested block size: " + std::to_string(grown));
  }
  block = static_cast<unsigned char*>(moved);
  cursor = block + offset;
  capacity = static_cast<unsigned int>(grown);
  size = newSize;
}

storage_t& operator<<(storage_t& storage, const base_buffer& buffer) {
  const DBType code = buffer.getRDBMSType();
  const auto codeByte = static_cast<unsigned char>(code);
  RecordWriter record(storage);
  // A NULL record is the code byte alone with its top bit set, whatever the buffer's type.
  if (buffer.IsNull()) {
    record.expect(1);
    record.number(codeByte | nullMark, 1);
    record.commit();
    return storage;
  }
  // withTypedBuffer picks the payload writer that matches the buffer's type code.
  withTypedBuffer(buffer, [&](const auto& view) { writePayload(record, codeByte, view); });
  record.commit();
  return storage;
}

storage_t& operator>>(storage_t& storage, base_buffer& buffer) {
  RecordReader record(storage);
  const unsigned char code = *record.take(1);
  if (code & nullMark) {
    // A NULL record carries no payload, so only its code byte is consumed.
    buffer.SetNull();
    record.commit();
    return storage;
  }
  // Each value is assigned through a typed view, which refuses a target of another type.
  if (hasBuffer(static_cast<DBType>(code)))
    withTypedBuffer(static_cast<DBType>(code), buffer, [&](auto view) { readPayload(record, view); });
  record.commit();
  return storage;
}

} // namespace rdbms
