#pragma once
// The database of an ODBC backend, as a template over the backend's session
// and statement classes: sessions, plain-SQL sessions, statement objects, the
// type mapping and table discovery through the ODBC catalogue work for every
// ODBC backend; the backend adds its name and identity rules. Compiled into the
// backend library, not into the core.

#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/core/Error.h"
#include "rdbms/db/ASCursor.h"
#include "rdbms/db/ASStatements.h"
#include "rdbms/odbc/backend/ODBCSession.h"
#include "rdbms/odbc/TypeMapping.h"
#include "rdbms/query/ASProject.h"
#include "rdbms/schema/ASDomainMeta.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace rdbms {

// A catalogue search pattern that matches exactly `name` with a driver whose
// pattern escape is "\\" (SQL_SEARCH_PATTERN_ESCAPE): "_", "%" and the
// escape itself escaped.
inline std::string exactSearchPattern(const std::string& name) {
  std::string pattern;
  pattern.reserve(name.size());
  for (char c : name) {
    if (c == '_' || c == '%' || c == '\\')
      pattern += '\\';
    pattern += c;
  }
  return pattern;
}

template <class Session, class Inserter, class Deleter, class Updater> class ODBCDatabaseImp : public ODBCDatabaseBase {
public:
  ODBCDatabaseImp(const Config& config, const Encrypter_t* encrypter, StrBinding_t binding)
      : ODBCDatabaseBase(config, encrypter, binding) {}

  using ASDatabaseImp::registerIdentity;

  // Slot 4: describes exactly `table` from the catalogue; slot 15 tells which
  // of its columns is the identity column.
  ASDomainMeta do_registerTable(const std::string& table, ASSession session) override {
    if (table.empty())
      reportNoTable(table);
    const std::vector<std::string> keys = primaryKeyColumns(session, table);
    // Without knowing the driver's pattern escape the name goes as it is; its
    // pattern characters may match other tables, whose rows are skipped.
    return describeColumns(session, table, table, keys,
                           [&](const std::string&, ASCursor& columns) { return registerIdentity(table, columns); });
  }
  // Slot 5: a new connection; creating the session connects it.
  ASSession do_session() override { return session(*new Session(*this)); }
  // Slot 6: a session of its own, never the caller's.
  PlainSQLSession do_plainSQLSession() override { return do_session().toPlain(); }
  // Slots 7 to 10: new statement objects of the backend's classes on the table.
  ASDeleter do_deleter(const ASDomain& table) override { return ASDeleter(*new Deleter(table)); }
  ASInserter do_inserter(const ASDomain& table) override { return ASInserter(*new Inserter(table, ASExpression())); }
  ASInserter do_inserter(const ASDomain& table, const ASProject& source) override {
    return ASInserter(*new Inserter(table, ASExpression(source)));
  }
  ASUpdater do_updater(const ASDomain& table) override { return ASUpdater(*new Updater(table)); }
  // Slots 11 and 12: the ODBC layer's mapping, unchanged.
  DBTypePair do_getDBTypePair(DBType type) const override { return rdbms::getDBTypePair(type); }
  DBTypePair do_getDBTypePair(int sqlType, int columnSize, int decimalDigits) const override {
    return rdbms::getDBTypePair(sqlType, columnSize, decimalDigits);
  }
  // Slot 15: whether the column on which the catalogue cursor `columns`
  // stands is the identity column of `table`.
  virtual bool registerIdentity(const std::string& table, ASCursor& columns) = 0;

protected:
  // The widest text column: LONGTEXT's 4 294 967 295 bytes as four-byte
  // characters, the width a query result gives such a column.
  static constexpr int widestText = 1073741823;

  // Fails with the message for a name that names no table.
  [[noreturn]] static void reportNoTable(const std::string& table) {
    processError(RDBMS_GENERAL_ERROR, "There is no table \"" + table + "\" in the database.");
  }

  // A catalogue number, whatever integer width the driver describes it with; NULL reads as 0.
  static long long catalogueNumber(const base_buffer& value) {
    if (value.IsNull())
      return 0;
    return integerValue(value);
  }

  // The primary-key columns of exactly `table`, in key-sequence order.
  static std::vector<std::string> primaryKeyColumns(ASSession& session, const std::string& table) {
    std::vector<std::pair<long long, std::string>> keys;
    ASCursor cursor = session.cursor();
    cursor.sqlPrimaryKeys("", "", table);
    while (cursor.Fetch()) {
      // TABLE_NAME, COLUMN_NAME, KEY_SEQ
      if (DBVStr(cursor[2]).value() == table)
        keys.emplace_back(catalogueNumber(cursor[4]), DBVStr(cursor[3]).value());
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (auto& key : keys)
      names.push_back(std::move(key.second));
    return names;
  }

  // Describes exactly `table` from the catalogue's columns, asked for with
  // `pattern` (a search pattern that matches the name), in the catalogue's
  // order. `keys` are the primary-key columns in key order;
  // `isIdentity(name, columns)` tells whether the column on which the
  // catalogue cursor stands is the identity column. `schemaPattern` limits
  // the search to the schemas it matches (a server with schemas may hold
  // tables of the same name in several); empty, every one is searched.
  template <class IsIdentity>
  ASDomainMeta describeColumns(ASSession& session, const std::string& table, const std::string& pattern,
                               const std::vector<std::string>& keys, IsIdentity isIdentity,
                               const std::string& schemaPattern = std::string()) {
    ASDomainMeta meta(table);
    ASCursor cursor = session.cursor();
    cursor.sqlColumns("", schemaPattern, pattern, "");
    while (cursor.Fetch()) {
      // Catalogue patterns match more than the name: another table's rows.
      if (DBVStr(cursor[2]).value() != table)
        continue;
      // COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, DECIMAL_DIGITS, NULLABLE
      const std::string name = DBVStr(cursor[3]).value();
      const int dataType = static_cast<int>(catalogueNumber(cursor[4]));
      const long long size = catalogueNumber(cursor[6]);
      const int digits = static_cast<int>(catalogueNumber(cursor[8]));
      const bool nullable = catalogueNumber(cursor[10]) != 0;
      int flags = isIdentity(name, cursor) ? ATTR_IDENTITY : 0;
      if (std::find(keys.begin(), keys.end(), name) != keys.end())
        flags |= ATTR_KEY;
      const int precision = size >= 0 && size <= INT_MAX ? static_cast<int>(size) : -1;
      // The buffers of an unsigned column hold its range, as those of a fetched one do.
      const DBTypePair pair =
          unsignedColumnType(getDBTypePair(dataType, precision, digits), dataType, saysUnsigned(cursor[5]));
      meta.addAttribute(ASAttributeMeta(name, pair, isVarcharEncryptionAllowed(), nullable,
                                        precision >= 0 ? precision : unboundedSize(pair.type), digits, flags));
    }
    if (meta.attributesAmount() == 0)
      reportNoTable(table);
    for (const std::string& key : keys)
      meta.addIndex(meta[key]);
    return meta;
  }

private:
  // Whether a catalogue TYPE_NAME names an unsigned type ("INT UNSIGNED").
  static bool saysUnsigned(const base_buffer& typeName) {
    if (typeName.IsNull())
      return false;
    std::string name = DBVStr(typeName).value();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.find("unsigned") != std::string::npos;
  }

  // The size of a column longer than the catalogue can count (it reports -1
  // for LONGTEXT, JSON and LONGBLOB): text as wide as a query result makes
  // it, binary data without limit.
  static int unboundedSize(DBType type) { return isCharacterType(type) ? widestText : 0; }
};

} // namespace rdbms
