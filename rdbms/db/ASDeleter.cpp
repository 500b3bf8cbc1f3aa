/*
 * Stores a DELETE's condition. Each new condition marks the statement changed, so the backend
 * prints and prepares it again.
 */
#include "rdbms/db/ASDeleter.h"

namespace rdbms {

ASDeleterImp::ASDeleterImp(const ASDomain& domain) : changed(true), domain(domain) {}

ASDeleterImp::~ASDeleterImp() = default;

void ASDeleterImp::setWhere(const ASExpression& condition) {
  where = condition;
  changed = true;
}

ASDeleter& ASDeleter::where(const ASExpression& condition) {
  imp_->setWhere(condition);
  return *this;
}

} // namespace rdbms
