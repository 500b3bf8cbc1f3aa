// The backend's one entry point, the only symbol the library exports.

#include "backends/mysql/MySQLDatabase.h"

extern "C" rdbms::ASDatabaseImp* LibFactoryFunction(const rdbms::Config& config, const rdbms::Encrypter_t* encrypter) {
  return new rdbms::MySQLDatabaseImp(config, encrypter);
}
