// TextHelper: the host's client of the text helper program (sorvenix-text).
//
// The program is started on the first request and kept for the later ones:
// standard input and output are pipes of this client, standard error the
// null device, environment and working folder the host's, and it ends
// with the host whichever way the host ends (ParentDeath.hpp). It leads a
// process group of its own, with the workers that read its documents;
// the group is killed with it, and when it ends. One "extract"
// request runs at a time, within timeout() (the wait for its turn not
// counted). Turns go round robin among the callers that wait (FairTurns):
// one caller's pile of slow documents delays another's request by at most
// one of them. When a request times out the program is
// killed; when the program's output ends first (it crashed or exited) it is
// forgotten; either way the request fails for that one file and the next
// request starts a fresh program. An error the program answers with leaves
// it running. A program found to have exited between requests is replaced
// without an error.
//
// The program is signalled through its pidfd (ProcessHandle), never by a
// bare pid, so a pid that was handed on after the program ended is never
// hit; the process reaper collects the program's exit.
//
// Errors of text(), all kit::RPCError:
//   - RPCError::noText("the text helper can't start: <why>") when the
//     program cannot be started;
//   - RPCError::noText("the importer took too long on <file name>") after a
//     time-out, and RPCError::noText("the importer crashed on <file name>")
//     when the program's output ends before the answer, both thrown as
//     ReaderStopped;
//   - the program's own error unchanged (sorvenix-text lists them); an
//     internal error (-32603: it ran out of memory on the document, or its
//     answer would not fit a line, "message too large") thrown as
//     ReaderStopped, the program left running;
//   - RPCError::invalidParams from decoding an answer that is no text.
// The program cuts its text to the size asked for, and so that its answer
// fits maxAnswerBytes.
//
// The process keeps one client per lane (bundled): plug-ins share one
// program, agents another, so an agent's document never waits behind
// plug-ins' documents.
//
// Threads: every member may be called from any thread except the
// connection's queue (the request waits for a completion that runs there).
// A request holds its turn, and the lock of the program, for its whole
// length; stop() and processId() wait for the lock too.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Dispatch/ProcessHandle.hpp"
#include "plugin-host/TextExtraction/FairTurns.hpp"
#include "plugin-host/TextExtraction/TextExtractor.hpp"
#include "plugin-kit/RPCConnection.hpp"
#include "text-helper/ExtractRequest.hpp"

namespace sorvenix::host {

class TextHelper final : public DocumentTextSource {
 public:
  using Seconds = std::chrono::duration<double>;

  static constexpr Seconds defaultTimeout{20.0};
  static constexpr std::size_t maxAnswerBytes = texthelper::maxAnswerBytes;
  static constexpr std::string_view programName = "sorvenix-text";

  // Who shares a bundled program.
  enum class Lane { plugins, agents };

  // The helper as one caller sees it: text() asks under that caller's name.
  // Holds the helper by reference; it must outlive this object.
  class Caller final : public DocumentTextSource {
   public:
    Caller(TextHelper& helper, std::string name) : helper_(helper), name_(std::move(name)) {}
    kit::HostTextResult text(const std::string& path, std::int64_t maxBytes) override {
      return helper_.text(path, maxBytes, name_);
    }

   private:
    TextHelper& helper_;
    const std::string name_;
  };

  // A client for the program at `executable`; starts nothing.
  explicit TextHelper(std::string executable);

  // Stops the program (stop()).
  ~TextHelper() override;
  TextHelper(const TextHelper&) = delete;
  TextHelper& operator=(const TextHelper&) = delete;

  // The lane's client of the sorvenix-text beside the running program's
  // executable, made on the lane's first call and kept for the life of the
  // process (its program ends when this process does, however it ends:
  // ParentDeath.hpp); nullptr when there was no such executable file at that first call.
  static TextHelper* bundled(Lane lane = Lane::plugins);

  // The lane's bundled client as the caller `name` sees it; nullopt when
  // bundled() has none.
  static std::optional<Caller> bundledFor(Lane lane, std::string name);

  // A client of the sorvenix-text in the folder of `program`, when that file
  // is executable for this user; else nullptr.
  static std::unique_ptr<TextHelper> besideProgram(std::string_view program);

  const std::string& executable() const { return executable_; }

  // The time limit of one request, start-up of the program included; read
  // when a request begins.
  Seconds timeout() const { return Seconds(timeoutSeconds_.load()); }
  void setTimeout(Seconds timeout) { timeoutSeconds_.store(timeout.count()); }

  // The text of the document at `path` up to maxBytes bytes, from the
  // program (see the errors above), asked when it is `caller`'s turn.
  // Blocks until the answer, the time-out or the program's end.
  kit::HostTextResult text(const std::string& path, std::int64_t maxBytes, const std::string& caller);

  // text() for the caller "".
  kit::HostTextResult text(const std::string& path, std::int64_t maxBytes) override {
    return text(path, maxBytes, std::string());
  }

  // Requests waiting for their turn now (tests).
  std::size_t waiting() const { return turns_.waiting(); }

  // Ends the running program, if any: closes its input, then kills it.
  void stop();

  // The running program's process id, or nullopt when none is running.
  std::optional<pid_t> processId() const;

 private:
  // The live connection, starting the program when none runs. Requires mutex_.
  std::shared_ptr<kit::RPCConnection> running();
  // Requires mutex_.
  void stopLocked();

  const std::string executable_;
  std::atomic<double> timeoutSeconds_{defaultTimeout.count()};
  FairTurns turns_;

  mutable std::mutex mutex_;
  // Guarded by mutex_; both present or both absent.
  std::shared_ptr<platform::ProcessHandle> process_;
  std::shared_ptr<kit::RPCConnection> connection_;
};

}  // namespace sorvenix::host
