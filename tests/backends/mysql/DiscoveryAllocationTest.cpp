// Counts the bytes allocated while a table is discovered: the catalogue
// describes some of its text columns millions of characters wide, and
// discovery must allocate what its rows hold, not those widths. Replaces the
// global operator new, so it runs as a program of its own.

#include "rdbms/rdbms.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {
std::atomic<unsigned long long> allocatedBytes{0};
} // namespace

// The replaced operators pair malloc with free; GCC, seeing the default new of
// an inlined container beside this delete, would take them for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  allocatedBytes.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace rdbms;

TEST(DiscoveryAllocation, ATableIsDescribedInLittleMemory) {
  ASDatabase db(Config(dorvan_test::server().config("libkelmor.so"), {}));
  ASSession session = db.session();
  session.setAutoCommit(true);
  session.Execute("DROP TABLE IF EXISTS discovery_alloc");
  session.Execute("CREATE TABLE discovery_alloc (id INT AUTO_INCREMENT, tag VARCHAR(40) DEFAULT 'none', "
                  "doc JSON, body LONGTEXT, note TEXT, at DATETIME, amount DECIMAL(10,2), PRIMARY KEY (id, tag))");

  const unsigned long long before = allocatedBytes.load();
  const ASDomainMeta meta = session.domain("discovery_alloc").getMeta();
  const unsigned long long used = allocatedBytes.load() - before;
  session.Execute("DROP TABLE discovery_alloc");

  ASSERT_EQ(meta.attributesAmount(), 7);
  EXPECT_EQ(meta.getKeyAttributesAmount(), 2);
  EXPECT_LT(used, 1024u * 1024u);
  std::printf("%llu bytes allocated to discover a table of 7 columns and a table value of it\n", used);
}

} // namespace
