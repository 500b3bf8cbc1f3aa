// A backend library for tests: exports LibFactoryFunction like a real backend.
// The configuration key "TestBackendMode" changes what the factory does:
// "null" returns no database, "throw" fails in the database's constructor.

#include "rdbms/rdbms.h"

#include <atomic>

namespace {

std::atomic<int> liveDatabases{0};

class TestDatabaseImp : public rdbms::ASDatabaseImp {
public:
  TestDatabaseImp(const rdbms::Config& config, const rdbms::Encrypter_t* encrypter)
      : rdbms::ASDatabaseImp(config, encrypter) {
    if (config.get("TestBackendMode").value_or("") == "throw")
      rdbms::processError(rdbms::RDBMS_GENERAL_ERROR, "[TestBackend]: refused by configuration");
    ++liveDatabases;
  }
  ~TestDatabaseImp() override { --liveDatabases; }

  bool registerIdentity(const std::string&, const std::string&) override { return true; }
  std::string DBMSName() const override { return "TestDBMS"; }
};

} // namespace

extern "C" {

rdbms::ASDatabaseImp* LibFactoryFunction(const rdbms::Config& config, const rdbms::Encrypter_t* encrypter) {
  if (config.get("TestBackendMode").value_or("") == "null")
    return nullptr;
  return new TestDatabaseImp(config, encrypter);
}

int TestBackendLiveDatabases() { return liveDatabases.load(); }

} // extern "C"
