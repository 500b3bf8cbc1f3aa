#pragma once
// What the ODBC benchmarks share: where they find their server (the file
// scripts/test-server.sh writes, named by DORVAN_TEST_SERVER_ENV, each entry
// overridable by a DORVAN_TEST_* variable of the same name), their clocks, and
// the interleaved rounds that compare the library with plain ODBC calls.

#include "rdbms/odbc/ConnectionString.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <functional>
#include <string>
#include <vector>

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

inline double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double wallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The least CPU time of each loop over `repetitions` rounds, in seconds. The
// loops take turns within a round, so that a busy machine slows them alike;
// `after` runs after each loop, outside its timing.
inline std::vector<double> best(int repetitions, const std::vector<std::function<void()>>& loops,
                                const std::function<void()>& after = {}) {
  std::vector<double> fastest(loops.size(), 1e300);
  for (int r = 0; r < repetitions; ++r)
    for (std::size_t i = 0; i < loops.size(); ++i) {
      const double start = cpuSeconds();
      loops[i]();
      fastest[i] = std::min(fastest[i], cpuSeconds() - start);
      if (after)
        after();
    }
  return fastest;
}

// What a fetch loop adds up from the rows it reads (an INT, a text and a
// timestamp column), so that two loops can be shown to read the same.
struct RowSum {
  long long ids = 0;
  long long textBytes = 0;
  long long times = 0;
  bool operator==(const RowSum& o) const { return ids == o.ids && textBytes == o.textBytes && times == o.times; }
};

// One line of a comparison: both times per row and their ratio.
inline void report(const char* what, const char* layer, int rows, double direct, double layered) {
  std::printf("%-42s %7d rows  ODBC %6.3f us/row  %-10s %6.3f us/row  ratio %.3f\n", what, rows, direct * 1e6 / rows,
              layer, layered * 1e6 / rows, layered / direct);
}

} // namespace dorvan_bench
