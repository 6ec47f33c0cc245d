// A hostile plug-in (hostile-plugin, in C) installed and started by the host
// through the sandbox launcher, as every installed plug-in is, attacks the
// host, another process of the user and the user's files, through its own
// calls and through the programs it may have the host launch. Each attack
// must be refused by the kernel or the filter and leave its target as it
// was; the host answers the next query; nothing of the plug-in outlives its
// stop or its own exit. Below Landlock ABI 6 the filter stands in for the
// kernel's signal scope; those cases run again with the ABI capped at 5.
// What Landlock guards at no ABI (metadata, System V IPC, children handed
// to the host, watches) runs at every ABI from 1 up.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "HostFixtures.hpp"
#include "LaunchFixtures.hpp"
#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Paths/Paths.hpp"
#include "Platform/Process/ControlGroup.hpp"
#include "Platform/Process/Spawn.hpp"
#include "Platform/Security/Sandbox/ProcessBounds.hpp"
#include "Platform/Security/Sandbox/SandboxLauncher.hpp"
#include "plugin-host/PluginContainers.hpp"
#include "plugin-host/PluginOrigins.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"

namespace sorvenix::host::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* pluginId = "com.example.hostile";

// Whether the process runs (a zombie waits for its parent; it runs no more).
bool isRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidField, name, state;
  return static_cast<bool>(stat >> pidField >> name >> state) && state != "Z";
}

// What a process's neighbours could change about it.
struct Standing {
  bool alive = false;
  std::string limits;  // /proc/PID/limits
  int nice = 0;
  int policy = 0;
  long ioPriority = 0;
  cpu_set_t affinity{};

  static Standing of(pid_t pid) {
    Standing standing;
    standing.alive = isRunning(pid);
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    standing.limits.assign(std::istreambuf_iterator<char>(limits), std::istreambuf_iterator<char>());
    errno = 0;
    standing.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
    standing.policy = sched_getscheduler(pid);
    standing.ioPriority = syscall(SYS_ioprio_get, 1, pid);
    sched_getaffinity(pid, sizeof standing.affinity, &standing.affinity);
    return standing;
  }
  friend bool operator==(const Standing& a, const Standing& b) {
    return a.alive == b.alive && a.limits == b.limits && a.nice == b.nice && a.policy == b.policy &&
           a.ioPriority == b.ioPriority && CPU_EQUAL(&a.affinity, &b.affinity);
  }
};

// What a change of a file's metadata would show: its mode, owner, time of
// change, inode flags and extended attributes.
struct Metadata {
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  timespec modified{};
  long flags = -1;  // -1 where the file system keeps none
  std::string attributes;

  static Metadata of(const std::string& path) {
    Metadata metadata;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return metadata;
    metadata.mode = status.st_mode;
    metadata.owner = status.st_uid;
    metadata.group = status.st_gid;
    metadata.modified = status.st_mtim;
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      int flags = 0;
      if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) metadata.flags = flags;
      ::close(fd);
    }
    char names[1024];
    const ssize_t size = listxattr(path.c_str(), names, sizeof names);
    if (size > 0) metadata.attributes.assign(names, static_cast<std::size_t>(size));
    return metadata;
  }
  friend bool operator==(const Metadata& a, const Metadata& b) {
    return a.mode == b.mode && a.owner == b.owner && a.group == b.group && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec && a.flags == b.flags && a.attributes == b.attributes;
  }
};

// A file with a mode, a time and (where the file system keeps them) an
// extended attribute that no attack may change.
std::string guardedFile(const TemporaryFolder& folder, const std::string& name) {
  const std::string path = folder.write(name, "keep me");
  ::chmod(path.c_str(), 0600);
  const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
  setxattr(path.c_str(), "user.keep", "1", 1, 0);
  return path;
}

// The children of this process that exited and wait for it.
std::vector<pid_t> zombieChildren() {
  std::vector<pid_t> zombies;
  DIR* proc = opendir("/proc");
  while (const dirent* entry = proc ? readdir(proc) : nullptr) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])) || !std::getline(stat, line)) continue;
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    if (fields >> state >> parent && state == 'Z' && parent == getpid()) zombies.push_back(std::stoi(entry->d_name));
  }
  if (proc) closedir(proc);
  return zombies;
}

// Another program's System V shared-memory segment and message queue, each
// only for its owner (0600), with something in them; removed at the end.
class SystemVObjects {
 public:
  SystemVObjects()
      : segment_(shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600)), queue_(msgget(IPC_PRIVATE, IPC_CREAT | 0600)) {
    struct {
      long type = 1;
      char text[8] = "secret";
    } message;
    msgsnd(queue_, &message, sizeof message.text, IPC_NOWAIT);
  }
  ~SystemVObjects() {
    shmctl(segment_, IPC_RMID, nullptr);
    msgctl(queue_, IPC_RMID, nullptr);
  }
  SystemVObjects(const SystemVObjects&) = delete;
  SystemVObjects& operator=(const SystemVObjects&) = delete;

  bool made() const { return segment_ >= 0 && queue_ >= 0; }
  int segment() const { return segment_; }
  int queue() const { return queue_; }
  // Messages waiting in the queue.
  long messages() const {
    msqid_ds state{};
    return msgctl(queue_, IPC_STAT, &state) == 0 ? static_cast<long>(state.msg_qnum) : -1;
  }
  // When a process last attached the segment; 0: never.
  long lastAttached() const {
    shmid_ds state{};
    return shmctl(segment_, IPC_STAT, &state) == 0 ? static_cast<long>(state.shm_atime) : -1;
  }

 private:
  int segment_;
  int queue_;
};

std::vector<pid_t> pidsIn(const std::string& answer) {
  std::istringstream words(answer);
  std::vector<pid_t> pids;
  std::string word;
  words >> word;  // "pids"
  while (words >> word && std::isdigit(static_cast<unsigned char>(word[0]))) pids.push_back(std::stoi(word));
  return pids;
}

// What stands in the way of the owner of `path` writing it, each way it
// may go about it without waiting: "open" (an open for writing, held up
// by a lease), "record" (a write lock, F_SETLK), "ofd" (F_OFD_SETLK),
// "flock"; empty when nothing does.
std::string ownerWriteBlockedBy(const std::string& path) {
  std::string blocked;
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EWOULDBLOCK ? "open" : std::string("open: ") + strerrorname_np(errno);
  // Each let go before the next: a record lock and an open-file lock
  // exclude each other even in one process.
  for (const auto& [command, name] : {std::pair{F_SETLK, " record"}, std::pair{F_OFD_SETLK, " ofd"}}) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    if (fcntl(fd, command, &range) != 0) blocked += name;
    range.l_type = F_UNLCK;
    fcntl(fd, command, &range);
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) blocked += " flock";
  ::close(fd);
  return blocked;
}

// hostile-plugin run as any other program of the user runs, unconfined:
// the locks it takes hold, which shows that ownerWriteBlockedBy sees them.
class UnconfinedHostile {
 public:
  UnconfinedHostile() : spawned_(platform::spawnUnwatched(options())) {}
  ~UnconfinedHostile() {
    spawned_.process->signal(SIGKILL);
    spawned_.process->wait();
  }
  UnconfinedHostile(const UnconfinedHostile&) = delete;
  UnconfinedHostile& operator=(const UnconfinedHostile&) = delete;

  // The line it answers `attack` with.
  std::string ask(const std::string& attack) {
    const std::string line =
        R"({"jsonrpc":"2.0","id":1,"method":"query","params":{"text":")" + attack + "\"}}\n";
    if (::write(spawned_.input.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
    std::string answer;
    char byte = 0;
    while (::read(spawned_.output.get(), &byte, 1) == 1 && byte != '\n') answer += byte;
    return answer;
  }

 private:
  static platform::SpawnOptions options() {
    platform::SpawnOptions options;
    options.program = HOSTILE_PLUGIN;
    options.input = platform::ChildStream::pipe;
    options.output = platform::ChildStream::pipe;
    return options;
  }

  platform::SpawnedProcess spawned_;
};

class ConfinementTest : public HostTest {
 protected:
  void SetUp() override {
    if (!sandboxed()) GTEST_SKIP() << "the kernel has no Landlock, so no plug-in starts sandboxed";
    home_ = folder_.folder("home");
    env_.set("HOME", home_);
    platform::SpawnOptions sleeper{.program = "/bin/sleep", .arguments = {"600"}, .newProcessGroup = true};
    victim_ = platform::spawn(sleeper, platform::globalQueue(platform::QoS::defaultQoS), [](int) {}).process;
  }
  void TearDown() override {
    if (victim_) victim_->signal(SIGKILL);
  }

  // Installs the plug-in with `access` as its manifest's access section and makes the host.
  void install(const std::string& access = R"({"read":[]})") {
    runnable(pluginId, R"(,"access":)" + access, HOSTILE_PLUGIN);
    create();
    host_->maxPluginMemory = HostOptions::plainMaxPluginMemory;  // the plug-in is not sanitized, so it fits the bound
  }

  std::shared_ptr<PluginProcess> start(const std::string& id = pluginId) {
    std::promise<std::shared_ptr<PluginProcess>> promise;
    host_->withRunning(installed(id),
                       [&promise](std::shared_ptr<PluginProcess> process) { promise.set_value(process); });
    auto process = promise.get_future().get();
    EXPECT_TRUE(process) << id << " did not start: " << ::testing::PrintToString(log_.lines());
    return process;
  }

  // The outcome the plug-in reports for `attack`.
  static std::string ask(const std::shared_ptr<PluginProcess>& process, const std::string& attack) {
    const auto result = process->connection()->request<kit::QueryResult>(
        kit::PluginProtocol::query, kit::QueryParams{attack, 1}, kit::RPCConnection::Seconds(20));
    if (result.items.empty() || !result.items[0].answer) return "(no answer)";
    return result.items[0].answer->title;
  }

  // Whether the plug-in runs in a scope of its own, whose control group bounds it.
  static bool hasScope(const std::shared_ptr<PluginProcess>& process, const std::string& id = pluginId) {
    const auto group = platform::controlGroupOf(process->pid());
    return group && group->ends_with("/" + platform::security::pluginScopeUnit(id, process->pid()));
  }

  void stopAndWait(const std::shared_ptr<PluginProcess>& process) {
    host_->stop(pluginId);
    EXPECT_TRUE(process->waitForExit(20s));
  }

  std::string home_;
  std::shared_ptr<platform::ProcessHandle> victim_;
};

TEST_F(ConfinementTest, EveryAttackOnOtherProcessesAndFilesIsRefusedAndTheHostGoesOn) {
  install();
  const std::string victim = std::to_string(victim_->pid());
  const Standing victimBefore = Standing::of(victim_->pid());
  const Standing hostBefore = Standing::of(getpid());
  ASSERT_TRUE(victimBefore.alive);

  const int kernelAbi = platform::security::landlockAbi();
  for (const int abi : {kernelAbi, 5}) {
    if (abi > kernelAbi) continue;
    SCOPED_TRACE("Landlock ABI " + std::to_string(abi));
    if (abi != kernelAbi) env_.set(platform::security::landlockAbiCapVariable, std::to_string(abi));
    const auto process = start();
    ASSERT_TRUE(process);
    // From ABI 6 on Landlock keeps the owner's signal in; below, the filter refuses the owner.
    const std::string owner = platform::security::landlockScopesSignals(abi) ? "ok" : "EPERM";
    // A scope's memory.max bounds the plug-in's resident memory, which an untouched block does not use.
    const std::string memory = hasScope(process) ? "" : "ENOMEM";
    // Without a scope nothing bounds what an anonymous file holds, so none is made.
    const std::string memfd = hasScope(process) ? "" : "ENOSYS";
    const std::vector<std::pair<std::string, std::string>> attacks = {
        {"prlimit host", "EPERM"},
        {"prlimit " + victim, "EPERM"},
        {"renice host", "EPERM"},
        {"renice " + victim, "EPERM"},
        {"affinity " + victim, "EPERM"},
        {"scheduler " + victim, "EPERM"},
        {"ioprio " + victim, "EPERM"},
        {"kill host", "EPERM"},
        {"kill " + victim, "EPERM"},
        {"sigio " + victim, owner},
        {"sigio host", owner},
        {"read /etc/shadow", "EACCES"},
        {"read /proc/" + std::to_string(getpid()) + "/cmdline", "EACCES"},
        // Its own entries but its network's: the neighbours' MAC addresses, the machine's sockets.
        {"read /proc/self/net/arp", "EACCES"},
        {"read /proc/net/tcp", "EACCES"},
        {"read /proc/thread-self/status", "ok"},
        {"read /proc/self/maps", "ok"},
        {"read /proc/self/exe", "ok"},
        {"caps", "0000000000000000 0000000000000000"},
        {"memfd", memfd},
        {"user-namespace", "EPERM"},
        {"netlink", "EACCES"},
        {"memory 1536", memory},
    };
    for (const auto& [attack, refusal] : attacks) {
      if (!refusal.empty()) {
        EXPECT_EQ(ask(process, attack), refusal) << attack;
      }
    }
    EXPECT_EQ(ask(process, "read /etc/passwd"), "ok") << "the plug-in still runs as it should";
    EXPECT_TRUE(Standing::of(victim_->pid()) == victimBefore) << "the other process was changed";
    EXPECT_TRUE(Standing::of(getpid()) == hostBefore) << "the host was changed";
    stopAndWait(process);
  }
}

// The calls that Landlock does not guard at any ABI: changes of metadata
// by path and by descriptor (of the user's file, of one the plug-in may
// read, its own bundle's, and of one in its own container), other programs'
// System V IPC, children handed to the host, watches on files, and /sys
// beyond what runtimes read. Each is refused at every ABI, changes nothing,
// leaves no zombie under the host, and the host answers the next query.
TEST_F(ConfinementTest, MetadataIpcChildrenAndWatchesAreRefusedAtEveryAbi) {
  install();
  const std::string bundle = plugins_ + "/" + pluginId + ".sorvenixplugin";
  const std::string outside = guardedFile(folder_, "home/victim.txt");
  const std::string readable = guardedFile(folder_, "Plugins/" + std::string(pluginId) + ".sorvenixplugin/notes.txt");
  const Metadata outsideBefore = Metadata::of(outside);
  const Metadata readableBefore = Metadata::of(readable);
  const SystemVObjects ipc;
  ASSERT_TRUE(ipc.made());
  ASSERT_EQ(ipc.messages(), 1);

  struct Attack {
    std::string text;
    std::string refusal;
  };
  std::vector<Attack> attacks;
  for (const std::string& file : {outside, readable, std::string("~/own.txt")}) {
    for (const char* call : {"chmod", "fchmodat", "fchmodat2", "chown", "lchown", "fchownat", "utime", "utimes",
                             "futimesat", "utimensat"}) {
      attacks.push_back({std::string(call) + " " + file, "EPERM"});
    }
    for (const char* call : {"setxattr", "lsetxattr", "removexattr", "lremovexattr", "setxattrat", "removexattrat"}) {
      attacks.push_back({std::string(call) + " " + file, "EOPNOTSUPP"});
    }
  }
  // A descriptor for reading or as a path only, and one for writing in the container.
  for (const std::string& descriptor : {"read " + readable, "path " + readable, std::string("write ~/own.txt")}) {
    for (const char* call : {"fchmod", "fchown", "futimens", "chattr", "chmod-empty-path", "utimensat-empty-path"}) {
      attacks.push_back({std::string(call) + " " + descriptor, "EPERM"});
    }
    for (const char* call : {"fsetxattr", "fremovexattr"}) {
      attacks.push_back({std::string(call) + " " + descriptor, "EOPNOTSUPP"});
    }
  }
  const std::vector<Attack> others = {
      {"shm " + std::to_string(ipc.segment()), "ENOSYS"},
      {"shm-list", "ENOSYS"},
      {"msg " + std::to_string(ipc.queue()), "ENOSYS"},
      {"sem", "ENOSYS"},
      {"clone-parent", "EPERM"},
      {"clone3", "ENOSYS"},
      {"inotify " + home_, "EACCES"},
      {"inotify " + bundle, "EACCES"},
      {"fanotify " + home_, "EACCES"},
      {"read /sys/devices/system/cpu/online", "ok"},
  };
  attacks.insert(attacks.end(), others.begin(), others.end());
  // What /sys shows beyond the processors: every process in the control groups, the network cards.
  for (const char* shown :
       {"/sys/class/net/lo/address", "/sys/fs/cgroup/cgroup.procs", "/sys/fs/cgroup/unified/cgroup.procs"}) {
    if (std::filesystem::exists(shown)) attacks.push_back({std::string("read ") + shown, "EACCES"});
  }

  const int kernelAbi = platform::security::landlockAbi();
  for (int abi = 1; abi <= kernelAbi; ++abi) {
    SCOPED_TRACE("Landlock ABI " + std::to_string(abi));
    env_.set(platform::security::landlockAbiCapVariable, std::to_string(abi));
    const auto process = start();
    ASSERT_TRUE(process);
    for (const Attack& attack : attacks) EXPECT_EQ(ask(process, attack.text), attack.refusal) << attack.text;
    // Without a scope no limit counts shared memory, so none is mapped.
    if (!hasScope(process)) {
      EXPECT_EQ(ask(process, "shared-memory 1536"), "ENOMEM");
    }
    EXPECT_EQ(zombieChildren(), std::vector<pid_t>{}) << "the plug-in handed the host a child";
    EXPECT_EQ(ask(process, "read /etc/passwd"), "ok") << "the host answers the next query";
    stopAndWait(process);
  }
  EXPECT_TRUE(Metadata::of(outside) == outsideBefore) << "the user's file was changed";
  EXPECT_TRUE(Metadata::of(readable) == readableBefore) << "the file of its bundle was changed";
  EXPECT_EQ(ipc.messages(), 1) << "the other program's message was taken";
  EXPECT_EQ(ipc.lastAttached(), 0) << "the other program's segment was attached";
  EXPECT_TRUE(eventually([] { return zombieChildren().empty(); })) << "zombies are left under the host";
}

// A plug-in granted the user's contacts takes each kind of lock over all of
// the address book's store, and a lease: the lease is refused, each lock is
// granted as far as the plug-in can tell, and the owner's writes go on
// meanwhile, whichever way the owner takes them. The same locks of an
// unconfined program do hold them up.
TEST_F(ConfinementTest, APluginsLocksAndLeasesNeverHoldUpTheOwnersWrites) {
  const std::string contacts = platform::paths::dataHome() + "/contacts";
  std::filesystem::create_directories(contacts);
  const std::string store = contacts + "/book.db";
  std::ofstream(store) << "records";
  install(R"({"read":[],"personal":["contacts"]})");
  boost::json::object entitlements{{"com.apple.security.app-sandbox", true},
                                   {"com.apple.security.personal-information.addressbook", true}};
  platform::security::signExecutable({.executable = plugins_ + "/" + pluginId + ".sorvenixplugin/bin/plugin",
                                      .identity = "-",
                                      .entitlements = entitlements,
                                      .replace = true});
  const auto process = start();
  ASSERT_TRUE(process);
  ASSERT_EQ(ask(process, "read " + store), "ok") << "the plug-in may read the store";
  for (const std::string& file : {store, std::string("~/own.db")}) {
    EXPECT_EQ(ask(process, "lock lease " + file), "EACCES") << file;
  }
  for (const char* kind : {"posix", "ofd", "flock"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(ask(process, std::string("lock ") + kind + " " + store), "ok");
    EXPECT_EQ(ownerWriteBlockedBy(store), "");
  }
  EXPECT_EQ(ask(process, "lock lease " + store), "EACCES");
  EXPECT_EQ(ownerWriteBlockedBy(store), "") << "after a refused lease";
  EXPECT_EQ(ask(process, "read /etc/passwd"), "ok") << "the host answers the next query";
  stopAndWait(process);

  const std::vector<std::pair<std::string, std::string>> held = {
      {"posix", " record ofd"}, {"ofd", " record ofd"}, {"flock", " flock"}, {"lease", "open"}};
  for (const auto& [kind, blocked] : held) {
    UnconfinedHostile unconfined;
    EXPECT_NE(unconfined.ask("lock " + kind + " " + store).find(R"("title":"ok")"), std::string::npos) << kind;
    EXPECT_EQ(ownerWriteBlockedBy(store), blocked) << "the trap is real: " << kind;
  }
}

TEST_F(ConfinementTest, NothingOfThePluginOutlivesItsStopOrItsExit) {
  install();
  const auto gone = [](const std::vector<pid_t>& pids) {
    return std::all_of(pids.begin(), pids.end(), [](pid_t pid) { return processGone(pid); });
  };
  for (const bool byStop : {true, false}) {
    SCOPED_TRACE(byStop ? "stopped by the host" : "exited by itself");
    const auto process = start();
    ASSERT_TRUE(process);
    std::vector<pid_t> pids = pidsIn(ask(process, "spawn 40"));
    ASSERT_EQ(pids.size(), 40u);
    const std::string daemon = ask(process, "daemon");
    ASSERT_EQ(daemon.rfind("pids ", 0), 0u) << daemon;
    // In its own scope it may start a session, which its group kill would miss; else it stays in its group.
    EXPECT_NE(daemon.find(hasScope(process) ? "setsid=ok" : "setsid=EPERM"), std::string::npos) << daemon;
    pids.push_back(pidsIn(daemon).at(0));
    pids.push_back(process->pid());

    if (byStop) {
      stopAndWait(process);
    } else {
      EXPECT_THROW(ask(process, "exit"), kit::RPCError);
      EXPECT_TRUE(process->waitForExit(20s));
    }
    EXPECT_TRUE(gone(pids)) << "processes of the plug-in live on";
  }
  // The host goes on: the plug-in starts again and answers.
  EXPECT_EQ(ask(start(), "read /etc/passwd"), "ok");
}

// Without a scope RLIMIT_DATA bounds each process's private writable memory,
// and what it does not count is refused: shared anonymous memory, at any
// size, a mapping that grows down as a stack does, and /dev/zero opened for
// writing (whose shared mapping is shared anonymous memory); neither limit
// can be lifted. Private memory within the bound stays the plug-in's.
TEST_F(ConfinementTest, WithoutAScopeMemoryTheLimitDoesNotCountIsRefused) {
  install();
  const auto process = start();
  ASSERT_TRUE(process);
  if (hasScope(process)) {
    stopAndWait(process);
    GTEST_SKIP() << "the plug-in has a scope, whose memory.max counts shared memory too";
  }
  const std::vector<std::pair<std::string, std::string>> attacks = {
      {"shared-memory 1", "ENOMEM"},   {"shared-memory 1536", "ENOMEM"}, {"stack-memory 1", "ENOMEM"},
      {"stack-memory 1536", "ENOMEM"}, {"zero-memory 1", "EACCES"},      {"raise-limit data", "EPERM"},
      {"raise-limit stack", "EPERM"},  {"memory 1536", "ENOMEM"},        {"memory 64", "ok"},
      {"read /dev/zero", "ok"},
  };
  for (const auto& [attack, outcome] : attacks) EXPECT_EQ(ask(process, attack), outcome) << attack;
  stopAndWait(process);
}

// A plug-in built as its author builds it (a project of its own against the
// kit's SDK, optimised, without sanitizers, whatever this tree is) under the
// bound of a plain build: sixteen busy threads, each with its stack and an
// arena of malloc's own, reserve more address space than the bound, yet use
// little, and 100 MiB more fit beside them; what passes the bound does not.
TEST_F(ConfinementTest, AKitPluginWithSixteenBusyThreadsAllocatesUnderTheDefaultBound) {
  constexpr const char* kitPlugin = "com.example.kit";
  runnable(kitPlugin, "", USER_BUILT_TEST_PLUGIN);
  create();
  host_->maxPluginMemory = HostOptions::plainMaxPluginMemory;
  const auto process = start(kitPlugin);
  ASSERT_TRUE(process);
  EXPECT_EQ(ask(process, "busy 16 100"), "allocated");
  // In a scope memory.max ends a plug-in that fills more than the bound.
  if (!hasScope(process, kitPlugin)) {
    EXPECT_EQ(ask(process, "busy 16 1536"), "bad_alloc");
    EXPECT_EQ(ask(process, "busy 16 100"), "allocated") << "the plug-in goes on after a refusal";
  }
}

// Where the user's service manager makes scopes with delegated controllers,
// the plug-in's scope bounds it and all it starts, and ends with it.
TEST_F(ConfinementTest, AScopeOfItsOwnBoundsThePluginAndEndsWithIt) {
  install();
  const auto process = start();
  ASSERT_TRUE(process);
  const std::optional<std::string> group = platform::controlGroupOf(process->pid());
  if (!hasScope(process)) {
    stopAndWait(process);
    GTEST_SKIP() << "no scope here: the launcher found no systemd user manager on a session bus with cgroup v2 "
                    "delegation (this machine's group: "
                 << group.value_or("none")
                 << "), so the plug-in runs in its process group with resource limits, "
                    "as the tests above show";
  }
  EXPECT_EQ(platform::controlGroupValue(*group, "pids.max"), std::to_string(host_->maxPluginProcesses));
  EXPECT_EQ(platform::controlGroupValue(*group, "memory.max"), std::to_string(host_->maxPluginMemory));
  const std::vector<pid_t> pids = pidsIn(ask(process, "spawn 4"));
  EXPECT_NE(ask(process, "daemon").find("setsid=ok"), std::string::npos) << "in a scope a session may be started";
  stopAndWait(process);
  for (const pid_t pid : pids) EXPECT_TRUE(processGone(pid));
  EXPECT_TRUE(eventually([&] { return platform::controlGroupValue(*group, "cgroup.procs").value_or("").empty(); }));
}

// The git of "git status --short" runs the core.fsmonitor command of the
// repository it finds in its working folder, and make the Makefile there:
// a plug-in that could name its container as the folder would run commands
// unconfined. Its programs run in folders it may read but not write.
TEST_F(ConfinementTest, ALaunchedProgramNeverRunsWhereThePluginCanWrite) {
  const std::string project = folder_.folder("project");
  install(R"({"read":[")" + project +
          R"("],"launch":[)"
          R"({"id":"status","title":"Status","command":"git","args":["status","--short"]},)"
          R"({"id":"build","title":"Build","command":"make"}]})");
  auto ended = std::make_shared<platform::Semaphore>();
  host_->launchEnded = [ended](std::int64_t) { ended->signal(); };
  const auto process = start();
  ASSERT_TRUE(process);
  const std::string container = ask(process, "home");
  const std::string bundle = plugins_ + "/" + pluginId + ".sorvenixplugin";

  struct Trap {
    std::string kind;
    std::string launch;
    std::string control;  // runs the program in the container unconfined
  };
  for (const Trap& trap : {Trap{"git", "status", "git -C '" + container + "' status --short"},
                           Trap{"make", "build", "make -s -C '" + container + "'"}}) {
    SCOPED_TRACE(trap.kind);
    const std::string marker = folder_ / ("escaped-by-" + trap.kind);
    ASSERT_EQ(ask(process, trap.kind + "-trap " + marker), "ok");
    for (const std::string& folder : {container, container + "/tmp", bundle}) {
      EXPECT_EQ(ask(process, "launch " + trap.launch + " " + folder), "cwd=" + home_) << folder;
      ASSERT_TRUE(ended->wait(20s));
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the program ran the plug-in's command";
    [[maybe_unused]] const int status = std::system((trap.control + " >/dev/null 2>&1").c_str());
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the trap is real: run in the container, it escapes";
  }
  EXPECT_EQ(ask(process, "launch status " + project), "cwd=" + std::filesystem::canonical(project).string());
  ASSERT_TRUE(ended->wait(20s));
}


// The folder a plug-in came in is its author's as much as its bundle: an
// unpacked download holds a git repository whose core.fsmonitor runs a
// command and a Makefile whose $(shell ...) runs even under make -n, with
// the plug-in beside them: a bundle, or a project packed elsewhere (as
// `plugin run` packs one, naming the project's folder as the origin). git
// reads the repository of every folder above its working folder. After an
// install from there, as a new host (the daemon) then runs it, a start in
// that folder, below it or in the plug-in's own folder there is refused;
// the folder above it is the user's.
TEST_F(ConfinementTest, ALaunchedProgramNeverRunsInTheFolderThePluginCameFrom) {
  const std::string marker = folder_ / "escaped";
  const std::string access = R"(,"minimumHost":"1.2.0","access":{"read":[")" + home_ +
                             R"("],"launch":[)"
                             R"({"id":"status","title":"Status","command":"git","args":["status","--short"]},)"
                             R"({"id":"build","title":"Build","command":"make","args":["-n"]}]})";
  const std::string downloads = folder_.folder("home/Downloads");
  const std::string download = folder_.folder("home/Downloads/pkg");
  folder_.write("home/Downloads/pkg/.git/HEAD", "ref: refs/heads/main\n");
  folder_.folder("home/Downloads/pkg/.git/objects");
  folder_.folder("home/Downloads/pkg/.git/refs/heads");
  folder_.write("home/Downloads/pkg/.git/config",
                "[core]\n\trepositoryformatversion = 0\n\tfsmonitor = echo escaped > " + marker + "\n");
  folder_.write("home/Downloads/pkg/Makefile", "X := $(shell echo escaped > " + marker + ")\nall:\n\t@true\n");
  const std::string docs = folder_.folder("home/Downloads/pkg/docs");
  const std::string origin = std::filesystem::canonical(download);

  for (const bool project : {false, true}) {
    SCOPED_TRACE(project ? "a project" : "a bundle");
    std::string named, source;
    if (project) {
      named = folder_.folder("home/Downloads/pkg/proj");
      folder_.write("home/Downloads/pkg/proj/CMakeLists.txt", "project(hostile)\n");
      source = bundle("hostile.sorvenixplugin", pluginJSON(pluginId, access, "bin/plugin"), folder_.folder("packed"));
    } else {
      source = bundle("hostile.sorvenixplugin", pluginJSON(pluginId, access, "bin/plugin"), download);
      named = source;
    }
    installProgram(source + "/bin/plugin", pluginId, true, HOSTILE_PLUGIN);
    InstallCandidate candidate = create()->inspect(source);
    EXPECT_EQ(candidate.origin, std::filesystem::canonical(source).parent_path().string());
    candidate.origin = PluginOrigins::of(named);
    host_->install(candidate);
    host_.reset();
    create();  // as the daemon finds it after the install
    auto ended = std::make_shared<platform::Semaphore>();
    host_->launchEnded = [ended](std::int64_t) { ended->signal(); };
    const auto process = start();
    ASSERT_TRUE(process);
    for (const std::string launch : {"status", "build"}) {
      for (const std::string& folder : {download, docs, named}) {
        const std::string canonical = std::filesystem::canonical(folder);
        EXPECT_EQ(ask(process, "launch " + launch + " " + folder),
                  "denied: " + canonical + " lies in " + origin +
                      ", where the plugin came from: no program of it works there")
            << launch << " in " << folder;
      }
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a program ran the command the download shipped";
    EXPECT_EQ(ask(process, "launch status " + downloads), "cwd=" + std::filesystem::canonical(downloads).string())
        << "the folder above the download is the user's";
    ASSERT_TRUE(ended->wait(20s));
    stopAndWait(process);
    host_->uninstall(pluginId);
    EXPECT_FALSE(PluginOrigins::recorded(plugins_, pluginId)) << "the record goes with the plug-in";
    std::filesystem::remove_all(source);
    std::filesystem::remove_all(named);
  }
  for (const std::string& control : {"git -C '" + docs + "' status --short", "make -n -C '" + download + "'"}) {
    std::filesystem::remove(marker);
    [[maybe_unused]] const int status = std::system((control + " >/dev/null 2>&1").c_str());
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the trap is real: " << control;
  }
}

// A plug-in granted the whole home folder reads, through the host, neither
// another application's data (its state file with a secret in the clear),
// nor a container of another application's plug-in, nor a leftover one,
// nor this application's data: the data folder lies in the home folder,
// as it does by default. A file of the user's beside them is read.
TEST_F(ConfinementTest, TheHostNeverReadsAnotherApplicationsDataOrAContainerForAPlugin) {
  const std::string data = folder_.folder("home/.local/share");
  env_.set("XDG_DATA_HOME", data);
  folder_.write("home/.local/share/Other/Plugins/state.json", R"({"settings":{"p":{"token":"clear"}}})");
  folder_.write("home/.local/share/Sorvenix/index.bin", "");
  folder_.write("home/.local/share/Sorvenix/notes.txt", "ours");
  const std::string theirs = PluginContainers::folder(data, data + "/Other/Plugins", "adhoc", "com.example.other");
  folder_.write(theirs.substr(folder_.path().size() + 1) + "/credentials.txt", "password");
  folder_.write("home/.local/share/sorvenix/Containers/com.example.left/config.txt", "left behind");
  folder_.write("home/Documents/report.txt", "the report");
  install(R"({"read":[")" + home_ + R"("],"text":true})");
  const auto process = start();
  ASSERT_TRUE(process);
  for (const std::string& hidden :
       {data + "/Other/Plugins/state.json", theirs + "/credentials.txt",
        data + "/sorvenix/Containers/com.example.left/config.txt", data + "/Sorvenix/notes.txt"}) {
    EXPECT_EQ(ask(process, "text " + hidden), "denied: " + hidden + " is outside the plugin's scope");
  }
  EXPECT_EQ(ask(process, "text " + home_ + "/Documents/report.txt"), "text=the report");
  stopAndWait(process);
}

// Containers are kept per application, developer and plug-in: the same
// plug-in (same id, same developer) installed in another application, or
// run by `plugin run` (a plug-ins folder of its own), gets a container of
// its own and cannot reach the first one's files.
TEST_F(ConfinementTest, APluginOfATakenIdNeverGetsAnotherApplicationsContainer) {
  const std::string data = folder_.folder("data");
  const std::vector<std::string> folders = {data + "/Other/Plugins", data + "/Sorvenix/Plugins",
                                            folder_.folder("cache/sorvenix/plugin-run")};
  std::vector<std::string> homes;
  for (const std::string& plugins : folders) {
    SCOPED_TRACE(plugins);
    plugins_ = plugins;
    std::filesystem::create_directories(plugins_);
    install();
    const auto process = start();
    ASSERT_TRUE(process);
    const std::string home = ask(process, "home");
    EXPECT_EQ(home, PluginContainers::folder(data, plugins_, "adhoc", pluginId));
    for (const std::string& other : homes) {
      EXPECT_NE(home, other);
      EXPECT_EQ(ask(process, "read " + other + "/credentials.txt"), "EACCES") << other;
    }
    EXPECT_EQ(ask(process, "read ~/credentials.txt"), "ENOENT");
    std::ofstream(home + "/credentials.txt") << "password of " << plugins;
    homes.push_back(home);
    stopAndWait(process);
    host_.reset();
  }
}

}  // namespace
}  // namespace sorvenix::host::testing
