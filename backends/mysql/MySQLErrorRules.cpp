#include "backends/mysql/MySQLErrorRules.h"

namespace rdbms {

namespace {

// Native error numbers of MySQL-compatible servers and their client library.
enum Native {
  DUP_KEY = 1022,
  DB_ACCESS_DENIED = 1044,
  ACCESS_DENIED = 1045,
  UNKNOWN_COM_ERROR = 1047, // what a cluster node outside the primary component answers
  DUP_ENTRY = 1062,
  PARSE_ERROR = 1064,
  TABLE_ACCESS_DENIED = 1142,
  COLUMN_ACCESS_DENIED = 1143,
  SYNTAX_ERROR = 1149,
  // "Got error during COMMIT", also for a statement: what a cluster node answers for a write it
  // can no longer replicate, when it loses the cluster while the statement runs.
  ERROR_DURING_COMMIT = 1180,
  LOCK_WAIT_TIMEOUT = 1205,
  LOCK_DEADLOCK = 1213,
  SPECIFIC_ACCESS_DENIED = 1227,
  PROC_ACCESS_DENIED = 1370,
  DUP_ENTRY_WITH_KEY_NAME = 1586,
  ACCESS_DENIED_NO_PASSWORD = 1698,
  CONNECTION_ERROR = 2002,
  CONN_HOST_ERROR = 2003,
  UNKNOWN_HOST = 2005,
  SERVER_GONE = 2006,
  SERVER_LOST = 2013,
  SERVER_LOST_EXTENDED = 2055
};

ErrorConditions mysqlConditions(const std::string& sqlState, int nativeError, ErrorConditions conditions) {
  switch (nativeError) {
  case UNKNOWN_COM_ERROR:
    // A node that is not ready says 08S01, but its connection is there.
    conditions &= ~ERROR_CONNECTION_LOST;
    conditions |= ERROR_NODE_NOT_READY;
    break;
  case ERROR_DURING_COMMIT:
    conditions |= ERROR_NODE_NOT_READY;
    break;
  case SERVER_GONE:
  case SERVER_LOST:
  case SERVER_LOST_EXTENDED:
    // A connection that was never made cannot be lost: a connect that times
    // out in the handshake reports 2013 under a connect failure's state.
    if (!(conditions & ERROR_CONNECT_FAILURE))
      conditions |= ERROR_CONNECTION_LOST;
    break;
  case CONNECTION_ERROR:
  case CONN_HOST_ERROR:
  case UNKNOWN_HOST:
    conditions |= ERROR_CONNECT_FAILURE;
    break;
  case DUP_ENTRY:
  case DUP_ENTRY_WITH_KEY_NAME:
  case DUP_KEY:
    // The integrity SQLSTATE confirms the meaning.
    if (sqlState.compare(0, 2, "23") == 0)
      conditions |= ERROR_DUPLICATE_KEY;
    break;
  case LOCK_DEADLOCK:
    conditions |= ERROR_DEADLOCK;
    break;
  case LOCK_WAIT_TIMEOUT:
    conditions |= ERROR_LOCK_WAIT_TIMEOUT;
    break;
  case PARSE_ERROR:
  case SYNTAX_ERROR:
    conditions |= ERROR_SYNTAX;
    break;
  case DB_ACCESS_DENIED:
  case ACCESS_DENIED:
  case TABLE_ACCESS_DENIED:
  case COLUMN_ACCESS_DENIED:
  case SPECIFIC_ACCESS_DENIED:
  case PROC_ACCESS_DENIED:
  case ACCESS_DENIED_NO_PASSWORD:
    conditions |= ERROR_ACCESS_DENIED;
    break;
  default:
    break;
  }
  return conditions;
}

const ASErrorRules rules{&mysqlConditions};

} // namespace

const ASErrorRules& mysqlErrorRules() { return rules; }

} // namespace rdbms
