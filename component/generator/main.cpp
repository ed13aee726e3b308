// vemra_gen: writes the build's generated files from the component's descriptors.
//   vemra_gen header FILE    the C/C++ header for early-bound clients
//   vemra_gen typelib FILE   the type library (MSFT format), embedded in Vemra.dll
//   vemra_gen resources FILE the interface-id resources of Vemra.dll (a .rc fragment)
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "component/generator/header_writer.hpp"
#include "component/generator/resource_writer.hpp"
#include "component/generator/typelib_writer.hpp"

int main(int argc, char** argv) {
  const std::string command = argc == 3 ? argv[1] : "";
  if (command != "header" && command != "typelib" && command != "resources") {
    std::cerr << "usage: vemra_gen header FILE\n       vemra_gen typelib FILE\n"
                 "       vemra_gen resources FILE\n";
    return 2;
  }
  try {
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (command == "header") {
      vemra::component::WriteClientHeader(out);
    } else if (command == "resources") {
      vemra::component::WriteInterfaceIdResources(out);
    } else {
      vemra::component::WriteTypeLibrary(out);
    }
    out.close();
    if (!out) {
      std::cerr << "vemra_gen: cannot write " << argv[2] << '\n';
      return 1;
    }
  } catch (const std::exception& error) {
    std::cerr << "vemra_gen: " << argv[2] << ": " << error.what() << '\n';
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
