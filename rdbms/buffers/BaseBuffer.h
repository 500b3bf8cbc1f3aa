#pragma once
// Typed bind buffers. A buffer holds one value of a column or parameter in two
// forms: the stored form that the ODBC driver reads and writes in place, and the
// user form the application sees. `base_buffer` is the shared handle over a
// counted `buffer_base_imp`; the typed handles (Buffer_t, DBStr, DBVStr, DBBlob)
// are views of the same implementation.

#include "rdbms/platform/Export.h"
#include "rdbms/buffers/DBType.h"
#include "rdbms/core/Reference.h"

#include <iosfwd>
#include <optional>

namespace rdbms {

class base_buffer;
namespace detail {
struct BufferAccess;
} // namespace detail
template <class T, class U> class DataBufferImp;
template <class T, class U> class Buffer_t;

// Makes, copies and releases the value object of one buffer class. Stateless:
// each buffer class owns one static instance, which its buffers refer to.
class DORVAN_API base_allocator_t {
public:
  constexpr base_allocator_t() = default;

  virtual void* allocate() const = 0;
  virtual void* allocate(const void* initial) const = 0;
  virtual void deallocate(void* object) const = 0;
  // Size in bytes of the stored form.
  virtual unsigned int dataSize(const void* object) const = 0;
  // Address of the stored form that ODBC reads and writes.
  virtual void* getDataPtr(void* object) const = 0;
  // Fixed-size values never grow: a request beyond dataSize fails.
  virtual void* getMemoryOfNBytes(void* object, unsigned int bytes) const;

protected:
  // Allocators are static objects that are never deleted through this type.
  ~base_allocator_t() = default;
};

// The allocator of fixed-size, trivially copyable value types.
template <class T> class DORVAN_API allocator_t : public base_allocator_t {
public:
  constexpr allocator_t() = default;

  void* allocate() const override { return new T(); }
  void* allocate(const void* initial) const override { return new T(*static_cast<const T*>(initial)); }
  void deallocate(void* object) const override { delete static_cast<T*>(object); }
  unsigned int dataSize(const void*) const override { return sizeof(T); }
  void* getDataPtr(void* object) const override { return object; }
};

// The length of a present value in bytes; fails while the cell holds NULL,
// SQL_NO_TOTAL or any other marker instead of a length.
DORVAN_API int getDataLength(NullIndicator_t indicator);

// The abstract implementation behind every buffer handle. The three 16-bit
// constructor arguments are always C type, SQL type, decimal digits.
class DORVAN_API buffer_base_imp : public Reference {
public:
  // A present buffer holding a copy of `initial`.
  buffer_base_imp(const base_allocator_t& allocator, DBType type, short valueType, short paramType, short decimalDigits,
                  const void* initial);
  // A NULL buffer holding the type's default value.
  buffer_base_imp(const base_allocator_t& allocator, DBType type, short valueType, short paramType,
                  short decimalDigits);
  // A present buffer over a value object the caller owns and keeps alive.
  buffer_base_imp(void* data, const base_allocator_t& allocator, DBType type, short valueType, short paramType,
                  short decimalDigits);
  ~buffer_base_imp() override;
  buffer_base_imp(const buffer_base_imp&) = delete;
  buffer_base_imp& operator=(const buffer_base_imp&) = delete;

  virtual void setNull(bool isNull);
  virtual bool getDataNeeded() const;
  virtual int bufferSize() const;
  virtual int size() const;
  virtual int maxSize() const;
  virtual int columnSize() const;
  virtual void* getMemoryOfNBytes(unsigned int bytes);
  virtual void* getDataPtr() const;
  virtual base_buffer clone() const = 0;
  // true: stored form -> user form (after a fetch); false: user form -> stored form.
  virtual void syncValues(bool fromDatabase);
  virtual bool needBindingEveryTime() const;
  virtual bool lessThen(const base_buffer& other) const = 0;
  virtual bool equalTo(const base_buffer& other) const = 0;

  bool isNull() const { return indicator == SQL_NULL_DATA; }

protected:
  friend class base_buffer;

  // The NULL rules every class shares: NULL equals only NULL and sorts before
  // every value. They return true when NULL alone decides, with the answer in `result`.
  inline bool nullDecidesEquality(const base_buffer& other, bool& result) const;
  inline bool nullDecidesOrder(const base_buffer& other, bool& result) const;

  bool ownsData;
  NullIndicator_t indicator;
  const base_allocator_t& allocator;
  DBType rdbmsType;
  void* data;
  short valueType;
  short paramType;
  short decimalDigits;
};

// The public buffer handle. Copies share the implementation, which is how a
// value written through one handle reaches a statement that holds another.
class DORVAN_API base_buffer {
public:
  // Adopts a freshly made implementation.
  explicit base_buffer(buffer_base_imp& imp) : imp_(imp) {}

  bool IsNull() const { return imp_->isNull(); }
  void SetNull() { imp_->setNull(true); }

  DBType getRDBMSType() const { return imp_->rdbmsType; }
  short sqlValueType() const { return imp_->valueType; }
  short parameterType() const { return imp_->paramType; }
  short sqlDecimalDigits() const { return imp_->decimalDigits; }
  // The length/indicator cell, handed to ODBC as StrLen_or_IndPtr.
  NullIndicator_t* getStrLen_or_IndPtr() { return &imp_->indicator; }
  int getDataLength() const { return rdbms::getDataLength(imp_->indicator); }

  void* getDataPtr() const { return imp_->getDataPtr(); }
  int bufferSize() const { return imp_->bufferSize(); }
  int size() const { return imp_->size(); }
  int maxSize() const { return imp_->maxSize(); }
  int columnSize() const { return imp_->columnSize(); }
  bool getDataNeeded() const { return imp_->getDataNeeded(); }
  bool needBindingEveryTime() const { return imp_->needBindingEveryTime(); }
  // Writable room for at least `bytes` bytes of stored form.
  void* getMemoryOfNBytes(unsigned int bytes) { return imp_->getMemoryOfNBytes(bytes); }
  void syncValues(bool fromDatabase) { imp_->syncValues(fromDatabase); }
  // An independent copy with the same value and NULL state.
  base_buffer clone() const { return imp_->clone(); }

  bool operator==(const base_buffer& other) const { return imp_->equalTo(other); }
  bool operator<(const base_buffer& other) const { return imp_->lessThen(other); }

  // Copies the value of a buffer of the same code into this one.
  void assign(const base_buffer& source);
  // True when both handles share one implementation (one value).
  bool isSameBuffer(const base_buffer& other) const { return imp_.get() == other.imp_.get(); }

  // True for a variable string kept encrypted; log lines show such a value
  // only as asterisks (see loggedValue).
  bool isEncrypted() const;

  // Typed reads and writes (rules in rdbms/buffers/TypedValues.h). get: the
  // value as T, or an empty optional for NULL; as: the value as T, or the
  // fallback for NULL (without one, NULL fails); set: stores the value,
  // std::nullopt or an empty optional sets NULL. A value that T (or this
  // buffer) cannot hold exactly fails.
  template <class T> std::optional<T> get() const;
  template <class T> T as(const T& fallback) const;
  template <class T> T as() const;
  template <class T> void set(const T& value);
  void set(const char* text);

protected:
  friend class StringBindingHold;
  // Buffers compare their values with another buffer's directly.
  template <class T, class U> friend class DataBufferImp;
  friend struct detail::BufferAccess;

  // A typed view sharing `other`; fails with "Incompatible Buffer conversion."
  // unless `other` reports `code`.
  base_buffer(const base_buffer& other, DBType code);

  template <class I> I& imp() const { return static_cast<I&>(*imp_); }
  // Fails with "Error: null value fetch." while the value is NULL. Inline:
  // every typed read of a value starts here.
  void checkNotNull() const {
    if (IsNull())
      nullValueFetch();
  }

private:
  [[noreturn]] static void nullValueFetch();

  CountedRef<buffer_base_imp> imp_;
};

// Fails with "Incompatible Buffer conversion.", as a typed view of a buffer
// of another code does.
[[noreturn]] DORVAN_API void incompatibleBufferConversion();

// Inline: every comparison of two buffers starts here.
bool buffer_base_imp::nullDecidesEquality(const base_buffer& other, bool& result) const {
  if (!isNull() && !other.IsNull())
    return false;
  result = isNull() && other.IsNull();
  return true;
}

bool buffer_base_imp::nullDecidesOrder(const base_buffer& other, bool& result) const {
  if (!isNull() && !other.IsNull())
    return false;
  result = isNull() && !other.IsNull();
  return true;
}

// Compares two counted strings ignoring trailing blanks; negative, 0 or positive.
DORVAN_API int compareFixedStrings(const char* first, unsigned int firstLength, const char* second,
                                   unsigned int secondLength);

// Prints the value for logs and SQL traces: "<NULL>", 'text', numbers,
// "<BLOB>", or the seconds of a timestamp.
DORVAN_API std::ostream& operator<<(std::ostream& out, const base_buffer& buffer);

// What log lines write instead of the value of an encrypted buffer.
extern DORVAN_API const char* const encryptedValueMask;

// A buffer as a log line shows it: like operator<<, except that the value of
// an encrypted buffer is written as encryptedValueMask.
struct DORVAN_API LoggedValue {
  const base_buffer& buffer;
};
inline LoggedValue loggedValue(const base_buffer& buffer) { return LoggedValue{buffer}; }
DORVAN_API std::ostream& operator<<(std::ostream& out, const LoggedValue& value);

// The placeholder binding of expression nodes that carry no value of their own:
// a one-character fixed string.
extern DORVAN_API base_buffer dummyBuffer;

} // namespace rdbms

#include "rdbms/buffers/TypedValues.h"
