/*
 * Builds a Config from maps or from key=value command-line arguments. Values are read back as
 * optional strings, as "on" flags, or as checked time-out seconds, whose bad values are reported
 * through processError.
 */
#include "rdbms/core/Config.h"

#include "rdbms/core/Error.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <cctype>

namespace rdbms {

Config::Config(const Params& p, const Meta& m) : params(p), meta(m) {}

Config::Config(unsigned int argc, char** argv) {
  for (unsigned int i = 1; i < argc; ++i) {
    if (!argv || !argv[i])
      continue;
    const std::string arg(argv[i]);
    const auto eq = arg.find('=');
    if (eq == std::string::npos)
      continue;
    // Splits at the first '=', so "a=b=c" stores key "a" with value "b=c".
    params[arg.substr(0, eq)] = arg.substr(eq + 1);
  }
}

boost::optional<std::string> Config::get(const std::string& key) const {
  auto it = params.find(key);
  if (it == params.end())
    return boost::none;
  return it->second;
}

bool Config::get(const std::string& key, bool) const {
  auto value = get(key);
  if (!value)
    return false;
  std::string v = boost::algorithm::trim_copy(*value);
  boost::algorithm::to_lower(v);
  return v == "on";
}

unsigned int timeoutSeconds(const Config& config, const std::string& key, unsigned int fallback,
                            const std::string& owner) {
  const boost::optional<std::string> value = config.get(key);
  if (!value)
    return fallback;
  std::string digits = *value;
  while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back())))
    digits.pop_back();
  while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.front())))
    digits.erase(digits.begin());
  // Allowing at most five digits keeps stoul from overflowing or throwing; "99999" passes this
  // test but fails the maximum check below, while " 300 " trims to "300" and returns 300.
  const bool number =
      !digits.empty() && digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string::npos;
  if (!number || std::stoul(digits) > maximumTimeoutSeconds)
    processError(RDBMS_GENERAL_ERROR, "[" + owner + "]: \"" + key + "\" is a number of seconds from 0 to " +
                                          std::to_string(maximumTimeoutSeconds) + ", not \"" + *value + "\".");
  // Only reached for a valid number, since processError never returns.
  return static_cast<unsigned int>(std::stoul(digits));
}

} // namespace rdbms
