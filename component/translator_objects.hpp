#pragma once

#include "component/component_descriptor.hpp"

namespace vemra::component {

// The component with each class bound to its COM object implementation: what
// the module's entry points hand to the server layer.
extern const ComponentDescriptor kModuleComponent;

}  // namespace vemra::component
