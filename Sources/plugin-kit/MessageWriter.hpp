// MessageWriter: the writing side of a connection. Messages go out whole, in the
// order they were sent, and a peer that stops reading never stalls the
// sender.
//
// A message sent with Timing::now is written at once, together with what
// waits before it, as far as the descriptor takes the bytes without
// blocking. A message sent with Timing::batched only joins the queue: a
// drain job on the utility pool (GlobalQueue) writes it moments later,
// with every message sent meanwhile, in one write, so a burst of messages
// costs a system call per batch instead of one each. What the descriptor
// cannot take at once is left to the drain job too, which writes as the
// peer reads. Past maxQueuedBytes waiting, the outbox gives up on the peer:
// what waits is dropped, nothing more is written, the descriptor is closed
// and send() reports the overflow so the owner can close its connection. A
// message that arrives while nothing waits is always taken, whatever its
// size: the bound is on a peer that does not read, not on one message.
//
// The descriptor is written without blocking the sender: a socket through
// send(MSG_DONTWAIT), a pipe through a non-blocking open file description
// of its own (reopened through /proc/self/fd, so the flag never reaches a
// description that other processes share, such as a terminal). Any other
// kind (a regular file, a terminal) is written with blocking writes, on the
// drain job only. A pipe that fills up is grown once to 1 MiB, when the
// system allows, so that a fast sender and its reader wait on each other
// less often; pipes that never fill keep the system's size.
//
// A write error (the peer has gone) is ignored: the outbox keeps taking
// messages and drops them. The descriptor is closed exactly once, by close(),
// the overflow or the destructor, and only when no write on it is under
// way, so its number is never written to after it was released.
//
// Threads: every member may be called from any thread. The destructor drops
// what waits and closes the descriptor (or leaves that to a drain job whose
// write is under way); it does not wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "Platform/Files/FileDescriptor.hpp"

namespace sorvenix::kit {

namespace writer_detail {
struct State;
}

class MessageWriter {
 public:
  struct Limits {
    std::size_t maxQueuedBytes = 64u << 20;
    // After close(): how long the peer may take no byte at all before the
    // rest is dropped.
    std::chrono::milliseconds flushTimeout{2000};
  };

  enum class SendResult {
    accepted,    // written, queued, or dropped after a write error
    closed,      // the outbox was closed before; nothing was queued
    overflowed,  // this message passed the bound: the outbox is now closed
  };

  enum class Timing {
    now,      // someone waits for it: write it before returning, when the peer takes it
    batched,  // nobody waits: written moments later with what follows it
  };

  MessageWriter(platform::files::FileDescriptor output, Limits limits);
  ~MessageWriter();
  MessageWriter(const MessageWriter&) = delete;
  MessageWriter& operator=(const MessageWriter&) = delete;

  // Queues a copy of bytes behind everything sent before.
  SendResult send(std::string_view bytes, Timing timing = Timing::now);

  // Takes no more messages; writes what waits while the peer keeps reading
  // (dropping the rest after flushTimeout without progress), closes the
  // descriptor (a socket is shut down for writing first, so its peer sees
  // the end even when another descriptor of it stays open), then calls done
  // once, on the calling thread or on the drain job. A second call only
  // replaces done when the first has not run yet.
  void close(std::function<void()> done);

  // Bytes accepted but not yet written (diagnostics and tests).
  std::size_t queuedBytes() const;

 private:
  std::shared_ptr<writer_detail::State> state_;
};

}  // namespace sorvenix::kit
