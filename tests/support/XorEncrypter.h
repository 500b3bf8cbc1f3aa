#pragma once
// A toy cipher for tests, fuzzing and benchmarks: each byte XOR 0x5a, so the
// ciphertext has the plaintext's length but never its bytes (for text).

#include "rdbms/buffers/StringBuffers.h"

namespace dorvan_test {

class XorEncrypter : public rdbms::Encrypter_t {
public:
  void encrypt(const std::string& plaintext, rdbms::CharArray<unsigned char, 1>& ciphertext) const override {
    const auto n = static_cast<unsigned int>(plaintext.size());
    if (n <= ciphertext.capacityElements())
      for (unsigned int i = 0; i < n; ++i)
        ciphertext.storage()[i] = static_cast<unsigned char>(plaintext[i] ^ 0x5a);
    // Refuses a ciphertext longer than the capacity.
    ciphertext.setElements(n, n);
  }
  void decrypt(const rdbms::CharArray<unsigned char, 1>& ciphertext, std::string& plaintext) const override {
    plaintext.resize(ciphertext.sizeBytes());
    for (std::size_t i = 0; i < plaintext.size(); ++i)
      plaintext[i] = static_cast<char>(ciphertext.storage()[i] ^ 0x5a);
  }
};

} // namespace dorvan_test
