#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

namespace moxtel {

// Calls a fetch function at most `maxAttempts` times, sleeping `interval` seconds between
// attempts only (never before the first or after the last), and returns the first present
// result.
namespace BoundedPoll {

using Sleep = std::function<void(double seconds)>;

// Pauses the calling thread for `seconds`.
void threadSleep(double seconds);

// `fetch` gives a std::optional; `maxAttempts` below 1 stops the program before any call.
template <class Fetch>
auto poll(std::int64_t maxAttempts, double interval, const Sleep& sleep, Fetch&& fetch)
    -> decltype(fetch()) {
  if (maxAttempts < 1) std::abort();
  for (std::int64_t attempt = 0; attempt < maxAttempts; ++attempt) {
    if (auto result = fetch()) return result;
    if (attempt < maxAttempts - 1) sleep(interval);
  }
  return std::nullopt;
}

template <class Fetch>
auto poll(std::int64_t maxAttempts, double interval, Fetch&& fetch) -> decltype(fetch()) {
  return poll(maxAttempts, interval, Sleep(threadSleep), std::forward<Fetch>(fetch));
}

}  // namespace BoundedPoll

}  // namespace moxtel
