/*
 * Builds the component's description as constant data, with a null implementation in both class
 * rows.
 */
#include "component/component_descriptor.hpp"

namespace vemra::component {
namespace {
struct NoObjects {
  template <class Codes>
  static constexpr const ObjectImplementation* For() {
    return nullptr;
  }
};
}  // namespace

// Constant initialization lets static initializers in other files read this safely.
constinit const ComponentDescriptor kComponent = DescribeComponent<NoObjects>();

}  // namespace vemra::component
