/*
 * Looks up, makes and evicts encoded pictures, with one mutex guarding the recency list, the index
 * into it, the byte total and the table of pictures being made. On a miss, getOrMake registers a
 * Pending, runs `make` unlocked, then publishes the result and wakes the waiters.
 */
#include "server/slides/encoded_cache.h"

namespace kestrova::server::slides {

EncodedCache::EncodedCache(size_t budgetBytes) : m_budget(budgetBytes) {}

EncodedCache::Bytes EncodedCache::find(const std::string& key) {
  std::lock_guard lock(m_mutex);
  auto it = m_index.find(key);
  if (it == m_index.end()) return nullptr;
  m_lru.splice(m_lru.begin(), m_lru, it->second);
  return it->second->value;
}

void EncodedCache::insert(const std::string& key, Bytes value) {
  std::lock_guard lock(m_mutex);
  insertLocked(key, std::move(value));
}

// The caller holds m_mutex. A null value changes nothing, while one over budget still drops the
// key's old entry.
void EncodedCache::insertLocked(const std::string& key, Bytes value) {
  if (!value) return;
  if (auto it = m_index.find(key); it != m_index.end()) {
    m_bytes -= cost(key, *it->second->value);
    m_lru.erase(it->second);
    m_index.erase(it);
  }
  const size_t size = cost(key, *value);
  if (size > m_budget) return;  // would not fit even alone
  // With a budget of 100, 90 bytes held and 30 coming in, the oldest entries go until at most 70
  // remain.
  while (m_bytes + size > m_budget && !m_lru.empty()) {
    const Entry& oldest = m_lru.back();
    m_bytes -= cost(oldest.key, *oldest.value);
    m_index.erase(oldest.key);
    m_lru.pop_back();
  }
  m_lru.push_front(Entry{key, std::move(value)});
  m_index.emplace(key, m_lru.begin());
  m_bytes += size;
}

EncodedCache::Bytes EncodedCache::getOrMake(const std::string& key,
                                            const std::function<Bytes()>& make) {
  std::shared_ptr<Pending> pending;
  {
    std::unique_lock lock(m_mutex);
    if (auto it = m_index.find(key); it != m_index.end()) {
      m_lru.splice(m_lru.begin(), m_lru, it->second);
      return it->second->value;
    }
    if (auto it = m_pending.find(key); it != m_pending.end()) {
      // The copy keeps the Pending alive after its maker erases it from m_pending. m_ready serves
      // all keys, so the wait tests this key's own `done`.
      auto other = it->second;
      m_ready.wait(lock, [&] { return other->done; });
      if (other->error) std::rethrow_exception(other->error);
      return other->value;
    }
    pending = std::make_shared<Pending>();
    m_pending.emplace(key, pending);
  }

  Bytes value;
  std::exception_ptr error;
  try {
    // `make` must not ask for the same key again, or it would wait for itself. Exceptions are
    // caught because waiters would otherwise never see `done`.
    value = make();
  } catch (...) {
    error = std::current_exception();
  }

  {
    std::lock_guard lock(m_mutex);
    pending->done = true;
    pending->value = value;
    pending->error = error;
    // Done under the same lock as the insert, so no caller can find the key in neither table and
    // make a kept picture twice.
    m_pending.erase(key);
    if (!error) insertLocked(key, value);
  }
  m_ready.notify_all();
  if (error) std::rethrow_exception(error);
  return value;
}

size_t EncodedCache::bytes() const {
  std::lock_guard lock(m_mutex);
  return m_bytes;
}

size_t EncodedCache::count() const {
  std::lock_guard lock(m_mutex);
  return m_index.size();
}

}  // namespace kestrova::server::slides
