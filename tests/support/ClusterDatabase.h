#pragma once
// Databases on the test cluster through the MySQL backend, with every node in
// "Host", and small helpers the cluster tests share.

#include "rdbms/odbc/backend/ODBCSession.h"
#include "rdbms/rdbms.h"
#include "tests/support/TestCluster.h"

#include <sstream>
#include <string>
#include <vector>

namespace dorvan_test {

// The "Host" list of the given nodes (counted from 1), in that order.
inline std::string clusterHosts(const std::vector<int>& nodes) {
  std::string hosts;
  for (int node : nodes)
    hosts += (hosts.empty() ? "" : ",") + cluster().host + ":" + cluster().ports.at(static_cast<std::size_t>(node - 1));
  return hosts;
}

// The configuration of a database on the given nodes; `extra` adds or replaces settings.
inline rdbms::Config::Params clusterConfig(const std::vector<int>& nodes, const rdbms::Config::Params& extra = {}) {
  const ClusterParams& c = cluster();
  rdbms::Config::Params params{
      {"DriverLibrary", "libkelmor.so"}, {"Host", clusterHosts(nodes)}, {"Driver", c.driver},
      {"Database", c.database},          {"UserName", c.user},          {"Password", c.password}};
  for (const auto& e : extra)
    params[e.first] = e.second;
  return params;
}

// The node (counted from 1) a session of such a database is connected to, or 0.
inline int nodeOf(const rdbms::ASSession& session) {
  const std::string name = session.imp<rdbms::ODBCSessionImp>().node();
  for (int i = 1; i <= cluster().nodes(); ++i)
    if (name == cluster().host + ":" + cluster().ports.at(static_cast<std::size_t>(i - 1)))
      return i;
  return 0;
}

// The first column of the first row of `sql`, as text ("no row" when there is none).
inline std::string scalar(const rdbms::ASSession& session, const std::string& sql) {
  rdbms::ASCursor cursor = session.toPlain().cursor(sql, {});
  cursor.execute();
  if (!cursor.Fetch())
    return "no row";
  rdbms::base_buffer value = cursor[0];
  if (value.IsNull())
    return "NULL";
  if (value.getRDBMSType() == rdbms::DB_VARCHAR)
    return rdbms::DBVStr(value).value();
  std::ostringstream printed;
  printed << value;
  return printed.str();
}

} // namespace dorvan_test
