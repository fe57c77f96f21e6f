#include "logging/logging.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

TEST(Logging, FilterByTargetPrefixAndDefault) {
  test_support::LogCapture capture("warn,cartvale::audio=debug,cartvale::audio::engine=error");
  logging::get("cartvale::audio::output")->debug("output debug");
  logging::get("cartvale::audio::engine")->warn("engine warn");
  logging::get("cartvale::audio::engine")->error("engine error");
  logging::get("cartvale::audiox")->info("not below audio");
  logging::get("cartvale::paths")->warn("paths warn");
  logging::get("cartvale::paths")->info("paths info");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "cartvale::audio::output|debug|output debug",
                                 "cartvale::audio::engine|error|engine error",
                                 "cartvale::paths|warning|paths warn",
                             }));
}

TEST(Logging, OnlyErrorsWithoutFilter) {
  test_support::LogCapture capture("");
  logging::get("cartvale::x")->warn("hidden");
  logging::get("cartvale::x")->error("shown");
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"cartvale::x|error|shown"});
}
