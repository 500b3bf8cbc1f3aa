#pragma once
// The whole public interface of the core library.

#include "rdbms/core/Config.h"
#include "rdbms/core/Error.h"
#include "rdbms/core/Forward.h"
#include "rdbms/core/Log.h"
#include "rdbms/core/Reference.h"
#include "rdbms/platform/Binary.h"
#include "rdbms/platform/ErrorHandler.h"
#include "rdbms/platform/Logger.h"

#include "rdbms/buffers/DBType.h"

#include "rdbms/odbc/Diagnostics.h"
#include "rdbms/odbc/ODBCHandles.h"

#include "rdbms/db/ASDatabase.h"
#include "rdbms/db/ASSession.h"
#include "rdbms/db/LibraryHandle.h"
