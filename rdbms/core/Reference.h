#pragma once
// The counted-handle idiom: implementation objects derive from Reference and
// public handles hold exactly one CountedRef to their implementation.

#include "rdbms/platform/Export.h"
#include <atomic>
#include <cstdint>

namespace rdbms {

// Base of every implementation class. Starts at count 0; the last CountedRef
// to let go deletes it through the virtual destructor.
class DORVAN_API Reference {
public:
  Reference() noexcept : count_(0) {}
  // A copy is a new object: it starts unreferenced whatever the source's count.
  Reference(const Reference&) noexcept : count_(0) {}
  Reference& operator=(const Reference&) noexcept { return *this; }
  virtual ~Reference() = default;

  std::int32_t referenceCount() const noexcept { return count_.load(std::memory_order_acquire); }

private:
  template <class T> friend class CountedRef;
  void addReference() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  // True when this release took the count to zero (or below).
  bool releaseReference() noexcept { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0; }

  std::atomic<std::int32_t> count_;
};

// Counting pointer to a Reference-derived object. Not itself thread safe: one
// CountedRef object must not be written on one thread while used on another.
template <class T> class DORVAN_API CountedRef {
public:
  explicit CountedRef(T& obj) noexcept : p_(&obj) { p_->addReference(); }
  CountedRef(T* p = nullptr) noexcept : p_(p) {
    if (p_)
      p_->addReference();
  }
  CountedRef(const CountedRef& other) noexcept : p_(other.p_) {
    if (p_)
      p_->addReference();
  }
  template <class U> CountedRef(const CountedRef<U>& other) noexcept : p_(other.get()) {
    if (p_)
      p_->addReference();
  }
  ~CountedRef() { detach(); }

  CountedRef& operator=(const CountedRef& other) noexcept {
    if (p_ == other.p_)
      return *this;
    // Take the new reference first: releasing the old object may destroy the
    // object that owns `other`.
    T* next = other.p_;
    if (next)
      next->addReference();
    detach();
    p_ = next;
    return *this;
  }

  // Releases the held object without clearing the pointer; only used where the
  // pointer is about to be overwritten or the CountedRef itself ends.
  void detach() noexcept {
    if (p_ && p_->releaseReference())
      delete p_;
  }

  T* get() const noexcept { return p_; }
  operator T*() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }

private:
  T* p_;
};

} // namespace rdbms
