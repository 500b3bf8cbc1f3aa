#pragma once
// Column descriptions: ASAttributeMeta (name, type, size, flags), the
// application's static column records (OrbColumnMeta), and getBufferByMeta,
// which makes the value buffer a column needs.

#include "rdbms/platform/Export.h"
#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/core/Forward.h"
#include "rdbms/core/Reference.h"

#include <string>

namespace rdbms {

// Bits of a column's flags; other bits are kept and ignored.
enum AttributeFlags {
  ATTR_KEY = 1,       // part of the primary key
  ATTR_ENCRYPTED = 2, // values are stored encrypted
  ATTR_IDENTITY = 16  // the database generates the value
};

// One column of a table as an application describes it in a static array; a
// record whose `name` is null ends the array. The library never copies or
// frees these arrays: they must outlive the database.
struct DORVAN_API OrbColumnMeta {
  const char* name;
  const char* label; // must not be null
  int precision;     // column size; 0 keeps the size already known
  int type;          // a DBType code
  int flags;         // AttributeFlags bits
};

class DORVAN_API ASAttributeMetaImp : public Reference {
public:
  ASAttributeMetaImp(const std::string& name, DBTypePair typePair, bool encryptionAllowed, bool nullable, int precision,
                     int scale, int flags);

  // Encrypted columns must be variable strings of a database that allows
  // their encryption.
  void checkConsistency() const;

  std::string name;
  DBTypePair typePair;
  int precision;
  int scale;
  bool nullable;
  bool encryptionAllowed;
  std::string label;
  int flags;
};

// A column description. Copies share it; two descriptions name the same column
// when their names are equal (case-sensitive).
class DORVAN_API ASAttributeMeta {
public:
  // No consistency check: size, scale and flags are 0, not nullable.
  ASAttributeMeta(const std::string& name, DBTypePair typePair);
  // What table discovery uses; checks the encryption rule.
  ASAttributeMeta(const std::string& name, DBTypePair typePair, bool encryptionAllowed, bool nullable, int precision,
                  int scale, int flags);

  const std::string& name() const { return imp_->name; }
  const std::string& label() const { return imp_->label; }
  DBType dbType() const { return imp_->typePair.type; }
  DBTypePair typePair() const { return imp_->typePair; }
  int precision() const { return imp_->precision; }
  int scale() const { return imp_->scale; }
  int flags() const { return imp_->flags; }
  bool isNullable() const { return imp_->nullable; }
  bool isEncryptionAllowed() const { return imp_->encryptionAllowed; }
  bool IsKey() const { return (imp_->flags & ATTR_KEY) != 0; }
  bool isEncrypted() const { return (imp_->flags & ATTR_ENCRYPTED) != 0; }
  bool isIdentity() const { return (imp_->flags & ATTR_IDENTITY) != 0; }
  // Whether both are copies of one description (and so name one column).
  bool sharesDescription(const ASAttributeMeta& other) const { return imp_.get() == other.imp_.get(); }

  // Takes over a record's label, flags and (when not 0) precision, then checks
  // the encryption rule; name and type stay. On failure the record's values
  // have already been taken over.
  void setOrbMeta(const OrbColumnMeta& record);
  void checkConsistency() const { imp_->checkConsistency(); }

private:
  CountedRef<ASAttributeMetaImp> imp_;
};

// A new NULL buffer of the class and size the column needs. Encrypted variable
// strings get an encrypted buffer and need `encrypter`; other columns ignore it.
DORVAN_API base_buffer getBufferByMeta(const ASAttributeMeta& meta, const Encrypter_t* encrypter);

} // namespace rdbms
