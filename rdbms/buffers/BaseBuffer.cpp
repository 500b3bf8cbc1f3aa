#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "rdbms/buffers/TypeDispatch.h"
#include "rdbms/core/Error.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ostream>
#include <sqlext.h>
#include <string>
#include <type_traits>

namespace rdbms {

const char* const encryptedValueMask = "********";

void* base_allocator_t::getMemoryOfNBytes(void* object, unsigned int bytes) const {
  if (bytes > dataSize(object))
    processError(RDBMS_GENERAL_ERROR, "[base_allocator_t]: getMemoryOfNBytes cannot provide the required memory.");
  return getDataPtr(object);
}

int getDataLength(NullIndicator_t indicator) {
  // Negative cells are markers (NULL, SQL_NO_TOTAL and the like), not lengths.
  if (indicator < 0 || indicator > INT_MAX)
    processError(RDBMS_GENERAL_ERROR, "Cannot use getDataLength. The result is either null or cannot be determined.");
  return static_cast<int>(indicator);
}

// ---- buffer_base_imp

buffer_base_imp::buffer_base_imp(const base_allocator_t& alloc, DBType type, short cType, short sqlType, short digits,
                                 const void* initial)
    : ownsData(true), indicator(SQL_NO_TOTAL), allocator(alloc), rdbmsType(type), data(alloc.allocate(initial)),
      valueType(cType), paramType(sqlType), decimalDigits(digits) {}

buffer_base_imp::buffer_base_imp(const base_allocator_t& alloc, DBType type, short cType, short sqlType, short digits)
    : ownsData(true), indicator(SQL_NULL_DATA), allocator(alloc), rdbmsType(type), data(alloc.allocate()),
      valueType(cType), paramType(sqlType), decimalDigits(digits) {}

buffer_base_imp::buffer_base_imp(void* object, const base_allocator_t& alloc, DBType type, short cType, short sqlType,
                                 short digits)
    : ownsData(false), indicator(SQL_NO_TOTAL), allocator(alloc), rdbmsType(type), data(object), valueType(cType),
      paramType(sqlType), decimalDigits(digits) {}

buffer_base_imp::~buffer_base_imp() {
  if (ownsData)
    allocator.deallocate(data);
}

void buffer_base_imp::setNull(bool isNull) { indicator = isNull ? SQL_NULL_DATA : SQL_NO_TOTAL; }
bool buffer_base_imp::getDataNeeded() const { return false; }
bool buffer_base_imp::needBindingEveryTime() const { return false; }
int buffer_base_imp::columnSize() const { return 1; }
void buffer_base_imp::syncValues(bool) {}
int buffer_base_imp::bufferSize() const { return static_cast<int>(allocator.dataSize(data)); }
int buffer_base_imp::size() const { return bufferSize(); }
int buffer_base_imp::maxSize() const { return size(); }
void* buffer_base_imp::getDataPtr() const { return allocator.getDataPtr(data); }
void* buffer_base_imp::getMemoryOfNBytes(unsigned int bytes) { return allocator.getMemoryOfNBytes(data, bytes); }

// ---- base_buffer

void incompatibleBufferConversion() { processError(RDBMS_GENERAL_ERROR, "Incompatible Buffer conversion."); }

base_buffer::base_buffer(const base_buffer& other, DBType code) : imp_(other.imp_) {
  if (other.getRDBMSType() != code)
    incompatibleBufferConversion();
}

void base_buffer::nullValueFetch() { processError(RDBMS_GENERAL_ERROR, "Error: null value fetch."); }

namespace {

// Copies a numeric value between two buffers of its class, as the general
// copy of the stored form below does: the value, then its length as the
// indicator; a numeric buffer's user form is its stored form. (Numbers and
// timestamps are copied without asking the buffers for their sizes and
// storage: a copy of a cached row takes one of each per column.)
template <class T> void copyNumber(buffer_base_imp& target, const buffer_base_imp& source, NullIndicator_t& indicator) {
  static_cast<DataBufferImp<T, T>&>(target).value() = static_cast<const DataBufferImp<T, T>&>(source).value();
  indicator = static_cast<NullIndicator_t>(sizeof(T));
}

} // namespace

void base_buffer::assign(const base_buffer& source) {
  if (imp_.get() == source.imp_.get())
    return;
  if (getRDBMSType() != source.getRDBMSType())
    processError(RDBMS_GENERAL_ERROR, "Incompatible types in assignment");
  if (source.IsNull()) {
    SetNull();
    return;
  }
  switch (getRDBMSType()) {
  case DB_INTEGER:
    return copyNumber<int>(*imp_, *source.imp_, imp_->indicator);
  case DB_BIGINT:
    return copyNumber<long long>(*imp_, *source.imp_, imp_->indicator);
  case DB_DOUBLE:
    return copyNumber<double>(*imp_, *source.imp_, imp_->indicator);
  case DB_TIMESTAMP:
    // The structure, then the seconds computed from it.
    std::memcpy(imp_->data, source.imp_->data, sizeof(tagTIMESTAMP_STRUCT));
    imp_->indicator = static_cast<NullIndicator_t>(sizeof(tagTIMESTAMP_STRUCT));
    syncValues(true);
    return;
  default:
    break;
  }
  const bool text = isCharacterType(getRDBMSType());
  if (text) {
    // Stored bytes mean the same only in the same form: UCS-2 units, UTF-8
    // bytes, ciphertext of one encrypter and fixed-width text differ. Other
    // pairs copy the value itself, as the target's own assignment takes it.
    auto& target = static_cast<StringBufferBase&>(*imp_);
    const auto& from = static_cast<const StringBufferBase&>(*source.imp_);
    if (!target.sameStoredForm(from)) {
      target.assign(from.value());
      return;
    }
  }
  // A target whose storage grows with its value (binary data, very wide text)
  // takes the whole value; fixed-capacity targets take what fits.
  const int terminator = !text ? 0 : sqlValueType() == SQL_C_WCHAR ? 2 : 1;
  const int sourceLength = text ? source.getDataLength() : 0;
  const int n = !getDataNeeded() ? std::min(source.bufferSize(), bufferSize())
                : text           ? sourceLength + terminator
                                 : source.bufferSize();
  NullIndicator_t length = n;
  if (text) {
    // A value that does not fit, with room for its terminator, is refused
    // rather than cut: a cut could end inside a character, or drop characters
    // silently.
    if (sourceLength > n - terminator)
      charArrayCapacityError();
    length = sourceLength;
  }
  void* target = getMemoryOfNBytes(static_cast<unsigned int>(n));
  // Of text, the value and its terminator: what lies beyond is never read.
  const int copied = text ? std::min(n, sourceLength + terminator) : n;
  if (copied > 0)
    std::memcpy(target, source.getDataPtr(), static_cast<std::size_t>(copied));
  imp_->indicator = length;
  syncValues(true);
}

bool base_buffer::isEncrypted() const { return dynamic_cast<const EncryptedStringBuffer*>(imp_.get()) != nullptr; }

// ---- comparison and printing

int compareFixedStrings(const char* first, unsigned int firstLength, const char* second, unsigned int secondLength) {
  if (!first && !second)
    return 0;
  if (!first)
    return -1;
  if (!second)
    return 1;
  const unsigned int firstEnd = firstLength;
  const unsigned int secondEnd = secondLength;
  while (firstLength && first[firstLength - 1] == ' ')
    --firstLength;
  while (secondLength && second[secondLength - 1] == ' ')
    --secondLength;
  // strncmp over the longer trimmed length: the shorter string continues into
  // its trailing blanks and then its terminator. Reads stay within the counted
  // bytes; a position past them counts as the terminator.
  const unsigned int length = std::max(firstLength, secondLength);
  for (unsigned int i = 0; i < length; ++i) {
    const unsigned char a = i < firstEnd ? static_cast<unsigned char>(first[i]) : 0;
    const unsigned char b = i < secondEnd ? static_cast<unsigned char>(second[i]) : 0;
    if (a != b)
      return a < b ? -1 : 1;
    if (a == 0)
      return 0;
  }
  return 0;
}

namespace {

void printValue(std::ostream& out, const base_buffer& buffer, bool maskEncrypted) {
  if (buffer.IsNull()) {
    out << "<NULL>";
    return;
  }
  withTypedBuffer(buffer, [&](const auto& view) {
    using View = std::decay_t<decltype(view)>;
    if constexpr (std::is_base_of<StringBufferHandle, View>::value) {
      if (maskEncrypted && view.isEncrypted())
        out << encryptedValueMask;
      else
        out << '\'' << view.value() << '\'';
    } else if constexpr (std::is_same<View, DBBlob>::value) {
      out << "<BLOB>";
    } else if constexpr (std::is_same<View, Buffer_t<tagTIMESTAMP_STRUCT, long>>::value) {
      // A date without seconds is shown as stored: a log line must not fail.
      if (view.isCalendarDate())
        out << view.value();
      else
        out << timestampText(view.structure());
    } else {
      out << view.value();
    }
  });
}

} // namespace

std::ostream& operator<<(std::ostream& out, const base_buffer& buffer) {
  printValue(out, buffer, false);
  return out;
}

std::ostream& operator<<(std::ostream& out, const LoggedValue& value) {
  printValue(out, value.buffer, true);
  return out;
}

} // namespace rdbms
