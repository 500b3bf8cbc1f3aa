#include "rdbms/core/Config.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>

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

} // namespace rdbms
