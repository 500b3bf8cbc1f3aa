#include "backends/mysql/MySQLDatabase.h"

#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/core/Error.h"
#include "rdbms/odbc/STMTHandle.h"

#include <cctype>
#include <vector>

namespace rdbms {

namespace {

// A server that runs as a node of a Galera cluster reports its provider; it is
// ready for work only while it belongs to the primary component. A server
// without a provider reports wsrep_ready OFF as well, and is ready all the
// same. SHOW is answered even by a node without quorum, and even under
// wsrep_sync_wait=1, where a SELECT would fail.
bool isNodeReady(const DBCHandle& connection, std::string& reason) {
  STMTHandle statement(connection, "SHOW STATUS WHERE Variable_name IN ('wsrep_provider_name', 'wsrep_ready')");
  statement.directExecute();
  std::vector<base_buffer> row{DBVStr(64), DBVStr(64)};
  statement.bindOutputBuffers(row);
  std::string provider, ready;
  while (statement.fetch()) {
    row[0].syncValues(true);
    row[1].syncValues(true);
    const std::string name = DBVStr(row[0]).value();
    const std::string value = row[1].IsNull() ? std::string() : DBVStr(row[1]).value();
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

} // namespace

MySQLDatabaseImp::MySQLDatabaseImp(const Config& config, const Encrypter_t* encrypter)
    : ODBCDatabaseImp(config, encrypter, STR_BINDING_UTF8) {
  setConnectionProbe(&isNodeReady);
  config.use("WsrepSyncWait", [&](const std::string& value) { addConnectionSetup(syncWaitStatement(value)); });
}

MySQLDatabaseImp::~MySQLDatabaseImp() = default;

bool MySQLDatabaseImp::registerIdentity(const std::string&, const std::string&) { return false; }

std::string MySQLDatabaseImp::DBMSName() const { return "MySQL"; }

void MySQLDatabaseImp::do_reseedTableIdentity(ASSession&, const std::string&, unsigned int) {
  processError(RDBMS_GENERAL_ERROR, "Table identity reseed is not supported in MySQL.");
}

bool MySQLDatabaseImp::registerIdentity(const std::string&, ASCursor&) { return false; }

} // namespace rdbms
