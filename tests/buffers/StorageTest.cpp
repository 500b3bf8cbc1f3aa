/*
 * Checks the serialization of buffers into a storage_t block. Each record starts with a code byte,
 * followed by that type's payload, at the block's cursor. Tests write with <<, rewind, and read
 * back with >>, checking the exact record bytes, round trips for every kind of buffer, and failure
 * on damaged, mistyped or oversized input. On failure, the block, the cursor and the target all
 * stay as they were. An address-space limit forces allocation failures so that the growth path can
 * be tested.
 */
#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/Storage.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "tests/buffers/BufferTestSupport.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/XorEncrypter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

namespace {

using buffer_test::errorOf;
using Platform::Types::Binary;
using rdbms::base_buffer;
using rdbms::storage_t;
using Bytes = std::vector<unsigned char>;
using IntBuffer = rdbms::Buffer_t<int, int>;
using BigintBuffer = rdbms::Buffer_t<long long, long long>;
using DoubleBuffer = rdbms::Buffer_t<double, double>;
using Timestamp = rdbms::Buffer_t<tagTIMESTAMP_STRUCT, long>;

// Copies only the used part of the block, from block up to size, leaving out any spare capacity.
Bytes contents(const storage_t& s) { return Bytes(s.block, s.block + s.size); }

Bytes recordOf(const base_buffer& b) {
  storage_t s;
  s << b;
  return contents(s);
}

// Puts raw bytes into a storage as if they had been read from outside, then rewinds so that
// reading starts at the first record.
void load(storage_t& s, const Bytes& bytes) {
  s.resize(static_cast<unsigned int>(bytes.size()));
  if (!bytes.empty())
    std::memcpy(s.block, bytes.data(), bytes.size());
  s.rewind();
}

Binary binary(const Bytes& bytes) { return Binary(bytes.data(), static_cast<unsigned int>(bytes.size())); }

TEST(StorageRecord, HasTheTabledLayout) {
  rdbms::DBVStr ab(std::string("ab"));
  struct Case {
    base_buffer buffer;
    Bytes bytes;
  } cases[] = {
      {IntBuffer(), {0x83}},
      {IntBuffer(1), {0x03, 0x01, 0x00, 0x00, 0x00}},
      {IntBuffer(-2), {0x03, 0xfe, 0xff, 0xff, 0xff}},
      {ab, {0x01, 0x02, 0x00, 0x00, 0x00, 0x61, 0x62}},
      {rdbms::DBVStr(std::string()), {0x01, 0x00, 0x00, 0x00, 0x00}},
      {rdbms::DBStr(std::string("a ")), {0x01, 0x02, 0x00, 0x00, 0x00, 0x61, 0x20}},
      {DoubleBuffer(1.0), {0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f}},
      {DoubleBuffer(), {0x84}},
      {BigintBuffer(0x100000002LL), {0x10, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
      {rdbms::DBBlob(binary({1, 2})), {0x5f, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02}},
      {rdbms::DBBlob(0), {0xdf}},
      {Timestamp(-1), {0x64, 0xff, 0xff, 0xff, 0xff}},
      {Timestamp(86400), {0x64, 0x80, 0x51, 0x01, 0x00}},
      {Timestamp(), {0xe4}},
  };
  // On a mismatch, the failing buffer is printed next to the failure.
  for (const auto& c : cases)
    EXPECT_EQ(recordOf(c.buffer), c.bytes) << c.buffer;
}

TEST(StorageRecord, CarriesThePlaintextOfAnEncryptedBuffer) {
  dorvan_test::XorEncrypter encrypter;
  rdbms::DBVStr secret(8, &encrypter);
  secret = "ab";
  // The record holds the plaintext "ab", the same bytes as an unencrypted DBVStr of "ab", and
  // reading it into an encrypting buffer gives the value back.
  EXPECT_EQ(recordOf(secret), (Bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x61, 0x62}));
  storage_t s;
  s << secret;
  s.rewind();
  rdbms::DBVStr back(8, &encrypter);
  s >> back;
  EXPECT_EQ(back.value(), "ab");
}

TEST(Storage, RoundTripsEveryKindOfValue) {
  dorvan_test::XorEncrypter encrypter;
  rdbms::DBVStr encrypted(10, &encrypter);
  encrypted = "hidden";
  rdbms::DBStr fixed(4);
  fixed = "xy";
  const std::vector<base_buffer> written = {IntBuffer(),
                                            IntBuffer(-123456),
                                            BigintBuffer(5000000000LL),
                                            DoubleBuffer(-2.5e-300),
                                            rdbms::DBVStr(std::string("gr\xc3\xbc\xc3\x9f")),
                                            rdbms::DBVStr(std::string()),
                                            rdbms::DBBlob(binary({0, 255, 7})),
                                            Timestamp(951825600),
                                            Timestamp(),
                                            fixed,
                                            encrypted,
                                            rdbms::DBVStr(4)};
  std::vector<base_buffer> read = {IntBuffer(7),
                                   IntBuffer(),
                                   BigintBuffer(),
                                   DoubleBuffer(),
                                   rdbms::DBVStr(8),
                                   rdbms::DBVStr(8),
                                   rdbms::DBBlob(0),
                                   Timestamp(),
                                   Timestamp(5),
                                   rdbms::DBStr(4),
                                   rdbms::DBVStr(10, &encrypter),
                                   rdbms::DBVStr(4)};
  // Every written record must be read by a target of the same kind, position by position. Each
  // target starts with a different value or NULL, so a read that failed to overwrite it would
  // show.
  storage_t s;
  for (const auto& b : written)
    s << b;
  // Writing leaves the cursor exactly at the end of the used part, and reading it all back leaves
  // it there too.
  EXPECT_EQ(s.cursor, s.block + s.size);
  s.rewind();
  for (auto& b : read)
    s >> b;
  EXPECT_EQ(s.cursor, s.block + s.size);
  for (std::size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(read[i].IsNull(), written[i].IsNull()) << i;
    EXPECT_TRUE(read[i] == written[i]) << i << ": " << read[i] << " != " << written[i];
  }
  EXPECT_EQ(IntBuffer(read[1]).value(), -123456);
  EXPECT_EQ(BigintBuffer(read[2]).value(), 5000000000LL);
  // The fixed-width target of 4 pads "xy" with blanks.
  EXPECT_EQ(rdbms::DBStr(read[9]).value(), "xy  ");
}

TEST(StorageRead, AcceptsTheMetadataOnlyCodes) {
  storage_t s;
  load(s, {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f, // 2: a double
           0x05, 0x01, 0x00, 0x00, 0x00, 0x61,                   // 5: fixed text
           0x60, 0x01, 0x00, 0x00, 0x00, 0x62,                   // 96: fixed text
           0x55, 0x01, 0x00, 0x00, 0x00, 0x09});                 // 85: a blob
  DoubleBuffer d;
  rdbms::DBStr first(2), second(2);
  rdbms::DBBlob blob(0);
  // Codes 2, 5, 96 and 85 are accepted when read, into a double, two fixed strings and a blob. The
  // fixed targets of width 2 pad a single character with a blank.
  s >> d >> first >> second >> blob;
  EXPECT_EQ(d.value(), 1.0);
  EXPECT_EQ(first.value(), "a ");
  EXPECT_EQ(second.value(), "b ");
  EXPECT_EQ(blob.value(), binary({9}));
}

TEST(StorageRead, SkipsTheCodeByteOfAnUnknownCode) {
  storage_t s;
  load(s, {101, 0x03, 0x05, 0x00, 0x00, 0x00});
  IntBuffer target(4);
  s >> target;
  // An unknown code byte is skipped alone. The target keeps 4, and the next read finds the int
  // record that follows.
  EXPECT_EQ(s.cursor, s.block + 1);
  EXPECT_EQ(target.value(), 4);
  s >> target;
  EXPECT_EQ(target.value(), 5);
}

// Bytes from disk or the network: a damaged record fails cleanly, never reads
// past the used part, and leaves the target and the cursor where they were.
TEST(StorageRead, RefusesTruncatedAndDamagedRecords) {
  struct Case {
    Bytes bytes;
    std::function<base_buffer()> target;
  } cases[] = {
      {{}, [] { return IntBuffer(9); }},
      {{0x03, 0x01, 0x00, 0x00}, [] { return IntBuffer(9); }},
      {{0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, [] { return BigintBuffer(9); }},
      {{0x04, 0x00}, [] { return DoubleBuffer(9); }},
      {{0x64, 0x01, 0x00}, [] { return Timestamp(9); }},
      {{0x01}, [] { return rdbms::DBVStr(std::string("keep")); }},
      {{0x01, 0x02, 0x00, 0x00}, [] { return rdbms::DBVStr(std::string("keep")); }},
      {{0x01, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62}, [] { return rdbms::DBVStr(std::string("keep")); }},
      {{0x01, 0xff, 0xff, 0xff, 0xff, 0x61}, [] { return rdbms::DBVStr(std::string("keep")); }},
      {{0x05, 0x02, 0x00, 0x00, 0x00, 0x61}, [] { return rdbms::DBStr(std::string("keep")); }},
      {{0x5f, 0x02, 0x00, 0x00, 0x00, 0x01}, [] { return rdbms::DBBlob(binary({7})); }},
      {{0x5f, 0xff, 0xff, 0xff, 0x7f}, [] { return rdbms::DBBlob(binary({7})); }},
  };
  // For each case the record ends before its declared payload does. The read must report
  // truncation, leave the cursor at the start, and leave the target equal to its clone and not
  // NULL.
  for (const auto& c : cases) {
    storage_t s;
    load(s, c.bytes);
    base_buffer target = c.target();
    const base_buffer before = target.clone();
    const std::string message = errorOf([&] { s >> target; });
    EXPECT_EQ(message.rfind("[storage_t]: record truncated: ", 0), 0u) << message;
    EXPECT_EQ(s.cursor, s.block) << message;
    EXPECT_TRUE(target == before) << message;
    EXPECT_FALSE(target.IsNull()) << message;
  }
  storage_t s;
  load(s, {0x03, 0x01});
  IntBuffer target(9);
  // The code byte sits at offset 0, so the int's 4 bytes are needed from offset 1, where only one
  // byte remains.
  EXPECT_EQ(errorOf([&] { s >> target; }), "[storage_t]: record truncated: 4 bytes needed at offset 1, 1 left.");
}

TEST(StorageRead, RefusesARecordOfAnotherTypeThanTheTarget) {
  storage_t s;
  s << IntBuffer(1) << rdbms::DBVStr(std::string("abcdef"));
  s.rewind();
  rdbms::DBVStr text(std::string("keep"));
  EXPECT_EQ(errorOf([&] { s >> text; }), "Incompatible Buffer conversion.");
  // A code that does not match the target is refused before the cursor moves.
  EXPECT_EQ(s.cursor, s.block);
  EXPECT_EQ(text.value(), "keep");
  IntBuffer number;
  s >> number;
  rdbms::DBVStr narrow(3);
  EXPECT_EQ(errorOf([&] { s >> narrow; }), "CharArray error: requested size exceeds the array capacity.");
  // The int record took 5 bytes. The text that is too long for a capacity of 3 is then refused
  // with the cursor still at the start of that text record.
  EXPECT_EQ(s.cursor, s.block + 5) << "the cursor stays on the record that failed";
}

TEST(StorageRead, RefusesACursorOutsideTheBlock) {
  storage_t s;
  s << IntBuffer(1);
  s.cursor = s.block + s.size + 1;
  IntBuffer target;
  // Reading and writing both check the cursor against the used part first, so neither changes the
  // size of 5.
  EXPECT_EQ(errorOf([&] { s >> target; }), "[storage_t]: the cursor is not within the used part of the block.");
  EXPECT_EQ(errorOf([&] { s << target; }), "[storage_t]: the cursor is not within the used part of the block.");
  EXPECT_EQ(s.size, 5u);
}

// The seconds field is four bytes; a value that does not fit is refused instead of wrapped.
TEST(StorageWrite, RefusesTimestampsBeyondFourByteSeconds) {
  storage_t s;
  s << IntBuffer(1);
  const Bytes before = contents(s);
  // The first two values are one past each end of the signed 4-byte range, and the third is also
  // above it. Each one is refused with the block and the cursor unchanged.
  for (long seconds : {2147483648L, -2147483649L, 4102444800L}) {
    EXPECT_EQ(errorOf([&] { s << Timestamp(seconds); }),
              "[storage_t]: timestamp " + std::to_string(seconds) + " does not fit the 4-byte seconds field.");
    EXPECT_EQ(contents(s), before);
    EXPECT_EQ(s.cursor, s.block + s.size);
  }
  // The two ends of the range themselves are written and read back intact.
  s << Timestamp(2147483647L) << Timestamp(-2147483648L);
  s.rewind();
  IntBuffer first;
  Timestamp latest, earliest;
  s >> first >> latest >> earliest;
  EXPECT_EQ(latest.value(), 2147483647L);
  EXPECT_EQ(earliest.value(), -2147483648L);
}

TEST(StorageWrite, RefusesACodeWithoutARecordFormAndWritesNothing) {
  storage_t s;
  // A code with no record form fails before any byte is written.
  EXPECT_EQ(errorOf([&] { s << base_buffer(*new buffer_test::GuidBuffer); }), "Unsupported database type: 86");
  EXPECT_EQ(s.size, 0u);
}

TEST(StorageResize, GrowsByDoublingThenInFourMiBSteps) {
  storage_t s;
  // Growth doubles the requested size, so 10 gives a capacity of 20.
  s.resize(10);
  EXPECT_EQ(s.capacity, 20u);
  EXPECT_EQ(s.size, 10u);
  EXPECT_EQ(s.cursor, s.block);
  s.cursor = s.block + 7;
  s.resize(15);
  EXPECT_EQ(s.capacity, 20u) << "a size within the capacity only changes the size";
  EXPECT_EQ(s.size, 15u);
  s.resize(3);
  EXPECT_EQ(s.size, 3u);
  s.resize(2100000);
  // 2100000 still doubles, to 4200000.
  EXPECT_EQ(s.capacity, 4200000u);
  EXPECT_EQ(s.cursor, s.block + 7) << "the cursor keeps its offset";
  s.resize(5000000);
  // Larger sizes round up to whole 4 MiB steps: 5000000 becomes 8388608 (two steps), and 8388609
  // becomes 12582912 (three).
  EXPECT_EQ(s.capacity, 8388608u);
  s.resize(8388609);
  EXPECT_EQ(s.capacity, 12582912u);

  storage_t moved(std::move(s));
  EXPECT_EQ(moved.capacity, 12582912u);
  // A move leaves the source with no block and a capacity of 0.
  EXPECT_EQ(s.block, nullptr);
  EXPECT_EQ(s.capacity, 0u);
}

// Lowers the address-space limit to what the process uses now plus `headroom`
// bytes, so that a larger allocation fails; restores it when it ends. Check
// active() before relying on it: without the limit the allocation would succeed.
class AddressSpaceLimit {
public:
  explicit AddressSpaceLimit(std::size_t headroom) {
    if (getrlimit(RLIMIT_AS, &saved_) != 0) {
      error_ = std::string("getrlimit: ") + std::strerror(errno);
      return;
    }
    // The first field of statm is the program's total size in pages. Multiplied by the page size,
    // it gives the address space in use now.
    std::ifstream status("/proc/self/statm");
    std::size_t pages = 0;
    if (!(status >> pages) || pages == 0) {
      error_ = "cannot read /proc/self/statm";
      return;
    }
    rlimit lowered = saved_;
    lowered.rlim_cur = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + headroom;
    // A soft limit above the hard limit would be refused, so the case is reported through error()
    // instead.
    if (saved_.rlim_max != RLIM_INFINITY && lowered.rlim_cur > saved_.rlim_max) {
      error_ = "the hard limit is below the process's own size";
      return;
    }
    if (setrlimit(RLIMIT_AS, &lowered) != 0) {
      error_ = std::string("setrlimit: ") + std::strerror(errno);
      return;
    }
    active_ = true;
  }
  ~AddressSpaceLimit() {
    // The original limit is put back only if this object lowered it.
    if (active_ && setrlimit(RLIMIT_AS, &saved_) != 0)
      ADD_FAILURE() << "cannot restore the address-space limit: " << std::strerror(errno);
  }
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

  bool active() const { return active_; }
  const std::string& error() const { return error_; }

private:
  rlimit saved_{};
  bool active_ = false;
  std::string error_;
};

TEST(StorageResize, AFailedGrowthKeepsTheBlockAndItsRecords) {
  // A sanitizer or valgrind reserves terabytes of address space of its own.
  if (const std::string tool = dorvan_test::addressSpaceTool(); !tool.empty())
    GTEST_SKIP() << "an address-space limit cannot be tested under " << tool;
  storage_t s;
  s << IntBuffer(1) << rdbms::DBVStr(std::string("kept"));
  const Bytes before = contents(s);
  const unsigned int capacity = s.capacity;
  unsigned char* const block = s.block;
  unsigned char* const cursor = s.cursor;
  std::string message;
  {
    // The headroom is 64 MiB, while the request below, 0x7fffffff doubled to 4294967294 bytes, is
    // far beyond it.
    AddressSpaceLimit limit(64u << 20);
    ASSERT_TRUE(limit.active()) << limit.error();
    message = errorOf([&] { s.resize(0x7fffffffu); });
  }
  // The block, its capacity, its size and its cursor survive the failed realloc, so the records
  // written before it still read back.
  EXPECT_EQ(message, "malloc()/realloc() failed: Cannot allocate memory. Requested block size: 4294967294");
  EXPECT_EQ(s.capacity, capacity);
  EXPECT_EQ(s.size, before.size());
  EXPECT_EQ(s.block, block);
  EXPECT_EQ(s.cursor, cursor);
  EXPECT_EQ(contents(s), before);
  s.rewind();
  IntBuffer number;
  rdbms::DBVStr text(8);
  s >> number >> text;
  EXPECT_EQ(number.value(), 1);
  EXPECT_EQ(text.value(), "kept");
}

TEST(StorageWrite, ARecordThatCannotGrowTheBlockIsNotHalfWritten) {
  // A sanitizer or valgrind reserves terabytes of address space of its own.
  if (const std::string tool = dorvan_test::addressSpaceTool(); !tool.empty())
    GTEST_SKIP() << "an address-space limit cannot be tested under " << tool;
  storage_t s;
  s << IntBuffer(1);
  const Bytes before = contents(s);
  // The 48 MiB blob is allocated before the limit is set, so only the growth of the block can
  // fail.
  rdbms::DBBlob big(Binary(48u << 20));
  std::string message;
  {
    AddressSpaceLimit limit(64u << 20);
    ASSERT_TRUE(limit.active()) << limit.error();
    message = errorOf([&] { s << big; });
  }
  EXPECT_EQ(message.rfind("malloc()/realloc() failed: ", 0), 0u) << message;
  // A failed write leaves no partial record behind and the cursor at the end, so the next write
  // appends normally, giving 10 bytes for two int records.
  EXPECT_EQ(contents(s), before);
  EXPECT_EQ(s.cursor, s.block + s.size);
  s << IntBuffer(2);
  EXPECT_EQ(s.size, 10u);
}

} // namespace
