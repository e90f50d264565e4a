/*
 * Builds the two function objects that tie an option record to one variable: a setter that turns
 * the command-line text into the variable's value, and a shower that renders the current value as
 * text. Each bind_var overload picks the handler for its type and overwrites both functions,
 * returning the record so that calls can be chained. Both closures capture the variable by
 * reference, so the variable must outlive the record. Numbers go through parse_number and its
 * TVALIDATE check; a bool accepts only a fixed set of spellings.
 */
#include "lib_utils/tarvik/utils/option.hpp"

#include <cctype>
#include <sstream>

#include "lib_utils/tarvik/utils/logging.hpp"

namespace tarvik {
namespace utils {
namespace {

// Type name used in the parse error. Only int and unsigned int have a specialisation, so the two
// explicit instantiations below are the only arithmetic types bind_var can use.
template <typename T>
const char* number_type_text();
template <>
const char* number_type_text<int>() { return "int"; }
template <>
const char* number_type_text<unsigned int>() { return "uint32_t"; }

// Reads the whole text as one number. Leading and trailing blanks are
// allowed; anything else after the digits, and a minus sign on an unsigned
// number, fail (rather than storing a prefix or a wrapped-around value).
template <typename T>
void parse_number(const std::string& value, T& var) {
  std::istringstream iss(value);
  // Blanks are skipped first so that peek sees the sign itself: " -3" into an unsigned would
  // otherwise be read by >> as a wrapped-around value.
  iss >> std::ws;
  if (std::is_unsigned<T>::value && iss.peek() == '-') {
    iss.setstate(std::ios::failbit);
  }
  // The value is parsed into a local, so var is assigned only after the check below.
  T parsed{};
  if (!iss.fail()) iss >> parsed;
  // Eof right after the read means the digits reached the end. Otherwise only blanks may follow:
  // "12 " passes, while "12x" and "12 3" fail.
  if (!iss.fail() && !iss.eof()) {
    iss >> std::ws;
    if (!iss.eof()) iss.setstate(std::ios::failbit);
  }
  TVALIDATE(!iss.fail()) << "Unrecognized parameter: `" << value << "` for type "
                         << number_type_text<T>();
  var = parsed;
}

}  // namespace

template <typename T>
OptionalArgInfo::SetVarFunc OptionalArgInfo::ArithmeticHandler<T>::set_var_func(T& var) {
  // The closure captures var by reference; it stays valid only while var lives.
  return [&var](const std::string& value) { parse_number(value, var); };
}

template <typename T>
OptionalArgInfo::ShowVarFunc OptionalArgInfo::ArithmeticHandler<T>::show_var_func(const T& var) {
  return [&var] { return std::to_string(var); };
}

template struct OptionalArgInfo::ArithmeticHandler<int>;
template struct OptionalArgInfo::ArithmeticHandler<unsigned int>;

OptionalArgInfo::SetVarFunc OptionalArgInfo::BoolHandler::set_var_func(bool& var) {
  return [&var](const std::string& value) {
    // An empty value means true. Any other spelling, such as "yes" or "TRUE", is reported, and var
    // keeps its value.
    if (value.empty() || value == "true" || value == "1") {
      var = true;
    } else if (value == "false" || value == "0") {
      var = false;
    } else {
      TERROR() << "Unrecognized parameter: `" << value << "` for type boolean";
    }
  };
}

OptionalArgInfo::ShowVarFunc OptionalArgInfo::BoolHandler::show_var_func(const bool& var) {
  return [&var] { return std::string(var ? "true" : "false"); };
}

OptionalArgInfo::SetVarFunc OptionalArgInfo::StringHandler::set_var_func(std::string& var) {
  return [&var](const std::string& value) { var = value; };
}

OptionalArgInfo::ShowVarFunc OptionalArgInfo::StringHandler::show_var_func(const std::string& var) {
  return [&var] { return var; };
}

OptionalArgInfo::SetVarFunc OptionalArgInfo::ArrayHandler::set_var_func(
    std::vector<std::string>& var) {
  // Each occurrence appends, so repeating the option collects the values in order. Any values
  // already in var stay in front.
  return [&var](const std::string& value) { var.push_back(value); };
}

OptionalArgInfo::ShowVarFunc OptionalArgInfo::ArrayHandler::show_var_func(
    const std::vector<std::string>& var) {
  // Shown as the items joined by commas: {"a","b"} gives "a,b".
  return [&var] { return tarvik::string::join(var, ","); };
}

OptionalArgInfo& OptionalArgInfo::bind_var(int& var) {
  set_var_func = ArithmeticHandler<int>::set_var_func(var);
  show_var_func = ArithmeticHandler<int>::show_var_func(var);
  return *this;
}

OptionalArgInfo& OptionalArgInfo::bind_var(unsigned int& var) {
  set_var_func = ArithmeticHandler<unsigned int>::set_var_func(var);
  show_var_func = ArithmeticHandler<unsigned int>::show_var_func(var);
  return *this;
}

OptionalArgInfo& OptionalArgInfo::bind_var(bool& var) {
  set_var_func = BoolHandler::set_var_func(var);
  show_var_func = BoolHandler::show_var_func(var);
  return *this;
}

OptionalArgInfo& OptionalArgInfo::bind_var(std::string& var) {
  set_var_func = StringHandler::set_var_func(var);
  show_var_func = StringHandler::show_var_func(var);
  return *this;
}

OptionalArgInfo& OptionalArgInfo::bind_var(std::vector<std::string>& var) {
  set_var_func = ArrayHandler::set_var_func(var);
  show_var_func = ArrayHandler::show_var_func(var);
  return *this;
}

}  // namespace utils
}  // namespace tarvik
