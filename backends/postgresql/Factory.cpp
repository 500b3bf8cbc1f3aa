// The backend's one entry point, the only symbol the library exports.

#include "backends/postgresql/PostgreSQLDatabase.h"

extern "C" rdbms::ASDatabaseImp* LibFactoryFunction(const rdbms::Config& config, const rdbms::Encrypter_t* encrypter) {
  return new rdbms::PostgreSQLDatabaseImp(config, encrypter);
}
