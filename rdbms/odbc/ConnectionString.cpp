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

bool isPasswordKey(const std::string& text, std::size_t begin, std::size_t end) {
  while (begin < end && isBlank(text[begin]))
    ++begin;
  while (end > begin && isBlank(text[end - 1]))
    --end;
  const std::string key = text.substr(begin, end - begin);
  auto equalsIgnoringCase = [&key](const char* word) {
    std::size_t i = 0;
    for (; word[i] != '\0'; ++i)
      if (i >= key.size() || std::tolower(static_cast<unsigned char>(key[i])) != word[i])
        return false;
    return i == key.size();
  };
  return equalsIgnoringCase("pwd") || equalsIgnoringCase("password");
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
    if (everyValue || isPasswordKey(text, at, equals))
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
  out += key;
  out += '=';
  out += connectionStringValue(value);
  out += ';';
}

} // namespace rdbms
