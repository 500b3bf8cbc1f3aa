#include "rdbms/schema/ASAttributeMeta.h"

#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "rdbms/core/Error.h"

namespace rdbms {

ASAttributeMetaImp::ASAttributeMetaImp(const std::string& name, DBTypePair typePair, bool encryptionAllowed,
                                       bool nullable, int precision, int scale, int flags)
    : name(name), typePair(typePair), precision(precision), scale(scale), nullable(nullable),
      encryptionAllowed(encryptionAllowed), flags(flags) {}

void ASAttributeMetaImp::checkConsistency() const {
  if ((flags & ATTR_ENCRYPTED) && !(typePair.type == DB_VARCHAR && encryptionAllowed))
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
  if (record.precision != 0)
    imp_->precision = record.precision;
  imp_->checkConsistency();
}

base_buffer getBufferByMeta(const ASAttributeMeta& meta, const Encrypter_t* encrypter) {
  const auto size = static_cast<unsigned int>(meta.precision());
  switch (meta.dbType()) {
  case DB_VARCHAR:
    if (!meta.isEncrypted())
      return DBVStr(size, nullptr);
    if (!encrypter)
      processError(RDBMS_GENERAL_ERROR, "The varchar attribute [" + meta.name() +
                                            "] is declared as encrypted but no encrypter is provided.");
    return DBVStr(size, encrypter);
  case DB_NUMBER:
  case DB_DOUBLE:
    return Buffer_t<double, double>();
  case DB_INTEGER:
    return Buffer_t<int, int>();
  case DB_CHAR:
  case DB_FIXED_CHAR:
    return DBStr(size);
  case DB_BIGINT:
    return Buffer_t<long long, long long>();
  case DB_BLOB:
  case DB_BINARY:
    return DBBlob(size);
  case DB_TIMESTAMP:
    return Buffer_t<tagTIMESTAMP_STRUCT, long>();
  default:
    processError(RDBMS_GENERAL_ERROR, "Unsupported database type: " + std::to_string(static_cast<int>(meta.dbType())));
  }
}

} // namespace rdbms
