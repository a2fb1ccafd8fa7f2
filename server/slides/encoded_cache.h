#pragma once

// Encoded pictures (tiles, previews) kept in memory under a byte budget, least recently used out
// first. Safe from any thread. Concurrent misses of one key make the picture once: later callers
// wait for the first one's result.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kestrova::server::slides {

class EncodedCache {
 public:
  using Bytes = std::shared_ptr<const std::string>;

  // A budget of 0 keeps nothing.
  explicit EncodedCache(size_t budgetBytes);

  Bytes find(const std::string& key);
  // Answers the cached bytes of `key` or makes them with `make` (outside the lock) and keeps them.
  // What `make` throws reaches every caller waiting on that key and is not kept.
  Bytes getOrMake(const std::string& key, const std::function<Bytes()>& make);
  void insert(const std::string& key, Bytes value);

  size_t budget() const { return m_budget; }
  size_t bytes() const;
  size_t count() const;

  // What one entry costs against the budget.
  static size_t cost(const std::string& key, const std::string& value) {
    return key.size() + value.size();
  }

 private:
  struct Entry {
    std::string key;
    Bytes value;
  };
  struct Pending {
    bool done = false;
    Bytes value;
    std::exception_ptr error;
  };

  void insertLocked(const std::string& key, Bytes value);

  const size_t m_budget;
  mutable std::mutex m_mutex;
  std::condition_variable m_ready;
  std::list<Entry> m_lru;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
  std::unordered_map<std::string, std::shared_ptr<Pending>> m_pending;
  size_t m_bytes = 0;
};

}  // namespace kestrova::server::slides
