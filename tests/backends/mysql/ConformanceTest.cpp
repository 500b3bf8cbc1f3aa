// The conformance tests against the fixture's MariaDB through the MySQL
// backend, loaded by its bare file name as an application loads it.

#include "tests/support/TestServer.h"

#include "tests/conformance/Conformance.h"

namespace {

// Conformance backend for the MySQL driver, loaded as libkelmor.so against the fixture server: it
// builds the database, resets the items table, states what it supports, creates tables from column
// lists and kills connections.
class MySQLConformance : public conformance::Backend {
public:
  rdbms::ASDatabase database() override {
    // Registers the suite's column records under the items table name.
    const rdbms::Config::Meta meta = {{conformance::itemsTable(), conformance::itemsRecords}};
    return rdbms::ASDatabase(rdbms::Config(dorvan_test::server().config("libkelmor.so"), meta));
  }
  void resetItems(rdbms::ASDatabase& db) override {
    rdbms::ASSession session = db.session();
    session.setAutoCommit(true);
    session.Execute("DROP TABLE IF EXISTS conformance_items");
    session.Execute("CREATE TABLE conformance_items (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB");
    conformance::insertInitialItems(session);
  }
  conformance::Capabilities capabilities() const override {
    conformance::Capabilities can;
    // Turns on all five capabilities this backend offers.
    can.savepoints = can.batches = can.rowCache = can.makeTable = can.killConnection = true;
    return can;
  }
  void makeTable(rdbms::ASDatabase& db, const std::string& table,
                 const std::vector<conformance::Column>& columns) override {
    std::string sql = "CREATE TABLE `" + table + "` (";
    for (const conformance::Column& column : columns)
      sql += "`" + column.name + "` " + typeOf(column) + (&column == &columns.front() ? " PRIMARY KEY" : "") + ", ";
    // Swaps the trailing ", " for the closing parenthesis and the engine clause.
    sql.replace(sql.size() - 2, 2, ") ENGINE=InnoDB");
    rdbms::ASSession session = db.session();
    session.setAutoCommit(true);
    session.Execute("DROP TABLE IF EXISTS `" + table + "`");
    session.Execute(sql);
  }
  void killConnection(rdbms::ASDatabase& db, rdbms::ASSession& victim) override {
    // Copied first; KILL goes through another session, since the victim's own connection is the
    // one ended.
    const std::string id = victim.id();
    rdbms::PlainSQLSession other = db.plainSQLSession();
    other.setAutoCommit(true);
    other.implementation().execute("KILL " + id);
    // The server drops the connection soon after KILL returns.
    const std::string listed = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id;
    // Polls the process list until the id no longer shows.
    conformance::waitUntilNoneListed(other, listed, "connection " + id + " ended by KILL");
  }

private:
  static std::string typeOf(const conformance::Column& column) {
    switch (column.type) {
    case rdbms::DB_INTEGER:
      return "INT";
    case rdbms::DB_BIGINT:
      return "BIGINT";
    case rdbms::DB_DOUBLE:
      return "DOUBLE";
    case rdbms::DB_VARCHAR:
      return "VARCHAR(" + std::to_string(column.size) + ")";
    case rdbms::DB_CHAR:
      return "CHAR(" + std::to_string(column.size) + ")";
    case rdbms::DB_TIMESTAMP:
      return "DATETIME(6)";
    case rdbms::DB_BLOB:
      return "LONGBLOB";
    default:
      // An unmapped type fails the test but still returns INT, so the statement can be built.
      ADD_FAILURE() << "no MySQL type for library type " << column.type;
      return "INT";
    }
  }
};

} // namespace

// Registers the suite under the name MySQL, with a factory that makes a fresh backend on each
// call.
DORVAN_CONFORMANCE_TESTS(MySQL, [] { return std::make_unique<MySQLConformance>(); });
