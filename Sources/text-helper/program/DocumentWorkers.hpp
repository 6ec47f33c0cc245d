// DocumentWorkers: the text helper reads each document in a process of its
// own, confined to that document before it reads a byte of it
// (WorkerConfinement.hpp), so that a document that takes over an importer
// reaches nothing else.
//
// At construction, while the text helper is still single-threaded, a
// spawner process is forked off it: it lists the importers (Importers.hpp,
// default settings) while the text helper goes on to read its first
// request, loads those of the system folder when a second document comes
// (a text helper asked for one document loads no importer it does not
// use; its first worker loads only what its document needs), and, for
// each document, forks
// a worker that opens it, confines itself, asks the importers for the text,
// sends it back and ends. The importers get the name the worker was handed,
// or, where that leads through a link the confined worker may not follow
// (the host's names for its open files), a name of the worker's own for its
// descriptor, with the same last path component. The spawner never starts a
// thread, so each worker begins as a fresh single-threaded process (the
// import tool is run and reaped without threads too). Each worker gets an
// empty work folder of its own in the private temporary folder, as TMPDIR,
// removed when the next document comes or, once the text helper's side of
// the channel closed, after the spawner closed its standard streams (so
// that who waits for the text helper's output to end does not wait for the
// removal). The spawner ends when this object closes its side or the text
// helper dies, killing a worker still at work; a worker ends when the
// spawner dies. The spawner and its workers form a process group of their
// own, so that killing the text helper's group (as its host does when a
// document takes too long) leaves the spawner to clean up after it. A text is answered as soon as it is in; the
// spawner's word that its worker ended is awaited by the next text().
//
// Threads: text() is called by one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Files/FileDescriptor.hpp"
#include "plugin-kit/protocol/FileMessages.hpp"
#include "text-helper/Importers/Importers.hpp"

namespace sorvenix::texthelper {

// A worker ended without an answer: its importer crashed, or it was killed.
class WorkerLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DocumentWorkers {
 public:
  // Workers may read and run, besides the system folders, the importers'
  // folders and shared objects and the import tool.
  // Requires: the process has one thread.
  // Errors: throws std::system_error when the spawner cannot be started.
  DocumentWorkers();

  // Closes the spawner's channel; the spawner ends.
  ~DocumentWorkers();
  DocumentWorkers(const DocumentWorkers&) = delete;
  DocumentWorkers& operator=(const DocumentWorkers&) = delete;

  // The document's text as Importers::text gives it (cut to maxTextBytes),
  // or its kit::RPCError; RPCError::noText("the text helper can't confine
  // itself: <why>") when the worker could not be confined, or "can't make a
  // work folder: <why>"; RPCError::internalError when the worker ran out of
  // memory or the import tool printed more than it may (ExtractRequest.hpp).
  // Errors: throws WorkerLost when the worker or the spawner ended without
  // an answer.
  kit::HostTextResult text(const std::string& path, std::size_t maxTextBytes);

 private:
  // Waits for the spawner's word that the last document's worker ended.
  void settle();

  platform::files::FileDescriptor channel_;
  pid_t spawner_ = -1;
  bool endPending_ = false;
};

}  // namespace sorvenix::texthelper
