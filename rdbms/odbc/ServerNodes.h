#pragma once
// The servers a database may connect to when its "Host" setting lists several
// (the nodes of a cluster, say): the list as configured, and the order in
// which a new connection tries them. A node that has just refused a
// connection or was found not ready is tried after the others for a while, so
// new sessions do not queue up behind it.

#include "rdbms/platform/Export.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace rdbms {

// One server of a "Host" list.
struct DORVAN_API ServerNode {
  std::string host;
  // Empty when the list gives none: the driver's default, or a PORT of "ConnStr".
  std::string port;

  // As the list wrote it: host, host:port, or [address]:port for an IPv6 address.
  std::string name() const;
};

// Reads a "Host" list: servers separated by commas, each a host name or
// address with an optional ":port"; an IPv6 address with a port is written in
// brackets ([::1]:3306), a bare one takes no port. Blanks around each server
// are ignored. Fails (naming the list) on an empty server or a port that is not
// a number from 1 to 65535. A value without a comma is one server: taken
// unchanged, as it always was, unless it ends in a valid ":port".
DORVAN_API std::vector<ServerNode> parseHostList(const std::string& value);

// Whether "Host" names several servers.
DORVAN_API bool isHostList(const std::string& value);

// The order in which new connections try the nodes. Thread-safe: every session
// of a database shares one.
class DORVAN_API NodeSelector {
public:
  enum Order {
    // Always the first node that works, in the order of the list.
    AS_LISTED,
    // Each new connection starts one node further along the list, so sessions
    // spread evenly over the nodes that work.
    SPREAD
  };

  // How long a node that failed is tried after the others.
  static constexpr std::chrono::milliseconds defaultSetBack{5000};

  NodeSelector(std::vector<ServerNode> nodes, Order order,
               std::chrono::milliseconds setBack = std::chrono::milliseconds(defaultSetBack));

  const std::vector<ServerNode>& nodes() const { return nodes_; }
  Order order() const { return order_; }

  // Indexes into nodes(), in the order the next connection tries them: the
  // nodes that have not failed recently first, then the others; within each
  // group, as the order says.
  std::vector<std::size_t> connectOrder();
  // Node `node` refused a connection, lost one, or was not ready.
  void failed(std::size_t node);
  // Node `node` accepted a connection and is ready.
  void succeeded(std::size_t node);

  // "listed" or "spread", in any letter case with blanks around; fails on anything else.
  static Order parseOrder(const std::string& value);

private:
  using Clock = std::chrono::steady_clock;

  const std::vector<ServerNode> nodes_;
  const Order order_;
  const std::chrono::milliseconds setBack_;
  std::mutex mutex_;
  std::size_t next_;
  // When each node last failed; the epoch when it has not failed since it last worked.
  std::vector<Clock::time_point> failedAt_;
};

} // namespace rdbms
