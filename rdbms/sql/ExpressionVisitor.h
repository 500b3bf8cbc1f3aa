#pragma once
#include "rdbms/platform/Export.h"
// The visitor interface of expression trees and FROM items: one overload per
// node class. An expression overload returns the expression that takes the
// visited node's place (printers return the node itself; the FROM collector
// returns rewritten subtrees).

namespace rdbms {

class ASExpression;
class BetweenExpressionImp;
class BinaryExpressionImp;
class UnaryExpressionImp;
class IsNullExpressionImp;
class TableExpressionImp;
class ColumnExpressionImp;
class ColumnNameExpressionImp;
class BufferExpressionImp;
class EmptyExpressionImp;
class SelectorExpressionImp;
class UnionSelectorExpressionImp;
class FunctionExpression1Imp;
class AggregateFunctionExpression1Imp;
class OrbSpecificJoinExpressionImp;
class OrderByExpression;
class TableJoinedTableImp;
class SelectorJoinedTableImp;
class JoinJoinedTableImp;
class JoinImp;

class DORVAN_API ExpressionVisitor {
public:
  virtual ASExpression operator()(BetweenExpressionImp& node) = 0;
  virtual ASExpression operator()(BinaryExpressionImp& node) = 0;
  virtual ASExpression operator()(UnaryExpressionImp& node) = 0;
  virtual ASExpression operator()(IsNullExpressionImp& node) = 0;
  virtual ASExpression operator()(TableExpressionImp& node) = 0;
  virtual ASExpression operator()(ColumnExpressionImp& node) = 0;
  virtual ASExpression operator()(ColumnNameExpressionImp& node) = 0;
  virtual ASExpression operator()(BufferExpressionImp& node) = 0;
  virtual ASExpression operator()(EmptyExpressionImp& node) = 0;
  virtual ASExpression operator()(SelectorExpressionImp& node) = 0;
  virtual ASExpression operator()(UnionSelectorExpressionImp& node) = 0;
  virtual ASExpression operator()(FunctionExpression1Imp& node) = 0;
  virtual ASExpression operator()(AggregateFunctionExpression1Imp& node) = 0;
  virtual ASExpression operator()(OrbSpecificJoinExpressionImp& node) = 0;
  virtual void operator()(OrderByExpression& item) = 0;
  virtual void operator()(TableJoinedTableImp& item, bool forUpdate) = 0;
  virtual void operator()(SelectorJoinedTableImp& item, bool forUpdate) = 0;
  virtual void operator()(JoinJoinedTableImp& item, bool forUpdate) = 0;
  virtual void operator()(JoinImp& join, bool forUpdate) = 0;

protected:
  // Visitors are not deleted through this interface.
  ~ExpressionVisitor() = default;
};

} // namespace rdbms
