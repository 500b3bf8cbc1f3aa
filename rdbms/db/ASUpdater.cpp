/*
 * Keeps the SET items and the condition of an UPDATE, flagging each edit so the backend prints and
 * prepares the statement again; ASUpdater forwards its calls to this shared implementation.
 */
#include "rdbms/db/ASUpdater.h"

namespace rdbms {

ASUpdaterImp::ASUpdaterImp(const ASDomain& domain) : changed(true), domain(domain) {}

ASUpdaterImp::~ASUpdaterImp() = default;

void ASUpdaterImp::addSetter(const ASSetter& setter) {
  // Both lists grow together, so each value stays at its column's position.
  targets.push_back(setter.attrubute());
  values.push_back(setter.expression());
  changed = true;
}

void ASUpdaterImp::setWhere(const ASExpression& condition) {
  where = condition;
  changed = true;
}

ASUpdater& ASUpdater::operator<<(const ASSetter& setter) {
  imp_->addSetter(setter);
  return *this;
}

ASUpdater& ASUpdater::where(const ASExpression& condition) {
  imp_->setWhere(condition);
  return *this;
}

} // namespace rdbms
