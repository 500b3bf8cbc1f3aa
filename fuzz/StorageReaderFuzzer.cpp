// Feeds arbitrary bytes to the storage record reader, as a block read from disk
// or the network would. Every record must either be read, or fail with a
// library error that leaves the cursor where it was; a value that was read must
// survive being written and read again.

#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/Storage.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "tests/support/XorEncrypter.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

using rdbms::base_buffer;

const dorvan_test::XorEncrypter encrypter;

// A target for the record that starts with `code`. `variant` picks among the
// buffer classes of that code, and sometimes a target of another type.
base_buffer targetFor(unsigned char code, unsigned int variant) {
  if (variant % 5 == 4)
    return rdbms::Buffer_t<int, int>(7);
  switch (code & 0x7f) {
  case 1:
  case 5:
  case 96: {
    if (variant % 5 == 3)
      return rdbms::DBVStr(16, &encrypter);
    rdbms::DBVStr text = variant % 2 ? base_buffer(rdbms::DBStr(8)) : base_buffer(rdbms::DBVStr(16));
    if (variant % 3 == 0)
      text.setBindingType(rdbms::STR_BINDING_UCS2);
    return text;
  }
  case 2:
  case 4:
    return rdbms::Buffer_t<double, double>(1.5);
  case 16:
    return rdbms::Buffer_t<long long, long long>(-1);
  case 85:
  case 95:
    return rdbms::DBBlob(variant % 2 ? 0u : 8u);
  case 100:
    return rdbms::Buffer_t<tagTIMESTAMP_STRUCT, long>(86400);
  default:
    return rdbms::Buffer_t<int, int>(7);
  }
}

bool isNaN(const base_buffer& b) {
  return b.getRDBMSType() == rdbms::DB_DOUBLE && !b.IsNull() && std::isnan(rdbms::Buffer_t<double, double>(b).value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20)
    return 0;
  rdbms::storage_t storage;
  storage.resize(static_cast<unsigned int>(size));
  if (size)
    std::memcpy(storage.block, data, size);
  storage.rewind();

  unsigned int variant = 0;
  while (storage.cursor != storage.block + storage.size) {
    unsigned char* const before = storage.cursor;
    base_buffer target = targetFor(*before, variant++);
    try {
      storage >> target;
    } catch (const std::logic_error&) {
      if (storage.cursor != before)
        std::abort();
      ++storage.cursor; // resynchronise on the next byte
      continue;
    }
    if (storage.cursor == before || storage.cursor > storage.block + storage.size)
      std::abort();

    rdbms::storage_t copy;
    copy << target;
    copy.rewind();
    base_buffer again = target.clone();
    again.SetNull();
    copy >> again;
    if (copy.cursor != copy.block + copy.size || again.IsNull() != target.IsNull())
      std::abort();
    if (!(again == target) && !isNaN(target))
      std::abort();
  }
  return 0;
}
