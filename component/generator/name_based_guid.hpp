#pragma once

#include <cstdint>
#include <span>

#include "component/guid.hpp"

namespace vemra::component {

// A name-based GUID (RFC 4122 version 5: SHA-1 over the namespace's bytes in
// network order, then the name): the same namespace and name give the same
// GUID on every build, any other name a different one.
Guid NameBasedGuid(const Guid& name_space, std::span<const std::uint8_t> name);

}  // namespace vemra::component
