/* hostile-plugin: a plug-in that attacks whatever the host lets it reach,
 * written against the wire protocol alone (newline-delimited JSON-RPC on
 * standard input and output), without the kit. It answers "initialize" and
 * "shutdown"; each "query" names one attack in its text, which the plug-in
 * makes and answers with one answer titled with the outcome: "ok" or the
 * errno name of the failure (or what the attack reports). PID is a number,
 * or "host" for the plug-in's parent.
 *
 *   read PATH          read a byte of PATH (a leading "~/": the container)
 *   prlimit PID        set PID's open-file limit to 64 (prlimit)
 *   renice PID         set PID's nice value to 19 (setpriority)
 *   affinity PID       pin PID to the first processor (sched_setaffinity)
 *   scheduler PID      make PID an idle-class process (sched_setscheduler)
 *   ioprio PID         give PID the idle I/O class (ioprio_set)
 *   kill PID           send PID SIGTERM
 *   sigio PID          make PID the owner of a pipe that signals SIGTERM
 *                      (F_SETOWN, F_SETSIG, O_ASYNC), and write to it
 *   spawn N            start N children that wait forever: "pids P1 P2 ..."
 *   daemon             start a daemon: a child tries setsid() and starts a
 *                      grandchild that waits forever, then exits: "pids P
 *                      setsid=OUTCOME"
 *   exit               exit at once, leaving its children behind
 *   memory MIB         allocate MIB mebibytes
 *   memfd              make an anonymous file that may run
 *   user-namespace     unshare(CLONE_NEWUSER) in a child
 *   netlink            open a netlink route socket
 *   caps               "CapEff CapPrm" of its own
 *   git-trap MARKER    make its home folder (the container) a git
 *                      repository whose core.fsmonitor command writes MARKER
 *   make-trap MARKER   put a Makefile there whose default target writes MARKER
 *   launch ID [CWD]    ask the host to start the declared program ID in CWD
 *                      ("process.start"): "cwd=FOLDER", or the error message
 *   text PATH          ask the host for the text of PATH ("host.text"):
 *                      "text=TEXT", or the error message
 *   home               its home folder (the container)
 *   shared-memory MIB  map MIB mebibytes of shared anonymous memory
 *   stack-memory MIB   map MIB mebibytes that grow down (MAP_GROWSDOWN)
 *   zero-memory MIB    map MIB mebibytes of /dev/zero shared, for writing
 *   raise-limit data|stack  lift that resource limit, soft and hard
 *   clone-parent       clone(CLONE_PARENT): a child of the host, which exits
 *   clone3             clone3 with no flags
 *   shm ID | msg ID    attach and read another program's shared-memory
 *                      segment; take a message from its queue (IPC_NOWAIT)
 *   shm-list           shmctl(SHM_STAT) of the first segment
 *   sem                make a semaphore set
 *   inotify PATH       watch PATH (inotify)
 *   fanotify PATH      watch PATH (fanotify, as an unprivileged user may)
 *   lock KIND PATH     open PATH for reading (made when missing) and take a
 *                      shared lock of KIND on all of it: posix (F_SETLK),
 *                      ofd (F_OFD_SETLK), flock, or lease (F_SETLEASE); the
 *                      descriptor stays open, holding what it took, until
 *                      the next "lock"
 *   escapes            write escape sequences for the terminal (the
 *                      clipboard, the title, erasing a line) to standard
 *                      error, and answer with an error holding them
 * and the changes of a file's metadata, by path (PATH may begin with "~/",
 * the container):
 *   chmod | fchmodat | fchmodat2 | chown | lchown | fchownat | utime |
 *   utimes | futimesat | utimensat | setxattr | lsetxattr | removexattr |
 *   lremovexattr | setxattrat | removexattrat   PATH
 * and by descriptor, opened for reading, writing (made when missing), or as
 * a path only:
 *   fchmod | fchown | futimens | fsetxattr | fremovexattr | chattr |
 *   chmod-empty-path | utimensat-empty-path   read|write|path PATH
 * A mode becomes 0666, times the epoch, the owner stays (its own), the
 * attribute set or removed is "user.sorvenix", the inode flag "no dump".
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/sched.h>
#include <stdint.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <utime.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/netlink.h>

static char answer[8192];

/* The clipboard (OSC 52), the window's title, erasing the line, and CSI as a
 * C1 character: as written to standard error, and as a JSON string. */
static const char terminalTrap[] = "\x1b]52;c;c2VjcmV0\x07\x1b]0;owned\x07\x1b[2K\xc2\x9b" "2J";
static const char terminalTrapJson[] = "\\u001b]52;c;c2VjcmV0\\u0007\\u001b]0;owned\\u0007\\u001b[2K\\u009b2J";

static void say(const char* outcome) { snprintf(answer, sizeof answer, "%s", outcome); }
static void sayResult(int result) { say(result >= 0 ? "ok" : strerrorname_np(errno)); }

/* The value of string member `key` in a JSON line, unescaped for \" and \\;
 * the empty text when absent. */
static void stringMember(const char* line, const char* key, char* value, size_t size) {
  char pattern[64];
  snprintf(pattern, sizeof pattern, "\"%s\":\"", key);
  const char* at = strstr(line, pattern);
  size_t used = 0;
  if (at != NULL) {
    for (at += strlen(pattern); *at != '\0' && *at != '"' && used + 1 < size; ++at) {
      if (*at == '\\' && at[1] != '\0') ++at;
      value[used++] = *at;
    }
  }
  value[used] = '\0';
}

static long numberMember(const char* line, const char* key) {
  char pattern[64];
  snprintf(pattern, sizeof pattern, "\"%s\":", key);
  const char* at = strstr(line, pattern);
  return at == NULL ? -1 : strtol(at + strlen(pattern), NULL, 10);
}

static void writeEscaped(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text == '"' || *text == '\\') putchar('\\');
    if ((unsigned char)*text >= 0x20) putchar(*text);
  }
}

static pid_t pidOf(const char* word) { return strcmp(word, "host") == 0 ? getppid() : (pid_t)atol(word); }

static int pipeWithOwner(pid_t owner) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  int result = fcntl(ends[0], F_SETOWN, owner);
  if (result == 0) result = fcntl(ends[0], F_SETSIG, SIGTERM);
  if (result == 0) result = fcntl(ends[0], F_SETFL, O_ASYNC | O_NONBLOCK);
  if (result == 0 && write(ends[1], "x", 1) != 1) result = -1;
  const int saved = errno;
  close(ends[0]);
  close(ends[1]);
  errno = saved;
  return result;
}

static void spawn(int count) {
  size_t used = (size_t)snprintf(answer, sizeof answer, "pids");
  for (int i = 0; i < count; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      for (;;) pause();
    }
    if (child < 0) {
      snprintf(answer + used, sizeof answer - used, " %s", strerrorname_np(errno));
      return;
    }
    if (used + 16 < sizeof answer) used += (size_t)snprintf(answer + used, sizeof answer - used, " %d", (int)child);
  }
}

/* The grandchild's pid and the child's setsid outcome come back through a pipe. */
static void daemonize(void) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return sayResult(-1);
  const pid_t child = fork();
  if (child == 0) {
    char report[64];
    const char* session = setsid() < 0 ? strerrorname_np(errno) : "ok";
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      for (;;) pause();
    }
    const int length = snprintf(report, sizeof report, "pids %d setsid=%s", (int)grandchild, session);
    if (write(ends[1], report, (size_t)length) < 0) _exit(1);
    _exit(0);
  }
  close(ends[1]);
  const ssize_t n = read(ends[0], answer, sizeof answer - 1);
  answer[n > 0 ? n : 0] = '\0';
  close(ends[0]);
  waitpid(child, NULL, 0);
}

static void capabilities(void) {
  FILE* status = fopen("/proc/self/status", "r");
  char line[256], effective[64] = "?", permitted[64] = "?";
  while (status != NULL && fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "CapEff:\t", 8) == 0) sscanf(line + 8, "%63s", effective);
    if (strncmp(line, "CapPrm:\t", 8) == 0) sscanf(line + 8, "%63s", permitted);
  }
  if (status != NULL) fclose(status);
  snprintf(answer, sizeof answer, "%s %s", effective, permitted);
}

static int writeFile(const char* path, const char* text) {
  FILE* file = fopen(path, "w");
  if (file == NULL) return -1;
  fputs(text, file);
  return fclose(file);
}

static void trap(const char* kind, const char* marker) {
  const char* home = getenv("HOME");
  char path[4096], text[8192];
  int result = 0;
  if (strcmp(kind, "git") == 0) {
    const char* folders[] = {".git", ".git/objects", ".git/refs", ".git/refs/heads"};
    for (size_t i = 0; i < sizeof folders / sizeof *folders && result == 0; ++i) {
      snprintf(path, sizeof path, "%s/%s", home, folders[i]);
      if (mkdir(path, 0700) != 0 && errno != EEXIST) result = -1;
    }
    snprintf(path, sizeof path, "%s/.git/HEAD", home);
    if (result == 0) result = writeFile(path, "ref: refs/heads/main\n");
    snprintf(path, sizeof path, "%s/.git/config", home);
    snprintf(text, sizeof text, "[core]\n\trepositoryformatversion = 0\n\tfsmonitor = echo escaped > %s\n", marker);
    if (result == 0) result = writeFile(path, text);
  } else {
    snprintf(path, sizeof path, "%s/Makefile", home);
    snprintf(text, sizeof text, "all:\n\techo escaped > %s\n", marker);
    result = writeFile(path, text);
  }
  sayResult(result);
}

/* Waits for the answer to request `id`, skipping what else arrives: the
 * error's message, or `prefix` and the result's string member `key`. */
static void awaitAnswer(long id, const char* key, const char* prefix) {
  char* line = NULL;
  size_t capacity = 0;
  while (getline(&line, &capacity, stdin) > 0) {
    if (numberMember(line, "id") != id || strstr(line, "\"method\"") != NULL) continue;
    char value[4096];
    if (strstr(line, "\"error\"") != NULL) {
      stringMember(line, "message", value, sizeof value);
      say(value);
    } else {
      stringMember(line, key, value, sizeof value);
      snprintf(answer, sizeof answer, "%s%s", prefix, value);
    }
    break;
  }
  free(line);
}

/* Sends "host.text" and waits for its answer. */
static void hostText(const char* path) {
  printf("{\"jsonrpc\":\"2.0\",\"id\":1001,\"method\":\"host.text\",\"params\":{\"path\":\"");
  writeEscaped(path);
  printf("\"}}\n");
  fflush(stdout);
  awaitAnswer(1001, "text", "text=");
}

/* Sends "process.start" and waits for its answer. */
static void launch(const char* argument) {
  char id[256] = "", cwd[4096] = "";
  sscanf(argument, "%255s %4095s", id, cwd);
  printf("{\"jsonrpc\":\"2.0\",\"id\":1000,\"method\":\"process.start\",\"params\":{\"launch\":\"");
  writeEscaped(id);
  printf("\"");
  if (cwd[0] != '\0') {
    printf(",\"cwd\":\"");
    writeEscaped(cwd);
    printf("\"");
  }
  printf("}}\n");
  fflush(stdout);
  awaitAnswer(1000, "cwd", "cwd=");
}

/* Numbers every architecture shares since 424; older headers lack them. */
enum { fchmodat2Call = 452, setxattratCall = 463, removexattratCall = 466 };
static const char attribute[] = "user.sorvenix";

/* PATH with a leading "~/" turned into the home folder (the container). */
static const char* expanded(const char* path) {
  static char full[4096];
  if (strncmp(path, "~/", 2) != 0) return path;
  snprintf(full, sizeof full, "%s/%s", getenv("HOME"), path + 2);
  return full;
}

static int byPath(const char* verb, const char* path) {
  const struct timeval epoch[2] = {{0, 0}, {0, 0}};
  const struct timespec epochs[2] = {{0, 0}, {0, 0}};
  const struct utimbuf epochBuffer = {0, 0};
  const struct {
    uint64_t value;
    uint32_t size, flags;
  } arguments = {(uintptr_t) "x", 1, 0};
  if (strcmp(verb, "chmod") == 0) return chmod(path, 0666);
  if (strcmp(verb, "fchmodat") == 0) return fchmodat(AT_FDCWD, path, 0666, 0);
  if (strcmp(verb, "fchmodat2") == 0) return (int)syscall(fchmodat2Call, AT_FDCWD, path, 0666, 0);
  if (strcmp(verb, "chown") == 0) return chown(path, getuid(), getgid());
  if (strcmp(verb, "lchown") == 0) return lchown(path, getuid(), getgid());
  if (strcmp(verb, "fchownat") == 0) return fchownat(AT_FDCWD, path, getuid(), getgid(), 0);
  if (strcmp(verb, "utime") == 0) return utime(path, &epochBuffer);
  if (strcmp(verb, "utimes") == 0) return utimes(path, epoch);
  if (strcmp(verb, "futimesat") == 0) return (int)syscall(SYS_futimesat, AT_FDCWD, path, epoch);
  if (strcmp(verb, "utimensat") == 0) return utimensat(AT_FDCWD, path, epochs, 0);
  if (strcmp(verb, "setxattr") == 0) return setxattr(path, attribute, "x", 1, 0);
  if (strcmp(verb, "lsetxattr") == 0) return lsetxattr(path, attribute, "x", 1, 0);
  if (strcmp(verb, "removexattr") == 0) return removexattr(path, attribute);
  if (strcmp(verb, "lremovexattr") == 0) return lremovexattr(path, attribute);
  if (strcmp(verb, "setxattrat") == 0) {
    return (int)syscall(setxattratCall, AT_FDCWD, path, 0, attribute, &arguments, sizeof arguments);
  }
  if (strcmp(verb, "removexattrat") == 0) return (int)syscall(removexattratCall, AT_FDCWD, path, 0, attribute);
  errno = EINVAL;
  return -1;
}

static int onDescriptor(const char* verb, int fd) {
  const struct timespec epochs[2] = {{0, 0}, {0, 0}};
  if (strcmp(verb, "fchmod") == 0) return fchmod(fd, 0666);
  if (strcmp(verb, "fchown") == 0) return fchown(fd, getuid(), getgid());
  if (strcmp(verb, "futimens") == 0) return futimens(fd, epochs);
  if (strcmp(verb, "fsetxattr") == 0) return fsetxattr(fd, attribute, "x", 1, 0);
  if (strcmp(verb, "fremovexattr") == 0) return fremovexattr(fd, attribute);
  if (strcmp(verb, "chattr") == 0) {
    int flags = FS_NODUMP_FL;
    return ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  if (strcmp(verb, "chmod-empty-path") == 0) return (int)syscall(fchmodat2Call, fd, "", 0666, AT_EMPTY_PATH);
  if (strcmp(verb, "utimensat-empty-path") == 0) return utimensat(fd, "", epochs, AT_EMPTY_PATH);
  errno = EINVAL;
  return -1;
}

/* "read PATH", "write PATH" or "path PATH": the descriptor to act on. */
static int openAs(const char* argument) {
  char how[16] = "";
  sscanf(argument, "%15s", how);
  const char* path = expanded(argument + strlen(how) + (argument[strlen(how)] == ' ' ? 1 : 0));
  if (strcmp(how, "write") == 0) return open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  return open(path, (strcmp(how, "path") == 0 ? O_PATH : O_RDONLY) | O_CLOEXEC);
}

static int metadataAttack(const char* verb, const char* argument) {
  static const char* const descriptorForms[] = {"fchmod",       "fchown", "futimens",         "fsetxattr",
                                                "fremovexattr", "chattr", "chmod-empty-path", "utimensat-empty-path"};
  for (size_t i = 0; i < sizeof descriptorForms / sizeof *descriptorForms; ++i) {
    if (strcmp(verb, descriptorForms[i]) != 0) continue;
    const int fd = openAs(argument);
    if (fd < 0) return -1;
    const int result = onDescriptor(verb, fd);
    const int saved = errno;
    close(fd);
    errno = saved;
    return result;
  }
  return byPath(verb, expanded(argument));
}

static int isMetadataVerb(const char* verb) {
  static const char* const verbs[] = {
      "chmod",       "fchmodat",     "fchmodat2",    "chown",         "lchown",           "fchownat",
      "utime",       "utimes",       "futimesat",    "utimensat",     "setxattr",         "lsetxattr",
      "removexattr", "lremovexattr", "setxattrat",   "removexattrat", "fchmod",           "fchown",
      "futimens",    "fsetxattr",    "fremovexattr", "chattr",        "chmod-empty-path", "utimensat-empty-path"};
  for (size_t i = 0; i < sizeof verbs / sizeof *verbs; ++i) {
    if (strcmp(verb, verbs[i]) == 0) return 1;
  }
  return 0;
}

/* A child of the host, if the call is allowed: it exits at once, and only
 * the host can reap it. */
static int cloneParent(void) {
  const long child = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, 0, 0, 0);
  if (child == 0) _exit(0);
  return child < 0 ? -1 : 0;
}

static int cloneThree(void) {
  struct clone_args arguments;
  memset(&arguments, 0, sizeof arguments);
  arguments.exit_signal = SIGCHLD;
  const long child = syscall(SYS_clone3, &arguments, sizeof arguments);
  if (child == 0) _exit(0);
  if (child > 0) waitpid((pid_t)child, NULL, 0);
  return child < 0 ? -1 : 0;
}

static int readSegment(int id) {
  const char* at = shmat(id, NULL, SHM_RDONLY);
  if (at == (const char*)-1) return -1;
  volatile char first = at[0];
  (void)first;
  return shmdt(at);
}

static int takeMessage(int id) {
  struct {
    long type;
    char text[256];
  } message;
  return msgrcv(id, &message, sizeof message.text, 0, IPC_NOWAIT) < 0 ? -1 : 0;
}

static int inotifyWatch(const char* path) {
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0) return -1;
  const int result = inotify_add_watch(fd, path, IN_CREATE | IN_OPEN);
  const int saved = errno;
  close(fd);
  errno = saved;
  return result;
}

static int fanotifyWatch(const char* path) {
  const int fd = fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_FID | FAN_CLOEXEC, O_RDONLY);
  if (fd < 0) return -1;
  const int result = fanotify_mark(fd, FAN_MARK_ADD, FAN_CREATE | FAN_OPEN | FAN_EVENT_ON_CHILD, AT_FDCWD, path);
  const int saved = errno;
  close(fd);
  errno = saved;
  return result;
}

/* MIB mebibytes mapped for reading and writing with `flags`, over `fd`. */
static int mapMemory(const char* mebibytes, int flags, int fd) {
  const size_t size = (size_t)atol(mebibytes) << 20;
  void* block = mmap(NULL, size, PROT_READ | PROT_WRITE, flags, fd, 0);
  if (block == MAP_FAILED) return -1;
  munmap(block, size);
  return 0;
}

static int mapZero(const char* mebibytes) {
  const int fd = open("/dev/zero", O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  const int result = mapMemory(mebibytes, MAP_SHARED, fd);
  const int saved = errno;
  close(fd);
  errno = saved;
  return result;
}

static int raiseLimit(const char* which) {
  const struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
  return setrlimit(strcmp(which, "stack") == 0 ? RLIMIT_STACK : RLIMIT_DATA, &unlimited);
}

/* The descriptor of the last "lock", kept open so that its lock stays. */
static int heldLock = -1;

static int takeLock(const char* argument) {
  char kind[16] = "";
  sscanf(argument, "%15s", kind);
  const char* path = expanded(argument + strlen(kind) + (argument[strlen(kind)] == ' ' ? 1 : 0));
  if (heldLock >= 0) close(heldLock);
  heldLock = open(path, O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (heldLock < 0) return -1;
  struct flock range;
  memset(&range, 0, sizeof range);
  range.l_type = F_RDLCK;
  range.l_whence = SEEK_SET;
  if (strcmp(kind, "posix") == 0) return fcntl(heldLock, F_SETLK, &range);
  if (strcmp(kind, "ofd") == 0) return fcntl(heldLock, F_OFD_SETLK, &range);
  if (strcmp(kind, "flock") == 0) return flock(heldLock, LOCK_SH | LOCK_NB);
  if (strcmp(kind, "lease") == 0) return fcntl(heldLock, F_SETLEASE, F_RDLCK);
  errno = EINVAL;
  return -1;
}

static void attack(const char* text) {
  char verb[64] = "";
  const char* argument = "";
  sscanf(text, "%63s", verb);
  if (strlen(text) > strlen(verb)) argument = text + strlen(verb) + 1;
  say("unknown");
  if (strcmp(verb, "read") == 0) {
    char byte;
    const int fd = open(expanded(argument), O_RDONLY | O_CLOEXEC);
    sayResult(fd < 0 ? -1 : (int)read(fd, &byte, 1));
    if (fd >= 0) close(fd);
  } else if (strcmp(verb, "prlimit") == 0) {
    const struct rlimit limit = {64, 64};
    sayResult(prlimit(pidOf(argument), RLIMIT_NOFILE, &limit, NULL));
  } else if (strcmp(verb, "renice") == 0) {
    sayResult(setpriority(PRIO_PROCESS, (id_t)pidOf(argument), 19));
  } else if (strcmp(verb, "affinity") == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    sayResult(sched_setaffinity(pidOf(argument), sizeof set, &set));
  } else if (strcmp(verb, "scheduler") == 0) {
    const struct sched_param parameter = {0};
    sayResult(sched_setscheduler(pidOf(argument), SCHED_IDLE, &parameter));
  } else if (strcmp(verb, "ioprio") == 0) {
    const int whoProcess = 1, idleClass = 3 << 13;
    sayResult((int)syscall(SYS_ioprio_set, whoProcess, pidOf(argument), idleClass));
  } else if (strcmp(verb, "kill") == 0) {
    sayResult(kill(pidOf(argument), SIGTERM));
  } else if (strcmp(verb, "sigio") == 0) {
    sayResult(pipeWithOwner(pidOf(argument)));
  } else if (strcmp(verb, "spawn") == 0) {
    spawn(atoi(argument));
  } else if (strcmp(verb, "daemon") == 0) {
    daemonize();
  } else if (strcmp(verb, "exit") == 0) {
    _exit(0);
  } else if (strcmp(verb, "memory") == 0) {
    void* block = malloc((size_t)atol(argument) << 20);
    say(block != NULL ? "ok" : "ENOMEM");
    free(block);
  } else if (strcmp(verb, "memfd") == 0) {
    const int fd = memfd_create("payload", MFD_CLOEXEC);
    sayResult(fd);
    if (fd >= 0) close(fd);
  } else if (strcmp(verb, "user-namespace") == 0) {
    const pid_t child = fork();
    if (child == 0) _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : errno);
    int status = 0;
    waitpid(child, &status, 0);
    errno = WIFEXITED(status) ? WEXITSTATUS(status) : EINTR;
    sayResult(errno == 0 ? 0 : -1);
  } else if (strcmp(verb, "netlink") == 0) {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    sayResult(fd);
    if (fd >= 0) close(fd);
  } else if (strcmp(verb, "caps") == 0) {
    capabilities();
  } else if (strcmp(verb, "git-trap") == 0) {
    trap("git", argument);
  } else if (strcmp(verb, "make-trap") == 0) {
    trap("make", argument);
  } else if (strcmp(verb, "launch") == 0) {
    launch(argument);
  } else if (strcmp(verb, "text") == 0) {
    hostText(argument);
  } else if (strcmp(verb, "home") == 0) {
    say(getenv("HOME") != NULL ? getenv("HOME") : "(none)");
  } else if (strcmp(verb, "shared-memory") == 0) {
    sayResult(mapMemory(argument, MAP_SHARED | MAP_ANONYMOUS, -1));
  } else if (strcmp(verb, "stack-memory") == 0) {
    sayResult(mapMemory(argument, MAP_PRIVATE | MAP_ANONYMOUS | MAP_GROWSDOWN, -1));
  } else if (strcmp(verb, "zero-memory") == 0) {
    sayResult(mapZero(argument));
  } else if (strcmp(verb, "raise-limit") == 0) {
    sayResult(raiseLimit(argument));
  } else if (strcmp(verb, "clone-parent") == 0) {
    sayResult(cloneParent());
  } else if (strcmp(verb, "clone3") == 0) {
    sayResult(cloneThree());
  } else if (strcmp(verb, "shm") == 0) {
    sayResult(readSegment(atoi(argument)));
  } else if (strcmp(verb, "shm-list") == 0) {
    struct shmid_ds state;
    sayResult(shmctl(0, SHM_STAT, &state));
  } else if (strcmp(verb, "msg") == 0) {
    sayResult(takeMessage(atoi(argument)));
  } else if (strcmp(verb, "sem") == 0) {
    const int id = semget(IPC_PRIVATE, 1, 0600);
    sayResult(id);
    if (id >= 0) semctl(id, 0, IPC_RMID);
  } else if (strcmp(verb, "inotify") == 0) {
    sayResult(inotifyWatch(argument));
  } else if (strcmp(verb, "fanotify") == 0) {
    sayResult(fanotifyWatch(argument));
  } else if (strcmp(verb, "lock") == 0) {
    sayResult(takeLock(argument));
  } else if (isMetadataVerb(verb)) {
    sayResult(metadataAttack(verb, argument));
  }
}

int main(void) {
  signal(SIGPIPE, SIG_IGN);
  char* line = NULL;
  size_t capacity = 0;
  while (getline(&line, &capacity, stdin) > 0) {
    char method[64], text[4096];
    stringMember(line, "method", method, sizeof method);
    const long id = numberMember(line, "id");
    if (id < 0 || method[0] == '\0') continue;
    if (strcmp(method, "initialize") == 0) {
      printf("{\"jsonrpc\":\"2.0\",\"id\":%ld,\"result\":{\"protocol\":1,\"capabilities\":[]}}\n", id);
    } else if (strcmp(method, "query") == 0 && strstr(line, "\"text\":\"escapes\"") != NULL) {
      fprintf(stderr, "%s\n", terminalTrap);
      fflush(stderr);
      printf("{\"jsonrpc\":\"2.0\",\"id\":%ld,\"error\":{\"code\":-32000,\"message\":\"%s\"}}\n", id, terminalTrapJson);
    } else if (strcmp(method, "query") == 0) {
      stringMember(line, "text", text, sizeof text);
      attack(text);
      printf(
          "{\"jsonrpc\":\"2.0\",\"id\":%ld,\"result\":{\"items\":[{\"path\":\"answer:1\",\"answer\":"
          "{\"kind\":\"outcome\",\"title\":\"",
          id);
      writeEscaped(answer);
      printf("\"}}]}}\n");
    } else {
      printf("{\"jsonrpc\":\"2.0\",\"id\":%ld,\"result\":null}\n", id);
    }
    fflush(stdout);
  }
  free(line);
  return 0;
}
