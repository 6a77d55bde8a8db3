// The keys decoded and not yet taken, oldest first: the console's queue of
// keys typed ahead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/keys.h"

namespace progonka {

// A key read as two codes
// whose first has been taken leaves its scan code here for the next wait.
inline constexpr std::size_t kKeyQueueCapacity = 64;

struct KeyQueue {
  std::array<Key, kKeyQueueCapacity> keys{};
  std::uint8_t count = 0;
  bool scanPending = false;
  std::uint8_t scanCode = 0;
};

// Queues the key (not an ignored one); what does not fit is dropped.
void queueKey(KeyQueue& queue, Key key);
void queueKeys(KeyQueue& queue, const KeyStep& step);

inline bool keyQueued(const KeyQueue& queue) {
  return queue.count > 0 || queue.scanPending;
}

// The next whole key (a pending scan code as its extended key). Only when
// keyQueued.
Key takeKey(KeyQueue& queue);

// The next key code: a character's byte, or 0 for an extended key, whose
// scan code the next call gives. Only when keyQueued.
std::uint8_t takeKeyCode(KeyQueue& queue);

void clearKeys(KeyQueue& queue);

}  // namespace progonka
