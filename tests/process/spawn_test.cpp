// Running a child program and reading what it printed: its output and exit
// status come back, it reads nothing, no shell parses the arguments and no
// descriptor of ours reaches it.

#include "process/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

TEST(RunCapturing, OutputAndStatusComeBackAndArgumentsStayWhole) {
  auto ran = process::run_capturing(
      {"sh", "-c", "printf '%s\\n' \"$1\"; exit 3", "sh", "a b; $(touch nope) *"});
  ASSERT_TRUE(ran);
  ASSERT_TRUE(WIFEXITED(ran->status));
  EXPECT_EQ(WEXITSTATUS(ran->status), 3);
  EXPECT_EQ(ran->output, "a b; $(touch nope) *\n");

  // More than a pipe holds arrives whole; the child's input is empty.
  auto big = process::run_capturing({"sh", "-c", "cat; head -c 200000 /dev/zero"});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->output.size(), 200000u);
}

TEST(RunCapturing, DescriptorsOfTheParentAreClosedInTheChild) {
  // Opened without close-on-exec, as a careless caller might.
  const int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  auto ran = process::run_capturing(
      {"sh", "-c", "if [ -e /proc/self/fd/" + std::to_string(fd) + " ]; then echo open; fi"});
  ::close(fd);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->output, "");
}

TEST(RunCapturing, AProgramThatIsNotThereIsAnError) {
  auto ran = process::run_capturing({"cartvale-no-such-program"});
  EXPECT_FALSE(ran);
  EXPECT_FALSE(process::run_capturing({}));
}

}  // namespace
