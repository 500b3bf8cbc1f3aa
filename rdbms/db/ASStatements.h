#pragma once
// INSERT, UPDATE and DELETE statement objects on one table, as the database's
// statement operations return them. The handles exist so that the backend
// contract has its final shape; the data an application fills in and the
// operations a backend implements join the implementation classes with the
// statement generation.

#include "rdbms/core/Export.h"
#include "rdbms/core/Reference.h"

namespace rdbms {

class DORVAN_API ASInserterImp : public Reference {};
class DORVAN_API ASUpdaterImp : public Reference {};
class DORVAN_API ASDeleterImp : public Reference {};

class DORVAN_API ASInserter {
public:
  explicit ASInserter(ASInserterImp& imp) : imp_(imp) {}
  ASInserterImp& imp() const { return *imp_; }

private:
  CountedRef<ASInserterImp> imp_;
};

class DORVAN_API ASUpdater {
public:
  explicit ASUpdater(ASUpdaterImp& imp) : imp_(imp) {}
  ASUpdaterImp& imp() const { return *imp_; }

private:
  CountedRef<ASUpdaterImp> imp_;
};

class DORVAN_API ASDeleter {
public:
  explicit ASDeleter(ASDeleterImp& imp) : imp_(imp) {}
  ASDeleterImp& imp() const { return *imp_; }

private:
  CountedRef<ASDeleterImp> imp_;
};

} // namespace rdbms
