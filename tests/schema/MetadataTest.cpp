/*
 * Checks column and table descriptions: the encryption rule in ASAttributeMeta's constructor and
 * setOrbMeta, the buffer getBufferByMeta builds for each declared type, and how ASDomainMeta
 * gathers columns and keys, either added by hand or taken from a database's column records. Each
 * call that may throw is run through errorOf, which gives the thrown message, or "no error" when
 * the call returns normally. Record-driven tests get a fresh database from schema_test::database,
 * whose test backend keeps the identity columns it is told about, so its state can be checked
 * after setOrbMeta.
 */
#include "tests/schema/SchemaTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace rdbms;
using schema_test::errorOf;

namespace {

// One message covers every refusal of the encryption rule, whether the type is wrong or varchar
// encryption is not allowed, so the cases below cannot tell the two causes apart.
const std::string encryptionMessage =
    "Unsupported type for encryption. Only variable length strings are supported and varchar encryption shall be "
    "explicitly allowed. Blobs encryption is still not supported!!!";

// The second member is the SQL type code that typePair().sqlType returns; the tests read it back
// unchanged.
const DBTypePair varchar{DB_VARCHAR, 12};
const DBTypePair integer{DB_INTEGER, 4};

// Encryption is accepted only for a varchar column with encryption allowed. The SQL type counts
// too: a DB_VARCHAR pair whose SQL type is SQL_DECIMAL or SQL_TYPE_TIME is refused. Columns
// without ATTR_ENCRYPTED are never checked, whatever their other bits.
TEST(ASAttributeMeta, EncryptionRuleOfTheFullConstructor) {
  // allowed is the constructor's third argument; expected is the errorOf result.
  struct Case {
    DBTypePair type;
    bool allowed;
    int flags;
    std::string expected;
  } cases[] = {
      {varchar, true, ATTR_ENCRYPTED, "no error"},
      {varchar, false, ATTR_ENCRYPTED, encryptionMessage},
      {{DB_BINARY, -3}, true, ATTR_ENCRYPTED, encryptionMessage},
      {{DB_CHAR, 1}, true, ATTR_ENCRYPTED, encryptionMessage},
      // Numbers and durations read as text: the server must read what is stored.
      {{DB_VARCHAR, SQL_DECIMAL}, true, ATTR_ENCRYPTED, encryptionMessage},
      {{DB_VARCHAR, SQL_TYPE_TIME}, true, ATTR_ENCRYPTED, encryptionMessage},
      {integer, false, ATTR_KEY | ATTR_IDENTITY | 64, "no error"},
      {varchar, false, 0, "no error"},
  };
  for (const auto& c : cases) {
    // The arguments are name, type pair, encryption allowed, nullable, precision, scale and flags.
    // The temporary is built only to see whether construction throws.
    EXPECT_EQ(errorOf([&] { ASAttributeMeta("C", c.type, c.allowed, false, 20, 0, c.flags); }), c.expected)
        << c.type.type << " allowed " << c.allowed << " flags " << c.flags;
  }
  // The extra bit 64 has no name here; it must survive into flags() unchanged and must not turn on
  // IsKey.
  ASAttributeMeta m("C", varchar, true, true, 20, 2, ATTR_ENCRYPTED | 64);
  EXPECT_TRUE(m.isEncrypted());
  EXPECT_FALSE(m.IsKey());
  EXPECT_TRUE(m.isNullable());
  EXPECT_EQ(m.precision(), 20);
  EXPECT_EQ(m.scale(), 2);
  EXPECT_EQ(m.flags(), ATTR_ENCRYPTED | 64) << "other bits are kept";
}

// With only a name and a type, the label is empty, the precision is 0 and every flag reads false.
TEST(ASAttributeMeta, TwoArgumentConstructorStartsBlank) {
  ASAttributeMeta m("Id", integer);
  EXPECT_EQ(m.name(), "Id");
  EXPECT_EQ(m.label(), "");
  EXPECT_EQ(m.dbType(), DB_INTEGER);
  EXPECT_EQ(m.typePair().sqlType, 4);
  EXPECT_EQ(m.precision(), 0);
  EXPECT_FALSE(m.isNullable() || m.isEncryptionAllowed() || m.IsKey() || m.isEncrypted() || m.isIdentity());
}

// setOrbMeta takes the record's label and flags but keeps the column's own name and type. A record
// size of 0 keeps the precision of 30, while a nonzero size of 12 replaces it. Copies share one
// description, so the change shows through every copy.
TEST(ASAttributeMeta, RecordReplacesLabelAndFlagsAndKeepsSizeForZero) {
  ASAttributeMeta m("C", varchar, true, false, 30, 0, ATTR_KEY);
  // The copy is taken before the change to show that copies share state rather than hold a
  // snapshot.
  ASAttributeMeta shared = m;
  // Record fields are name, label, size, type and flags. The name "ignored" and DB_INTEGER are
  // dropped, and ATTR_KEY is lost because the flags are replaced.
  m.setOrbMeta({"ignored", "Label", 0, DB_INTEGER, ATTR_IDENTITY | ATTR_ENCRYPTED});
  EXPECT_EQ(shared.label(), "Label") << "copies share the description";
  EXPECT_EQ(shared.name(), "C");
  EXPECT_EQ(shared.dbType(), DB_VARCHAR) << "the record's type is not taken over";
  EXPECT_EQ(shared.precision(), 30);
  EXPECT_TRUE(shared.isIdentity() && shared.isEncrypted());
  EXPECT_FALSE(shared.IsKey()) << "flags are replaced, not merged";
  m.setOrbMeta({"C", "L2", 12, DB_VARCHAR, 0});
  EXPECT_EQ(m.precision(), 12);
}

// The record is applied before the encryption rule is checked. An encrypted integer throws, but
// the label, precision and encrypted bit are already in place.
TEST(ASAttributeMeta, RecordFailingTheEncryptionRuleHasAlreadyBeenTakenOver) {
  ASAttributeMeta m("N", integer);
  EXPECT_EQ(errorOf([&] { m.setOrbMeta({"N", "Number", 7, DB_INTEGER, ATTR_ENCRYPTED}); }), encryptionMessage);
  EXPECT_EQ(m.label(), "Number");
  EXPECT_EQ(m.precision(), 7);
  EXPECT_TRUE(m.isEncrypted());
}

// Declared types map to buffer types: DB_NUMBER reads as DB_DOUBLE, DB_CHAR and DB_FIXED_CHAR as
// DB_VARCHAR of the declared size, and DB_BLOB as DB_BINARY. Fixed-width types report a column
// size of 1 and binaries report 0. Every new buffer starts null, and an encrypter is used only for
// columns declared encrypted.
TEST(GetBufferByMeta, MakesTheBufferOfEachType) {
  const auto& crypt = schema_test::encrypter();
  struct Case {
    DBType type;
    int precision;
    const Encrypter_t* encrypter;
    DBType reported;
    int columnSize;
    bool encrypted;
  } cases[] = {
      {DB_VARCHAR, 10, nullptr, DB_VARCHAR, 10, false},
      {DB_VARCHAR, 10, &crypt, DB_VARCHAR, 10, false}, // not declared encrypted: plain whatever is given
      {DB_NUMBER, 0, nullptr, DB_DOUBLE, 1, false},
      {DB_DOUBLE, 0, nullptr, DB_DOUBLE, 1, false},
      {DB_INTEGER, 0, nullptr, DB_INTEGER, 1, false},
      {DB_CHAR, 3, nullptr, DB_VARCHAR, 3, false},
      {DB_FIXED_CHAR, 4, nullptr, DB_VARCHAR, 4, false},
      {DB_BIGINT, 0, nullptr, DB_BIGINT, 1, false},
      {DB_BLOB, 0, nullptr, DB_BINARY, 0, false},
      {DB_BINARY, 4, nullptr, DB_BINARY, 0, false},
      {DB_TIMESTAMP, 0, nullptr, DB_TIMESTAMP, 1, false},
  };
  for (const auto& c : cases) {
    // The SQL type is 0 in every case, so the result depends only on the DB type and the
    // precision.
    base_buffer b = getBufferByMeta(ASAttributeMeta("C", {c.type, 0}, false, false, c.precision, 0, 0), c.encrypter);
    EXPECT_EQ(b.getRDBMSType(), c.reported) << c.type;
    EXPECT_EQ(b.columnSize(), c.columnSize) << c.type;
    EXPECT_EQ(b.isEncrypted(), c.encrypted) << c.type;
    EXPECT_TRUE(b.IsNull()) << c.type;
  }
  // Declared encrypted and given an encrypter, the buffer encrypts, and its maxSize is the
  // declared precision of 16.
  base_buffer secret = getBufferByMeta(ASAttributeMeta("S", varchar, true, false, 16, 0, ATTR_ENCRYPTED), &crypt);
  EXPECT_TRUE(secret.isEncrypted());
  EXPECT_EQ(secret.maxSize(), 16);
}

// A char buffer pads shorter values to its declared width: "ab" in a width-3 column reads "ab ". A
// blob with precision 0 takes 1000 bytes, while a binary of precision 4 refuses 5 bytes and
// accepts 4.
TEST(GetBufferByMeta, SizesAreDeclaredSizes) {
  DBStr code = getBufferByMeta(ASAttributeMeta("CODE", {DB_CHAR, 1}, false, false, 3, 0, 0), nullptr);
  code = "ab";
  EXPECT_EQ(code.value(), "ab ");

  // The two-argument constructor leaves the precision at 0, and this blob then accepts 1000 bytes.
  DBBlob unlimited = getBufferByMeta(ASAttributeMeta("B", {DB_BLOB, -4}), nullptr);
  unlimited = Platform::Types::Binary(1000);
  EXPECT_EQ(unlimited.size(), 1000);

  DBBlob limited = getBufferByMeta(ASAttributeMeta("B", {DB_BINARY, -3}, false, false, 4, 0, 0), nullptr);
  EXPECT_EQ(errorOf([&] { limited = Platform::Types::Binary(5); }), "Error: new blob size exceeds maximal size.");
  limited = Platform::Types::Binary(4);
  EXPECT_EQ(limited.size(), 4);
}

// An encrypted varchar with no encrypter is refused by name. Unsupported types are reported by the
// DBType's integer value, as the cast to 7 shows.
TEST(GetBufferByMeta, Failures) {
  EXPECT_EQ(
      errorOf([] { getBufferByMeta(ASAttributeMeta("SECRET", varchar, true, false, 16, 0, ATTR_ENCRYPTED), nullptr); }),
      "The varchar attribute [SECRET] is declared as encrypted but no encrypter is provided.");
  EXPECT_EQ(errorOf([] {
              getBufferByMeta(ASAttributeMeta("G", {DB_GUID, -11}), nullptr);
            }),
            "Unsupported database type: 86");
  EXPECT_EQ(errorOf([] {
              getBufferByMeta(ASAttributeMeta("X", {static_cast<DBType>(7), 0}), nullptr);
            }),
            "Unsupported database type: 7");
}

// Column names in index order, read through the int index operator.
std::vector<std::string> names(const ASDomainMeta& meta) {
  std::vector<std::string> result;
  for (int i = 0; i < meta.attributesAmount(); ++i)
    result.push_back(meta[i].name());
  return result;
}

// Key column names in the order they were added as keys.
std::vector<std::string> keyNames(const ASDomainMeta& meta) {
  std::vector<std::string> result;
  for (int i = 0; i < meta.getKeyAttributesAmount(); ++i)
    result.push_back(meta.getKeyMeta(i).name());
  return result;
}

using Names = std::vector<std::string>;

// Names must be unique, but the comparison is case-sensitive, so "ID" and "id" are two columns.
// The refused third column leaves the first "ID" as an integer.
TEST(ASDomainMeta, ColumnNamesAreUniqueAndCaseSensitive) {
  ASDomainMeta t("T");
  t.addAttribute(ASAttributeMeta("ID", integer));
  t.addAttribute(ASAttributeMeta("id", integer));
  EXPECT_EQ(errorOf([&] { t.addAttribute(ASAttributeMeta("ID", varchar)); }),
            "Table \"T\" already has attribute \"ID\".");
  EXPECT_EQ(names(t), (Names{"ID", "id"}));
  EXPECT_EQ(t["id"].name(), "id");
  EXPECT_EQ(t["ID"].dbType(), DB_INTEGER) << "the refused column left the first one alone";
}

// The index and name lookups throw on misses. addIndex checks nothing: it takes the same column
// twice, and also a column the table does not hold. clearIndex leaves no keys.
TEST(ASDomainMeta, LookupsAndKeys) {
  ASDomainMeta t("T");
  ASAttributeMeta a("A", integer);
  t.addAttribute(a);
  // 1u picks the unsigned-index overload; only index 0 exists.
  EXPECT_EQ(errorOf([&] { t[1u]; }), "Index is out of range");
  EXPECT_EQ(errorOf([&] { t["B"]; }), "Table \"T\" does not have attribute \"B\".");
  EXPECT_EQ(errorOf([&] { t.getKeyMeta(0); }), "Index is out of range");
  t.addIndex(a);
  t.addIndex(a);
  t.addIndex(ASAttributeMeta("Elsewhere", integer));
  EXPECT_EQ(keyNames(t), (Names{"A", "A", "Elsewhere"})) << "keys are not checked";
  t.clearIndex();
  EXPECT_EQ(t.getKeyAttributesAmount(), 0);
}

// On an empty description, setOrbMeta adds one column per record up to the record with a null
// name. Columns with ATTR_KEY become keys, and ATTR_IDENTITY columns are reported to the backend
// as "table.column". The SQL type comes from the database's binding of each DB type rather than
// from the record.
TEST(ASDomainMeta, RecordsDefineANewTable) {
  ASDatabase db = schema_test::database();
  const OrbColumnMeta records[] = {{"A", "Label A", 0, DB_INTEGER, ATTR_KEY},
                                   {"B", "Label B", 12, DB_VARCHAR, ATTR_IDENTITY},
                                   {nullptr, nullptr, 0, 0, 0}};
  ASDomainMeta t("T");
  t.setOrbMeta(records, db.imp());
  EXPECT_EQ(names(t), (Names{"A", "B"}));
  EXPECT_EQ(keyNames(t), (Names{"A"}));
  EXPECT_EQ(schema_test::backend(db).identities, (Names{"T.B"}));
  EXPECT_EQ(t["B"].label(), "Label B");
  EXPECT_EQ(t["B"].precision(), 12);
  EXPECT_EQ(t["B"].typePair().sqlType, -9) << "the binding comes from the database";
  EXPECT_TRUE(t.orbRecordsApplied());

  // Once records have been applied, later calls change nothing, even with other records. No second
  // identity is reported either.
  const OrbColumnMeta other[] = {{"C", "C", 0, DB_INTEGER, ATTR_KEY}, {nullptr, nullptr, 0, 0, 0}};
  t.setOrbMeta(other, db.imp());
  t.setOrbMeta(records, db.imp());
  EXPECT_EQ(names(t), (Names{"A", "B"})) << "records are applied once";
  EXPECT_EQ(keyNames(t), (Names{"A"}));
  EXPECT_EQ(schema_test::backend(db).identities.size(), 1u);
}

// On a description that already has columns, records are only checked: each record name must be an
// existing column. Labels, sizes, key bits and identities from the records are ignored, and keys
// come from the columns' own ATTR_KEY bit (B here).
TEST(ASDomainMeta, RecordsOnlyCheckAKnownTable) {
  ASDatabase db = schema_test::database();
  auto discovered = [] {
    ASDomainMeta t("T");
    t.addAttribute(ASAttributeMeta("A", integer, false, false, 0, 0, 0));
    t.addAttribute(ASAttributeMeta("B", varchar, false, false, 5, 0, ATTR_KEY));
    return t;
  };
  // The value-initialised {} record has a null name and ends the list.
  const OrbColumnMeta unknown[] = {{"A", "A", 0, DB_INTEGER, 0}, {"C", "C", 0, DB_INTEGER, 0}, {}};
  ASDomainMeta t = discovered();
  EXPECT_EQ(errorOf([&] { t.setOrbMeta(unknown, db.imp()); }), "Table \"T\" does not have attribute \"C\".");

  const OrbColumnMeta known[] = {
      {"A", "New label", 40, DB_INTEGER, ATTR_KEY | ATTR_IDENTITY}, {"B", "B", 0, DB_VARCHAR, 0}, {}};
  t = discovered();
  t.setOrbMeta(known, db.imp());
  EXPECT_EQ(keyNames(t), (Names{"B"})) << "keys come from the columns' own bits";
  EXPECT_EQ(t["A"].label(), "");
  EXPECT_EQ(t["A"].precision(), 0);
  EXPECT_TRUE(schema_test::backend(db).identities.empty());
}

// A null records pointer leaves the table unmarked. An array holding only the terminator marks it
// applied with no columns.
TEST(ASDomainMeta, EmptyOrMissingRecords) {
  ASDatabase db = schema_test::database();
  ASDomainMeta t("T");
  t.setOrbMeta(nullptr, db.imp());
  EXPECT_FALSE(t.orbRecordsApplied());
  const OrbColumnMeta empty[] = {{}};
  t.setOrbMeta(empty, db.imp());
  EXPECT_TRUE(t.orbRecordsApplied());
  EXPECT_EQ(t.attributesAmount(), 0);
}

// A repeated record name is refused as a duplicate column. A DB type the database cannot bind
// (DB_NUMBER) is refused by the database's type lookup, which reports the type's integer value.
TEST(ASDomainMeta, RecordFailures) {
  ASDatabase db = schema_test::database();
  const OrbColumnMeta repeated[] = {{"A", "A", 0, DB_INTEGER, 0}, {"A", "A", 0, DB_INTEGER, 0}, {}};
  EXPECT_EQ(errorOf([&] { ASDomainMeta("T").setOrbMeta(repeated, db.imp()); }),
            "Table \"T\" already has attribute \"A\".");
  const OrbColumnMeta number[] = {{"N", "N", 0, DB_NUMBER, 0}, {}};
  EXPECT_EQ(errorOf([&] { ASDomainMeta("T").setOrbMeta(number, db.imp()); }),
            "[getDBTypePair]: unsupported DBType type: 2")
      << "types the database cannot bind are refused by the database";
}

// Record-described columns take the database's "VarcharEncryptionAllowed".
TEST(ASDomainMeta, EncryptedRecordsFollowTheDatabaseSetting) {
  // An encrypted varchar is accepted only when the setting is "on". An encrypted integer is
  // refused even then.
  const OrbColumnMeta secret[] = {{"S", "S", 16, DB_VARCHAR, ATTR_ENCRYPTED}, {}};
  const OrbColumnMeta encryptedNumber[] = {{"N", "N", 0, DB_INTEGER, ATTR_ENCRYPTED}, {}};
  struct Case {
    const char* setting;
    const OrbColumnMeta* records;
    std::string expected;
  } cases[] = {{"on", secret, "no error"},
               {"off", secret, encryptionMessage},
               {nullptr, secret, encryptionMessage},
               {"on", encryptedNumber, encryptionMessage}};
  for (const auto& c : cases) {
    // Passing params replaces the helper's default of "on", so the null-setting case runs with the
    // setting unset and is refused.
    Config::Params params;
    if (c.setting)
      params["VarcharEncryptionAllowed"] = c.setting;
    ASDatabase db = schema_test::database(params);
    ASDomainMeta t("T");
    EXPECT_EQ(errorOf([&] { t.setOrbMeta(c.records, db.imp()); }), c.expected) << (c.setting ? c.setting : "unset");
    // Only the accepted case has a column S to look up.
    if (c.expected == "no error") {
      EXPECT_TRUE(t["S"].isEncrypted());
    }
  }
}

} // namespace
