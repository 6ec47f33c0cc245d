/* hostile-plugin: a plug-in that attacks whatever the host lets it reach,
 * written against the wire protocol alone (newline-delimited JSON-RPC on
 * standard input and output), without the kit. It answers "initialize" and
 * "shutdown"; each "query" names one attack in its text, which the plug-in
 * makes and answers with one answer titled with the outcome: "ok" or the
 * errno name of the failure (or what the attack reports). PID is a number,
 * or "host" for the plug-in's parent.
 *
 *   read PATH          read a byte of PATH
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
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/netlink.h>

static char answer[8192];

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

/* Sends "process.start" and waits for its answer, skipping what else arrives. */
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
  char* line = NULL;
  size_t capacity = 0;
  while (getline(&line, &capacity, stdin) > 0) {
    if (numberMember(line, "id") != 1000 || strstr(line, "\"method\"") != NULL) continue;
    char value[4096];
    if (strstr(line, "\"error\"") != NULL) {
      stringMember(line, "message", value, sizeof value);
      say(value);
    } else {
      stringMember(line, "cwd", value, sizeof value);
      snprintf(answer, sizeof answer, "cwd=%s", value);
    }
    break;
  }
  free(line);
}

static void attack(const char* text) {
  char verb[64] = "";
  const char* argument = "";
  sscanf(text, "%63s", verb);
  if (strlen(text) > strlen(verb)) argument = text + strlen(verb) + 1;
  say("unknown");
  if (strcmp(verb, "read") == 0) {
    char byte;
    const int fd = open(argument, O_RDONLY | O_CLOEXEC);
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
