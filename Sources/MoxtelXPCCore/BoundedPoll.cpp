/*
 * Sleeps the calling thread; a zero, negative or NaN duration returns at once.
 */
#include "BoundedPoll.h"

#include <chrono>
#include <thread>

namespace moxtel::BoundedPoll {

void threadSleep(double seconds) {
  if (!(seconds > 0)) return;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace moxtel::BoundedPoll
