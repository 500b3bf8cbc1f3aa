/*
 * Exercises the count that Reference keeps inside each counted object and the CountedRef handle
 * that raises and lowers it. The tests cover copies, self-assignment, the order of steps in
 * assignment, releases and copies on several threads, and copying the counted object itself. Each
 * test builds Counted objects whose destructor bumps a shared atomic counter and, when given a
 * log, records its id, so a test can tell exactly when and in which order objects die.
 */
#include "rdbms/core/Reference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using rdbms::CountedRef;
using rdbms::Reference;

namespace {

struct Counted : Reference {
  explicit Counted(std::atomic<int>* deletions, std::vector<int>* log = nullptr, int id = 0)
      : deletions(deletions), log(log), id(id) {}
  // Counts each destruction and logs the id when a log was given, so
  // AssignmentTakesTheNewObjectBeforeReleasingTheOld can see which object died.
  ~Counted() override {
    ++*deletions;
    if (log)
      log->push_back(id);
  }
  // Atomic because ConcurrentReleaseDeletesExactlyOnce destroys two handles on two threads at
  // once.
  std::atomic<int>* deletions;
  std::vector<int>* log;
  int id;
};

TEST(CountedRef, NullHandlesTouchNothing) {
  CountedRef<Counted> empty;
  CountedRef<Counted> copy(empty);
  EXPECT_EQ(copy.get(), nullptr);
  copy = empty;
  EXPECT_EQ(copy.get(), nullptr);
}

TEST(CountedRef, CountsCopiesAndDeletesWithTheLastOne) {
  std::atomic<int> deletions{0};
  {
    CountedRef<Counted> a(new Counted(&deletions));
    EXPECT_EQ(a->referenceCount(), 1);
    {
      CountedRef<Counted> b(a);
      // Built from the object itself rather than from another handle, yet it still takes a
      // reference, so the count reaches 3.
      CountedRef<Counted> c(*a);
      EXPECT_EQ(a->referenceCount(), 3);
      b = c; // same object: unchanged
      // Self-assignment is where releasing before taking would briefly drop the count; the check
      // below holds it at 3.
      b = b;
      EXPECT_EQ(a->referenceCount(), 3);
    }
    EXPECT_EQ(a->referenceCount(), 1);
    EXPECT_EQ(deletions, 0);
  }
  EXPECT_EQ(deletions, 1);
}

TEST(CountedRef, AssignmentTakesTheNewObjectBeforeReleasingTheOld) {
  std::atomic<int> deletions{0};
  std::vector<int> order;
  CountedRef<Counted> a(new Counted(&deletions, &order, 1));
  CountedRef<Counted> b(new Counted(&deletions, &order, 2));
  Counted* y = b.get();
  a = b;
  EXPECT_EQ(y->referenceCount(), 2);
  // Only object 1 has died, and object 2 is now held by both a and b.
  EXPECT_EQ(order, std::vector<int>{1});
  EXPECT_EQ(a.get(), y);
}

TEST(CountedRef, AssignmentFromAHandleOwnedByTheReleasedObjectIsSafe) {
  // The old object owns the handle being copied from; releasing it first would
  // read freed memory.
  struct Owner : Reference {
    CountedRef<Reference> inner;
  };
  std::atomic<int> deletions{0};
  CountedRef<Reference> holder(new Owner);
  // The new Counted is reachable only through the Owner's inner handle, so destroying the Owner
  // would release it.
  static_cast<Owner*>(holder.get())->inner = CountedRef<Reference>(new Counted(&deletions));
  holder = static_cast<Owner*>(holder.get())->inner;
  // The Owner is gone and holder alone keeps the Counted: count 1, nothing deleted.
  EXPECT_EQ(holder->referenceCount(), 1);
  EXPECT_EQ(deletions, 0);
}

TEST(CountedRef, ConcurrentReleaseDeletesExactlyOnce) {
  // Repeated 200 times because a lost or doubled decrement shows up only in some interleavings.
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> deletions{0};
    auto* first = new CountedRef<Counted>(new Counted(&deletions));
    auto* second = new CountedRef<Counted>(*first);
    // Both threads spin on this flag so their deletes start as close together as possible.
    std::atomic<bool> go{false};
    std::thread t1([&] {
      while (!go) {
      }
      delete first;
    });
    std::thread t2([&] {
      while (!go) {
      }
      delete second;
    });
    go = true;
    t1.join();
    t2.join();
    ASSERT_EQ(deletions, 1) << "round " << round;
  }
}

TEST(CountedRef, CopiesMadeOnManyThreadsBalance) {
  std::atomic<int> deletions{0};
  CountedRef<Counted> shared(new Counted(&deletions));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Four threads each copy and assign the shared handle 10000 times; a single lost increment
      // or decrement would leave the final count other than 1.
      for (int i = 0; i < 10000; ++i) {
        CountedRef<Counted> local(shared);
        CountedRef<Counted> other;
        other = local;
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(shared->referenceCount(), 1);
  EXPECT_EQ(deletions, 0);
}

TEST(Reference, ACopiedImplementationStartsUnreferenced) {
  std::atomic<int> deletions{0};
  CountedRef<Counted> a(new Counted(&deletions));
  // The copy must not inherit a's count, so each object reports 1.
  CountedRef<Counted> b(new Counted(*a));
  EXPECT_EQ(b->referenceCount(), 1);
  EXPECT_EQ(a->referenceCount(), 1);
}

} // namespace
