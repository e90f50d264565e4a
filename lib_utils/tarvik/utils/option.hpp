// One command-line option: its names, its help text and the handlers that
// bind it to a global variable (whose initial value is the default).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib_utils/tarvik/utils/string_utils.hpp"

namespace tarvik {
namespace utils {

struct OptionalArgInfo {
  using SetVarFunc = std::function<void(const std::string&)>;
  using ShowVarFunc = std::function<std::string()>;

  // Handlers for the bound types; each makes the two function objects stored
  // in the record, both referring to the variable.
  template <typename T>
  struct ArithmeticHandler {
    static SetVarFunc set_var_func(T& var);
    static ShowVarFunc show_var_func(const T& var);
  };
  struct BoolHandler {
    static SetVarFunc set_var_func(bool& var);
    static ShowVarFunc show_var_func(const bool& var);
  };
  struct StringHandler {
    static SetVarFunc set_var_func(std::string& var);
    static ShowVarFunc show_var_func(const std::string& var);
  };
  struct ArrayHandler {
    static SetVarFunc set_var_func(std::vector<std::string>& var);
    static ShowVarFunc show_var_func(const std::vector<std::string>& var);
  };

  explicit OptionalArgInfo(const char* long_name) : name(long_name) {}

  OptionalArgInfo& bind_var(int& var);
  OptionalArgInfo& bind_var(unsigned int& var);
  OptionalArgInfo& bind_var(bool& var);
  OptionalArgInfo& bind_var(std::string& var);
  OptionalArgInfo& bind_var(std::vector<std::string>& var);

  // Restricts the option to these values (their decimal texts).
  template <typename T>
  OptionalArgInfo& optional_values(const std::vector<T>& values) {
    for (const T& value : values) opt_vals.push_back(tarvik::string::to_string(value));
    return *this;
  }

  std::string name;        // long name, after "--"
  std::string short_name;  // after "-"; empty = none
  std::string alias;       // second long name; empty = none
  std::string desc;
  std::string group;       // empty = the untitled "OPTIONS" group
  uint64_t priority = 50;  // order inside the help group, lower first
  std::string value_name;  // placeholder shown in the help, e.g. "FILE"
  bool show_default = false;
  bool required = false;
  bool seen = false;     // set by the parser once applied
  bool enabled = false;  // only for the parser's built-in help option
  std::vector<std::string> opt_vals;  // allowed values; empty = any
  SetVarFunc set_var_func;            // empty = a flag without value
  ShowVarFunc show_var_func;
  std::function<void()> action;       // run after the value is applied
};

}  // namespace utils
}  // namespace tarvik
