#pragma once
// The node classes of expression trees. Visitors (rdbms/sql) tell them apart
// through their overloads; child accessors return references so that the FROM
// collector can set rewritten children into the copies it makes.
//
// Sub-select nodes (SelectorExpressionImp, UnionSelectorExpressionImp) are
// declared with the projections they hold.

#include "rdbms/platform/Export.h"
#include "rdbms/query/ASExpression.h"
#include "rdbms/query/JoinedTable.h"
#include "rdbms/schema/ASAttribute.h"

#include <iosfwd>
#include <map>
#include <string>

namespace rdbms {

// The empty expression: no condition, no value.
class DORVAN_API EmptyExpressionImp : public ExpressionImp {
public:
  EmptyExpressionImp();
  ExpressionImp* clone(bool autoFrom) const override;
  ASExpression visit(ExpressionVisitor& visitor) override;
  // Writes nothing.
  virtual void toStream(std::ostream& out, const ASDatabaseImp& database) const;

private:
  EmptyExpressionImp(const EmptyExpressionImp& source, bool autoFrom) : ExpressionImp(source, autoFrom) {}
};

// A parameter; its value is the binding.
class DORVAN_API BufferExpressionImp : public ExpressionImp {
public:
  explicit BufferExpressionImp(const base_buffer& value);
  ExpressionImp* clone(bool autoFrom) const override;
  ASExpression visit(ExpressionVisitor& visitor) override;

private:
  BufferExpressionImp(const BufferExpressionImp& source, bool autoFrom) : ExpressionImp(source, autoFrom) {}
};

// A column of a table value; fetched into the column handle's buffer.
class DORVAN_API ColumnExpressionImp : public ExpressionImp {
public:
  explicit ColumnExpressionImp(const ASAttribute& attribute);
  ExpressionImp* clone(bool autoFrom) const override;
  ASExpression visit(ExpressionVisitor& visitor) override;

  const ASAttribute& attribute() const { return attribute_; }

private:
  ColumnExpressionImp(const ColumnExpressionImp& source, bool autoFrom);

  ASAttribute attribute_;
};

// All columns of a table value.
class DORVAN_API TableExpressionImp : public ExpressionImp {
public:
  explicit TableExpressionImp(const ASDomain& table);
  ExpressionImp* clone(bool autoFrom) const override;
  ASExpression visit(ExpressionVisitor& visitor) override;

  const ASDomain& table() const { return table_; }

private:
  TableExpressionImp(const TableExpressionImp& source, bool autoFrom);

  ASDomain table_;
};

// A column of a derived table (or other FROM item), named by the item's alias
// and the column name.
class DORVAN_API ColumnNameExpressionImp : public ExpressionImp {
public:
  ColumnNameExpressionImp(const std::string& tableAlias, const std::string& columnName, const JoinedTable& source);
  ExpressionImp* clone(bool autoFrom) const override;
  ASExpression visit(ExpressionVisitor& visitor) override;

  const std::string& tableAlias() const { return tableAlias_; }
  const std::string& columnName() const { return columnName_; }
  const JoinedTable& source() const { return source_; }

private:
  ColumnNameExpressionImp(const ColumnNameExpressionImp& source, bool autoFrom);

  std::string tableAlias_;
  std::string columnName_;
  JoinedTable source_;
};

class DORVAN_API BinaryExpressionImp : public ExpressionImp {
public:
  BinaryExpressionImp(const ASExpression& left, Operator op, const ASExpression& right);
  ExpressionImp* clone(bool autoFrom) const override;
  ASExpression visit(ExpressionVisitor& visitor) override;

  ASExpression& left() { return left_; }
  const ASExpression& left() const { return left_; }
  ASExpression& right() { return right_; }
  const ASExpression& right() const { return right_; }

protected:
  BinaryExpressionImp(const BinaryExpressionImp& source, bool autoFrom);

private:
  ASExpression left_;
  ASExpression right_;
};

// Two arguments of a function, printed "left, right" (a longer list nests in
// `right`). Its code is OP_NONE; it is visited as a binary node, so every
// visitor reaches both arguments.
class DORVAN_API ArgumentListExpressionImp : public BinaryExpressionImp {
public:
  ArgumentListExpressionImp(const ASExpression& left, const ASExpression& right)
      : BinaryExpressionImp(left, OP_NONE, right) {}
  ExpressionImp* clone(bool autoFrom) const override;

private:
  ArgumentListExpressionImp(const ArgumentListExpressionImp& source, bool autoFrom)
      : BinaryExpressionImp(source, autoFrom) {}
};

class DORVAN_API UnaryExpressionImp : public ExpressionImp {
public:
  UnaryExpressionImp(const ASExpression& operand, Operator op);
  ExpressionImp* clone(bool autoFrom) const override;
  ASExpression visit(ExpressionVisitor& visitor) override;

  ASExpression& operand() { return operand_; }
  const ASExpression& operand() const { return operand_; }

protected:
  UnaryExpressionImp(const UnaryExpressionImp& source, bool autoFrom);

private:
  ASExpression operand_;
};

// "operand is null".
class DORVAN_API IsNullExpressionImp : public UnaryExpressionImp {
public:
  explicit IsNullExpressionImp(const ASExpression& operand) : UnaryExpressionImp(operand, OP_IS_NULL) {}
  ExpressionImp* clone(bool autoFrom) const override;
  ASExpression visit(ExpressionVisitor& visitor) override;

private:
  IsNullExpressionImp(const IsNullExpressionImp& source, bool autoFrom) : UnaryExpressionImp(source, autoFrom) {}
};

// "subject between low and high".
class DORVAN_API BetweenExpressionImp : public ExpressionImp {
public:
  BetweenExpressionImp(const ASExpression& subject, const ASExpression& low, const ASExpression& high);
  ExpressionImp* clone(bool autoFrom) const override;
  ASExpression visit(ExpressionVisitor& visitor) override;

  ASExpression& subject() { return subject_; }
  const ASExpression& subject() const { return subject_; }
  ASExpression& low() { return low_; }
  const ASExpression& low() const { return low_; }
  ASExpression& high() { return high_; }
  const ASExpression& high() const { return high_; }

private:
  BetweenExpressionImp(const BetweenExpressionImp& source, bool autoFrom);

  ASExpression subject_;
  ASExpression low_;
  ASExpression high_;
};

// A function of one argument. The name holds the opening text including the
// parenthesis ("upper("); the printer writes the closing one.
class DORVAN_API FunctionExpression1Imp : public ExpressionImp {
public:
  FunctionExpression1Imp(const std::string& name, const ASExpression& argument);
  ExpressionImp* clone(bool autoFrom) const override;
  ASExpression visit(ExpressionVisitor& visitor) override;

  const std::string& name() const { return name_; }
  ASExpression& argument() { return argument_; }
  const ASExpression& argument() const { return argument_; }

protected:
  FunctionExpression1Imp(const FunctionExpression1Imp& source, bool autoFrom);

private:
  std::string name_;
  ASExpression argument_;
};

// An aggregate function; its presence makes the printer group by the plain columns.
class DORVAN_API AggregateFunctionExpression1Imp : public FunctionExpression1Imp {
public:
  AggregateFunctionExpression1Imp(const std::string& name, const ASExpression& argument)
      : FunctionExpression1Imp(name, argument) {}
  ExpressionImp* clone(bool autoFrom) const override;
  ASExpression visit(ExpressionVisitor& visitor) override;

private:
  AggregateFunctionExpression1Imp(const AggregateFunctionExpression1Imp& source, bool autoFrom)
      : FunctionExpression1Imp(source, autoFrom) {}
};

// A vendor outer-join condition: `attribute` is a column of the optional table.
// The FROM collector takes these out of WHERE and HAVING and prints them as
// LEFT JOINs, recording in condTables the tables the condition refers to.
class DORVAN_API OrbSpecificJoinExpressionImp : public ExpressionImp {
public:
  // condition = (e, code, column of attribute): the expression on the left,
  // the optional table's column on the right.
  OrbSpecificJoinExpressionImp(const ASAttribute& attribute, const ASExpression& e, Operator code);
  ExpressionImp* clone(bool autoFrom) const override;
  ASExpression visit(ExpressionVisitor& visitor) override;

  const ASAttribute& attribute() const { return attribute_; }
  ASExpression& condition() { return condition_; }
  const ASExpression& condition() const { return condition_; }
  std::map<std::string, JoinedTable>& condTables() { return condTables_; }
  const std::map<std::string, JoinedTable>& condTables() const { return condTables_; }

private:
  OrbSpecificJoinExpressionImp(const OrbSpecificJoinExpressionImp& source, bool autoFrom);

  ASAttribute attribute_;
  ASExpression condition_;
  std::map<std::string, JoinedTable> condTables_;
};

// The handle of an outer-join node, as kept per optional table while printing.
class DORVAN_API OrbJoinExpression {
public:
  explicit OrbJoinExpression(OrbSpecificJoinExpressionImp& node) : imp_(node) {}

  OrbSpecificJoinExpressionImp& imp() const { return *imp_; }
  OrbSpecificJoinExpressionImp* operator->() const { return imp_; }

private:
  CountedRef<OrbSpecificJoinExpressionImp> imp_;
};

} // namespace rdbms
