// Help text of the command-line parser: usage line, title, grouped and
// aligned options, epilog; and the pieces its error reports use.
#include <algorithm>

#include "lib_utils/tarvik/utils/cmd_parser.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"

namespace tarvik {
namespace utils {

// Joins the short name, long name and alias, each with its prefix, by ", "; the value name, if
// any, follows after one blank. For example, short name h and name help give "<short prefix>h,
// <long prefix>help".
std::string CommandLineParser::_make_option_name(const OptionalArgInfo& option) const {
  std::string text;
  if (!option.short_name.empty()) text += opt_short_prefix + option.short_name + ", ";
  if (!option.name.empty()) text += opt_long_prefix + option.name + ", ";
  if (!option.alias.empty()) text += opt_long_prefix + option.alias + ", ";
  // This drops the ", " after the last name present; with no name at all the text is empty and the
  // check keeps the size from underflowing.
  if (text.size() >= 2) text.resize(text.size() - 2);
  if (!option.value_name.empty()) text += " " + option.value_name;
  return text;
}

// The default is shown only when the option asks for it and has a function to render it.
std::string CommandLineParser::_make_option_default(const OptionalArgInfo& option) const {
  std::string text;
  if (option.show_default && option.show_var_func) text += "=" + option.show_var_func();
  if (option.required) text += " REQUIRED";
  return text;
}

std::string CommandLineParser::_make_option_opt_vals(const OptionalArgInfo& option) const {
  return "{" + tarvik::string::join(option.opt_vals, ",") + "}";
}

std::string CommandLineParser::_make_option_desc(const OptionalArgInfo& option) const {
  std::string text;
  // Allowed values come first on a line of their own, ending in ";", then the description.
  if (!option.opt_vals.empty()) text += "Options: " + _make_option_opt_vals(option) + ";\n";
  return text + option.desc;
}

std::string CommandLineParser::_make_error_message() const {
  return "CMD parsed error, print " + _make_option_name(help_option) + " for more usage\n\t";
}

// The "=" underline is as long as the usage line without its newline: name "app" with options
// gives "Usage: app [OPTIONS]", 20 characters, so 20 "=".
std::string CommandLineParser::_make_usage() const {
  std::string text = "Usage: " + name;
  if (!name.empty()) text += " ";
  if (!options.empty()) text += "[OPTIONS]";
  text += "\n";
  return text + tarvik::string::duplicate("=", text.size() - 1);
}

std::string CommandLineParser::_make_message(const std::string& text, int32_t indent,
                                             int32_t max) const {
  // Otherwise each trimmed line is cut into pieces of max - indent characters, and every piece and
  // line is joined by a newline plus indent blanks, so continuation lines start at column indent:
  // with indent 30 and max 80, a 120-character line becomes 50, 50 and 20.
  if (!format_message) return text;
  const std::vector<std::string> lines = tarvik::string::split(tarvik::string::trim(text), '\n');
  const std::string joiner = "\n" + std::string(static_cast<size_t>(std::max(indent, 0)), ' ');
  const int32_t width = max - indent;
  std::vector<std::string> pieces;
  for (const std::string& raw : lines) {
    const std::string line = tarvik::string::trim(raw);
    // A width of zero or less would keep the cut loop from advancing, so such lines stay whole, as
    // do empty ones.
    if (width <= 0 || line.empty()) {
      pieces.push_back(line);
      continue;
    }
    // Cut at exactly `width` characters, regardless of word boundaries.
    std::vector<std::string> cut;
    for (size_t at = 0; at < line.size(); at += static_cast<size_t>(width)) {
      cut.push_back(line.substr(at, static_cast<size_t>(width)));
    }
    pieces.push_back(tarvik::string::join(cut, joiner));
  }
  return tarvik::string::join(pieces, joiner);
}

std::string CommandLineParser::make_help() {
  // Each failed assert ends the process with status 1, naming the help option so the user can look
  // up usage.
  TASSERT_LT(name_column + 5, default_column)
      << _make_error_message() << "Option default value column must larger than name";
  TASSERT_LT(default_column, desc_column)
      << _make_error_message() << "Option description column must larger than default val";
  TASSERT_LT(desc_column + 5, max_column)
      << _make_error_message() << "Option max column must larger than description column";

  std::string text = _make_usage() + "\n";
  const int32_t max = static_cast<int32_t>(max_column);
  if (!title.empty()) text += "  " + _make_message(title, 2, max) + "\n";

  // Options are bucketed by group, and group_names keeps the order groups are first seen in.
  std::vector<std::string> group_names;
  std::unordered_map<std::string, std::vector<const OptionalArgInfo*>> groups;
  for (const OptionalArgInfo* option : options) {
    auto& members = groups[option->group];
    if (members.empty()) group_names.push_back(option->group);
    members.push_back(option);
  }
  // A group without a set priority gets 50, so that at() in the sort always finds it; groups then
  // sort by priority, ties by name.
  for (const std::string& group : group_names) group_priority.emplace(group, 50);
  std::sort(group_names.begin(), group_names.end(), [this](const std::string& a, const std::string& b) {
    const int32_t pa = group_priority.at(a);
    const int32_t pb = group_priority.at(b);
    return pa != pb ? pa < pb : a < b;
  });

  const int32_t name_col = static_cast<int32_t>(name_column);
  const int32_t default_col = static_cast<int32_t>(default_column);
  const int32_t desc_col = static_cast<int32_t>(desc_column);
  for (const std::string& group : group_names) {
    auto& members = groups[group];
    std::sort(members.begin(), members.end(), [](const OptionalArgInfo* a, const OptionalArgInfo* b) {
      return a->priority != b->priority ? a->priority < b->priority : a->name < b->name;
    });
    // An empty group name is headed "OPTIONS".
    text += "\n" + (group.empty() ? std::string("OPTIONS") : group) + ":\n";
    for (const OptionalArgInfo* option : members) {
      const std::string names = _make_option_name(*option);
      text += std::string(static_cast<size_t>(name_col), ' ') + names;
      int32_t column = name_col + static_cast<int32_t>(names.size());

      const std::string shown_default = _make_option_default(*option);
      // Names that end before default_col are padded up to it; names that overrun it push a
      // non-empty default onto a new line starting at default_col, and an empty default adds
      // nothing.
      if (column < default_col) {
        text += std::string(static_cast<size_t>(default_col - column), ' ');
        column = default_col;
      } else if (!shown_default.empty()) {
        text += "\n" + std::string(static_cast<size_t>(default_col), ' ');
        column = default_col;
      }
      text += shown_default;
      column += static_cast<int32_t>(shown_default.size());

      const std::string desc = _make_option_desc(*option);
      // The description is placed the same way against desc_col, and _make_message indents its
      // later lines to desc_col and wraps them at max_column.
      if (column < desc_col) {
        text += std::string(static_cast<size_t>(desc_col - column), ' ');
      } else if (!desc.empty()) {
        text += "\n" + std::string(static_cast<size_t>(desc_col), ' ');
      }
      text += _make_message(desc, desc_col, max) + "\n";
    }
  }

  if (!epilog.empty()) {
    // The epilog is set off by a row of dashes as long as the epilog text.
    text += "\n" + tarvik::string::duplicate("-", epilog.size()) + "\n" + epilog + "\n";
  }
  return text;
}

}  // namespace utils
}  // namespace tarvik
