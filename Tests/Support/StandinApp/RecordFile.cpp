#include "RecordFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace moxtel::standin {

RecordFile::RecordFile(std::optional<std::string> path) {
  if (path) fd_ = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

RecordFile::~RecordFile() {
  if (fd_ >= 0) ::close(fd_);
}

void RecordFile::append(const nlohmann::json& entry) const {
  if (fd_ < 0) return;
  // Bytes that are not UTF-8 are replaced rather than failing the whole entry.
  const std::string line =
      entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  ssize_t written;
  do {
    written = ::write(fd_, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
}

}  // namespace moxtel::standin
