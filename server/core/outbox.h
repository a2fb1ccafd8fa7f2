#pragma once

// E-mail as files: each message is one file in the outbox folder, with a "To:" and a "Subject:"
// line, a blank line and the body. Thread-safe.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace kestrova::server {

class Outbox {
 public:
  explicit Outbox(std::filesystem::path dir);

  // Writes the message and answers its file. The file name carries the time, a sequence number
  // and the recipient reduced to safe characters; it is written under a temporary name and
  // renamed, so a reader never sees half a message. Readable by the server's user only.
  // Throws std::runtime_error when the file cannot be written.
  std::filesystem::path send(std::string_view recipient, std::string_view subject,
                             std::string_view body);

  const std::filesystem::path& dir() const { return m_dir; }

  // The recipient as it appears in file names: [A-Za-z0-9._+@-] kept, others '_', at most 64.
  static std::string safeName(std::string_view recipient);

 private:
  std::filesystem::path m_dir;
  std::mutex m_mutex;
  unsigned m_sequence = 0;
};

}  // namespace kestrova::server
