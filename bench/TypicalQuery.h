#pragma once
// The typical query the printing benchmarks print: ten columns of two tables
// (CUSTOMER and ORDERS), a join on the customer, five conditions on parameters
// and an ORDER BY.

#include "rdbms/rdbms.h"

#include <string>

namespace dorvan_bench {

inline const rdbms::OrbColumnMeta customerColumns[] = {{"ID", "Id", 0, rdbms::DB_INTEGER, rdbms::ATTR_KEY},
                                                       {"NAME", "Name", 40, rdbms::DB_VARCHAR, 0},
                                                       {"CITY", "City", 40, rdbms::DB_VARCHAR, 0},
                                                       {"COUNTRY", "Country", 2, rdbms::DB_CHAR, 0},
                                                       {"BORN", "Born", 0, rdbms::DB_TIMESTAMP, 0},
                                                       {"SCORE", "Score", 0, rdbms::DB_DOUBLE, 0},
                                                       {nullptr, nullptr, 0, 0, 0}};

inline const rdbms::OrbColumnMeta orderColumns[] = {
    {"ID", "Id", 0, rdbms::DB_INTEGER, rdbms::ATTR_KEY}, {"CUSTOMER_ID", "Customer", 0, rdbms::DB_INTEGER, 0},
    {"TOTAL", "Total", 0, rdbms::DB_DOUBLE, 0},          {"PLACED", "Placed", 0, rdbms::DB_TIMESTAMP, 0},
    {"STATE", "State", 10, rdbms::DB_VARCHAR, 0},        {nullptr, nullptr, 0, 0, 0}};

// The parts of the typical query, on the table values `customer` and `orders`.
struct TypicalQuery {
  rdbms::Buffer_t<int, int> minimumId{100};
  rdbms::DBVStr country{std::string("DE")};
  rdbms::Buffer_t<double, double> minimumTotal{10.0};
  rdbms::DBVStr state{std::string("open")};
  rdbms::DBVStr pattern{std::string("A%")};

  // The ten columns, into `project`.
  static void columns(rdbms::ASProject& project, rdbms::ASDomain& customer, rdbms::ASDomain& orders) {
    for (const char* column : {"ID", "NAME", "CITY", "COUNTRY", "BORN", "SCORE"})
      project << customer[column];
    for (const char* column : {"ID", "TOTAL", "PLACED", "STATE"})
      project << orders[column];
  }

  // The join condition.
  static rdbms::ASExpression joined(rdbms::ASDomain& customer, rdbms::ASDomain& orders) {
    return customer["ID"] == orders["CUSTOMER_ID"];
  }

  // The five conditions on the parameters.
  rdbms::ASExpression conditions(rdbms::ASDomain& customer, rdbms::ASDomain& orders) {
    return customer["ID"] > minimumId && customer["COUNTRY"] == country && orders["TOTAL"] >= minimumTotal &&
           orders["STATE"] != state && rdbms::ASExpression(customer["NAME"]).Like(pattern);
  }

  static rdbms::ASOrder order(rdbms::ASDomain& customer, rdbms::ASDomain& orders) {
    return rdbms::ASOrder(customer["NAME"], rdbms::OrderByExpression::ORDER_ASC) - orders["PLACED"];
  }
};

} // namespace dorvan_bench
