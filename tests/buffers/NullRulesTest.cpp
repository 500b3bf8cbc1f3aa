// The NULL rules, for every kind of buffer: NULL fetched into a fresh buffer
// and over a value, NULL equal only to NULL and sorted before every value, and
// a NULL clone. One table, so that a kind that breaks a rule shows by name.

#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "rdbms/buffers/TypeDispatch.h"
#include "tests/buffers/BufferTestSupport.h"
#include "tests/support/XorEncrypter.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using buffer_test::errorOf;
using rdbms::base_buffer;

const dorvan_test::XorEncrypter encrypter;

struct Kind {
  const char* name;
  // A new NULL buffer of the kind, and one holding a value.
  std::function<base_buffer()> fresh;
  std::function<base_buffer()> present;
};

// What a fetch of SQL NULL does: the driver writes -1 into the length cell of
// a bound column, or answers -1 to the length query of a column read after the
// fetch; then the cursor converts.
void fetchNull(base_buffer& b) {
  if (b.getDataNeeded())
    buffer_test::getDataInto(b, nullptr, SQL_NULL_DATA);
  else
    buffer_test::fetchInto(b, nullptr, SQL_NULL_DATA);
  b.syncValues(true);
}

// Reads the value through the typed handle of the buffer's kind, which fails as for NULL.
void readValue(const base_buffer& b) {
  rdbms::withTypedBuffer(b, [](const auto& view) { (void)view.value(); });
}

std::vector<Kind> kinds() {
  return {
      {"int", [] { return rdbms::Buffer_t<int, int>(); }, [] { return rdbms::Buffer_t<int, int>(-7); }},
      {"bigint", [] { return rdbms::Buffer_t<long long, long long>(); },
       [] { return rdbms::Buffer_t<long long, long long>(1LL << 40); }},
      {"double", [] { return rdbms::Buffer_t<double, double>(); },
       [] { return rdbms::Buffer_t<double, double>(-0.5); }},
      {"timestamp", [] { return rdbms::Buffer_t<tagTIMESTAMP_STRUCT, long>(); },
       [] { return rdbms::Buffer_t<tagTIMESTAMP_STRUCT, long>(-86400L); }},
      {"fixed text", [] { return rdbms::DBStr(4); }, [] { return rdbms::DBStr(std::string("")); }},
      {"varying text", [] { return rdbms::DBVStr(4); }, [] { return rdbms::DBVStr(std::string("")); }},
      {"varying text, UCS-2",
       [] {
         rdbms::DBVStr b(4);
         b.setBindingType(rdbms::STR_BINDING_UCS2);
         return b;
       },
       [] {
         rdbms::DBVStr b(4);
         b.setBindingType(rdbms::STR_BINDING_UCS2);
         b = "a";
         return b;
       }},
      {"wide text", [] { return rdbms::DBVStr(100000); },
       [] {
         rdbms::DBVStr b(100000);
         b = "wide";
         return b;
       }},
      {"encrypted text", [] { return rdbms::DBVStr(8, &encrypter); },
       [] {
         rdbms::DBVStr b(8, &encrypter);
         b = "";
         return b;
       }},
      {"binary", [] { return rdbms::DBBlob(0); }, [] { return rdbms::DBBlob(Platform::Types::Binary(0)); }},
  };
}

TEST(NullRules, HoldForEveryKindOfBuffer) {
  const char* const nullFetch = "Error: null value fetch.";
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    base_buffer fresh = kind.fresh();
    fetchNull(fresh);
    EXPECT_TRUE(fresh.IsNull());
    EXPECT_EQ(errorOf([&] { readValue(fresh); }), nullFetch);

    // Over a value (the smallest one of the kind, so that NULL is not mistaken for it).
    base_buffer overValue = kind.present();
    ASSERT_FALSE(overValue.IsNull());
    ASSERT_EQ(errorOf([&] { readValue(overValue); }), "no error");
    fetchNull(overValue);
    EXPECT_TRUE(overValue.IsNull());
    EXPECT_EQ(errorOf([&] { readValue(overValue); }), nullFetch);
    std::ostringstream printed;
    printed << overValue;
    EXPECT_EQ(printed.str(), "<NULL>");

    const base_buffer value = kind.present();
    const base_buffer null = kind.fresh();
    EXPECT_TRUE(null < value);
    EXPECT_FALSE(value < null);
    EXPECT_FALSE(null < null);
    EXPECT_FALSE(null < kind.fresh());
    EXPECT_TRUE(null == kind.fresh());
    EXPECT_TRUE(null == overValue) << "a fetched NULL equals a fresh one";
    EXPECT_FALSE(value == null);
    EXPECT_FALSE(null == value);

    const base_buffer clone = null.clone();
    EXPECT_TRUE(clone.IsNull());
    EXPECT_EQ(clone.getRDBMSType(), null.getRDBMSType());
    EXPECT_EQ(clone.isEncrypted(), null.isEncrypted());
    EXPECT_TRUE(value.clone() == value);

    // NULL of one kind against NULL of every other: equal, without a type check.
    for (const Kind& other : kinds()) {
      EXPECT_TRUE(null == other.fresh()) << other.name;
      EXPECT_FALSE(null < other.fresh()) << other.name;
    }
  }
}

} // namespace
