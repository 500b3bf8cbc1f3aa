/*
 * Builds column handles over a shared ASAttributeImp and makes SET items from them. The
 * two-argument constructor makes its buffer from the column description and the encrypter of the
 * table's database.
 */
#include "rdbms/schema/ASAttribute.h"

#include "rdbms/schema/ASSetter.h"

namespace rdbms {

ASAttribute::ASAttribute(const ASAttributeMeta& meta, const ASDomain& domain, const base_buffer& binding)
    : imp_(new ASAttributeImp(binding, domain, meta)) {}

ASAttribute::ASAttribute(const ASAttributeMeta& meta, const ASDomain& domain)
    : imp_(new ASAttributeImp(getBufferByMeta(meta, domain.database().encrypter()), domain, meta)) {}

ASSetter ASAttribute::assign(const base_buffer& value) const { return ASSetter(*this, ASExpression(value)); }

ASSetter ASAttribute::assign(const ASExpression& value) const { return ASSetter(*this, value); }

bool isEqual(const ASAttribute& a, const ASAttribute& b) {
  // Buffers and descriptions are not compared; two occurrences of one table under different
  // aliases differ.
  return a.Name() == b.Name() && a.domain().Alias() == b.domain().Alias();
}

} // namespace rdbms
