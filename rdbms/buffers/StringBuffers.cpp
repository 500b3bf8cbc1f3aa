// ICU's C API takes UTF-16 as UChar; make that the 16-bit type of our UCS-2 arrays.
#define UCHAR_TYPE unsigned short

#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/core/Error.h"

#include <sqlext.h>
#include <unicode/ucnv.h>
#include <unicode/uiter.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace rdbms {

const BufferAllocator<CharArray<unsigned char, 4>> PlainTextBuffer::UTF8alloc_{};
const BufferAllocator<CharArray<unsigned short, 1>> PlainTextBuffer::UCS2alloc_{};
const BufferAllocator<CharArray<unsigned char, 1>> EncryptedStringBuffer::alloc_{};

// After the allocators it uses, so that it is built after them.
base_buffer dummyBuffer = DBStr(1u);

void charArrayCapacityError() {
  processError(RDBMS_GENERAL_ERROR, "CharArray error: requested size exceeds the array capacity.");
}

void checkCharArrayBytes(std::size_t bytes) {
  if (bytes > static_cast<std::size_t>(INT_MAX))
    processError(RDBMS_GENERAL_ERROR, "CharArray error: requested capacity is too large.");
}

void oddByteCountError() {
  processError(RDBMS_GENERAL_ERROR, "Error: getMemoryOfNBytes cannot provide the required memory (odd amount of "
                                    "bytes has been requested for 16-bit data).");
}

namespace {

// The one "UTF-8" converter of the process, opened on first use and never
// closed. ICU converters keep state between calls and are not safe for
// concurrent use, so every conversion runs under the lock.
class SharedConverter {
public:
  template <class Convert> auto use(Convert&& convert) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!converter_)
      open();
    return convert(converter_);
  }

private:
  void open() {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("UTF-8", &status);
    if (U_FAILURE(status) || !converter) {
      if (converter)
        ucnv_close(converter);
      processError(RDBMS_GENERAL_ERROR, "Failed to initialze Unicode convertor. ");
    }
    converter_ = converter;
  }

  std::mutex mutex_;
  UConverter* converter_ = nullptr;
};

SharedConverter sharedConverter;

// UTF-16 code units of UTF-8 text, as ICU's UTF-8 iterator steps through it
// (an ill-formed sequence counts as the one unit that replaces it).
std::size_t utf16Units(const unsigned char* text, std::size_t length) {
  // ASCII is one unit a byte; most text is ASCII, so only the rest is iterated.
  std::size_t ascii = 0;
  while (ascii < length && text[ascii] < 0x80)
    ++ascii;
  if (ascii == length)
    return length;
  UCharIterator iter;
  uiter_setUTF8(&iter, reinterpret_cast<const char*>(text + ascii), static_cast<int32_t>(length - ascii));
  std::size_t units = ascii;
  while (iter.hasNext(&iter)) {
    iter.next(&iter);
    ++units;
  }
  return units;
}

// A UTF-8 character is at most 4 bytes per UTF-16 unit; more bytes than that
// for the capacity can never fit.
constexpr std::size_t utf8BytesPerUnit = 4;

} // namespace

// ---- StringBufferBase

bool StringBufferBase::lessThen(const base_buffer& other) const {
  bool result;
  if (nullDecidesOrder(other, result))
    return result;
  return userValue < DBVStr(other).value();
}

// ---- PlainTextBuffer

PlainTextBuffer::PlainTextBuffer(unsigned int size)
    : StringBufferBase(UTF8alloc_, DB_VARCHAR, SQL_C_CHAR, SQL_VARCHAR, 0), declaredSize(static_cast<int>(size)),
      binding(STR_BINDING_UTF8), activeArray(nullptr), activeAllocator(&UTF8alloc_) {
  activeArray = &utf8Array();
  utf8Array().reallocateUnsafe(size);
}

void* PlainTextBuffer::activeObject() const {
  return binding == STR_BINDING_UCS2 ? static_cast<void*>(const_cast<CharArray<unsigned short, 1>*>(&ucs2Array)) : data;
}

int PlainTextBuffer::bufferSize() const { return static_cast<int>(activeArray->bufferSizeBytes()); }
int PlainTextBuffer::size() const { return static_cast<int>(activeArray->elements()); }
int PlainTextBuffer::maxSize() const { return declaredSize; }
int PlainTextBuffer::columnSize() const { return declaredSize; }

void* PlainTextBuffer::getDataPtr() const { return activeAllocator->getDataPtr(activeObject()); }

void* PlainTextBuffer::getMemoryOfNBytes(unsigned int bytes) {
  // The byte count includes room for the terminator, which the array adds itself.
  const unsigned int terminator = activeArray->sizeOfChar();
  if (bytes < terminator)
    charArrayCapacityError();
  return activeAllocator->getMemoryOfNBytes(activeObject(), bytes - terminator);
}

void PlainTextBuffer::assign(const std::string& value) {
  customAssign(value);
  syncValues(false);
}

void PlainTextBuffer::setBindingType(StrBinding_t newBinding) {
  if (newBinding != STR_BINDING_UCS2)
    newBinding = STR_BINDING_UTF8;
  if (newBinding == binding)
    return;
  if (newBinding == STR_BINDING_UCS2) {
    activeArray = &ucs2Array;
    activeAllocator = &UCS2alloc_;
    valueType = SQL_C_WCHAR;
    paramType = SQL_WVARCHAR;
  } else {
    activeArray = &utf8Array();
    activeAllocator = &UTF8alloc_;
    valueType = SQL_C_CHAR;
    paramType = SQL_VARCHAR;
  }
  binding = newBinding;
  activeArray->reallocateUnsafe(static_cast<unsigned int>(declaredSize));
  if (!isNull())
    syncValues(false);
}

void PlainTextBuffer::syncValues(bool fromDatabase) {
  if (!fromDatabase) {
    if (binding == STR_BINDING_UCS2)
      storeUcs2();
    else
      storeUtf8();
    return;
  }
  if (isNull())
    return;
  if (binding == STR_BINDING_UCS2)
    fetchUcs2();
  else
    fetchUtf8();
}

void PlainTextBuffer::storeUtf8() {
  CharArray<unsigned char, 4>& array = utf8Array();
  const std::size_t bytes = userValue.size();
  const std::size_t capacity = array.capacityElements();
  if (bytes > utf8BytesPerUnit * capacity)
    charArrayCapacityError();
  const auto* text = reinterpret_cast<const unsigned char*>(userValue.data());
  const std::size_t units = utf16Units(text, bytes);
  if (units > capacity)
    charArrayCapacityError();
  std::memcpy(array.storage(), text, bytes);
  array.setElements(static_cast<unsigned int>(units), static_cast<unsigned int>(bytes));
  indicator = static_cast<NullIndicator_t>(bytes);
}

void PlainTextBuffer::storeUcs2() {
  if (userValue.empty()) {
    ucs2Array.setElements(0, 0);
    indicator = 0;
    return;
  }
  const int32_t units = sharedConverter.use([this](UConverter* converter) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_toUChars(converter, ucs2Array.storage(), static_cast<int32_t>(ucs2Array.capacityElements()),
                      userValue.c_str(), -1, &status);
    if (U_FAILURE(status))
      processError(RDBMS_GENERAL_ERROR, "Failed to convert char to Unicode.");
    return length;
  });
  ucs2Array.setElements(static_cast<unsigned int>(units), 0);
  indicator = ucs2Array.sizeBytes();
}

void PlainTextBuffer::fetchUtf8() {
  CharArray<unsigned char, 4>& array = utf8Array();
  const int length = getDataLength(indicator);
  const std::size_t capacity = array.capacityElements();
  if (static_cast<std::size_t>(length) > utf8BytesPerUnit * capacity)
    charArrayCapacityError();
  const std::size_t units = utf16Units(array.storage(), static_cast<std::size_t>(length));
  if (units > capacity)
    charArrayCapacityError();
  array.setElements(static_cast<unsigned int>(units), static_cast<unsigned int>(length));
  userValue.assign(reinterpret_cast<const char*>(array.storage()), static_cast<std::size_t>(length));
}

void PlainTextBuffer::fetchUcs2() {
  const unsigned int units = static_cast<unsigned int>(getDataLength(indicator)) / 2;
  if (units > ucs2Array.capacityElements())
    charArrayCapacityError();
  ucs2Array.setElements(units, 2 * units);
  if (units == 0) {
    userValue.clear();
    return;
  }
  // Converted straight into the user string, whose capacity is reused from row to row.
  sharedConverter.use([this, units](UConverter* converter) {
    std::size_t area = utf8BytesPerUnit * units;
    for (int attempt = 0; attempt < 2; ++attempt) {
      userValue.resize(area);
      UErrorCode status = U_ZERO_ERROR;
      const int32_t length =
          ucnv_fromUChars(converter, &userValue[0], static_cast<int32_t>(std::min<std::size_t>(area - 1, INT32_MAX)),
                          ucs2Array.storage(), static_cast<int32_t>(units), &status);
      if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        area = static_cast<std::size_t>(length) + 1;
        continue;
      }
      if (U_FAILURE(status) || length < 0 || static_cast<std::size_t>(length) >= area)
        break;
      // The text ends at its first zero byte.
      const auto end = std::find(userValue.begin(), userValue.begin() + length, '\0');
      userValue.resize(static_cast<std::size_t>(end - userValue.begin()));
      return;
    }
    userValue.clear();
    processError(RDBMS_GENERAL_ERROR, "Failed to convert Unicode to char.");
  });
}

bool PlainTextBuffer::equalTo(const base_buffer& other) const {
  bool result;
  if (nullDecidesEquality(other, result))
    return result;
  return customCompare(other);
}

base_buffer PlainTextBuffer::clone() const {
  DBVStr copy(createConcrete(static_cast<unsigned int>(declaredSize)));
  copy.setBindingType(binding);
  if (!isNull())
    copy = userValue;
  return copy;
}

// ---- VarcharBuffer and CharBuffer

void VarcharBuffer::customAssign(const std::string& value) { userValue = value; }

bool VarcharBuffer::customCompare(const base_buffer& other) const { return userValue == DBVStr(other).value(); }

base_buffer VarcharBuffer::createConcrete(unsigned int size) const { return base_buffer(*new VarcharBuffer(size)); }

void CharBuffer::customAssign(const std::string& value) {
  const std::size_t width = static_cast<std::size_t>(declaredSize);
  std::size_t kept = std::min(value.size(), width);
  // A cut never splits a UTF-8 character: the bytes of one that does not fit
  // whole give way to blanks, so the stored text stays valid.
  if (kept < value.size())
    while (kept > 0 && (static_cast<unsigned char>(value[kept]) & 0xC0) == 0x80)
      --kept;
  userValue.assign(value, 0, kept);
  userValue.resize(width, ' ');
}

bool CharBuffer::customCompare(const base_buffer& other) const {
  const std::string& theirs = DBStr(other).value();
  return compareFixedStrings(userValue.data(), static_cast<unsigned int>(userValue.size()), theirs.data(),
                             static_cast<unsigned int>(theirs.size())) == 0;
}

base_buffer CharBuffer::createConcrete(unsigned int size) const { return base_buffer(*new CharBuffer(size)); }

// ---- Encrypted variable string

EncryptedStringBuffer::DataBufferImp(unsigned int capacity, const Encrypter_t& cipher)
    : StringBufferBase(alloc_, DB_VARCHAR, SQL_C_CHAR, SQL_VARCHAR, 0), encrypter(&cipher) {
  ciphertext().reallocateUnsafe(capacity);
}

int EncryptedStringBuffer::bufferSize() const { return static_cast<int>(ciphertext().bufferSizeBytes()); }
int EncryptedStringBuffer::size() const { return static_cast<int>(ciphertext().elements()); }
int EncryptedStringBuffer::maxSize() const { return static_cast<int>(ciphertext().capacityElements()); }
int EncryptedStringBuffer::columnSize() const { return static_cast<int>(ciphertext().capacityElements()); }

void* EncryptedStringBuffer::getMemoryOfNBytes(unsigned int bytes) {
  if (bytes < 1)
    charArrayCapacityError();
  ciphertext().setElements(bytes - 1, 0);
  return ciphertext().storage();
}

void EncryptedStringBuffer::assign(const std::string& value) {
  userValue = value;
  syncValues(false);
}

void EncryptedStringBuffer::syncValues(bool fromDatabase) {
  if (!fromDatabase) {
    encrypter->encrypt(userValue, ciphertext());
    indicator = ciphertext().sizeBytes();
    return;
  }
  if (isNull())
    return;
  ciphertext().setElements(static_cast<unsigned int>(getDataLength(indicator)), 0);
  encrypter->decrypt(ciphertext(), userValue);
}

bool EncryptedStringBuffer::equalTo(const base_buffer& other) const {
  bool result;
  if (nullDecidesEquality(other, result))
    return result;
  return userValue == DBVStr(other).value();
}

base_buffer EncryptedStringBuffer::clone() const {
  DBVStr copy(ciphertext().elements(), encrypter);
  if (!isNull())
    copy = userValue;
  return copy;
}

// ---- Handles

const std::string& StringBufferHandle::value() const {
  checkNotNull();
  return imp<StringBufferBase>().value();
}

void StringBufferHandle::setBindingType(StrBinding_t binding) { imp<StringBufferBase>().setBindingType(binding); }

void StringBufferHandle::assignValue(const std::string& value) { imp<StringBufferBase>().assign(value); }

DBStr::DBStr(unsigned int declaredSize) : StringBufferHandle(*new CharBuffer(declaredSize)) {}

DBStr::DBStr(const std::string& value) : DBStr(static_cast<unsigned int>(value.size())) { assignValue(value); }

DBVStr::DBVStr(unsigned int declaredSize, const Encrypter_t* cipher)
    : StringBufferHandle(cipher ? static_cast<StringBufferBase&>(*new EncryptedStringBuffer(declaredSize, *cipher))
                                : static_cast<StringBufferBase&>(*new VarcharBuffer(declaredSize))) {}

DBVStr::DBVStr(const std::string& value) : DBVStr(static_cast<unsigned int>(value.size())) { assignValue(value); }

} // namespace rdbms
