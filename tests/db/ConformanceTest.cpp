// The conformance tests against the test backend, which keeps
// conformance_items in memory: the core's side of cursors, plain SQL,
// sessions, statements and transactions without a server. It has no
// savepoints, batches, row cache, other tables or connections to kill.

#include "tests/support/backend/TestBackend.h"
#include "tests/conformance/Conformance.h"

namespace {

class TestBackendConformance : public conformance::Backend {
public:
  rdbms::ASDatabase database() override {
    const rdbms::Config::Meta meta = {{conformance::itemsTable(), conformance::itemsRecords}};
    return rdbms::ASDatabase(*new dorvan_test::TestDatabaseImp(rdbms::Config({}, meta), nullptr));
  }
  void resetItems(rdbms::ASDatabase& db) override {
    dynamic_cast<dorvan_test::TestDatabaseImp&>(db.imp()).store->items = conformance::initialItems();
  }
  conformance::Capabilities capabilities() const override { return {}; }
};

} // namespace

DORVAN_CONFORMANCE_TESTS(TestBackend, [] { return std::make_unique<TestBackendConformance>(); });
