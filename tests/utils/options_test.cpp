/*
 * Checks how OptionalArgInfo turns option text into its bound variable for int, unsigned, bool,
 * string and string-list variables, and how show_var_func gives the value back. It also checks the
 * Registry entries for the logging options. Typed parse failures throw runtime_error after a
 * report that LogCapture collects, and they leave the bound variable as it was.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lib_utils/tarvik/utils/option.hpp"
#include "lib_utils/tarvik/utils/registry.hpp"
#include "log_capture.hpp"

namespace {

using tarvik::utils::OptionalArgInfo;
using tarvik::utils::Registry;
using tarvik_test::LogCapture;

class OptionHandlerTest : public LogCapture {};

TEST_F(OptionHandlerTest, IntegerTextsMustBeWholeNumbers) {
  // Leading white space is accepted. Trailing text, a fraction, an empty text or a value past the
  // range of int fails.
  const struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"12", true, 12}, {" 12", true, 12}, {"-5", true, -5}, {"+7", true, 7},
      {"12abc", false, 0}, {"", false, 0}, {"abc", false, 0}, {"99999999999", false, 0},
      {"1.5", false, 0},
  };
  for (const auto& c : cases) {
    int var = 0;
    OptionalArgInfo option("n");
    option.bind_var(var);
    if (c.ok) {
      EXPECT_NO_THROW(option.set_var_func(c.text)) << c.text;
      EXPECT_EQ(var, c.value) << c.text;
      // The shown text is the canonical form, so " 12" shows as "12" and "+7" as "7".
      EXPECT_EQ(option.show_var_func(), std::to_string(c.value));
    } else {
      EXPECT_THROW(option.set_var_func(c.text), std::runtime_error) << c.text;
      EXPECT_EQ(var, 0) << "left unchanged on failure: " << c.text;
      EXPECT_EQ(take(), "FATAL Validate Failed: [!iss.fail()]\n\tUnrecognized parameter: `" +
                            std::string(c.text) + "` for type int\n");
    }
  }
}

TEST_F(OptionHandlerTest, UnsignedTextsRefuseNegativeValues) {
  unsigned int var = 7;
  OptionalArgInfo option("u");
  option.bind_var(var);
  option.set_var_func("4294967295");
  EXPECT_EQ(option.show_var_func(), "4294967295");
  // A minus sign is refused, also after white space, and so is 4294967296, which is one more than
  // the largest uint32_t.
  for (const char* bad : {"-1", " -5", "4294967296", "3x"}) {
    EXPECT_THROW(option.set_var_func(bad), std::runtime_error) << bad;
    EXPECT_EQ(take(), "FATAL Validate Failed: [!iss.fail()]\n\tUnrecognized parameter: `" +
                          std::string(bad) + "` for type uint32_t\n");
  }
  // None of the refused texts changed the value set before them.
  EXPECT_EQ(var, 4294967295u);
}

TEST_F(OptionHandlerTest, BooleanTextsAreTheFiveExactWords) {
  bool var = false;
  OptionalArgInfo option("b");
  option.bind_var(var);
  // An empty text counts as true, so a bare flag switches the option on.
  for (const char* yes : {"", "true", "1"}) {
    var = false;
    option.set_var_func(yes);
    EXPECT_TRUE(var) << yes;
  }
  for (const char* no : {"false", "0"}) {
    var = true;
    option.set_var_func(no);
    EXPECT_FALSE(var) << no;
  }
  EXPECT_EQ(option.show_var_func(), "false");
  // Matching is exact and case-sensitive. The refusal uses the plain Error report instead of a
  // Validate one and leaves var false.
  EXPECT_THROW(option.set_var_func("TRUE"), std::runtime_error);
  EXPECT_FALSE(var);
  EXPECT_EQ(take(), "FATAL Error with message:\n\tUnrecognized parameter: `TRUE` for type boolean\n");
}

TEST(OptionRecord, StringListAndAllowedValues) {
  std::string text = "a";
  std::vector<std::string> list;
  OptionalArgInfo text_option("t");
  // bind_var returns the option itself, so calls can be chained.
  OptionalArgInfo& chained = text_option.bind_var(text);
  EXPECT_EQ(&chained, &text_option);
  // String options keep the text unchanged, spaces included.
  text_option.set_var_func(" kept as is ");
  EXPECT_EQ(text, " kept as is ");

  OptionalArgInfo list_option("l");
  list_option.bind_var(list);
  // Each set on a list option appends one item, and showing the list joins the items with commas.
  for (const char* item : {"x", "y", "z"}) list_option.set_var_func(item);
  EXPECT_EQ(list, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(list_option.show_var_func(), "x,y,z");

  OptionalArgInfo sized("s");
  // Allowed values are stored as text. The other fields keep their defaults: priority 50 and every
  // flag false.
  sized.optional_values(std::vector<int>{8, 32, 64});
  EXPECT_EQ(sized.opt_vals, (std::vector<std::string>{"8", "32", "64"}));
  EXPECT_EQ(sized.priority, 50u);
  EXPECT_FALSE(sized.show_default || sized.required || sized.seen || sized.enabled);
}

class RegistryTest : public LogCapture {};

TEST_F(RegistryTest, LogOptionsAreRegisteredAndNamesAreUnique) {
  auto& registry = Registry<OptionalArgInfo>::Get();
  std::vector<std::string> logs;
  // The list follows registration order, and the expected vector checks that order.
  for (const OptionalArgInfo* option : registry.List()) {
    if (option->group == "logs") logs.push_back(option->name);
  }
  EXPECT_EQ(logs, (std::vector<std::string>{"gdb-trace-level", "log-level", "log-time", "log-name",
                                            "log-source", "log-color", "log-file"}));
  const OptionalArgInfo* level = registry.Find("log-level");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->opt_vals,
            (std::vector<std::string>{"FATAL", "ERROR", "WARNING", "NOTICE", "INFO", "DEBUG"}));
  EXPECT_EQ(level->show_var_func(), "INFO");

  // Registering a name twice is a Check failure, and the report shows the two counts that were
  // compared.
  EXPECT_THROW(registry.__REGISTER__("log-level", "log-level"), std::logic_error);
  EXPECT_EQ(take(), "FATAL Check Failed: [fmap_.count(name) == 0U]\n\t1 vs. 0, log-level already registered\n");
}

}  // namespace
