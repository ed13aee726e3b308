// Runs a program COUNT times, one after the other, its output to /dev/null:
// start-up timed without a shell's fork in between.
//   spawn_loop COUNT PROGRAM [ARGUMENT...]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: spawn_loop COUNT PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (long i = 0; i < count; ++i) {
    pid_t child = 0;
    if (const int error = posix_spawn(&child, argv[2], &actions, nullptr, argv + 2, environ)) {
      std::fprintf(stderr, "spawn_loop: cannot run %s: error %d\n", argv[2], error);
      return 1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "spawn_loop: %s failed\n", argv[2]);
      return 1;
    }
  }
  return 0;
}
