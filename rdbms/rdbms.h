#pragma once
// The whole public interface of the core library.

#include "rdbms/core/Config.h"
#include "rdbms/core/Error.h"
#include "rdbms/core/Forward.h"
#include "rdbms/core/GeneratedAlias.h"
#include "rdbms/core/Log.h"
#include "rdbms/core/Reference.h"
#include "rdbms/platform/Binary.h"
#include "rdbms/platform/ErrorHandler.h"
#include "rdbms/platform/Logger.h"

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/buffers/BlobBuffer.h"
#include "rdbms/buffers/CharArray.h"
#include "rdbms/buffers/DBType.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/Storage.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"

#include "rdbms/odbc/Diagnostics.h"
#include "rdbms/odbc/ODBCHandles.h"
#include "rdbms/odbc/STMTHandle.h"
#include "rdbms/odbc/TypeMapping.h"

#include "rdbms/db/ASDatabase.h"
#include "rdbms/db/ASSession.h"
#include "rdbms/db/LibraryHandle.h"

#include "rdbms/schema/ASAttribute.h"
#include "rdbms/schema/ASAttributeMeta.h"
#include "rdbms/schema/ASDomain.h"
#include "rdbms/schema/ASDomainMeta.h"
#include "rdbms/schema/ASSetter.h"

#include "rdbms/query/ASExpression.h"
#include "rdbms/query/ASOrder.h"
#include "rdbms/query/ASProject.h"
#include "rdbms/query/ExpressionNodes.h"
#include "rdbms/query/Join.h"
#include "rdbms/query/JoinedTable.h"
#include "rdbms/query/Operator.h"

#include "rdbms/sql/ExpressionVisitor.h"
#include "rdbms/sql/IdentifierQouter.h"
#include "rdbms/sql/ODBCExpressionPrintingVisitor.h"
#include "rdbms/sql/ODBCFromTablesCollectorVisitor.h"
