/*
 * Keeps waiting keys at the front of a fixed array, and finishes a half-read extended key before
 * touching that array, so whole-key and single-code reads can be mixed.
 */
#include "console/key_queue.h"

namespace progonka {

void queueKey(KeyQueue& queue, Key key) {
  if (key.kind != KeyKind::ignored && queue.count < queue.keys.size()) {
    queue.keys[queue.count++] = key;
  }
}

void queueKeys(KeyQueue& queue, const KeyStep& step) {
  for (std::uint8_t i = 0; i < step.count; ++i) {
    queueKey(queue, step.keys[i]);
  }
}

Key takeKey(KeyQueue& queue) {
  if (queue.scanPending) {
    queue.scanPending = false;
    return Key{KeyKind::extended, queue.scanCode};
  }
  // An empty queue must not get here: the count would wrap to 255.
  const Key key = queue.keys[0];
  --queue.count;
  for (std::uint8_t i = 0; i < queue.count; ++i) {
    queue.keys[i] = queue.keys[i + 1u];
  }
  return key;
}

std::uint8_t takeKeyCode(KeyQueue& queue) {
  if (queue.scanPending) {
    queue.scanPending = false;
    return queue.scanCode;
  }
  const Key key = takeKey(queue);
  if (key.kind == KeyKind::extended) {
    // F1 gives 0 now and 0x3B next; its slot is already gone.
    queue.scanPending = true;
    queue.scanCode = key.code;
    return 0;
  }
  return key.code;
}

void clearKeys(KeyQueue& queue) {
  queue.count = 0;
  queue.scanPending = false;
}

}  // namespace progonka
