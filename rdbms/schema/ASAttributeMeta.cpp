/*
 * Builds column descriptions, enforces the encryption rule, and makes the value buffer a column
 * needs. The short constructor skips the check. The full constructor and setOrbMeta run it only
 * after storing every value, so a failure leaves those values in place. getBufferByMeta sizes the
 * buffer from the type pair and precision.
 */
#include "rdbms/schema/ASAttributeMeta.h"

#include "rdbms/buffers/TypeDispatch.h"
#include "rdbms/core/Error.h"

namespace rdbms {

ASAttributeMetaImp::ASAttributeMetaImp(const std::string& name, DBTypePair typePair, bool encryptionAllowed,
                                       bool nullable, int precision, int scale, int flags)
    : name(name), typePair(typePair), precision(precision), scale(scale), nullable(nullable),
      encryptionAllowed(encryptionAllowed), flags(flags) {}

void ASAttributeMetaImp::checkConsistency() const {
  // A number or duration read as text is no string to encrypt: the server must read it.
  if ((flags & ATTR_ENCRYPTED) && !(typePair.type == DB_VARCHAR && !isExactText(typePair) && encryptionAllowed))
    processError(RDBMS_GENERAL_ERROR,
                 "Unsupported type for encryption. Only variable length strings are supported and varchar encryption "
                 "shall be explicitly allowed. Blobs encryption is still not supported!!!");
}

ASAttributeMeta::ASAttributeMeta(const std::string& name, DBTypePair typePair)
    : imp_(new ASAttributeMetaImp(name, typePair, false, false, 0, 0, 0)) {}

ASAttributeMeta::ASAttributeMeta(const std::string& name, DBTypePair typePair, bool encryptionAllowed, bool nullable,
                                 int precision, int scale, int flags)
    : imp_(new ASAttributeMetaImp(name, typePair, encryptionAllowed, nullable, precision, scale, flags)) {
  imp_->checkConsistency();
}

void ASAttributeMeta::setOrbMeta(const OrbColumnMeta& record) {
  imp_->label = record.label;
  imp_->flags = record.flags;
  // For example, a record with precision 0 keeps the size that discovery found.
  if (record.precision != 0)
    imp_->precision = record.precision;
  imp_->checkConsistency();
}

base_buffer getBufferByMeta(const ASAttributeMeta& meta, const Encrypter_t* encrypter) {
  // Both the varchar type and the encrypted bit are required, so an encrypted flag on another type
  // neither needs nor receives an encrypter.
  const bool encrypted = meta.dbType() == DB_VARCHAR && meta.isEncrypted();
  // Fails before any buffer is made.
  if (encrypted && !encrypter)
    processError(RDBMS_GENERAL_ERROR,
                 "The varchar attribute [" + meta.name() + "] is declared as encrypted but no encrypter is provided.");
  // Only an encrypted column gets the encrypter: a plain varchar stays plain whatever is passed.
  return makeBuffer(meta.dbType(), columnBufferSize(meta.typePair(), static_cast<unsigned int>(meta.precision())),
                    encrypted ? encrypter : nullptr);
}

} // namespace rdbms
