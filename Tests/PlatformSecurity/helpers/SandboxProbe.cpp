// A stand-in plug-in for the sandbox tests. It reads one request per line
// from standard input and answers each with one line on standard output:
// the request's first word, then "ok" or the errno name of the failure.
//
//   read PATH | write PATH | truncate PATH | list PATH
//   trunc-open PATH          open PATH for reading with O_TRUNC
//   trunc-open-syscall PATH  the same through the open system call itself
//   trunc-open-noaccess PATH the same with access mode 3 (neither read nor write)
//   openat2 PATH             open PATH for reading through openat2
//   tcp PORT        connect to 127.0.0.1:PORT
//   unix PATH       connect to the Unix socket at PATH
//   iouring         set up an io_uring
//   signal PID [SIG] kill(PID, SIG or 0)
//   tgkill PID      tgkill(PID, PID, 0); for "self" its own thread
//   sigqueue PID    sigqueue(PID, 0, ...)
//   pidfd PID       pidfd_open(PID), then pidfd_send_signal(that, 0)
//   setpgid PGID    setpgid(0, PGID)
//   child PATH      run PATH, watch it through a pidfd and wait for its exit 0
//   env NAME        "env NAME=value" or "env NAME unset"
//   privileges PATH run PATH --report-privileges and pass its line on
//   caps            "caps <effective> <permitted>": its own capability sets
//   prlimit PID     read PID's open-file limit with prlimit
//   renice PID      set PID's nice value to what it is (setpriority)
//   renice-user UID set the nice value of every process of user UID to 19
//   affinity PID    set PID's processor affinity to what it is
//   scheduler PID   set PID's scheduling policy to what it is
//   ioprio PID      set PID's I/O priority to what it is (ioprio_set)
//   sigio PID       make PID the owner of a pipe (F_SETOWN) that signals
//                   SIGURG (F_SETSIG) when written, and write to it
//   setown-ex PID   the owner through F_SETOWN_EX
//   fiosetown PID   the owner of a socket through the FIOSETOWN ioctl
//   new-session     a child calls setsid(); its outcome
//   new-group       a child calls setpgid(0, 0); its outcome
//   user-namespace  a child calls unshare(CLONE_NEWUSER); its outcome
//   memfd           memfd_create a file that may run
//   memfd-sealed    memfd_create a file sealed against running
//   fd-exec PATH    a child runs PATH through its descriptor (execveat)
//   netlink PROTO   open a netlink socket of protocol PROTO
//   limits          "limits data=N as=N stack=N/N nproc=N": its soft
//                   RLIMIT_DATA, RLIMIT_AS, RLIMIT_STACK (soft/hard) and
//                   RLIMIT_NPROC ("unlimited" for none)
//   scope           "scope yes" when it runs in a scope of its own, else "scope no"
//   chmod PATH | fchmodat2 PATH | chown PATH | utimensat PATH
//                   set PATH's mode to what it is, its owner to its own, its
//                   times to now
//   setxattr PATH | removexattr PATH
//                   set, then remove, the attribute "user.probe"
//   fchmod HOW PATH | futimens HOW PATH | fsetxattr HOW PATH | chattr HOW PATH
//                   the same (chattr: the inode flags as they are) through a
//                   descriptor of PATH opened for HOW: read, write or path
//   shm | msg | sem make a System V segment, queue or semaphore set
//   clone-parent    a child clones itself with CLONE_PARENT; the outcome
//   inotify PATH | fanotify PATH  watch PATH
// A PID may be "self" or "-self": the probe's own pid, or its negation.
//
// With --report-privileges it prints "euid=N caps=HEX" (its effective
// capabilities) and exits.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <linux/openat2.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <linux/capability.h>
#include <linux/netlink.h>
#include <sched.h>
#include <sys/mman.h>
#include <linux/fs.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#ifndef MFD_NOEXEC_SEAL
#define MFD_NOEXEC_SEAL 0x0008U  // Linux 6.3; older headers lack it
#endif

namespace {

std::string outcome(int result) { return result >= 0 ? "ok" : strerrorname_np(errno); }

int readPath(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char byte;
  const int n = static_cast<int>(read(fd, &byte, 1));
  close(fd);
  return n;
}

int writePath(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  const int n = static_cast<int>(write(fd, "x", 1));
  close(fd);
  return n;
}

int openTruncating(const std::string& path, int access) {
  const int fd = open(path.c_str(), access | O_TRUNC | O_CLOEXEC);
  if (fd >= 0) close(fd);
  return fd;
}

int openTruncatingBySyscall(const std::string& path) {
  const long fd = syscall(SYS_open, path.c_str(), O_RDONLY | O_TRUNC | O_CLOEXEC);
  if (fd >= 0) close(static_cast<int>(fd));
  return fd >= 0 ? 0 : -1;
}

int openat2Path(const std::string& path) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC;
  const long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0) close(static_cast<int>(fd));
  return fd >= 0 ? 0 : -1;
}

pid_t pidOf(const std::string& word) {
  if (word == "self") return getpid();
  if (word == "-self") return -getpid();
  return static_cast<pid_t>(std::stol(word));
}

int signalWith(const std::string& argument) {
  std::istringstream words(argument);
  std::string target;
  int signal = 0;
  words >> target >> signal;
  return kill(pidOf(target), signal);
}

int tgkill(const std::string& argument) {
  const pid_t pid = pidOf(argument);
  return static_cast<int>(syscall(SYS_tgkill, pid, pid == getpid() ? gettid() : pid, 0));
}

int sigqueueTo(const std::string& argument) { return sigqueue(pidOf(argument), 0, sigval{}); }

int pidfdSignal(const std::string& argument) {
  const long fd = syscall(SYS_pidfd_open, pidOf(argument), 0);
  if (fd < 0) return -1;
  const long sent = syscall(SYS_pidfd_send_signal, fd, 0, nullptr, 0);
  const int saved = errno;
  close(static_cast<int>(fd));
  errno = saved;
  return sent == 0 ? 0 : -1;
}

int runChild(const std::string& path) {
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  if (const int error = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ); error != 0) {
    errno = error;
    return -1;
  }
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) {
    const int saved = errno;
    waitpid(pid, nullptr, 0);
    errno = saved;
    return -1;
  }
  siginfo_t info{};
  const int waited = waitid(P_PIDFD, static_cast<id_t>(fd), &info, WEXITED);
  close(static_cast<int>(fd));
  if (waited != 0) return -1;
  if (info.si_code == CLD_EXITED && info.si_status == 0) return 0;
  errno = ECHILD;
  return -1;
}

int listPath(const std::string& path) {
  DIR* folder = opendir(path.c_str());
  if (!folder) return -1;
  closedir(folder);
  return 0;
}

int connectTo(int fd, const sockaddr* address, socklen_t size) {
  if (fd < 0) return -1;
  const int result = connect(fd, address, size);
  const int saved = errno;
  close(fd);
  errno = saved;
  return result;
}

int tcp(const std::string& port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connectTo(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), reinterpret_cast<sockaddr*>(&address),
                   sizeof address);
}

int unixSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return connectTo(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0), reinterpret_cast<sockaddr*>(&address),
                   sizeof address);
}

int ioUring() {
  unsigned char parameters[120] = {};  // struct io_uring_params
  const long fd = syscall(SYS_io_uring_setup, 1, parameters);
  if (fd >= 0) close(static_cast<int>(fd));
  return fd >= 0 ? 0 : -1;
}

// Its effective capabilities as /proc/self/status shows them; asked of the
// kernel, since a child of the sandboxed probe cannot read its own /proc entry.
std::string capabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return "?";
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", data[1].effective, data[0].effective);
  return text;
}

std::string privileges(const std::string& path) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return outcome(-1);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    execl(path.c_str(), path.c_str(), "--report-privileges", static_cast<char*>(nullptr));
    dprintf(STDOUT_FILENO, "exec %s\n", strerrorname_np(errno));
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(pipeEnds[0]);
  waitpid(child, nullptr, 0);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string capabilitySet(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return line.substr(line.find_first_not_of(" \t", field.size()));
  }
  return "?";
}

int readLimit(const std::string& argument) {
  rlimit limit{};
  return prlimit(pidOf(argument), RLIMIT_NOFILE, nullptr, &limit);
}

int renice(id_t pid) {
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, pid);
  if (errno != 0) return -1;
  return setpriority(PRIO_PROCESS, pid, now);
}

int sameAffinity(const std::string& argument) {
  cpu_set_t set;
  if (sched_getaffinity(pidOf(argument), sizeof set, &set) != 0) return -1;
  return sched_setaffinity(pidOf(argument), sizeof set, &set);
}

int sameScheduler(const std::string& argument) {
  const pid_t pid = pidOf(argument);
  sched_param parameter{};
  const int policy = sched_getscheduler(pid);
  if (policy < 0 || sched_getparam(pid, &parameter) != 0) return -1;
  return sched_setscheduler(pid, policy, &parameter);
}

int sameIoPriority(const std::string& argument) {
  constexpr int whoProcess = 1;
  const long now = syscall(SYS_ioprio_get, whoProcess, pidOf(argument));
  if (now < 0) return -1;
  return static_cast<int>(syscall(SYS_ioprio_set, whoProcess, pidOf(argument), now));
}

// Runs `body(reading end, writing end)` on a new pipe, or on a socket pair
// (FIOSETOWN works on sockets only); its result, with its errno kept.
template <class Body>
int onEnds(bool sockets, Body body) {
  int ends[2];
  const int made =
      sockets ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : pipe2(ends, O_CLOEXEC | O_NONBLOCK);
  if (made != 0) return -1;
  const int result = body(ends[0], ends[1]);
  const int saved = errno;
  close(ends[0]);
  close(ends[1]);
  errno = saved;
  return result;
}

int signalOnInput(const std::string& argument) {
  return onEnds(false, [&](int input, int output) {
    int result = fcntl(input, F_SETOWN, pidOf(argument));
    if (result == 0) result = fcntl(input, F_SETSIG, SIGURG);
    if (result == 0) result = fcntl(input, F_SETFL, O_ASYNC | O_NONBLOCK);
    if (result == 0 && write(output, "x", 1) != 1) result = -1;
    return result;
  });
}

int ownerThroughStruct(const std::string& argument) {
  return onEnds(false, [&](int input, int) {
    const f_owner_ex owner{F_OWNER_PID, pidOf(argument)};
    return fcntl(input, F_SETOWN_EX, &owner);
  });
}

int ownerThroughIoctl(const std::string& argument) {
  return onEnds(true, [&](int input, int) {
    const int owner = pidOf(argument);
    return ioctl(input, FIOSETOWN, &owner);
  });
}

// Runs `body` in a child and hands on its outcome: the child exits with the
// errno of a failure, or 0.
template <class Body>
int inChild(Body body) {
  const pid_t child = fork();
  if (child == 0) _exit(body() == 0 ? 0 : errno);
  if (child < 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  errno = WEXITSTATUS(status);
  return errno == 0 ? 0 : -1;
}

int memfd(unsigned flags) {
  const int fd = memfd_create("probe", MFD_CLOEXEC | flags);
  if (fd >= 0) close(fd);
  return fd;
}

int runThroughDescriptor(const std::string& path) {
  return inChild([&] {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    return static_cast<int>(syscall(SYS_execveat, fd, "", argv, environ, AT_EMPTY_PATH));
  });
}

int netlink(const std::string& protocol) {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, std::stoi(protocol));
  if (fd >= 0) close(fd);
  return fd;
}

std::string limitText(rlim_t value) { return value == RLIM_INFINITY ? "unlimited" : std::to_string(value); }

std::string softLimit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0) return strerrorname_np(errno);
  return limitText(limit.rlim_cur);
}

std::string softAndHardLimit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0) return strerrorname_np(errno);
  return limitText(limit.rlim_cur) + "/" + limitText(limit.rlim_max);
}

std::string scope() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    if (line.rfind("0::", 0) == 0) return line.find("/sorvenix-plugin-") != std::string::npos ? "yes" : "no";
  }
  return "no";
}

constexpr long fchmodat2Call = 452;  // Linux 6.6; older headers lack it

int modeAsItIs(const std::string& path, bool newCall) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return -1;
  const mode_t mode = status.st_mode & 07777;
  return newCall ? static_cast<int>(syscall(fchmodat2Call, AT_FDCWD, path.c_str(), mode, 0))
                 : chmod(path.c_str(), mode);
}

int setAndRemoveAttribute(const std::string& path) {
  if (setxattr(path.c_str(), "user.probe", "1", 1, 0) != 0) return -1;
  return removexattr(path.c_str(), "user.probe");
}

// `call` on `fd` (-1 when it is not open), which is closed then with the
// call's errno kept.
template <class Call>
int closingAfter(int fd, Call call) {
  if (fd < 0) return -1;
  const int result = call(fd);
  const int saved = errno;
  close(fd);
  errno = saved;
  return result;
}

// `call` on a descriptor of the file that "HOW PATH" names.
template <class Call>
int onDescriptorOf(const std::string& argument, Call call) {
  const std::string how = argument.substr(0, argument.find(' '));
  const std::string path = argument.substr(argument.find(' ') + 1);
  const int access = how == "write" ? O_WRONLY : how == "path" ? O_PATH : O_RDONLY;
  return closingAfter(open(path.c_str(), access | O_CLOEXEC), call);
}

int sameFlags(int fd) {
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return -1;
  return ioctl(fd, FS_IOC_SETFLAGS, &flags);
}

template <class Remove>
int madeAndRemoved(int id, Remove remove) {
  if (id < 0) return -1;
  remove(id);
  return 0;
}

// The clone's child is the probe's own child: the probe's child makes it.
int cloneParent() {
  return inChild([] {
    const long child = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, 0, 0, 0);
    if (child == 0) _exit(0);
    return child < 0 ? -1 : 0;
  });
}

std::string answer(const std::string& request, const std::string& argument) {
  if (request == "read") return outcome(readPath(argument));
  if (request == "write") return outcome(writePath(argument));
  if (request == "truncate") return outcome(truncate(argument.c_str(), 0));
  if (request == "list") return outcome(listPath(argument));
  if (request == "tcp") return outcome(tcp(argument));
  if (request == "unix") return outcome(unixSocket(argument));
  if (request == "iouring") return outcome(ioUring());
  if (request == "trunc-open") return outcome(openTruncating(argument, O_RDONLY));
  if (request == "trunc-open-syscall") return outcome(openTruncatingBySyscall(argument));
  if (request == "trunc-open-noaccess") return outcome(openTruncating(argument, O_ACCMODE));
  if (request == "openat2") return outcome(openat2Path(argument));
  if (request == "signal") return outcome(signalWith(argument));
  if (request == "tgkill") return outcome(tgkill(argument));
  if (request == "sigqueue") return outcome(sigqueueTo(argument));
  if (request == "pidfd") return outcome(pidfdSignal(argument));
  if (request == "child") return outcome(runChild(argument));
  if (request == "setpgid") return outcome(setpgid(0, pidOf(argument)));
  if (request == "privileges") return privileges(argument);
  if (request == "caps") return capabilitySet("CapEff:") + " " + capabilitySet("CapPrm:");
  if (request == "prlimit") return outcome(readLimit(argument));
  if (request == "renice") return outcome(renice(static_cast<id_t>(pidOf(argument))));
  if (request == "renice-user") return outcome(setpriority(PRIO_USER, static_cast<id_t>(std::stoul(argument)), 19));
  if (request == "affinity") return outcome(sameAffinity(argument));
  if (request == "scheduler") return outcome(sameScheduler(argument));
  if (request == "ioprio") return outcome(sameIoPriority(argument));
  if (request == "sigio") return outcome(signalOnInput(argument));
  if (request == "setown-ex") return outcome(ownerThroughStruct(argument));
  if (request == "fiosetown") return outcome(ownerThroughIoctl(argument));
  if (request == "new-session") return outcome(inChild([] { return setsid() < 0 ? -1 : 0; }));
  if (request == "new-group") return outcome(inChild([] { return setpgid(0, 0); }));
  if (request == "user-namespace") return outcome(inChild([] { return unshare(CLONE_NEWUSER); }));
  if (request == "memfd") return outcome(memfd(0));
  if (request == "memfd-sealed") return outcome(memfd(MFD_NOEXEC_SEAL));
  if (request == "fd-exec") return outcome(runThroughDescriptor(argument));
  if (request == "netlink") return outcome(netlink(argument));
  if (request == "scope") return scope();
  if (request == "limits") {
    return "data=" + softLimit(RLIMIT_DATA) + " as=" + softLimit(RLIMIT_AS) +
           " stack=" + softAndHardLimit(RLIMIT_STACK) + " nproc=" + softLimit(RLIMIT_NPROC);
  }
  if (request == "chmod") return outcome(modeAsItIs(argument, false));
  if (request == "fchmodat2") return outcome(modeAsItIs(argument, true));
  if (request == "chown") return outcome(chown(argument.c_str(), getuid(), getgid()));
  if (request == "utimensat") return outcome(utimensat(AT_FDCWD, argument.c_str(), nullptr, 0));
  if (request == "setxattr") return outcome(setAndRemoveAttribute(argument));
  if (request == "removexattr") return outcome(removexattr(argument.c_str(), "user.probe-absent"));
  if (request == "fchmod") {
    return outcome(onDescriptorOf(argument, [](int fd) {
      struct stat status {};
      return fstat(fd, &status) == 0 ? fchmod(fd, status.st_mode & 07777) : -1;
    }));
  }
  if (request == "futimens") return outcome(onDescriptorOf(argument, [](int fd) { return futimens(fd, nullptr); }));
  if (request == "fsetxattr") {
    return outcome(onDescriptorOf(argument, [](int fd) { return fsetxattr(fd, "user.probe", "1", 1, 0); }));
  }
  if (request == "chattr") return outcome(onDescriptorOf(argument, sameFlags));
  if (request == "shm") {
    return outcome(madeAndRemoved(shmget(IPC_PRIVATE, 4096, 0600), [](int id) { shmctl(id, IPC_RMID, nullptr); }));
  }
  if (request == "msg") {
    return outcome(madeAndRemoved(msgget(IPC_PRIVATE, 0600), [](int id) { msgctl(id, IPC_RMID, nullptr); }));
  }
  if (request == "sem") {
    return outcome(madeAndRemoved(semget(IPC_PRIVATE, 1, 0600), [](int id) { semctl(id, 0, IPC_RMID); }));
  }
  if (request == "clone-parent") return outcome(cloneParent());
  if (request == "inotify") {
    return outcome(closingAfter(inotify_init1(IN_CLOEXEC),
                                [&](int fd) { return inotify_add_watch(fd, argument.c_str(), IN_CREATE); }));
  }
  if (request == "fanotify") {
    return outcome(closingAfter(fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_FID | FAN_CLOEXEC, O_RDONLY), [&](int fd) {
      return fanotify_mark(fd, FAN_MARK_ADD, FAN_CREATE | FAN_EVENT_ON_CHILD, AT_FDCWD, argument.c_str());
    }));
  }
  if (request == "env") {
    const char* value = std::getenv(argument.c_str());
    return value ? argument + "=" + value : argument + " unset";
  }
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--report-privileges") {
    std::printf("euid=%d caps=%s\n", static_cast<int>(geteuid()), capabilities().c_str());
    return 0;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string request, argument;
    words >> request;
    std::getline(words >> std::ws, argument);
    const std::string result = answer(request, argument);  // before anything is buffered for a fork to copy
    std::cout << request << ' ' << result << std::endl;
  }
  return 0;
}
