#include "backends/mysql/MySQLDatabase.h"

#include "backends/mysql/MySQLErrorRules.h"
#include "backends/mysql/MySQLPrinter.h"
#include "backends/mysql/SmallResult.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/core/Error.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <utility>
#include <vector>

namespace rdbms {

namespace {

// A server that runs as a node of a Galera cluster reports its provider; it is
// ready for work only while it belongs to the primary component. A server
// without a provider reports wsrep_ready OFF as well, and is ready all the
// same. SHOW is answered even by a node without quorum, and even under
// wsrep_sync_wait=1, where a SELECT would fail.
bool isNodeReady(const DBCHandle& connection, std::string& reason) {
  SmallResult status(connection, "SHOW STATUS WHERE Variable_name IN ('wsrep_provider_name', 'wsrep_ready')",
                     {DBVStr(64), DBVStr(64)}, SmallResult::Run::direct);
  std::string provider, ready;
  while (status.next()) {
    const std::string name = status.text(0);
    const std::string value = status.isNull(1) ? std::string() : status.text(1);
    if (name == "wsrep_provider_name")
      provider = value;
    else if (name == "wsrep_ready")
      ready = value;
  }
  if (provider.empty() || ready == "ON")
    return true;
  reason = "the cluster node is not ready for work (wsrep_ready " + (ready.empty() ? "missing" : ready) + ")";
  return false;
}

// The errors the server recorded for the statement last run on the connection.
// SHOW ERRORS leaves that record as it is, and lists a statement the server
// refused also when the driver passed its error on as a warning (an error
// whose SQLSTATE is of class 01, such as 1265 "Data truncated" in strict mode).
std::vector<ServerError> serverErrors(const DBCHandle& connection) {
  // Level, Code, Message; a message has at most 512 characters.
  SmallResult listed(connection, "SHOW ERRORS", {DBVStr(std::string()), Buffer_t<long long, long long>(), DBVStr(512)},
                     SmallResult::Run::direct);
  std::vector<ServerError> errors;
  while (listed.next()) {
    const int code = static_cast<int>(listed.integer(1));
    errors.push_back({code, listed.text(2)});
  }
  return errors;
}

// Whether `table` can roll back: its engine has transactions (InnoDB does,
// MyISAM and Aria do not). A table the catalogue does not list under the
// current database (a temporary table, a view) counts as one that cannot.
bool isTransactional(const DBCHandle& connection, const std::string& table) {
  SmallResult engine(connection,
                     "SELECT e.TRANSACTIONS FROM information_schema.TABLES t JOIN information_schema.ENGINES e ON "
                     "e.ENGINE = t.ENGINE WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_NAME = ?",
                     {DBVStr(3)}, SmallResult::Run::prepared, {DBVStr(table)});
  return engine.next() && !engine.isNull(0) && engine.text(0) == "YES";
}

// "WsrepSyncWait": the bit mask of statement kinds that wait until the node has
// applied every write the cluster committed before them (1 reads, 2 updates and
// deletes, 4 inserts and replaces, 8 SHOW), 0 to 15.
std::string syncWaitStatement(const std::string& value) {
  std::string digits = value;
  while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back())))
    digits.pop_back();
  while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.front())))
    digits.erase(digits.begin());
  const bool number = !digits.empty() && digits.size() <= 2 &&
                      digits.find_first_not_of("0123456789") == std::string::npos && std::stoi(digits) <= 15;
  if (!number)
    processError(RDBMS_GENERAL_ERROR,
                 "[MySQLDatabaseImp]: \"WsrepSyncWait\" is a number from 0 to 15, not \"" + value + "\".");
  return "SET SESSION wsrep_sync_wait = " + std::to_string(std::stoi(digits));
}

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
  // Field, Type, Null, Key, Default and Extra; only Field and Extra are read,
  // the others get one-byte buffers whose cut values are never looked at.
  SmallResult describe(session.imp<ODBCSessionImp>().connection(), describeStatement(table),
                       {DBVStr(255), DBVStr(std::string()), DBVStr(std::string()), DBVStr(std::string()),
                        DBVStr(std::string()), DBVStr(255)});
  while (describe.next())
    if (describe.text(5).find("auto_increment") != std::string::npos)
      return describe.text(0);
  return std::string();
}

// The primary-key columns of exactly `table`, in key order. The driver's
// SQLPrimaryKeys reports as KEY_SEQ the column's position in the table, not in
// the key, so the order comes from the server's own list of the key's parts.
std::vector<std::string> primaryKeyColumnsInOrder(ASSession& session, const std::string& table) {
  // Table, Non_unique, Key_name, Seq_in_index, Column_name, ...: buffers as the result describes them.
  SmallResult keys(session.imp<ODBCSessionImp>().connection(), primaryKeyStatement(table), {});
  std::vector<std::pair<long long, std::string>> parts;
  while (keys.next()) {
    const long long sequence = keys.integer(3);
    parts.emplace_back(sequence, keys.text(4));
  }
  std::sort(parts.begin(), parts.end());
  std::vector<std::string> names;
  for (auto& part : parts)
    names.push_back(std::move(part.second));
  return names;
}

} // namespace

std::string primaryKeyStatement(const std::string& table) {
  std::ostringstream sql;
  sql << "SHOW KEYS FROM ";
  MySQLQuote::write(sql, table) << " WHERE Key_name = 'PRIMARY';";
  return sql.str();
}

std::string describeStatement(const std::string& table) {
  std::ostringstream sql;
  sql << "DESCRIBE ";
  MySQLQuote::write(sql, table) << ";";
  return sql.str();
}

MySQLDatabaseImp::MySQLDatabaseImp(const Config& config, const Encrypter_t* encrypter)
    : ODBCDatabaseImp(config, encrypter, STR_BINDING_UTF8) {
  setErrorRules(mysqlErrorRules());
  setConnectionProbe(&isNodeReady);
  env.imp().setServerErrorQuery(&serverErrors);
  setTransactionalTableCheck(&isTransactional);
  readTimeouts(config); // a wrong value is reported before any connect
  config.use("WsrepSyncWait", [&](const std::string& value) { addConnectionSetup(syncWaitStatement(value)); });
}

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
  const std::vector<std::string> keys = primaryKeyColumnsInOrder(session, table);
  const std::string identity = autoIncrementColumn(session, table);
  return describeColumns(session, table, exactSearchPattern(table), keys,
                         [&](const std::string& column, ASCursor&) { return column == identity; });
}

void MySQLDatabaseImp::do_reseedTableIdentity(ASSession&, const std::string&, unsigned int) {
  processError(RDBMS_GENERAL_ERROR, "Table identity reseed is not supported in MySQL.");
}

bool MySQLDatabaseImp::registerIdentity(const std::string&, ASCursor&) { return false; }

} // namespace rdbms
