/*
 * Parses a "Host" setting into server nodes and keeps the order in which connections try them.
 * parseHostList splits the value on commas, trims each item and hands it to parseServer, which
 * separates host from port by bracket and colon rules and fails through badList with the whole
 * list in the message. NodeSelector guards a rotating start index and each node's last failure
 * time with one mutex: connectOrder reads both, and failed and succeeded set or clear the failure
 * times.
 */
#include "rdbms/odbc/ServerNodes.h"

#include "rdbms/core/Error.h"

#include <algorithm>
#include <cctype>

namespace rdbms {

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin]))
    ++begin;
  while (end > begin && isBlank(text[end - 1]))
    --end;
  return text.substr(begin, end - begin);
}

[[noreturn]] void badList(const std::string& list, const std::string& why) {
  processError(RDBMS_GENERAL_ERROR, "[ServerNodes]: \"Host\" " + why + ": " + list);
}

// At most five digits keeps stol in range; "65536" passes the digit test but not the range check,
// and "0" fails too.
bool isPort(const std::string& text) {
  if (text.empty() || text.size() > 5)
    return false;
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  const long value = std::stol(text);
  return value >= 1 && value <= 65535;
}

ServerNode parseServer(const std::string& item, const std::string& list) {
  ServerNode node;
  std::string port;
  bool hasPort = false;
  // "[::1]:3306" gives host "::1" and port "3306"; "[::1]" alone leaves the port unset.
  if (!item.empty() && item.front() == '[') {
    const std::size_t close = item.find(']');
    if (close == std::string::npos)
      badList(list, "has an address whose bracket never closes");
    node.host = item.substr(1, close - 1);
    const std::string rest = item.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':')
        badList(list, "has text after a bracketed address");
      hasPort = true;
      port = rest.substr(1);
    }
  } else {
    // "db1:5432" splits into "db1" and "5432", while "::1" has a second colon and stays whole as
    // the host.
    const std::size_t colon = item.find(':');
    // Two colons or more without brackets: an IPv6 address, with no port.
    if (colon != std::string::npos && item.find(':', colon + 1) == std::string::npos) {
      node.host = item.substr(0, colon);
      hasPort = true;
      port = item.substr(colon + 1);
    } else {
      node.host = item;
    }
  }
  // "[]" or ":80" leave an empty host and are refused.
  if (node.host.empty())
    badList(list, "names a server without a host");
  if (hasPort && !isPort(port))
    badList(list, "gives a port that is not a number from 1 to 65535");
  node.port = port;
  return node;
}

} // namespace

std::string ServerNode::name() const {
  if (port.empty())
    return host;
  // A colon in the host means an IPv6 address, bracketed so its port stays separable, as
  // parseServer reads it back.
  if (host.find(':') != std::string::npos)
    return "[" + host + "]:" + port;
  return host + ":" + port;
}

bool isHostList(const std::string& value) { return value.find(',') != std::string::npos; }

std::vector<ServerNode> parseHostList(const std::string& value) {
  if (!isHostList(value)) {
    // One server keeps its text, unless it ends in a valid port: a host with
    // a port never reached a server when the text went to the driver whole.
    try {
      // Any parse failure, a missing port, or blanks around the host (" db1:5432" gives host "
      // db1") fall back to the whole text as one host.
      const ServerNode node = parseServer(value, value);
      if (!node.port.empty() && node.host == trimmed(node.host))
        return {node};
    } catch (const ASError&) {
    }
    return {ServerNode{value, std::string()}};
  }
  std::vector<ServerNode> nodes;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = value.find(',', begin);
    const std::string item =
        trimmed(value.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
    // A trailing or doubled comma, as in "a,,b", yields an empty item and fails.
    if (item.empty())
      badList(value, "lists an empty server");
    nodes.push_back(parseServer(item, value));
    if (comma == std::string::npos)
      break;
    begin = comma + 1;
  }
  return nodes;
}

constexpr std::chrono::milliseconds NodeSelector::defaultSetBack;

NodeSelector::NodeSelector(std::vector<ServerNode> nodes, Order order, std::chrono::milliseconds setBack)
    : nodes_(std::move(nodes)), order_(order), setBack_(setBack), next_(0), failedAt_(nodes_.size()) {}

std::vector<std::size_t> NodeSelector::connectOrder() {
  const std::size_t n = nodes_.size();
  std::vector<std::size_t> order;
  order.reserve(n);
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t first = 0;
  if (order_ == SPREAD && n > 0) {
    // With 3 nodes and next_ 4, first is 1 and next_ becomes 2, so the counter stays below n + 1.
    first = next_ % n;
    next_ = first + 1;
  }
  const Clock::time_point now = Clock::now();
  std::vector<std::size_t> setBack;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (first + k) % n;
    // A node that failed under setBack_ ago goes to the tail; both groups keep the rotated order.
    const bool recentFailure = failedAt_[i] != Clock::time_point() && now - failedAt_[i] < setBack_;
    (recentFailure ? setBack : order).push_back(i);
  }
  order.insert(order.end(), setBack.begin(), setBack.end());
  return order;
}

void NodeSelector::failed(std::size_t node) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Unknown indexes are ignored rather than failing.
  if (node < failedAt_.size())
    failedAt_[node] = Clock::now();
}

void NodeSelector::succeeded(std::size_t node) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (node < failedAt_.size())
    failedAt_[node] = Clock::time_point();
}

NodeSelector::Order NodeSelector::parseOrder(const std::string& value) {
  std::string word = trimmed(value);
  std::transform(word.begin(), word.end(), word.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  if (word == "listed")
    return AS_LISTED;
  if (word == "spread")
    return SPREAD;
  processError(RDBMS_GENERAL_ERROR, "[ServerNodes]: \"HostOrder\" is \"listed\" or \"spread\", not \"" + value + "\".");
}

} // namespace rdbms
