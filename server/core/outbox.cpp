/*
 * Turns a message into one file in the outbox folder. The constructor prepares the folder; send
 * then builds the text and the file name, writes a hidden temporary file and renames it to its
 * .eml name as the last step. Concurrent senders share only the sequence counter, so the mutex
 * covers the increment and not the disk work.
 */
#include "server/core/outbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kestrova::server {

namespace {

// Compares ASCII ranges directly, so the locale has no say. '/' fails, which keeps a recipient
// from adding a folder to the path.
bool keepChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '+' || c == '@' || c == '-';
}

// Header values lose line breaks: a recipient or subject cannot add header lines.
std::string oneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace

Outbox::Outbox(std::filesystem::path dir) : m_dir(std::move(dir)) {
  std::filesystem::create_directories(m_dir);
  // Messages carry codes: only the server's user reads them.
  std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
}

std::string Outbox::safeName(std::string_view recipient) {
  std::string out;
  // Counts bytes, not letters: a two-byte UTF-8 letter becomes "__", and "a/b" becomes "a_b". An
  // empty recipient ends up as "_" through the test below.
  for (char c : recipient.substr(0, 64)) out.push_back(keepChar(c) ? c : '_');
  // No name of dots alone: "." and ".." would not be plain files.
  if (out.find_first_not_of('.') == std::string::npos) out = "_" + out;
  return out;
}

std::filesystem::path Outbox::send(std::string_view recipient, std::string_view subject,
                                   std::string_view body) {
  const std::string text = "To: " + oneLine(recipient) + "\nSubject: " + oneLine(subject) +
                           "\n\n" + std::string(body) + (body.ends_with('\n') ? "" : "\n");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  unsigned seq;
  {
    std::lock_guard lock(m_mutex);
    seq = ++m_sequence;
  }
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%013lld-%d-%06u-", static_cast<long long>(ms),
                static_cast<int>(::getpid()), seq);
  const std::string name = stamp + safeName(recipient);
  const auto tmp = m_dir / ("." + name + ".tmp");
  const auto final = m_dir / (name + ".eml");

  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("outbox: cannot write " + tmp.string());
  std::size_t written = 0;
  // write may take fewer bytes than offered, so each round continues at the first unwritten byte.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      throw std::runtime_error("outbox: cannot write " + tmp.string());
    }
    written += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  if (::rename(tmp.c_str(), final.c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("outbox: cannot rename " + tmp.string());
  }
  return final;
}

}  // namespace kestrova::server
