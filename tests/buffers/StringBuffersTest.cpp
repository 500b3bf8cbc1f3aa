#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/core/Error.h"
#include "tests/buffers/BufferTestSupport.h"
#include "tests/support/Watchdog.h"
#include "tests/support/XorEncrypter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using buffer_test::errorOf;
using buffer_test::fetchInto;
using rdbms::base_buffer;
using rdbms::DBStr;
using rdbms::DBVStr;
using NullIndicator = rdbms::NullIndicator_t;

const char* const capacityError = "CharArray error: requested size exceeds the array capacity.";

std::string storedBytes(const base_buffer& b) {
  return std::string(static_cast<const char*>(b.getDataPtr()), static_cast<std::size_t>(b.getDataLength()));
}

std::u16string storedUnits(const base_buffer& b) {
  return std::u16string(static_cast<const char16_t*>(b.getDataPtr()), static_cast<std::size_t>(b.getDataLength()) / 2);
}

std::u16string utf16(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7f >> length);
    for (int k = 1; k < length; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    i += static_cast<std::size_t>(length);
    if (c > 0xffff) {
      out += static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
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

TEST(StringBuffer, FromAStringTakesItsLength) {
  DBVStr v(std::string("h\xc3\xa9llo"));
  EXPECT_EQ(v.columnSize(), 6);
  EXPECT_EQ(v.value(), "h\xc3\xa9llo");
  EXPECT_EQ(v.getDataLength(), 6);
  EXPECT_EQ(v.size(), 5) << "UTF-16 units";
  DBStr s(std::string("ab"));
  EXPECT_EQ(s.columnSize(), 2);
  EXPECT_EQ(s.value(), "ab");
  DBStr accented(std::string("\xc3\xa4\xc3\xb6\xc3\xbc"));
  EXPECT_EQ(accented.columnSize(), 3) << "a fixed width counts characters, so the value needs no padding";
  EXPECT_EQ(accented.value(), "\xc3\xa4\xc3\xb6\xc3\xbc");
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
  EXPECT_FALSE(three < five) << "the order agrees with equality";
  EXPECT_FALSE(five < three);
  five = "abcdefg";
  EXPECT_EQ(five.value(), "abcde");
  EXPECT_EQ(storedBytes(five), "abcde");
  EXPECT_FALSE(five == three);
  five = "";
  EXPECT_EQ(five.value(), "     ");
}

// The declared width counts characters (code points), as the server counts a
// CHAR column's width: values are cut and padded by characters, never inside
// one, under both bindings. ASCII text gives the same bytes as a byte count would.
TEST(CharBuffer, CutsTextOnlyBetweenCharacters) {
  const std::string ae = "\xc3\xa4", oe = "\xc3\xb6", ue = "\xc3\xbc", smiley = "\xf0\x9f\x98\x80";
  struct Case {
    unsigned int width;
    std::string assigned, held;
  } cases[] = {
      {3, ae + oe + ue, ae + oe + ue},
      {3, ae + oe + ue + "x", ae + oe + ue},
      {5, "abcd" + std::string("\xc3\xa9") + "f", "abcd\xc3\xa9"},
      {2, "\xc3\xa9", "\xc3\xa9 "},
      {2, "a" + smiley + "b", "a" + smiley},
      {4, "ab" + smiley, "ab" + smiley + " "},
      {1, smiley + smiley, smiley},
      {5, "ab", "ab   "},
      {5, "abcdefg", "abcde"},
      {3, "", "   "},
  };
  for (rdbms::StrBinding_t binding : {rdbms::STR_BINDING_UTF8, rdbms::STR_BINDING_UCS2})
    for (const Case& c : cases) {
      DBStr fixed(c.width);
      fixed.setBindingType(binding);
      EXPECT_EQ(errorOf([&] { fixed = c.assigned; }), "no error") << binding << " " << c.assigned;
      EXPECT_EQ(fixed.value(), c.held) << binding << " " << c.assigned;
      if (binding == rdbms::STR_BINDING_UTF8)
        EXPECT_EQ(storedBytes(fixed), c.held) << c.assigned;
      else
        EXPECT_EQ(storedUnits(fixed), utf16(c.held)) << c.assigned;
    }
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

// The declared size counts characters (code points) under both bindings, so a
// value that fits a column's width fits its buffer whatever the characters:
// one outside the Basic Multilingual Plane takes two UTF-16 units under UCS-2.
TEST(StringBuffer, CapacityIsCountedInCharactersUnderBothBindings) {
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

  for (rdbms::StrBinding_t binding : {rdbms::STR_BINDING_UTF8, rdbms::STR_BINDING_UCS2}) {
    DBVStr one(1);
    one.setBindingType(binding);
    EXPECT_EQ(errorOf([&] { one = smiley; }), "no error") << binding;
    DBVStr two(2);
    two.setBindingType(binding);
    EXPECT_EQ(errorOf([&] { two = smiley + smiley; }), "no error") << binding;
    EXPECT_EQ(two.value(), smiley + smiley);
    EXPECT_EQ(errorOf([&] { two = smiley + smiley + smiley; }),
              binding == rdbms::STR_BINDING_UTF8 ? capacityError : "Failed to convert char to Unicode.");
    EXPECT_EQ(two.value(), smiley + smiley + smiley) << "the user form already holds the refused text";
  }
  DBVStr two(2);
  two = smiley + smiley;
  two.setBindingType(rdbms::STR_BINDING_UCS2);
  EXPECT_EQ(two.getDataLength(), 8);
  EXPECT_EQ(storedUnits(two), u"\U0001F600\U0001F600");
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
  EXPECT_EQ(v.bufferSize(), 42) << "two units a character and a terminator";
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
  EXPECT_EQ(null.bufferSize(), 14);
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
  EXPECT_EQ(ucs2.value(), std::string("a\0b", 3)) << "an embedded zero is part of the text, as under UTF-8";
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

// A fetched value that fits the declared width in characters is held whole
// under both bindings; a value the driver cut (a trailing half of a surrogate
// pair, or a length beyond the storage it was given) is reported.
TEST(StringBuffer, FetchHoldsAnyValueOfTheDeclaredWidth) {
  const std::string twoSmileys = "\xf0\x9f\x98\x80\xf0\x9f\x98\x81";
  DBVStr utf8(2);
  fetchInto(utf8, twoSmileys.data(), 8);
  EXPECT_EQ(utf8.value(), twoSmileys);
  DBVStr ucs2(2);
  ucs2.setBindingType(rdbms::STR_BINDING_UCS2);
  EXPECT_EQ(ucs2.bufferSize(), 10) << "room for two surrogate pairs and a terminator";
  const std::u16string units = u"\U0001F600\U0001F601";
  fetchInto(ucs2, units.data(), 8);
  EXPECT_EQ(ucs2.value(), twoSmileys);

  const char16_t cutInsideAPair[] = {u'a', 0xd83d};
  EXPECT_EQ(errorOf([&] { fetchInto(ucs2, cutInsideAPair, 4); }), "Failed to convert Unicode to char.");
  const char16_t loneTrail[] = {0xde00, u'a'};
  EXPECT_EQ(errorOf([&] { fetchInto(ucs2, loneTrail, 4); }), "Failed to convert Unicode to char.");
  const std::u16string threeChars = u"abc";
  EXPECT_EQ(errorOf([&] { fetchInto(ucs2, threeChars.data(), 6); }), capacityError)
      << "more characters than declared, though within the units";
  EXPECT_EQ(errorOf([&] { fetchInto(ucs2, units.data(), 12); }), capacityError) << "the driver's full length";
  EXPECT_EQ(errorOf([&] { fetchInto(utf8, twoSmileys.data(), 9); }), capacityError);
}

// Text the server would store as mojibake never leaves the buffer: ill-formed
// UTF-8 is refused under both bindings, naming where it starts, and the stored
// form keeps the previous value.
TEST(StringBuffer, RefusesIllFormedUtf8UnderBothBindings) {
  struct Case {
    std::string text;
    int offset;
  } cases[] = {
      {"ab\xff", 2},             // a byte that never occurs in UTF-8
      {"\xc3", 0},               // a sequence cut short
      {"x\xc3(", 1},             // a lead byte without its trail
      {"\xc0\xaf", 0},           // an overlong form of '/'
      {"a\xed\xa0\x80", 1},      // a surrogate code point
      {"\xf4\x90\x80\x80", 0},   // beyond U+10FFFF
      {"ok\xe2\x82\xac\x80", 5}, // a stray trail byte after a valid euro sign
  };
  for (rdbms::StrBinding_t binding : {rdbms::STR_BINDING_UTF8, rdbms::STR_BINDING_UCS2})
    for (const Case& c : cases)
      for (base_buffer b : {base_buffer(DBVStr(8)), base_buffer(DBStr(8))}) {
        DBVStr text(b);
        text.setBindingType(binding);
        text = "old";
        const std::string before = storedBytes(text);
        EXPECT_EQ(errorOf([&] { text = c.text; }),
                  "[StringBuffer]: the text is not valid UTF-8 (ill-formed sequence at byte " +
                      std::to_string(c.offset) + ").")
            << binding << " " << c.offset;
        EXPECT_EQ(storedBytes(text), before) << "the length and the stored form keep the old value";
      }
}

// ASCII runs are counted several bytes at a time: a character of two bytes,
// or a byte that is not UTF-8, is found wherever it stands, before, inside or
// after a run of any length, in assigned and in fetched text.
TEST(StringBuffer, CountsCharactersWhereverTheFirstNonAsciiByteStands) {
  for (std::size_t before = 0; before <= 17; ++before)
    for (std::size_t after = 0; after <= 17; ++after) {
      const std::string text = std::string(before, 'a') + "\xc3\xa9" + std::string(after, 'b');
      const int characters = static_cast<int>(before + 1 + after);
      DBVStr assigned(40);
      assigned = text;
      EXPECT_EQ(assigned.size(), characters) << before << " " << after;
      DBVStr fetched(40);
      fetchInto(fetched, text.data(), static_cast<SQLLEN>(text.size()));
      EXPECT_EQ(fetched.size(), characters) << before << " " << after;
      EXPECT_EQ(fetched.value(), text);

      const std::string invalid = std::string(before, 'a') + "\xff" + std::string(after, 'b');
      DBVStr refused(40);
      EXPECT_EQ(errorOf([&] { refused = invalid; }),
                "[StringBuffer]: the text is not valid UTF-8 (ill-formed sequence at byte " + std::to_string(before) +
                    ").")
          << before << " " << after;
    }
}

// The whole value travels by its length; a zero byte inside it is a character like any other.
TEST(StringBuffer, AnEmbeddedZeroTravelsUnderBothBindings) {
  const std::string withZero("a\0b", 3);
  DBVStr ucs2(5);
  ucs2.setBindingType(rdbms::STR_BINDING_UCS2);
  ucs2 = withZero;
  EXPECT_EQ(ucs2.getDataLength(), 6);
  EXPECT_EQ(storedUnits(ucs2), std::u16string(u"a\0b", 3));
  DBVStr utf8(5);
  utf8 = withZero;
  EXPECT_EQ(storedBytes(utf8), withZero);
}

// Binding a buffer (as the statement does for a result column or a parameter
// that may move) sizes its array for the driver; a present value keeps its
// bytes, its length and its user form, so that it can still be sent as it is.
TEST(StringBuffer, BindingLeavesAPresentValueAlone) {
  dorvan_test::XorEncrypter encrypter;
  const std::string ete = "\xc3\xa9t\xc3\xa9";
  for (rdbms::StrBinding_t binding : {rdbms::STR_BINDING_UTF8, rdbms::STR_BINDING_UCS2})
    for (base_buffer b : {base_buffer(DBVStr(3)), base_buffer(DBStr(3)), base_buffer(DBVStr(8, &encrypter))}) {
      DBVStr text(b);
      text.setBindingType(binding);
      text = ete;
      const std::string before(static_cast<const char*>(text.getDataPtr()),
                               static_cast<std::size_t>(text.getDataLength()));
      const NullIndicator length = text.getDataLength();
      text.getMemoryOfNBytes(static_cast<unsigned int>(text.bufferSize()));
      EXPECT_EQ(text.getDataLength(), length) << binding;
      EXPECT_EQ(std::string(static_cast<const char*>(text.getDataPtr()), static_cast<std::size_t>(length)), before)
          << binding << " " << text.isEncrypted();
      EXPECT_EQ(text.value(), ete);
      text.syncValues(true); // as a later fetch of nothing new would
      EXPECT_EQ(text.value(), ete);
    }
}

// Equality and order agree for every pair of string buffers, and equality is
// symmetric: fixed-width text compares ignoring trailing blanks, also against
// variable text, and orders as if the shorter value were padded with blanks.
TEST(StringBuffer, OrderAgreesWithEqualityAndEqualityIsSymmetric) {
  DBStr fetched(5);
  fetchInto(fetched, "ab", 2); // the server hands CHAR values back without their padding
  auto var = [](const std::string& text) { return base_buffer(DBVStr(text)); };
  auto fixed = [](unsigned int width, const std::string& text) {
    DBStr b(width);
    b = text;
    return base_buffer(b);
  };
  const std::vector<base_buffer> values = {var("ab"),        var("ab "),      fixed(5, "ab"), fixed(3, "ab"), fetched,
                                           fixed(4, "ab\t"), var("ab\t"),     var("abc"),     fixed(1, "a"),  var(""),
                                           fixed(2, ""),     fixed(3, "ab!"), DBVStr(3)};
  for (std::size_t i = 0; i < values.size(); ++i)
    for (std::size_t j = 0; j < values.size(); ++j) {
      const base_buffer &a = values[i], &b = values[j];
      EXPECT_EQ(a == b, b == a) << i << " " << j;
      EXPECT_EQ(int(a == b) + int(a < b) + int(b < a), 1) << i << " " << j;
    }
  EXPECT_TRUE(values[2] == fetched);
  EXPECT_TRUE(values[0] == values[2]) << "variable text equals fixed text padded with blanks";
  EXPECT_TRUE(values[2] == values[0]);
  EXPECT_FALSE(values[0] == values[1]) << "between variable texts every blank counts";
  EXPECT_TRUE(values[5] < values[2]) << "a tab sorts before the padding blank";

  // A row cache keyed by fixed-width values finds a row by the fetched value.
  std::set<base_buffer> keys{fixed(5, "ab"), fixed(5, "abc"), fixed(5, "a")};
  EXPECT_NE(keys.find(fetched), keys.end());
  EXPECT_EQ(keys.size(), 3u);
}

// Between different stored forms (UCS-2 and UTF-8, ciphertext and plaintext,
// two encrypters, fixed and variable text) assign copies the value itself; a
// value that does not fit is refused, never cut.
TEST(StringBuffer, AssignCopiesTheValueBetweenStoredForms) {
  dorvan_test::XorEncrypter encrypter, otherEncrypter;
  auto ucs2 = [](unsigned int width) {
    DBVStr b(width);
    b.setBindingType(rdbms::STR_BINDING_UCS2);
    return b;
  };
  const std::string text = "\xc3\xa9t\xc3\xa9";
  struct Case {
    base_buffer source, target;
    std::string expected;
  } cases[] = {
      {ucs2(8), DBVStr(8), text},
      {DBVStr(8), ucs2(8), text},
      {DBVStr(8, &encrypter), DBVStr(8), text},
      {DBVStr(8), DBVStr(8, &encrypter), text},
      {DBVStr(8, &encrypter), DBVStr(8, &otherEncrypter), text},
      {DBVStr(8, &encrypter), DBVStr(8, &encrypter), text},
      {DBVStr(8), DBStr(5), text + "  "},
      {DBStr(5), DBVStr(8), text + "  "},
      {ucs2(8), ucs2(8), text},
  };
  for (Case& c : cases) {
    DBVStr(c.source) = text;
    c.target.assign(c.source);
    EXPECT_EQ(DBVStr(c.target).value(), c.expected) << c.source.isEncrypted() << c.target.isEncrypted();
    EXPECT_TRUE(c.target == c.source);
    if (c.target.isEncrypted()) {
      rdbms::CharArray<unsigned char, 1> expected(8);
      encrypter.encrypt(text, expected);
      EXPECT_EQ(storedBytes(c.target), std::string(reinterpret_cast<const char*>(expected.storage()), 5));
    }
  }
  DBVStr threeSmileys(3), narrow(2);
  threeSmileys = "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80";
  narrow = "ok";
  EXPECT_EQ(errorOf([&] { narrow.assign(threeSmileys); }), capacityError) << "twelve bytes into room for eight";
  EXPECT_EQ(narrow.value(), "ok");
}

// A buffer bound by a statement under one binding refuses the other while the
// statement holds it: the driver keeps the address of that array and the
// encoding it was given. Switching back and forth never moves an array.
TEST(StringBuffer, ABindingHeldByAStatementCannotChange) {
  DBVStr v(4);
  v = "ab";
  const void* utf8Storage = v.getDataPtr();
  {
    rdbms::StringBindingHold hold(v);
    rdbms::StringBindingHold again(v);
    EXPECT_EQ(errorOf([&] { v.setBindingType(rdbms::STR_BINDING_UCS2); }),
              "[StringBuffer]: the string binding cannot change while a statement holds the buffer bound under the "
              "other binding.");
    EXPECT_EQ(v.sqlValueType(), SQL_C_CHAR);
    EXPECT_EQ(v.value(), "ab");
    v.setBindingType(rdbms::STR_BINDING_UTF8); // the same binding is no change
    rdbms::StringBindingHold moved(std::move(hold));
  }
  v.setBindingType(rdbms::STR_BINDING_UCS2);
  const void* ucs2Storage = v.getDataPtr();
  {
    rdbms::StringBindingHold hold(v);
    EXPECT_NE(errorOf([&] { v.setBindingType(rdbms::STR_BINDING_UTF8); }), "no error");
  }
  v.setBindingType(rdbms::STR_BINDING_UTF8);
  EXPECT_EQ(v.getDataPtr(), utf8Storage);
  v.setBindingType(rdbms::STR_BINDING_UCS2);
  EXPECT_EQ(v.getDataPtr(), ucs2Storage);
  EXPECT_EQ(v.value(), "ab");
  EXPECT_EQ(storedUnits(v), u"ab");
  // Holds on other buffers hold nothing.
  dorvan_test::XorEncrypter encrypter;
  rdbms::StringBindingHold none(DBVStr(4, &encrypter));
  rdbms::StringBindingHold number(rdbms::Buffer_t<int, int>(1));
}

// Text wider than longTextWidth characters (a MEDIUMTEXT, LONGTEXT or JSON
// column) gets its storage as values arrive, is read after the fetch and is
// bound again before each execution; its declared width still limits it.
TEST(StringBuffer, VeryWideTextGrowsWithItsValues) {
  const unsigned int wide = rdbms::PlainTextBuffer::longTextWidth + 1;
  for (rdbms::StrBinding_t binding : {rdbms::STR_BINDING_UTF8, rdbms::STR_BINDING_UCS2}) {
    DBVStr v(1073741823u); // LONGTEXT as the server describes it
    v.setBindingType(binding);
    EXPECT_TRUE(v.getDataNeeded());
    EXPECT_TRUE(v.needBindingEveryTime());
    EXPECT_EQ(v.columnSize(), 1073741823);
    EXPECT_LE(v.bufferSize(), 2) << "nothing allocated for the declared width";
    const std::string json = "{\"k\": \"" + std::string(100000, 'x') + "\xc3\xa9\"}";
    v = json;
    EXPECT_EQ(v.value(), json);
    EXPECT_GT(v.bufferSize(), 100000);

    // Read after a fetch: the length, then the bytes and their terminator.
    DBVStr fetched(1073741823u);
    fetched.setBindingType(binding);
    const std::string bytes =
        binding == rdbms::STR_BINDING_UTF8
            ? json
            : std::string(reinterpret_cast<const char*>(storedUnits(v).data()), storedUnits(v).size() * 2);
    const unsigned int terminator = binding == rdbms::STR_BINDING_UTF8 ? 1 : 2;
    void* target = fetched.getMemoryOfNBytes(static_cast<unsigned int>(bytes.size()) + terminator);
    std::memcpy(target, bytes.data(), bytes.size());
    *fetched.getStrLen_or_IndPtr() = static_cast<NullIndicator>(bytes.size());
    fetched.syncValues(true);
    EXPECT_EQ(fetched.value(), json);
  }
  DBVStr limited(wide);
  EXPECT_EQ(errorOf([&] { limited = std::string(wide + 1, 'a'); }), capacityError);
  limited = std::string(wide, 'a');
  EXPECT_EQ(DBVStr(limited.clone()).value(), std::string(wide, 'a'));
  // Storage grown for an earlier, longer value does not count against a narrower target.
  DBVStr grown(1073741823u);
  grown = std::string(300000, 'b');
  grown = "ten chars!";
  limited.assign(grown);
  EXPECT_EQ(limited.value(), "ten chars!");
  EXPECT_FALSE(DBVStr(rdbms::PlainTextBuffer::longTextWidth).getDataNeeded());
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

// An error handler that converts text itself, while a failed conversion is
// being reported: the report comes after the shared converter's lock is released.
TEST(StringBuffer, AFailedConversionIsReportedOutsideTheConvertersLock) {
  struct ConvertingBackend : Platform::ErrorHandler::Backend {
    void report(const char*, int, const std::string& message) override {
      DBVStr text(64);
      text.setBindingType(rdbms::STR_BINDING_UCS2);
      text = message;
      converted.push_back(text.value());
    }
    std::vector<std::string> converted;
  } backend;
  const rdbms::ErrorRecord saved = rdbms::error;
  rdbms::error.backend = &backend;
  std::string message;
  dorvan_test::finishesOrAborts([&] {
    DBVStr ucs2(4);
    ucs2.setBindingType(rdbms::STR_BINDING_UCS2);
    const char16_t cut[] = {u'a', 0xd83d};
    message = errorOf([&] { fetchInto(ucs2, cut, 4); });
  });
  rdbms::error = saved;
  EXPECT_EQ(message, "Failed to convert Unicode to char.");
  EXPECT_EQ(backend.converted, std::vector<std::string>{"Failed to convert Unicode to char."});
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
