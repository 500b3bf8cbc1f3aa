#pragma once
// Writing entries of an ODBC connection string. A value that could end its
// entry early or change how the rest of the string is read is written in
// braces, so a user name or password can never add or override keys.

#include "rdbms/core/Export.h"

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

} // namespace rdbms
