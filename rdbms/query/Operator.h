#pragma once
// Operator codes of expression nodes and their SQL text.

#include "rdbms/platform/Export.h"
#include <iosfwd>

namespace rdbms {

// A fixed 32-bit type, so that any code a caller casts in (even one without a
// name) is a valid value, and the printer's check on unknown codes is defined.
enum Operator : int {
  OP_NONE = 0, // leaf nodes
  OP_AND = 1,
  OP_OR = 2,
  OP_LT = 3,
  OP_LE = 4,
  OP_GT = 5,
  OP_GE = 6,
  OP_EQ = 7,
  OP_NE = 8,
  OP_BETWEEN = 9,
  OP_MUL = 10,
  OP_DIV = 11,
  OP_ADD = 12,
  OP_SUB = 13,
  OP_BITAND = 14,
  OP_BITXOR = 15,
  OP_BITOR = 16,
  OP_IS_NULL = 17,
  OP_NOT = 18,
  OP_IN = 19,
  OP_LIKE = 20,
  OP_EMPTY = 21, // the empty expression
  OP_END = 22    // one past the last code; no node uses it
};

// Writes the operator's SQL text, lower case and without surrounding blanks
// ("and", "<=", "is null", ...). Codes without text fail with
// "[Operator::toStream]: unsupported operator code.".
DORVAN_API std::ostream& operator<<(std::ostream& out, const Operator& op);
// The same text as a string; fails as operator<< does.
DORVAN_API const char* operatorText(Operator op);

} // namespace rdbms
