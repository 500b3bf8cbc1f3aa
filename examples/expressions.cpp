// Describes two tables with the application's own column records, makes table
// values of them, builds conditions over their columns and a query from them,
// and prints the query's SQL text:
//   dorvan_expressions DriverLibrary=libkelmor.so

#include "rdbms/rdbms.h"

#include <iostream>
#include <sstream>

using namespace rdbms;

namespace {

// The core SQL dialect (double-quoted identifiers). Each backend has a printer
// of its own, which its cursors use; all a printer must add is how it makes
// the printers for nested selects.
class CorePrinter : public ODBCExpressionPrintingVisitor {
public:
  CorePrinter(std::ostream& out, std::list<base_buffer>& params, const std::list<unsigned int>& reorder,
              std::list<ASExpression>& collected, bool collect, int depth)
      : ODBCExpressionPrintingVisitor(out, params, reorder, collected, collect, depth) {}

  ODBCExpressionPrintingVisitor* createNewVisitor(std::ostream& out, std::list<base_buffer>& params,
                                                  const std::list<unsigned int>& reorder,
                                                  std::list<ASExpression>& collected, bool collect) const override {
    return new CorePrinter(out, params, reorder, collected, collect, depth() + 1);
  }
};

// The statement's text; its parameter buffers, in marker order, go to `params`.
std::string sqlOf(const ASProject& query, std::list<base_buffer>& params) {
  std::ostringstream out;
  const std::list<unsigned int> asBuilt;
  std::list<ASExpression> collected;
  CorePrinter printer(out, params, asBuilt, collected, false, 0);
  ASExpression(query).visit(printer);
  return out.str();
}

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

    // What each adult has spent, by name in descending order. The tables come
    // from the columns, the outer join becomes a LEFT JOIN, and the aggregate
    // groups by the other select items. Aliases are read when the query is printed.
    orders.Alias("O");
    ASProject query;
    query << person["NAME"] << spent;
    query.where(adults && withOrders).orderBy(-person["NAME"]);
    std::list<base_buffer> params;
    std::cout << sqlOf(query, params) << "\n";
    std::cout << params.size() << " parameters, bound in marker order\n";
  } catch (const std::exception& e) {
    std::cerr << "Cannot build the expressions: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
