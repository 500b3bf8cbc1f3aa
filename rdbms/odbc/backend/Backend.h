#pragma once
// Everything an ODBC backend is built from: the session and database base it
// derives from, the cursor, the insert batch and one-call statements, and the
// templates it instantiates for its database, statements and SQL printer.

#include "rdbms/odbc/backend/ODBCCursor.h"
#include "rdbms/odbc/backend/ODBCDatabaseImp.h"
#include "rdbms/odbc/backend/ODBCDeleterImp.h"
#include "rdbms/odbc/backend/ODBCExpressionPrintingVisitorFactory.h"
#include "rdbms/odbc/backend/ODBCInsertBatch.h"
#include "rdbms/odbc/backend/ODBCInserterImp.h"
#include "rdbms/odbc/backend/ODBCSession.h"
#include "rdbms/odbc/backend/ODBCStatementSupport.h"
#include "rdbms/odbc/backend/ODBCUpdaterImp.h"
#include "rdbms/odbc/backend/OneCallStatements.h"
