// The conformance tests against the fixture's MariaDB through the MySQL
// backend, loaded by its bare file name as an application loads it.

#include "tests/support/TestServer.h"
#include "tests/support/conformance/Conformance.h"

namespace {

class MySQLConformance : public conformance::Backend {
public:
  rdbms::ASDatabase database() override {
    const rdbms::Config::Meta meta = {{conformance::itemsTable(), conformance::itemsRecords}};
    return rdbms::ASDatabase(rdbms::Config(dorvan_test::server().config("libkelmor.so"), meta));
  }
  void resetItems(rdbms::ASDatabase& db) override {
    rdbms::ASSession session = db.session();
    session.setAutoCommit(true);
    session.Execute("DROP TABLE IF EXISTS conformance_items");
    session.Execute("CREATE TABLE conformance_items (ID INT PRIMARY KEY, NAME VARCHAR(20)) ENGINE=InnoDB");
    for (const auto& row : conformance::initialItems())
      session.Execute("INSERT INTO conformance_items VALUES (" + std::to_string(row.first) + ", '" + row.second + "')");
  }
};

} // namespace

DORVAN_CONFORMANCE_TESTS(MySQL, [] { return std::make_unique<MySQLConformance>(); });
