// The problem-report mail: its encoding, its body and the mailto: address
// handed to xdg-open, and the configure-time rule on the feedback address.

#include "feedback/feedback.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_program.h"
#include "support/log_capture.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

using cores::catalog::InstalledCore;

cores::catalog::Manifest catalog_with(std::string core, std::vector<std::string> targets) {
  cores::catalog::Manifest manifest;
  cores::catalog::CoreEntry entry;
  entry.core = std::move(core);
  entry.name = "Some Core";
  for (const std::string& target : targets) {
    cores::catalog::Build build;
    build.target = target;
    build.version = target == "linux-x86_64" ? "1.2.3" : "9.9.9";
    entry.builds.push_back(build);
  }
  manifest.cores.push_back(entry);
  return manifest;
}

// Pins the escape form: letters and - . _ ~ stay, while other bytes become % and two upper-case
// hex digits. A space is %20 and a literal + is %2B, so a reader cannot mistake one for the other.
// The NUL case passes its length because a std::string made from the bare literal would end before
// the first byte.
TEST(FeedbackEncode, KeepsOnlyTheUnreservedBytes) {
  struct Case {
    std::string text, encoded;
  } cases[] = {
      {"", ""},
      {"CartVale bug: ", "CartVale%20bug%3A%20"},
      {"a-b.c_d~e", "a-b.c_d~e"},
      {"a+b&c=d?e#f%", "a%2Bb%26c%3Dd%3Fe%23f%25"},
      {"\r\n", "%0D%0A"},
      // Each byte of a multi-byte character, upper-case hex.
      {"caf\xC3\xA9", "caf%C3%A9"},
      {std::string("\x00\xFF", 2), "%00%FF"},
  };
  for (const Case& c : cases) EXPECT_EQ(feedback::encode(c.text), c.encoded) << c.text;
}

TEST(FeedbackMail, CoresLineNamesVersionsUserSuppliedCoresAndBareNames) {
  const auto catalog = catalog_with("known_libretro", {"windows-x86_64", "linux-x86_64"});
  EXPECT_EQ(feedback::cores_text({}, catalog), "none installed");
  EXPECT_EQ(feedback::cores_text({{"known_libretro", false}, {"mine_libretro", true}}, catalog),
            "known_libretro 1.2.3, mine_libretro (user-supplied)");
  // A catalog core without a build for this platform, a core the catalog
  // does not know, and a known core the inventory flagged as user-supplied.
  const auto elsewhere = catalog_with("known_libretro", {"windows-x86_64"});
  EXPECT_EQ(feedback::cores_text({{"known_libretro", false}, {"other_libretro", false}}, elsewhere),
            "known_libretro, other_libretro");
  // The user-supplied flag wins over the catalog: a build for this platform exists, yet its 1.2.3
  // is not printed for a core that came from elsewhere.
  EXPECT_EQ(feedback::cores_text({{"known_libretro", true}}, catalog),
            "known_libretro (user-supplied)");
}

TEST(FeedbackMail, AddressCarriesSubjectAndTheFifteenLinesWithCrLf) {
  // With no cores the body is fixed text and can be compared whole. Its line ends are bare \n
  // here; the CR LF form appears only in the encoded address.
  const std::string body = feedback::body({}, {});
  EXPECT_EQ(body,
            "What happened?\n\n\nWhat did you expect to happen?\n\n\n"
            "How can it be repeated? Which system were you playing?\n\n\n"
            "Please do not attach game files or BIOS files.\n\n--\n"
            "CartVale 0.1.0-beta.8\nPlatform: linux-x86_64\nCores: none installed\n");
  const std::string url = feedback::mailto({}, {});
  const std::string prefix =
      "mailto:" + std::string(feedback::address()) + "?subject=CartVale%20bug%3A%20&body=";
  ASSERT_EQ(url.substr(0, prefix.size()), prefix);
  const std::string encoded_body = url.substr(prefix.size());
  EXPECT_EQ(encoded_body.substr(0, 24), "What%20happened%3F%0D%0A");
  const std::string tail = "Cores%3A%20none%20installed%0D%0A";
  EXPECT_EQ(encoded_body.substr(encoded_body.size() - tail.size()), tail);
  // Fifteen line ends, each CR LF, none bare.
  std::size_t crlf = 0;
  for (std::size_t at = encoded_body.find("%0D%0A"); at != std::string::npos;
       at = encoded_body.find("%0D%0A", at + 1))
    ++crlf;
  EXPECT_EQ(crlf, 15u);
  // An LF escape ahead of the first pair would make the left side smaller. Equality places the
  // first %0A three characters into the first %0D%0A.
  EXPECT_EQ(encoded_body.find("%0A"), encoded_body.find("%0D%0A") + 3);
}

TEST(FeedbackMail, XdgOpenGetsTheAddressAsItsOneArgument) {
  test_support::FakeProgram opener("xdg-open");
  // The space, the two-byte letter and the parentheses added for a user-supplied core all need
  // escaping on the way into the address.
  const std::vector<InstalledCore> cores = {{"my core \xC3\xA9", true}};
  feedback::open_mail(cores);
  const auto arguments = opener.wait_for_arguments();
  ASSERT_TRUE(arguments);
  ASSERT_EQ(arguments->size(), 1u);
  EXPECT_EQ(arguments->front(), feedback::mailto(cores, cores::catalog::manifest()));
  EXPECT_NE(arguments->front().find("my%20core%20%C3%A9%20%28user-supplied%29"), std::string::npos);
}

TEST(FeedbackMail, AMissingXdgOpenIsOnlyLogged) {
  test_support::TempDir empty;
  // With an empty folder as the whole PATH, xdg-open cannot be found even on a machine that has
  // it.
  test_support::ScopedEnv path("PATH", empty.path().string());
  test_support::LogCapture log;
  feedback::open_mail({});
  EXPECT_TRUE(log.contains("could not open mailto:")) << testing::PrintToString(log.lines());
}

// Refused are characters with a meaning in a mailto: address: ? and & would start header fields
// such as cc, and %40 would decode to a second @. A domain without a dot and an empty local part
// are refused too.
TEST(FeedbackAddress, ConfigureRefusesAnythingButAPlainAddress) {
  const std::string script = std::string(CARTVALE_SOURCE_DIR) + "/cmake/FeedbackAddress.cmake";
  struct Case {
    std::string address;
    bool accepted;
  } cases[] = {
      {"feedback@cartvale.invalid", true},
      {"first.last+bugs@mail.example-host.org", true},
      {"a@b?cc=x", false},
      {"a@b.c&body=x", false},
      {"a b@c.d", false},
      {"a@b@c.d", false},
      {"a@localhost", false},
      {"a%40b@c.d", false},
      {"@c.d", false},
  };
  for (const Case& c : cases) {
    // CMake needs the -D definition before -P, or the script would run without the address. A
    // non-zero exit status is the refusal.
    const auto finished = test_support::run_program(
        {"cmake", "-DCARTVALE_FEEDBACK_ADDRESS=" + c.address, "-P", script});
    ASSERT_TRUE(finished.status) << c.address;
    EXPECT_EQ(*finished.status == 0, c.accepted) << c.address << ": " << finished.err;
  }
}

}  // namespace
