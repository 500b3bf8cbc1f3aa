// Opens a database from key=value arguments, then works with the server through
// the statement layer: a table, a prepared INSERT run with changing parameter
// buffers, a SELECT fetched into typed buffers, and a transaction rolled back.
//
//   dorvan_demo DriverLibrary=libkelmor.so Host=127.0.0.1 Database=test UserName=me Password=... ConnStr=PORT=3306

#include "rdbms/rdbms.h"

#include <ctime>
#include <iostream>
#include <vector>

using namespace rdbms;

namespace {

// Each value written so that it cannot end its entry or add another one
// (a password may hold ';', '{', '}' or '=').
std::string connectionString(const Config& config) {
  std::string s;
  appendConnectionStringEntry(s, "DRIVER", config.get("Driver").value_or("MySQL"));
  appendConnectionStringEntry(s, "SERVER", config.get("Host").value_or("127.0.0.1"));
  config.use("Database", [&](const std::string& v) { appendConnectionStringEntry(s, "DATABASE", v); });
  config.use("UserName", [&](const std::string& v) { appendConnectionStringEntry(s, "UID", v); });
  config.use("Password", [&](const std::string& v) { appendConnectionStringEntry(s, "PWD", v); });
  // Further entries exactly as the configuration gives them.
  config.use("ConnStr", [&](const std::string& v) { s += v; });
  return s;
}

// A timestamp buffer holds seconds since 1970-01-01 UTC.
std::string date(const base_buffer& buffer) {
  if (buffer.IsNull())
    return "unknown";
  const std::time_t seconds = Buffer_t<tagTIMESTAMP_STRUCT, long>(buffer).value();
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &utc);
  return text;
}

void run(const DBCHandle& dbc, const std::string& sql) { STMTHandle(dbc, sql).directExecute(); }

int countRows(const DBCHandle& dbc) {
  STMTHandle count(dbc, "SELECT COUNT(*) FROM demo_person");
  count.directExecute();
  std::vector<base_buffer> row;
  count.checkOrUpdateOutputBuffers(row);
  count.bindOutputBuffers(row);
  count.fetch();
  row[0].syncValues(true);
  count.discardResults();
  return static_cast<int>(Buffer_t<long long, long long>(row[0]).value());
}

void statementDemo(const Config& config) {
  ENVHandle env(false, STR_BINDING_UTF8);
  DBCHandle dbc(env, connectionString(config));
  std::cout << "Connected.\n";

  run(dbc, "DROP TABLE IF EXISTS demo_person");
  run(dbc, "CREATE TABLE demo_person (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL, born DATETIME NULL)");

  // Prepared once; each execution reads the current values of the bound buffers.
  Buffer_t<int, int> id;
  DBVStr name(40);
  Buffer_t<tagTIMESTAMP_STRUCT, long> born; // seconds since 1970-01-01 UTC
  STMTHandle insert(dbc, "INSERT INTO demo_person (id, name, born) VALUES (?, ?, ?)");
  insert.prepare();
  insert.setInputParameters({id, name, born});
  const struct {
    int id;
    const char* name;
    long born;
    bool bornKnown;
  } people[] = {{1, "Ada", -2100000000L, true},
                {2, "Grace", -1000000000L, true},
                {3, "Zoë", 86399, true},
                {4, "Anonymous", 0, false}};
  for (const auto& p : people) {
    id = p.id;
    name = p.name;
    if (!p.bornKnown)
      born.SetNull();
    else
      born = p.born;
    insert.execute();
  }
  std::cout << "Inserted " << countRows(dbc) << " rows with one prepared statement.\n";

  Buffer_t<int, int> fromId(2);
  STMTHandle select(dbc, "SELECT id, name, born FROM demo_person WHERE id >= ? ORDER BY id");
  select.prepare();
  select.setInputParameters({fromId});
  select.execute();
  std::vector<base_buffer> row; // described by the result: INT, VARCHAR, DATETIME
  select.checkOrUpdateOutputBuffers(row);
  select.bindOutputBuffers(row);
  std::cout << "Rows with id >= " << fromId.value() << ":\n";
  while (select.fetch()) {
    for (base_buffer& b : row)
      b.syncValues(true);
    std::cout << "  " << Buffer_t<int, int>(row[0]).value() << "  " << DBVStr(row[1]).value() << "  born "
              << date(row[2]) << "\n";
  }
  select.discardResults();

  dbc.setAutoCommit(false);
  run(dbc, "DELETE FROM demo_person");
  std::cout << "Inside a transaction, after DELETE: " << countRows(dbc) << " rows.\n";
  dbc.rollback();
  std::cout << "After ROLLBACK: " << countRows(dbc) << " rows.\n";
  dbc.setAutoCommit(true);
  run(dbc, "DROP TABLE demo_person");
}

} // namespace

int main(int argc, char** argv) {
  Config config(static_cast<unsigned int>(argc), argv);
  try {
    ASDatabase db(config);
    std::cout << "Loaded backend for " << db.DBMSName() << " from " << *config.get("DriverLibrary") << "\n";
  } catch (const std::exception& e) {
    std::cout << "No backend: " << e.what() << "\n";
  }
  if (!config.get("Host"))
    return 0;
  try {
    statementDemo(config);
  } catch (const std::exception& e) {
    std::cerr << "The database said: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
