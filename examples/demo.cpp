// Opens a database from key=value arguments, loading the MySQL backend it
// names, and works through a session: plain SQL creates and fills a table
// (one prepared INSERT run with changing parameter buffers), the table is
// discovered on the server, a query built from a table value of it fetches
// rows into that table value's buffers, and a transaction is rolled back.
//
//   dorvan_demo DriverLibrary=libkelmor.so Host=127.0.0.1 Database=test UserName=me Password=... ConnStr=PORT=3306

#include "rdbms/rdbms.h"

#include <ctime>
#include <iostream>

using namespace rdbms;

namespace {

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

long long countRows(ASSession& session) {
  ASCursor count = session.toPlain().cursor("SELECT COUNT(*) FROM demo_person", {});
  count.Fetch();
  return Buffer_t<long long, long long>(count[0]).value();
}

void demo(ASDatabase& db) {
  ASSession session = db.session();
  std::cout << "Connected.\n";
  session.setAutoCommit(true);
  session.Execute("DROP TABLE IF EXISTS demo_person");
  session.Execute("CREATE TABLE demo_person (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL, born DATETIME NULL)");

  // Plain SQL, prepared once; each execution reads the current values of the buffers.
  Buffer_t<int, int> id;
  DBVStr name(40);
  Buffer_t<tagTIMESTAMP_STRUCT, long> born; // seconds since 1970-01-01 UTC
  ASCursor insert =
      session.toPlain().cursor("INSERT INTO demo_person (id, name, born) VALUES (?, ?, ?)", {id, name, born});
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
    if (p.bornKnown)
      born = p.born;
    else
      born.SetNull();
    insert.execute();
  }
  std::cout << "Inserted " << countRows(session) << " rows with one prepared statement.\n";

  // A table value: the database discovers the table's columns and key on the
  // server once, and every table value of it shares that description.
  ASDomain person = session.domain("demo_person");
  const ASDomainMeta meta = person.getMeta();
  std::cout << "Discovered demo_person: " << meta.attributesAmount() << " columns, key " << meta.getKeyMeta(0).name()
            << ".\n";

  // A query built from the table value: the rows land in its buffers.
  Buffer_t<int, int> fromId(2);
  ASCursor cursor = session.cursor();
  cursor.Project() << person["id"] << person["name"] << person["born"];
  cursor.Set(person["id"] >= fromId).Order(ASOrder(person["id"], OrderByExpression::ORDER_ASC));
  std::cout << "Rows with id >= " << fromId.value() << ":\n";
  while (cursor.Fetch())
    std::cout << "  " << Buffer_t<int, int>(person["id"].getBinding()).value() << "  "
              << DBVStr(person["name"].getBinding()).value() << "  born " << date(person["born"].getBinding()) << "\n";

  session.setAutoCommit(false);
  session.Execute("DELETE FROM demo_person");
  std::cout << "Inside a transaction, after DELETE: " << countRows(session) << " rows.\n";
  session.Rollback();
  std::cout << "After ROLLBACK: " << countRows(session) << " rows.\n";
  session.setAutoCommit(true);
  session.Execute("DROP TABLE demo_person");
}

} // namespace

int main(int argc, char** argv) {
  Config config(static_cast<unsigned int>(argc), argv);
  try {
    ASDatabase db(config);
    std::cout << "Loaded the backend for " << db.DBMSName() << " from " << *config.get("DriverLibrary") << ".\n";
    demo(db);
  } catch (const std::exception& e) {
    std::cerr << "The database said: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
