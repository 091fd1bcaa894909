#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace moxtel::standin {

// One stand-in app per runtime directory. The first instance holds a lock on its pid file and
// accepts URLs on a socket beside it; a later one hands its URLs over and exits. The files are
// those of `testsupport::StandinAppFiles` inside the runtime directory.
class SingleInstance {
 public:
  // Becomes the running instance; none when another one holds the lock (or the directory
  // cannot be made).
  [[nodiscard]] static std::optional<SingleInstance> claim(const std::string& runtimeDirectory);

  // Hands `urls` to the running instance; false when it cannot be reached in `timeout`.
  [[nodiscard]] static bool handOff(const std::string& runtimeDirectory,
                                    const std::vector<std::string>& urls,
                                    std::chrono::milliseconds timeout);

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  ~SingleInstance();

  // Starts accepting hand-offs; `receive` runs on a thread of its own for every URL. The
  // object must not move afterwards.
  void acceptHandOffs(std::function<void(const std::string&)> receive);

 private:
  SingleInstance(int lockFd, int listenFd, int stopRead, int stopWrite);
  void serve(const std::function<void(const std::string&)>& receive) const;

  int lockFd_ = -1;
  int listenFd_ = -1;
  int stopRead_ = -1;
  int stopWrite_ = -1;
  std::thread thread_;
};

}  // namespace moxtel::standin
