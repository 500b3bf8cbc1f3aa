// The per-row work of each buffer kind: decoding the stored form after the
// driver has written a row (syncValues(true)), and assigning a user value
// (which also builds the stored form).

#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/Storage.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "tests/support/XorEncrypter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

using rdbms::base_buffer;

const std::string asciiText = "A customer name of ordinary length";
const std::string accentedText = "Stra\xc3\x9f"
                                 "e der Fr\xc3\xa9res, M\xc3\xbcnchen";

const dorvan_test::XorEncrypter encrypter;

// Binds the buffer as a result column and lets the "driver" write one row into it.
void* bindAndWrite(base_buffer& buffer, const void* bytes, SQLLEN length) {
  // The driver's bytes go to the start of a block of bufferSize() bytes, so `length` must not
  // exceed it; every caller here passes at most 64 bytes or the value's own size.
  void* target = buffer.getMemoryOfNBytes(static_cast<unsigned int>(buffer.bufferSize()));
  std::memcpy(target, bytes, static_cast<std::size_t>(length));
  *buffer.getStrLen_or_IndPtr() = length;
  return target;
}

// Each fetched row: the driver rewrites the length cell, then the cursor decodes.
void fetchRows(benchmark::State& state, base_buffer buffer, const void* bytes, SQLLEN length) {
  // The row's bytes are written once, outside the timing, and each iteration only rewrites the
  // length cell, so every round decodes the same stored row.
  bindAndWrite(buffer, bytes, length);
  for (auto _ : state) {
    *buffer.getStrLen_or_IndPtr() = length;
    buffer.syncValues(true);
    // Keeps the decoded data in use so that the decode cannot be optimized away.
    benchmark::DoNotOptimize(buffer.getDataPtr());
  }
}

void BM_FetchInt(benchmark::State& state) {
  const int value = 123456;
  fetchRows(state, rdbms::Buffer_t<int, int>(), &value, sizeof value);
}
void BM_FetchBigint(benchmark::State& state) {
  const long long value = 5000000000LL;
  fetchRows(state, rdbms::Buffer_t<long long, long long>(), &value, sizeof value);
}
void BM_FetchDouble(benchmark::State& state) {
  const double value = 2.5;
  fetchRows(state, rdbms::Buffer_t<double, double>(), &value, sizeof value);
}
void BM_FetchTimestamp(benchmark::State& state) {
  // ODBC field order: year, month, day, hour, minute, second, fraction.
  const tagTIMESTAMP_STRUCT value{2021, 7, 14, 9, 30, 15, 0};
  fetchRows(state, rdbms::Buffer_t<tagTIMESTAMP_STRUCT, long>(), &value, sizeof value);
}
void BM_FetchVarcharUtf8Ascii(benchmark::State& state) {
  fetchRows(state, rdbms::DBVStr(64), asciiText.data(), static_cast<SQLLEN>(asciiText.size()));
}
void BM_FetchVarcharUtf8Accented(benchmark::State& state) {
  fetchRows(state, rdbms::DBVStr(64), accentedText.data(), static_cast<SQLLEN>(accentedText.size()));
}
void BM_FetchVarcharUcs2(benchmark::State& state) {
  rdbms::DBVStr buffer(64);
  buffer.setBindingType(rdbms::STR_BINDING_UCS2);
  const std::u16string units = u"Stra\u00dfe der Fr\u00e9res, M\u00fcnchen";
  // The UCS-2 binding stores two bytes per UTF-16 unit, so the length in bytes is twice the unit
  // count.
  fetchRows(state, buffer, units.data(), static_cast<SQLLEN>(units.size() * 2));
}
void BM_FetchChar(benchmark::State& state) {
  // A CHAR(64) column comes back blank-padded to its width: the 34-byte text plus 30 spaces gives
  // 64 bytes.
  const std::string padded = asciiText + std::string(64 - asciiText.size(), ' ');
  fetchRows(state, rdbms::DBStr(64), padded.data(), static_cast<SQLLEN>(padded.size()));
}
void BM_FetchEncrypted(benchmark::State& state) {
  rdbms::DBVStr buffer(64, &encrypter);
  // Assigning through the encrypter builds the stored form, whose leading bytes then serve as the
  // row the driver returns.
  buffer = asciiText;
  // Takes as many stored bytes as the plain text has, copied before the fetch loop writes over the
  // buffer.
  const std::string ciphertext(static_cast<const char*>(buffer.getDataPtr()), asciiText.size());
  fetchRows(state, buffer, ciphertext.data(), static_cast<SQLLEN>(ciphertext.size()));
}
// Binary data is read after the fetch: its length, then its bytes into the block.
void BM_FetchBlob(benchmark::State& state) {
  // The block starts empty; every round asks for 256 bytes, so the round includes getting that
  // memory.
  rdbms::DBBlob buffer(0);
  const std::string bytes(256, 'x');
  for (auto _ : state) {
    *buffer.getStrLen_or_IndPtr() = static_cast<SQLLEN>(bytes.size());
    // The length is set before the memory is requested, matching the order of reading binary data
    // described above.
    std::memcpy(buffer.getMemoryOfNBytes(static_cast<unsigned int>(bytes.size())), bytes.data(), bytes.size());
    buffer.syncValues(true);
    benchmark::DoNotOptimize(buffer.getDataPtr());
  }
}

// Assigns the values `next` makes, one a row.
template <class Handle, class Next> void assignEach(benchmark::State& state, Handle buffer, Next next) {
  for (auto _ : state) {
    buffer = next();
    benchmark::DoNotOptimize(buffer.getDataPtr());
  }
}
template <class Handle> void assignText(benchmark::State& state, Handle buffer, const std::string& text) {
  // The lambda returns a reference, so no copy of the text is made before each assignment.
  assignEach(state, buffer, [&text]() -> const std::string& { return text; });
}

void BM_AssignInt(benchmark::State& state) {
  int i = 0;
  // A new value each row, so no round repeats the last assignment.
  assignEach(state, rdbms::Buffer_t<int, int>(), [&i] { return ++i; });
}
void BM_AssignTimestamp(benchmark::State& state) {
  long seconds = 1600000000;
  // Seconds counted up from 1600000000, so each row converts a different time into the stored
  // structure.
  assignEach(state, rdbms::Buffer_t<tagTIMESTAMP_STRUCT, long>(), [&seconds] { return ++seconds; });
}
void BM_AssignVarcharUtf8Ascii(benchmark::State& state) { assignText(state, rdbms::DBVStr(64), asciiText); }
void BM_AssignVarcharUtf8Accented(benchmark::State& state) { assignText(state, rdbms::DBVStr(64), accentedText); }
void BM_AssignVarcharUcs2(benchmark::State& state) {
  rdbms::DBVStr buffer(64);
  buffer.setBindingType(rdbms::STR_BINDING_UCS2);
  assignText(state, buffer, accentedText);
}
void BM_AssignChar(benchmark::State& state) { assignText(state, rdbms::DBStr(64), asciiText); }
void BM_AssignEncrypted(benchmark::State& state) { assignText(state, rdbms::DBVStr(64, &encrypter), asciiText); }
void BM_AssignBlob(benchmark::State& state) {
  const Platform::Types::Binary bytes(256);
  assignEach(state, rdbms::DBBlob(0), [&bytes]() -> const Platform::Types::Binary& { return bytes; });
}

// One row of mixed values written to and read back from a storage block.
void BM_StorageRow(benchmark::State& state) {
  rdbms::Buffer_t<int, int> id(42);
  rdbms::DBVStr name(64);
  name = accentedText;
  rdbms::Buffer_t<tagTIMESTAMP_STRUCT, long> changed(1600000000);
  rdbms::Buffer_t<double, double> amount(19.5);
  rdbms::storage_t storage;
  for (auto _ : state) {
    // Empties the block and returns to its start, so each round writes its row over the last
    // instead of after it.
    storage.size = 0;
    storage.rewind();
    storage << id << name << changed << amount;
    // Rewinds so the reads begin at the first value written.
    storage.rewind();
    // Values must be read back in the order and types they were written: int, text, timestamp,
    // double.
    storage >> id >> name >> changed >> amount;
  }
}

} // namespace

BENCHMARK(BM_FetchInt);
BENCHMARK(BM_FetchBigint);
BENCHMARK(BM_FetchDouble);
BENCHMARK(BM_FetchTimestamp);
BENCHMARK(BM_FetchVarcharUtf8Ascii);
BENCHMARK(BM_FetchVarcharUtf8Accented);
BENCHMARK(BM_FetchVarcharUcs2);
BENCHMARK(BM_FetchChar);
BENCHMARK(BM_FetchEncrypted);
BENCHMARK(BM_FetchBlob);
BENCHMARK(BM_AssignInt);
BENCHMARK(BM_AssignTimestamp);
BENCHMARK(BM_AssignVarcharUtf8Ascii);
BENCHMARK(BM_AssignVarcharUtf8Accented);
BENCHMARK(BM_AssignVarcharUcs2);
BENCHMARK(BM_AssignChar);
BENCHMARK(BM_AssignEncrypted);
BENCHMARK(BM_AssignBlob);
BENCHMARK(BM_StorageRow);
