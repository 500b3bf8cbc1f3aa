#pragma once
// Table values: one row's worth of a table, with one value buffer per column
// made from the table's description, the owning database and the alias under
// which the table is written in SQL.

#include "rdbms/platform/Export.h"
#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/db/ASDatabase.h"
#include "rdbms/schema/ASDomainMeta.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace rdbms {

class ASAttribute;

class DORVAN_API ASDomainImp : public Reference {
public:
  using Column = std::pair<ASAttributeMeta, base_buffer>;
  using Columns = std::vector<Column>;

  // A fresh row: a new NULL buffer for every column.
  ASDomainImp(const ASDomainMeta& meta, const ASDatabase& database);
  // A row of copies of the given buffers, one per column of the description.
  ASDomainImp(const ASDomainMeta& meta, const ASDatabase& database, const Columns& columns);

  virtual ASDomain clone() const;
  virtual const Column& getAttributePair(const std::string& name) const;
  virtual const Column& getAttributePair(unsigned int index) const;
  virtual void SetNull();
  // Rows of different tables order by table name, rows of one table by their
  // key values (NULL first); rows with equal keys are equivalent.
  virtual bool operator<(const ASDomainImp& other) const;

  const std::string& alias() const { return alias_; }
  void setAlias(const std::string& alias) { alias_ = alias; }
  const ASDomainMeta& meta() const { return meta_; }
  const ASDatabase& database() const { return database_; }
  const Columns& columns() const { return columns_; }

private:
  // Gives the columns that the application's records describe the buffers the
  // records ask for: encrypted ones, and strings and binary data of the
  // declared sizes. Runs once, from the constructors.
  void setOrbMeta();
  // Finds the positions of the description's key columns among the columns.
  void findKeyPositions();
  // operator< for rows of different descriptions, or whose keys changed:
  // the table names, then the key columns looked up by name.
  bool lessByName(const ASDomainImp& other) const;
  // Whether keyPositions_ hold the description's current key columns.
  bool keysAtPositions() const { return keysVersion_ == meta_.imp().keysVersion; }

  std::string alias_;
  ASDomainMeta meta_;
  ASDatabase database_;
  Columns columns_;
  bool orbRecordsApplied_;
  // The position in columns_ of each key column of the description, in key
  // order, and the version of the keys they were found for (noKeyPositions
  // when a key is not among the columns): rows of one description compare
  // their keys by these while the keys stay as they were, by name otherwise.
  static constexpr unsigned long noKeyPositions = ~0UL;
  std::vector<std::size_t> keyPositions_;
  unsigned long keysVersion_ = noKeyPositions;
};

// The handle of a table value. Copies share the row; clone() copies it.
class DORVAN_API ASDomain {
public:
  explicit ASDomain(ASDomainImp& imp) : imp_(imp) {}

  const std::string& Name() const { return imp_->meta().name(); }
  ASDomainMeta getMeta() const { return imp_->meta(); }
  ASDatabase database() const { return imp_->database(); }

  void Alias(const std::string& alias) { imp_->setAlias(alias); }
  const std::string& Alias() const { return imp_->alias(); }
  const std::string& Label() const { return imp_->alias(); }

  // A column handle sharing this row's buffer of that column.
  ASAttribute operator[](unsigned int index) const;
  ASAttribute operator[](const std::string& name) const;

  void SetNull() { imp_->SetNull(); }
  // A new row of the same table with copies of every value and an alias of its own.
  ASDomain clone() const { return imp_->clone(); }
  bool operator<(const ASDomain& other) const { return *imp_ < *other.imp_; }

  // New statement objects on this table value, made by its database's
  // backend; INSERT ... SELECT takes its rows from `source`.
  ASInserter inserter() const;
  ASInserter inserter(const ASProject& source) const;
  ASUpdater updater() const;
  ASDeleter deleter() const;

  ASDomainImp& imp() const { return *imp_; }

private:
  CountedRef<ASDomainImp> imp_;
};

} // namespace rdbms
