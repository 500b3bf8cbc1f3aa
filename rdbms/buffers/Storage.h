#pragma once
// storage_t: a growable byte block with a cursor, for keeping buffer values
// outside the database. `<<` appends one value as a record, `>>` reads one back.
//
// Record format (a stored format: kept byte for byte; numbers little-endian):
//   code byte        the buffer's code; code | 0x80 marks NULL and ends the record
//   1, 5, 96         4-byte length L, then L bytes of UTF-8 text (the plaintext
//                    for an encrypted buffer)
//   2, 4             8-byte IEEE-754 double
//   3                4-byte signed integer
//   16               8-byte signed integer
//   85, 95           4-byte length L, then L bytes
//   100              4-byte signed seconds since 1970-01-01 00:00:00 UTC

#include "rdbms/platform/Export.h"
#include "rdbms/buffers/BaseBuffer.h"

namespace rdbms {

struct DORVAN_API storage_t {
  unsigned int capacity; // bytes allocated for `block`
  unsigned int size;     // bytes in use
  unsigned char* block;  // malloc'ed; released with free() by the destructor
  unsigned char* cursor; // where the next record is written or read

  storage_t() noexcept : capacity(0), size(0), block(nullptr), cursor(nullptr) {}
  ~storage_t();
  storage_t(const storage_t&) = delete;
  storage_t& operator=(const storage_t&) = delete;
  storage_t(storage_t&& other) noexcept;
  storage_t& operator=(storage_t&& other) noexcept;

  // Sets `size`, growing the block when needed: doubling up to 4 MiB, then in
  // 4 MiB steps. The cursor keeps its offset. When the block cannot grow,
  // fails and leaves the block, its records, size and cursor as they were.
  void resize(unsigned int newSize);
  // Puts the cursor back at the first record.
  void rewind() noexcept { cursor = block; }
};

// Appends the buffer's value as one record at the cursor. A failure writes nothing.
DORVAN_API storage_t& operator<<(storage_t& storage, const base_buffer& buffer);
// Reads the record at the cursor into the buffer through its typed assignment.
// Never reads past `size`: a truncated or damaged record, or a target of another
// type, fails and leaves the target and the cursor as they were. A record of an
// unknown code below 128 consumes its code byte and changes nothing.
DORVAN_API storage_t& operator>>(storage_t& storage, base_buffer& buffer);

} // namespace rdbms
