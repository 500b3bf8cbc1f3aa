/*
 * Implements the part of a database that every backend shares, and the ASDatabase front that
 * forwards to it. Statement and type requests take the recursive database lock and then call the
 * backend's matching do_ slot. Opening a session calls the slot without the lock. ASDatabase::load
 * finds the library named by "DriverLibrary", takes its exported factory function and asks it for
 * the implementation, which the constructors keep in a counted reference. Session checks and
 * resets use hooks a backend may set, and otherwise fall back to isValid() and resetTransaction().
 */
#include "rdbms/db/ASDatabase.h"

#include "rdbms/core/Error.h"
#include "rdbms/db/ASCursor.h"
#include "rdbms/db/ASSession.h"
#include "rdbms/db/ASStatements.h"
#include "rdbms/db/LibraryHandle.h"

#include <boost/thread/lock_guard.hpp>

namespace rdbms {

const std::string defaultLibFactoryFunctionName = "LibFactoryFunction";

ASDatabaseImp::ASDatabaseImp(const Config& config, const Encrypter_t* encrypter)
    : config(config), varcharEncryptionAllowed(false), encrypter(encrypter), autoCommit(false),
      forcePrepareOnExec(false) {
  // The three settings are read here and each falls back to false when absent, so the false values
  // in the initializer list matter only until these lines run.
  autoCommit = this->config.get("AutoCommit", false);
  forcePrepareOnExec = this->config.get("ForcePrepareOnExec", false);
  varcharEncryptionAllowed = this->config.get("VarcharEncryptionAllowed", false);
}

ASDatabaseImp::~ASDatabaseImp() = default;

void ASDatabaseImp::setSessionAttributes(ASSession session) {
  // The mode is fixed at construction, so no lock: none is held over the round trip.
  session.setAutoCommit(autoCommit);
}

// Opening a session waits for the network (the connect, the new session's
// first statements), so it runs outside the database's lock: a server that
// hangs then stalls only the threads that connect to it, not every thread
// that needs the database. A backend's do_session() and do_plainSQLSession()
// take the lock themselves for whatever shared state they change.
ASSession ASDatabaseImp::session() { return do_session(); }

// setSessionAttributes is virtual, so a backend's override prepares the session before it is
// returned.
ASSession ASDatabaseImp::session(ASSessionImp& imp) {
  ASSession session(imp);
  setSessionAttributes(session);
  return session;
}

PlainSQLSession ASDatabaseImp::plainSQLSession() { return do_plainSQLSession(); }

// A plain-SQL session gets the same preparation as any other, because it is made through
// session(imp) and only then viewed as plain.
PlainSQLSession ASDatabaseImp::plainSQLSession(ASSessionImp& imp) { return session(imp).toPlain(); }

ASDeleter ASDatabaseImp::deleter(const ASDomain& table) {
  // Recursive, so a backend slot that calls another locked method on the same thread does not
  // block itself.
  boost::lock_guard<boost::recursive_mutex> lock(mutex);
  return do_deleter(table);
}

ASInserter ASDatabaseImp::inserter(const ASDomain& table) {
  boost::lock_guard<boost::recursive_mutex> lock(mutex);
  return do_inserter(table);
}

ASInserter ASDatabaseImp::inserter(const ASDomain& table, const ASProject& source) {
  boost::lock_guard<boost::recursive_mutex> lock(mutex);
  return do_inserter(table, source);
}

ASUpdater ASDatabaseImp::updater(const ASDomain& table) {
  boost::lock_guard<boost::recursive_mutex> lock(mutex);
  return do_updater(table);
}

DBTypePair ASDatabaseImp::getDBTypePair(DBType type) const {
  boost::lock_guard<boost::recursive_mutex> lock(mutex);
  return do_getDBTypePair(type);
}

DBTypePair ASDatabaseImp::getDBTypePair(int sqlType, int columnSize, int decimalDigits) const {
  boost::lock_guard<boost::recursive_mutex> lock(mutex);
  return do_getDBTypePair(sqlType, columnSize, decimalDigits);
}

StrBinding_t ASDatabaseImp::getStringsBindingType() const {
  boost::lock_guard<boost::recursive_mutex> lock(mutex);
  return do_getStringsBindingType();
}

bool ASDatabaseImp::isSessionReady(ASSession& session, std::string& reason) const {
  try {
    // A backend's hook replaces the default check entirely, and it must fill `reason` itself when
    // it returns false.
    if (sessionCheck)
      return sessionCheck(session, reason);
    if (session.isValid())
      return true;
    reason = "the connection does not answer";
  } catch (const std::exception& e) {
    // Any std::exception from the hook or from isValid() becomes a false result, with the
    // exception's message as the reason.
    reason = e.what();
  }
  return false;
}

bool ASDatabaseImp::resetSession(ASSession& session) const {
  // Cleared before the hook runs, so a backend's reset always starts from a session that is not
  // read-only.
  session.ClearReadOnly();
  if (sessionReset)
    return sessionReset(session);
  resetTransaction(session);
  return true;
}

void ASDatabaseImp::resetTransaction(ASSession& session) const {
  // The mode the session last asked for, or none when it never asked, in which case no rollback is
  // made.
  const boost::optional<bool> mode = session.implementation().requestedAutoCommit();
  // For example, requested false with database auto-commit true: the open transaction is rolled
  // back, then the mode is set to true. Requested true with database true: nothing is sent.
  if (mode && !*mode)
    session.Rollback();
  if (!mode || *mode != autoCommit)
    session.setAutoCommit(autoCommit);
}

ASSession ASDatabase::session() { return imp_->session(); }

PlainSQLSession ASDatabase::plainSQLSession() { return imp_->plainSQLSession(); }

ASDeleter ASDatabase::deleter(const ASDomain& table) { return imp_->deleter(table); }

ASInserter ASDatabase::inserter(const ASDomain& table) { return imp_->inserter(table); }

ASInserter ASDatabase::inserter(const ASDomain& table, const ASProject& source) {
  return imp_->inserter(table, source);
}

ASUpdater ASDatabase::updater(const ASDomain& table) { return imp_->updater(table); }

ASDatabaseImp* ASDatabase::load(const Config& config, const Encrypter_t* encrypter) {
  const auto library = config.get("DriverLibrary");
  if (!library)
    processError(RDBMS_GENERAL_ERROR, "You should specify \"DriverLibrary\" parameter.");
  LibFactoryFunction_t factory = nullptr;
  {
    LibraryHandle handle(*library, defaultLibFactoryFunctionName);
    factory = reinterpret_cast<LibFactoryFunction_t>(handle.getLibFactoryFunction());
  }
  ASDatabaseImp* imp = factory(config, encrypter);
  if (!imp)
    processError(RDBMS_GENERAL_ERROR, "The function \"" + defaultLibFactoryFunctionName +
                                          "\" returned no database in the library: " + *library);
  return imp;
}

ASDatabase::ASDatabase(const Config& config, const Encrypter_t* encrypter) : imp_(load(config, encrypter)) {}

ASDatabase::ASDatabase(const std::map<std::string, std::string>& params, const Encrypter_t* encrypter)
    : ASDatabase(Config(params, Config::Meta()), encrypter) {}

} // namespace rdbms
