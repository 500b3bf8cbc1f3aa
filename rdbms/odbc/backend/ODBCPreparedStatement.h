#pragma once
// A statement kept prepared between executions, and the one rule for when it
// must be prepared again: there is none yet, it was prepared with another
// text, it belongs to another connection than the session's, or the
// connection forces a preparation before every execution.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/odbc/ODBCHandles.h"
#include "rdbms/odbc/STMTHandle.h"
#include "rdbms/odbc/backend/ODBCSession.h"

#include <boost/optional.hpp>

#include <list>
#include <string>

namespace rdbms {

// Absent until the first preparation, then bound to the connection it was
// prepared on, with the text it was prepared with.
class ODBCPreparedStatement {
public:
  // Whether `statement` was made on `connection`. A session re-initialised
  // has a new connection; a statement made before runs on the old one, which
  // it holds, so that no newer connection can have its handle.
  static bool madeOn(const STMTHandle& statement, const DBCHandle& connection) {
    return statement.imp().dbcHandle().hdbc() == connection.hdbc();
  }

  bool exists() const { return statement_.is_initialized(); }
  // Whether it must be prepared (again) before it runs on `session`: there is
  // none yet, it belongs to another connection (the session's, or the one the
  // session had before a re-initialisation), or the connection forces a
  // preparation before every execution. Whether its text is still the one
  // wanted is the caller's to know, who printed it.
  bool needsPrepare(const ODBCSessionImp& session) const {
    if (!statement_)
      return true;
    if (!madeOn(*statement_, session.connection()))
      return true;
    return statement_->needPrepare();
  }
  // The same for the text `sql`: also when it was prepared with another text.
  bool needsPrepare(const ODBCSessionImp& session, const std::string& sql) const {
    return needsPrepare(session) || sql != sql_;
  }
  // A new statement on the session's connection with `sql` prepared and
  // `params` bound. It replaces the old one only once that worked.
  void prepare(const ODBCSessionImp& session, const std::string& sql, const std::list<base_buffer>& params) {
    STMTHandle fresh(session.connection(), sql);
    fresh.prepare();
    fresh.setInputParameters(params);
    keep(fresh, sql);
  }
  // Keeps `statement`, prepared with `sql` (empty when the text is not known,
  // so that asking with the text prepares a new one).
  void keep(const STMTHandle& statement, const std::string& sql) {
    statement_ = statement;
    sql_ = sql;
  }

  STMTHandle& operator*() { return *statement_; }
  STMTHandle* operator->() { return statement_.get_ptr(); }
  const STMTHandle& operator*() const { return *statement_; }
  const STMTHandle* operator->() const { return statement_.get_ptr(); }

  // Executes, closes the result and returns the driver's row count. A failed
  // execution leaves no open result behind either.
  int executeForRowCount() {
    try {
      statement_->execute();
      const SQLLEN rows = statement_->affectedRows();
      statement_->discardResults();
      return static_cast<int>(rows);
    } catch (...) {
      discardQuietly();
      throw;
    }
  }
  // Closes an open result after a failure; the failure that led here is the one to report.
  void discardQuietly() noexcept {
    try {
      statement_->discardResults();
    } catch (...) {
    }
  }

private:
  boost::optional<STMTHandle> statement_;
  std::string sql_;
};

} // namespace rdbms
