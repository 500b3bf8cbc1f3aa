#include "rdbms/odbc/backend/ODBCSession.h"

#include "rdbms/core/Log.h"
#include "rdbms/odbc/ConnectionString.h"
#include "rdbms/odbc/backend/OneCallStatements.h"
#include "rdbms/odbc/STMTHandle.h"
#include "rdbms/odbc/backend/ODBCDatabaseImp.h"
#include "rdbms/odbc/detail/ConfiguredPassword.h"

#include <sqlext.h>

#include <boost/optional.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace rdbms {

// ---- ODBCDatabaseBase

ODBCDatabaseBase::ODBCDatabaseBase(const Config& config, const Encrypter_t* encrypter, StrBinding_t binding)
    : ASDatabaseImp(config, encrypter), env(forcePrepareOnExec, binding), stringsBinding(binding) {
  const auto host = config.get("Host");
  const auto order = config.get("HostOrder");
  if (host && isHostList(*host)) {
    nodes_ = std::make_unique<NodeSelector>(parseHostList(*host),
                                            order ? NodeSelector::parseOrder(*order) : NodeSelector::AS_LISTED);
  } else {
    if (order)
      NodeSelector::parseOrder(*order); // a wrong value is reported even while it does not matter yet
    if (host) {
      const ServerNode node = parseHostList(*host).front();
      if (!node.port.empty())
        server_ = std::make_unique<ServerNode>(node);
    }
  }
  detail::configuredPassword(config); // a password file that cannot be read is reported before any connect
  // The pool's check before it hands a session out again.
  setSessionCheck([](ASSession& session, std::string& reason) {
    if (auto* odbc = dynamic_cast<ODBCSessionImp*>(&session.implementation())) {
      if (!odbc->isReady(reason))
        return false;
      // The check's own statements are not the next borrower's.
      odbc->connection().clearUsed();
      return true;
    }
    if (session.isValid())
      return true;
    reason = "the connection does not answer";
    return false;
  });
  // What the pool does with a session given back.
  setSessionReset([this](ASSession& session) {
    if (auto* odbc = dynamic_cast<ODBCSessionImp*>(&session.implementation()))
      return odbc->resetForReuse(autoCommit);
    resetTransaction(session);
    return true;
  });
}

ODBCDatabaseBase::~ODBCDatabaseBase() = default;

StrBinding_t ODBCDatabaseBase::do_getStringsBindingType() const { return stringsBinding; }

DBType ODBCDatabaseBase::resultColumnType(const DBCHandle& connection, const std::string& query) {
  {
    std::lock_guard<std::mutex> lock(resultTypesMutex_);
    const auto known = resultTypes_.find(query);
    if (known != resultTypes_.end())
      return known->second;
  }
  // Not under the lock: the server may take its time.
  STMTHandle statement(connection, query);
  statement.prepare();
  std::vector<base_buffer> columns;
  statement.checkOrUpdateOutputBuffers(columns);
  if (columns.empty())
    processError(RDBMS_GENERAL_ERROR, "[ODBCDatabaseImp]: the query \"" + query + "\" has no result column.");
  const DBType type = columns.front().getRDBMSType();
  std::lock_guard<std::mutex> lock(resultTypesMutex_);
  resultTypes_.emplace(query, type);
  return type;
}

// ---- ODBCSessionImp

ODBCSessionImp::ODBCSessionImp(ODBCDatabaseBase& database, ConnectionStringBuilder* builder)
    : ASSessionImp(database), builder(builder), odbcDatabase_(database), node_(noNode), dbc(connect()) {
  setUncommittedChangesProbe([this] { return dbc.hasUncommittedChanges(); });
}

ODBCSessionImp::~ODBCSessionImp() = default;

DBCHandle ODBCSessionImp::connect() {
  NodeSelector* nodes = odbcDatabase_.nodes();
  DBCHandle connection = nodes ? connectToNodes(*nodes) : connectToOne();
  catalog_ = connection.currentCatalog();
  // What ran so far (the probe, the setup) belongs to the connection, not to a borrower.
  connection.clearUsed();
  return connection;
}

DBCHandle ODBCSessionImp::connectToOne() {
  const ServerNode* server = odbcDatabase_.server();
  const ConnectionString connectionString =
      server ? buildConnectionString(odbcDatabase_.configuration(), *builder, *server)
             : buildConnectionString(odbcDatabase_.configuration(), *builder);
  RDBMS_LOG(40) << "Connection string: " << connectionString.logged;
  DBCHandle connection = open(connectionString.text);
  setUp(connection);
  return connection;
}

DBCHandle ODBCSessionImp::connectToNodes(NodeSelector& nodes) {
  std::string reasons;
  for (std::size_t i : nodes.connectOrder()) {
    const ServerNode& node = nodes.nodes()[i];
    std::string reason;
    try {
      const ConnectionString connectionString = buildConnectionString(odbcDatabase_.configuration(), *builder, node);
      RDBMS_LOG(40) << "Connection string: " << connectionString.logged;
      DBCHandle connection = open(connectionString.text);
      const ODBCDatabaseBase::ConnectionProbe& probe = odbcDatabase_.connectionProbe();
      if (!probe || probe(connection, reason)) {
        setUp(connection);
        nodes.succeeded(i);
        node_ = i;
        return connection;
      }
    } catch (const ASError& e) {
      reason = e.what();
    }
    nodes.failed(i);
    RDBMS_LOG(30) << "[ODBCSessionImp]: server " << node.name() << " skipped: " << reason;
    reasons += (reasons.empty() ? "" : "; ") + node.name() + ": " + reason;
  }
  processError(RDBMS_CONNECTION_ERROR, "[ODBCSessionImp]: No server of \"Host\" could be connected: " + reasons,
               "08001", 0);
}

namespace {

// The names of the drivers the driver manager knows (odbcinst.ini).
std::vector<std::string> registeredDrivers(SQLHENV env) {
  std::vector<std::string> names;
  SQLCHAR name[256];
  SQLCHAR attributes[1024];
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT attributesLength = 0;
  for (SQLUSMALLINT direction = SQL_FETCH_FIRST; SQL_SUCCEEDED(SQLDrivers(
           env, direction, name, sizeof name, &nameLength, attributes, sizeof attributes, &attributesLength));
       direction = SQL_FETCH_NEXT)
    names.emplace_back(reinterpret_cast<const char*>(name));
  return names;
}

} // namespace

DBCHandle ODBCSessionImp::open(const std::string& connectionString) const {
  const ENVHandle& env = odbcDatabase_.environment();
  try {
    return env.dbcHandle(connectionString);
  } catch (const ASError& failure) {
    // The driver is named only with "Host"; a path to a driver's library
    // needs no registration.
    const Config& config = odbcDatabase_.configuration();
    if (!config.get("Host"))
      throw;
    const std::string given = config.get("Driver").value_or(std::string());
    const std::string driver = given.empty() ? builder->driverName() : given;
    if (driver.find('/') != std::string::npos)
      throw;
    const std::vector<std::string> known = registeredDrivers(env.henv());
    // The driver manager finds a driver's section in any letter case.
    const auto sameName = [&](const std::string& name) {
      return name.size() == driver.size() && std::equal(name.begin(), name.end(), driver.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
             });
    };
    if (std::any_of(known.begin(), known.end(), sameName))
      throw;
    std::string list;
    for (const std::string& name : known)
      list += (list.empty() ? "" : ", ") + name;
    processError(failure.code(),
                 std::string(failure.what()) + " (the ODBC driver \"" + driver + "\", " +
                     (given.empty() ? "the backend's default for" : "given by") +
                     " the key \"Driver\", is not registered with the driver manager: set \"Driver\" to " +
                     (list.empty() ? std::string("the name of a registered driver") : "one of " + list) +
                     ", or register the driver in odbcinst.ini; odbcinst -q -d lists them)",
                 failure.sqlState(), failure.nativeError());
  }
}

void ODBCSessionImp::setUp(const DBCHandle& connection) const {
  for (const std::string& sql : odbcDatabase_.connectionSetup())
    STMTHandle(connection, sql).directExecute();
}

bool ODBCSessionImp::isReady(std::string& reason) {
  const ODBCDatabaseBase::ConnectionProbe& probe = odbcDatabase_.connectionProbe();
  bool ready = false;
  if (!probe) {
    ready = isValid();
    if (!ready)
      reason = "the connection does not answer";
  } else {
    try {
      ready = probe(dbc, reason);
    } catch (const std::exception& e) {
      reason = e.what();
    }
  }
  if (!ready && node_ != noNode)
    odbcDatabase_.nodes()->failed(node_);
  return ready;
}

bool ODBCSessionImp::resetForReuse(bool autoCommit) {
  const bool ran = dbc.used();
  // One round trip ends any transaction, in either mode and however it was
  // opened (or the driver's rollback, where it knows of every transaction);
  // without a statement none can have begun.
  if (ran) {
    if (odbcDatabase_.rollbackByDriver())
      dbc.rollback();
    else
      execute(rollback_cmd());
    dbc.forgetChanges();
  }
  const boost::optional<bool> requested = requestedAutoCommit();
  if (!requested || *requested != autoCommit || dbc.driverAutoCommit() != autoCommit)
    setAutoCommit(autoCommit);
  if (ran) {
    const std::string current = dbc.currentCatalog();
    if (current != catalog_) {
      const std::string quote = dbc.identifierQuote();
      // There is no going back to no database, nor a safe way to name one
      // without a quote character to double inside the name.
      if (catalog_.empty() || quote.size() != 1)
        return false;
      std::string quoted = quote;
      for (char c : catalog_) {
        quoted += c;
        if (c == quote[0])
          quoted += c;
      }
      // A statement rather than SQL_ATTR_CURRENT_CATALOG: this driver's record
      // of the current database follows USE, but not the attribute.
      execute("USE " + quoted + quote);
    }
  }
  dbc.clearUsed();
  return true;
}

std::string ODBCSessionImp::node() const {
  NodeSelector* nodes = odbcDatabase_.nodes();
  return nodes && node_ != noNode ? nodes->nodes()[node_].name() : std::string();
}

void ODBCSessionImp::execute(const std::string& sql) { STMTHandle(dbc, sql).directExecute(); }

void ODBCSessionImp::do_setAutoCommit(bool on) { dbc.setAutoCommit(on); }

void ODBCSessionImp::do_commit() {
  // The application ended the transaction: what it changed is no longer left
  // behind unnoticed, also when the COMMIT fails (it learns so from the exception).
  dbc.forgetChanges();
  execute(commit_cmd());
  dbc.commit();
}

void ODBCSessionImp::do_rollback() {
  dbc.forgetChanges();
  if (!odbcDatabase_.rollbackByDriver())
    execute(rollback_cmd());
  dbc.rollback();
}

void ODBCSessionImp::do_reinit() {
  // The kept statements belong to the old connection, which they would keep open.
  if (statements_)
    statements_->clear();
  dbc = connect();
}

detail::StatementCache& ODBCSessionImp::statements() {
  // Made on the first call, as one use of the connection: a second thread's
  // first call meanwhile is refused instead of making a second store.
  const ConcurrentUseCheck::Scope scope(dbc.concurrentUse());
  if (!statements_) {
    statements_ = std::make_unique<detail::StatementCache>(*this);
    setStatementCache(statements_.get());
  }
  return *statements_;
}

} // namespace rdbms
