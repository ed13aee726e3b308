#include "component/generator/resource_writer.hpp"

#include <cctype>
#include <cstdio>
#include <string>

#include "component/type_library_descriptor.hpp"

namespace vemra::component {
namespace {

std::string ResourceType(const TypeDescriptor& type) {
  std::string name = type.name;
  if (!name.empty() && name.front() == '_') name.erase(0, 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "_IID_" + name;
}

// Raw data as the resource compiler takes it: "L" numbers are 32-bit, plain
// ones 16-bit, both little-endian.
std::string RawData(const Guid& g) {
  char text[160];
  std::snprintf(text, sizeof text,
                "16L, 0x%08XL, 0x%04X, 0x%04X, 0x%02X%02X, 0x%02X%02X, 0x%02X%02X, 0x%02X%02X",
                static_cast<unsigned>(g.data1), g.data2, g.data3, g.data4[1], g.data4[0],
                g.data4[3], g.data4[2], g.data4[5], g.data4[4], g.data4[7], g.data4[6]);
  return text;
}

}  // namespace

void WriteInterfaceIdResources(std::ostream& out) {
  out << "// Generated from the component's descriptors; do not edit.\n"
         "LANGUAGE 0, 0\n";
  for (const TypeDescriptor* type : kTypes) {
    if (type->kind != TypeKind::kDualInterface) continue;
    out << "1 " << ResourceType(*type) << "\nBEGIN\n  " << RawData(type->guid) << "\nEND\n";
  }
}

}  // namespace vemra::component
