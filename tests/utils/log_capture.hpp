// Test helpers: capture log lines and match literal texts in death tests.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "lib_utils/tarvik/utils/errors.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"

namespace tarvik_test {

// Sends log lines to a string without colour or time; restores every
// setting afterwards.
class LogCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_stream_ = tarvik::utils::opt_log_stream;
    saved_level_ = tarvik::utils::opt_log_level;
    saved_time_ = tarvik::utils::opt_log_time;
    saved_name_ = tarvik::utils::opt_log_name;
    saved_src_ = tarvik::utils::opt_log_src;
    saved_color_ = tarvik::utils::opt_log_color;
    saved_format_ = tarvik::utils::opt_log_time_formater;
    saved_trace_ = tarvik::utils::opt_trace_level;
    tarvik::utils::opt_log_stream = &out_;
    tarvik::utils::opt_log_color = false;
    tarvik::utils::opt_log_time = false;
    // Report lines end with their message; tests that want the trace ask for it.
    tarvik::utils::opt_trace_level = 0;
  }
  void TearDown() override {
    tarvik::utils::opt_log_stream = saved_stream_;
    tarvik::utils::opt_log_level = saved_level_;
    tarvik::utils::opt_log_time = saved_time_;
    tarvik::utils::opt_log_name = saved_name_;
    tarvik::utils::opt_log_src = saved_src_;
    tarvik::utils::opt_log_color = saved_color_;
    tarvik::utils::opt_log_time_formater = saved_format_;
    tarvik::utils::opt_trace_level = saved_trace_;
  }
  // Everything logged since the last call.
  std::string take() {
    std::string text = out_.str();
    out_.str("");
    return text;
  }

  std::ostringstream out_;

 private:
  std::ostream* saved_stream_ = nullptr;
  int32_t saved_level_ = 0;
  bool saved_time_ = false, saved_name_ = false, saved_src_ = false, saved_color_ = false;
  const char* saved_format_ = nullptr;
  int32_t saved_trace_ = 0;
};

// `text` as a POSIX extended regular expression that matches it literally.
inline std::string literal(const std::string& text) {
  std::string re;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
    re += c;
  }
  return re;
}

// In a death-test child: plain log lines on standard error, where the
// death test looks for them.
inline void log_to_stderr() {
  tarvik::utils::opt_log_stream = &std::cerr;
  tarvik::utils::opt_log_color = false;
  tarvik::utils::opt_log_time = false;
}

}  // namespace tarvik_test
