#pragma once
// What the ODBC benchmarks share: where they find their server (the file
// scripts/test-server.sh writes, named by DORVAN_TEST_SERVER_ENV, each entry
// overridable by a DORVAN_TEST_* variable of the same name), their clocks, and
// the interleaved rounds that compare the library with plain ODBC calls.
//
// Every measured loop has a label. Run under callgrind (scripts/bench-odbc.sh
// does), each round of a loop is dumped as a profile part named by its label,
// and the comparisons print lines for the script instead of times: the script
// takes the least instruction count of each label, which a busy machine does
// not disturb, and prints the ratios.

#include "rdbms/odbc/ConnectionString.h"

#include <valgrind/callgrind.h>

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

// The one CPU clock of the benchmarks: the process's CPU time.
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

// True when the benchmark runs under valgrind (callgrind, as the script runs it).
inline bool underCallgrind() { return RUNNING_ON_VALGRIND != 0; }

// A measured loop: `label` names it in the script's profile parts.
struct Loop {
  std::string label;
  std::function<void()> run;
};

// What one round of a loop took, in seconds: CPU time and elapsed time.
struct Times {
  double cpu = 1e300;
  double wall = 1e300;
};

// Runs one round of `loop` and returns its times; under callgrind its
// instructions are dumped under its label.
inline Times measuredTimes(const Loop& loop) {
  if (underCallgrind())
    CALLGRIND_ZERO_STATS;
  const double cpu = cpuSeconds();
  const double wall = wallSeconds();
  loop.run();
  const Times spent{cpuSeconds() - cpu, wallSeconds() - wall};
  if (underCallgrind())
    CALLGRIND_DUMP_STATS_AT(loop.label.c_str());
  return spent;
}

// Runs one round of `loop` and returns its CPU time in seconds.
inline double measured(const Loop& loop) { return measuredTimes(loop).cpu; }

// The least CPU and the least elapsed time of each loop over `repetitions`
// rounds. The loops take turns within a round, so that a busy machine slows
// them alike; `after` runs after each loop, outside its timing.
inline std::vector<Times> bestTimes(int repetitions, const std::vector<Loop>& loops,
                                    const std::function<void()>& after = {}) {
  std::vector<Times> fastest(loops.size());
  for (int r = 0; r < repetitions; ++r)
    for (std::size_t i = 0; i < loops.size(); ++i) {
      const Times spent = measuredTimes(loops[i]);
      fastest[i].cpu = std::min(fastest[i].cpu, spent.cpu);
      fastest[i].wall = std::min(fastest[i].wall, spent.wall);
      if (after)
        after();
    }
  return fastest;
}

// The least CPU time of each loop over `repetitions` rounds, in seconds (see bestTimes).
inline std::vector<double> best(int repetitions, const std::vector<Loop>& loops,
                                const std::function<void()>& after = {}) {
  std::vector<double> fastest;
  for (const Times& times : bestTimes(repetitions, loops, after))
    fastest.push_back(times.cpu);
  return fastest;
}

// The middle of `values` (the upper one of an even count), for figures taken
// once per round.
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// What a fetch loop adds up from the rows it reads (an INT, a text and a
// timestamp column), so that two loops can be shown to read the same.
struct RowSum {
  long long ids = 0;
  long long textBytes = 0;
  long long times = 0;
  bool operator==(const RowSum& o) const { return ids == o.ids && textBytes == o.textBytes && times == o.times; }
};

// One line of a comparison: what `library` costs per unit (a row, a lookup)
// against `raw`, the same work written directly against ODBC. `goal` is the
// highest ratio aimed at (0: none). Under callgrind a line for the script,
// otherwise both CPU times per unit and their ratio.
inline void compare(const char* what, int units, const Loop& raw, double rawSeconds, const Loop& library,
                    double librarySeconds, double goal = 0) {
  if (underCallgrind()) {
    std::printf("@ratio|%s|%d|%s|%s|%g\n", what, units, raw.label.c_str(), library.label.c_str(), goal);
    return;
  }
  std::printf("%-46s %7d  ODBC %6.3f us  library %6.3f us  ratio %.3f\n", what, units, rawSeconds * 1e6 / units,
              librarySeconds * 1e6 / units, librarySeconds / rawSeconds);
}

// One line of a cost of the library alone, per unit; `goal` is the most
// instructions aimed at per unit (0: none).
inline void figure(const char* what, int units, const Loop& loop, double seconds, double goal = 0) {
  if (underCallgrind()) {
    std::printf("@figure|%s|%d|%s|%g\n", what, units, loop.label.c_str(), goal);
    return;
  }
  std::printf("%-46s %7d  %10.3f us per unit\n", what, units, seconds * 1e6 / units);
}

} // namespace dorvan_bench
