#pragma once
// The key/value configuration a database is built from, plus the
// application's own column records per table.

#include "rdbms/platform/Export.h"
#include <boost/optional.hpp>

#include <map>
#include <string>

namespace rdbms {

struct OrbColumnMeta;

class DORVAN_API Config {
public:
  using Params = std::map<std::string, std::string>;
  using Meta = std::map<std::string, const OrbColumnMeta*>;

  Config() = default;
  Config(const Params& params, const Meta& meta);
  // Reads arguments of the form key=value; arguments without "=" are skipped
  // and the last occurrence of a key wins. argv[0] is never read.
  Config(unsigned int argc, char** argv);

  boost::optional<std::string> get(const std::string& key) const;
  // A flag is true only for "on", in any letter case, surrounding blanks ignored.
  bool get(const std::string& key, bool) const;

  template <class F> void use(const std::string& key, F f) const {
    auto it = params.find(key);
    if (it != params.end())
      f(it->second);
  }

  Params params;
  Meta meta;
};

// The number of seconds a time-out key holds, surrounding blanks ignored, or
// `fallback` when the key is absent. Anything but a whole number from 0 to
// maximumTimeoutSeconds is refused with a message naming `owner` and the key.
constexpr unsigned int maximumTimeoutSeconds = 86400;
DORVAN_API unsigned int timeoutSeconds(const Config& config, const std::string& key, unsigned int fallback,
                                       const std::string& owner);

} // namespace rdbms
