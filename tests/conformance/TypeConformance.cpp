// Every column type goes to the server and comes back as it went, NULL included.

#include "tests/conformance/Conformance.h"

#include <sstream>

using conformance::Column;
using rdbms::ASSession;
using rdbms::base_buffer;

namespace {

const char* const typesTable = "conformance_types";

// The key, then one column of each library type.
const std::vector<Column> typeColumns = {
    {"ID", rdbms::DB_INTEGER, 0},  {"I", rdbms::DB_INTEGER, 0},  {"L", rdbms::DB_BIGINT, 0},
    {"D", rdbms::DB_DOUBLE, 0},    {"V", rdbms::DB_VARCHAR, 40}, {"C", rdbms::DB_CHAR, 10},
    {"T", rdbms::DB_TIMESTAMP, 0}, {"B", rdbms::DB_BLOB, 0},
};

// Whether a column declared of type `declared` may be described as `described`:
// a backend may describe a fixed-width text column as variable text, or a
// long binary one as plain binary; numbers and instants keep their type.
bool sameKind(rdbms::DBType declared, rdbms::DBType described) {
  if (rdbms::isCharacterType(declared))
    return rdbms::isCharacterType(described);
  if (rdbms::isBinaryType(declared))
    return rdbms::isBinaryType(described);
  return declared == described;
}

std::string printed(const base_buffer& buffer) {
  std::ostringstream out;
  out << buffer;
  return out.str();
}

// Puts a value of its type into every column but the key.
void fill(const rdbms::ASDomain& row) {
  rdbms::Buffer_t<int, int>(row["I"].getBinding()) = -42;
  rdbms::Buffer_t<long long, long long>(row["L"].getBinding()) = (1LL << 40) + 7;
  rdbms::Buffer_t<double, double>(row["D"].getBinding()) = 2.5;
  rdbms::DBVStr(row["V"].getBinding()) = "h\xC3\xA9llo w\xC3\xB6rld";
  rdbms::DBStr(row["C"].getBinding()) = "abc";
  rdbms::Buffer_t<tagTIMESTAMP_STRUCT, long>(row["T"].getBinding()).setMicroseconds(1700000000123456LL);
  const unsigned char bytes[] = {0, 1, 0x7F, 0x80, 0xFF};
  rdbms::DBBlob(row["B"].getBinding()) = Platform::Types::Binary(bytes, sizeof bytes);
}

} // namespace

TEST_P(TypeConformance, EveryColumnTypeComesBackAsItWentNullIncluded) {
  if (!can().makeTable)
    GTEST_SKIP() << "the backend makes no tables";
  backend().makeTable(db(), typesTable, typeColumns);
  ASSession session = db().session();
  session.setAutoCommit(true);

  rdbms::ASDomain in = session.domain(typesTable);
  rdbms::ASInserter inserter = in.inserter();
  inserter << in;
  rdbms::Buffer_t<int, int>(in["ID"].getBinding()) = 1;
  fill(in);
  std::vector<base_buffer> sent;
  for (const Column& column : typeColumns)
    sent.push_back(in[column.name].getBinding().clone());
  EXPECT_EQ(inserter.execute(session), 1);
  rdbms::Buffer_t<int, int>(in["ID"].getBinding()) = 2;
  for (std::size_t i = 1; i < typeColumns.size(); ++i)
    in[typeColumns[i].name].getBinding().SetNull();
  EXPECT_EQ(inserter.execute(session), 1);

  // Read into a table value of its own, so nothing of the values sent is left in its buffers.
  rdbms::ASDomain out = session.domain(typesTable);
  out.Alias("O");
  rdbms::ASCursor cursor = session.cursor();
  for (const Column& column : typeColumns)
    cursor.Project() << out[column.name];
  cursor.Order(rdbms::ASOrder(out["ID"], rdbms::OrderByExpression::ORDER_ASC));
  ASSERT_TRUE(cursor.Fetch());
  for (std::size_t i = 0; i < typeColumns.size(); ++i) {
    const base_buffer got = out[typeColumns[i].name].getBinding();
    EXPECT_TRUE(sameKind(typeColumns[i].type, got.getRDBMSType()))
        << typeColumns[i].name << " described as " << got.getRDBMSType();
    EXPECT_FALSE(got.IsNull()) << typeColumns[i].name;
    EXPECT_TRUE(got == sent[i]) << typeColumns[i].name << ": sent " << printed(sent[i]) << ", got " << printed(got);
  }
  ASSERT_TRUE(cursor.Fetch());
  for (std::size_t i = 1; i < typeColumns.size(); ++i)
    EXPECT_TRUE(out[typeColumns[i].name].getBinding().IsNull()) << typeColumns[i].name;
  EXPECT_FALSE(cursor.Fetch());
}
