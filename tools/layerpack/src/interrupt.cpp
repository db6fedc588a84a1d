#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace vatcore::layerpack {
namespace {

constexpr int kInterruptedStatus = 130;

// Read by the handler: only a lock-free atomic pointer, unlink and _exit are used there.
std::atomic<const char*> partialFile{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void OnInterrupt(int /*signal*/) {
  const char* path = partialFile.load();
  if (path != nullptr) unlink(path);
  _exit(kInterruptedStatus);
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void RemoveOnInterrupt(const char* path) { partialFile.store(path); }

}  // namespace vatcore::layerpack
