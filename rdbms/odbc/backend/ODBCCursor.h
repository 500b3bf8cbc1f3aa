#pragma once
// The cursor of every ODBC backend. It runs a query object, printed by a
// printer the backend supplies, or fixed SQL text with a parameter list; binds
// the result columns to buffers and delivers rows one at a time; and serves
// the ODBC catalogue calls. An unchanged query on an unchanged connection is
// executed again without printing, preparing or binding.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/platform/Export.h"
#include "rdbms/db/ASCursor.h"
#include "rdbms/odbc/STMTHandle.h"
#include "rdbms/sql/ODBCExpressionPrintingVisitor.h"

#include <iosfwd>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace rdbms {

class ODBCExpressionPrintingVisitor;
class ODBCSessionImp;

// Hands out the backend's printer for one statement.
class DORVAN_API ODBCExpressionPrintingVisitorFactoryBase {
public:
  virtual ~ODBCExpressionPrintingVisitorFactoryBase();
  // A new top-level printer (depth 0) writing to `out`, appending marker
  // buffers to `params` and collecting into `collected`; the caller deletes it.
  virtual ODBCExpressionPrintingVisitor* create(std::ostream& out, std::list<base_buffer>& params,
                                                std::list<ASExpression>& collected) = 0;
};

class DORVAN_API ODBCCursorImp : public ASCursorImp {
public:
  using FactoryPtr = std::shared_ptr<ODBCExpressionPrintingVisitorFactoryBase>;

  // A query cursor: the application builds the query before executing it. The
  // cursor shares the ownership of `factory` (also when construction fails).
  ODBCCursorImp(ODBCSessionImp& session, ODBCExpressionPrintingVisitorFactoryBase* factory);
  ODBCCursorImp(ODBCSessionImp& session, const FactoryPtr& factory);
  // A text cursor: `sql` is prepared, `params` bound and the output buffers
  // made from the described result and bound, all at once.
  ODBCCursorImp(ODBCSessionImp& session, const std::string& sql, const std::list<base_buffer>& params,
                ODBCExpressionPrintingVisitorFactoryBase* factory);
  ODBCCursorImp(ODBCSessionImp& session, const std::string& sql, const std::list<base_buffer>& params,
                const FactoryPtr& factory);
  // A text cursor over `prepared`, a statement prepared for `sql` on the
  // session's connection whose parameters (`params`) and output buffers
  // (`outputs`, described as `columns`) are bound already: it is executed
  // without being prepared again.
  ODBCCursorImp(ODBCSessionImp& session, const std::string& sql, const STMTHandle& prepared,
                const std::list<base_buffer>& params, const std::vector<base_buffer>& outputs,
                const std::vector<ColumnDescription>& columns, const FactoryPtr& factory);
  ~ODBCCursorImp() override;

  // Slots 1 to 6 of the cursor.
  void execute(ASCursor::FetchType type) override;
  bool Fetch() override;
  void close() override;
  void sqlColumns(const std::string& catalog, const std::string& schema, const std::string& table,
                  const std::string& column) override;
  void sqlPrimaryKeys(const std::string& catalog, const std::string& schema, const std::string& table) override;
  void toStream(std::ostream& out, std::list<base_buffer>& params) const override;
  // Slot 7: runs in prepare() before the SQL text is generated; does nothing here.
  virtual void customPrepare();
  // Slot 8: the buffers that receive the rows of a query or text result.
  virtual std::vector<base_buffer>& getCustomBuffers();

  // Prints the query, prepares it and binds its parameters; the output
  // buffers become the select items' own buffers.
  void prepare();
  // The buffers that receive rows: the cursor's own while a catalogue result
  // is open, otherwise getCustomBuffers().
  std::vector<base_buffer>& getActualBuffers();
  void checkOrUpdateOutputBuffers(std::vector<base_buffer>& buffers);

  const STMTHandle& statement() const { return stmt; }
  const FactoryPtr& printerFactory() const { return factory; }

protected:
  STMTHandle stmt;
  // An executed result is open.
  bool open;
  // Rows go to getCustomBuffers(); false while a catalogue result is open.
  bool customBuffers;
  FactoryPtr factory;

private:
  // Prepares what the cursor runs (its SQL text, or else the printed query)
  // and binds its parameters.
  void prepareStatement();
  // Executes, marks the result open and the query as run.
  void executeStatement();
  // Runs `call`, a catalogue call on the statement, and opens its result,
  // read into the cursor's own buffers.
  template <class Call> void openCatalogue(Call call);

  ODBCSessionImp& odbcSession;
  // A text cursor runs its own SQL text, never the (empty) query.
  bool textCursor;
  std::string text;
  std::list<base_buffer> textParams;
  // The output buffers made for the text at construction.
  std::vector<base_buffer> textBuffers;
  // The statement no longer holds what was prepared for the cursor (a
  // catalogue call ran on it, or it is new after a re-initialisation).
  bool statementReplaced;
  // Fetch() has returned false for the open result.
  bool exhausted;
  // The values the prepared query text holds itself.
  InlineValues inlineValues;
  // Where prepare() prints the query.
  std::ostringstream sqlText;
};

} // namespace rdbms
