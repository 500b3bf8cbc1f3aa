#pragma once
// SET items of UPDATE statements: a column and the expression whose value it takes.

#include "rdbms/platform/Export.h"
#include "rdbms/query/ASExpression.h"
#include "rdbms/schema/ASAttribute.h"

namespace rdbms {

class DORVAN_API ASSetterImp : public Reference {
public:
  ASSetterImp(const ASAttribute& attribute, const ASExpression& expression)
      : attribute(attribute), expression(expression) {}

  ASAttribute attribute;
  ASExpression expression;
};

class DORVAN_API ASSetter {
public:
  ASSetter(const ASAttribute& attribute, const ASExpression& expression)
      : imp_(new ASSetterImp(attribute, expression)) {}

  ASAttribute attrubute() const { return imp_->attribute; }
  ASExpression expression() const { return imp_->expression; }

private:
  CountedRef<ASSetterImp> imp_;
};

} // namespace rdbms
