/*
 * Turns release feeds into one of three outcomes, no update, a package or a sentence for the user,
 * and checks which one results. Entry writes one release as JSON and signs it with the test key,
 * feed_of wraps it for one platform, and check_feed judges it against a Config that carries the
 * matching public key. outcome_text flattens the result to a string so that a table can compare
 * it. Further tests take the hex parser, the signature check and the feed address on their own,
 * and the last one sends run_check through a local HTTP server.
 */
#include "updates/feed.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/http_server.h"
#include "updates/ed25519.h"
#include "updates/test_key.h"

namespace {

using namespace updates;
using test_support::HttpServer;

// Sixty-four lower-case hex digits; the cases with 63 and 65 digits are made from it by dropping
// or adding one.
const std::string DIGEST = digest::sha256_hex(std::string_view("the package"));

// The newline after the key stands for one read from a text file. The signed cases below succeed
// with it, so the check has to tolerate it.
Config test_config(std::string version = "0.1.0-beta.8") {
  return Config{std::move(version), "linux-x86_64", "https://dl.test", "site.test",
                updates_test::public_key_hex() + "\n"};
}

// The name is part of the signed text, so it has to equal the one that the check builds from
// version and target.
std::string file_name(const std::string& version) {
  return "cartvale-" + version + "-linux-x86_64.AppImage";
}

// One correctly signed release entry.
struct Entry {
  // One step newer than the version that test_config runs, so an unchanged Entry is an update.
  std::string version = "0.1.0-beta.9";
  std::uint64_t size = 1000;
  std::string sha256 = DIGEST;
  std::string signature;  // signed over the above when empty

  std::string json() const {
    // Signing happens here and not at construction, so an Entry whose size is set to 0 still gets
    // a valid signature for size 0. A rejection then comes from the rule under test and not from a
    // stale signature. Setting `signature` turns this off.
    const std::string sig =
        signature.empty() ? updates_test::sign(signed_message(file_name(version), size, sha256))
                          : signature;
    // Doubled braces are how fmt writes a literal brace; the single pairs are the four values.
    return fmt::format(R"({{"version": "{}", "size": {}, "sha256": "{}", "signature": "{}"}})",
                       version, size, sha256, sig);
  }
};

std::string feed_of(const Entry& entry) {
  return R"({"schema": 1, "builds": {"linux-x86_64": )" + entry.json() + "}}";
}

const std::string VERIFY(VERIFY_FAILED);

// The "package " prefix keeps a version from being mistaken for an error sentence. The last line
// expects the one remaining alternative, and std::get throws if the outcome holds something else.
std::string outcome_text(const CheckOutcome& outcome) {
  if (std::holds_alternative<NoUpdate>(outcome)) return "no update";
  if (const auto* package = std::get_if<Package>(&outcome)) return "package " + package->version;
  return std::get<std::string>(outcome);
}

TEST(UpdateFeed, ASignedNewerBetaBecomesAPackage) {
  auto outcome = check_feed(test_config(), feed_of(Entry{}));
  ASSERT_TRUE(std::holds_alternative<Package>(outcome)) << outcome_text(outcome);
  const Package& package = std::get<Package>(outcome);
  EXPECT_EQ(package.version, "0.1.0-beta.9");
  EXPECT_EQ(package.size, 1000u);
  EXPECT_EQ(package.sha256, DIGEST);
  EXPECT_EQ(package.file_name, "cartvale-0.1.0-beta.9-linux-x86_64.AppImage");
  EXPECT_EQ(package.url,
            "https://dl.test/linux-x86_64/cartvale-0.1.0-beta.9-linux-x86_64.AppImage");
}

TEST(UpdateFeed, EveryRuleOfTheCheck) {
  // Applies one change to a fresh, valid Entry, so each case differs from an accepted feed in a
  // single respect.
  auto with = [](auto change) {
    Entry entry;
    change(entry);
    return feed_of(entry);
  };
  std::string upper = DIGEST;
  // std::toupper is defined for unsigned char values and EOF, hence the inner cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Trailing spaces leave JSON valid, so this feed can be grown to an exact length. At 65,536
  // bytes it passes and at 65,537 it fails, which shows that the length alone decides.
  const std::string padded = feed_of(Entry{});

  struct Case {
    const char* what;
    std::string running;
    std::string feed;
    std::string want;
  };
  // An older or equal version is simply no update, but one from the other channel is a
  // verification failure. Identifiers compare as numbers: beta.10 is newer than beta.8, though as
  // text it would sort before it. The size limit is inclusive, 536870912 being 512 * 1024 * 1024.
  // The non-ASCII digest is 62 digits plus a two-byte character, so its byte length is right and
  // its content must be examined. A malformed entry for another platform rejects the whole feed.
  const std::vector<Case> cases = {
      {"same version", "0.1.0-beta.8", with([](Entry& e) { e.version = "0.1.0-beta.8"; }),
       "no update"},
      {"older version", "0.1.0-beta.8", with([](Entry& e) { e.version = "0.1.0-beta.7"; }),
       "no update"},
      {"numeric identifiers compare as numbers", "0.1.0-beta.8",
       with([](Entry& e) { e.version = "0.1.0-beta.10"; }), "package 0.1.0-beta.10"},
      {"a release offered to a beta build", "0.1.0-beta.8",
       with([](Entry& e) { e.version = "0.2.0"; }), VERIFY},
      {"a beta offered to a release build", "0.1.0", with([](Entry&) {}), VERIFY},
      {"a release candidate to a release build", "0.1.0",
       with([](Entry& e) { e.version = "0.2.0-rc.1"; }), VERIFY},
      {"a release to a release build", "0.1.0", with([](Entry& e) { e.version = "0.2.0"; }),
       "package 0.2.0"},
      {"build metadata", "0.1.0-beta.8", with([](Entry& e) { e.version = "0.1.0-beta.9+abc"; }),
       VERIFY},
      {"unparsable version", "0.1.0-beta.8", with([](Entry& e) { e.version = "0.1"; }), VERIFY},
      {"size 0", "0.1.0-beta.8", with([](Entry& e) { e.size = 0; }), VERIFY},
      {"size past 512 MiB", "0.1.0-beta.8", with([](Entry& e) { e.size = 536870913; }), VERIFY},
      {"size of 512 MiB", "0.1.0-beta.8", with([](Entry& e) { e.size = 536870912; }),
       "package 0.1.0-beta.9"},
      {"upper-case digest", "0.1.0-beta.8", with([&](Entry& e) { e.sha256 = upper; }),
       "package 0.1.0-beta.9"},
      {"63 digits", "0.1.0-beta.8", with([](Entry& e) { e.sha256.pop_back(); }), VERIFY},
      {"65 digits", "0.1.0-beta.8", with([](Entry& e) { e.sha256 += "0"; }), VERIFY},
      {"non-ASCII digest", "0.1.0-beta.8",
       with([](Entry& e) { e.sha256 = e.sha256.substr(0, 62) + "\xc3\xa9"; }), VERIFY},
      {"bad signature hex", "0.1.0-beta.8",
       with([](Entry& e) { e.signature = std::string(128, 'g'); }), VERIFY},
      {"short signature", "0.1.0-beta.8",
       with([](Entry& e) { e.signature = std::string(126, '0'); }), VERIFY},
      {"signature of another name", "0.1.0-beta.8", with([](Entry& e) {
         // The signature is genuine but covers a name whose last letter differs, so the name must
         // be rebuilt from the entry and checked.
         e.signature = updates_test::sign(
             signed_message("cartvale-0.1.0-beta.9-linux-x86_64.AppImagf", e.size, e.sha256));
       }),
       VERIFY},
      {"signature of another size", "0.1.0-beta.8", with([](Entry& e) {
         // Signed for 1001 bytes while the entry announces 1000.
         e.signature = updates_test::sign(signed_message(file_name(e.version), 1001, e.sha256));
       }),
       VERIFY},
      {"signature of another digest", "0.1.0-beta.8", with([](Entry& e) {
         std::string other = e.sha256;
         // Swaps the first digit for another valid one; the signed digest stays well formed and
         // differs in value alone.
         other[0] = other[0] == '0' ? '1' : '0';
         e.signature = updates_test::sign(signed_message(file_name(e.version), e.size, other));
       }),
       VERIFY},
      {"signature of other first line", "0.1.0-beta.8", with([](Entry& e) {
         // The same fields in the same layout under another first line, so a signature made for a
         // different message format is not accepted here.
         e.signature = updates_test::sign("CartVale update v2\n" + file_name(e.version) + "\n" +
                                          std::to_string(e.size) + "\n" + e.sha256 + "\n");
       }),
       VERIFY},
      {"no entry for this platform", "0.1.0-beta.8",
       R"({"schema": 1, "builds": {"windows-x86_64": )" + Entry{}.json() + "}}", "no update"},
      {"builds before schema, extra members, other platforms", "0.1.0-beta.8",
       R"({"builds": {"macos-aarch64": )" + Entry{}.json() + R"(, "linux-x86_64": )" +
           Entry{}.json() + R"(}, "notes": [1, 2], "schema": 1})",
       "package 0.1.0-beta.9"},
      {"a target given twice keeps the last", "0.1.0-beta.8",
       R"({"schema": 1, "builds": {"linux-x86_64": )" + Entry{}.json() + R"(, "linux-x86_64": )" +
           [] {
             // Correctly signed but older than the running version. Had the first of the two
             // entries won, the outcome would be beta.9 instead of no update.
             Entry older;
             older.version = "0.1.0-beta.3";
             return older.json();
           }() +
           "}}",
       "no update"},
      {"the array form", "0.1.0-beta.8",
       R"([1, {"linux-x86_64": [")" + std::string("0.1.0-beta.9") + R"(", 1000, ")" + DIGEST +
           R"(", ")" + updates_test::sign(signed_message(file_name("0.1.0-beta.9"), 1000, DIGEST)) +
           R"("]}])",
       "package 0.1.0-beta.9"},
      {"schema twice", "0.1.0-beta.8",
       R"({"schema": 1, "schema": 1, "builds": {"linux-x86_64": )" + Entry{}.json() + "}}", VERIFY},
      {"schema 2", "0.1.0-beta.8", R"({"schema": 2, "builds": {}})", VERIFY},
      {"no builds", "0.1.0-beta.8", R"({"schema": 1})", VERIFY},
      {"a broken entry elsewhere", "0.1.0-beta.8",
       R"({"schema": 1, "builds": {"linux-x86_64": )" + Entry{}.json() +
           R"(, "macos-aarch64": {"version": "1.0.0"}}})",
       VERIFY},
      {"trailing text", "0.1.0-beta.8", feed_of(Entry{}) + " x", VERIFY},
      {"exactly 65,536 bytes", "0.1.0-beta.8", padded + std::string(65536 - padded.size(), ' '),
       "package 0.1.0-beta.9"},
      {"65,537 bytes", "0.1.0-beta.8", padded + std::string(65537 - padded.size(), ' '), VERIFY},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome_text(check_feed(test_config(c.running), c.feed)), c.want) << c.what;
}

TEST(UpdateFeed, TheKeyIsCheckedOnlyWhenANewerReleaseIsOffered) {
  Config unconfigured = test_config();
  unconfigured.public_key = "";
  EXPECT_EQ(outcome_text(check_feed(unconfigured, feed_of(Entry{}))),
            "This build needs a new installer from site.test.");
  // The same version gives no update even though the key is unusable, so versions are compared
  // before the key is looked at.
  Entry same;
  same.version = "0.1.0-beta.8";
  EXPECT_EQ(outcome_text(check_feed(unconfigured, feed_of(same))), "no update");
  // The right length for a 32-byte key, but not hex digits.
  unconfigured.public_key = std::string(64, 'z');
  EXPECT_EQ(outcome_text(check_feed(unconfigured, feed_of(Entry{}))),
            "This build needs a new installer from site.test.");
  Config other_platform = test_config();
  // A target without native updates gets its own sentence. A supported platform that is merely
  // absent from the feed, as in the table above, counts as no update.
  other_platform.target = "linux-riscv64";
  EXPECT_EQ(outcome_text(check_feed(other_platform, feed_of(Entry{}))),
            "No native updates for this platform.");
}

TEST(UpdateFeed, HexTakesExactlyTwoDigitsPerByteOfEitherCase) {
  EXPECT_EQ(*hex(2, "0aFf"), (std::vector<std::uint8_t>{0x0a, 0xff}));
  // The first two have a wrong length, 3 and 5 digits for 2 bytes. The others have four
  // characters, so each character has to be checked; the blank and the plus sign are ones that
  // common number parsers accept.
  for (const char* bad : {"0aF", "0aFf0", "0aFg", "0a F", "+0af"})
    EXPECT_EQ(hex(2, bad).error(), VERIFY) << bad;
}

// The vector signs the empty message, which is why the text argument is empty. Parsing with hex
// also confirms the lengths that the fixed-size spans require: 32 bytes of key and 64 of
// signature.
TEST(Ed25519, VerifiesTheFirstVectorOfTheStandard) {
  auto key = *hex(32, "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  auto signature = *hex(64,
                        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590"
                        "a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  EXPECT_TRUE(ed25519_verify(std::span<const std::uint8_t, 32>(key.data(), 32), "",
                             std::span<const std::uint8_t, 64>(signature.data(), 64)));
  // A single flipped bit must be enough to make verification fail.
  signature[10] ^= 1;
  EXPECT_FALSE(ed25519_verify(std::span<const std::uint8_t, 32>(key.data(), 32), "",
                              std::span<const std::uint8_t, 64>(signature.data(), 64)));
  // Every field ends with a newline, so name, size and digest cannot run into one another and give
  // two releases the same signed text.
  EXPECT_EQ(signed_message("f", 12, "ab"), "CartVale update v1\nf\n12\nab\n");
}

// The beta feed is chosen for a beta version only; a release candidate reads the same file as a
// final release, although it too is a prerelease.
TEST(UpdateFeed, TheChannelPicksTheFeedFile) {
  EXPECT_EQ(feed_url(test_config("0.1.0-beta.8")), "https://dl.test/beta.json");
  EXPECT_EQ(feed_url(test_config("1.0.0")), "https://dl.test/latest.json");
  EXPECT_EQ(feed_url(test_config("1.0.0-rc.1")), "https://dl.test/latest.json");
}

TEST(UpdateCheck, FetchesTheFeedAndNeverThePackageOfABadSignature) {
  std::string body;
  // body is captured by reference, so each assignment below changes what the next check receives.
  HttpServer server([&](const HttpServer::Request& request, HttpServer::Connection& connection) {
    if (request.target == "/beta.json")
      connection.write(HttpServer::reply(200, body));
    else
      connection.write(HttpServer::reply(404, ""));
  });
  Config config = test_config();
  config.downloads_base = server.url("");

  Entry forged;
  // A valid signature by the right key over unrelated text, so it is well formed and fails only
  // when compared with the entry.
  forged.signature = updates_test::sign("something else");
  body = feed_of(forged);
  EXPECT_EQ(outcome_text(run_check(config)), VERIFY);
  // More than the 65,536 bytes a feed may have.
  body = std::string(70000, ' ');
  EXPECT_EQ(outcome_text(run_check(config)), VERIFY);
  body = feed_of(Entry{});
  auto found = run_check(config);
  ASSERT_TRUE(std::holds_alternative<Package>(found));
  // The package address is built from the configured base, so it points at this server and not at
  // the feed's content.
  EXPECT_EQ(std::get<Package>(found).url,
            server.url("/linux-x86_64/cartvale-0.1.0-beta.9-linux-x86_64.AppImage"));
  // The complete list of requests: three feeds and no package, not even for the valid one, because
  // a check only reports what it found.
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{"GET /beta.json", "GET /beta.json", "GET /beta.json"}));

  // A release version asks for latest.json, which the handler answers with 404. This comes after
  // the request list is compared, since it adds a fourth request.
  config.version = "1.0.0";
  EXPECT_EQ(outcome_text(run_check(config)), "Could not reach site.test. Try again later.");
}

}  // namespace
