#pragma once

// The lending side of a back end's device cache: queues pooled per device context with in-use
// flags, and the list of those contexts, which grows when every queue of a device is lent.
// The back ends make and release the queues and contexts; these only lend and take back.

#include <cstddef>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace vorantel::impl {

// The queues of one context. Entry has `bool in_use` and a `command_queue` handle; entries are
// added before the pool is shared and released after, so only the flags need the mutex.
template <class Entry>
class queue_pool {
 public:
  using queue_type = decltype(std::declval<Entry&>().command_queue);

  // The first free queue, marked lent; null when all are lent.
  queue_type borrow() {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries) {
      if (!entry->in_use) {
        entry->in_use = true;
        return entry->command_queue;
      }
    }
    return nullptr;
  }

  // True when the queue belongs to this pool; its flag is then cleared.
  bool give_back(queue_type queue) {
    std::lock_guard lock(mutex_);
    bool found = false;
    for (auto& entry : entries) {
      if (entry->command_queue == queue) {
        entry->in_use = false;
        found = true;
      }
    }
    return found;
  }

  std::vector<std::shared_ptr<Entry>> entries;

 private:
  std::mutex mutex_;
};

// The device items of a cache, in their order. Item has a `queues` member (a queue_pool).
// Items are appended while other threads walk the list: shared lock to walk, exclusive to append.
template <class Item>
class device_item_list {
 public:
  using item_ptr = std::shared_ptr<Item>;
  using queue_type = decltype(std::declval<Item&>().queues.borrow());

  void append(item_ptr item) {
    std::unique_lock lock(mutex_);
    items_.push_back(std::move(item));
  }

  // f(items) under the shared lock.
  template <class F>
  decltype(auto) read(F&& f) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(f)(std::as_const(items_));
  }

  // A free queue of the first item of the device (matches(item)) that has one. When every one
  // is lent, make(first matching item) makes one more item outside every lock, and its first
  // queue is taken before the item becomes visible to other threads. Null when nothing matches.
  template <class Match, class Make>
  queue_type borrow(Match&& matches, Make&& make) {
    item_ptr first;
    {
      std::shared_lock lock(mutex_);
      for (const auto& item : items_) {
        if (!matches(*item)) continue;
        if (!first) first = item;
        if (queue_type queue = item->queues.borrow()) return queue;
      }
    }
    if (!first) return nullptr;
    item_ptr item = make(*first);
    queue_type queue = item->queues.borrow();
    append(std::move(item));
    return queue;
  }

  // The queue becomes free in the item that owns it; a queue no item owns is ignored.
  void give_back(queue_type queue) {
    if (queue == nullptr) return;
    std::shared_lock lock(mutex_);
    for (const auto& item : items_) {
      if (item->queues.give_back(queue)) return;
    }
  }

  std::size_t size() const {
    std::shared_lock lock(mutex_);
    return items_.size();
  }

 private:
  mutable std::shared_mutex mutex_;
  std::vector<item_ptr> items_;
};

}  // namespace vorantel::impl
