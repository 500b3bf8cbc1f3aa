#pragma once
// The INSERT, UPDATE and DELETE statement objects, as the database's
// statement operations return them.

#include "rdbms/db/ASDeleter.h"
#include "rdbms/db/ASInserter.h"
#include "rdbms/db/ASUpdater.h"
