// vemra_gen: writes the build's generated files from the component's descriptors.
//   vemra_gen header FILE    the C/C++ header for early-bound clients
#include <fstream>
#include <iostream>
#include <string>

#include "component/generator/header_writer.hpp"

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "header") {
    std::cerr << "usage: vemra_gen header FILE\n";
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  vemra::component::WriteClientHeader(out);
  out.close();
  if (!out) {
    std::cerr << "vemra_gen: cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
