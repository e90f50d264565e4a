/*
 * Splits /proc/<pid>/cgroup text into CgroupMembership records, one per line with two colons, and
 * lets a record test its comma-separated controller list for an exact name.
 */
#include "lib_utils/tarvik/utils/cgroup_memberships.hpp"

#include <sstream>

namespace tarvik {
namespace utils {

bool CgroupMembership::has_controller(std::string_view name) const {
  size_t at = 0;
  // Using <= lets the field after the last comma be compared too.
  while (at <= controllers.size()) {
    size_t end = controllers.find(',', at);
    if (end == std::string::npos) end = controllers.size();
    if (std::string_view(controllers).substr(at, end - at) == name) return true;
    at = end + 1;
  }
  return false;
}

std::vector<CgroupMembership> parse_cgroup_memberships(const std::string& text) {
  std::vector<CgroupMembership> memberships;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    CgroupMembership membership;
    membership.controllers = line.substr(first + 1, second - first - 1);
    // Only hierarchy id "0" with an empty controller list marks v2, e.g. "0::/user.slice"; the
    // path keeps every colon after the second.
    membership.unified = line.compare(0, first, "0") == 0 && membership.controllers.empty();
    membership.path = line.substr(second + 1);
    memberships.push_back(std::move(membership));
  }
  return memberships;
}

}  // namespace utils
}  // namespace tarvik
