// The desktop menu entry on real files in a temporary data home: the exact
// text, the quoting checked by the desktop's own tools, the states a file on
// disk can be in, the start-up refresh and prompt, and removal.

#include "menu_entry/menu_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_icon/app_icon.h"
#include "process/spawn.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using menu_entry::EntryState;
using menu_entry::MenuEntry;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::write_file;

std::string icon_bytes() {
  const auto png = app_icon::png();
  return std::string(reinterpret_cast<const char*>(png.data()), png.size());
}

// An executable that records the path it was started as.
void write_recording_script(const fs::path& path, const fs::path& record) {
  fs::create_directories(path.parent_path());
  write_file(path, "#!/bin/sh\nprintf '%s' \"$0\" > '" + record.string() + "'\n");
  ::chmod(path.c_str(), 0755);
}

TEST(DesktopFile, IsTheTenLinesForAPlainPath) {
  auto text = menu_entry::desktop_file("/home/sam/Apps/CartVale.AppImage");
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(*text,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=CartVale Beta\n"
            "Comment=A home for your games\n"
            "Exec=\"/home/sam/Apps/CartVale.AppImage\"\n"
            "TryExec=/home/sam/Apps/CartVale.AppImage\n"
            "Icon=cartvale\n"
            "Terminal=false\n"
            "Categories=Game;Emulator;\n"
            "X-CartVale-AppImage=true\n");
}

TEST(DesktopFile, QuotesEachSpecialCharacterAsTheDesktopReadsIt) {
  struct Case {
    const char* path;
    const char* exec;
    const char* try_exec;
  };
  const Case cases[] = {
      {"/a b/x", R"(Exec="/a b/x")", "TryExec=/a b/x"},
      {R"(/a"b)", R"(Exec="/a\\"b")", R"(TryExec=/a"b)"},
      {"/a`b", R"(Exec="/a\\`b")", "TryExec=/a`b"},
      {"/a$b", R"(Exec="/a\\$b")", "TryExec=/a$b"},
      {R"(/a\b)", R"(Exec="/a\\\\b")", R"(TryExec=/a\\b)"},
      {"/a%b", R"(Exec="/a%%b")", "TryExec=/a%b"},
  };
  for (const Case& c : cases) {
    auto text = menu_entry::desktop_file(c.path);
    ASSERT_TRUE(text) << c.path;
    EXPECT_NE(text->find(std::string("\n") + c.exec + "\n"), std::string::npos)
        << c.path << "\n" << *text;
    EXPECT_NE(text->find(std::string("\n") + c.try_exec + "\n"), std::string::npos)
        << c.path << "\n" << *text;
  }
}

TEST(DesktopFile, RefusesPathsNoLineCanCarry) {
  struct Case {
    std::string path;
    const char* message;
  };
  const Case cases[] = {
      {"/apps/\xff\xfe.AppImage", "the AppImage's path is not valid UTF-8"},
      {"/apps/a\nb.AppImage", "the AppImage's path contains a line break"},
      {"/apps/a\rb.AppImage", "the AppImage's path contains a line break"},
      {"/apps/a\tb.AppImage", "the AppImage's path contains a control character"},
      {"/apps/a\x01" "b.AppImage", "the AppImage's path contains a control character"},
      {"/apps/a\x1f" "b.AppImage", "the AppImage's path contains a control character"},
      {"/apps/a\x7f" "b.AppImage", "the AppImage's path contains a control character"},
  };
  for (const Case& c : cases) {
    auto text = menu_entry::desktop_file(c.path);
    ASSERT_FALSE(text) << c.message;
    EXPECT_EQ(text.error().kind, io::ErrorKind::InvalidInput);
    EXPECT_EQ(text.error().text(), c.message);
  }
}

// Every written file is valid to the desktop's validator, reads back as the
// running copy's entry, and (but for '%', which GLib's reader does not take
// doubled in the program) starts exactly that file.
TEST(DesktopFile, AwkwardPathsRoundTripThroughTheDesktopsTools) {
  struct Case {
    const char* folder;
    bool launch;
  };
  const Case cases[] = {
      {"plain", true},
      {"with spaces  in it", true},
      {"say \"hi\"", true},
      {"tick `date`", true},
      {"cost $HOME and ${X}", true},
      {"back\\slash \\\\ two", true},
      {"\u00e9t\u00e9 \u30b2\u30fc\u30e0", true},
      {"100% sure", false},
      {"all \" ` $ \\ of them", true},
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    const fs::path image = dir / c.folder / "CartVale.AppImage";
    const fs::path record = dir / "started";
    write_recording_script(image, record);
    const MenuEntry entry = MenuEntry::in(dir / "share");
    ASSERT_TRUE(menu_entry::write(entry, image)) << c.folder;

    EXPECT_EQ(read_file(entry.icon), icon_bytes());
    EXPECT_EQ(MenuEntry::state(entry.desktop_file, image), EntryState::Current) << c.folder;

    auto validated = process::run_capturing({"desktop-file-validate", entry.desktop_file.string()});
    ASSERT_TRUE(validated);
    EXPECT_EQ(validated->status, 0) << c.folder << ": " << validated->output;
    EXPECT_EQ(validated->output, "") << c.folder;

    if (!c.launch) continue;
    auto launched = process::run_capturing({"gio", "launch", entry.desktop_file.string()});
    ASSERT_TRUE(launched);
    EXPECT_TRUE(WIFEXITED(launched->status) && WEXITSTATUS(launched->status) == 0) << c.folder;
    // The program runs on its own after gio has returned.
    EXPECT_TRUE(test_support::wait_until([&] { return fs::exists(record); })) << c.folder;
    EXPECT_TRUE(test_support::wait_until([&] { return read_file(record) == image.string(); }))
        << c.folder << ": started as " << read_file(record);
  }
}

class EntryFiles : public ::testing::Test {
 protected:
  EntryFiles() {
    write_file(image, "image");
    write_file(other, "another image");
    fs::create_directories(entry.desktop_file.parent_path());
  }
  void put(const std::string& text) const { write_file(entry.desktop_file, text); }
  std::string ours_for(const fs::path& target) const {
    return *menu_entry::desktop_file(target);
  }

  test_support::TempDir dir;
  fs::path image = dir / "apps/CartVale.AppImage";
  fs::path other = dir / "elsewhere/CartVale.AppImage";
  MenuEntry entry = MenuEntry::in(dir / "share");
};

TEST_F(EntryFiles, TheStateOfWhatIsOnDisk) {
  const std::string marker = "X-CartVale-AppImage=true\n";
  struct Case {
    const char* what;
    std::optional<std::string> text;
    EntryState state;
  };
  const std::string spelled = dir.path().string() + "/apps//./CartVale.AppImage";
  const Case cases[] = {
      {"absent", std::nullopt, EntryState::Missing},
      {"not UTF-8", "[Desktop Entry]\n\xff\n" + marker, EntryState::Missing},
      {"no marker", "[Desktop Entry]\nTryExec=" + image.string() + "\n", EntryState::Foreign},
      {"marker with other text", "[Desktop Entry]\nX-CartVale-AppImage=true # no\n",
       EntryState::Foreign},
      {"ours", ours_for(image), EntryState::Current},
      {"indented marker", "[Desktop Entry]\nTryExec=" + image.string() + "\n \t" + marker,
       EntryState::Current},
      {"CRLF endings", "[Desktop Entry]\r\nTryExec=" + image.string() + "\r\n" +
                           "X-CartVale-AppImage=true\r\n",
       EntryState::Current},
      {"same file spelled differently", "TryExec=" + spelled + "\n" + marker, EntryState::Current},
      {"only an indented TryExec", " TryExec=" + image.string() + "\n" + marker,
       EntryState::Stale},
      {"no TryExec", "[Desktop Entry]\n" + marker, EntryState::Stale},
      {"target gone", ours_for(dir / "gone/CartVale.AppImage"), EntryState::Stale},
      {"target a folder", ours_for(dir / "apps"), EntryState::Stale},
      {"another copy", ours_for(other), EntryState::OtherCopy},
      {"the first TryExec counts", "TryExec=" + other.string() + "\nTryExec=" + image.string() +
                                       "\n" + marker,
       EntryState::OtherCopy},
  };
  for (const Case& c : cases) {
    fs::remove(entry.desktop_file);
    if (c.text) put(*c.text);
    EXPECT_EQ(MenuEntry::state(entry.desktop_file, image), c.state) << c.what;
  }
}

TEST_F(EntryFiles, TryExecEscapesAreUndoneOnlyForDoubledBackslashes) {
  const fs::path odd = dir / "odd\\name\\qCartVale.AppImage";
  write_file(odd, "image");
  // "\\q" is one backslash and q; "\q" stays a backslash and q.
  put("TryExec=" + (dir / "odd\\\\name\\qCartVale.AppImage").string() +
      "\nX-CartVale-AppImage=true\n");
  EXPECT_EQ(MenuEntry::state(entry.desktop_file, odd), EntryState::Current);
}

TEST(DataHome, OnlyAbsoluteValuesCount) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<fs::path> data_home;
  };
  const Case cases[] = {
      {"/x/share", "/home/u", fs::path("/x/share")},
      {"relative/share", "/home/u", fs::path("/home/u/.local/share")},
      {"", "/home/u", fs::path("/home/u/.local/share")},
      {std::nullopt, "/home/u", fs::path("/home/u/.local/share")},
      {"relative/share", "home/u", std::nullopt},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(menu_entry::data_home(), c.data_home)
        << c.xdg.value_or("(unset)") << " / " << c.home.value_or("(unset)");
  }
}

TEST(RunningAppImage, OnlyAnAbsolutePathToARegularFile) {
  test_support::TempDir dir;
  write_file(dir / "CartVale.AppImage", "image");
  write_file(dir / "\xff.AppImage", "image");
  fs::create_symlink(dir / "CartVale.AppImage", dir / "link");
  struct Case {
    std::optional<std::string> value;
    bool found;
  };
  const Case cases[] = {
      {(dir / "CartVale.AppImage").string(), true},
      {(dir / "link").string(), true},
      {(dir / "\xff.AppImage").string(), true},
      {"CartVale.AppImage", false},
      {"", false},
      {std::nullopt, false},
      {(dir / "missing.AppImage").string(), false},
      {dir.path().string(), false},
  };
  for (const Case& c : cases) {
    ScopedEnv appimage("APPIMAGE", c.value);
    auto found = menu_entry::running_appimage();
    EXPECT_EQ(found.has_value(), c.found) << c.value.value_or("(unset)");
    if (found) EXPECT_EQ(found->string(), *c.value);
  }
}

TEST_F(EntryFiles, AtStartUpAStaleOrOldEntryIsRewrittenAndOnlyMissingOrOtherPrompt) {
  std::string old_name = ours_for(image);
  old_name.replace(old_name.find("Name=CartVale Beta"), 18, "Name=CartVale");
  const std::string foreign = "[Desktop Entry]\nName=Mine\nExec=/bin/true\n";
  struct Case {
    const char* what;
    std::optional<std::string> text;
    bool declined;
    bool prompt;
    // The file afterwards: ours for this copy, or unchanged.
    bool rewritten;
  };
  const Case cases[] = {
      {"missing", std::nullopt, false, true, false},
      {"missing, declined", std::nullopt, true, false, false},
      {"moved image", ours_for(dir / "moved/CartVale.AppImage"), false, false, true},
      {"old name", old_name, false, false, true},
      {"current", ours_for(image), false, false, true},
      {"another copy", ours_for(other), false, true, false},
      {"another copy, declined", ours_for(other), true, false, false},
      {"someone else's", foreign, false, false, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "share");
    fs::create_directories(entry.desktop_file.parent_path());
    if (c.text) put(*c.text);
    const menu_entry::Startup found = menu_entry::start_up(dir / "share", image, c.declined);
    EXPECT_EQ(found.prompt, c.prompt) << c.what;
    EXPECT_FALSE(found.refresh_failure) << c.what;
    EXPECT_EQ(found.appimage, image);
    EXPECT_EQ(found.entry.desktop_file, entry.desktop_file);
    if (c.rewritten) {
      EXPECT_EQ(read_file(entry.desktop_file), ours_for(image)) << c.what;
    } else if (c.text) {
      EXPECT_EQ(read_file(entry.desktop_file), *c.text) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(entry.desktop_file)) << c.what << ": nothing is written unasked";
    }
  }
}

TEST_F(EntryFiles, AStaleEntryThatCannotBeRewrittenNeitherPromptsNorStopsStartUp) {
  put(ours_for(dir / "moved/CartVale.AppImage"));
  // The icon's folder cannot be made: a file holds its place.
  write_file(dir / "share/icons", "not a folder");
  const menu_entry::Startup found = menu_entry::start_up(dir / "share", image, false);
  ASSERT_TRUE(found.refresh_failure);
  EXPECT_FALSE(found.prompt);
  EXPECT_EQ(MenuEntry::state(entry.desktop_file, image), EntryState::Stale);
}

TEST_F(EntryFiles, RemovalTakesOnlyAFileWithTheMarker) {
  // Ours, with its icon.
  ASSERT_TRUE(menu_entry::write(entry, image));
  ASSERT_TRUE(menu_entry::remove(entry));
  EXPECT_FALSE(fs::exists(entry.desktop_file));
  EXPECT_FALSE(fs::exists(entry.icon));

  // Ours for another copy, the icon already deleted by the user.
  put(ours_for(other));
  EXPECT_TRUE(menu_entry::remove(entry));
  EXPECT_FALSE(fs::exists(entry.desktop_file));

  // Nothing there.
  EXPECT_TRUE(menu_entry::remove(entry));

  // Someone else's file and an icon beside it: both stay.
  put("[Desktop Entry]\nName=Mine\n");
  write_file(entry.icon, "their icon");
  EXPECT_TRUE(menu_entry::remove(entry));
  EXPECT_EQ(read_file(entry.desktop_file), "[Desktop Entry]\nName=Mine\n");
  EXPECT_EQ(read_file(entry.icon), "their icon");
}

TEST_F(EntryFiles, AnIconThatCannotBeDeletedIsAFailure) {
  put(ours_for(image));
  fs::create_directories(entry.icon / "inside");
  auto removed = menu_entry::remove(entry);
  ASSERT_FALSE(removed);
  EXPECT_FALSE(removed.error().text().empty());
}

}  // namespace
