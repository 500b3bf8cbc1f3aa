#pragma once
// String buffers: the application sees UTF-8 text in a std::string, the driver
// a character array in UTF-8 (SQL_C_CHAR) or UCS-2 (SQL_C_WCHAR). DBStr holds
// blank-padded fixed-width text, DBVStr variable text, plain or encrypted
// through the application's Encrypter_t.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/buffers/CharArray.h"
#include "rdbms/platform/Export.h"

#include <optional>
#include <string>
#include <string_view>

namespace rdbms {

// The application's cipher for encrypted variable strings. The library never
// copies or deletes it; it must outlive every buffer that uses it.
class DORVAN_API Encrypter_t {
public:
  virtual ~Encrypter_t() = default;
  // Writes the ciphertext into the array's storage and records its length with
  // setElements, which refuses more than the array's capacity.
  virtual void encrypt(const std::string& plaintext, CharArray<unsigned char, 1>& ciphertext) const = 0;
  // Reads sizeBytes() bytes of ciphertext and sets the plaintext.
  virtual void decrypt(const CharArray<unsigned char, 1>& ciphertext, std::string& plaintext) const = 0;
};

// Base of the three string buffer classes; all report code 1.
class DORVAN_API StringBufferBase : public buffer_base_imp {
public:
  virtual void assign(const std::string& value) = 0;
  virtual void setBindingType(StrBinding_t binding) = 0;

  // The order of the user forms: byte-wise, except that trailing blanks do
  // not count when either value is fixed-width text (see compareText).
  bool lessThen(const base_buffer& other) const override;

  const std::string& value() const { return userValue; }
  // True for fixed-width text (DBStr).
  bool isFixedWidth() const { return fixedWidth; }
  // Whether copying the stored bytes of the other buffer into this one keeps
  // the value: the same class, and the same binding or the same encrypter.
  bool sameStoredForm(const StringBufferBase& other) const;

protected:
  StringBufferBase(const base_allocator_t& allocator, DBType type, short valueType, short paramType,
                   short decimalDigits, bool fixedWidth = false)
      : buffer_base_imp(allocator, type, valueType, paramType, decimalDigits), fixedWidth(fixedWidth) {}

  // Negative, 0 or positive as this value sorts before, with or after the
  // other string buffer's; the one comparison behind equalTo and lessThen.
  int compareText(const base_buffer& other) const;

  std::string userValue;

private:
  const bool fixedWidth;
};

// Plain (not encrypted) text. Its UTF-8 array is the buffer's data; a UCS-2
// array takes over while the UCS-2 binding is chosen. Both hold the declared
// width in characters (code points): four bytes each in UTF-8, two 16-bit
// units each in UCS-2 (a character beyond the Basic Multilingual Plane is a
// surrogate pair).
//
// Each array gets its storage once and keeps it, so an address a driver holds
// stays valid while the buffer lives. Text wider than longTextWidth characters
// is the exception: its storage grows with the values it receives, so it is
// read after each fetch (getDataNeeded) and bound again before each execution
// (needBindingEveryTime) instead of being bound once.
class DORVAN_API PlainTextBuffer : public StringBufferBase {
public:
  static const BufferAllocator<CharArray<unsigned char, 4>> UTF8alloc_;
  static const BufferAllocator<CharArray<unsigned short, 1>> UCS2alloc_;
  // The widest text whose whole storage is allocated up front.
  static constexpr unsigned int longTextWidth = 65536;

  int bufferSize() const override;
  int size() const override;
  int maxSize() const override;
  int columnSize() const override;
  bool getDataNeeded() const override { return longText; }
  bool needBindingEveryTime() const override { return longText; }
  void* getMemoryOfNBytes(unsigned int bytes) override;
  void* getDataPtr() const override;
  base_buffer clone() const override;
  void syncValues(bool fromDatabase) override;
  bool equalTo(const base_buffer& other) const override;
  void assign(const std::string& value) override;
  // Fails, changing nothing, while a statement holds the buffer bound under
  // the other binding (see StringBindingHold).
  void setBindingType(StrBinding_t binding) override;

  StrBinding_t bindingType() const { return binding; }

protected:
  // A NULL buffer of `declaredSize` characters under the UTF-8 binding.
  PlainTextBuffer(unsigned int declaredSize, bool fixedWidth);

  // Sets the user form from an assigned value.
  virtual void customAssign(const std::string& value) = 0;
  // True when the value equals the other buffer's.
  virtual bool customCompare(const base_buffer& other) const = 0;
  // A new NULL buffer of the same class.
  virtual base_buffer createConcrete(unsigned int declaredSize) const = 0;

  int declaredSize;
  StrBinding_t binding;
  CharArrayBase* activeArray;
  const base_allocator_t* activeAllocator;
  CharArray<unsigned short, 1> ucs2Array;

private:
  friend class StringBindingHold;

  CharArray<unsigned char, 4>& utf8Array() const { return *static_cast<CharArray<unsigned char, 4>*>(data); }
  void* activeObject() const;
  void storeUtf8();
  void storeUcs2();
  void fetchUtf8();
  void fetchUcs2();

  const bool longText;
  bool ucs2Sized = false;
  // Statements holding the buffer bound, by binding (indexed by StrBinding_t).
  unsigned int holds[2] = {0, 0};
};

// Variable-length text, kept and compared exactly.
class DORVAN_API VarcharBuffer : public PlainTextBuffer {
public:
  explicit VarcharBuffer(unsigned int declaredSize) : PlainTextBuffer(declaredSize, false) {}

protected:
  void customAssign(const std::string& value) override;
  bool customCompare(const base_buffer& other) const override;
  base_buffer createConcrete(unsigned int declaredSize) const override;
};

// Fixed-length text: values are cut or blank-padded to the declared width in
// characters and compared (also with variable text) ignoring trailing blanks.
class DORVAN_API CharBuffer : public PlainTextBuffer {
public:
  explicit CharBuffer(unsigned int declaredSize) : PlainTextBuffer(declaredSize, true) {}

protected:
  void customAssign(const std::string& value) override;
  bool customCompare(const base_buffer& other) const override;
  base_buffer createConcrete(unsigned int declaredSize) const override;
};

// Encrypted variable string: plaintext as user form, ciphertext as stored form.
// Only ciphertext ever reaches the driver, always as SQL_C_CHAR.
template <> class DORVAN_API DataBufferImp<CharArray<unsigned char, 1>, std::string> : public StringBufferBase {
public:
  static const BufferAllocator<CharArray<unsigned char, 1>> alloc_;

  // A NULL buffer whose ciphertext array holds `capacity` bytes.
  DataBufferImp(unsigned int capacity, const Encrypter_t& encrypter);

  int bufferSize() const override;
  int size() const override;
  int maxSize() const override;
  int columnSize() const override;
  void* getMemoryOfNBytes(unsigned int bytes) override;
  base_buffer clone() const override;
  void syncValues(bool fromDatabase) override;
  bool equalTo(const base_buffer& other) const override;
  void assign(const std::string& value) override;
  void setBindingType(StrBinding_t) override {}

  const Encrypter_t& cipher() const { return *encrypter; }

private:
  CharArray<unsigned char, 1>& ciphertext() const { return *static_cast<CharArray<unsigned char, 1>*>(data); }

  const Encrypter_t* encrypter;
};
using EncryptedStringBuffer = DataBufferImp<CharArray<unsigned char, 1>, std::string>;

// A statement's hold on a string buffer it has bound to the driver. While a
// hold of one binding lasts, the buffer refuses the other: the driver keeps the
// address of the array it was given and reads or writes it in that encoding.
// Holds nothing for other buffers (encrypted text, numbers, binary data).
class DORVAN_API StringBindingHold {
public:
  // Holds `buffer` under its current binding.
  explicit StringBindingHold(const base_buffer& buffer);
  ~StringBindingHold();
  StringBindingHold(StringBindingHold&& other) noexcept;
  StringBindingHold& operator=(StringBindingHold&& other) noexcept;
  StringBindingHold(const StringBindingHold&) = delete;
  StringBindingHold& operator=(const StringBindingHold&) = delete;

private:
  void release() noexcept;

  base_buffer buffer_;
  PlainTextBuffer* text_;
  StrBinding_t binding_;
};

// What DBStr and DBVStr share: a view of any string buffer (code 1).
class DORVAN_API StringBufferHandle : public base_buffer {
public:
  // The user form; fails with "Error: null value fetch." while NULL.
  const std::string& value() const {
    checkNotNull();
    return imp<StringBufferBase>().value();
  }
  void setBindingType(StrBinding_t binding);
  // True for fixed-width text, which compares ignoring trailing blanks.
  bool isFixedWidth() const;

protected:
  explicit StringBufferHandle(StringBufferBase& imp) : base_buffer(imp) {}
  StringBufferHandle(const base_buffer& other) : base_buffer(other, DB_VARCHAR) {}
  void assignValue(const std::string& value);
};

// Typed handle of fixed-length text.
class DORVAN_API DBStr : public StringBufferHandle {
public:
  // A NULL buffer `declaredSize` characters wide.
  explicit DBStr(unsigned int declaredSize);
  // A buffer as wide as the string's length in characters, holding it.
  DBStr(const std::string& value);
  DBStr(const base_buffer& other) : StringBufferHandle(other) {}

  DBStr& operator=(const std::string& value) {
    assignValue(value);
    return *this;
  }
  DBStr& operator=(const char* value) {
    assignValue(value);
    return *this;
  }
  DBStr& operator=(std::string_view value) {
    assignValue(std::string(value));
    return *this;
  }
  // The text, or NULL for an empty optional.
  DBStr& operator=(const std::optional<std::string>& value) {
    if (value)
      assignValue(*value);
    else
      SetNull();
    return *this;
  }
  DBStr& operator=(std::nullopt_t) {
    SetNull();
    return *this;
  }
};

// Typed handle of variable-length text, encrypted when made with an encrypter.
class DORVAN_API DBVStr : public StringBufferHandle {
public:
  // A NULL buffer of `declaredSize` characters; with an encrypter, a NULL
  // encrypted buffer whose ciphertext may take `declaredSize` bytes.
  explicit DBVStr(unsigned int declaredSize, const Encrypter_t* encrypter = nullptr);
  // A buffer whose declared size is the string's length in bytes, holding it.
  DBVStr(const std::string& value);
  DBVStr(const base_buffer& other) : StringBufferHandle(other) {}

  DBVStr& operator=(const std::string& value) {
    assignValue(value);
    return *this;
  }
  DBVStr& operator=(const char* value) {
    assignValue(value);
    return *this;
  }
  DBVStr& operator=(std::string_view value) {
    assignValue(std::string(value));
    return *this;
  }
  // The text, or NULL for an empty optional.
  DBVStr& operator=(const std::optional<std::string>& value) {
    if (value)
      assignValue(*value);
    else
      SetNull();
    return *this;
  }
  DBVStr& operator=(std::nullopt_t) {
    SetNull();
    return *this;
  }
};

} // namespace rdbms
