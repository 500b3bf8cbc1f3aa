// Counts the bytes the statement layer allocates for a catalogue result.
// SQLColumns describes TYPE_NAME as 16 777 216 characters and COLUMN_DEF as
// 196 596; their buffers must not be allocated at those widths. Replaces the
// global operator new, so it runs as a program of its own.

#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/odbc/ODBCHandles.h"
#include "rdbms/odbc/STMTHandle.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace rdbms;

TEST(CatalogueAllocation, ColumnsOfATableNeedLittleMemoryUnderBothBindings) {
  for (StrBinding_t binding : {STR_BINDING_UTF8, STR_BINDING_UCS2}) {
    DBCHandle dbc = ENVHandle(false, binding).dbcHandle(dorvan_test::server().connectionString());
    STMTHandle(dbc, "DROP TABLE IF EXISTS catalogue_alloc").directExecute();
    STMTHandle(dbc, "CREATE TABLE catalogue_alloc (id INT PRIMARY KEY, name VARCHAR(40) DEFAULT 'none', "
                    "doc JSON, body LONGTEXT)")
        .directExecute();

    STMTHandle columns(dbc);
    columns.sqlColumns("", "", "catalogue_alloc", "");
    const unsigned long long before = dorvan_test::allocatedBytes.load();
    std::vector<base_buffer> row;
    columns.checkOrUpdateOutputBuffers(row);
    columns.bindOutputBuffers(row);
    std::vector<std::string> names;
    while (columns.fetch()) {
      for (base_buffer& buffer : row)
        buffer.syncValues(true);
      names.push_back(DBVStr(row[3]).value() + " " + DBVStr(row[5]).value());
    }
    const unsigned long long used = dorvan_test::allocatedBytes.load() - before;
    columns.discardResults();
    STMTHandle(dbc, "DROP TABLE IF EXISTS catalogue_alloc").directExecute();

    ASSERT_EQ(row.size(), 18u);
    EXPECT_TRUE(row[5].getDataNeeded()) << "TYPE_NAME is read after the fetch";
    EXPECT_EQ(names, (std::vector<std::string>{"id INT", "name VARCHAR", "doc LONGTEXT", "body LONGTEXT"}));
    // The 16 M-character TYPE_NAME alone took 64 MiB (UTF-8) or 32 MiB (UCS-2) before.
    EXPECT_LT(used, 256u * 1024u) << "binding " << binding;
    std::printf("binding %d: %llu bytes allocated for the catalogue result\n", binding, used);
  }
}

} // namespace
