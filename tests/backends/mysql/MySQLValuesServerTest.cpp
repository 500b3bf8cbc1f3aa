// Values against the fixture's MariaDB that a buffer of the obvious kind
// would change: TIME durations, decimals wider than a double, fractional
// seconds and dates before 1400 or without a day. Each comes back as the
// server stores it and goes back unchanged; what went back is checked on the
// server with a plain query.

#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/SessionQueries.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rdbms;
using dorvan_test::errorOf;
using dorvan_test::number;

namespace {

using IntBuffer = Buffer_t<int, int>;
using BigIntBuffer = Buffer_t<long long, long long>;
using DoubleBuffer = Buffer_t<double, double>;
using Timestamp = Buffer_t<tagTIMESTAMP_STRUCT, long>;

class MySQLValuesServer : public testing::Test {
protected:
  void SetUp() override { session.setAutoCommit(true); }

  void run(const std::vector<std::string>& statements) {
    for (const std::string& sql : statements)
      session.Execute(sql);
  }

  // The rows of `columns` of table value `table`, ordered by ID, through a
  // query cursor: each row as the table value's buffers hold it after the fetch.
  std::vector<std::vector<base_buffer>> fetchAll(const ASDomain& table, const std::vector<std::string>& columns) {
    ASCursor cursor = session.cursor();
    for (const std::string& column : columns)
      cursor.Project() << table[column];
    cursor.Order(ASOrder(table["ID"], OrderByExpression::ORDER_ASC));
    std::vector<std::vector<base_buffer>> rows;
    while (cursor.Fetch()) {
      std::vector<base_buffer> row;
      for (const std::string& column : columns)
        row.push_back(table[column].getBinding().clone());
      rows.push_back(row);
    }
    return rows;
  }

  // The values of a plain query's first column, as text, or "NULL".
  std::vector<std::string> texts(const std::string& sql) {
    std::vector<std::string> result;
    ASCursor cursor = session.toPlain().cursor(sql, {});
    while (cursor.Fetch())
      result.push_back(cursor[0].IsNull() ? "NULL" : DBVStr(cursor[0]).value());
    return result;
  }

  ASDatabase db{Config(dorvan_test::server().config("libkelmor.so"), {})};
  ASSession session = db.session();
};

// A TIME is a duration: negative, beyond a day, or with a fraction. It comes
// back as its exact text, from a table value and from plain SQL alike, and an
// inserter and a parameter send that text back unchanged.
TEST_F(MySQLValuesServer, TimeColumnsComeBackAsTheirExactText) {
  run({"DROP TABLE IF EXISTS val_times", "DROP TABLE IF EXISTS val_times_copy",
       "CREATE TABLE val_times (ID INT PRIMARY KEY, T TIME, T6 TIME(6))",
       "CREATE TABLE val_times_copy (ID INT PRIMARY KEY, T TIME, T6 TIME(6))",
       "INSERT INTO val_times VALUES (1, '-01:00:00', '-838:59:59.999999'), (2, '100:00:00', '12:00:00.5'), "
       "(3, '838:59:59', '00:00:00'), (4, '-838:59:59', NULL)"});
  const std::vector<std::vector<std::string>> expected = {{"-01:00:00", "-838:59:59.999999"},
                                                          {"100:00:00", "12:00:00.500000"},
                                                          {"838:59:59", "00:00:00.000000"},
                                                          {"-838:59:59", "NULL"}};

  ASDomain times = session.domain("val_times");
  ASDomain copy = session.domain("val_times_copy");
  ASInserter inserter = copy.inserter();
  inserter << copy;
  ASCursor cursor = session.cursor();
  cursor.Project() << times["ID"] << times["T"] << times["T6"];
  cursor.Order(ASOrder(times["ID"], OrderByExpression::ORDER_ASC));
  std::size_t n = 0;
  while (cursor.Fetch()) {
    ASSERT_LT(n, expected.size());
    EXPECT_EQ(DBVStr(times["T"].getBinding()).value(), expected[n][0]);
    const base_buffer t6 = times["T6"].getBinding();
    EXPECT_EQ(t6.IsNull() ? "NULL" : DBVStr(t6).value(), expected[n][1]);
    for (const char* column : {"ID", "T", "T6"})
      copy[column].getBinding().assign(times[column].getBinding());
    EXPECT_EQ(inserter.execute(session), 1);
    ++n;
  }
  EXPECT_EQ(n, expected.size());
  EXPECT_EQ(number(session, "SELECT COUNT(*) FROM val_times a JOIN val_times_copy b ON a.ID = b.ID AND a.T = b.T "
                            "AND a.T6 <=> b.T6"),
            4);

  // Plain SQL describes the columns itself.
  EXPECT_EQ(texts("SELECT T FROM val_times ORDER BY ID"),
            (std::vector<std::string>{"-01:00:00", "100:00:00", "838:59:59", "-838:59:59"}));
  EXPECT_EQ(texts("SELECT T6 FROM val_times ORDER BY ID"),
            (std::vector<std::string>{"-838:59:59.999999", "12:00:00.500000", "00:00:00.000000", "NULL"}));
  ASCursor byDuration =
      session.toPlain().cursor("SELECT ID FROM val_times WHERE T = ?", {DBVStr(std::string("100:00:00"))});
  ASSERT_TRUE(byDuration.Fetch());
  EXPECT_EQ(IntBuffer(byDuration[0]).value(), 2);
}

// A decimal whose digits a double does not all give back comes as its exact
// text; narrower ones keep their integer or double buffers. Written back, the
// text is the same number on the server.
TEST_F(MySQLValuesServer, WideDecimalsComeBackExactly) {
  run({"DROP TABLE IF EXISTS val_money", "DROP TABLE IF EXISTS val_money_copy",
       "CREATE TABLE val_money (ID INT PRIMARY KEY, D19 DECIMAL(19,0), D30 DECIMAL(30,10), D65 DECIMAL(65,30), "
       "D18 DECIMAL(18,0), D152 DECIMAL(15,2))",
       "CREATE TABLE val_money_copy LIKE val_money",
       "INSERT INTO val_money VALUES (1, 1234567890123456789, -12345678901234567890.0123456789, "
       "-99999999999999999999999999999999999.000000000000000000000000000001, 999999999999999999, "
       "-1234567890123.45), (2, -9999999999999999999, 0, 0.5, -5, 0.01)"});

  ASDomain money = session.domain("val_money");
  EXPECT_EQ(money["D19"].getBinding().getRDBMSType(), DB_VARCHAR);
  EXPECT_EQ(money["D18"].getBinding().getRDBMSType(), DB_BIGINT);
  EXPECT_EQ(money["D152"].getBinding().getRDBMSType(), DB_DOUBLE);
  const auto rows = fetchAll(money, {"ID", "D19", "D30", "D65", "D18", "D152"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(DBVStr(rows[0][1]).value(), "1234567890123456789");
  EXPECT_EQ(DBVStr(rows[0][2]).value(), "-12345678901234567890.0123456789");
  EXPECT_EQ(DBVStr(rows[0][3]).value(), "-99999999999999999999999999999999999.000000000000000000000000000001");
  EXPECT_EQ(BigIntBuffer(rows[0][4]).value(), 999999999999999999LL);
  EXPECT_EQ(DoubleBuffer(rows[0][5]).value(), -1234567890123.45);
  EXPECT_EQ(DBVStr(rows[1][1]).value(), "-9999999999999999999");
  EXPECT_EQ(DBVStr(rows[1][2]).value(), "0.0000000000");
  EXPECT_EQ(DBVStr(rows[1][3]).value(), "0.500000000000000000000000000000");

  ASDomain copy = session.domain("val_money_copy");
  ASInserter inserter = copy.inserter();
  inserter << copy;
  for (const auto& row : rows) {
    int i = 0;
    for (const char* column : {"ID", "D19", "D30", "D65", "D18", "D152"})
      copy[column].getBinding().assign(row[i++]);
    EXPECT_EQ(inserter.execute(session), 1);
  }
  EXPECT_EQ(number(session, "SELECT COUNT(*) FROM val_money a JOIN val_money_copy b USING (ID, D19, D30, D65, D18, "
                            "D152)"),
            2);

  // Plain SQL, with an aggregate wider than the column.
  EXPECT_EQ(texts("SELECT SUM(D19) FROM val_money"), (std::vector<std::string>{"-8765432109876543210"}));
  EXPECT_EQ(texts("SELECT D19 * 10 FROM val_money WHERE ID = 1"), (std::vector<std::string>{"12345678901234567890"}));
}

// DATETIME(6) and TIMESTAMP(6) keep their microseconds when fetched, copied
// into another buffer, served by the row cache, written back by an updater
// and by the cache, inserted in a batch and bound as a parameter.
TEST_F(MySQLValuesServer, FractionalSecondsSurviveEveryRoad) {
  run({"DROP TABLE IF EXISTS val_moments",
       "CREATE TABLE val_moments (ID INT PRIMARY KEY, AT DATETIME(6), STAMP TIMESTAMP(6) NULL, NOTE VARCHAR(10)) "
       "ENGINE=InnoDB",
       "SET SESSION time_zone = '+00:00'",
       "INSERT INTO val_moments VALUES (1, '2020-01-02 03:04:05.123456', '2021-02-03 04:05:06.654321', 'one'), "
       "(2, '1999-12-31 23:59:59.000001', NULL, 'two')"});
  const long long at = 1577934245123456LL, stamp = 1612325106654321LL;
  const std::string bothOfRowOne = "AT = '2020-01-02 03:04:05.123456' AND STAMP = '2021-02-03 04:05:06.654321'";

  // Fetched into a table value's buffers, and copied from them.
  ASDomain source = session.domain("val_moments");
  const auto rows = fetchAll(source, {"ID", "AT", "STAMP"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Timestamp(rows[0][1]).microseconds(), at);
  EXPECT_EQ(Timestamp(rows[0][1]).value(), at / 1000000);
  EXPECT_EQ(Timestamp(rows[0][2]).microseconds(), stamp);
  EXPECT_EQ(Timestamp(rows[1][1]).microseconds(), 946684799000001LL);
  Timestamp copied;
  copied.assign(rows[0][1]);
  EXPECT_EQ(copied.microseconds(), at);

  // An updater writes row 1's values, as fetched, to row 2.
  ASCursor first = session.cursor();
  first.Project() << source["AT"] << source["STAMP"];
  IntBuffer key(1);
  first.Set(source["ID"] == key);
  ASSERT_TRUE(first.Fetch());
  ASDomain moments = session.domain("val_moments");
  IntBuffer target(2);
  ASUpdater updater = moments.updater();
  (updater << moments["AT"].assign(source["AT"].getBinding()) << moments["STAMP"].assign(source["STAMP"].getBinding()))
      .where(moments["ID"] == target);
  EXPECT_EQ(updater.Execute(session), 1);
  EXPECT_EQ(number(session, "SELECT COUNT(*) FROM val_moments WHERE ID = 2 AND " + bothOfRowOne), 1);

  // Bound as a parameter.
  Timestamp wanted;
  wanted.setMicroseconds(at);
  ASCursor byMoment = session.toPlain().cursor("SELECT COUNT(*) FROM val_moments WHERE AT = ?", {wanted});
  ASSERT_TRUE(byMoment.Fetch());
  EXPECT_EQ(BigIntBuffer(byMoment[0]).value(), 2);

  // The row cache: a row served from the cache, and written back by Put.
  session.setAutoCommit(false);
  ASCache cache(session, "val_moments", 0);
  ASDomain row = cache.domain();
  IntBuffer id(row["ID"].getBinding());
  DBVStr note(row["NOTE"].getBinding());
  for (const char* change : {"changed", "again"}) {
    id = 1;
    ASSERT_TRUE(cache.Get(-1));
    id = 2;
    ASSERT_TRUE(cache.Get(-1));
    id = 1;
    ASSERT_TRUE(cache.Get(-1)) << "from the cache";
    EXPECT_EQ(Timestamp(row["AT"].getBinding()).microseconds(), at) << change;
    EXPECT_EQ(Timestamp(row["STAMP"].getBinding()).microseconds(), stamp) << change;
    note = change;
    cache.Put();
  }
  session.Commit();
  session.setAutoCommit(true);
  EXPECT_EQ(number(session, "SELECT COUNT(*) FROM val_moments WHERE ID = 1 AND NOTE = 'again' AND " + bothOfRowOne), 1);

  // A batch of the values fetched first.
  ASInserter inserter = moments.inserter();
  inserter << moments;
  IntBuffer newId(moments["ID"].getBinding());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    newId = 10 + static_cast<int>(i);
    moments["AT"].getBinding().assign(rows[i][1]);
    moments["STAMP"].getBinding().assign(rows[i][2]);
    inserter.addBatch();
  }
  EXPECT_EQ(inserter.executeBatch(session), 2);
  EXPECT_EQ(number(session, "SELECT COUNT(*) FROM val_moments WHERE ID = 10 AND " + bothOfRowOne), 1);
  EXPECT_EQ(number(session, "SELECT COUNT(*) FROM val_moments WHERE ID = 11 AND AT = '1999-12-31 23:59:59.000001' "
                            "AND STAMP IS NULL"),
            1);
}

// Every date the server stores is read: the years 1 to 1399 exactly (the
// seconds the server itself computes), a date with a month or day 0 as
// stored, whose seconds alone cannot be read. An early date goes back unchanged.
TEST_F(MySQLValuesServer, EveryStoredDateIsRead) {
  run({"DROP TABLE IF EXISTS val_dates", "CREATE TABLE val_dates (ID INT PRIMARY KEY, AT DATETIME, ON_DAY DATE)",
       "INSERT INTO val_dates VALUES (1, '1000-01-01 00:00:00', '1399-12-31'), (2, '0001-01-01 00:00:00', "
       "'0999-12-31'), (3, '1399-12-31 23:59:59', '1400-01-01'), (4, '2020-00-00 00:00:00', '2020-02-00'), "
       "(5, '0000-00-00 00:00:00', '0000-00-00')"});
  ASDomain dates = session.domain("val_dates");
  std::vector<std::vector<base_buffer>> rows;
  EXPECT_EQ(errorOf([&] { rows = fetchAll(dates, {"ID", "AT", "ON_DAY"}); }), "no error");
  ASSERT_EQ(rows.size(), 5u);

  // The server's own count of seconds for the calendar dates.
  ASCursor seconds = session.toPlain().cursor(
      "SELECT TIMESTAMPDIFF(SECOND, '1970-01-01', AT), TIMESTAMPDIFF(SECOND, '1970-01-01', ON_DAY) "
      "FROM val_dates WHERE ID <= 3 ORDER BY ID",
      {});
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(seconds.Fetch());
    EXPECT_EQ(Timestamp(rows[i][1]).value(), BigIntBuffer(seconds[0]).value()) << i;
    EXPECT_EQ(Timestamp(rows[i][2]).value(), BigIntBuffer(seconds[1]).value()) << i;
  }

  // A month or day 0: as stored, without seconds.
  const Timestamp zeroMonth(rows[3][1]), zeroDay(rows[3][2]);
  EXPECT_EQ(zeroMonth.structure().year, 2020);
  EXPECT_EQ(zeroMonth.structure().month, 0);
  EXPECT_EQ(zeroDay.structure().month, 2);
  EXPECT_EQ(zeroDay.structure().day, 0);
  EXPECT_FALSE(zeroDay.isCalendarDate());
  EXPECT_EQ(errorOf([&] { (void)zeroDay.value(); }),
            "[TimestampBuffer]: 2020-02-00 00:00:00 is not a calendar date, so it has no seconds since 1970.");
  // The driver delivers the zero date itself as NULL.
  EXPECT_TRUE(rows[4][1].IsNull());

  // Written back, an early date is the same on the server.
  IntBuffer key(5);
  ASUpdater updater = dates.updater();
  (updater << dates["AT"].assign(rows[1][1]) << dates["ON_DAY"].assign(rows[1][2])).where(dates["ID"] == key);
  EXPECT_EQ(updater.Execute(session), 1);
  EXPECT_EQ(number(session, "SELECT COUNT(*) FROM val_dates WHERE ID = 5 AND AT = '0001-01-01 00:00:00' AND "
                            "ON_DAY = '0999-12-31'"),
            1);
}

} // namespace
