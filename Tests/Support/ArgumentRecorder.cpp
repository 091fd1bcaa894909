// A stand-in program for the tests: appends one line to $MOXTEL_RECORDER_FILE holding its
// arguments separated by tabs, then exits with $MOXTEL_RECORDER_EXIT_STATUS (default 0). It
// serves both as a desktop entry's program and as a fake moxtel-open.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* file = std::getenv("MOXTEL_RECORDER_FILE");
  if (file == nullptr) return 100;
  std::string line;
  for (int index = 1; index < argc; ++index) {
    if (index > 1) line += '\t';
    line += argv[index];
  }
  line += '\n';
  int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return 101;
  // One write, so a reader never sees half a line.
  bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  if (!written) return 102;
  const char* status = std::getenv("MOXTEL_RECORDER_EXIT_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}
