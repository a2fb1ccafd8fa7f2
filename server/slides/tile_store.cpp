/*
 * Keeps pictures as files that each hold a header, the key and the value. find() reads on the
 * caller's thread and then queues a touch; put() only queues a write. One thread scans the folder
 * first, then takes the jobs in order, writing files and evicting the oldest when the budget is
 * passed. m_mutex guards the queue, the index and the counters, and is not held while pictures are
 * read or written. Once disable() has run, writing stays off, but find() still serves what is
 * there.
 */
#include "server/slides/tile_store.h"

#include "server/core/request_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace kestrova::server::slides {

namespace {

namespace fs = std::filesystem;

// find() takes a file with other first bytes as a miss, so a change of the file layout needs a new
// value here.
constexpr char kMagic[4] = {'K', 'T', 'S', '1'};
// Magic, key length, value length. With a key of 20 bytes and a value of 1000 the whole file is 16
// + 20 + 1000 = 1036 bytes.
constexpr size_t kHeaderBytes = 4 + 4 + 8;
// Pictures waiting to be written beyond this are dropped: they are made again when next asked.
constexpr size_t kMaxQueuedBytes = size_t{64} << 20;
constexpr size_t kMaxQueuedTouches = 10000;
// A temporary file this old was left by a writer that died.
constexpr auto kAbandonedTemp = std::chrono::hours(1);

uint64_t fnv1a(const std::string& text, uint64_t basis) {
  uint64_t h = basis;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

void putLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint64_t getLe(const char* in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
  return value;
}

// Reaching the end of the file early is a failure too, so a file that is too short is not taken as
// read.
bool readAll(int fd, char* to, size_t count, off_t at) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, to + done, count - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const char* from, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, from + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool isTemporary(const fs::path& p) {
  return p.filename().string().find(".tmp.") != std::string::npos;
}

}  // namespace

TileStore::TileStore(fs::path folder, uint64_t budgetBytes)
    : m_folder(std::move(folder)), m_budget(budgetBytes) {
  std::error_code ec;
  fs::create_directories(m_folder, ec);
  if (ec) disable(ec.message());
  // Started even when writing is off: the scan must still run, or flush() would wait for ever.
  m_thread = std::thread([this] { run(); });
}

TileStore::~TileStore() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

// Two 64-bit hashes of the key, from different starting values, give 32 hex digits; the first two
// digits also name the subfolder. Files of an earlier run are found only while this stays the
// same.
std::string TileStore::nameFor(const std::string& key) const {
  static constexpr char kHex[] = "0123456789abcdef";
  const uint64_t parts[2] = {fnv1a(key, 0xcbf29ce484222325ull), fnv1a(key, 0x84222325cbf29ce4ull)};
  std::string hex;
  for (uint64_t part : parts) {
    for (int shift = 60; shift >= 0; shift -= 4) hex.push_back(kHex[(part >> shift) & 0xf]);
  }
  // 256 subfolders keep any one folder small.
  return hex.substr(0, 2) + "/" + hex + ".kt";
}

TileStore::Bytes TileStore::find(const std::string& key) {
  const std::string name = nameFor(key);
  const int fd = ::open((m_folder / name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  Bytes value;
  struct stat info {};
  char header[kHeaderBytes];
  if (::fstat(fd, &info) == 0 && readAll(fd, header, kHeaderBytes, 0) &&
      std::memcmp(header, kMagic, 4) == 0) {
    const uint64_t keyBytes = getLe(header + 4, 4);
    const uint64_t valueBytes = getLe(header + 8, 8);
    // A file of another length is damaged (or being replaced under a name it should not have).
    if (keyBytes == key.size() &&
        kHeaderBytes + keyBytes + valueBytes == static_cast<uint64_t>(info.st_size)) {
      // The value is read only once the stored key has proved equal, so a hash collision ends here
      // as a miss.
      std::string stored(keyBytes, '\0');
      auto bytes = std::make_shared<std::string>(valueBytes, '\0');
      if (readAll(fd, stored.data(), keyBytes, kHeaderBytes) && stored == key &&
          readAll(fd, bytes->data(), valueBytes, static_cast<off_t>(kHeaderBytes + keyBytes))) {
        value = std::move(bytes);
      }
    }
  }
  ::close(fd);
  if (!value) return nullptr;

  {
    std::lock_guard lock(m_mutex);
    if (auto it = m_index.find(name); it != m_index.end()) {
      // splice() moves the entry without invalidating its iterator, so m_index needs no change.
      m_lru.splice(m_lru.begin(), m_lru, it->second);
    } else if (m_scanned) {
      // Until the scan is over such a file is left for scan() to count. Here it may push the total
      // past the budget, which is enforced at the next write.
      account(name, static_cast<uint64_t>(info.st_size));  // written by another process
    }
    // Its modification time is its place in the order after a restart; not worth a backlog.
    if (m_writable && !m_stopping && m_jobs.size() < kMaxQueuedTouches)
      m_jobs.push_back(Job{Job::Kind::Touch, name, {}, nullptr});
  }
  m_wake.notify_one();
  return value;
}

// Goes by the name alone: neither lengths nor key are compared, so find() can still miss after a
// true here. The file's place in the order does not change.
bool TileStore::contains(const std::string& key) const {
  std::error_code ec;
  return fs::is_regular_file(m_folder / nameFor(key), ec);
}

void TileStore::put(const std::string& key, Bytes value, bool waitForRoom) {
  if (!value) return;
  {
    std::unique_lock lock(m_mutex);
    if (waitForRoom) {
      // An empty queue lets any size through, or a value above the limit would wait for ever. With
      // 60 MiB queued, a 5 MiB value waits here, or is dropped below when waitForRoom is false.
      m_room.wait(lock, [&] {
        return !m_writable || m_stopping || m_jobs.empty() ||
               m_queuedBytes + value->size() <= kMaxQueuedBytes;
      });
    }
    if (!m_writable || m_stopping) return;
    if (m_queuedBytes + value->size() > kMaxQueuedBytes && !m_jobs.empty()) return;
    // Counted before the move below, which leaves value null.
    m_queuedBytes += value->size();
    m_jobs.push_back(Job{Job::Kind::Write, nameFor(key), key, std::move(value)});
  }
  m_wake.notify_one();
}

void TileStore::flush() {
  std::unique_lock lock(m_mutex);
  // m_busy covers the job already taken off the queue but not yet finished.
  m_idle.wait(lock, [&] { return m_scanned && m_jobs.empty() && !m_busy; });
}

bool TileStore::writable() const {
  std::lock_guard lock(m_mutex);
  return m_writable;
}

uint64_t TileStore::bytes() const {
  std::lock_guard lock(m_mutex);
  return m_bytes;
}

void TileStore::run() {
  scan();
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
    if (m_jobs.empty()) break;  // stopping, and everything queued is written
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    if (job.value) m_queuedBytes -= job.value->size();
    m_room.notify_all();
    m_busy = true;
    const bool writable = m_writable;
    // Unlocked for the disk work, and because write() and disable() take m_mutex themselves.
    lock.unlock();
    if (writable) {
      if (job.kind == Job::Kind::Touch) {
        touch(job.name);
      } else {
        write(job);
      }
    }
    lock.lock();
    m_busy = false;
    if (m_jobs.empty()) m_idle.notify_all();
  }
  m_idle.notify_all();
}

// Learns what an earlier run (or another process) left: sizes for the budget, modification times
// for the order.
void TileStore::scan() {
  struct Found {
    std::string name;
    uint64_t size;
    fs::file_time_type time;
  };
  std::vector<Found> found;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  // An error of the walk ends it with what was found so far; an error on one file skips only that
  // file.
  for (fs::recursive_directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc)) continue;
    const auto time = it->last_write_time(fileEc);
    if (fileEc) continue;
    if (isTemporary(it->path())) {
      // A younger one may belong to another process that is still writing it.
      if (now - time > kAbandonedTemp) fs::remove(it->path(), fileEc);
      continue;
    }
    const auto size = it->file_size(fileEc);
    if (fileEc) continue;
    // Relative names have the form nameFor() gives, so find() meets the same index entries. Other
    // regular files in the folder would be counted and evicted alike, so it must hold nothing but
    // the store's own.
    found.push_back({fs::relative(it->path(), m_folder, fileEc).string(), size, time});
  }
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.time > b.time; });
  std::lock_guard lock(m_mutex);
  for (const auto& f : found) {
    if (m_index.count(f.name)) continue;  // already used since start
    m_lru.push_back({f.name, f.size});
    m_index.emplace(f.name, std::prev(m_lru.end()));
    m_bytes += f.size;
  }
  m_scanned = true;
  evict();
  m_idle.notify_all();
}

bool TileStore::write(const Job& job) {
  std::string header(kMagic, 4);
  putLe(header, job.key.size(), 4);
  putLe(header, job.value->size(), 8);
  const fs::path target = m_folder / job.name;
  // Unique in this process (stores may share a folder); the process id makes it unique across.
  static std::atomic<uint64_t> tempCounter{0};
  const uint64_t counter = ++tempCounter;
  // Lies beside the target, so rename() stays within one filesystem and replaces the file in one
  // step.
  const fs::path temp =
      target.string() + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter);

  auto attempt = [&]() -> int {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return ec.value();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    const bool ok = writeAll(fd, header.data(), header.size()) &&
                    writeAll(fd, job.key.data(), job.key.size()) &&
                    writeAll(fd, job.value->data(), job.value->size());
    const int writeError = ok ? 0 : (errno ? errno : EIO);
    // Some filesystems report a failed write only at close().
    if (::close(fd) != 0 && ok) return errno;
    if (!ok) return writeError;
    if (::rename(temp.c_str(), target.c_str()) != 0) return errno;
    return 0;
  };

  int error = attempt();
  if (error != 0) {
    std::error_code ec;
    // The second attempt uses the same name with O_EXCL, which fails if the first one's file is
    // still there.
    fs::remove(temp, ec);
    // The folder was deleted under us: made again once, then written as usual.
    if (error == ENOENT) {
      fs::create_directories(m_folder, ec);
      if (!ec) error = attempt();
      if (error != 0) fs::remove(temp, ec);
    }
  }
  if (error != 0) {
    disable(std::strerror(error));
    return false;
  }
  std::lock_guard lock(m_mutex);
  account(job.name, kHeaderBytes + job.key.size() + job.value->size());
  evict();
  return true;
}

// A null time means now. The result is ignored, as the file may have been evicted since the touch
// was queued.
void TileStore::touch(const std::string& name) {
  ::utimensat(AT_FDCWD, (m_folder / name).c_str(), nullptr, 0);
}

// A rewritten picture gives back its old size first: 900 bytes replaced by 1000 adds 100 to
// m_bytes.
void TileStore::account(const std::string& name, uint64_t size) {
  if (auto it = m_index.find(name); it != m_index.end()) {
    m_bytes -= it->second->size;
    m_lru.erase(it->second);
    m_index.erase(it);
  }
  m_lru.push_front({name, size});
  m_index.emplace(name, m_lru.begin());
  m_bytes += size;
}

// Takes from the back, the least recently used. With a budget of 100 and files of 40, 40 and 30,
// the last goes and 80 remain. A picture larger than the whole budget empties the list, itself
// included.
void TileStore::evict() {
  while (m_bytes > m_budget && !m_lru.empty()) {
    const File& oldest = m_lru.back();
    std::error_code ec;
    fs::remove(m_folder / oldest.name, ec);  // another process may have removed it already
    m_bytes -= oldest.size;
    m_index.erase(oldest.name);
    // Comes last, because oldest refers into this entry.
    m_lru.pop_back();
  }
}

// Takes m_mutex, so it must be called without it. Waiters in flush() and put() are woken because
// the jobs they wait for are gone.
void TileStore::disable(const std::string& reason) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_writable) return;
    m_writable = false;
    for (const auto& job : m_jobs) {
      if (job.value) m_queuedBytes -= job.value->size();
    }
    m_jobs.clear();
  }
  m_idle.notify_all();
  m_room.notify_all();
  logLine("kestrova-server: tile store " + m_folder.string() + ": " + reason +
          "; pictures are made without it from now on");
}

}  // namespace kestrova::server::slides
