#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "tests/buffers/BufferTestSupport.h"
#include "tests/support/XorEncrypter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

namespace {

using buffer_test::errorOf;
using buffer_test::fetchInto;
using rdbms::base_buffer;
using rdbms::DBStr;
using rdbms::DBVStr;

const char* const capacityError = "CharArray error: requested size exceeds the array capacity.";

std::string storedBytes(const base_buffer& b) {
  return std::string(static_cast<const char*>(b.getDataPtr()), static_cast<std::size_t>(b.getDataLength()));
}

std::u16string storedUnits(const base_buffer& b) {
  return std::u16string(static_cast<const char16_t*>(b.getDataPtr()), static_cast<std::size_t>(b.getDataLength()) / 2);
}

std::string printed(const base_buffer& b) {
  std::ostringstream out;
  out << b;
  return out.str();
}

std::string logged(const base_buffer& b) {
  std::ostringstream out;
  out << rdbms::loggedValue(b);
  return out.str();
}

TEST(StringBuffer, StartsNullUnderTheUtf8Binding) {
  for (const base_buffer& b : {base_buffer(DBStr(4)), base_buffer(DBVStr(4))}) {
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(b.getRDBMSType(), rdbms::DB_VARCHAR);
    EXPECT_EQ(b.sqlValueType(), SQL_C_CHAR);
    EXPECT_EQ(b.parameterType(), SQL_VARCHAR);
    EXPECT_EQ(b.sqlDecimalDigits(), 0);
    EXPECT_EQ(b.columnSize(), 4);
    EXPECT_EQ(b.maxSize(), 4);
    EXPECT_EQ(b.bufferSize(), 17) << "four bytes a character and a terminator";
    EXPECT_EQ(b.size(), 0);
    EXPECT_FALSE(b.getDataNeeded());
    EXPECT_FALSE(b.needBindingEveryTime());
    EXPECT_FALSE(b.isEncrypted());
  }
  EXPECT_EQ(errorOf([] { (void)DBVStr(2).value(); }), "Error: null value fetch.");
}

TEST(StringBuffer, FromAStringTakesItsByteLength) {
  DBVStr v(std::string("h\xc3\xa9llo"));
  EXPECT_EQ(v.columnSize(), 6);
  EXPECT_EQ(v.value(), "h\xc3\xa9llo");
  EXPECT_EQ(v.getDataLength(), 6);
  EXPECT_EQ(v.size(), 5) << "UTF-16 units";
  DBStr s(std::string("ab"));
  EXPECT_EQ(s.columnSize(), 2);
  EXPECT_EQ(s.value(), "ab");
  DBVStr empty(std::string(""));
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(empty.bufferSize(), 1);
  EXPECT_EQ(empty.getDataLength(), 0);
}

TEST(CharBuffer, PadsCutsAndComparesIgnoringTrailingBlanks) {
  DBStr five(5);
  five = "abc";
  EXPECT_EQ(five.value(), "abc  ");
  EXPECT_EQ(five.getDataLength(), 5);
  EXPECT_EQ(storedBytes(five), "abc  ");
  DBStr three(3);
  three = "abc";
  EXPECT_TRUE(five == three);
  EXPECT_TRUE(three == five);
  EXPECT_TRUE(three < five) << "ordering counts the blanks";
  EXPECT_FALSE(five < three);
  five = "abcdefg";
  EXPECT_EQ(five.value(), "abcde");
  EXPECT_EQ(storedBytes(five), "abcde");
  EXPECT_FALSE(five == three);
  five = "";
  EXPECT_EQ(five.value(), "     ");
}

TEST(CharBuffer, CutsTextOnlyBetweenCharacters) {
  // e-acute is two bytes; the width of 5 bytes ends inside it.
  const std::string text = "abcd\xc3\xa9";
  for (rdbms::StrBinding_t binding : {rdbms::STR_BINDING_UTF8, rdbms::STR_BINDING_UCS2}) {
    DBStr five(5);
    five.setBindingType(binding);
    EXPECT_EQ(errorOf([&] { five = text; }), "no error") << binding;
    EXPECT_EQ(five.value(), "abcd ") << binding;
    // A four-byte character (one supplementary-plane code point) cut after its second byte.
    DBStr four(4);
    four.setBindingType(binding);
    EXPECT_EQ(errorOf([&] { four = "ab\xf0\x9f\x98\x80"; }), "no error") << binding;
    EXPECT_EQ(four.value(), "ab  ") << binding;
  }
  DBStr exact(6);
  exact = text;
  EXPECT_EQ(exact.value(), text) << "a character that fits is kept whole";
  EXPECT_EQ(storedBytes(exact), text);
}

TEST(VarcharBuffer, KeepsAndComparesValuesExactly) {
  DBVStr a(5), b(5);
  a = "ab";
  b = "ab ";
  EXPECT_EQ(a.value(), "ab");
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a < b);
  b = "ab";
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a < b);
  DBVStr null(5);
  EXPECT_TRUE(null < a);
  EXPECT_FALSE(a == null);
  EXPECT_TRUE(null == DBStr(2));
  EXPECT_EQ(errorOf([&] { (void)(a == rdbms::Buffer_t<int, int>(1)); }), "Incompatible Buffer conversion.");
  EXPECT_EQ(errorOf([&] { DBVStr view{rdbms::Buffer_t<int, int>(1)}; }), "Incompatible Buffer conversion.");
}

TEST(StringBuffer, CapacityIsCountedInUtf16UnitsUnderBothBindings) {
  const std::string threeTwoByteChars = "\xc3\xa9\xc3\xa0\xc3\xbc"; // six bytes
  const std::string smiley = "\xf0\x9f\x98\x80";                    // one character, two UTF-16 units

  DBVStr utf8(3);
  EXPECT_EQ(errorOf([&] { utf8 = "abcd"; }), capacityError);
  EXPECT_TRUE(utf8.IsNull()) << "the stored form is unchanged";
  utf8 = threeTwoByteChars;
  EXPECT_EQ(utf8.getDataLength(), 6);
  EXPECT_EQ(utf8.size(), 3);
  EXPECT_EQ(storedBytes(utf8), threeTwoByteChars);

  DBVStr ucs2(3);
  ucs2.setBindingType(rdbms::STR_BINDING_UCS2);
  EXPECT_EQ(errorOf([&] { ucs2 = "abcd"; }), "Failed to convert char to Unicode.");
  ucs2 = threeTwoByteChars;
  EXPECT_EQ(ucs2.getDataLength(), 6);
  EXPECT_EQ(storedUnits(ucs2), u"\u00e9\u00e0\u00fc");
  EXPECT_EQ(ucs2.value(), threeTwoByteChars);

  DBVStr one(1);
  EXPECT_EQ(errorOf([&] { one = smiley; }), capacityError);
  DBVStr two(2);
  two = smiley;
  two.setBindingType(rdbms::STR_BINDING_UCS2);
  EXPECT_EQ(two.getDataLength(), 4);
  EXPECT_EQ(storedUnits(two), u"\U0001F600");
}

TEST(StringBuffer, RebindingReencodesThePresentValue) {
  const std::string text = "Gr\xc3\xbc\xc3\x9f"
                           "e"; // Grüße: five characters, seven bytes
  DBVStr v(10);
  v = text;
  const void* utf8Storage = v.getDataPtr();
  v.setBindingType(rdbms::STR_BINDING_UCS2);
  EXPECT_EQ(v.sqlValueType(), SQL_C_WCHAR);
  EXPECT_EQ(v.parameterType(), SQL_WVARCHAR);
  EXPECT_EQ(v.bufferSize(), 22);
  EXPECT_EQ(v.getDataLength(), 10);
  EXPECT_EQ(storedUnits(v), u"Gr\u00fc\u00dfe");
  EXPECT_EQ(v.value(), text);

  const void* ucs2Storage = v.getDataPtr();
  v.setBindingType(rdbms::STR_BINDING_UCS2);
  EXPECT_EQ(v.getDataPtr(), ucs2Storage) << "the same binding again neither reallocates nor re-encodes";
  EXPECT_EQ(v.getDataLength(), 10);

  v.setBindingType(rdbms::STR_BINDING_UTF8);
  EXPECT_EQ(v.sqlValueType(), SQL_C_CHAR);
  EXPECT_EQ(v.parameterType(), SQL_VARCHAR);
  EXPECT_EQ(v.bufferSize(), 41);
  EXPECT_EQ(v.getDataLength(), 7);
  EXPECT_EQ(storedBytes(v), text);
  (void)utf8Storage;

  DBStr null(3);
  null.setBindingType(rdbms::STR_BINDING_UCS2);
  EXPECT_TRUE(null.IsNull()) << "a NULL buffer stays NULL";
  EXPECT_EQ(null.bufferSize(), 8);
}

TEST(StringBuffer, EmptyTextUnderUcs2IsPresent) {
  DBVStr v(4);
  v.setBindingType(rdbms::STR_BINDING_UCS2);
  v = "";
  EXPECT_FALSE(v.IsNull());
  EXPECT_EQ(*v.getStrLen_or_IndPtr(), 0);
  EXPECT_EQ(v.value(), "");
}

TEST(StringBuffer, BindingSizesTheArrayForTheDriver) {
  DBVStr v(10);
  void* target = v.getMemoryOfNBytes(static_cast<unsigned int>(v.bufferSize()));
  EXPECT_EQ(v.bufferSize(), 41);
  EXPECT_EQ(target, v.getDataPtr());
  EXPECT_EQ(v.size(), 10);
  EXPECT_EQ(errorOf([&] { v.getMemoryOfNBytes(46); }), capacityError);

  v.setBindingType(rdbms::STR_BINDING_UCS2);
  v.getMemoryOfNBytes(22);
  EXPECT_EQ(v.size(), 10);
  EXPECT_EQ(errorOf([&] { v.getMemoryOfNBytes(21); }),
            "Error: getMemoryOfNBytes cannot provide the required memory (odd amount of bytes has been requested for "
            "16-bit data).");
}

TEST(StringBuffer, FetchDecodesTheStoredForm) {
  DBVStr utf8(5);
  const std::string hello = "h\xc3\xa9llo";
  fetchInto(utf8, hello.data(), static_cast<SQLLEN>(hello.size()));
  EXPECT_EQ(utf8.value(), hello);
  EXPECT_EQ(utf8.size(), 5);
  fetchInto(utf8, "", 0);
  EXPECT_EQ(utf8.value(), "");
  EXPECT_FALSE(utf8.IsNull());
  fetchInto(utf8, "", SQL_NULL_DATA);
  EXPECT_TRUE(utf8.IsNull());

  DBVStr ucs2(4);
  ucs2.setBindingType(rdbms::STR_BINDING_UCS2);
  const char16_t units[] = u"ab\u00e9";
  fetchInto(ucs2, units, 7);
  EXPECT_EQ(ucs2.value(), "ab\xc3\xa9") << "an odd byte count drops its last byte";
  fetchInto(ucs2, units, 0);
  EXPECT_EQ(ucs2.value(), "");
  const char16_t withZero[] = {u'a', 0, u'b'};
  fetchInto(ucs2, withZero, 6);
  EXPECT_EQ(ucs2.value(), "a") << "the text ends at its first zero";
}

TEST(StringBuffer, FetchRefusesMoreThanTheCapacity) {
  DBVStr two(2);
  EXPECT_EQ(errorOf([&] { fetchInto(two, "abc", 3); }), capacityError) << "three units into two";
  const std::string nine(9, 'a');
  EXPECT_EQ(errorOf([&] { fetchInto(two, nine.data(), 9); }), capacityError) << "more bytes than the storage";
  EXPECT_EQ(errorOf([&] { fetchInto(two, "abc", SQL_NO_TOTAL); }),
            "Cannot use getDataLength. The result is either null or cannot be determined.");
  two.setBindingType(rdbms::STR_BINDING_UCS2);
  EXPECT_EQ(errorOf([&] { fetchInto(two, u"abc", 6); }), capacityError);
}

TEST(StringBuffer, ClonesAreIndependent) {
  DBVStr v(8);
  v.setBindingType(rdbms::STR_BINDING_UCS2);
  v = "caf\xc3\xa9";
  DBVStr copy(v.clone());
  EXPECT_EQ(copy.columnSize(), 8);
  EXPECT_EQ(copy.sqlValueType(), SQL_C_WCHAR);
  EXPECT_EQ(copy.value(), v.value());
  EXPECT_TRUE(copy == v);
  copy = "tea";
  EXPECT_EQ(v.value(), "caf\xc3\xa9");
  EXPECT_EQ(storedUnits(v), u"caf\u00e9");

  DBStr fixed(4);
  fixed = "ab";
  DBStr fixedCopy(fixed.clone());
  fixedCopy = "abcdef";
  EXPECT_EQ(fixedCopy.value(), "abcd") << "a clone keeps the class and width";
  EXPECT_TRUE(DBStr(3).clone().IsNull());
}

TEST(StringBuffer, AssignCopiesTheStoredForm) {
  DBVStr source(10), target(10);
  source = "hello";
  target.assign(source);
  EXPECT_EQ(target.value(), "hello");
  EXPECT_EQ(target.getDataLength(), 5);
  DBVStr narrow(3);
  EXPECT_EQ(errorOf([&] { narrow.assign(source); }), capacityError);
  DBStr fixedSource(6), fixedTarget(6);
  fixedSource = "ab";
  fixedTarget.assign(fixedSource);
  EXPECT_EQ(fixedTarget.value(), "ab    ");
  target.assign(DBVStr(2));
  EXPECT_TRUE(target.IsNull());
}

TEST(StringBuffer, PrintsQuotedText) {
  DBVStr v(10);
  EXPECT_EQ(printed(v), "<NULL>");
  v = "O'Brien";
  EXPECT_EQ(printed(v), "'O'Brien'");
  EXPECT_EQ(logged(v), "'O'Brien'");
}

TEST(DummyBuffer, IsANullOneCharacterString) {
  EXPECT_EQ(rdbms::dummyBuffer.getRDBMSType(), rdbms::DB_VARCHAR);
  EXPECT_TRUE(rdbms::dummyBuffer.IsNull());
  EXPECT_EQ(rdbms::dummyBuffer.columnSize(), 1);
  EXPECT_NO_THROW(DBStr{rdbms::dummyBuffer});
}

class EncryptedBuffer : public ::testing::Test {
protected:
  dorvan_test::XorEncrypter encrypter;
};

TEST_F(EncryptedBuffer, SendsOnlyCiphertext) {
  DBVStr v(16, &encrypter);
  EXPECT_TRUE(v.IsNull());
  EXPECT_TRUE(v.isEncrypted());
  EXPECT_EQ(v.columnSize(), 16);
  EXPECT_EQ(v.maxSize(), 16);
  EXPECT_EQ(v.bufferSize(), 17);
  v = "secret";
  EXPECT_EQ(v.value(), "secret");
  EXPECT_EQ(v.getDataLength(), 6);
  rdbms::CharArray<unsigned char, 1> expected(16);
  encrypter.encrypt("secret", expected);
  EXPECT_EQ(storedBytes(v), std::string(reinterpret_cast<const char*>(expected.storage()), 6));
  EXPECT_EQ(storedBytes(v).find("secret"), std::string::npos);
  EXPECT_EQ(v.size(), 6);

  v.setBindingType(rdbms::STR_BINDING_UCS2);
  EXPECT_EQ(v.sqlValueType(), SQL_C_CHAR) << "ciphertext always travels as bytes";

  rdbms::CharArray<unsigned char, 1> other(16);
  encrypter.encrypt("fetched", other);
  fetchInto(v, other.storage(), 7);
  EXPECT_EQ(v.value(), "fetched");
}

TEST_F(EncryptedBuffer, LogLinesMaskItsValue) {
  DBVStr v(16, &encrypter);
  EXPECT_EQ(logged(v), "<NULL>");
  v = "secret";
  EXPECT_EQ(logged(v), "********");
  EXPECT_EQ(printed(v), "'secret'");
}

TEST_F(EncryptedBuffer, RefusesCiphertextBeyondItsCapacity) {
  DBVStr v(3, &encrypter);
  EXPECT_EQ(errorOf([&] { v = "abcd"; }), capacityError);
  EXPECT_EQ(errorOf([&] { fetchInto(v, "abcd", 4); }), capacityError);
}

TEST_F(EncryptedBuffer, ComparesPlaintextAndClonesAtItsCurrentLength) {
  DBVStr a(10, &encrypter), b(10);
  a = "same";
  b = "same";
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(b == a);
  b = "samf";
  EXPECT_TRUE(a < b);

  DBVStr copy(a.clone());
  EXPECT_TRUE(copy.isEncrypted());
  EXPECT_EQ(copy.value(), "same");
  EXPECT_EQ(copy.maxSize(), 4) << "capacity of the clone is the source's current length";
  DBVStr nullCopy(DBVStr(10, &encrypter).clone());
  EXPECT_TRUE(nullCopy.IsNull());
  EXPECT_EQ(nullCopy.maxSize(), 0);
}

TEST(CharArray, KeepsContentWithinItsCapacity) {
  rdbms::CharArray<unsigned char, 4> utf8;
  EXPECT_EQ(utf8.capacityElements(), 0u);
  EXPECT_EQ(utf8.bufferSizeBytes(), 1u);
  utf8.reallocateUnsafe(3);
  EXPECT_EQ(utf8.bufferSizeBytes(), 13u);
  utf8.setElements(2, 5);
  EXPECT_EQ(utf8.sizeBytes(), 5u);
  EXPECT_EQ(utf8.storage()[5], 0);
  EXPECT_EQ(errorOf([&] { utf8.setElements(4, 0); }), capacityError);
  EXPECT_EQ(errorOf([&] { utf8.setElements(3, 13); }), capacityError) << "no room left for the terminator";

  rdbms::CharArray<unsigned short, 1> ucs2(2);
  EXPECT_EQ(ucs2.bufferSizeBytes(), 6u);
  EXPECT_EQ(ucs2.sizeOfChar(), 2u);
  ucs2.storage()[0] = u'x';
  ucs2.setElements(1, 0);
  EXPECT_EQ(ucs2.sizeBytes(), 2u);
  rdbms::CharArray<unsigned short, 1> copy(ucs2);
  copy.storage()[0] = u'y';
  EXPECT_EQ(ucs2.storage()[0], u'x');
  EXPECT_EQ(copy.elements(), 1u);

  rdbms::CharArray<unsigned char, 1> bytes(4);
  EXPECT_EQ(bytes.bufferSizeBytes(), 5u);
  EXPECT_EQ(errorOf([] { rdbms::CharArray<unsigned char, 4> huge(0x40000000u); }),
            "CharArray error: requested capacity is too large.");
}

// Conversions from many threads share the one converter; each must still see its own text.
TEST(StringBuffer, ConvertsConcurrently) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &failures] {
      const std::string text = "\xc3\xa9t\xc3\xa9 " + std::to_string(t);
      DBVStr v(16);
      v.setBindingType(rdbms::STR_BINDING_UCS2);
      for (int i = 0; i < 2000; ++i) {
        v = text;
        v.syncValues(true);
        if (v.value() != text)
          ++failures[static_cast<std::size_t>(t)];
      }
    });
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

} // namespace
