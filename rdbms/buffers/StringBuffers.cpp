// ICU's C API takes UTF-16 as UChar; make that the 16-bit type of our UCS-2 arrays.
#define UCHAR_TYPE unsigned short

#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/core/Error.h"

#include <sqlext.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <typeinfo>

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

const char* const toUnicodeFailure = "Failed to convert char to Unicode.";
const char* const fromUnicodeFailure = "Failed to convert Unicode to char.";

[[noreturn]] void invalidUtf8(std::size_t offset) {
  processError(RDBMS_GENERAL_ERROR, "[StringBuffer]: the text is not valid UTF-8 (ill-formed sequence at byte " +
                                        std::to_string(offset) + ").");
}

// The one "UTF-8" converter of the process, opened on first use and never
// closed. ICU converters keep state between calls and are not safe for
// concurrent use, so every conversion runs under the lock. Nothing is reported
// while the lock is held: an error handler or log sink that converts text
// itself would otherwise wait for it for ever.
class SharedConverter {
public:
  // Runs `convert` with the converter under the lock and returns what it returns.
  template <class Convert> auto use(Convert&& convert) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!converter_ && !open()) {
      lock.unlock();
      processError(RDBMS_GENERAL_ERROR, "Failed to initialze Unicode convertor. ");
    }
    return convert(converter_);
  }

private:
  bool open() {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("UTF-8", &status);
    // Ill-formed input fails a conversion instead of becoming U+FFFD without a word.
    if (converter && U_SUCCESS(status)) {
      ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
      ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
    if (U_FAILURE(status) || !converter) {
      if (converter)
        ucnv_close(converter);
      return false;
    }
    converter_ = converter;
    return true;
  }

  std::mutex mutex_;
  UConverter* converter_ = nullptr;
};

SharedConverter sharedConverter;

// What a conversion under the lock found, reported once the lock is released.
struct Conversion {
  int32_t length;
  UErrorCode status;
};

// A code point takes at most four bytes of UTF-8, and a UTF-16 unit becomes at
// most three.
constexpr std::size_t utf8BytesPerChar = 4;
constexpr std::size_t utf8BytesPerUnit = 3;

// Length of the leading run of ASCII bytes, checked eight bytes at a time:
// most text is ASCII, and an ASCII byte is one character and one UTF-16 unit.
inline std::size_t asciiPrefix(const unsigned char* text, std::size_t length) {
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    if (word & 0x8080808080808080ULL)
      break;
  }
  // All words ASCII and a tail left: the last eight bytes, read again in
  // part, settle the tail at once.
  if (i < length && i + 8 > length && length >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text + length - 8, sizeof word);
    if (!(word & 0x8080808080808080ULL))
      return length;
  }
  while (i < length && text[i] < 0x80)
    ++i;
  return i;
}

// The characters (code points) of UTF-8 text and the UTF-16 units they take.
struct TextCount {
  std::size_t characters;
  std::size_t units;
  // Offset of the first ill-formed sequence, or -1.
  long invalidAt;
};

// Counts UTF-8 text of at most INT32_MAX bytes, from `start` on, the bytes
// before which are known to be ASCII. Strict: stops at the first ill-formed
// sequence and records where it starts. Otherwise an ill-formed sequence
// counts as the one character that would replace it.
TextCount countUtf8From(const unsigned char* text, std::size_t length, std::size_t start, bool strict) {
  TextCount count{start, start, -1};
  const auto end = static_cast<int32_t>(length);
  for (auto i = static_cast<int32_t>(start); i < end;) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(text, i, end, c);
    if (c < 0 && strict) {
      count.invalidAt = at;
      return count;
    }
    ++count.characters;
    count.units += c > 0xffff ? 2 : 1;
  }
  return count;
}

// The same for the whole text; ASCII, the usual case, is settled inline.
inline TextCount countUtf8(const unsigned char* text, std::size_t length, bool strict) {
  const std::size_t ascii = asciiPrefix(text, length);
  if (ascii == length)
    return TextCount{length, length, -1};
  return countUtf8From(text, length, ascii, strict);
}

// Text longer than this cannot be counted with ICU's 32-bit offsets, nor bound.
void checkTextBytes(std::size_t bytes) {
  if (bytes > static_cast<std::size_t>(INT32_MAX - 1))
    processError(RDBMS_GENERAL_ERROR, "CharArray error: requested capacity is too large.");
}

// Compares as SQL compares fixed-width text: trailing blanks do not count, and
// the shorter value continues with blanks. Equal exactly when the values are
// equal without their trailing blanks, so the order agrees with equality.
int compareBlankPadded(const std::string& a, const std::string& b) {
  std::size_t la = a.size(), lb = b.size();
  while (la && a[la - 1] == ' ')
    --la;
  while (lb && b[lb - 1] == ' ')
    --lb;
  const std::size_t common = std::min(la, lb);
  if (common) {
    if (const int r = std::memcmp(a.data(), b.data(), common))
      return r;
  }
  const std::string& longer = la > lb ? a : b;
  for (std::size_t i = common; i < std::max(la, lb); ++i) {
    const auto c = static_cast<unsigned char>(longer[i]);
    if (c != ' ')
      return (c < ' ') == (la > lb) ? -1 : 1;
  }
  return 0;
}

} // namespace

// ---- StringBufferBase

int StringBufferBase::compareText(const base_buffer& other) const {
  const DBVStr theirs(other);
  const std::string& text = theirs.value();
  if (!fixedWidth && !theirs.isFixedWidth()) {
    const int r = userValue.compare(text);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  }
  return compareBlankPadded(userValue, text);
}

bool StringBufferBase::lessThen(const base_buffer& other) const {
  bool result;
  if (nullDecidesOrder(other, result))
    return result;
  return compareText(other) < 0;
}

bool StringBufferBase::sameStoredForm(const StringBufferBase& other) const {
  const std::type_info& type = typeid(*this);
  if (type != typeid(other))
    return false;
  // The library's own classes are told apart without a cast.
  if (type == typeid(VarcharBuffer) || type == typeid(CharBuffer))
    return static_cast<const PlainTextBuffer*>(this)->bindingType() ==
           static_cast<const PlainTextBuffer&>(other).bindingType();
  if (const auto* text = dynamic_cast<const PlainTextBuffer*>(this))
    return text->bindingType() == static_cast<const PlainTextBuffer&>(other).bindingType();
  if (const auto* encrypted = dynamic_cast<const EncryptedStringBuffer*>(this))
    return &encrypted->cipher() == &static_cast<const EncryptedStringBuffer&>(other).cipher();
  return true;
}

// ---- PlainTextBuffer

PlainTextBuffer::PlainTextBuffer(unsigned int size, bool fixed)
    : StringBufferBase(UTF8alloc_, DB_VARCHAR, SQL_C_CHAR, SQL_VARCHAR, 0, fixed), declaredSize(static_cast<int>(size)),
      binding(STR_BINDING_UTF8), activeArray(nullptr), activeAllocator(&UTF8alloc_), longText(size > longTextWidth) {
  activeArray = &utf8Array();
  if (longText)
    utf8Array().setCapacityUnallocated(size);
  else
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
  if (longText) {
    if (binding == STR_BINDING_UCS2)
      ucs2Array.reserveUnits(bytes / 2 + bytes % 2);
    else
      utf8Array().reserveUnits(bytes);
  }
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
  if (holds[binding] != 0)
    processError(RDBMS_GENERAL_ERROR, "[StringBuffer]: the string binding cannot change while a statement holds the "
                                      "buffer bound under the other binding.");
  if (newBinding == STR_BINDING_UCS2) {
    if (!ucs2Sized) {
      // Two 16-bit units a character: one outside the Basic Multilingual Plane is a surrogate pair.
      const unsigned int units = 2 * static_cast<unsigned int>(declaredSize);
      if (longText)
        ucs2Array.setCapacityUnallocated(units);
      else
        ucs2Array.reallocateUnsafe(units);
      ucs2Sized = true;
    }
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
  // The array keeps its storage, whose address a statement of this binding may
  // still hold; its content is rebuilt from the user form.
  activeArray->setElements(0, 0);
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
  if (bytes > utf8BytesPerChar * capacity)
    charArrayCapacityError();
  checkTextBytes(bytes);
  const auto* text = reinterpret_cast<const unsigned char*>(userValue.data());
  const TextCount count = countUtf8(text, bytes, true);
  if (count.invalidAt >= 0)
    invalidUtf8(static_cast<std::size_t>(count.invalidAt));
  if (count.characters > capacity)
    charArrayCapacityError();
  if (longText)
    array.reserveUnits(bytes + 1);
  if (bytes)
    std::memcpy(array.storage(), text, bytes);
  array.setElements(static_cast<unsigned int>(count.characters), static_cast<unsigned int>(bytes));
  indicator = static_cast<NullIndicator_t>(bytes);
}

void PlainTextBuffer::storeUcs2() {
  if (userValue.empty()) {
    ucs2Array.setElements(0, 0);
    indicator = 0;
    return;
  }
  const std::size_t bytes = userValue.size();
  checkTextBytes(bytes);
  const TextCount count = countUtf8(reinterpret_cast<const unsigned char*>(userValue.data()), bytes, true);
  if (count.invalidAt >= 0)
    invalidUtf8(static_cast<std::size_t>(count.invalidAt));
  if (count.characters > static_cast<std::size_t>(declaredSize))
    processError(RDBMS_GENERAL_ERROR, toUnicodeFailure);
  if (longText)
    ucs2Array.reserveUnits(count.units + 1);
  // The whole value by its length: an embedded zero byte is a character like any other.
  const Conversion result = sharedConverter.use([&](UConverter* converter) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t room = static_cast<int32_t>(ucs2Array.bufferSizeBytes() / 2 - 1);
    const int32_t length =
        ucnv_toUChars(converter, ucs2Array.storage(), room, userValue.data(), static_cast<int32_t>(bytes), &status);
    return Conversion{length, status};
  });
  if (U_FAILURE(result.status) || result.length < 0)
    processError(RDBMS_GENERAL_ERROR, toUnicodeFailure);
  ucs2Array.setElements(static_cast<unsigned int>(result.length), 0);
  indicator = ucs2Array.sizeBytes();
}

void PlainTextBuffer::fetchUtf8() {
  CharArray<unsigned char, 4>& array = utf8Array();
  // A marker instead of a length (SQL_NO_TOTAL, say) fails as getDataLength fails.
  if (indicator < 0 || indicator > INT_MAX)
    getDataLength(indicator);
  const std::size_t bytes = static_cast<std::size_t>(indicator);
  const std::size_t capacity = array.capacityElements();
  // A length beyond the storage means the driver cut the value.
  if (bytes > utf8BytesPerChar * capacity || bytes >= array.bufferSizeBytes())
    charArrayCapacityError();
  const unsigned char* text = array.storage();
  // Fetched text is taken as the server sent it; only its length in characters is checked.
  const std::size_t characters = countUtf8(text, bytes, false).characters;
  if (characters > capacity)
    charArrayCapacityError();
  array.setElements(static_cast<unsigned int>(characters), static_cast<unsigned int>(bytes));
  // Where the string has room (it keeps it from row to row), emptied and
  // appended to: the value assign() gives, with fewer checks.
  if (bytes <= userValue.capacity()) {
    userValue.clear();
    userValue.append(reinterpret_cast<const char*>(text), bytes);
  } else {
    userValue.assign(reinterpret_cast<const char*>(text), bytes);
  }
}

void PlainTextBuffer::fetchUcs2() {
  const unsigned int units = static_cast<unsigned int>(getDataLength(indicator)) / 2;
  if (units > ucs2Array.capacityElements() || units >= ucs2Array.bufferSizeBytes() / 2)
    charArrayCapacityError();
  // Characters beyond the Basic Multilingual Plane take two units (a lead and a trail surrogate).
  std::size_t leads = 0;
  for (unsigned int i = 0; i < units; ++i)
    leads += U16_IS_LEAD(ucs2Array.storage()[i]) ? 1 : 0;
  if (units - leads > static_cast<std::size_t>(declaredSize))
    charArrayCapacityError();
  ucs2Array.setElements(units, 2 * units);
  if (units == 0) {
    userValue.clear();
    return;
  }
  // Converted straight into the user string, whose capacity is reused from row
  // to row. An unpaired surrogate (a value the driver cut inside a character)
  // fails the conversion.
  const std::size_t area = utf8BytesPerUnit * units + 1;
  userValue.resize(area);
  const Conversion result = sharedConverter.use([&](UConverter* converter) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_fromUChars(converter, &userValue[0], static_cast<int32_t>(std::min<std::size_t>(area - 1, INT32_MAX)),
                        ucs2Array.storage(), static_cast<int32_t>(units), &status);
    return Conversion{length, status};
  });
  if (U_FAILURE(result.status) || result.length < 0 || static_cast<std::size_t>(result.length) >= area) {
    userValue.clear();
    processError(RDBMS_GENERAL_ERROR, fromUnicodeFailure);
  }
  // The whole value by its length, embedded zero units included.
  userValue.resize(static_cast<std::size_t>(result.length));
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

bool VarcharBuffer::customCompare(const base_buffer& other) const { return compareText(other) == 0; }

base_buffer VarcharBuffer::createConcrete(unsigned int size) const { return base_buffer(*new VarcharBuffer(size)); }

void CharBuffer::customAssign(const std::string& value) {
  // The width counts characters (code points); a cut never splits one.
  const std::size_t width = static_cast<std::size_t>(declaredSize);
  const auto* text = reinterpret_cast<const unsigned char*>(value.data());
  std::size_t kept = asciiPrefix(text, std::min(value.size(), width));
  std::size_t characters = kept;
  if (kept < value.size() && characters < width) {
    // `width` characters take at most four bytes each.
    const auto end = static_cast<int32_t>(
        std::min<std::size_t>({value.size(), utf8BytesPerChar * width, static_cast<std::size_t>(INT32_MAX)}));
    auto i = static_cast<int32_t>(kept);
    while (i < end && characters < width) {
      UChar32 c;
      U8_NEXT(text, i, end, c);
      ++characters;
    }
    kept = static_cast<std::size_t>(i);
  }
  userValue.assign(value, 0, kept);
  userValue.append(width - characters, ' ');
}

bool CharBuffer::customCompare(const base_buffer& other) const { return compareText(other) == 0; }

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
  return compareText(other) == 0;
}

base_buffer EncryptedStringBuffer::clone() const {
  DBVStr copy(ciphertext().elements(), encrypter);
  if (!isNull())
    copy = userValue;
  return copy;
}

// ---- Handles

void StringBufferHandle::setBindingType(StrBinding_t binding) { imp<StringBufferBase>().setBindingType(binding); }

bool StringBufferHandle::isFixedWidth() const { return imp<StringBufferBase>().isFixedWidth(); }

void StringBufferHandle::assignValue(const std::string& value) { imp<StringBufferBase>().assign(value); }

DBStr::DBStr(unsigned int declaredSize) : StringBufferHandle(*new CharBuffer(declaredSize)) {}

namespace {
// The width that holds `value` without padding: its length in characters.
unsigned int widthOf(const std::string& value) {
  checkTextBytes(value.size());
  return static_cast<unsigned int>(
      countUtf8(reinterpret_cast<const unsigned char*>(value.data()), value.size(), false).characters);
}
} // namespace

DBStr::DBStr(const std::string& value) : DBStr(widthOf(value)) { assignValue(value); }

DBVStr::DBVStr(unsigned int declaredSize, const Encrypter_t* cipher)
    : StringBufferHandle(cipher ? static_cast<StringBufferBase&>(*new EncryptedStringBuffer(declaredSize, *cipher))
                                : static_cast<StringBufferBase&>(*new VarcharBuffer(declaredSize))) {}

DBVStr::DBVStr(const std::string& value) : DBVStr(static_cast<unsigned int>(value.size())) { assignValue(value); }

// ---- StringBindingHold

StringBindingHold::StringBindingHold(const base_buffer& buffer)
    : buffer_(buffer), text_(dynamic_cast<PlainTextBuffer*>(buffer.imp_.get())), binding_(STR_BINDING_UTF8) {
  if (text_) {
    binding_ = text_->binding;
    ++text_->holds[binding_];
  }
}

StringBindingHold::~StringBindingHold() { release(); }

StringBindingHold::StringBindingHold(StringBindingHold&& other) noexcept
    : buffer_(other.buffer_), text_(other.text_), binding_(other.binding_) {
  other.text_ = nullptr;
}

StringBindingHold& StringBindingHold::operator=(StringBindingHold&& other) noexcept {
  if (this != &other) {
    release();
    buffer_ = other.buffer_;
    text_ = other.text_;
    binding_ = other.binding_;
    other.text_ = nullptr;
  }
  return *this;
}

void StringBindingHold::release() noexcept {
  if (text_)
    --text_->holds[binding_];
  text_ = nullptr;
}

} // namespace rdbms
