#include "rdbms/odbc/ConnectionString.h"

#include <cctype>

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

} // namespace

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
  out += key;
  out += '=';
  out += connectionStringValue(value);
  out += ';';
}

} // namespace rdbms
