#include "backends/mysql/MySQLDatabase.h"

#include "backends/mysql/MySQLPrinter.h"
#include "rdbms/core/Error.h"
#include "rdbms/odbc/STMTHandle.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace rdbms {

namespace {

bool startsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// The first `count` characters of UTF-8 text, or all of it.
std::string firstCharacters(const std::string& utf8, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i)
    if (startsCharacter(utf8[i]) && seen++ == count)
      return utf8.substr(0, i);
  return utf8;
}

// The name of the table's auto-increment column, or "" when it has none.
std::string autoIncrementColumn(ASSession& session, const std::string& table) {
  STMTHandle describe(session.imp<ODBCSessionImp>().connection(), describeStatement(table));
  describe.prepare();
  describe.execute();
  // Field, Type, Null, Key, Default and Extra; only Field and Extra are read,
  // the others get one-byte buffers whose cut values are never looked at.
  std::vector<base_buffer> row{DBVStr(255),           DBVStr(std::string()), DBVStr(std::string()),
                               DBVStr(std::string()), DBVStr(std::string()), DBVStr(255)};
  describe.bindOutputBuffers(row);
  while (describe.fetch()) {
    row[5].syncValues(true);
    if (DBVStr(row[5]).value().find("auto_increment") != std::string::npos) {
      row[0].syncValues(true);
      return DBVStr(row[0]).value();
    }
  }
  return std::string();
}

} // namespace

std::string describeStatement(const std::string& table) {
  std::ostringstream sql;
  sql << "DESCRIBE ";
  MySQLQuote::write(sql, table) << ";";
  return sql.str();
}

std::string exactSearchPattern(const std::string& name) {
  std::string pattern;
  pattern.reserve(name.size());
  for (char c : name) {
    if (c == '_' || c == '%' || c == '\\')
      pattern += '\\';
    pattern += c;
  }
  return pattern;
}

MySQLDatabaseImp::MySQLDatabaseImp(const Config& config, const Encrypter_t* encrypter)
    : ODBCDatabaseImp(config, encrypter, STR_BINDING_UTF8) {}

MySQLDatabaseImp::~MySQLDatabaseImp() = default;

bool MySQLDatabaseImp::registerIdentity(const std::string&, const std::string&) { return false; }

std::string MySQLDatabaseImp::DBMSName() const { return "MySQL"; }

ASDomainMeta MySQLDatabaseImp::do_registerTable(const std::string& table, ASSession session) {
  if (table.empty())
    reportNoTable(table);
  // The driver crashes on very long catalogue arguments; no table has such a name.
  const std::string allowed = firstCharacters(table, mysqlMaxTableName);
  if (allowed.size() < table.size())
    processError(RDBMS_GENERAL_ERROR, "Table name \"" + allowed + "...\" is longer than " +
                                          std::to_string(mysqlMaxTableName) + " characters.");
  const std::vector<std::string> keys = primaryKeyColumns(session, table);
  const std::string identity = autoIncrementColumn(session, table);
  return describeColumns(session, table, exactSearchPattern(table), keys,
                         [&](const std::string& column, ASCursor&) { return column == identity; });
}

void MySQLDatabaseImp::do_reseedTableIdentity(ASSession&, const std::string&, unsigned int) {
  processError(RDBMS_GENERAL_ERROR, "Table identity reseed is not supported in MySQL.");
}

bool MySQLDatabaseImp::registerIdentity(const std::string&, ASCursor&) { return false; }

} // namespace rdbms
