// The test backend as a loadable library: exports LibFactoryFunction like a
// real backend. The configuration key "TestBackendMode" changes what the
// factory does: "null" returns no database, "throw" fails in the database's constructor.

#include "tests/support/backend/TestBackend.h"

extern "C" {

rdbms::ASDatabaseImp* LibFactoryFunction(const rdbms::Config& config, const rdbms::Encrypter_t* encrypter) {
  if (config.get("TestBackendMode").value_or("") == "null")
    return nullptr;
  return new dorvan_test::TestDatabaseImp(config, encrypter);
}

int TestBackendLiveDatabases() { return dorvan_test::TestDatabaseImp::live().load(); }

} // extern "C"
