#pragma once

#include <array>
#include <cstdint>

#include "component/guid.hpp"

// What the module's entry points hand to the server layer: the library and
// the creatable classes. Adding a class is adding a row.
namespace vemra::component {

enum class ThreadingModel : std::uint8_t { kApartment };

struct ClassDescriptor {
  const char* name;  // also the second part of the ProgID
  Guid clsid;
  const char* interface_name;  // the default interface
  Guid iid;
  const char* description;  // null: none
  std::uint32_t misc_status;
};

struct ComponentDescriptor {
  const char* library_name;  // first part of every ProgID
  const char* description;
  const char* help_directory;
  Guid libid;
  std::uint16_t major;
  std::uint16_t minor;
  std::uint32_t lcid;
  ThreadingModel threading;
  void (*startup)();  // null: loading runs no code of the component's own
  std::array<ClassDescriptor, 2> classes;
};

extern const ComponentDescriptor kComponent;

}  // namespace vemra::component
