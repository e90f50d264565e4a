/*
 * Checks CommandLineParser from the outside: how words reach options and their bound variables,
 * how unknown words are kept and later words are handed to a sub-parser, the fatal error each bad
 * command line ends in, the layout of the generated help text, and finally the built oxel_node
 * program's own help and exit statuses. TestOptions gives each test a fresh parser with five bound
 * options and help enabled, and its parse() prepends the program name as argv[0]. Error cases run
 * as death tests because the parser ends the process, and the expected text is matched against the
 * child's stderr.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib_utils/tarvik/utils/cmd_parser.hpp"
#include "log_capture.hpp"

namespace {

using tarvik::utils::CommandLineArguments;
using tarvik::utils::CommandLineParser;
using tarvik::utils::OptionalArgInfo;
using tarvik_test::literal;

// A parser over options of its own (not the registry's), with the
// variables they bind.
struct TestOptions {
  // Each bound variable starts at a known value, so a test can tell a parsed value from the
  // default; size's default of 32 is one of its allowed values.
  int count = 1;
  unsigned int size = 32;
  bool flag = false;
  std::string path;
  std::vector<std::string> items;
  // parser.options holds the addresses of these members, so they must live as long as parser does.
  OptionalArgInfo count_option{"count"};
  OptionalArgInfo size_option{"size"};
  OptionalArgInfo flag_option{"flag"};
  OptionalArgInfo path_option{"path"};
  OptionalArgInfo items_option{"item"};
  CommandLineParser parser;

  TestOptions() {
    count_option.bind_var(count);
    count_option.short_name = "c";
    // size accepts only 8, 32 or 64; any other word is a fatal error.
    size_option.bind_var(size).optional_values(std::vector<int>{8, 32, 64});
    flag_option.bind_var(flag);
    path_option.bind_var(path);
    // path is reached by either --path or --file.
    path_option.alias = "file";
    items_option.bind_var(items);
    parser.name = "tool";
    for (OptionalArgInfo* o : {&count_option, &size_option, &flag_option, &path_option, &items_option}) {
      parser.options.push_back(o);
    }
    // Enabling help registers a help option, whose short name h clashes with host's in the
    // duplicate test.
    parser.option_enable_help();
  }

  // Takes the words by value and keeps them alive while parse runs, since argv points into their
  // buffers.
  void parse(std::vector<std::string> words) {
    words.insert(words.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    parser.parse(static_cast<int>(argv.size()), argv.data());
  }
};

TEST(CommandLineParser, PrefixesAreOptionalAndValuesAreTakenInOrder) {
  // With one dash, two dashes or none, and by its short name, the word reaches count.
  for (const char* word : {"--count", "-count", "count", "-c", "--c"}) {
    TestOptions t;
    t.parse({word, "5"});
    EXPECT_EQ(t.count, 5) << word;
    EXPECT_TRUE(t.count_option.seen);
  }
  TestOptions t;
  // A repeated count keeps the last value, while a repeated item appends to the vector.
  t.parse({"--flag", "--file", "a.txt", "--item", "x", "--item", "-", "--count", "2", "--count", "3"});
  EXPECT_TRUE(t.flag);  // followed by an option: the empty value, which is true
  EXPECT_EQ(t.path, "a.txt");
  EXPECT_EQ(t.items, (std::vector<std::string>{"x", "-"}));  // a lone "-" is a value
  EXPECT_EQ(t.count, 3);
  TestOptions last;
  last.parse({"--flag", "false", "--flag"});
  EXPECT_TRUE(last.flag);  // given last with nothing after it: the empty value
  EXPECT_FALSE(last.size_option.seen);
}

TEST(CommandLineParser, KeepsUnknownWordsAndRunsSubParsers) {
  TestOptions t;
  t.parser.keep_unknown = true;
  // Words after "run" go to the sub-parser, which binds jobs.
  CommandLineParser& sub = t.parser.add_parser("run", false);
  int jobs = 0;
  OptionalArgInfo jobs_option("jobs");
  jobs_option.bind_var(jobs);
  sub.options.push_back(&jobs_option);
  t.parse({"--bogus", "x", "--count", "4", "run", "--jobs", "6"});
  // The word following an unknown option is kept with it, so "x" lands in unknown_args instead of
  // causing an error.
  EXPECT_EQ(t.parser.unknown_args, (std::vector<std::string>{"--bogus", "x"}));
  EXPECT_EQ(t.count, 4);
  EXPECT_EQ(jobs, 6);
  // With true, count, whose default is not shown, reads "unknown"; once show_default is set,
  // option_values(false) gives its parsed value, while size, neither shown nor given, is absent.
  auto values = t.parser.option_values(true);
  EXPECT_EQ(values["count"], "unknown");
  t.count_option.show_default = true;
  EXPECT_EQ(t.parser.option_values(false).at("count"), "4");
  EXPECT_EQ(t.parser.option_values(false).count("size"), 0u);
}

// Each bad command line ends the process with one FATAL line and status 1.
TEST(CommandLineParserDeathTest, ErrorsExitWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // This text sits between the kind of failure and its detail; "Assert Failed" and "Exit with
  // message" are the two kinds pinned here.
  const std::string prefix = "CMD parsed error, print -h, --help for more usage\n\t";
  const struct {
    std::vector<std::string> words;
    std::string line;
  } cases[] = {
      {{"--bogus"}, "Assert Failed:\n\t" + prefix + "Unrecognized parameter: `bogus`"},
      {{"--"}, "Assert Failed:\n\t" + prefix + "Unrecognized parameter: `-`"},
      {{"--size", "08"},
       "Assert Failed:\n\t" + prefix +
           "Invalid parameter: `08` when parsing option: size, Available Options are: {8,32,64}"},
      {{"--count", "12abc"}, "Exit with message:\n\t" + prefix + "when parsing option: count"},
      {{"--count", "-5"}, "Exit with message:\n\t" + prefix + "when parsing option: count"},
      {{"-c"}, "Exit with message:\n\t" + prefix + "when parsing option: c"},
      {{"--flag", "out.txt"}, "Exit with message:\n\t" + prefix + "when parsing option: flag"},
  };
  // "--" is reported as `-`, and "08" is refused even though it reads as 8; a garbled or negative
  // count, a short option with no value and a non-boolean word after --flag all exit too.
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          tarvik_test::log_to_stderr();
          TestOptions t;
          t.parse(c.words);
        },
        ::testing::ExitedWithCode(1), literal("FATAL " + c.line))
        << c.words[0];
  }
}

TEST(CommandLineParserDeathTest, NegativeOrGarbledUnsignedValueIsAnError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An unsigned bound variable refuses a negative word as well as trailing garbage.
  for (const char* bad : {"-1", "12abc"}) {
    EXPECT_EXIT(
        {
          tarvik_test::log_to_stderr();
          unsigned int var = 0;
          OptionalArgInfo option("threads");
          option.bind_var(var);
          TestOptions t;
          t.parser.options.push_back(&option);
          t.parse({"--threads", bad});
        },
        ::testing::ExitedWithCode(1), literal("when parsing option: threads"))
        << bad;
  }
}

TEST(CommandLineParserDeathTest, DuplicateNamesMissingRequiredAndUnnamedOptions) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // host's short name h clashes with the one help registers, and this is found even when no words
  // are given.
  EXPECT_EXIT(
      {
        tarvik_test::log_to_stderr();
        OptionalArgInfo host("host");
        host.short_name = "h";
        TestOptions t;
        t.parser.options.push_back(&host);
        t.parse({});
      },
      ::testing::ExitedWithCode(1),
      literal("Duplicate registered option key: h in option host vs. help"));
  // Leaving out a required option is fatal even when the other words are valid.
  EXPECT_EXIT(
      {
        tarvik_test::log_to_stderr();
        TestOptions t;
        t.path_option.required = true;
        t.parse({"--count", "2"});
      },
      ::testing::ExitedWithCode(1), literal("Missing required option: path"));
  // An option whose name is empty is fatal.
  EXPECT_EXIT(
      {
        tarvik_test::log_to_stderr();
        TestOptions t;
        t.count_option.name = "";
        t.parse({"-c", "1"});
      },
      ::testing::ExitedWithCode(1), literal("FATAL Assert Failed:\n\tOption name not set"));
}

TEST(CommandLineParserDeathTest, HelpExitsWith255AfterEarlierOptions) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // --help ends the process with status 255, not the 1 of an error, so the --bogus after it is
  // never reported.
  EXPECT_EXIT(
      {
        TestOptions t;
        t.parse({"--count", "9", "--help", "--bogus"});
      },
      ::testing::ExitedWithCode(255), "");
}

TEST(HelpText, LayoutOfGroupsColumnsAndWrapping) {
  TestOptions t;
  t.parser.name = "oxel_node";
  // The title's leading line break is dropped, each line is indented by two, an empty line becomes
  // two spaces and trailing blanks are cut, as the expected text shows.
  t.parser.title = "\n  First line\n\nSecond  \n";
  // The epilog comes after a dash line as long as the epilog itself: "---" above "bye".
  t.parser.epilog = "bye";
  t.count_option.show_default = true;
  t.count_option.desc = "How many";
  t.size_option.show_default = true;
  t.size_option.desc = "Block size";
  t.size_option.group = "blocks";
  t.path_option.required = true;
  t.path_option.value_name = "FILE";
  // This 60-character description fills the first line to column 81 (15 spaces, " REQUIRED " and
  // 56 p's), and the last 4 p's wrap to column 25.
  t.path_option.desc = std::string(60, 'p');
  t.flag_option.group = "logs";
  t.flag_option.desc = "A flag";
  // --item has neither a default nor a description, so its line is padded with blanks to column
  // 25.
  t.items_option.group = "apples";
  t.items_option.priority = 10;
  // Defaults start in column 15 and descriptions in column 25; a name that
  // reaches a column pushes what follows onto a new line.
  const std::string expected =
      "Usage: oxel_node [OPTIONS]\n"
      "==========================\n"
      "  First line\n"
      "  \n"
      "  Second\n"
      "\nOPTIONS:\n"
      " -c, --count   =1        How many\n"
      " --path, --file FILE\n" +
      std::string(15, ' ') + " REQUIRED " + std::string(56, 'p') + "\n" +
      std::string(25, ' ') + "pppp\n"
      "\napples:\n"
      " --item" + std::string(18, ' ') + "\n"
      "\nblocks:\n"
      " --size        =32       Options: {8,32,64};\n" +
      std::string(25, ' ') + "Block size\n"
      "\nlogs:\n"
      " --flag                  A flag\n"
      "\n---\nbye\n";
  EXPECT_EQ(t.parser.make_help(), expected);
  // The apples group's priority is pinned to 50, although its only option has priority 10.
  EXPECT_EQ(t.parser.group_priority.at("apples"), 50);

  // With formatting off, the title and descriptions are printed as given, line breaks and blanks
  // included.
  t.parser.format_message = false;
  t.parser.options = {&t.flag_option};
  t.flag_option.desc = " raw\n text ";
  EXPECT_NE(t.parser.make_help().find("  \n  First line\n\nSecond  \n\n"), std::string::npos);
  EXPECT_NE(t.parser.make_help().find(" --flag" + std::string(18, ' ') + " raw\n text \n"), std::string::npos);

  // A parser with no options prints no [OPTIONS], and its underline is as long as the usage line,
  // 18 characters here.
  CommandLineParser bare;
  bare.title = "";
  EXPECT_EQ(bare.make_help(), "Usage: cmd_parser \n==================\n");
}

TEST(HelpTextDeathTest, ColumnsMustLeaveRoom) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A description column of 80 leaves no room before the maximum column, and the assert reports 85
  // vs. 81.
  EXPECT_EXIT(
      {
        tarvik_test::log_to_stderr();
        CommandLineParser parser;
        parser.desc_column = 80;
        parser.make_help();
      },
      ::testing::ExitedWithCode(1),
      literal("Assert Failed:\n\t85 vs. 81, CMD parsed error, print -h, --help for more usage\n\t"
              "Option max column must larger than description column"));
}

// Runs the built program and returns its standard output and exit status.
struct ProgramRun {
  std::string out;
  int status = -1;
};

// The binary directory comes from OXEL_BINARY_DIR in the environment, or else from the
// compile-time OXEL_BINARY_DIR; stderr is merged into out, and status stays -1 when popen fails or
// the program does not exit normally.
ProgramRun run_oxel_node(const std::string& args) {
  const char* env_dir = std::getenv("OXEL_BINARY_DIR");
  const std::string dir = env_dir != nullptr ? env_dir : OXEL_BINARY_DIR;
  const std::string command = dir + "/oxel_node " + args + " 2>&1";
  ProgramRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.out.append(buffer, n);
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// Only the head and tail of the help are compared, so options in between can change without
// breaking the test; the tail's dash line has 15 dashes, the length of the epilog.
TEST(OxelNodeCommandLine, HelpTextAndExitStatuses) {
  const ProgramRun help = run_oxel_node("--help");
  ASSERT_EQ(help.status, 255) << help.out;
  const std::string head =
      "Usage: oxel_node [OPTIONS]\n"
      "==========================\n"
      "  Prover Command Line for Oxel\n"
      "  \n"
      "  An integral prover tools, supports remote call,\n"
      "  local config settings, connection with kel_node, ...etc.\n";
  const std::string tail =
      "\nlogs:\n"
      " --gdb-trace-level L\n"
      "               =10       Set gdb trace level when encounter error\n"
      " --log-color   =true     Whether to enable colorize printer\n"
      " --log-file FILE         Redirect output to log file\n"
      " --log-level   =INFO     Options: {FATAL,ERROR,WARNING,NOTICE,INFO,DEBUG};\n"
      "                         Log level for print verbosity, case sensitive\n"
      " --log-name    =true     Whether to print log level name\n"
      " --log-source  =false    Whether to print file&line when logging\n"
      " --log-time    =true     Whether to print datetime when logging\n"
      "\n---------------\noxel c++ prover\n";
  EXPECT_EQ(help.out.substr(0, head.size()), head);
  ASSERT_GE(help.out.size(), tail.size());
  EXPECT_EQ(help.out.substr(help.out.size() - tail.size()), tail);

  const struct {
    const char* args;
    const char* line;
  } errors[] = {
      {"--no-such-option", "Unrecognized parameter: `no-such-option`"},
      {"--log-level info", "Available Options are: {FATAL,ERROR,WARNING,NOTICE,INFO,DEBUG}"},
      {"--gdb-trace-level 12abc", "when parsing option: gdb-trace-level"},
      {"--gdb-trace-level -1", "when parsing option: gdb-trace-level"},
      {"--log-file ''", "Option --log-file is not set"},
  };
  for (const auto& e : errors) {
    // Colour and time are switched off before the bad option, and the args go through the shell,
    // so --log-file '' gives the program an empty word.
    const ProgramRun run = run_oxel_node(std::string("--log-color false --log-time false ") + e.args);
    EXPECT_EQ(run.status, 1) << e.args << "\n" << run.out;
    EXPECT_NE(run.out.find(e.line), std::string::npos) << e.args << "\n" << run.out;
    EXPECT_EQ(run.out.find("\x1b["), std::string::npos) << "colour switched off earlier";
  }
}

}  // namespace
