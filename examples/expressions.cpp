// Describes two tables with the application's own column records, makes table
// values of them and builds conditions over their columns:
//   dorvan_expressions DriverLibrary=libkelmor.so

#include "rdbms/rdbms.h"

#include <iostream>

using namespace rdbms;

namespace {

const OrbColumnMeta personColumns[] = {{"ID", "Id", 0, DB_INTEGER, ATTR_KEY | ATTR_IDENTITY},
                                       {"NAME", "Name", 40, DB_VARCHAR, 0},
                                       {"AGE", "Age", 0, DB_INTEGER, 0},
                                       {nullptr, nullptr, 0, 0, 0}};

const OrbColumnMeta orderColumns[] = {{"ID", "Order", 0, DB_INTEGER, ATTR_KEY},
                                      {"PERSON_ID", "Customer", 0, DB_INTEGER, 0},
                                      {"TOTAL", "Total", 0, DB_DOUBLE, 0},
                                      {nullptr, nullptr, 0, 0, 0}};

// A row of the table, with one buffer per column made from its description.
ASDomain tableValue(const std::string& table, ASDatabase& db) {
  ASDomainMeta meta(table);
  meta.setOrbMeta(db.config().meta.at(table), db.imp());
  return ASDomain(*new ASDomainImp(meta, db));
}

} // namespace

int main(int argc, char** argv) {
  Config config(static_cast<unsigned int>(argc), argv);
  config.meta["PERSON"] = personColumns;
  config.meta["ORDERS"] = orderColumns;
  try {
    ASDatabase db(config);
    ASDomain person = tableValue("PERSON", db);
    ASDomain orders = tableValue("ORDERS", db);
    person.Alias("P");

    // Parameters are buffers: the condition reads them when it is executed.
    Buffer_t<int, int> minimumAge(18);
    DBVStr pattern("A%");
    ASExpression adults = person["AGE"] >= minimumAge && ASExpression(person["NAME"]).Like(pattern);

    // Every person, with their orders where they have any (ORDERS is the optional side).
    ASExpression withOrders = person["ID"] == orders["PERSON_ID"].outerJoin();
    ASExpression spent = ASExpression(orders["TOTAL"]).Sum().as("spent");

    // A copy has nodes of its own but shares the columns and parameter buffers.
    ASExpression copy = adults.autoFromOff();
    minimumAge = 21; // both trees now ask for 21

    std::cout << std::boolalpha << "PERSON as " << person.Alias() << ", ORDERS as " << orders.Alias() << "\n";
    std::cout << "adults: (...) " << adults.imp().op()
              << " (...); its copy is a tree of its own: " << (&copy.imp() != &adults.imp()) << "\n";
    std::cout << "outer join built: " << !withOrders.isEmpty() << "; aggregate alias: " << spent.alias() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "Cannot build the expressions: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
