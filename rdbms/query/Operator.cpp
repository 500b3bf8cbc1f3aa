#include "rdbms/query/Operator.h"

#include "rdbms/core/Error.h"

#include <ostream>

namespace rdbms {

namespace {

// Indexed by code; null where a code has no text.
const char* const operatorTexts[] = {nullptr, "and",     "or",  "<",  "<=",   ">",     ">=",   "=",
                                     "<>",    nullptr,   "*",   "/",  "+",    "-",     "&",    "^",
                                     "|",     "is null", "not", "in", "like", nullptr, nullptr};

} // namespace

const char* operatorText(Operator op) {
  const int code = static_cast<int>(op);
  const int count = static_cast<int>(sizeof operatorTexts / sizeof operatorTexts[0]);
  // A node whose code has no text would print as malformed SQL, so every such
  // code fails here, OP_NONE and OP_END included.
  if (code < 0 || code >= count || !operatorTexts[code])
    processError(RDBMS_GENERAL_ERROR, "[Operator::toStream]: unsupported operator code.");
  return operatorTexts[code];
}

std::ostream& operator<<(std::ostream& out, const Operator& op) { return out << operatorText(op); }

} // namespace rdbms
