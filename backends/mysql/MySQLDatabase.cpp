#include "backends/mysql/MySQLDatabase.h"

#include "rdbms/core/Error.h"

namespace rdbms {

MySQLDatabaseImp::MySQLDatabaseImp(const Config& config, const Encrypter_t* encrypter)
    : ODBCDatabaseImp(config, encrypter, STR_BINDING_UTF8) {}

MySQLDatabaseImp::~MySQLDatabaseImp() = default;

bool MySQLDatabaseImp::registerIdentity(const std::string&, const std::string&) { return false; }

std::string MySQLDatabaseImp::DBMSName() const { return "MySQL"; }

void MySQLDatabaseImp::do_reseedTableIdentity(ASSession&, const std::string&, unsigned int) {
  processError(RDBMS_GENERAL_ERROR, "Table identity reseed is not supported in MySQL.");
}

bool MySQLDatabaseImp::registerIdentity(const std::string&, ASCursor&) { return false; }

} // namespace rdbms
