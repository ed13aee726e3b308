// The yardstick of `vemra check`: the least a program can do to look at each
// file's record, one file after the other. It opens each file named on the
// command line, reads its first 64 KiB into one buffer that is never zeroed,
// and closes it; it prints how many bytes it read.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
  constexpr std::size_t kBuffer = 64 * 1024;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBuffer);
  unsigned long long total = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::perror(argv[i]);
      return 1;
    }
    const ssize_t got = ::read(fd, buffer.get(), kBuffer);
    ::close(fd);
    if (got < 0) {
      std::perror(argv[i]);
      return 1;
    }
    total += static_cast<unsigned long long>(got);
  }
  std::printf("%llu\n", total);
  return 0;
}
