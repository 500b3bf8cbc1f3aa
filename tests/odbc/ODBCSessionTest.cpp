// What the ODBC session and cursor write to log lines: connection strings with
// their passwords masked, and fetched rows with encrypted values masked.

#include "rdbms/odbc/backend/ODBCCursor.h"
#include "rdbms/rdbms.h"
#include "tests/support/XorEncrypter.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace rdbms;

namespace {

TEST(ConnectionStringMasks, HideSecretEntriesOnly) {
  struct Case {
    const char* text;
    const char* masked;
  } cases[] = {
      {"", ""},
      {"DSN=x;UID=u;PWD=p;", "DSN=x;UID=u;PWD=********;"},
      {"pwd=p", "pwd=********"},
      {"Password={p;w}};UID=x};UID=u", "Password=********;UID=u"},
      {" PassWord =p;PWDX=q;XPWD=r;", " PassWord =********;PWDX=********;XPWD=********;"},
      // Every key that names a password or another secret, in any letter case.
      {"TLSKEYPWD=k;tlsKeyPwd={a;b};SSLKEY=/etc/key.pem;UID=u",
       "TLSKEYPWD=********;tlsKeyPwd=********;SSLKEY=/etc/key.pem;UID=u"},
      {"PASSWD=a;Password2=b;Passphrase=c;client_secret=d;Server=s",
       "PASSWD=********;Password2=********;Passphrase=********;client_secret=********;Server=s"},
      {"PWD={never closed;UID=u", "PWD=********"},
      {"PWD=;UID=u", "PWD=********;UID=u"},
      {"no entry;PWD=p", "no entry;PWD=********"},
      {"UID={a=b;PWD=c};PWD=d", "UID={a=b;PWD=c};PWD=********"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(maskConnectionStringPasswords(c.text), c.masked) << c.text;
}

TEST(ConnectionStringMasks, CanHideEveryValue) {
  EXPECT_EQ(maskConnectionStringValues("secret=a;pass={b;c}}};"), "secret=********;pass=********;");
  EXPECT_EQ(maskConnectionStringValues(""), "");
}

TEST(BufferVectorPrinter, ShowsEncryptedValuesOnlyAsAsterisks) {
  dorvan_test::XorEncrypter encrypter;
  DBVStr secret(20, &encrypter);
  secret = "my secret";
  std::vector<base_buffer> row{Buffer_t<int, int>(7), DBVStr(std::string("O'Brien")), secret, Buffer_t<int, int>()};
  std::ostringstream out;
  out << BufferVectorPrinter{row};
  EXPECT_EQ(out.str(), "7, 'O'Brien', ********, <NULL>");
}

} // namespace
