#pragma once
// A backend for tests that records what the core asks of it instead of
// talking to a server. Built into the loadable test backend library and usable
// directly in test programs.

#include "rdbms/rdbms.h"

#include <atomic>
#include <string>
#include <vector>

namespace dorvan_test {

class TestSessionImp : public rdbms::ASSessionImp {
public:
  explicit TestSessionImp(rdbms::ASDatabaseImp& db) : rdbms::ASSessionImp(db) {}

  void setLockTimeout(unsigned int timeout) override { calls.push_back("setLockTimeout " + std::to_string(timeout)); }
  void execute(const std::string& sql) override { calls.push_back("execute " + sql); }
  bool isValid() override { return valid; }
  std::string id() override { return "42"; }
  void do_setAutoCommit(bool on) override {
    if (failAutoCommit)
      rdbms::processError(rdbms::RDBMS_CONNECTION_ERROR, "[TestSession]: auto-commit refused");
    calls.push_back(on ? "autoCommit on" : "autoCommit off");
  }
  void do_commit() override { calls.push_back("commit"); }
  void do_rollback() override { calls.push_back("rollback"); }
  void do_reinit() override {
    if (failReinit)
      rdbms::processError(rdbms::RDBMS_CONNECTION_ERROR, "[TestSession]: cannot reconnect");
    calls.push_back("reinit");
  }

  std::vector<std::string> calls;
  bool valid = true;
  bool failReinit = false;
  bool failAutoCommit = false;
};

class TestDatabaseImp : public rdbms::ASDatabaseImp {
public:
  TestDatabaseImp(const rdbms::Config& config, const rdbms::Encrypter_t* encrypter)
      : rdbms::ASDatabaseImp(config, encrypter) {
    if (config.get("TestBackendMode").value_or("") == "throw")
      rdbms::processError(rdbms::RDBMS_GENERAL_ERROR, "[TestBackend]: refused by configuration");
    ++live();
  }
  ~TestDatabaseImp() override { --live(); }

  bool registerIdentity(const std::string& table, const std::string& column) override {
    identities.push_back(table + "." + column);
    return true;
  }
  std::string DBMSName() const override { return "TestDBMS"; }
  rdbms::ASSession do_session() override { return session(*new TestSessionImp(*this)); }
  // The ODBC binding a real ODBC backend gives each library type: the core's own mapping.
  rdbms::DBTypePair do_getDBTypePair(rdbms::DBType type) const override { return rdbms::getDBTypePair(type); }

  // The number of test databases alive in this module.
  static std::atomic<int>& live() {
    static std::atomic<int> count{0};
    return count;
  }

  std::vector<std::string> identities;
};

} // namespace dorvan_test
