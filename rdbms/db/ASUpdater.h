#pragma once
// UPDATE statements on one table, built once and executed many times with new
// values in the bound buffers: SET items (a column and the expression whose
// value it takes) and a condition. ASUpdaterImp is completed by a backend,
// which prints the statement, prepares it and runs it.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/platform/Export.h"
#include "rdbms/core/Forward.h"
#include "rdbms/core/Reference.h"
#include "rdbms/query/ASExpression.h"
#include "rdbms/schema/ASAttribute.h"
#include "rdbms/schema/ASDomain.h"
#include "rdbms/schema/ASSetter.h"

#include <iosfwd>
#include <list>

namespace rdbms {

class DORVAN_API ASUpdaterImp : public Reference {
public:
  explicit ASUpdaterImp(const ASDomain& domain);
  ~ASUpdaterImp() override;

  // Slot 1: runs the UPDATE on the session's connection, printing and
  // preparing it first when needed; the number of rows changed.
  virtual int execute(ASSession& session) = 0;
  // Slot 2: the SQL text for `database`, with the buffers of its "?" markers
  // appended to `params` in marker order.
  virtual void toStream(std::ostream& out, const ASDatabase& database, std::list<base_buffer>& params) = 0;

  // Appends the setter's column and value.
  void addSetter(const ASSetter& setter);
  void setWhere(const ASExpression& condition);

  const std::list<ASAttribute>& getTargets() const { return targets; }
  const std::list<ASExpression>& getValues() const { return values; }
  const ASExpression& getWhere() const { return where; }
  bool isChanged() const { return changed; }
  const ASDomain& getDomain() const { return domain; }

protected:
  std::list<ASAttribute> targets;
  // The new values, one per target.
  std::list<ASExpression> values;
  ASExpression where;
  // The statement must be printed and prepared again before the next execution.
  bool changed;
  ASDomain domain;
};

class DORVAN_API ASUpdater {
public:
  // Adopts a new implementation (the backend's statement slots).
  explicit ASUpdater(ASUpdaterImp& imp) : imp_(imp) {}

  // Adds a SET item.
  ASUpdater& operator<<(const ASSetter& setter);
  // Replaces the condition; without one, every row is updated.
  ASUpdater& where(const ASExpression& condition);
  ASExpression where() const { return imp_->getWhere(); }

  ASDomain domain() const { return imp_->getDomain(); }
  // Runs the UPDATE on `session`; the number of rows changed.
  int Execute(ASSession& session) { return imp_->execute(session); }

  ASUpdaterImp& imp() const { return *imp_; }

private:
  CountedRef<ASUpdaterImp> imp_;
};

} // namespace rdbms
