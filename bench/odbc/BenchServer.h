#pragma once
// Where the benchmarks find their server: the file scripts/test-server.sh
// writes (named by DORVAN_TEST_SERVER_ENV), each entry overridable by a
// DORVAN_TEST_* variable of the same name.

#include "rdbms/odbc/ConnectionString.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

namespace dorvan_bench {

// The server's parameter `key` (HOST, PORT, DATABASE, USER, PASSWORD, DRIVER);
// exits with a hint when no server is named at all.
inline std::string serverValue(const std::string& key) {
  static const std::map<std::string, std::string> file = [] {
    std::map<std::string, std::string> values;
    if (const char* path = std::getenv("DORVAN_TEST_SERVER_ENV")) {
      std::ifstream in(path);
      std::string line;
      while (std::getline(in, line))
        if (line.find('=') != std::string::npos)
          values[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
    if (!std::getenv("DORVAN_TEST_HOST") && values["DORVAN_TEST_HOST"].empty()) {
      std::cerr << "No server: start scripts/test-server.sh start DIR and set DORVAN_TEST_SERVER_ENV=DIR/server.env\n";
      std::exit(2);
    }
    return values;
  }();
  if (const char* v = std::getenv(("DORVAN_TEST_" + key).c_str()))
    return v;
  const auto found = file.find("DORVAN_TEST_" + key);
  return found == file.end() ? std::string() : found->second;
}

// The settings that open the server through the library's front door.
inline std::map<std::string, std::string> serverConfig() {
  return {{"DriverLibrary", "libkelmor.so"},     {"Host", serverValue("HOST")},
          {"Database", serverValue("DATABASE")}, {"UserName", serverValue("USER")},
          {"Password", serverValue("PASSWORD")}, {"ConnStr", "PORT=" + serverValue("PORT")}};
}

// The ODBC connection string of the same server, for the loops written
// directly against the driver.
inline std::string connectionString() {
  std::string s;
  const std::string driver = serverValue("DRIVER");
  rdbms::appendConnectionStringEntry(s, "DRIVER", driver.empty() ? "MySQL" : driver);
  rdbms::appendConnectionStringEntry(s, "SERVER", serverValue("HOST"));
  rdbms::appendConnectionStringEntry(s, "PORT", serverValue("PORT"));
  rdbms::appendConnectionStringEntry(s, "DATABASE", serverValue("DATABASE"));
  rdbms::appendConnectionStringEntry(s, "UID", serverValue("USER"));
  rdbms::appendConnectionStringEntry(s, "PWD", serverValue("PASSWORD"));
  return s;
}

} // namespace dorvan_bench
