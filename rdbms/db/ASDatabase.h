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
  // Slot 4, table discovery, joins here.
  // Slot 5: opens a new connection; the backend passes its implementation through session(ASSessionImp&).
  virtual ASSession do_session() = 0;
  // Slots 6 to 10, the plain-SQL session and the statement objects, join here.
  // Slot 11: the ODBC SQL type that goes with a library column type.
  virtual DBTypePair do_getDBTypePair(DBType type) const = 0;

  ASSession session();
  // For backends: adopts a new session implementation and prepares it.
  ASSession session(ASSessionImp& imp);
  DBTypePair getDBTypePair(DBType type) const;

  // The "VarcharEncryptionAllowed" setting, for whoever builds column descriptions.
  bool isVarcharEncryptionAllowed() const { return varcharEncryptionAllowed; }
  // The application's column records for `table`, or null when it gave none.
  const OrbColumnMeta* columnRecords(const std::string& table) const;

protected:
  friend class ASDatabase;

  Config config;
  // The table registry (`domains`) joins here, between the configuration and the flags.
  bool varcharEncryptionAllowed;
  const Encrypter_t* encrypter;
  bool autoCommit;
  bool forcePrepareOnExec;
  // The database lock, held by every operation that reaches the backend; recursive
  // because those operations call one another.
  mutable boost::recursive_mutex mutex;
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
  DBTypePair getDBTypePair(DBType type) const { return imp_->getDBTypePair(type); }

  ASDatabaseImp& imp() const { return *imp_; }

private:
  static ASDatabaseImp* load(const Config& config, const Encrypter_t* encrypter);

  CountedRef<ASDatabaseImp> imp_;
};

} // namespace rdbms
