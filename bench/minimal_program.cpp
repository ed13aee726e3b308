// The yardstick of `vemra --version`: the least a program linked as vemra is
// can do to print one line.
#include <unistd.h>

int main() {
  static const char kLine[] = "vemra 0.0.0\n";
  return ::write(1, kLine, sizeof kLine - 1) == sizeof kLine - 1 ? 0 : 1;
}
