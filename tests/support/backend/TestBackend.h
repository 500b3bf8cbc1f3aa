#pragma once
// A backend for tests that records what the core asks of it instead of
// talking to a server. Built into the loadable test backend library and usable
// directly in test programs.
//
// For the conformance tests it also keeps the table conformance_items in
// memory: sessions see it through transactions of their own, plain-SQL
// cursors understand the texts of tests/conformance/ItemsTable.h, and
// query cursors evaluate simple queries over it (columns of the table, one
// comparison of a column with a parameter, ordering by columns), and the
// statement objects insert, update and delete its rows.

#include "rdbms/odbc/backend/ODBCDeleterImp.h"
#include "rdbms/odbc/backend/ODBCInserterImp.h"
#include "rdbms/odbc/backend/ODBCUpdaterImp.h"
#include "rdbms/rdbms.h"
#include "tests/conformance/ItemsTable.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace dorvan_test {

// The committed state of conformance_items, shared by the sessions of one database.
struct TestStore {
  using Items = std::map<int, std::string>;
  Items items = conformance::initialItems();
};

// What the test backend understands of conditions and values over
// conformance_items: columns of the table, parameters, comparisons of a
// column with a parameter, and "and".
namespace items {

using Row = std::pair<int, std::string>;

[[noreturn]] inline void unsupported(const std::string& what) {
  rdbms::processError(rdbms::RDBMS_GENERAL_ERROR, "[TestBackend]: unsupported: " + what);
}

// Whether `name` names `column` of conformance_items: the texts of the
// conformance tests write the columns in capitals, the table's records in
// lower case, and SQL compares the names without regard to case.
inline bool named(const std::string& name, const char* column) {
  return std::equal(name.begin(), name.end(), column, column + std::char_traits<char>::length(column),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); });
}

inline const rdbms::ColumnExpressionImp& column(const rdbms::ASExpression& e) {
  const auto* node = dynamic_cast<const rdbms::ColumnExpressionImp*>(&e.imp());
  if (!node || node->attribute().domain().Name() != conformance::itemsTable())
    unsupported("only columns of conformance_items");
  return *node;
}

// The value of a parameter.
inline const rdbms::base_buffer& parameter(const rdbms::ASExpression& e) {
  const auto* value = dynamic_cast<const rdbms::BufferExpressionImp*>(&e.imp());
  if (!value)
    unsupported("something else than a parameter");
  return value->binding();
}

inline int compare(const Row& row, const std::string& name, const rdbms::base_buffer& value) {
  if (items::named(name, "ID")) {
    const int v = rdbms::Buffer_t<int, int>(value).value();
    return row.first < v ? -1 : row.first > v ? 1 : 0;
  }
  return row.second.compare(rdbms::DBVStr(value).value());
}

inline bool holds(const Row& row, const rdbms::ASExpression& condition) {
  if (condition.isEmpty())
    return true;
  const auto* binary = dynamic_cast<const rdbms::BinaryExpressionImp*>(&condition.imp());
  if (!binary)
    unsupported("condition");
  if (binary->op() == rdbms::OP_AND)
    return holds(row, binary->left()) && holds(row, binary->right());
  const int c = compare(row, column(binary->left()).attribute().Name(), parameter(binary->right()));
  switch (binary->op()) {
  case rdbms::OP_EQ:
    return c == 0;
  case rdbms::OP_NE:
    return c != 0;
  case rdbms::OP_LT:
    return c < 0;
  case rdbms::OP_LE:
    return c <= 0;
  case rdbms::OP_GT:
    return c > 0;
  case rdbms::OP_GE:
    return c >= 0;
  default:
    unsupported("operator");
  }
}

// Sets column `name` of `row` from `value`.
inline void set(Row& row, const std::string& name, const rdbms::base_buffer& value) {
  if (items::named(name, "ID")) {
    if (value.IsNull())
      rdbms::processError(rdbms::RDBMS_INTEGRITY_ERROR, "[TestBackend]: ID may not be NULL");
    row.first = rdbms::Buffer_t<int, int>(value).value();
  } else if (items::named(name, "NAME")) {
    row.second = value.IsNull() ? std::string() : rdbms::DBVStr(value).value();
  } else {
    unsupported("column " + name);
  }
}

} // namespace items

// Prints like the core printer: identifiers in double quotes.
class TestPrinter : public rdbms::ODBCExpressionPrintingVisitor {
public:
  TestPrinter(std::ostream& out, std::list<rdbms::base_buffer>& params, const std::list<unsigned int>& reorder,
              std::list<rdbms::ASExpression>& collected, bool collect, int depth)
      : ODBCExpressionPrintingVisitor(out, params, reorder, collected, collect, depth) {}

  ODBCExpressionPrintingVisitor* createNewVisitor(std::ostream& out, std::list<rdbms::base_buffer>& params,
                                                  const std::list<unsigned int>& reorder,
                                                  std::list<rdbms::ASExpression>& collected,
                                                  bool collect) const override {
    return new TestPrinter(out, params, reorder, collected, collect, depth() + 1);
  }
};

class TestSessionImp : public rdbms::ASSessionImp {
public:
  explicit TestSessionImp(rdbms::ASDatabaseImp& db, std::shared_ptr<TestStore> store = std::make_shared<TestStore>())
      : rdbms::ASSessionImp(db), store(std::move(store)) {}

  void setLockTimeout(unsigned int timeout) override { calls.push_back("setLockTimeout " + std::to_string(timeout)); }
  void execute(const std::string& sql) override {
    calls.push_back("execute " + sql);
    for (const auto& row : conformance::initialItems())
      if (sql == conformance::sql::deleteItem(row.first))
        change().erase(row.first);
  }
  rdbms::ASCursor cursor() override;
  rdbms::ASCursor cursor(const std::string& sql, const std::list<rdbms::base_buffer>& params) override;
  bool isValid() override { return valid; }
  std::string id() override { return "42"; }
  void do_setAutoCommit(bool on) override {
    if (failAutoCommit)
      rdbms::processError(rdbms::RDBMS_CONNECTION_ERROR, "[TestSession]: auto-commit refused");
    calls.push_back(on ? "autoCommit on" : "autoCommit off");
    // Turning auto-commit on ends the open transaction, as ODBC does.
    if (on)
      commitPending();
    autoCommit = on;
  }
  void do_commit() override {
    if (!commitFailure.sqlState.empty())
      rdbms::processError(rdbms::ASError(rdbms::RDBMS_CONNECTION_ERROR, commitFailure.message, commitFailure.sqlState,
                                         commitFailure.native, commitFailure.rules));
    calls.push_back("commit");
    commitPending();
  }
  void do_rollback() override {
    calls.push_back("rollback");
    pending.reset();
  }
  void do_reinit() override {
    if (failReinit)
      rdbms::processError(rdbms::RDBMS_CONNECTION_ERROR, "[TestSession]: cannot reconnect");
    calls.push_back("reinit");
    // A new connection: the open transaction is gone with the old one.
    pending.reset();
    autoCommit = true;
  }

  // conformance_items as this session sees it.
  const TestStore::Items& items() const { return pending ? *pending : store->items; }

  // conformance_items as a change of this session writes it: the committed
  // rows in auto-commit mode, else the session's open transaction.
  TestStore::Items& change() {
    if (autoCommit)
      return store->items;
    if (!pending)
      pending = std::make_unique<TestStore::Items>(store->items);
    return *pending;
  }

  std::vector<std::string> calls;
  bool valid = true;
  bool failReinit = false;
  bool failAutoCommit = false;
  // When its SQLSTATE is set, COMMIT fails as the driver would report it.
  struct {
    std::string message;
    std::string sqlState;
    int native = 0;
    // How the server the test stands for reads it; none, the standard reading.
    const rdbms::ASErrorRules* rules = nullptr;
  } commitFailure;

private:
  void commitPending() {
    if (pending)
      store->items = *pending;
    pending.reset();
  }

  std::shared_ptr<TestStore> store;
  bool autoCommit = true;
  std::unique_ptr<TestStore::Items> pending;
};

// A cursor over the session's view of conformance_items.
class TestCursorImp : public rdbms::ASCursorImp {
public:
  // A query cursor.
  explicit TestCursorImp(TestSessionImp& session) : ASCursorImp(rdbms::ASSession(session)), session_(session) {}
  // A text cursor: only the texts of conformance::sql are known.
  TestCursorImp(TestSessionImp& session, const std::string& sql, const std::list<rdbms::base_buffer>& params)
      : ASCursorImp(rdbms::ASSession(session)), session_(session), text_(sql), params_(params) {
    if (sql == conformance::sql::itemsFrom()) {
      buffers = {rdbms::Buffer_t<int, int>(), rdbms::DBVStr(20)};
      columnNames_ = {"ID", "NAME"};
    } else if (sql == conformance::sql::allIds()) {
      buffers = {rdbms::Buffer_t<int, int>()};
      columnNames_ = {"ID"};
    } else {
      rdbms::processError(rdbms::RDBMS_GENERAL_ERROR, "[TestCursor]: unknown statement: " + sql);
    }
    project.onExecute();
  }

  void execute(rdbms::ASCursor::FetchType) override {
    rows_.clear();
    next_ = 0;
    if (text_.empty())
      evaluateQuery();
    else
      evaluateText();
    open_ = true;
    project.onExecute();
  }
  bool Fetch() override {
    if (!open_)
      execute(rdbms::ASCursor::FETCH_IMPLICIT);
    if (next_ == rows_.size())
      return false;
    const auto& row = rows_[next_++];
    for (std::size_t i = 0; i < buffers.size(); ++i) {
      if (items::named(columnNames_[i], "ID")) {
        rdbms::Buffer_t<int, int> id(buffers[i]);
        id = row.first;
      } else {
        rdbms::DBVStr name(buffers[i]);
        name = row.second;
      }
    }
    return true;
  }
  void close() override { open_ = false; }
  void sqlColumns(const std::string&, const std::string&, const std::string&, const std::string&) override {
    rdbms::processError(rdbms::RDBMS_GENERAL_ERROR, "[TestCursor]: no catalogue");
  }
  void sqlPrimaryKeys(const std::string&, const std::string&, const std::string&) override {
    rdbms::processError(rdbms::RDBMS_GENERAL_ERROR, "[TestCursor]: no catalogue");
  }
  void toStream(std::ostream& out, std::list<rdbms::base_buffer>& params) const override {
    if (!text_.empty()) {
      out << text_;
      params = params_;
      return;
    }
    std::list<rdbms::ASExpression> collected;
    TestPrinter printer(out, params, {}, collected, false, 0);
    if (unionProject.getSelectors().size() >= 2)
      rdbms::ASExpression(unionProject).visit(printer);
    else
      rdbms::ASExpression(project).visit(printer);
  }

private:
  using Row = items::Row;

  void evaluateQuery() {
    if (unionProject.getSelectors().size() >= 2)
      items::unsupported("UNION");
    buffers.clear();
    columnNames_.clear();
    for (const rdbms::ASExpression& item : project.getSelectList()) {
      columnNames_.push_back(items::column(item).attribute().Name());
      buffers.push_back(item.getBinding());
    }
    for (const auto& row : session_.items())
      if (items::holds(row, project.where()))
        rows_.push_back(row);
    std::vector<std::pair<std::string, bool>> order;
    for (const rdbms::OrderByExpression& item : project.getOrderByList())
      order.emplace_back(items::column(item.expression()).attribute().Name(),
                         item.direction() == rdbms::OrderByExpression::ORDER_DESC);
    std::stable_sort(rows_.begin(), rows_.end(), [&order](const Row& a, const Row& b) {
      for (const auto& key : order) {
        const int c = items::named(key.first, "ID") ? (a.first < b.first   ? -1
                                           : a.first > b.first ? 1
                                                               : 0)
                                        : a.second.compare(b.second);
        if (c != 0)
          return key.second ? c > 0 : c < 0;
      }
      return false;
    });
  }

  void evaluateText() {
    const int from = text_ == conformance::sql::itemsFrom() ? rdbms::Buffer_t<int, int>(params_.front()).value() : 0;
    for (const auto& row : session_.items())
      if (row.first >= from)
        rows_.push_back(row);
  }

  TestSessionImp& session_;
  std::string text_;
  std::list<rdbms::base_buffer> params_;
  std::vector<std::string> columnNames_;
  std::vector<Row> rows_;
  std::size_t next_ = 0;
  bool open_ = false;
};

inline rdbms::ASCursor TestSessionImp::cursor() { return rdbms::ASCursor(*new TestCursorImp(*this)); }

inline rdbms::ASCursor TestSessionImp::cursor(const std::string& sql, const std::list<rdbms::base_buffer>& params) {
  return rdbms::ASCursor(*new TestCursorImp(*this, sql, params));
}

// Statement objects over the session's view of conformance_items. They print
// as the ODBC backend templates print with the core dialect, and run in memory.
using TestQuote = rdbms::IdentifierQouter<'"'>;

class TestInserterImp : public rdbms::ODBCInserterImp<TestPrinter, TestQuote> {
public:
  TestInserterImp(const rdbms::ASDomain& domain, const rdbms::ASExpression& source) : ODBCInserterImp(domain, source) {}

  int execute(rdbms::ASSession& session) override {
    if (!source.isEmpty())
      items::unsupported("INSERT ... SELECT");
    items::Row row(0, "");
    bool hasId = false;
    for (const rdbms::ASAttribute& attribute : attributes) {
      items::set(row, attribute.Name(), attribute.getBinding());
      hasId = hasId || items::named(attribute.Name(), "ID");
    }
    if (!hasId)
      rdbms::processError(rdbms::RDBMS_INTEGRITY_ERROR, "[TestBackend]: ID may not be NULL");
    TestStore::Items& rows = session.imp<TestSessionImp>().change();
    if (!rows.insert(row).second)
      rdbms::processError(rdbms::RDBMS_DUPLICATE_KEY_ERROR, "[TestBackend]: duplicate ID");
    return 1;
  }
  void customPrepare(rdbms::ODBCSessionImp&) override {}
  void preToStream(std::ostream&) const override {}
  void postToStream(std::ostream&) const override {}
};

class TestUpdaterImp : public rdbms::ODBCUpdaterImp<TestPrinter, TestQuote> {
public:
  explicit TestUpdaterImp(const rdbms::ASDomain& domain) : ODBCUpdaterImp(domain) {}

  // Rows changed: the rows the condition holds for.
  int execute(rdbms::ASSession& session) override {
    if (targets.empty())
      rdbms::processError(rdbms::RDBMS_GENERAL_ERROR, "UPDATE query shall contain attributes.");
    TestStore::Items& rows = session.imp<TestSessionImp>().change();
    TestStore::Items updated;
    int count = 0;
    for (const auto& entry : rows) {
      items::Row row = entry;
      if (items::holds(row, where)) {
        auto value = values.begin();
        for (const rdbms::ASAttribute& target : targets)
          items::set(row, target.Name(), items::parameter(*value++));
        ++count;
      }
      if (!updated.insert(row).second)
        rdbms::processError(rdbms::RDBMS_DUPLICATE_KEY_ERROR, "[TestBackend]: duplicate ID");
    }
    rows = updated;
    return count;
  }
  void customFromToStream(std::ostream&, std::map<std::string, rdbms::JoinedTable>&, TestPrinter&) override {}
};

class TestDeleterImp : public rdbms::ODBCDeleterImp<TestPrinter, TestQuote> {
public:
  explicit TestDeleterImp(const rdbms::ASDomain& domain) : ODBCDeleterImp(domain) {}

  int execute(rdbms::ASSession& session) override {
    TestStore::Items& rows = session.imp<TestSessionImp>().change();
    int count = 0;
    for (auto row = rows.begin(); row != rows.end();)
      if (items::holds(*row, where)) {
        row = rows.erase(row);
        ++count;
      } else {
        ++row;
      }
    return count;
  }
  void processJoins(std::ostream&, TestPrinter&, std::map<std::string, rdbms::JoinedTable>&) override {}
};

class TestDatabaseImp : public rdbms::ASDatabaseImp {
public:
  TestDatabaseImp(const rdbms::Config& config, const rdbms::Encrypter_t* encrypter)
      : rdbms::ASDatabaseImp(config, encrypter), store(std::make_shared<TestStore>()) {
    if (config.get("TestBackendMode").value_or("") == "throw")
      rdbms::processError(rdbms::RDBMS_GENERAL_ERROR, "[TestBackend]: refused by configuration");
    ++live();
  }
  ~TestDatabaseImp() override { --live(); }

  bool registerIdentity(const std::string& table, const std::string& column) override {
    identities.push_back(table + "." + column);
    return true;
  }
  std::string DBMSName() const override { return "TestDBMS"; }
  rdbms::ASDomainMeta do_registerTable(const std::string&, rdbms::ASSession) override { notInTests("discovery"); }
  rdbms::ASSession do_session() override { return session(*new TestSessionImp(*this, store)); }
  rdbms::PlainSQLSession do_plainSQLSession() override { return do_session().toPlain(); }
  rdbms::ASDeleter do_deleter(const rdbms::ASDomain& table) override {
    return rdbms::ASDeleter(*new TestDeleterImp(table));
  }
  rdbms::ASInserter do_inserter(const rdbms::ASDomain& table) override {
    return rdbms::ASInserter(*new TestInserterImp(table, rdbms::ASExpression()));
  }
  rdbms::ASInserter do_inserter(const rdbms::ASDomain& table, const rdbms::ASProject& source) override {
    return rdbms::ASInserter(*new TestInserterImp(table, rdbms::ASExpression(source)));
  }
  rdbms::ASUpdater do_updater(const rdbms::ASDomain& table) override {
    return rdbms::ASUpdater(*new TestUpdaterImp(table));
  }
  // The ODBC binding a real ODBC backend gives each library type: the core's own mapping.
  rdbms::DBTypePair do_getDBTypePair(rdbms::DBType type) const override { return rdbms::getDBTypePair(type); }
  rdbms::DBTypePair do_getDBTypePair(int sqlType, int columnSize, int decimalDigits) const override {
    return rdbms::getDBTypePair(sqlType, columnSize, decimalDigits);
  }
  rdbms::StrBinding_t do_getStringsBindingType() const override { return rdbms::STR_BINDING_UTF8; }
  void do_reseedTableIdentity(rdbms::ASSession&, const std::string&, unsigned int) override { notInTests("reseed"); }

  // The number of test databases alive in this module.
  static std::atomic<int>& live() {
    static std::atomic<int> count{0};
    return count;
  }

  std::vector<std::string> identities;
  std::shared_ptr<TestStore> store;

private:
  [[noreturn]] static void notInTests(const std::string& what) {
    rdbms::processError(rdbms::RDBMS_GENERAL_ERROR, "[TestBackend]: no " + what);
  }
};

} // namespace dorvan_test
