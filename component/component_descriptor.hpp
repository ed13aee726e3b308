#pragma once

#include <array>
#include <cstdint>

#include "component/guid.hpp"
#include "component/identifiers.hpp"
#include "translator/outcome.hpp"

// What the module's entry points hand to the server layer: the library and
// the creatable classes. Adding a class is adding a row.
namespace vemra::component {

enum class ThreadingModel : std::uint8_t { kApartment };

// How the module makes the objects of one class. Only the server layer knows
// its content; the descriptors just point at it.
struct ObjectImplementation;

struct ClassDescriptor {
  const char* name;  // also the second part of the ProgID
  Guid clsid;
  const char* interface_name;  // the default interface
  Guid iid;
  // What the class factory makes; null where COM is not available.
  const ObjectImplementation* implementation = nullptr;
};

struct ComponentDescriptor {
  const char* library_name;  // first part of every ProgID
  const char* help_directory;
  Guid libid;
  std::uint16_t major;
  std::uint16_t minor;
  std::uint32_t lcid;
  ThreadingModel threading;
  std::array<ClassDescriptor, 2> classes;
};

// The component, each class naming the translator class its objects are by
// the enumeration of that class's outcome codes; `Objects::For<Codes>()`
// gives the object implementation of the translator class with those codes.
template <class Objects>
constexpr ComponentDescriptor DescribeComponent() {
  return {
      .library_name = kLibraryName,
      .help_directory = "",
      .libid = kLibId,
      .major = kLibraryMajor,
      .minor = kLibraryMinor,
      .lcid = kLibraryLcid,
      .threading = ThreadingModel::kApartment,
      .classes = {{
          {.name = kMdtaTranslatorName,
           .clsid = kMdtaTranslatorClsid,
           .interface_name = kMdtaTranslatorInterfaceName,
           .iid = kMdtaTranslatorIid,
           .implementation = Objects::template For<MdtaError>()},
          {.name = kCdtaTranslatorName,
           .clsid = kCdtaTranslatorClsid,
           .interface_name = kCdtaTranslatorInterfaceName,
           .iid = kCdtaTranslatorIid,
           .implementation = Objects::template For<CdtaError>()},
      }},
  };
}

// The component as plain data, without object implementations: what the
// generators and the registration checks read. The module binds its own.
extern const ComponentDescriptor kComponent;

}  // namespace vemra::component
