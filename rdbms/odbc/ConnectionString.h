#pragma once
// Writing entries of an ODBC connection string. A value that could end its
// entry early or change how the rest of the string is read is written in
// braces, so a user name or password can never add or override keys.

#include "rdbms/core/Config.h"
#include "rdbms/odbc/ServerNodes.h"
#include "rdbms/platform/Export.h"

#include <string>

namespace rdbms {

// The value as an ODBC connection-string value: unchanged when it holds none of
// ';', '{', '}' and has no blank at either end; otherwise in braces, with every
// '}' doubled.
DORVAN_API std::string connectionStringValue(const std::string& value);

// Appends key=value; to `out`, the value written by connectionStringValue.
// Fails with "[ConnectionString]: the value of "<key>" holds a NUL byte, which
// would end the connection string." for a value the driver would cut there.
DORVAN_API void appendConnectionStringEntry(std::string& out, const std::string& key, const std::string& value);

// What log lines show instead of a password.
DORVAN_API extern const char* const connectionStringSecretMask;

// `text` (entries of a connection string) for a log line: the value of every
// entry whose key names a secret, in any letter case, replaced by
// connectionStringSecretMask: a key that contains PWD or PASSW (PWD,
// PASSWORD, TLSKEYPWD, PASSWORD2, ...), PASSPHRASE or SECRET. A braced value is
// masked whole, '}}' inside it included.
DORVAN_API std::string maskConnectionStringPasswords(const std::string& text);

// `text` with the value of every entry replaced by connectionStringSecretMask,
// whatever its key.
DORVAN_API std::string maskConnectionStringValues(const std::string& text);

// Writes the entries of a connection string, one operation per configuration
// key; a backend supplies its user and password keys and its driver's name.
class DORVAN_API ConnectionStringBuilder {
public:
  virtual ~ConnectionStringBuilder();

  // "DSN", "Server", "Driver" (driverName() when `value` is empty) and "Database".
  virtual void dsn(const std::string& value);
  virtual void host(const std::string& value);
  virtual void driver(const std::string& value);
  virtual void database(const std::string& value);
  virtual void user(const std::string& value) = 0;
  virtual void password(const std::string& value) = 0;
  // Fixed entries of the backend; none by default.
  virtual void options();
  virtual std::string driverName() const = 0;

  // Appends key=value; the value is braced when it could end its entry early.
  void append(const std::string& key, const std::string& value);

  const std::string& connectionString() const { return connectionString_; }
  void clear() { connectionString_.clear(); }

private:
  std::string connectionString_;
};

// A connection string, and the same string as log lines show it.
struct ConnectionString {
  std::string text;
  // The value written by the builder's password(), whatever its key, and of
  // every entry whose key names a secret (see maskConnectionStringPasswords)
  // replaced by asterisks.
  std::string logged;
};

// The connection string for the configuration's "DSN", "Database", "Host",
// "Driver" (written only with "Host"), "UserName", "Password" (or the first
// line of the file "PasswordFile" names, read at each connect) and "ConnStr"
// (appended unchanged). Fails, naming the key, when one of these values holds
// a NUL byte, which would end the string early.
DORVAN_API ConnectionString buildConnectionString(const Config& config, ConnectionStringBuilder& builder);
// The same for one server of a "Host" list: its host instead of the list, and
// its port, when the list gives one, as a PORT entry after the "ConnStr" text
// (the driver takes the last PORT, so the node's own port wins over a default
// port given there).
DORVAN_API ConnectionString buildConnectionString(const Config& config, ConnectionStringBuilder& builder,
                                                  const ServerNode& node);

} // namespace rdbms
