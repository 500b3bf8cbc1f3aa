#pragma once
// Databases and table values for the schema and expression tests: a test
// backend with the application's column records, and table values made the way
// the table registry makes them.

#include "rdbms/rdbms.h"
#include "tests/buffers/BufferTestSupport.h"
#include "tests/support/XorEncrypter.h"
#include "tests/support/backend/TestBackend.h"

#include <string>

namespace schema_test {

using buffer_test::errorOf;

// PERSON(ID key and identity, NAME varchar 20, CODE char 3, PHOTO binary up to 8 bytes).
const rdbms::OrbColumnMeta personRecords[] = {
    {"ID", "Id", 0, rdbms::DB_INTEGER, rdbms::ATTR_KEY | rdbms::ATTR_IDENTITY},
    {"NAME", "Name", 20, rdbms::DB_VARCHAR, 0},
    {"CODE", "Code", 3, rdbms::DB_CHAR, 0},
    {"PHOTO", "Photo", 8, rdbms::DB_BINARY, 0},
    {nullptr, nullptr, 0, 0, 0}};

// ACCOUNT(NO key, SECRET encrypted varchar 16).
const rdbms::OrbColumnMeta accountRecords[] = {{"NO", "No", 0, rdbms::DB_BIGINT, rdbms::ATTR_KEY},
                                               {"SECRET", "Secret", 16, rdbms::DB_VARCHAR, rdbms::ATTR_ENCRYPTED},
                                               {nullptr, nullptr, 0, 0, 0}};

inline const dorvan_test::XorEncrypter& encrypter() {
  static const dorvan_test::XorEncrypter instance;
  return instance;
}

// A test database that knows the records of PERSON and ACCOUNT.
inline rdbms::ASDatabase database(rdbms::Config::Params params = {{"VarcharEncryptionAllowed", "on"}},
                                  const rdbms::Encrypter_t* crypt = &encrypter()) {
  const rdbms::Config::Meta meta = {{"PERSON", personRecords}, {"ACCOUNT", accountRecords}};
  return rdbms::ASDatabase(*new dorvan_test::TestDatabaseImp(rdbms::Config(params, meta), crypt));
}

inline dorvan_test::TestDatabaseImp& backend(const rdbms::ASDatabase& db) {
  return dynamic_cast<dorvan_test::TestDatabaseImp&>(db.imp());
}

// The table's description, built from the database's records.
inline rdbms::ASDomainMeta describe(const std::string& table, const rdbms::ASDatabase& db) {
  rdbms::ASDomainMeta meta(table);
  meta.setOrbMeta(db.imp().columnRecords(table), db.imp());
  return meta;
}

inline rdbms::ASDomain tableValue(const rdbms::ASDomainMeta& meta, const rdbms::ASDatabase& db) {
  return rdbms::ASDomain(*new rdbms::ASDomainImp(meta, db));
}

inline rdbms::ASDomain tableValue(const std::string& table, const rdbms::ASDatabase& db) {
  return tableValue(describe(table, db), db);
}

} // namespace schema_test
