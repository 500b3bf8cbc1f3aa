#pragma once
// Helpers shared by the buffer tests: catching a failure's message, a toy
// encrypter, and what the ODBC layer does to a buffer on a fetch.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/buffers/StringBuffers.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace buffer_test {

// The message of the std::logic_error that `action` throws, or "no error".
inline std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "no error";
}

// Reverses the text and flips its bits, so ciphertext never equals plaintext.
class ReversingEncrypter : public rdbms::Encrypter_t {
public:
  void encrypt(const std::string& plaintext, rdbms::CharArray<unsigned char, 1>& ciphertext) const override {
    const std::size_t n = plaintext.size();
    if (n > ciphertext.capacityElements()) {
      ciphertext.setElements(static_cast<unsigned int>(n), 0); // refuses
      return;
    }
    for (std::size_t i = 0; i < n; ++i)
      ciphertext.storage()[i] = static_cast<unsigned char>(~plaintext[n - 1 - i]);
    ciphertext.setElements(static_cast<unsigned int>(n), static_cast<unsigned int>(n));
  }
  void decrypt(const rdbms::CharArray<unsigned char, 1>& ciphertext, std::string& plaintext) const override {
    const std::size_t n = ciphertext.sizeBytes();
    plaintext.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      plaintext[n - 1 - i] = static_cast<char>(~ciphertext.storage()[i]);
  }
};

// A result column as the driver fills it: bound once at bufferSize(), then the
// bytes and their length written in place, then the stored form decoded.
inline void fetchInto(rdbms::base_buffer& buffer, const void* bytes, SQLLEN length) {
  const unsigned int room = static_cast<unsigned int>(buffer.bufferSize());
  void* target = buffer.getMemoryOfNBytes(room);
  if (length > 0)
    std::memcpy(target, bytes, std::min<std::size_t>(static_cast<std::size_t>(length), room));
  *buffer.getStrLen_or_IndPtr() = length;
  buffer.syncValues(true);
}

// A column read after the fetch (binary data): its length first, then its bytes.
inline void getDataInto(rdbms::base_buffer& buffer, const void* bytes, SQLLEN length) {
  *buffer.getStrLen_or_IndPtr() = length;
  if (buffer.IsNull())
    return;
  void* target = buffer.getMemoryOfNBytes(static_cast<unsigned int>(length));
  if (length > 0)
    std::memcpy(target, bytes, static_cast<std::size_t>(length));
}

} // namespace buffer_test
