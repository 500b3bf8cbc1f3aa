#pragma once
// Table descriptions: the table's name, its columns in order and its key
// columns, built by table discovery or from the application's column records.

#include "rdbms/platform/Export.h"
#include "rdbms/schema/ASAttributeMeta.h"

#include <string>
#include <vector>

namespace rdbms {

class DORVAN_API ASDomainMetaImp : public Reference {
public:
  explicit ASDomainMetaImp(const std::string& name) : name(name), orbRecordsApplied(false), appliedRecords(nullptr) {}

  std::string name;
  std::vector<ASAttributeMeta> attributes;
  std::vector<ASAttributeMeta> keys;
  bool orbRecordsApplied;
  // The records applied, kept so that table values made later follow the
  // records the table was built from, not ones given for its name afterwards.
  const OrbColumnMeta* appliedRecords;
  // Counts the changes of `keys`, so that a table value can tell whether the
  // key positions it found are still those of the keys.
  unsigned long keysVersion = 0;
};

// A table description. Copies share it; the column order is the order of
// addition and is the column order of every table value made from it.
class DORVAN_API ASDomainMeta {
public:
  // A table without columns.
  explicit ASDomainMeta(const std::string& name);

  const std::string& name() const { return imp_->name; }

  // Fails when the table already has a column of that name.
  void addAttribute(const ASAttributeMeta& attribute);
  int attributesAmount() const { return static_cast<int>(imp_->attributes.size()); }
  ASAttributeMeta operator[](unsigned int index) const;
  ASAttributeMeta operator[](const std::string& name) const;

  // Appends a key column, unchecked.
  void addIndex(const ASAttributeMeta& attribute) {
    imp_->keys.push_back(attribute);
    ++imp_->keysVersion;
  }
  void clearIndex() {
    imp_->keys.clear();
    ++imp_->keysVersion;
  }
  int getKeyAttributesAmount() const { return static_cast<int>(imp_->keys.size()); }
  ASAttributeMeta getKeyMeta(unsigned int index) const;

  // Applies the application's records once. For a table without columns the
  // records define the columns, their order and keys, and identity columns are
  // registered with the database; for a known table they only have to name
  // existing columns, and the keys are rebuilt from the columns' own key bits.
  void setOrbMeta(const OrbColumnMeta* records, ASDatabaseImp& database);
  bool orbRecordsApplied() const { return imp_->orbRecordsApplied; }
  // The record array applied by setOrbMeta, or null when none was.
  const OrbColumnMeta* appliedRecords() const { return imp_->appliedRecords; }

  // Copies share this; two descriptions are one table's when they share it.
  const ASDomainMetaImp& imp() const { return *imp_; }

private:
  CountedRef<ASDomainMetaImp> imp_;
};

// The message for a column name a table does not have.
DORVAN_API std::string missingAttributeMessage(const std::string& table, const std::string& column);

} // namespace rdbms
