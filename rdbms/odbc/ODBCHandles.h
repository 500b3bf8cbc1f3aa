#pragma once
// The ODBC environment and connection as counted value handles. A connection
// keeps its environment alive; statements keep their connection alive. The
// last copy of a connection rolls back, disconnects and frees it.

#include "rdbms/platform/Export.h"
#include "rdbms/buffers/DBType.h"
#include "rdbms/core/ConcurrentUse.h"
#include "rdbms/core/ErrorRules.h"
#include "rdbms/core/Reference.h"

#include <sql.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rdbms {

class DBCHandle;

// An error the server recorded for a statement: its number and text.
struct DORVAN_API ServerError {
  int nativeError;
  std::string message;
};

// Lists the errors (not the warnings) the server recorded for the statement
// last run on `connection`; empty when it recorded none.
using ServerErrorQuery = std::function<std::vector<ServerError>(const DBCHandle& connection)>;

namespace detail {
struct OdbcCalls;
}

// One ODBC environment (ODBC version 3) with the settings its connections pass
// on to their statements.
class DORVAN_API ENVHandle {
public:
  class DORVAN_API ENVHandleImp : public Reference {
  public:
    ENVHandleImp(bool forcePrepareOnExec, StrBinding_t binding);
    // An environment whose connections and statements make their ODBC calls
    // through a copy of `calls` (internal: tests replace single calls).
    ENVHandleImp(bool forcePrepareOnExec, StrBinding_t binding, const detail::OdbcCalls& calls);
    ~ENVHandleImp() override;
    ENVHandleImp(const ENVHandleImp&) = delete;
    ENVHandleImp& operator=(const ENVHandleImp&) = delete;

    SQLHENV henv() const { return henv_; }
    bool forcePrepareOnExec() const { return forcePrepareOnExec_; }
    StrBinding_t getStringsBindingType() const { return binding_; }
    const detail::OdbcCalls& calls() const { return *calls_; }

    // SQLDriverConnect on a connection of this environment. Connects on one
    // environment run one at a time: the driver is not safe against concurrent
    // connects.
    SQLRETURN driverConnect(SQLHDBC hdbc, SQLCHAR* connectionString, SQLSMALLINT length, SQLCHAR* out,
                            SQLSMALLINT outSize, SQLSMALLINT* outLength);

    // Asked after an execution that the driver reported as a success with
    // warnings: a driver may pass on an error the server raised under a
    // warning's SQLSTATE (class 01) that way, although the statement failed.
    // When the server lists an error, the execution fails with its diagnostic
    // record. Set by a backend, before connections are made, for a server that
    // can tell; without it such an execution succeeds and its warning is logged.
    void setServerErrorQuery(ServerErrorQuery query) { serverErrors_ = std::move(query); }
    const ServerErrorQuery& serverErrorQuery() const { return serverErrors_; }

    // Whether a statement call that fails asks its connection whether it is
    // dead (SQL_ATTR_CONNECTION_DEAD, which the driver answers without a round
    // trip): a driver may report the first call after the server dropped the
    // connection under a general SQLSTATE (PostgreSQL's: HY000). A dead
    // connection makes the failure a lost connection, under 08S01 (what the
    // driver reports for every later call) with the driver's message. Set by a
    // backend before connections are made.
    void setConnectionDeadCheck(bool ask);

    // Whether the driver's row count after the execution of a parameter array
    // counts the rows of its last parameter set only, not those of the whole
    // array (PostgreSQL's driver): the rows' statuses then tell alone which
    // were done. Set by a backend before connections are made.
    void setArrayRowCountOfLastSet(bool lastSet) { arrayRowCountOfLastSet_ = lastSet; }
    bool arrayRowCountOfLastSet() const { return arrayRowCountOfLastSet_; }

    // How many rows a statement of this environment's connections fetches
    // from the driver at once (SQL_ATTR_ROW_ARRAY_SIZE) while a result of
    // several rows is read row by row; 1 fetches one row per call. Set before
    // the statements are made (each takes it when it is made). The rows reach
    // the application one at a time and unchanged either way.
    void setFetchBlockRows(unsigned int rows) {
      fetchBlockRows_.store(rows == 0 ? 1 : rows, std::memory_order_relaxed);
    }
    unsigned int fetchBlockRows() const { return fetchBlockRows_.load(std::memory_order_relaxed); }
    static constexpr unsigned int defaultFetchBlockRows = 256;

    // How the diagnostics of this environment's connections and statements are
    // read: the rules of the server, set by its backend before connections are
    // made. Without them, only what an SQLSTATE means on every server is known.
    void setErrorRules(const ASErrorRules& rules);
    const ASErrorRules* errorRules() const;

  private:
    SQLHENV henv_;
    // A prepared statement is prepared anew on a fresh ODBC statement before every execution.
    bool forcePrepareOnExec_;
    // The binding that statements impose on string buffers.
    StrBinding_t binding_;
    // Its own copy, which carries the rules its diagnostics are read by.
    std::unique_ptr<detail::OdbcCalls> calls_;
    // Held only around SQLDriverConnect.
    std::mutex connectMutex_;
    ServerErrorQuery serverErrors_;
    bool arrayRowCountOfLastSet_ = false;
    std::atomic<unsigned int> fetchBlockRows_{defaultFetchBlockRows};
  };

  ENVHandle(bool forcePrepareOnExec, StrBinding_t binding);
  // Wraps a newly made implementation and shares its ownership.
  explicit ENVHandle(ENVHandleImp& imp) : imp_(&imp) {}

  SQLHENV henv() const { return imp_->henv(); }
  bool forcePrepareOnExec() const { return imp_->forcePrepareOnExec(); }
  StrBinding_t getStringsBindingType() const { return imp_->getStringsBindingType(); }

  // A new connection on this environment.
  DBCHandle dbcHandle(const std::string& connectionString) const;

  ENVHandleImp& imp() const { return *imp_; }

private:
  CountedRef<ENVHandleImp> imp_;
};

// One ODBC connection, connected from construction to the release of its last
// copy. Used by one thread at a time, with its statements: a call from a second
// thread while one is running fails at once (ConcurrentUseCheck).
class DORVAN_API DBCHandle {
public:
  class DORVAN_API DBCHandleImp : public Reference {
  public:
    DBCHandleImp(const ENVHandle& env, const std::string& connectionString);
    // Rolls back (unless known unused), disconnects and frees; never throws.
    ~DBCHandleImp() override;
    DBCHandleImp(const DBCHandleImp&) = delete;
    DBCHandleImp& operator=(const DBCHandleImp&) = delete;

    SQLHDBC hdbc() const { return hdbc_; }
    const ENVHandle& env() const { return env_; }

    void setAutoCommit(bool on);
    // The mode as the driver knows it (this driver follows SET autocommit sent
    // as SQL text too); autoCommit() is the mode last set through the library.
    bool driverAutoCommit() const;
    void commit();
    void rollback();
    // The connection's current database (SQL_ATTR_CURRENT_CATALOG); empty when none.
    std::string currentCatalog() const;
    // The quote around identifiers (SQL_IDENTIFIER_QUOTE_CHAR); empty when the driver has none.
    std::string identifierQuote() const;

    // Whether a statement may have run on the connection since clearUsed()
    // (true until the first clearUsed()): a borrower who ran none cannot have
    // left a transaction or other state behind, nor needs the connection a
    // rollback when it is closed.
    bool used() const { return used_; }
    void markUsed() { used_ = true; }
    void clearUsed() { used_ = false; }

    // Entered by every call on the connection and on its statements: the
    // driver must never see two threads on one connection at once.
    ConcurrentUseCheck& concurrentUse() const { return use_; }

    // The mode last set through setAutoCommit; on before that (the ODBC default).
    bool autoCommit() const { return autoCommit_; }
    // Whether a statement changed rows since the transaction began: work that
    // is lost unless the transaction commits. Statements note it; the end of
    // the transaction (commit, rollback, auto-commit switched on) clears it.
    bool hasUncommittedChanges() const { return changed_; }
    void noteChanges() { changed_ = true; }
    // For the end of a transaction that the application asked for, whatever
    // its outcome: a failure reaches the application as an exception.
    void forgetChanges() { changed_ = false; }

  private:
    void endTransaction(SQLSMALLINT completionType);

    ENVHandle env_;
    SQLHDBC hdbc_;
    bool autoCommit_;
    bool changed_;
    bool used_;
    mutable ConcurrentUseCheck use_;
  };

  // Connects with SQLDriverConnect, never prompting. A connection string longer
  // than ODBC's 32 767 bytes is refused before anything reaches the driver.
  DBCHandle(const ENVHandle& env, const std::string& connectionString);

  SQLHDBC hdbc() const { return imp_->hdbc(); }
  const ENVHandle& env() const { return imp_->env(); }
  bool forcePrepareOnExec() const { return imp_->env().forcePrepareOnExec(); }
  StrBinding_t getStringsBindingType() const { return imp_->env().getStringsBindingType(); }

  void setAutoCommit(bool on) { imp_->setAutoCommit(on); }
  bool autoCommit() const { return imp_->autoCommit(); }
  bool driverAutoCommit() const { return imp_->driverAutoCommit(); }
  void commit() { imp_->commit(); }
  void rollback() { imp_->rollback(); }
  bool hasUncommittedChanges() const { return imp_->hasUncommittedChanges(); }
  void noteChanges() const { imp_->noteChanges(); }
  void forgetChanges() const { imp_->forgetChanges(); }
  std::string currentCatalog() const { return imp_->currentCatalog(); }
  std::string identifierQuote() const { return imp_->identifierQuote(); }
  // Shared by every copy: the state of the one connection.
  bool used() const { return imp_->used(); }
  void markUsed() const { imp_->markUsed(); }
  void clearUsed() const { imp_->clearUsed(); }
  ConcurrentUseCheck& concurrentUse() const { return imp_->concurrentUse(); }

private:
  CountedRef<DBCHandleImp> imp_;
};

} // namespace rdbms
