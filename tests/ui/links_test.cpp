// Which addresses a link may hand to the browser, and how it is started.

#include "ui/links.h"

#include <gtest/gtest.h>

#include "support/fake_program.h"
#include "support/log_capture.h"

namespace {

// Checks the address filter by table, then the launch itself with a FakeProgram standing in for
// xdg-open and recording its arguments.
TEST(Links, OnlyHttpHttpsAndFileAddressesWithoutControlCharactersOpen) {
  struct Case {
    // A std::string can hold a zero byte: the explicit length 12 keeps it and the b after it.
    std::string url;
    bool opens;
  } cases[] = {
      {"https://downloads.cartvale.invalid/cores/src.tar.xz", true},
      {"http://127.0.0.1:8000/x", true},
      {"HTTPS://example.org/", true},
      {"file:///tmp/mirror/a.tar.xz", true},
      {"javascript:alert(1)", false},
      {"mailto:a@b.c", false},
      {"--help", false},
      {"https", false},
      {"httpsx://a", false},
      {"/etc/passwd", false},
      {"https://a/\nb", false},
      {"https://a/\x7F", false},
      {std::string("https://a/\0b", 12), false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::links::openable(c.url), c.opens) << c.url;
}

TEST(Links, TheAddressIsXdgOpensOneArgumentAndARefusedOneStartsNothing) {
  {
    test_support::FakeProgram opener("xdg-open");
    ui::links::open_in_browser("https://example.org/a b;$(touch x)");
    const auto arguments = opener.wait_for_arguments();
    ASSERT_TRUE(arguments);
    // The space, the semicolon and the $(...) arrive unchanged in a single argument, so no shell
    // has split or expanded them.
    EXPECT_EQ(*arguments, std::vector<std::string>{"https://example.org/a b;$(touch x)"});
  }
  // The first fake's scope has ended, so ran() below reports on this one alone.
  test_support::FakeProgram opener("xdg-open");
  test_support::LogCapture log;
  ui::links::open_in_browser("ftp://example.org/");
  EXPECT_TRUE(log.contains("not opening"));
  EXPECT_FALSE(opener.ran());
}

}  // namespace
