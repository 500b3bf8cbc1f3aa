/*
 * Builds table values and the operations on their handles. A row gets one column per column of its
 * description, in that order, each with a buffer from getBufferByMeta. setOrbMeta then replaces
 * the buffers of record-described columns that need another kind or width, and carries their
 * values over. findKeyPositions next records where the key columns sit, so that operator< can
 * compare rows of one table by position. When the descriptions differ, or the keys have changed
 * since then, ordering falls back to lessByName. Statement objects come from the row's database.
 */
#include "rdbms/schema/ASDomain.h"

#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TypeDispatch.h"
#include "rdbms/core/Error.h"
#include "rdbms/core/GeneratedAlias.h"
#include "rdbms/db/ASStatements.h"
#include "rdbms/schema/ASAttribute.h"

#include <algorithm>

namespace rdbms {

namespace {

// Moves a present value into a buffer made for the same column, through the
// user form, so that plaintext reaches an encrypted buffer as plaintext.
void carryValue(const base_buffer& from, base_buffer& to) {
  // A NULL source leaves the target buffer as it is, so a replaced column of a NULL row stays
  // NULL.
  if (from.IsNull())
    return;
  // Strings and binary data are read out of the source through their user wrappers and assigned
  // through the target's wrappers. Other types copy the buffer directly with assign.
  if (to.getRDBMSType() == DB_VARCHAR) {
    DBVStr text(to);
    text = DBVStr(from).value();
  } else if (to.getRDBMSType() == DB_BINARY) {
    DBBlob bytes(to);
    bytes = DBBlob(from).value();
  } else {
    to.assign(from);
  }
}

// Whether a record-described column needs a buffer other than the one it has.
bool needsNewBuffer(const ASAttributeMeta& meta, const base_buffer& buffer) {
  // An encrypted column always gets a new buffer, whatever buffer it has now.
  if (meta.isEncrypted())
    return true;
  switch (meta.dbType()) {
  case DB_VARCHAR:
  case DB_CHAR:
  case DB_BINARY:
    // A number or duration read as text has a buffer wider than its precision.
    return static_cast<int>(columnBufferSize(meta.typePair(), static_cast<unsigned int>(meta.precision()))) !=
           buffer.columnSize();
  default:
    return false;
  }
}

} // namespace

ASDomainImp::ASDomainImp(const ASDomainMeta& meta, const ASDatabase& database)
    : alias_(generatedAlias(this)), meta_(meta), database_(database), orbRecordsApplied_(false) {
  // Every column starts with a fresh NULL buffer built for its own description and the database's
  // encrypter.
  const int count = meta_.attributesAmount();
  columns_.reserve(count);
  for (int i = 0; i < count; ++i) {
    ASAttributeMeta column = meta_[i];
    columns_.emplace_back(column, getBufferByMeta(column, database_.encrypter()));
  }
  // Order matters: setOrbMeta may replace entries of columns_, and findKeyPositions indexes the
  // final list.
  setOrbMeta();
  findKeyPositions();
}

ASDomainImp::ASDomainImp(const ASDomainMeta& meta, const ASDatabase& database, const Columns& columns)
    : alias_(generatedAlias(this)), meta_(meta), database_(database), orbRecordsApplied_(false) {
  // The clone path needs exactly one given column per described column.
  if (columns.size() != static_cast<std::size_t>(meta_.attributesAmount()))
    processError(RDBMS_GENERAL_ERROR, "[ASDomainImp]: vector sized do not match.");
  columns_.reserve(columns.size());
  for (const auto& column : columns)
    columns_.emplace_back(column.first, column.second.clone());
  setOrbMeta();
  findKeyPositions();
}

void ASDomainImp::setOrbMeta() {
  if (orbRecordsApplied_)
    return;
  const OrbColumnMeta* records = database_.imp().columnRecords(meta_.name());
  if (records) {
    // The record array ends at the first entry whose name is null. The loop also stops after as
    // many records as there are columns.
    for (std::size_t n = 0; n < columns_.size() && records[n].name; ++n) {
      // Looking up a name the description lacks reports an error.
      const ASAttributeMeta meta = meta_[records[n].name];
      auto entry = std::find_if(columns_.begin(), columns_.end(),
                                [&](const Column& c) { return c.first.name() == meta.name(); });
      if (entry == columns_.end())
        processError(RDBMS_GENERAL_ERROR, missingAttributeMessage(meta_.name(), meta.name()));
      if (!needsNewBuffer(meta, entry->second))
        continue;
      // A replaced buffer keeps the row's value: rows built from other rows
      // (clones among them) must not lose it.
      base_buffer buffer = getBufferByMeta(meta, database_.encrypter());
      carryValue(entry->second, buffer);
      *entry = Column(meta, buffer);
    }
  }
  orbRecordsApplied_ = true;
}

// If any key column is not found, the method returns early and keysVersion_ keeps noKeyPositions.
// keysAtPositions is then false, and operator< compares by name.
void ASDomainImp::findKeyPositions() {
  for (const ASAttributeMeta& key : meta_.imp().keys) {
    std::size_t position = 0;
    while (position < columns_.size() && !columns_[position].first.sharesDescription(key))
      ++position;
    if (position == columns_.size())
      return;
    keyPositions_.push_back(position);
  }
  // Set only when every key was found, so the positions and the version always go together.
  keysVersion_ = meta_.imp().keysVersion;
}

// The clone shares the description and database, copies the columns, and gets a newly generated
// alias.
ASDomain ASDomainImp::clone() const { return ASDomain(*new ASDomainImp(meta_, database_, columns_)); }

// Linear search. The first column with that name wins.
const ASDomainImp::Column& ASDomainImp::getAttributePair(const std::string& name) const {
  for (const auto& column : columns_)
    if (column.first.name() == name)
      return column;
  processError(RDBMS_GENERAL_ERROR, missingAttributeMessage(meta_.name(), name));
}

const ASDomainImp::Column& ASDomainImp::getAttributePair(unsigned int index) const {
  if (index >= columns_.size())
    processError(RDBMS_GENERAL_ERROR, "[ASDomainImp]: index is out of range.");
  return columns_[index];
}

void ASDomainImp::SetNull() {
  for (auto& column : columns_)
    column.second.SetNull();
}

bool ASDomainImp::operator<(const ASDomainImp& other) const {
  // Rows of one description (the same table) find their key columns by position.
  if (&meta_.imp() != &other.meta_.imp() || !keysAtPositions() || other.keysVersion_ != keysVersion_)
    return lessByName(other);
  // Example: keys (id, date) at positions 0 and 3. Column 0 of both rows is compared first; if
  // those are equal, column 3 decides; if both are equal, neither row is less.
  for (std::size_t i = 0; i < keyPositions_.size(); ++i) {
    const base_buffer& mine = columns_[keyPositions_[i]].second;
    const base_buffer& theirs = other.columns_[other.keyPositions_[i]].second;
    if (!(mine == theirs))
      return mine < theirs;
  }
  return false;
}

bool ASDomainImp::lessByName(const ASDomainImp& other) const {
  if (meta_.name() != other.meta_.name())
    return meta_.name() < other.meta_.name();
  // The key columns are looked up by name in each row on every comparison, and in the
  // description's key order.
  for (int i = 0; i < meta_.getKeyAttributesAmount(); ++i) {
    const std::string& key = meta_.getKeyMeta(i).name();
    const base_buffer& mine = getAttributePair(key).second;
    const base_buffer& theirs = other.getAttributePair(key).second;
    if (!(mine == theirs))
      return mine < theirs;
  }
  return false;
}

ASAttribute ASDomain::operator[](unsigned int index) const {
  const auto& column = imp_->getAttributePair(index);
  return ASAttribute(column.first, *this, column.second);
}

ASAttribute ASDomain::operator[](const std::string& name) const {
  const auto& column = imp_->getAttributePair(name);
  return ASAttribute(column.first, *this, column.second);
}

ASInserter ASDomain::inserter() const { return database().inserter(*this); }

ASInserter ASDomain::inserter(const ASProject& source) const { return database().inserter(*this, source); }

ASUpdater ASDomain::updater() const { return database().updater(*this); }

ASDeleter ASDomain::deleter() const { return database().deleter(*this); }

} // namespace rdbms
