#pragma once

// Counts recent failed guesses per key (an e-mail for logins, an account for access codes) and
// says how long the next try of that key waits before it is answered. Thread-safe: gRPC worker
// threads share one tally.

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kestrova::server {

class FailureTally {
 public:
  // How long a try waits after `failures` recent failures of its key: free for a couple of typos,
  // then doubling from 200 ms, capped at 1 s (well under the client's 2-s wait, but it makes
  // guessing slow).
  static std::chrono::milliseconds delayFor(int failures);

  // Failures of `key` within the last 15 minutes.
  int recent(const std::string& key);
  void record(const std::string& key);
  void clear(const std::string& key);

  // Waits as long as `key`'s recent failures ask for. Call before the answer is known, so that a
  // failing guesser gets no early hint.
  void wait(const std::string& key);

 private:
  struct Entry {
    int count = 0;
    std::chrono::steady_clock::time_point last;
  };
  std::mutex m_mutex;
  std::unordered_map<std::string, Entry> m_entries;
};

}  // namespace kestrova::server
