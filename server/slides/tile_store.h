#pragma once

// Encoded pictures (tiles, previews) kept in a folder on disk across restarts, under a byte
// budget, least recently used files removed first. One file per picture, named by a hash of its
// key; the key is written into the file and compared on reading, so a hash collision or a file
// from another version is a miss, never a wrong picture.
//
// Reads happen on the caller's thread; writes, removals and the start-up scan of the folder happen
// on one thread of the store's own, so a request never waits for the disk to take a picture. A
// folder that cannot be written (read-only, full, deleted and not re-creatable) turns writing off
// with one log line; the server then makes pictures as it would without a store.
// Several processes may share one folder: files appear by rename, whole or not at all.
// Safe from any thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace kestrova::server::slides {

class TileStore {
 public:
  using Bytes = std::shared_ptr<const std::string>;

  TileStore(std::filesystem::path folder, uint64_t budgetBytes);
  ~TileStore();  // writes what is queued, then stops

  TileStore(const TileStore&) = delete;
  TileStore& operator=(const TileStore&) = delete;

  // The stored picture of `key`, or null.
  Bytes find(const std::string& key);
  // True when a picture of `key` is stored (without reading it).
  bool contains(const std::string& key) const;
  // Queues `value` to be written and returns at once. Dropped when writing is off or too much is
  // already waiting, unless `waitForRoom` (for commands filling the store), which then waits.
  void put(const std::string& key, Bytes value, bool waitForRoom = false);
  // Waits until the folder's scan is done and everything queued so far is written.
  void flush();

  const std::filesystem::path& folder() const { return m_folder; }
  uint64_t budget() const { return m_budget; }
  bool writable() const;
  // Bytes of the files the store knows of (after the start-up scan).
  uint64_t bytes() const;

 private:
  struct Job {
    enum class Kind { Write, Touch } kind = Kind::Write;
    std::string name;  // file name relative to the folder
    std::string key;
    Bytes value;
  };
  struct File {
    std::string name;
    uint64_t size = 0;
  };

  std::string nameFor(const std::string& key) const;
  void run();
  void scan();
  bool write(const Job& job);
  void touch(const std::string& name);
  void account(const std::string& name, uint64_t size);  // under m_mutex
  void evict();                                          // under m_mutex, removes files
  void disable(const std::string& reason);

  const std::filesystem::path m_folder;
  const uint64_t m_budget;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::condition_variable m_room;
  std::deque<Job> m_jobs;
  size_t m_queuedBytes = 0;
  bool m_busy = false;
  bool m_stopping = false;
  bool m_writable = true;
  bool m_scanned = false;
  uint64_t m_bytes = 0;
  std::list<File> m_lru;  // most recently used first
  std::unordered_map<std::string, std::list<File>::iterator> m_index;

  std::thread m_thread;  // last: starts after everything above exists
};

}  // namespace kestrova::server::slides
