/*
 * Collects the columns of an INSERT and keeps the buffer of the table's identity column, which
 * decides whether the server generates that value. ASInserter forwards column additions and
 * reaches the backend's batch part, reporting an error when there is none.
 */
#include "rdbms/db/ASInserter.h"

#include "rdbms/core/Error.h"

namespace rdbms {

ASInserterImp::ASInserterImp(const ASDomain& domain, const ASExpression& source)
    : changed(true), domain(domain), source(source), identityWasNull(false) {}

ASInserterImp::~ASInserterImp() = default;

void ASInserterImp::addAttribute(const ASAttribute& attribute) {
  if (attribute.isIdentity()) {
    const base_buffer buffer = attribute.getBinding();
    // Records only whether the buffer was NULL at the moment the column is added.
    identityWasNull = buffer.IsNull();
    identityValue = buffer;
  }
  attributes.push_back(attribute);
  changed = true;
}

bool ASInserterImp::isIdentityInsert() const {
  // No identity column has been added yet, so the server supplies the value.
  if (!identityValue)
    return false;
  if (!identityValue->IsNull())
    return true;
  // The rows of a query bring their own value for every column listed.
  return !source.isEmpty();
}

ASBatchInserterImp::~ASBatchInserterImp() = default;

ASBatchInserterImp& ASInserter::batch() const {
  ASBatchInserterImp* batch = imp_->batchPart;
  if (!batch)
    processError(RDBMS_GENERAL_ERROR, "[RDBMS]: this backend's inserter cannot insert a batch of rows.");
  return *batch;
}

ASInserter& ASInserter::operator<<(const ASAttribute& attribute) {
  imp_->addAttribute(attribute);
  return *this;
}

ASInserter& ASInserter::operator<<(const ASDomain& table) {
  const int count = table.getMeta().attributesAmount();
  for (int i = 0; i < count; ++i)
    *this << table[static_cast<unsigned int>(i)];
  return *this;
}

} // namespace rdbms
