#include "rdbms/odbc/ConnectionString.h"

#include "rdbms/core/Error.h"
#include "rdbms/odbc/detail/ConfiguredPassword.h"

#include <boost/optional.hpp>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace rdbms {

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool needsBraces(const std::string& value) {
  if (value.empty())
    return false;
  if (isBlank(value.front()) || isBlank(value.back()))
    return true;
  return value.find_first_of(";{}") != std::string::npos;
}

// Whether the key names a secret: a password (PWD, PASSWORD, and keys made of
// them such as TLSKEYPWD or PASSWORD2), a passphrase or a secret, in any letter case.
bool isSecretKey(const std::string& text, std::size_t begin, std::size_t end) {
  std::string key;
  for (std::size_t i = begin; i < end; ++i)
    if (!isBlank(text[i]))
      key += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  for (const char* word : {"pwd", "passw", "passphrase", "secret"})
    if (key.find(word) != std::string::npos)
      return true;
  return false;
}

// Where the value that starts at `begin` ends: at the next ';', or, for a
// braced value, at the first ';' after its closing brace ('}}' inside it is a
// brace of the value). A value whose brace never closes runs to the end.
std::size_t valueEnd(const std::string& text, std::size_t begin) {
  std::size_t at = begin;
  while (at < text.size() && isBlank(text[at]))
    ++at;
  if (at < text.size() && text[at] == '{') {
    for (++at; at < text.size(); ++at) {
      if (text[at] != '}')
        continue;
      if (at + 1 < text.size() && text[at + 1] == '}') {
        ++at;
        continue;
      }
      break;
    }
    if (at >= text.size())
      return text.size();
  }
  const std::size_t semicolon = text.find(';', at);
  return semicolon == std::string::npos ? text.size() : semicolon;
}

std::string maskValues(const std::string& text, bool everyValue) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t equals = text.find('=', at);
    const std::size_t semicolon = text.find(';', at);
    if (equals == std::string::npos || (semicolon != std::string::npos && semicolon < equals)) {
      // Text without a key=value form: there is no value to mask.
      const std::size_t end = semicolon == std::string::npos ? text.size() : semicolon + 1;
      out.append(text, at, end - at);
      at = end;
      continue;
    }
    out.append(text, at, equals + 1 - at);
    const std::size_t end = valueEnd(text, equals + 1);
    if (everyValue || isSecretKey(text, at, equals))
      out += connectionStringSecretMask;
    else
      out.append(text, equals + 1, end - equals - 1);
    if (end < text.size())
      out += ';';
    at = end + 1;
  }
  return out;
}

} // namespace

const char* const connectionStringSecretMask = "********";

std::string maskConnectionStringPasswords(const std::string& text) { return maskValues(text, false); }

std::string maskConnectionStringValues(const std::string& text) { return maskValues(text, true); }

std::string connectionStringValue(const std::string& value) {
  if (!needsBraces(value))
    return value;
  std::string braced;
  braced.reserve(value.size() + 2);
  braced += '{';
  for (char c : value) {
    braced += c;
    if (c == '}')
      braced += '}';
  }
  braced += '}';
  return braced;
}

void appendConnectionStringEntry(std::string& out, const std::string& key, const std::string& value) {
  // The driver reads the string only up to a NUL byte: the entries after it would be lost.
  if (value.find('\0') != std::string::npos)
    processError(RDBMS_GENERAL_ERROR, "[ConnectionString]: the value of \"" + key +
                                          "\" holds a NUL byte, which would end the connection string.");
  out += key;
  out += '=';
  out += connectionStringValue(value);
  out += ';';
}

// ---- ConnectionStringBuilder

ConnectionStringBuilder::~ConnectionStringBuilder() = default;

void ConnectionStringBuilder::dsn(const std::string& value) { append("DSN", value); }

void ConnectionStringBuilder::host(const std::string& value) { append("Server", value); }

void ConnectionStringBuilder::driver(const std::string& value) {
  append("Driver", value.empty() ? driverName() : value);
}

void ConnectionStringBuilder::database(const std::string& value) { append("Database", value); }

void ConnectionStringBuilder::options() {}

void ConnectionStringBuilder::append(const std::string& key, const std::string& value) {
  appendConnectionStringEntry(connectionString_, key, value);
}

namespace detail {

boost::optional<std::string> configuredPassword(const Config& config) {
  const boost::optional<std::string> given = config.get("Password");
  const boost::optional<std::string> file = config.get("PasswordFile");
  if (!file)
    return given;
  if (given)
    processError(RDBMS_GENERAL_ERROR, "[RDBMS]: \"Password\" and \"PasswordFile\" are both given; give one of them.");
  const std::string named = "[RDBMS]: the password file \"" + *file + "\" named by \"PasswordFile\" ";
  std::ifstream in(*file, std::ios::binary);
  if (!in)
    processError(RDBMS_GENERAL_ERROR, named + "cannot be read: " + std::strerror(errno) + ".");
  std::string password;
  if (!std::getline(in, password))
    processError(RDBMS_GENERAL_ERROR, named + "is empty.");
  if (!password.empty() && password.back() == '\r')
    password.pop_back();
  if (password.find('\0') != std::string::npos)
    processError(RDBMS_GENERAL_ERROR, named + "holds a NUL byte.");
  return password;
}

} // namespace detail

namespace {

ConnectionString build(const Config& config, ConnectionStringBuilder& builder, const ServerNode* node) {
  // The driver reads the string only up to a NUL byte: the entries after it
  // (a user's TLS options, say) would be lost without a word.
  for (const char* key : {"DSN", "Database", "Host", "Driver", "UserName", "Password", "ConnStr"}) {
    const auto value = config.get(key);
    if (value && value->find('\0') != std::string::npos)
      processError(RDBMS_GENERAL_ERROR, std::string("[ODBCSessionImp]: the configuration value \"") + key +
                                            "\" holds a NUL byte, which would end the connection string.");
  }
  builder.clear();
  config.use("DSN", [&](const std::string& value) { builder.dsn(value); });
  config.use("Database", [&](const std::string& value) { builder.database(value); });
  config.use("Host", [&](const std::string& value) {
    builder.host(node ? node->host : value);
    // Without a host the driver comes from the DSN or from "ConnStr".
    builder.driver(config.get("Driver").value_or(std::string()));
  });
  config.use("UserName", [&](const std::string& value) { builder.user(value); });
  // Whatever key the backend writes the password under, the entries it
  // appends here are the password's.
  std::size_t passwordBegin = builder.connectionString().size();
  std::size_t passwordEnd = passwordBegin;
  if (const boost::optional<std::string> password = detail::configuredPassword(config)) {
    passwordBegin = builder.connectionString().size();
    builder.password(*password);
    passwordEnd = builder.connectionString().size();
  }
  builder.options();

  const std::string& built = builder.connectionString();
  const std::string connStr = config.get("ConnStr").value_or(std::string());
  ConnectionString result;
  result.text = built + connStr;
  result.logged = maskConnectionStringPasswords(built.substr(0, passwordBegin)) +
                  maskConnectionStringValues(built.substr(passwordBegin, passwordEnd - passwordBegin)) +
                  maskConnectionStringPasswords(built.substr(passwordEnd)) + maskConnectionStringPasswords(connStr);
  if (node && !node->port.empty()) {
    std::string port;
    // Text of "ConnStr" that does not end its last entry would swallow the key.
    if (!connStr.empty() && connStr.back() != ';')
      port += ';';
    appendConnectionStringEntry(port, "PORT", node->port);
    result.text += port;
    result.logged += port;
  }
  return result;
}

} // namespace

ConnectionString buildConnectionString(const Config& config, ConnectionStringBuilder& builder) {
  return build(config, builder, nullptr);
}

ConnectionString buildConnectionString(const Config& config, ConnectionStringBuilder& builder, const ServerNode& node) {
  return build(config, builder, &node);
}

} // namespace rdbms
