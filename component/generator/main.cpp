// vemra_gen: writes the build's generated files from the component's descriptors.
//   vemra_gen header FILE             the C/C++ header for early-bound clients (both targets)
//   vemra_gen typelib TARGET FILE     the type library (MSFT format) embedded in Vemra.dll
//   vemra_gen resources FILE          the interface-id resources of Vemra.dll (a .rc fragment)
//   vemra_gen manifest TARGET FILE    Vemra.manifest, for registration-free COM
//   vemra_gen installer PACKAGE VERSION FILE
//                                     the installer source (WiX) of one MSI package
//   vemra_gen tables PACKAGE VERSION FILE
//                                     the SQL that completes that package's tables
//   vemra_gen package-code PACKAGE MSI
//                                     prints the package code of an MSI whose own is nil
// TARGET is win32 or win64; PACKAGE is x86 or x64; VERSION is the package's X.Y.Z.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "component/generator/header_writer.hpp"
#include "component/generator/installer_writer.hpp"
#include "component/generator/manifest_writer.hpp"
#include "component/generator/resource_writer.hpp"
#include "component/generator/typelib_writer.hpp"

namespace {

int Usage() {
  std::cerr << "usage: vemra_gen header FILE\n"
               "       vemra_gen typelib win32|win64 FILE\n"
               "       vemra_gen resources FILE\n"
               "       vemra_gen manifest win32|win64 FILE\n"
               "       vemra_gen installer x86|x64 X.Y.Z FILE\n"
               "       vemra_gen tables x86|x64 X.Y.Z FILE\n"
               "       vemra_gen package-code x86|x64 MSI\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vemra::component;
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::function<void(std::ostream&)> write;
  if (args.size() == 2 && args[0] == "header") {
    write = [](std::ostream& out) { WriteClientHeader(out); };
  } else if (args.size() == 2 && args[0] == "resources") {
    write = [](std::ostream& out) { WriteInterfaceIdResources(out); };
  } else if (args.size() == 3 && (args[0] == "typelib" || args[0] == "manifest")) {
    const TargetPlatform* target = TargetPlatformNamed(args[1]);
    if (target == nullptr) return Usage();
    if (args[0] == "typelib") {
      write = [target](std::ostream& out) { WriteTypeLibrary(out, *target); };
    } else {
      write = [target](std::ostream& out) { WriteAssemblyManifest(out, *target); };
    }
  } else if (args.size() == 4 && (args[0] == "installer" || args[0] == "tables")) {
    const InstallerPackage* package = InstallerPackageNamed(args[1]);
    if (package == nullptr) return Usage();
    PackageVersion version;
    try {
      version = ParsePackageVersion(args[2]);
    } catch (const std::invalid_argument& error) {
      std::cerr << "vemra_gen: " << error.what() << '\n';
      return 2;
    }
    if (args[0] == "installer") {
      write = [package, version](std::ostream& out) {
        WriteInstallerSource(out, *package, version);
      };
    } else {
      write = [package, version](std::ostream& out) {
        WriteInstallerTables(out, *package, version);
      };
    }
  } else if (args.size() == 3 && args[0] == "package-code") {
    const InstallerPackage* package = InstallerPackageNamed(args[1]);
    if (package == nullptr) return Usage();
    std::ifstream in(args[2], std::ios::binary);
    const std::vector<std::uint8_t> contents((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
    if (!in.is_open() || contents.empty()) {
      std::cerr << "vemra_gen: cannot read " << args[2] << '\n';
      return 1;
    }
    std::cout << ToString(InstallerPackageCode(*package, contents)) << '\n';
    return 0;
  } else {
    return Usage();
  }
  const std::string& file = args.back();
  try {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    write(out);
    out.close();
    if (!out) {
      std::cerr << "vemra_gen: cannot write " << file << '\n';
      return 1;
    }
  } catch (const std::exception& error) {
    std::cerr << "vemra_gen: " << file << ": " << error.what() << '\n';
    std::remove(file.c_str());
    return 1;
  }
  return 0;
}
