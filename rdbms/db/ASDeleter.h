#pragma once
// DELETE statements on one table, built once and executed many times with new
// values in the bound buffers of their condition. ASDeleterImp is completed by
// a backend, which prints the statement, prepares it and runs it.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/platform/Export.h"
#include "rdbms/core/Forward.h"
#include "rdbms/core/Reference.h"
#include "rdbms/query/ASExpression.h"
#include "rdbms/schema/ASDomain.h"

#include <iosfwd>
#include <list>

namespace rdbms {

class DORVAN_API ASDeleterImp : public Reference {
public:
  explicit ASDeleterImp(const ASDomain& domain);
  ~ASDeleterImp() override;

  // Slot 1: runs the DELETE on the session's connection, printing and
  // preparing it first when needed; the number of rows deleted.
  virtual int execute(ASSession& session) = 0;
  // Slot 2: the SQL text for `database`, with the buffers of its "?" markers
  // appended to `params` in marker order.
  virtual void toStream(std::ostream& out, const ASDatabase& database, std::list<base_buffer>& params) = 0;

  void setWhere(const ASExpression& condition);

  bool isChanged() const { return changed; }
  const ASExpression& getWhere() const { return where; }
  const ASDomain& getDomain() const { return domain; }

protected:
  // The statement must be printed and prepared again before the next execution.
  bool changed;
  ASExpression where;
  ASDomain domain;
};

class DORVAN_API ASDeleter {
public:
  // Adopts a new implementation (the backend's statement slots).
  explicit ASDeleter(ASDeleterImp& imp) : imp_(imp) {}

  // Replaces the condition; without one, every row is deleted.
  ASDeleter& where(const ASExpression& condition);
  ASExpression where() const { return imp_->getWhere(); }

  ASDomain domain() const { return imp_->getDomain(); }
  // Runs the DELETE on `session`; the number of rows deleted.
  int Execute(ASSession& session) { return imp_->execute(session); }

  ASDeleterImp& imp() const { return *imp_; }

private:
  CountedRef<ASDeleterImp> imp_;
};

} // namespace rdbms
