// The cgroups a process belongs to, as /proc/<pid>/cgroup lists them: one
// line per hierarchy, "hierarchy-id:controllers:path" (the path may hold
// colons). The v2 hierarchy is the line "0::path".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvik {
namespace utils {

struct CgroupMembership {
  bool unified = false;     // the v2 hierarchy
  std::string controllers;  // of a v1 hierarchy, comma-separated
  std::string path;         // of the group within its hierarchy

  bool has_controller(std::string_view name) const;
};

// The lines of a /proc/<pid>/cgroup text; malformed ones are left out.
std::vector<CgroupMembership> parse_cgroup_memberships(const std::string& text);

}  // namespace utils
}  // namespace tarvik
