#pragma once
// The session every ODBC backend shares: one ODBC connection per session,
// opened with a connection string built from the database's configuration,
// plain SQL, transactions and reconnection. What differs per product (the
// user and password keys, the driver name, the SQL words for commit and
// rollback, cursors, lock time-outs, the connection's identity) is left to a
// backend subclass.

#include "rdbms/buffers/DBType.h"
#include "rdbms/core/Config.h"
#include "rdbms/platform/Export.h"
#include "rdbms/db/ASDatabase.h"
#include "rdbms/db/ASSession.h"
#include "rdbms/odbc/ConnectionString.h"
#include "rdbms/odbc/ODBCHandles.h"
#include "rdbms/odbc/ServerNodes.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rdbms {

namespace detail {
class StatementCache;
} // namespace detail

// The database part every ODBC backend shares: the ODBC environment of all its
// sessions and the binding its string buffers get.
class DORVAN_API ODBCDatabaseBase : public ASDatabaseImp {
public:
  // Allocates the environment (ODBC version 3) with the configured force-prepare flag.
  ODBCDatabaseBase(const Config& config, const Encrypter_t* encrypter, StrBinding_t binding);
  ~ODBCDatabaseBase() override;

  // Slot 13.
  StrBinding_t do_getStringsBindingType() const override;

  const ENVHandle& environment() const { return env; }
  const Config& configuration() const { return config; }

  // The servers of a "Host" list and the order new connections try them in
  // ("HostOrder"); null when "Host" names one server or none.
  NodeSelector* nodes() const { return nodes_.get(); }
  // The one server of "Host" when it is given with a port; null otherwise
  // (then "Host" is written as it is).
  const ServerNode* server() const { return server_.get(); }

  // Whether a new or reused connection can serve work, with the reason when
  // not; may throw when the connection is lost. Set by a backend that can tell
  // more than the session's isValid() (a cluster node without quorum still
  // answers a trivial query); empty otherwise.
  using ConnectionProbe = std::function<bool(const DBCHandle& connection, std::string& reason)>;
  const ConnectionProbe& connectionProbe() const { return probe_; }
  // Statements run on every new connection before a session uses it (session
  // options of the backend's settings), also after a re-initialisation.
  const std::vector<std::string>& connectionSetup() const { return setup_; }
  // Whether `table` can roll back: a statement that fails on it leaves
  // nothing behind, and a rollback undoes what a transaction wrote into it
  // (its storage has transactions). Set by a backend whose server can tell;
  // unset, every table is taken to roll back.
  using TransactionalTableCheck = std::function<bool(const DBCHandle& connection, const std::string& table)>;
  const TransactionalTableCheck& transactionalTableCheck() const { return transactional_; }
  // Whether a rollback is left to the driver (SQLEndTran) instead of also
  // being sent as "ROLLBACK": set by a backend whose driver follows the
  // server's transaction state, so that it also ends a transaction opened with
  // SQL text in auto-commit mode, and which a ROLLBACK text outside any
  // transaction would put wrong.
  bool rollbackByDriver() const { return rollbackByDriver_; }
  // The type of the buffer a fetch gives the first result column of `query`
  // (prepared on `connection`, not executed), which holds every value of
  // that column. Asked of the server once per query text and database.
  DBType resultColumnType(const DBCHandle& connection, const std::string& query);

protected:
  void setConnectionProbe(ConnectionProbe probe) { probe_ = std::move(probe); }
  void addConnectionSetup(const std::string& sql) { setup_.push_back(sql); }
  void setTransactionalTableCheck(TransactionalTableCheck check) { transactional_ = std::move(check); }
  void setRollbackByDriver(bool byDriver) { rollbackByDriver_ = byDriver; }
  // How the server's diagnostics are read (its error numbers): every failure
  // of the database's connections and statements is classified by `rules`.
  // Set by the backend's constructor, before any session.
  void setErrorRules(const ASErrorRules& rules) { env.imp().setErrorRules(rules); }

  ENVHandle env;
  StrBinding_t stringsBinding;

private:
  std::unique_ptr<NodeSelector> nodes_;
  std::unique_ptr<ServerNode> server_;
  ConnectionProbe probe_;
  std::vector<std::string> setup_;
  TransactionalTableCheck transactional_;
  bool rollbackByDriver_ = false;
  // resultColumnType's answers by query text, under their own lock.
  std::mutex resultTypesMutex_;
  std::map<std::string, DBType> resultTypes_;
};

class DORVAN_API ODBCSessionImp : public ASSessionImp {
public:
  // Takes ownership of `builder` (also when connecting fails) and connects.
  ODBCSessionImp(ODBCDatabaseBase& database, ConnectionStringBuilder* builder);
  ~ODBCSessionImp() override;

  // Slot 2: runs `sql` once on a statement of its own; results are discarded.
  void execute(const std::string& sql) override;
  // Slots 7 to 10.
  void do_setAutoCommit(bool on) override;
  // The backend's commit word, then the ODBC commit.
  void do_commit() override;
  void do_rollback() override;
  // A new connection; the old one goes when no statement holds it any more.
  void do_reinit() override;
  // Slots 11 and 12: the SQL run before the ODBC commit and rollback.
  virtual std::string commit_cmd() const = 0;
  virtual std::string rollback_cmd() const = 0;

  // Builds the connection string, logs it masked at level 40 and connects.
  // With a "Host" list, tries the servers in the database's order until one
  // accepts and is ready; fails naming every server and its reason when none is.
  // Runs the database's connection setup on the new connection.
  DBCHandle connect();

  // Whether the connection can serve work: the database's connection probe,
  // or isValid() when there is none. Never throws; a node found not ready or
  // gone is tried after the others by the next connection. `reason` says why not.
  bool isReady(std::string& reason);

  // For the next borrower of a pooled session: ends the connection's
  // transaction (also one opened with SQL text), puts the auto-commit mode
  // `autoCommit` back (also when changed with SQL text) and the database the
  // connection started in. Costs no round trip when no statement ran since
  // the connection was opened, checked or last put back; one otherwise (two
  // when the database changed). False when the database cannot be put back;
  // a failure of the connection is thrown.
  bool resetForReuse(bool autoCommit);

  // The current connection; cursors and statements open their statements on it.
  const DBCHandle& connection() const { return dbc; }
  // The statements of ASSession::execute, query and queryValue, made on first use.
  detail::StatementCache& statements();
  ODBCDatabaseBase& odbcDatabase() const { return odbcDatabase_; }
  // The server of the "Host" list this session is connected to (as the list
  // names it); empty when "Host" names one server or none.
  std::string node() const;

protected:
  std::unique_ptr<ConnectionStringBuilder> builder;
  ODBCDatabaseBase& odbcDatabase_;

private:
  static constexpr std::size_t noNode = static_cast<std::size_t>(-1);
  DBCHandle connectToOne();
  DBCHandle connectToNodes(NodeSelector& nodes);
  // Opens a connection; a failure because the driver named by "Driver" is not
  // registered with the driver manager says so, naming the driver and the key.
  DBCHandle open(const std::string& connectionString) const;
  void setUp(const DBCHandle& connection) const;

  // Which server of the list the connection reaches, and the database it
  // started in; set by connect(), so declared before dbc.
  std::size_t node_;
  std::string catalog_;
  std::unique_ptr<detail::StatementCache> statements_;

protected:
  DBCHandle dbc;
};

} // namespace rdbms
