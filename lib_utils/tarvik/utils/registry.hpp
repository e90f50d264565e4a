// Process-wide registry of records of one type, keyed by name. Records are
// registered during static initialisation and live until the process ends.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib_utils/tarvik/utils/logging.hpp"

namespace tarvik {
namespace utils {

template <typename EntryType>
class Registry {
 public:
  static Registry& Get() {
    static Registry registry;
    return registry;
  }

  // Builds a record from `args` and files it under `name`; a name may be
  // registered once only.
  template <typename... Args>
  EntryType& __REGISTER__(const std::string& name, Args&&... args) {
    TCHECK_EQ(fmap_.count(name), 0U) << name << " already registered";
    entries_.emplace_back(new EntryType(std::forward<Args>(args)...));
    EntryType* entry = entries_.back().get();
    fmap_[name] = entry;
    const_entries_.push_back(entry);
    return *entry;
  }

  const std::vector<const EntryType*>& List() const { return const_entries_; }

  // Records in registration order, for the parser that marks them seen.
  const std::vector<std::unique_ptr<EntryType>>& Entries() const { return entries_; }

  EntryType* Find(const std::string& name) const {
    auto it = fmap_.find(name);
    return it == fmap_.end() ? nullptr : it->second;
  }

 private:
  Registry() = default;

  std::vector<std::unique_ptr<EntryType>> entries_;
  std::vector<const EntryType*> const_entries_;
  std::map<std::string, EntryType*> fmap_;
};

}  // namespace utils
}  // namespace tarvik
