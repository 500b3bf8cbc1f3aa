#pragma once
// ASDatabase: the application's entry point. It loads the backend library
// named by "DriverLibrary" and holds the backend's ASDatabaseImp, which
// every session, table value and statement of the database reaches.

#include "rdbms/core/Export.h"
#include "rdbms/buffers/DBType.h"
#include "rdbms/core/Config.h"
#include "rdbms/core/Forward.h"
#include "rdbms/core/Reference.h"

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
  // Slot 14: sets the next value of the table's identity column.
  virtual void do_reseedTableIdentity(ASSession& session, const std::string& table, unsigned int value) = 0;

  ASSession session();
  // For backends: adopts a new session implementation and prepares it.
  ASSession session(ASSessionImp& imp);
  PlainSQLSession plainSQLSession();
  // For backends: as session(ASSessionImp&), seen as a plain-SQL session.
  PlainSQLSession plainSQLSession(ASSessionImp& imp);
  DBTypePair getDBTypePair(DBType type) const;
  DBTypePair getDBTypePair(int sqlType, int columnSize, int decimalDigits) const;
  StrBinding_t getStringsBindingType() const;

  // The "VarcharEncryptionAllowed" setting, for whoever builds column descriptions.
  bool isVarcharEncryptionAllowed() const { return varcharEncryptionAllowed; }
  // The application's column records for `table`, or null when it gave none.
  const OrbColumnMeta* columnRecords(const std::string& table) const;

  // Whether `session` can be handed out for work again: its connection answers
  // and, where the backend can tell, its server is ready (a cluster node cut
  // off from the others answers but refuses work). Never throws; `reason` says
  // why not.
  bool isSessionReady(ASSession& session, std::string& reason) const;

protected:
  friend class ASDatabase;

  // How isSessionReady() decides; by default the session's isValid().
  using SessionCheck = std::function<bool(ASSession& session, std::string& reason)>;
  void setSessionCheck(SessionCheck check) { sessionCheck = std::move(check); }

  Config config;
  // The table registry (`domains`) joins here, between the configuration and the flags.
  bool varcharEncryptionAllowed;
  const Encrypter_t* encrypter;
  bool autoCommit;
  bool forcePrepareOnExec;
  // The database lock, held by every operation that reaches the backend; recursive
  // because those operations call one another.
  mutable boost::recursive_mutex mutex;

private:
  SessionCheck sessionCheck;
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
  DBTypePair getDBTypePair(DBType type) const { return imp_->getDBTypePair(type); }
  DBTypePair getDBTypePair(int sqlType, int columnSize, int decimalDigits) const {
    return imp_->getDBTypePair(sqlType, columnSize, decimalDigits);
  }
  StrBinding_t getStringsBindingType() const { return imp_->getStringsBindingType(); }

  ASDatabaseImp& imp() const { return *imp_; }

private:
  static ASDatabaseImp* load(const Config& config, const Encrypter_t* encrypter);

  CountedRef<ASDatabaseImp> imp_;
};

} // namespace rdbms
