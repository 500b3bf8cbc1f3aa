/*
 * Implements table descriptions: adding columns with unique names, finding columns by index or by
 * name with an error for misses, reading key columns, and applying the application's column
 * records once. Copies share one ASDomainMetaImp, so each change here is seen by every copy and by
 * the table values made from it afterwards.
 */
#include "rdbms/schema/ASDomainMeta.h"

#include "rdbms/core/Error.h"
#include "rdbms/db/ASDatabase.h"

#include <algorithm>

namespace rdbms {

namespace {

const char* const indexOutOfRange = "Index is out of range";

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

} // namespace

std::string missingAttributeMessage(const std::string& table, const std::string& column) {
  return "Table " + quoted(table) + " does not have attribute " + quoted(column) + ".";
}

ASDomainMeta::ASDomainMeta(const std::string& name) : imp_(new ASDomainMetaImp(name)) {}

void ASDomainMeta::addAttribute(const ASAttributeMeta& attribute) {
  auto& attributes = imp_->attributes;
  // Duplicate names are found by a linear scan over the existing columns.
  const bool known = std::any_of(attributes.begin(), attributes.end(),
                                 [&](const ASAttributeMeta& a) { return a.name() == attribute.name(); });
  if (known)
    processError(RDBMS_GENERAL_ERROR,
                 "Table " + quoted(imp_->name) + " already has attribute " + quoted(attribute.name()) + ".");
  attributes.push_back(attribute);
}

ASAttributeMeta ASDomainMeta::operator[](unsigned int index) const {
  if (index >= imp_->attributes.size())
    processError(RDBMS_GENERAL_ERROR, indexOutOfRange);
  return imp_->attributes[index];
}

ASAttributeMeta ASDomainMeta::operator[](const std::string& name) const {
  for (const auto& a : imp_->attributes)
    if (a.name() == name)
      return a;
  processError(RDBMS_GENERAL_ERROR, missingAttributeMessage(imp_->name, name));
}

ASAttributeMeta ASDomainMeta::getKeyMeta(unsigned int index) const {
  if (index >= imp_->keys.size())
    processError(RDBMS_GENERAL_ERROR, indexOutOfRange);
  return imp_->keys[index];
}

void ASDomainMeta::setOrbMeta(const OrbColumnMeta* records, ASDatabaseImp& database) {
  // Null records, or a second call, leave the description unchanged.
  if (imp_->orbRecordsApplied || !records)
    return;
  // Keys are rebuilt from the records. Clearing them bumps keysVersion, so table values made
  // earlier stop comparing by their saved key positions.
  clearIndex();
  // Decided before the loop adds columns: only a table that started empty takes its columns from
  // the records.
  const bool newTable = imp_->attributes.empty();
  for (const OrbColumnMeta* record = records; record->name; ++record) {
    if (newTable) {
      // Record-described columns take the database's encryption setting, so a
      // record may declare an encrypted variable string where that is allowed.
      addAttribute(ASAttributeMeta(record->name, database.getDBTypePair(static_cast<DBType>(record->type)),
                                   database.isVarcharEncryptionAllowed(), false, 0, 0, 0));
      if (record->flags & ATTR_IDENTITY)
        database.registerIdentity(imp_->name, record->name);
    }
    // Reports an error when a record names a column that a known table lacks.
    ASAttributeMeta column = (*this)[record->name];
    if (newTable)
      column.setOrbMeta(*record);
    // Keys are added in record order.
    if (column.IsKey())
      addIndex(column);
  }
  imp_->orbRecordsApplied = true;
  // Kept so that later table values follow this array, not records registered for the name
  // afterwards.
  imp_->appliedRecords = records;
}

} // namespace rdbms
