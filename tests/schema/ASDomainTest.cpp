/*
 * Tests table values (ASDomain) for generated aliases, column handles and their bound buffers,
 * cloning, encrypted columns, rows built from given buffers, key ordering and the equality of
 * column handles. Each test builds a database through schema_test::database and its rows through
 * tableValue. Column values are written and read through typed buffer wrappers over getBinding.
 * Handles share their implementation, so a copy sees a change of alias, while clone makes a row of
 * its own.
 */
#include "tests/schema/SchemaTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace rdbms;
using schema_test::errorOf;
using schema_test::tableValue;

namespace {

using IntBuffer = Buffer_t<int, int>;

// False on an empty string, so an alias of "T" alone fails the check.
bool digitsOnly(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

TEST(ASDomain, DefaultAliasesAreDistinctAndCarryTheWholeAddress) {
  ASDatabase db = schema_test::database();
  ASDomain a = tableValue("PERSON", db);
  ASDomain b = tableValue("PERSON", db);
  for (const ASDomain* d : {&a, &b}) {
    ASSERT_EQ(d->Alias().substr(0, 1), "T");
    EXPECT_TRUE(digitsOnly(d->Alias().substr(1))) << d->Alias();
    // No truncation to 32 bits: the number is the implementation's whole address, top bit cleared.
    const auto address = reinterpret_cast<std::uintptr_t>(&d->imp()) & (UINTPTR_MAX >> 1);
    EXPECT_EQ(d->Alias(), "T" + std::to_string(address));
  }
  EXPECT_NE(a.Alias(), b.Alias());

  // Setting an alias changes the label with it and leaves other table values alone, whose label
  // stays their generated alias.
  a.Alias("P");
  EXPECT_EQ(a.Alias(), "P");
  EXPECT_EQ(a.Label(), "P");
  EXPECT_EQ(b.Label(), b.Alias());
  EXPECT_NE(b.Alias(), "P");
  ASDomain copy = a;
  EXPECT_EQ(copy.Alias(), "P") << "copies share the table value";
  // A clone is a new table value, so it gets a newly generated alias rather than "P".
  const ASDomain clone = a.clone();
  EXPECT_NE(clone.Alias(), "P");
  EXPECT_TRUE(digitsOnly(clone.Alias().substr(1)));
}

// Every handle to one column of a table value binds the same buffer, whether it was looked up by
// name or by position (1 is NAME).
TEST(ASDomain, ColumnHandlesShareTheRowsBuffers) {
  ASDatabase db = schema_test::database();
  ASDomain person = tableValue("PERSON", db);
  ASAttribute first = person["NAME"];
  ASAttribute second = person["NAME"];
  DBVStr(first.getBinding()) = "Ann";
  EXPECT_EQ(DBVStr(second.getBinding()).value(), "Ann");
  EXPECT_EQ(DBVStr(person[1u].getBinding()).value(), "Ann");
  EXPECT_EQ(first.Name(), "NAME");
  EXPECT_EQ(first.Label(), "Name");
  EXPECT_TRUE(person["ID"].IsKey() && person["ID"].isIdentity());
  EXPECT_FALSE(first.IsKey());
  EXPECT_EQ(first.domain().Alias(), person.Alias());

  DBVStr other("Bob");
  // bind returns the handle itself and swaps the buffer of this one handle only; it shares the
  // given buffer rather than copying it.
  EXPECT_EQ(&first.bind(other), &first) << "bind returns the handle itself";
  EXPECT_EQ(DBVStr(first.getBinding()).value(), "Bob");
  EXPECT_EQ(DBVStr(second.getBinding()).value(), "Ann") << "bind changes one handle only";
  EXPECT_EQ(DBVStr(person["NAME"].getBinding()).value(), "Ann");
  other = "Cid";
  EXPECT_EQ(DBVStr(first.getBinding()).value(), "Cid") << "the bound buffer is shared, not copied";

  // A handle built from the column description and the table value, without a buffer, gets a new
  // null buffer sized from the description (20 for NAME).
  ASAttribute own(person.getMeta()["NAME"], person);
  EXPECT_TRUE(own.getBinding().IsNull()) << "a handle made without a buffer gets a new one";
  EXPECT_EQ(own.getBinding().columnSize(), 20);
}

TEST(ASDomain, LookupFailures) {
  ASDatabase db = schema_test::database();
  const ASDomain person = tableValue("PERSON", db);
  // PERSON has four columns, so position 4 is past the end; name lookup is case-sensitive.
  EXPECT_EQ(errorOf([&] { person[4u]; }), "[ASDomainImp]: index is out of range.");
  EXPECT_EQ(errorOf([&] { person["name"]; }), "Table \"PERSON\" does not have attribute \"name\".");
  EXPECT_EQ(person.Name(), "PERSON");
  EXPECT_EQ(person.database().DBMSName(), "TestDBMS");
}

// clone copies every column's value, null included, along with the declared sizes; after that,
// writes to either row do not reach the other.
TEST(ASDomain, CloneCopiesEveryValue) {
  ASDatabase db = schema_test::database();
  ASDomain person = tableValue("PERSON", db);
  IntBuffer(person["ID"].getBinding()) = 7;
  DBVStr(person["NAME"].getBinding()) = "Ann";
  DBBlob(person["PHOTO"].getBinding()) = Platform::Types::Binary(5);
  person.Alias("P");

  ASDomain clone = person.clone();
  EXPECT_EQ(IntBuffer(clone["ID"].getBinding()).value(), 7);
  EXPECT_EQ(DBVStr(clone["NAME"].getBinding()).value(), "Ann");
  EXPECT_EQ(DBBlob(clone["PHOTO"].getBinding()).size(), 5);
  EXPECT_TRUE(clone["CODE"].getBinding().IsNull());
  EXPECT_EQ(clone.getMeta().name(), "PERSON");

  DBVStr(clone["NAME"].getBinding()) = "Bob";
  clone["CODE"].getBinding().SetNull();
  IntBuffer(person["ID"].getBinding()) = 8;
  EXPECT_EQ(DBVStr(person["NAME"].getBinding()).value(), "Ann");
  EXPECT_EQ(IntBuffer(clone["ID"].getBinding()).value(), 7);
  EXPECT_EQ(clone["PHOTO"].getBinding().maxSize(), 8) << "declared sizes survive";
}

// SECRET is declared encrypted, so its buffer holds ciphertext while the DBVStr view reads and
// writes plain text.
TEST(ASDomain, EncryptedColumnsOfRecordDescribedTables) {
  ASDatabase db = schema_test::database();
  ASDomain account = tableValue("ACCOUNT", db);
  base_buffer secret = account["SECRET"].getBinding();
  EXPECT_TRUE(secret.isEncrypted());
  DBVStr text(secret);
  text = "pin 1234";
  EXPECT_NE(std::string(static_cast<const char*>(secret.getDataPtr()), 8), "pin 1234") << "the driver sees ciphertext";

  ASDomain clone = account.clone();
  EXPECT_TRUE(clone["SECRET"].getBinding().isEncrypted());
  EXPECT_EQ(DBVStr(clone["SECRET"].getBinding()).value(), "pin 1234") << "a clone keeps encrypted values";

  // With varchar encryption allowed but a null encrypter, building an ACCOUNT row fails at its
  // encrypted column.
  ASDatabase noEncrypter = schema_test::database({{"VarcharEncryptionAllowed", "on"}}, nullptr);
  EXPECT_EQ(errorOf([&] { tableValue("ACCOUNT", noEncrypter); }),
            "The varchar attribute [SECRET] is declared as encrypted but no encrypter is provided.");
}

TEST(ASDomain, RowsFromGivenColumnsGetTheRecordsBuffers) {
  ASDatabase db = schema_test::database();
  const ASDomainMeta meta = schema_test::describe("ACCOUNT", db);
  // Columns as a cursor might describe them: a plain, wider text buffer for SECRET.
  DBVStr fetched(40, nullptr);
  fetched = "pin 1234";
  Buffer_t<long long, long long> no(5LL);
  // The row takes one buffer per column description, in order. Values are copied into buffers of
  // the record's own, so SECRET is encrypted with its declared size of 16 even though the given
  // buffer is a plain one of 40.
  ASDomain row(*new ASDomainImp(meta, db, {{meta[0u], no}, {meta[1u], fetched}}));
  base_buffer secret = row["SECRET"].getBinding();
  EXPECT_TRUE(secret.isEncrypted());
  EXPECT_EQ(secret.maxSize(), 16);
  EXPECT_EQ(DBVStr(secret).value(), "pin 1234");
  no = 6LL;
  EXPECT_EQ((Buffer_t<long long, long long>(row["NO"].getBinding()).value()), 5) << "given buffers are copied";

  // One buffer for a two-column description is refused.
  EXPECT_EQ(errorOf([&] { ASDomainImp(meta, db, {{meta[0u], no}}); }), "[ASDomainImp]: vector sized do not match.");
}

// Rows of one table compare by key only: a null key sorts before any value, two nulls and two
// equal keys are not less either way, and NAME is never compared.
TEST(ASDomain, RowsOfATableOrderByKey) {
  ASDatabase db = schema_test::database();
  const ASDomainMeta person = schema_test::describe("PERSON", db);
  auto row = [&](const char* id) {
    ASDomain d = tableValue(person, db);
    if (id)
      IntBuffer(d["ID"].getBinding()) = std::stoi(id);
    DBVStr(d["NAME"].getBinding()) = id ? id : "none"; // not a key: never looked at
    return d;
  };
  const ASDomain one = row("1"), two = row("2"), otherOne = row("1"), null = row(nullptr);
  struct Case {
    const ASDomain& a;
    const ASDomain& b;
    bool less;
  } cases[] = {{one, two, true},  {two, one, false},      {null, one, true},      {one, null, false},
               {null, two, true}, {one, otherOne, false}, {otherOne, one, false}, {null, null, false}};
  for (const auto& c : cases)
    EXPECT_EQ(c.a < c.b, c.less) << DBVStr(c.a["NAME"].getBinding()).value() << " < "
                                 << DBVStr(c.b["NAME"].getBinding()).value();

  const ASDomain account = tableValue("ACCOUNT", db);
  // Rows of different tables order by table name first, so ACCOUNT sorts before PERSON.
  EXPECT_TRUE(account < one) << "tables order by name first";
  EXPECT_FALSE(one < account);

  // With no key column there is nothing to compare, so neither row is less whatever the values.
  ASDomainMeta keyless("KEYLESS");
  keyless.addAttribute(ASAttributeMeta("A", {DB_INTEGER, 4}));
  const ASDomain k1 = tableValue(keyless, db), k2 = tableValue(keyless, db);
  IntBuffer(k1["A"].getBinding()) = 1;
  EXPECT_FALSE(k1 < k2);
  EXPECT_FALSE(k2 < k1);
}

// Rows compare their key columns by position once they know them; the keys
// in key order, whatever the column order, and the keys the description has
// now, also when they were set anew after the rows were made.
TEST(ASDomain, RowsCompareTheKeysTheDescriptionHasInKeyOrder) {
  ASDatabase db = schema_test::database();
  ASDomainMeta pair("PAIR");
  pair.addAttribute(ASAttributeMeta("A", {DB_INTEGER, 4}));
  pair.addAttribute(ASAttributeMeta("B", {DB_INTEGER, 4}));
  // Indexes added B then A, so B is compared first.
  pair.addIndex(pair["B"]);
  pair.addIndex(pair["A"]);
  auto row = [&](int a, int b) {
    ASDomain d = tableValue(pair, db);
    IntBuffer(d["A"].getBinding()) = a;
    IntBuffer(d["B"].getBinding()) = b;
    return d;
  };
  const ASDomain a1b2 = row(1, 2), a2b1 = row(2, 1), a1b1 = row(1, 1);
  // B: 1 < 2, so a2b1 sorts before a1b2 although its A is larger.
  EXPECT_TRUE(a2b1 < a1b2) << "B first";
  EXPECT_FALSE(a1b2 < a2b1);
  // B ties at 1, then A decides: 1 < 2.
  EXPECT_TRUE(a1b1 < a2b1) << "then A";

  // The key becomes A alone, and the rows made earlier compare by it at once.
  pair.clearIndex();
  pair.addIndex(pair["A"]);
  // A: 1 < 2; a1b1 and a1b2 now tie, since B is no longer compared.
  EXPECT_TRUE(a1b2 < a2b1) << "A alone, as the description says now";
  EXPECT_FALSE(a1b1 < a1b2);
  EXPECT_FALSE(a1b2 < a1b1);
  const ASDomain a0b9 = row(0, 9);
  EXPECT_TRUE(a0b9 < a1b1) << "a row made since, against rows made before";
  EXPECT_FALSE(a1b1 < a0b9);

  // Two descriptions of one table name (of two databases, say) compare by
  // the names of the key columns.
  ASDomainMeta reversed("PAIR");
  // Columns in the opposite order, with A as the only key.
  reversed.addAttribute(ASAttributeMeta("B", {DB_INTEGER, 4}));
  reversed.addAttribute(ASAttributeMeta("A", {DB_INTEGER, 4}));
  reversed.addIndex(reversed["A"]);
  ASDomain other = tableValue(reversed, db);
  IntBuffer(other["A"].getBinding()) = 2;
  IntBuffer(other["B"].getBinding()) = 0;
  // The key is found by column name, not position: A=1 against A=2.
  EXPECT_TRUE(a1b2 < other);
  EXPECT_FALSE(other < a1b2);
}

// Two handles are equal only when they name the same column and their table values have the same
// alias; giving b the alias of a makes them equal.
TEST(ASDomain, IsEqualMeansSameColumnOfTheSameOccurrence) {
  ASDatabase db = schema_test::database();
  ASDomain a = tableValue("PERSON", db);
  ASDomain b = tableValue("PERSON", db);
  EXPECT_TRUE(isEqual(a["ID"], a["ID"]));
  EXPECT_FALSE(isEqual(a["ID"], a["NAME"]));
  EXPECT_FALSE(isEqual(a["ID"], b["ID"]));
  b.Alias(a.Alias());
  EXPECT_TRUE(isEqual(a["ID"], b["ID"]));
}

// SetNull nulls each of the four columns, and a buffer taken from a column beforehand shares that
// state, so reading its value throws.
TEST(ASDomain, SetNullClearsTheRow) {
  ASDatabase db = schema_test::database();
  ASDomain person = tableValue("PERSON", db);
  IntBuffer id = person["ID"].getBinding();
  id = 1;
  DBStr(person["CODE"].getBinding()) = "x";
  person.SetNull();
  for (unsigned int i = 0; i < 4; ++i)
    EXPECT_TRUE(person[i].getBinding().IsNull()) << i;
  EXPECT_EQ(errorOf([&] { id.value(); }), "Error: null value fetch.");
}

TEST(ASSetter, AssignSharesTheValue) {
  ASDatabase db = schema_test::database();
  ASDomain person = tableValue("PERSON", db);
  DBVStr value("Ann");
  // Assigning a buffer wraps it in a buffer expression that shares it, so a later change to value
  // is seen through the setter.
  ASSetter set = person["NAME"].assign(value);
  EXPECT_EQ(set.attrubute().Name(), "NAME");
  value = "Bob";
  EXPECT_EQ(DBVStr(set.expression().getBinding()).value(), "Bob");
  EXPECT_EQ(dynamic_cast<BufferExpressionImp*>(&set.expression().imp()) != nullptr, true);

  // Assigning an expression stores that very expression.
  ASExpression upper = ASExpression(person["NAME"]).Upper();
  EXPECT_EQ(&person["CODE"].assign(upper).expression().imp(), &upper.imp());
}

} // namespace
