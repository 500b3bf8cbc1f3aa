// Opens a database from key=value arguments and reports the backend it loaded:
//   dorvan_demo DriverLibrary=libkelmor.so Host=127.0.0.1 Database=test UserName=me Password=...

#include "rdbms/rdbms.h"

#include <iostream>

int main(int argc, char** argv) {
  rdbms::Config config(static_cast<unsigned int>(argc), argv);
  try {
    rdbms::ASDatabase db(config);
    std::cout << "Loaded backend for " << db.DBMSName() << " from " << *config.get("DriverLibrary") << "\n";
    std::cout << "AutoCommit: " << (db.autoCommit() ? "on" : "off") << "\n";
  } catch (const std::exception& e) {
    std::cerr << "Cannot open the database: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
