#pragma once
// ASDatabase: the application's entry point. It loads the backend library
// named by "DriverLibrary" and holds the backend's ASDatabaseImp, which
// every session, table value and statement of the database reaches.

#include "rdbms/platform/Export.h"
#include "rdbms/buffers/DBType.h"
#include "rdbms/core/Config.h"
#include "rdbms/core/Forward.h"
#include "rdbms/core/Reference.h"
#include "rdbms/schema/ASDomainMeta.h"

#include <boost/thread/recursive_mutex.hpp>

#include <functional>
#include <map>
#include <string>

namespace rdbms {

// What a backend library exports, unmangled, under "LibFactoryFunction".
using LibFactoryFunction_t = ASDatabaseImp* (*)(const Config&, const Encrypter_t*);

extern DORVAN_API const std::string defaultLibFactoryFunctionName;

// The part of a database that every backend shares; a backend derives from it
// and fills in the virtual operations.
class DORVAN_API ASDatabaseImp : public Reference {
public:
  ASDatabaseImp(const Config& config, const Encrypter_t* encrypter);
  ~ASDatabaseImp() override;

  // Slot 1: a column of `table` was declared as its identity column.
  virtual bool registerIdentity(const std::string& table, const std::string& column) = 0;
  // Slot 2: the server product's name.
  virtual std::string DBMSName() const = 0;
  // Slot 3: prepares every new session before it is handed out; by default puts
  // it into the configured auto-commit mode, also when that mode is off.
  virtual void setSessionAttributes(ASSession session);
  // Slot 4: describes a table from the server's catalogue, through the given
  // session; called by the table registry only.
  virtual ASDomainMeta do_registerTable(const std::string& table, ASSession session) = 0;
  // Slot 5: opens a new connection; the backend passes its implementation through session(ASSessionImp&).
  virtual ASSession do_session() = 0;
  // Slot 6: a new session for plain SQL, on a connection of its own.
  virtual PlainSQLSession do_plainSQLSession() = 0;
  // Slots 7 to 10: new statement objects on a table.
  virtual ASDeleter do_deleter(const ASDomain& table) = 0;
  virtual ASInserter do_inserter(const ASDomain& table) = 0;
  // INSERT ... SELECT: the rows come from `source`.
  virtual ASInserter do_inserter(const ASDomain& table, const ASProject& source) = 0;
  virtual ASUpdater do_updater(const ASDomain& table) = 0;
  // Slot 11: the ODBC SQL type that goes with a library column type.
  virtual DBTypePair do_getDBTypePair(DBType type) const = 0;
  // Slot 12: the library type for an ODBC column described by SQL type, size and decimal digits.
  virtual DBTypePair do_getDBTypePair(int sqlType, int columnSize, int decimalDigits) const = 0;
  // Slot 13: whether strings are bound narrow (UTF-8) or wide (UCS-2).
  virtual StrBinding_t do_getStringsBindingType() const = 0;
  // Slot 14: sets the next value of the table's identity column; called by
  // the table registry only, for tables that have one.
  virtual void do_reseedTableIdentity(ASSession& session, const std::string& table, unsigned int value) = 0;

  ASSession session();
  // For backends: adopts a new session implementation and prepares it.
  ASSession session(ASSessionImp& imp);
  PlainSQLSession plainSQLSession();
  // For backends: as session(ASSessionImp&), seen as a plain-SQL session.
  PlainSQLSession plainSQLSession(ASSessionImp& imp);
  ASDeleter deleter(const ASDomain& table);
  ASInserter inserter(const ASDomain& table);
  ASInserter inserter(const ASDomain& table, const ASProject& source);
  ASUpdater updater(const ASDomain& table);
  DBTypePair getDBTypePair(DBType type) const;
  DBTypePair getDBTypePair(int sqlType, int columnSize, int decimalDigits) const;
  StrBinding_t getStringsBindingType() const;

  // The table registry. Each table name is described once per database, on
  // its first use: from the application's column records when it gave some
  // for the name by then, otherwise by the backend's discovery through the
  // given session. The description is kept for the life of the database.

  // Gives the column records for `table`, replacing any given before; they
  // count only for a table not used yet.
  void addMeta(const std::string& table, const OrbColumnMeta* records);
  // The registry lookup; the caller holds the lock. A failed description
  // registers nothing, so the next call tries again.
  ASDomainMeta ensureDomainRegistered(const std::string& table, ASSession session);
  // A new table value of `table`, registering the table through `session` if needed.
  ASDomain domain(const std::string& table, ASSession session);
  // As above, through a session opened for this call only (a new connection
  // on every call, also for tables already registered).
  ASDomain domain(const std::string& table);
  // Sets the next value of the table's identity column through the backend;
  // fails, without asking it, when the table has no identity column.
  void reseedTableIdentity(ASSession& session, const std::string& table, unsigned int value);

  // The "VarcharEncryptionAllowed" setting, for whoever builds column descriptions.
  bool isVarcharEncryptionAllowed() const { return varcharEncryptionAllowed; }
  // The application's column records for `table`, or null when it gave none.
  // A registered table has those it was built from, whatever was given since.
  const OrbColumnMeta* columnRecords(const std::string& table) const;

  // Whether `session` can be handed out for work again: its connection answers
  // and, where the backend can tell, its server is ready (a cluster node cut
  // off from the others answers but refuses work). Never throws; `reason` says
  // why not.
  bool isSessionReady(ASSession& session, std::string& reason) const;
  // Makes a session that a borrower gives back ready for the next one: what
  // the borrower may have changed is undone (the read-only mode, the
  // transaction, the auto-commit mode, and where the backend can tell, what
  // was changed with SQL text). False, or a failure, when the session cannot
  // be put back and must be closed instead.
  bool resetSession(ASSession& session) const;

protected:
  friend class ASDatabase;

  // How isSessionReady() decides; by default the session's isValid().
  using SessionCheck = std::function<bool(ASSession& session, std::string& reason)>;
  void setSessionCheck(SessionCheck check) { sessionCheck = std::move(check); }
  // How resetSession() puts a session back after its read-only mode is cleared;
  // by default resetTransaction().
  using SessionReset = std::function<bool(ASSession& session)>;
  void setSessionReset(SessionReset reset) { sessionReset = std::move(reset); }
  // Rolls back a transaction opened through the session's own calls and puts
  // the database's auto-commit mode back; knows nothing of SQL text.
  void resetTransaction(ASSession& session) const;

  Config config;
  // Table name (compared byte by byte) to its description; entries are never
  // replaced or removed.
  std::map<std::string, ASDomainMeta> domains;
  bool varcharEncryptionAllowed;
  const Encrypter_t* encrypter;
  bool autoCommit;
  bool forcePrepareOnExec;
  // The database lock, held by every operation that reaches the backend except
  // opening sessions (slots 3, 5 and 6, which wait for the network); recursive
  // because those operations call one another.
  mutable boost::recursive_mutex mutex;

private:
  SessionCheck sessionCheck;
  SessionReset sessionReset;
};

class DORVAN_API ASDatabase {
public:
  // Loads the backend named by "DriverLibrary" and asks it for the database.
  ASDatabase(const Config& config, const Encrypter_t* encrypter = nullptr);
  ASDatabase(const std::map<std::string, std::string>& params, const Encrypter_t* encrypter = nullptr);
  // Adopts an implementation made by a backend.
  explicit ASDatabase(ASDatabaseImp& imp) : imp_(imp) {}

  const Config& config() const { return imp_->config; }
  const Config::Params& getParameters() const { return imp_->config.params; }
  bool forcePrepareOnExec() const { return imp_->forcePrepareOnExec; }
  bool autoCommit() const { return imp_->autoCommit; }
  bool varcharEncryptionAllowed() const { return imp_->varcharEncryptionAllowed; }
  const Encrypter_t* encrypter() const { return imp_->encrypter; }
  std::string DBMSName() const { return imp_->DBMSName(); }
  ASSession session();
  // A new session for plain SQL, on a connection of its own.
  PlainSQLSession plainSQLSession();
  // New statement objects on a table value of this database; INSERT ... SELECT
  // takes its rows from `source`.
  ASDeleter deleter(const ASDomain& table);
  ASInserter inserter(const ASDomain& table);
  ASInserter inserter(const ASDomain& table, const ASProject& source);
  ASUpdater updater(const ASDomain& table);
  DBTypePair getDBTypePair(DBType type) const { return imp_->getDBTypePair(type); }
  DBTypePair getDBTypePair(int sqlType, int columnSize, int decimalDigits) const {
    return imp_->getDBTypePair(sqlType, columnSize, decimalDigits);
  }
  StrBinding_t getStringsBindingType() const { return imp_->getStringsBindingType(); }

  // The table registry (see ASDatabaseImp).
  ASDomain domain(const std::string& table);
  ASDomain domain(const std::string& table, const ASSession& session);
  void addMeta(const std::string& table, const OrbColumnMeta* records) { imp_->addMeta(table, records); }
  void reseedTableIdentity(ASSession& session, const std::string& table, unsigned int value) {
    imp_->reseedTableIdentity(session, table, value);
  }

  ASDatabaseImp& imp() const { return *imp_; }

private:
  static ASDatabaseImp* load(const Config& config, const Encrypter_t* encrypter);

  CountedRef<ASDatabaseImp> imp_;
};

} // namespace rdbms
