#include "component/server/ref_counted.hpp"

namespace vemra::server {
namespace {
// Shared by every apartment.
std::atomic<long> g_live_objects{0};
}  // namespace

void ObjectCreated() { ++g_live_objects; }
void ObjectDestroyed() { --g_live_objects; }
long LiveObjects() { return g_live_objects.load(); }

}  // namespace vemra::server
