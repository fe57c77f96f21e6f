// The font definitions, the font folder and the system fonts through real
// fontconfig pointed at configurations of the test's own, and the families
// baked into a headless ImGui context.

#include "ui/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/fonts/database.h"
#include "ui/fonts/embedded.h"

namespace {

namespace fonts = ui::fonts;
namespace fs = std::filesystem;
using test_support::LogCapture;
using test_support::ScopedEnv;
using test_support::TempDir;
using Names = std::vector<std::string>;

// Serves both as the folder some tests hand to fontconfig and as the source of the bytes that
// write_font() copies, so these tests need the DejaVu fonts installed at this path.
constexpr const char* DEJAVU = "/usr/share/fonts/truetype/dejavu";

// A fontconfig configuration that knows only the fonts of `dirs`, with a
// cache of its own; FONTCONFIG_FILE points at it while the object lives.
class FontConfig {
 public:
  explicit FontConfig(const std::vector<fs::path>& dirs) {
    // The configuration lists its directories itself and includes no other file, so a font
    // installed elsewhere on the machine can't turn up in a result.
    std::string xml = "<?xml version=\"1.0\"?>\n<fontconfig>\n";
    for (const fs::path& dir : dirs) xml += "  <dir>" + dir.string() + "</dir>\n";
    xml += "  <cachedir>" + (temp_ / "cache").string() + "</cachedir>\n</fontconfig>\n";
    test_support::write_file(temp_ / "fonts.conf", xml);
    // Set only once the file has been written, which is why the member is an optional filled here
    // and not in an initializer.
    env_.emplace("FONTCONFIG_FILE", (temp_ / "fonts.conf").string());
  }

 private:
  TempDir temp_;
  // Declared after temp_ and so destroyed before it: the variable stops naming the configuration
  // before the folder that holds it goes away.
  std::optional<ScopedEnv> env_;
};

// Writes the bytes of DejaVu Sans Mono under whatever name the test asks for, creating the parent
// folders. The file name may therefore disagree with the face inside, which lets a test tell
// choosing by file name from choosing by family name.
void write_font(const fs::path& path) {
  fs::create_directories(path.parent_path());
  auto bytes = io::read_file_bytes(std::string(DEJAVU) + "/DejaVuSansMono.ttf");
  ASSERT_TRUE(bytes);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // a caller reads its size or scans its folder.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<long>(bytes->size()));
}

// The rules in order are the root, the application bundle, the checkout above the working folder,
// the checkout above the executable, the executable's own folder and last a relative path. The
// root counts only if it holds assets/fonts, while the bundle and the executable's folder are
// answered although the test never creates their font folders.
TEST(FontFolder, TheFirstRuleThatAppliesGivesTheFolder) {
  TempDir t;
  fs::create_directories(t / "root/assets/fonts");
  fs::create_directories(t / "bare");
  // The marker file is empty, so the rows that expect the checkout show that its presence is
  // enough and its contents don't matter.
  test_support::write_file(t / "checkout/cartvale-checkout.toml", "");
  fs::create_directories(t / "checkout/assets/fonts");
  fs::create_directories(t / "checkout/build/bin");
  fs::create_directories(t / "Thing.app/Contents/MacOS");
  fs::create_directories(t / "installed/bin");
  const fs::path exe_in_checkout = t / "checkout/build/bin/cartvale";
  const fs::path exe_installed = t / "installed/bin/cartvale";

  // An empty optional stands for a location that isn't known. The first row fills in all three,
  // with an executable and a working folder that would both lead to the checkout, so it also shows
  // that the root wins over them.
  struct Case {
    const char* what;
    std::optional<fs::path> root, exe, cwd;
    fs::path expected;
  } cases[] = {
      {"root with assets/fonts", t / "root", exe_in_checkout, t / "checkout",
       t / "root/assets/fonts"},
      {"root without it goes on to the later rules", t / "bare", exe_installed, std::nullopt,
       t / "installed/bin/assets/fonts"},
      {"application bundle, unchecked", std::nullopt, t / "Thing.app/Contents/MacOS/cartvale",
       std::nullopt, t / "Thing.app/Contents/Resources/assets/fonts"},
      {"development run: the checkout above the working folder", std::nullopt, exe_installed,
       t / "checkout/build", t / "checkout/assets/fonts"},
      {"the checkout above the executable", std::nullopt, exe_in_checkout, std::nullopt,
       t / "checkout/assets/fonts"},
      {"beside the executable, unchecked", std::nullopt, exe_installed, std::nullopt,
       t / "installed/bin/assets/fonts"},
      {"nothing known", std::nullopt, std::nullopt, std::nullopt, "assets/fonts"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fonts::font_folder_from(c.root, c.exe, c.cwd), c.expected) << c.what;
  }
}

TEST(FontFolder, TheLegacyRootCountsOnlyWhenTheCurrentOneIsUnset) {
  TempDir t;
  fs::create_directories(t / "current");
  fs::create_directories(t / "legacy/assets/fonts");
  {
    // This root exists but has no assets/fonts. Being set is enough to shut out the legacy
    // variable, even though the root itself can't supply the folder.
    ScopedEnv current("CARTVALE_ROOT", (t / "current").string());
    ScopedEnv legacy("HOLLOWFEN_ROOT", (t / "legacy").string());
    // Only the legacy folder is ruled out, because the later rules depend on where the test
    // program lies and is started from.
    EXPECT_NE(fonts::font_folder(), t / "legacy/assets/fonts");
  }
  // An empty value counts as unset, so the legacy root takes over here.
  ScopedEnv current("CARTVALE_ROOT", "");
  ScopedEnv legacy("HOLLOWFEN_ROOT", (t / "legacy").string());
  EXPECT_EQ(fonts::font_folder(), t / "legacy/assets/fonts");
}

// The extension is compared without regard to letter case and only the last one counts, so
// "ui-mono.ttf.bak" fails. The stem must begin with one of the known names, again in any case and
// with a space, hyphen, underscore or nothing between the words where the rows show it;
// "my-ui-mono.ttf" fails because the name comes too late.
TEST(FontFolder, MonospaceCandidatesByExtensionAndStem) {
  struct Case {
    const char* name;
    bool candidate;
  } cases[] = {
      {"JetBrains Mono-Regular.ttf", true},
      {"JetBrainsMono-Regular.ttf", true},
      {"ui_mono.OTF", true},
      {"UI-Mono Bold.Ttf", true},
      {"Mono.ttf", false},
      {"ui-mono.txt", false},
      {"ui-mono.ttf.bak", false},
      {".ttf", false},
      {"ui-mono", false},
      {"my-ui-mono.ttf", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fonts::is_monospace_candidate(c.name), c.candidate) << c.name;
}

TEST(FontFolder, AFolderWithACandidatesNameIsPassedOverAndTheFileTakenIsLogged) {
  TempDir t;
  // The folder's name passes the candidate test by itself, so only a look at the kind of entry can
  // keep the search from trying to read it as a font.
  fs::create_directories(t / "fonts/jetbrainsmono.ttf");
  write_font(t / "fonts/ui-mono.ttf");
  test_support::write_file(t / "fonts/ui-mono.txt", "not a font");
  // Must exist before the search runs, or the message checked below would be missed.
  LogCapture log("info");
  auto found = fonts::find_bundled_monospace(t / "fonts");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->face_index, 0);
  // The size stands in for the contents: it shows that the whole file was loaded, not just found.
  EXPECT_EQ(found->bytes.size(), fs::file_size(t / "fonts/ui-mono.ttf"));
  EXPECT_TRUE(log.contains("using bundled font: " + (t / "fonts/ui-mono.ttf").string()));

  // A path that doesn't exist gives an empty result, as does a path to a plain file, so callers
  // need not check the folder first.
  EXPECT_FALSE(fonts::find_bundled_monospace(t / "missing"));
  EXPECT_FALSE(fonts::find_bundled_monospace(t / "fonts/ui-mono.txt")) << "a file, not a folder";
}

TEST(SystemFonts, OnlyDejaVuGivesTheSymbolAndMonospaceFaces) {
  // Must come before load_system(), which finds this configuration through FONTCONFIG_FILE.
  FontConfig config({DEJAVU});
  // With nothing bundled to find, "ui-mono" can come only from the system fonts.
  TempDir empty_folder;
  LogCapture log("info");
  const auto db = fonts::database::Database::load_system();
  const fonts::Definitions d = fonts::build_definitions(db, empty_folder.path());

  ASSERT_TRUE(d.font_data.contains("ui-symbols"));
  ASSERT_TRUE(d.font_data.contains("ui-mono"));
  // The file sizes tell the two DejaVu faces apart, so a swap of the proportional and the
  // monospace face would be noticed.
  EXPECT_EQ(d.font_data.at("ui-symbols").bytes.size(),
            fs::file_size(fs::path(DEJAVU) / "DejaVuSans.ttf"));
  EXPECT_EQ(d.font_data.at("ui-mono").bytes.size(),
            fs::file_size(fs::path(DEJAVU) / "DejaVuSansMono.ttf"));
  EXPECT_TRUE(log.contains("using platform font: DejaVu Sans"));
  EXPECT_TRUE(log.contains("using platform font: DejaVu Sans Mono"));

  // The order is the order of fallback: the built-in face first, then the toolkit's own, and the
  // symbol face last so that it only fills gaps.
  EXPECT_EQ(*d.family(fonts::FamilyKey::proportional()),
            (Names{"ui-sans", "imgui-default", "ui-symbols"}));
  EXPECT_EQ(*d.family(fonts::FamilyKey::monospace()), (Names{"ui-mono", "imgui-default"}));
  // A named family is its own face followed by the list it falls back on. Here that is one name
  // plus the three proportional ones; "arcade-display" below puts its name before these four and
  // so has five.
  EXPECT_EQ(*d.family(fonts::FamilyKey::named("ui-strong")),
            (Names{"ui-strong", "ui-sans", "imgui-default", "ui-symbols"}));
  EXPECT_EQ(*d.family(fonts::FamilyKey::named("arcade-display")),
            (Names{"arcade-display", "ui-strong", "ui-sans", "imgui-default", "ui-symbols"}));
}

TEST(SystemFonts, ANameIsMatchedExactlyNotByASimilarFamily) {
  // Only the monospace face is installed: "DejaVu Sans" must not answer with
  // it, though fontconfig's own matching would substitute it.
  TempDir fonts_dir;
  write_font(fonts_dir / "DejaVuSansMono.ttf");
  FontConfig config({fonts_dir.path()});
  const auto db = fonts::database::Database::load_system();
  // An unknown name gives an empty result, so the caller can go on to its next choice instead of
  // drawing with a substitute.
  EXPECT_FALSE(db.regular_face("DejaVu Sans"));
  EXPECT_FALSE(db.regular_face("dejavu sans mono")) << "letter case counts";
  auto face = db.regular_face("DejaVu Sans Mono");
  ASSERT_TRUE(face);
  // The path lies in the test's own folder, which shows that the face came from this configuration
  // and not from the machine's fonts.
  EXPECT_EQ(face->file, fonts_dir / "DejaVuSansMono.ttf");
}

TEST(SystemFonts, WithoutAnyFontTheListsAreTheBuiltInFacesAndTheDefaults) {
  TempDir no_fonts;
  FontConfig config({no_fonts.path()});
  LogCapture log("info");
  const auto db = fonts::database::Database::load_system();
  // This folder is never created, so the bundled search comes up empty as well.
  const fonts::Definitions d = fonts::build_definitions(db, no_fonts / "assets/fonts");
  // "ui-sans" stays because its bytes are built into the program and need no font on the system.
  EXPECT_EQ(*d.family(fonts::FamilyKey::proportional()), (Names{"ui-sans", "imgui-default"}));
  EXPECT_EQ(*d.family(fonts::FamilyKey::monospace()), (Names{"imgui-default"}))
      << "the toolkit's monospace face, not the proportional one";
  EXPECT_FALSE(d.font_data.contains("ui-symbols"));
  EXPECT_TRUE(log.lines().empty()) << "only successes are logged";
}

TEST(SystemFonts, ABundledMonospaceFileComesBeforeTheSystemOnes) {
  FontConfig config({DEJAVU});
  TempDir t;
  // The file holds DejaVu bytes under another name, so the log, not the face, has to tell which
  // source was used.
  write_font(t / "fonts/JetBrains Mono-Regular.ttf");
  LogCapture log("info");
  const auto db = fonts::database::Database::load_system();
  const fonts::Definitions d = fonts::build_definitions(db, t / "fonts");
  EXPECT_TRUE(
      log.contains("using bundled font: " + (t / "fonts/JetBrains Mono-Regular.ttf").string()));
  // A bundled file ends the search: the system face isn't even taken as a second choice.
  EXPECT_FALSE(log.contains("using platform font: DejaVu Sans Mono"));
  // The entry is called "ui-mono" wherever its bytes came from, so the rest of the program needn't
  // know the source.
  EXPECT_EQ(d.family(fonts::FamilyKey::monospace())->front(), "ui-mono");
}

TEST(FontFamilies, ARegisteredFamilyCopiesTheFallbackListAsItStands) {
  fonts::Definitions d = fonts::Definitions::defaults();
  fonts::register_family(d, "ui-strong", fonts::FamilyKey::proportional());
  // Added after the registration. "ui-strong" keeps its two names, so fallback lists must be
  // complete before other families are built on them.
  d.families[fonts::FamilyKey::proportional()].push_back("later");
  EXPECT_EQ(*d.family(fonts::FamilyKey::named("ui-strong")), (Names{"ui-strong", "imgui-default"}));

  // A fallback that doesn't exist is no error; the new family then holds only its own name.
  fonts::register_family(d, "lonely", fonts::FamilyKey::named("missing"));
  EXPECT_EQ(*d.family(fonts::FamilyKey::named("lonely")), (Names{"lonely"}));

  // Registering again must start from a fresh list. Adding to the old one would leave more than
  // the two names expected here.
  fonts::register_family(d, "ui-strong", fonts::FamilyKey::monospace());
  EXPECT_EQ(*d.family(fonts::FamilyKey::named("ui-strong")), (Names{"ui-strong", "imgui-default"}))
      << "a family of the same name is replaced";
}

TEST(FontFamilies, BeforeInstallTheStrongAndDisplayFamiliesAreTheProportionalOne) {
  // The installed definitions belong to the whole process and stay once set, so this test must run
  // before any that calls install().
  ASSERT_EQ(fonts::installed(), nullptr);
  EXPECT_EQ(fonts::strong_family(), fonts::FamilyKey::proportional());
  EXPECT_EQ(fonts::display_family(), fonts::FamilyKey::proportional());
}

// Gives the digest as lowercase hex, two characters a byte, so 64 for SHA-256. The expected
// digests must be written in lowercase too, since they are compared as text.
std::string sha256(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Hashes in a single call and reports the true length, 32 bytes here, while the buffer has room
  // for the longest digest OpenSSL offers.
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static const char* digits = "0123456789abcdef";
    // The high half comes first: a byte of 0xA7 adds "a" and then "7".
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

TEST(BuiltInFaces, TheEmbeddedBytesAreThePackageFiles) {
  struct Case {
    std::span<const std::uint8_t> embedded;
    const char* file;
    const char* digest;
  } cases[] = {
      {fonts::embedded::ui_sans(), CARTVALE_FONT_UI_SANS, CARTVALE_FONT_UI_SANS_SHA256},
      {fonts::embedded::ui_strong(), CARTVALE_FONT_UI_STRONG, CARTVALE_FONT_UI_STRONG_SHA256},
      {fonts::embedded::arcade_display(), CARTVALE_FONT_ARCADE_DISPLAY,
       CARTVALE_FONT_ARCADE_DISPLAY_SHA256},
  };
  for (const Case& c : cases) {
    auto file = io::read_file_bytes(c.file);
    ASSERT_TRUE(file) << c.file;
    // Catches embedded bytes that no longer match the file on disk. The next check pins the
    // contents themselves, because a changed font file that was embedded again would still agree
    // with itself.
    EXPECT_EQ(sha256(c.embedded), sha256(*file)) << c.file;
    EXPECT_EQ(sha256(c.embedded), c.digest) << c.file;
  }
}

// A headless ImGui context whose atlas is built.
class Context {
 public:
  // CreateContext() makes the new context current only if there was none, so a second window's
  // context has to be selected explicitly.
  Context() : context_(ImGui::CreateContext()) { ImGui::SetCurrentContext(context_); }
  ~Context() { ImGui::DestroyContext(context_); }
  ImGuiContext* get() const { return context_; }
  void build() {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Builds the atlas if that hasn't happened yet, so all fonts must have been added by now. The
    // pixels belong to the atlas and aren't freed here.
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    ASSERT_NE(pixels, nullptr);
  }

 private:
  ImGuiContext* context_;
};

TEST(FontInstall, EveryWindowGetsTheSameFamiliesBakedAtTheirSizes) {
  FontConfig config({DEJAVU});
  {
    // Kept in a block of its own so that this context is gone before the main window's is created.
    Context before;
    EXPECT_FALSE(fonts::baked_in(before.get()));
    ImFont* own = ImGui::GetIO().Fonts->AddFontDefault();
    EXPECT_EQ(fonts::find(fonts::FamilyKey::named("ui-strong"), 19), own)
        << "a context without our fonts draws with its own";
  }
  Context main_window;
  // The first install() scans the fonts and publishes the definitions and the two family names, so
  // it has to run while config is in force.
  fonts::install(main_window.get());
  const fonts::Definitions* installed = fonts::installed();
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(*fonts::STRONG_FAMILY.get(), "ui-strong");
  EXPECT_EQ(*fonts::DISPLAY_FAMILY.get(), "arcade-display");
  // A later set() is refused and reports false, so the names can't change under windows that
  // already use them.
  EXPECT_FALSE(fonts::STRONG_FAMILY.set("other")) << "set once";
  main_window.build();

  // The size asked for needn't be one that was baked: 13.4 is answered by the 13.5 font and 40 by
  // the 44 one. An unknown family still gets a usable font at its size and not null.
  struct Case {
    fonts::FamilyKey family;
    float asked, baked;
  } cases[] = {
      {fonts::FamilyKey::proportional(), 15.5f, 15.5f},
      {fonts::FamilyKey::proportional(), 13.4f, 13.5f},
      {fonts::strong_family(), 19, 19},
      {fonts::display_family(), 40, 44},
      {fonts::FamilyKey::monospace(), 13, 13},
      {fonts::FamilyKey::named("no such family"), 22, 22},
  };
  for (const Case& c : cases) {
    ImFont* font = fonts::find(c.family, c.asked);
    ASSERT_NE(font, nullptr);
    EXPECT_FLOAT_EQ(font->FontSize, c.baked) << c.asked;
  }
  // The sizes alone can't show this: at 19 both families have a font, and it must not be the same
  // one.
  EXPECT_NE(fonts::find(fonts::strong_family(), 19),
            fonts::find(fonts::FamilyKey::proportional(), 19));
  // This is the font ImGui draws with when none has been pushed.
  EXPECT_EQ(ImGui::GetIO().FontDefault, fonts::find(fonts::FamilyKey::proportional(), 15.5f));

  // The characters of the interface's texts, from the built-in face or the
  // symbol face merged behind it.
  ImFont* body = fonts::find(fonts::FamilyKey::proportional(), 15.5f);
  for (ImWchar c : {ImWchar(0x2026), ImWchar(0x00B7), ImWchar(0x2014), ImWchar(0x2665),
                    ImWchar(0x2661), ImWchar(0x2192), ImWchar(0x00D7), ImWchar(0x2715)}) {
    // FindGlyph() would answer a missing character with the fallback glyph and hide the gap; this
    // variant returns null.
    EXPECT_NE(body->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  }

  // A later window: the same definitions, no second scan.
  Context game_window;
  fonts::install(game_window.get());
  // The same pointer shows that the second window reuses the definitions and doesn't build its
  // own.
  EXPECT_EQ(fonts::installed(), installed);
  EXPECT_TRUE(fonts::baked_in(game_window.get()));
  // GetIO() now means the game window's context, the last one made current.
  const int fonts_before = ImGui::GetIO().Fonts->Fonts.Size;
  fonts::install(game_window.get());
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, fonts_before) << "installing again changes nothing";
}

}  // namespace
