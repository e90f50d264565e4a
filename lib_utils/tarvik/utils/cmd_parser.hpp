// Command-line parser over the registered options.
//
//   auto& parser = CommandLineParser::Global();
//   parser.name = "oxel_node";
//   parser.option_add_all().option_enable_help();
//   parser.parse(argc, argv);
//
// A command-line error writes one FATAL line and exits with status 1; the
// help option prints the help text and exits with status 255.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib_utils/tarvik/utils/option.hpp"

namespace tarvik {
namespace utils {

extern std::string opt_short_prefix;  // "-"
extern std::string opt_long_prefix;   // "--"

// Word cursor shared by a parser and its sub-parsers.
struct CommandLineArguments {
  int32_t index = 1;  // word 0 is the program path
  int32_t argc = 0;
  char** argv = nullptr;
};

class CommandLineParser {
 public:
  CommandLineParser();
  CommandLineParser(const CommandLineParser& other);
  CommandLineParser& operator=(const CommandLineParser& other);
  ~CommandLineParser() = default;

  // The process-wide parser.
  static CommandLineParser& Global();

  CommandLineParser& option_add_all();
  CommandLineParser& option_add_group(const char* group);
  CommandLineParser& option_del_group(const char* group);
  CommandLineParser& option_del_all();
  CommandLineParser& option_enable_help();
  CommandLineParser& option_disable_help();

  // A sub-parser selected by the word `sub_name`; the reference holds until
  // the next add_parser on this parser.
  CommandLineParser& add_parser(const char* sub_name, bool inherit);

  // Current values of the options that show their default, by name.
  std::unordered_map<std::string, std::string> option_values(bool include_unknown) const;

  void parse(int argc, char** argv);
  void parse(CommandLineArguments& args);

  // Help text and its pieces.
  std::string make_help();
  std::string _make_usage() const;
  std::string _make_option_name(const OptionalArgInfo& option) const;
  std::string _make_option_default(const OptionalArgInfo& option) const;
  std::string _make_option_desc(const OptionalArgInfo& option) const;
  std::string _make_option_opt_vals(const OptionalArgInfo& option) const;
  std::string _make_error_message() const;
  std::string _make_message(const std::string& text, int32_t indent, int32_t max) const;

  // Enabled options in the order they were added (records owned by the registry).
  std::vector<OptionalArgInfo*> options;
  std::vector<CommandLineParser> sub_parsers;
  std::vector<std::string> unknown_args;
  OptionalArgInfo help_option;
  std::unordered_map<std::string, int32_t> group_priority;
  std::string name = "cmd_parser";
  bool format_message = true;
  std::string title = "Command Line Parser Tool";
  std::string epilog;
  bool keep_unknown = false;
  uint64_t name_column = 1;
  uint64_t default_column = 15;
  uint64_t desc_column = 25;
  uint64_t max_column = 81;

 private:
  void add_option(OptionalArgInfo* option);
  // Points the help option's action at this parser (after construction or copy).
  void bind_help_action();
};

}  // namespace utils
}  // namespace tarvik
