// The table registry of ASDatabaseImp and the operations of ASDatabase and
// ASSession that reach it.

#include "rdbms/core/Error.h"
#include "rdbms/db/ASDatabase.h"
#include "rdbms/db/ASSession.h"
#include "rdbms/schema/ASDomain.h"

#include <boost/thread/lock_guard.hpp>

namespace rdbms {

void ASDatabaseImp::addMeta(const std::string& table, const OrbColumnMeta* records) {
  boost::lock_guard<boost::recursive_mutex> lock(mutex);
  config.meta[table] = records;
}

const OrbColumnMeta* ASDatabaseImp::columnRecords(const std::string& table) const {
  // Both maps change under the lock.
  boost::lock_guard<boost::recursive_mutex> lock(mutex);
  // Records given after a table's first use must not reach its table values:
  // records naming a column the table lacks would make every later one fail.
  const auto registered = domains.find(table);
  if (registered != domains.end())
    return registered->second.appliedRecords();
  const auto it = config.meta.find(table);
  return it == config.meta.end() ? nullptr : it->second;
}

ASDomainMeta ASDatabaseImp::ensureDomainRegistered(const std::string& table, ASSession session) {
  const auto known = domains.find(table);
  if (known != domains.end())
    return known->second;
  const auto records = config.meta.find(table);
  const ASDomainMeta meta = records == config.meta.end() ? do_registerTable(table, session) : [&] {
    ASDomainMeta described(table);
    described.setOrbMeta(records->second, *this);
    return described;
  }();
  // A description made meanwhile (by a backend that re-entered the registry
  // for the same name) stays: every table value of a name shares one.
  return domains.emplace(table, meta).first->second;
}

ASDomain ASDatabaseImp::domain(const std::string& table, ASSession session) {
  boost::lock_guard<boost::recursive_mutex> lock(mutex);
  const ASDomainMeta meta = ensureDomainRegistered(table, session);
  return ASDomain(*new ASDomainImp(meta, ASDatabase(*this)));
}

ASDomain ASDatabaseImp::domain(const std::string& table) {
  // Connected before the lock is taken, like every session.
  return domain(table, session());
}

void ASDatabaseImp::reseedTableIdentity(ASSession& session, const std::string& table, unsigned int value) {
  boost::lock_guard<boost::recursive_mutex> lock(mutex);
  const ASDomainMeta meta = domain(table, session).getMeta();
  for (int i = 0; i < meta.attributesAmount(); ++i) {
    if (meta[static_cast<unsigned int>(i)].isIdentity()) {
      do_reseedTableIdentity(session, table, value);
      return;
    }
  }
  processError(RDBMS_GENERAL_ERROR, "Cannot reseed table '" + table + "' because it does not have identity field.");
}

ASDomain ASDatabase::domain(const std::string& table) { return imp_->domain(table); }

ASDomain ASDatabase::domain(const std::string& table, const ASSession& session) { return imp_->domain(table, session); }

ASDomain ASSession::domain(const std::string& table) const { return database().domain(table, *this); }

} // namespace rdbms
