#pragma once
// Internal: what a query part refers to through sub-selects, derived-table
// columns, FROM items and joins. Queries share their parts by counted handles,
// so a query that reaches itself would never be freed and would print without
// end; the query setters and the printer use this to refuse such a query.

#include "rdbms/query/ASExpression.h"
#include "rdbms/query/JoinedTable.h"

namespace rdbms {

class ASProjectImp;
class ASUnionProjectImp;

namespace detail {

// Whether `from` reaches the project or union `target`. Each part is looked at
// once, so shared parts cost nothing extra, and the walk keeps its own stack,
// so deep trees do not exhaust the thread's.
bool reaches(const ASExpression& from, const Reference& target);
bool reaches(const JoinedTable& from, const Reference& target);
bool reaches(const ASProjectImp& from, const Reference& target);

// The message of the failure when a query would refer to itself.
extern const char* const selfReferenceMessage;

} // namespace detail
} // namespace rdbms
