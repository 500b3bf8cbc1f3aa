#pragma once
// The quote around identifiers in SQL text: the double quote in the core
// printer, the backquote in the MySQL backend.

#include "rdbms/platform/Export.h"
#include <iosfwd>
#include <string>

namespace rdbms {

// Writes quote + name + quote, doubling every quote character inside the name
// so that a name cannot end its quotes early. `quote` is a one-character string.
DORVAN_API std::ostream& writeQuotedIdentifier(std::ostream& out, const char* quote, const std::string& name);

template <char Quote> class DORVAN_API IdentifierQouter {
public:
  // The quote character as a string.
  static const char q_[2];

  static std::ostream& write(std::ostream& out, const std::string& name) {
    return writeQuotedIdentifier(out, q_, name);
  }
};

template <char Quote> const char IdentifierQouter<Quote>::q_[2] = {Quote, '\0'};

// The core printer's quote lives in the core library.
extern template class IdentifierQouter<'"'>;

} // namespace rdbms
