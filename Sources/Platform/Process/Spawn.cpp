#include "Platform/Process/Spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>

#include "Platform/Dispatch/RuntimeThread.hpp"
#include "Platform/Process/ParentDeath.hpp"

extern char** environ;

namespace sorvenix::platform {
namespace {

[[noreturn]] void throwErrno(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

// The file actions and attributes of one spawn, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// One of the child's streams: the end the child gets, the end we keep.
struct StreamEnds {
  files::FileDescriptor child;
  files::FileDescriptor ours;
};

// Moves fd above 2, so that putting one stream in place (dup2 onto 0, 1 or 2)
// cannot overwrite another stream's end; this program may have closed its own
// standard streams.
files::FileDescriptor aboveStandardStreams(int fd) {
  files::FileDescriptor owned(fd);
  if (fd > 2) return owned;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) throwErrno(errno, "fcntl");
  return files::FileDescriptor(moved);
}

// A pipe for the child's stream target (0 reads, 1 and 2 write).
StreamEnds makePipe(int target) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throwErrno(errno, "pipe2");
  files::FileDescriptor readEnd = aboveStandardStreams(fds[0]);
  files::FileDescriptor writeEnd = aboveStandardStreams(fds[1]);
  if (target == 0) return {std::move(readEnd), std::move(writeEnd)};
  return {std::move(writeEnd), std::move(readEnd)};
}

void addAction(int result, const char* what) {
  if (result != 0) throwErrno(result, what);
}

// Sets up target in the child as stream says; returns our end of a pipe.
files::FileDescriptor addStream(SpawnSetup& setup, int target, ChildStream stream,
                                std::array<files::FileDescriptor, 3>& childEnds) {
  switch (stream) {
    case ChildStream::inherit:
      return files::FileDescriptor();
    case ChildStream::null:
      addAction(posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", O_RDWR, 0),
                "posix_spawn_file_actions_addopen");
      return files::FileDescriptor();
    case ChildStream::sameAsOutput:
      if (target != 2) throwErrno(EINVAL, "spawn");
      addAction(posix_spawn_file_actions_adddup2(&setup.actions, 1, 2), "posix_spawn_file_actions_adddup2");
      return files::FileDescriptor();
    case ChildStream::pipe: {
      StreamEnds ends = makePipe(target);
      addAction(posix_spawn_file_actions_adddup2(&setup.actions, ends.child.get(), target),
                "posix_spawn_file_actions_adddup2");
      childEnds[static_cast<std::size_t>(target)] = std::move(ends.child);
      return std::move(ends.ours);
    }
  }
  return files::FileDescriptor();
}

void setAttributes(SpawnSetup& setup, bool newProcessGroup) {
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (newProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attributes, 0);  // the child's own pid
  }
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setflags(&setup.attributes, flags);
}

// argv or envp for posix_spawn; the strings must outlive it.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> list;
  list.reserve(strings.size() + 1);
  for (const std::string& s : strings) {
    // A NUL would silently cut the string short in the child.
    if (s.find('\0') != std::string::npos) throwErrno(EINVAL, "spawn");
    list.push_back(const_cast<char*>(s.c_str()));
  }
  list.push_back(nullptr);
  return list;
}

// The environment given, or this process's, with this process's id as
// the parent to end with.
std::vector<std::string> withParent(const std::optional<std::vector<std::string>>& given) {
  const std::string prefix = std::string(parentVariable) + "=";
  std::vector<std::string> entries;
  if (given) {
    entries = *given;
  } else {
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  }
  std::erase_if(entries, [&prefix](const std::string& entry) { return entry.starts_with(prefix); });
  entries.push_back(prefix + std::to_string(getpid()));
  return entries;
}

// The thread that children ending with this process are forked from: the
// kernel's parent-death signal follows the thread that forked, and the
// dispatch pools' threads end when idle. Never destroyed, so that no
// caller outlives it, those at exit included.
class LastingThread {
 public:
  static LastingThread& shared() {
    static LastingThread* const thread = new LastingThread();
    return *thread;
  }

  // Runs `work` there, later; `work` owns what it uses until it is destroyed there.
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    wake_.notify_one();
  }

 private:
  LastingThread() { startRuntimeThread("sorvenix.spawn", [this] { serve(); }).detach(); }

  [[noreturn]] void serve() {
    for (;;) {
      std::function<void()> next;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      next();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  // Guarded by mutex_.
  std::deque<std::function<void()>> queue_;
};

SpawnedProcess spawnFromLastingThread(const SpawnOptions& options) {
  // The options are read before the result is ready, and the caller waits
  // for it; the task itself belongs to the queue, which may still be in it
  // when the caller has its result.
  auto task = std::make_shared<std::packaged_task<SpawnedProcess()>>([&options] { return spawnUnwatched(options); });
  std::future<SpawnedProcess> spawned = task->get_future();
  LastingThread::shared().post([task] { (*task)(); });
  return spawned.get();
}

// Ends a child we cannot watch; waits for this one pid only.
void discardChild(pid_t pid) {
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

SpawnedProcess spawnUnwatched(const SpawnOptions& options) {
  std::vector<std::string> argumentStrings{options.program};
  argumentStrings.insert(argumentStrings.end(), options.arguments.begin(), options.arguments.end());
  const std::vector<char*> argv = pointers(argumentStrings);
  const std::optional<std::vector<std::string>> environment =
      options.endWithParent ? std::optional(withParent(options.environment)) : std::nullopt;
  const std::vector<std::string>* const entries = environment ? &*environment
                                                  : options.environment ? &*options.environment
                                                                        : nullptr;
  const std::vector<char*> envp = entries ? pointers(*entries) : std::vector<char*>();
  if (options.workingFolder && options.workingFolder->find('\0') != std::string::npos) {
    throwErrno(EINVAL, "spawn");
  }

  SpawnSetup setup;
  std::array<files::FileDescriptor, 3> childEnds;
  SpawnedProcess spawned;
  spawned.input = addStream(setup, 0, options.input, childEnds);
  spawned.output = addStream(setup, 1, options.output, childEnds);
  spawned.error = addStream(setup, 2, options.error, childEnds);
  if (options.workingFolder) {
    addAction(posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingFolder->c_str()),
              "posix_spawn_file_actions_addchdir_np");
  }
  files::FileDescriptor passed;
  if (options.passedDescriptor >= 0) {
    // dup2 onto the same number would leave close-on-exec set, and the
    // streams' ends may sit on 3: hand over a copy numbered above both.
    passed = files::FileDescriptor(fcntl(options.passedDescriptor, F_DUPFD_CLOEXEC, 4));
    if (!passed.valid()) throwErrno(errno, "fcntl");
    addAction(posix_spawn_file_actions_adddup2(&setup.actions, passed.get(), 3), "posix_spawn_file_actions_adddup2");
  }
  addAction(posix_spawn_file_actions_addclosefrom_np(&setup.actions, passed.valid() ? 4 : 3),
            "posix_spawn_file_actions_addclosefrom_np");
  setAttributes(setup, options.newProcessGroup);

  pid_t pid = -1;
  const int result = posix_spawn(&pid, options.program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                                 entries ? envp.data() : environ);
  for (files::FileDescriptor& end : childEnds) end.reset();
  if (result != 0) throwErrno(result, "posix_spawn");

  try {
    spawned.process = ProcessHandle::open(pid, options.newProcessGroup && options.endGroupAtExit);
  } catch (const std::system_error&) {
    discardChild(pid);
    throw;
  }
  return spawned;
}

SpawnedProcess spawn(const SpawnOptions& options, DispatchQueue& exitQueue, ProcessReaper::ExitHandler onExit,
                     ProcessReaper& reaper) {
  SpawnedProcess spawned = options.endWithParent ? spawnFromLastingThread(options) : spawnUnwatched(options);
  try {
    reaper.watch(spawned.process, exitQueue, std::move(onExit));
  } catch (const std::system_error&) {
    const pid_t pid = spawned.process->pid();
    spawned.process.reset();
    discardChild(pid);
    throw;
  }
  return spawned;
}

}  // namespace sorvenix::platform
