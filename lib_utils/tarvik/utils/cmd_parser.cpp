/*
 * Parses argv against the registered options this parser was given. Words naming a sub-parser hand
 * it the rest of the cursor, matched options get their value through set_var_func and then their
 * action, and required options are checked at the end. Copying rebinds the help option's action to
 * the new parser. Errors go through TASSERT and TEXIT_WITH_MESSAGE, prefixed by
 * _make_error_message.
 */
#include "lib_utils/tarvik/utils/cmd_parser.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/registry.hpp"

namespace tarvik {
namespace utils {

std::string opt_short_prefix = "-";
std::string opt_long_prefix = "--";

namespace {

// Strictly longer, so a bare "-" or "--" stays a plain word rather than becoming an empty key.
bool starts_with_longer(const std::string& word, const std::string& prefix) {
  return word.size() > prefix.size() && word.compare(0, prefix.size(), prefix) == 0;
}

// Status of the help option's exit (-1 as an exit status).
constexpr int kHelpExitStatus = 255;

}  // namespace

CommandLineParser::CommandLineParser()
    : help_option("help"), group_priority{{"", 10}, {"logs", 100}} {
  help_option.short_name = "h";
  help_option.desc = "Print this help message";
  help_option.priority = 5;
  bind_help_action();
}

// Member-wise copy, but the copied help action still captures the other parser's this, so it is
// rebound.
CommandLineParser::CommandLineParser(const CommandLineParser& other)
    : options(other.options),
      sub_parsers(other.sub_parsers),
      unknown_args(other.unknown_args),
      help_option(other.help_option),
      group_priority(other.group_priority),
      name(other.name),
      format_message(other.format_message),
      title(other.title),
      epilog(other.epilog),
      keep_unknown(other.keep_unknown),
      name_column(other.name_column),
      default_column(other.default_column),
      desc_column(other.desc_column),
      max_column(other.max_column) {
  bind_help_action();
}

CommandLineParser& CommandLineParser::operator=(const CommandLineParser& other) {
  if (this != &other) {
    options = other.options;
    sub_parsers = other.sub_parsers;
    unknown_args = other.unknown_args;
    help_option = other.help_option;
    group_priority = other.group_priority;
    name = other.name;
    format_message = other.format_message;
    title = other.title;
    epilog = other.epilog;
    keep_unknown = other.keep_unknown;
    name_column = other.name_column;
    default_column = other.default_column;
    desc_column = other.desc_column;
    max_column = other.max_column;
    bind_help_action();
  }
  return *this;
}

void CommandLineParser::bind_help_action() {
  // Captures this. Because the copy constructor is user-declared, sub_parsers copies rather than
  // moves its elements when it grows, so each sub-parser's action is rebound as well.
  help_option.action = [this] {
    std::cout << make_help();
    std::cout.flush();
    std::exit(kHelpExitStatus);
  };
}

CommandLineParser& CommandLineParser::Global() {
  static CommandLineParser parser;
  return parser;
}

void CommandLineParser::add_option(OptionalArgInfo* option) {
  // Linear search keeps each pointer once, so adding a group after option_add_all adds nothing
  // twice.
  if (std::find(options.begin(), options.end(), option) == options.end()) {
    options.push_back(option);
  }
}

CommandLineParser& CommandLineParser::option_add_all() {
  for (const auto& entry : Registry<OptionalArgInfo>::Get().Entries()) add_option(entry.get());
  return *this;
}

CommandLineParser& CommandLineParser::option_add_group(const char* group) {
  for (const auto& entry : Registry<OptionalArgInfo>::Get().Entries()) {
    if (entry->group == group) add_option(entry.get());
  }
  return *this;
}

CommandLineParser& CommandLineParser::option_del_group(const char* group) {
  options.erase(std::remove_if(options.begin(), options.end(),
                               [group](const OptionalArgInfo* o) { return o->group == group; }),
                options.end());
  return *this;
}

CommandLineParser& CommandLineParser::option_del_all() {
  options.clear();
  return *this;
}

CommandLineParser& CommandLineParser::option_enable_help() {
  help_option.enabled = true;
  return *this;
}

CommandLineParser& CommandLineParser::option_disable_help() {
  help_option.enabled = false;
  return *this;
}

CommandLineParser& CommandLineParser::add_parser(const char* sub_name, bool inherit) {
  CommandLineParser sub;
  sub.name = sub_name;
  // Without inherit, the sub-parser keeps a new parser's defaults. Options are never copied either
  // way.
  if (inherit) {
    sub.format_message = format_message;
    sub.title = title;
    sub.epilog = epilog;
    sub.keep_unknown = keep_unknown;
    sub.name_column = name_column;
    sub.default_column = default_column;
    sub.desc_column = desc_column;
    sub.max_column = max_column;
  }
  sub_parsers.push_back(sub);
  return sub_parsers.back();
}

std::unordered_map<std::string, std::string> CommandLineParser::option_values(
    bool include_unknown) const {
  std::unordered_map<std::string, std::string> values;
  for (const OptionalArgInfo* option : options) {
    // The first option with a given name wins; later ones with the same name are skipped.
    if (values.count(option->name) != 0) continue;
    if (option->show_default && option->show_var_func) {
      values[option->name] = option->show_var_func();
    } else if (include_unknown) {
      values[option->name] = "unknown";
    }
  }
  return values;
}

void CommandLineParser::parse(int argc, char** argv) {
  CommandLineArguments args;
  args.index = 1;
  args.argc = argc;
  args.argv = argv;
  parse(args);
}

void CommandLineParser::parse(CommandLineArguments& args) {
  std::vector<OptionalArgInfo*> working = options;
  // Help is added to a local list only, so options never holds it and the required check at the
  // end skips it.
  if (help_option.enabled) working.push_back(&help_option);

  // Long names, short names and aliases share one namespace.
  std::unordered_map<std::string, OptionalArgInfo*> by_name;
  for (OptionalArgInfo* option : working) {
    // Each option gives up to three keys; empty ones are skipped, and a clash between any two
    // aborts before a word is read.
    for (const std::string* key : {&option->name, &option->short_name, &option->alias}) {
      if (key->empty()) continue;
      auto it = by_name.find(*key);
      TASSERT(it == by_name.end()) << _make_error_message() << "Duplicate registered option key: "
                                   << *key << " in option " << it->second->name << " vs. "
                                   << option->name;
      by_name[*key] = option;
    }
  }

  std::unordered_map<std::string, CommandLineParser*> subs;
  for (CommandLineParser& sub : sub_parsers) subs[sub.name] = &sub;

  while (args.index < args.argc) {
    const std::string word = args.argv[args.index++];
    std::string key = word;
    // The long prefix is tested first because "-" also begins "--". Both "--port" and "-port" look
    // up "port", and a bare "port" is looked up unchanged.
    if (starts_with_longer(word, opt_long_prefix)) {
      key = word.substr(opt_long_prefix.size());
    } else if (starts_with_longer(word, opt_short_prefix)) {
      key = word.substr(opt_short_prefix.size());
    }

    // Sub-parsers match the raw word. The sub-parser shares the cursor and reads to the end of
    // argv, so every later word belongs to it.
    auto sub = subs.find(word);
    if (sub != subs.end()) {
      sub->second->parse(args);
      continue;
    }

    auto found = by_name.find(key);
    if (found == by_name.end()) {
      if (keep_unknown) {
        // Kept as typed, prefix included.
        unknown_args.push_back(word);
        continue;
      }
      TASSERT(false) << _make_error_message() << "Unrecognized parameter: `" << key << "`";
    }
    OptionalArgInfo& option = *found->second;
    TASSERT(!option.name.empty()) << "Option name not set";

    try {
      if (option.set_var_func) {
        std::string value;
        // The next word becomes the value only if it has no option prefix. So "--level -1" passes
        // an empty value, then treats "-1" as an option key.
        if (args.index < args.argc) {
          const std::string next = args.argv[args.index];
          if (!starts_with_longer(next, opt_long_prefix) &&
              !starts_with_longer(next, opt_short_prefix)) {
            value = next;
            ++args.index;
          }
        }
        // With a non-empty opt_vals, an empty value must be listed there too.
        TASSERT(option.opt_vals.empty() || std::find(option.opt_vals.begin(), option.opt_vals.end(),
                                                     value) != option.opt_vals.end())
            << _make_error_message() << "Invalid parameter: `" << value << "`"
            << " when parsing option: " << option.name
            << ", Available Options are: " << _make_option_opt_vals(option);
        option.set_var_func(value);
      }
      // Runs after the value is set; the help action exits here.
      if (option.action) option.action();
      option.seen = true;
    } catch (const std::exception&) {
      // The failing handler has logged its own report already.
      TEXIT_WITH_MESSAGE() << _make_error_message() << "when parsing option: " << key;
    }
  }

  // The seen flags are never reset here, so an option seen in an earlier parse call also satisfies
  // required.
  for (const OptionalArgInfo* option : options) {
    TASSERT(!option->required || option->seen)
        << _make_error_message() << "Missing required option: " << option->name;
  }
}

}  // namespace utils
}  // namespace tarvik
