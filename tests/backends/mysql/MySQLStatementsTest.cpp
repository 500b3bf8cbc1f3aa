// The MySQL INSERT, UPDATE and DELETE texts, byte for byte, with their
// parameters; when the identity column is named; and what the statement
// objects refuse. No server: the statements are printed, not run.

#include "backends/mysql/MySQLDeleter.h"
#include "backends/mysql/MySQLInserter.h"
#include "backends/mysql/MySQLUpdater.h"
#include "tests/sql/SqlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace rdbms;

namespace {

using IntBuffer = Buffer_t<int, int>;

const OrbColumnMeta tRecords[] = {{"id", "Id", 0, DB_INTEGER, ATTR_KEY | ATTR_IDENTITY},
                                  {"a", "A", 0, DB_INTEGER, 0},
                                  {"b", "B", 0, DB_INTEGER, 0},
                                  {nullptr, nullptr, 0, 0, 0}};
const OrbColumnMeta uRecords[] = {{"id", "Id", 0, DB_INTEGER, ATTR_KEY}, {nullptr, nullptr, 0, 0, 0}};

struct Printed {
  std::string sql;
  std::vector<const void*> params;
  std::string error;
};

// Runs `print` with a fresh stream and parameter list and collects what it left. `errorOf` reports
// "no error" when nothing was raised, and that becomes "". The SQL is whatever reached the stream,
// even if an error came later.
Printed printed(const std::function<void(std::ostream&, std::list<base_buffer>&)>& print) {
  Printed result;
  std::ostringstream out;
  std::list<base_buffer> params;
  const std::string error = dorvan_test::errorOf([&] { print(out, params); });
  result.error = error == "no error" ? "" : error;
  result.sql = out.str();
  // Parameters are recorded by their data pointers, so a case checks which buffers are bound and
  // in what order, not only their values.
  for (const auto& p : params)
    result.params.push_back(p.getDataPtr());
  return result;
}

class MySQLStatements : public ::testing::Test {
protected:
  // Builds a table value from the test database's column records for `name` and gives it `alias`.
  // The MySQL statements still write their target under the table's name, as the expected texts
  // below show.
  ASDomain table(const std::string& name, const std::string& alias) {
    ASDomainMeta meta(name);
    meta.setOrbMeta(db.imp().columnRecords(name), db.imp());
    ASDomain value(*new ASDomainImp(meta, db));
    value.Alias(alias);
    return value;
  }

  // Inserters print through `toStream(out, params)`. The updater and deleter cases below pass the
  // database as well.
  Printed insert(MySQLInserterImp& imp) {
    return printed([&](std::ostream& out, std::list<base_buffer>& params) { imp.toStream(out, params); });
  }

  // A test database with tables T and U from the records above. It is declared before `t` and `u`,
  // and members are initialised in declaration order, so `table()` can use it.
  ASDatabase db{*new dorvan_test::TestDatabaseImp(Config({}, {{"T", tRecords}, {"U", uRecords}}), nullptr)};
  ASDomain t = table("T", "t");
  ASDomain u = table("U", "u");
  // The buffers bound to t's columns.
  base_buffer id = t["id"].getBinding();
  base_buffer a = t["a"].getBinding();
  base_buffer b = t["b"].getBinding();
};

// The loop sets the identity buffer before each case is built and printed. The identity column is
// written only when that buffer is not NULL. For example, the third case sets id to 7 and gets
// `id`, `a`, `b` with three parameters, while the second, with id NULL, gets only `a`, `b`.
TEST_F(MySQLStatements, InsertTexts) {
  IntBuffer five(5);
  struct Case {
    const char* what;
    // True: the loop sets `id` NULL before the case. False: it writes 7 into it.
    bool identityNull;
    std::function<ASInserter()> build;
    const char* sql;
    std::vector<const void*> params;
    // The expected value of `isIdentityInsert()` after the text is printed.
    bool identityInsert;
  } cases[] = {
      {"two columns, no identity",
       true,
       [&] { return ASInserter(*new MySQLInserterImp(t, ASExpression())) << t["a"] << t["b"]; },
       "INSERT INTO `T` (`a`, `b`)  VALUES (?, ?);\n",
       {a.getDataPtr(), b.getDataPtr()},
       false},
      {"the whole table, identity NULL: left to the server",
       true,
       [&] { return ASInserter(*new MySQLInserterImp(t, ASExpression())) << t; },
       "INSERT INTO `T` (`a`, `b`)  VALUES (?, ?);\n",
       {a.getDataPtr(), b.getDataPtr()},
       false},
      {"the whole table, identity set: named with its value",
       false,
       [&] { return ASInserter(*new MySQLInserterImp(t, ASExpression())) << t; },
       "INSERT INTO `T` (`id`, `a`, `b`)  VALUES (?, ?, ?);\n",
       {id.getDataPtr(), a.getDataPtr(), b.getDataPtr()},
       true},
      {"a column added twice is listed twice",
       true,
       [&] { return ASInserter(*new MySQLInserterImp(t, ASExpression())) << t["a"] << t["a"]; },
       "INSERT INTO `T` (`a`, `a`)  VALUES (?, ?);\n",
       {a.getDataPtr(), a.getDataPtr()},
       false},
      {"only the NULL identity: a row of defaults",
       true,
       [&] { return ASInserter(*new MySQLInserterImp(t, ASExpression())) << t["id"]; },
       "INSERT INTO `T`  VALUES () ;\n",
       {},
       false},
      {"no columns at all",
       true,
       [&] { return ASInserter(*new MySQLInserterImp(t, ASExpression())); },
       "INSERT INTO `T`  VALUES () ;\n",
       {},
       false},
      {"INSERT ... SELECT: the rows bring the identity too; parameters are the query's",
       true,
       [&] {
         // The query projects `u.id` twice and binds `five` in its condition. That makes `five`
         // the only parameter, and `t["id"]` is named even though the id buffer is NULL, because
         // the selected rows supply it.
         ASProject source;
         (source << u["id"] << u["id"]).where(u["id"] > five);
         return ASInserter(*new MySQLInserterImp(t, ASExpression(source))) << t["id"] << t["a"];
       },
       "INSERT INTO `T` (`id`, `a`) SELECT `u`.`id`, `u`.`id` from `U` `u`  WHERE (`u`.`id`) > (?);\n",
       {five.getDataPtr()},
       true},
      {"INSERT ... SELECT without columns",
       true,
       [&] {
         ASProject source;
         source << u["id"];
         return ASInserter(*new MySQLInserterImp(t, ASExpression(source)));
       },
       "INSERT INTO `T` SELECT `u`.`id` from `U` `u` ;\n",
       {},
       false},
  };
  // `id` is a fixture member shared by all cases, so each case sets its state first and no case
  // depends on the one before it.
  for (const auto& c : cases) {
    if (c.identityNull)
      id.SetNull();
    else
      IntBuffer{id} = 7;
    ASInserter inserter = c.build();
    // Every `build` constructs a `MySQLInserterImp`, so the downcast matches the object.
    auto& imp = static_cast<MySQLInserterImp&>(inserter.imp());
    const Printed p = insert(imp);
    EXPECT_EQ(p.error, "") << c.what;
    EXPECT_EQ(p.sql, c.sql) << c.what;
    EXPECT_EQ(p.params, c.params) << c.what;
    EXPECT_EQ(imp.isIdentityInsert(), c.identityInsert) << c.what;
  }
}

// One inserter with `id` and `a` added prints differently as the identity buffer changes. The
// choice is made at each print, not when the columns are added.
TEST_F(MySQLStatements, TheIdentityBuffersStateAtPrintingDecides) {
  id.SetNull();
  ASInserter inserter(*new MySQLInserterImp(t, ASExpression()));
  inserter << t["id"] << t["a"];
  auto& imp = static_cast<MySQLInserterImp&>(inserter.imp());
  EXPECT_EQ(insert(imp).sql, "INSERT INTO `T` (`a`)  VALUES (?);\n");
  IntBuffer{id} = 3;
  // `isIdentityInsert()` reads the buffer's current state. It is checked here before the next
  // print, just after the buffer became 3.
  EXPECT_TRUE(imp.isIdentityInsert());
  EXPECT_EQ(insert(imp).sql, "INSERT INTO `T` (`id`, `a`)  VALUES (?, ?);\n");
  id.SetNull();
  EXPECT_FALSE(imp.isIdentityInsert());
  EXPECT_EQ(insert(imp).sql, "INSERT INTO `T` (`a`)  VALUES (?);\n");
}

// Unlike the insert texts, these end without ";\n". Parameters come in text order: the setters
// first, then the condition.
TEST_F(MySQLStatements, UpdateAndDeleteTexts) {
  IntBuffer one(1), two(2), three(3);
  struct Case {
    const char* what;
    std::function<Printed()> print;
    const char* sql;
    std::vector<const void*> params;
  } cases[] = {
      {"UPDATE, two setters, no condition",
       [&] {
         ASUpdater updater(*new MySQLUpdaterImp(t));
         updater << t["a"].assign(one) << t["b"].assign(two);
         // The printing lambda captures `updater` by reference. It runs inside this builder, while
         // `updater` is still alive.
         return printed([&](std::ostream& o, std::list<base_buffer>& p) { updater.imp().toStream(o, db, p); });
       },
       "UPDATE `T` SET `a` = (?), `b` = (?)",
       {one.getDataPtr(), two.getDataPtr()}},
      {"UPDATE on the target alone",
       [&] {
         ASUpdater updater(*new MySQLUpdaterImp(t));
         (updater << t["a"].assign(ASExpression(t["a"]) + one)).where(t["id"] == two);
         return printed([&](std::ostream& o, std::list<base_buffer>& p) { updater.imp().toStream(o, db, p); });
       },
       "UPDATE `T` SET `a` = ((`T`.`a`) + (?)) WHERE (`T`.`id`) = (?)",
       {one.getDataPtr(), two.getDataPtr()}},
      {"UPDATE with another table: the multi-table form",
       [&] {
         ASUpdater updater(*new MySQLUpdaterImp(t));
         (updater << t["a"].assign(one) << t["b"].assign(two)).where(t["id"] == u["id"] && u["id"] > three);
         return printed([&](std::ostream& o, std::list<base_buffer>& p) { updater.imp().toStream(o, db, p); });
       },
       "UPDATE `T`, `U` `u` SET `T`.`a` = (?), `T`.`b` = (?) WHERE ((`T`.`id`) = (`u`.`id`)) and ((`u`.`id`) > (?))",
       {one.getDataPtr(), two.getDataPtr(), three.getDataPtr()}},
      {"DELETE without condition",
       [&] {
         ASDeleter deleter(*new MySQLDeleterImp(t));
         return printed([&](std::ostream& o, std::list<base_buffer>& p) { deleter.imp().toStream(o, db, p); });
       },
       "DELETE FROM `T`",
       {}},
      {"DELETE on the target alone: no USING",
       [&] {
         ASDeleter deleter(*new MySQLDeleterImp(t));
         deleter.where(t["a"] < one);
         return printed([&](std::ostream& o, std::list<base_buffer>& p) { deleter.imp().toStream(o, db, p); });
       },
       "DELETE FROM `T` WHERE (`T`.`a`) < (?)",
       {one.getDataPtr()}},
      {"DELETE with another table: USING",
       [&] {
         ASDeleter deleter(*new MySQLDeleterImp(t));
         // A condition with columns only binds nothing, so the parameter list is empty.
         deleter.where(t["id"] == u["id"]);
         return printed([&](std::ostream& o, std::list<base_buffer>& p) { deleter.imp().toStream(o, db, p); });
       },
       "DELETE FROM `T` USING `T`, `U` `u` WHERE (`T`.`id`) = (`u`.`id`)",
       {}},
  };
  for (const auto& c : cases) {
    const Printed p = c.print();
    EXPECT_EQ(p.error, "") << c.what;
    EXPECT_EQ(p.sql, c.sql) << c.what;
    EXPECT_EQ(p.params, c.params) << c.what;
  }
}

// Each refused statement is printed twice: once for its message, and once inside a `ReportedCodes`
// scope to check the reported code.
TEST_F(MySQLStatements, RefusedStatements) {
  IntBuffer one(1);
  // This updater has a condition but no assignments, which is the "shall contain attributes" case.
  ASUpdater empty(*new MySQLUpdaterImp(t));
  empty.where(t["id"] == u["id"]);
  ASUpdater outerUpdate(*new MySQLUpdaterImp(t));
  (outerUpdate << t["a"].assign(one)).where(t["id"] == u["id"].outerJoin());
  ASDeleter outerDelete(*new MySQLDeleterImp(t));
  outerDelete.where(t["id"] == u["id"].outerJoin());
  struct Case {
    std::function<void(std::ostream&, std::list<base_buffer>&)> print;
    const char* error;
  } cases[] = {
      {[&](std::ostream& o, std::list<base_buffer>& p) { empty.imp().toStream(o, db, p); },
       "UPDATE query shall contain attributes."},
      {[&](std::ostream& o, std::list<base_buffer>& p) { outerUpdate.imp().toStream(o, db, p); },
       "[Error]: Orb-specific JOIN expression may not take place in UPDATE statement."},
      {[&](std::ostream& o, std::list<base_buffer>& p) { outerDelete.imp().toStream(o, db, p); },
       "[Error]: Orb-specific JOIN expression may not take place in DELETE statement."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printed(c.print).error, c.error);
    // Created before the second print, so `last()` is the code reported during that print.
    dorvan_test::ReportedCodes codes;
    printed(c.print);
    EXPECT_EQ(codes.last(), RDBMS_GENERAL_ERROR) << c.error;
  }
}

// Creating statement objects on `t` and `u` leaves their aliases unchanged. A new updater reports
// itself as changed, and its condition is empty.
TEST_F(MySQLStatements, NewUpdatersAndDeletersStartEmptyAndLeaveTheTableValueAlone) {
  ASUpdater updater(*new MySQLUpdaterImp(t));
  EXPECT_TRUE(updater.where().isEmpty());
  EXPECT_TRUE(updater.imp().isChanged());
  ASDeleter deleter(*new MySQLDeleterImp(u));
  EXPECT_TRUE(deleter.where().isEmpty());
  // The application's table values keep their aliases, and print under them.
  EXPECT_EQ(t.Alias(), "t");
  EXPECT_EQ(u.Alias(), "u");
  // The generic printer quotes with double quotes and uses the alias `u`, unlike the MySQL
  // statements, which use backticks and the table name.
  EXPECT_EQ(sql_test::print(ASExpression(u["id"])).sql, R"("u"."id")");
}

// Two table values of one table in one condition: the target is written under
// the table's name, the other under its own alias, whatever statement objects
// exist for either of them.
TEST_F(MySQLStatements, ASelfJoinNamesBothCopiesApart) {
  // A second value of table T under alias `o`. The updater and deleter made for it do not alter
  // how `t`'s statements name either copy.
  ASDomain other = table("T", "o");
  ASUpdater updaterOfOther(*new MySQLUpdaterImp(other));
  ASDeleter deleterOfOther(*new MySQLDeleterImp(other));
  IntBuffer one(1);
  ASDeleter deleter(*new MySQLDeleterImp(t));
  deleter.where(t["id"] > other["id"]);
  EXPECT_EQ(printed([&](std::ostream& o, std::list<base_buffer>& p) { deleter.imp().toStream(o, db, p); }).sql,
            "DELETE FROM `T` USING `T`, `T` `o` WHERE (`T`.`id`) > (`o`.`id`)");
  ASUpdater updater(*new MySQLUpdaterImp(t));
  (updater << t["a"].assign(one)).where(t["id"] > other["id"]);
  EXPECT_EQ(printed([&](std::ostream& o, std::list<base_buffer>& p) { updater.imp().toStream(o, db, p); }).sql,
            "UPDATE `T`, `T` `o` SET `T`.`a` = (?) WHERE (`T`.`id`) > (`o`.`id`)");
  EXPECT_EQ(t.Alias(), "t");
  EXPECT_EQ(other.Alias(), "o");

  // Another value named like the table would print as the target: refused.
  other.Alias("T");
  // Once `other` is aliased "T", it would print under the same name as the target. The DELETE
  // above and the UPDATE below refuse to print and name the alias in the error.
  const std::string refused = "[RDBMS]: the condition of the DELETE refers to another table value under the alias "
                              "\"T\", the name under which the statement writes its target table.";
  EXPECT_EQ(printed([&](std::ostream& o, std::list<base_buffer>& p) { deleter.imp().toStream(o, db, p); }).error,
            refused);
  // A fresh updater on `t`, whose condition joins `other` with `==`, hits the same refusal,
  // reported for UPDATE.
  ASUpdater single(*new MySQLUpdaterImp(t));
  (single << t["a"].assign(one)).where(t["id"] == other["id"]);
  EXPECT_EQ(printed([&](std::ostream& o, std::list<base_buffer>& p) { single.imp().toStream(o, db, p); }).error,
            "[RDBMS]: the condition of the UPDATE refers to another table value under the alias \"T\", the name "
            "under which the statement writes its target table.");
}

} // namespace
