/*
 * Exercises the file-search component: how criteria text becomes target folders, wildcard and
 * attribute matching, searches over real temporary trees, content matching in several encodings,
 * and the threaded mode. Each test gets its own empty folder from TestRoot, sets criteria through
 * TFindFile::Criteria(), assigns the callbacks it needs (OnFileMatch, OnFolderError,
 * OnFolderChange, OnLinkLeftOut, OnSearchBegin, OnSearchFinish) before Execute, and compares
 * sorted paths relative to that folder. The threaded tests install a headless dispatcher and a
 * recording prompter, so that main-thread calls can be pumped and error messages checked.
 */
#include "components/find_file.h"

#include <QString>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/main_thread.h"
#include "platform/prompter.h"

namespace {

namespace fs = std::filesystem;
using components::TContentSearchOption;
using components::TFileAttributeStatus;
using components::TFindFile;
using components::TFolderIgnore;

// Returns a fresh, empty folder named after the running test, below CONVERTER_TEST_TMP when it is
// set and otherwise below the system temp folder. Parameterized names contain '/', so
// "Lines/TargetPathsTest" with test "BuildsTargetsFromLocationAndPaths/0" becomes the single
// folder "Lines_TargetPathsTest.BuildsTargetsFromLocationAndPaths_0".
fs::path TestRoot() {
  const char* tmp = std::getenv("CONVERTER_TEST_TMP");
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  fs::path root = fs::path(tmp != nullptr ? tmp : fs::temp_directory_path().string()) / "find_file" / name;
  // Leftovers from an earlier run would otherwise show up as extra matches.
  fs::remove_all(root);
  fs::create_directories(root);
  return root;
}

// Creates the parent folders, so a test can name a nested path directly. Writing in binary mode
// keeps BOMs and UTF-16 bytes exactly as given. The default content is one byte.
void WriteFile(const fs::path& path, const std::string& bytes = "x") {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the file is complete before any
  // search reads it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a search and returns the matches as paths relative to root, sorted.
std::vector<std::string> Search(TFindFile& finder, const fs::path& root) {
  std::vector<std::string> found;
  finder.OnFileMatch = [&](const components::TFileDetails& d) {
    // Location already ends with '/', so plain concatenation gives the full path.
    found.push_back(fs::path(d.Location + d.Name).lexically_relative(root).string());
  };
  finder.Execute();
  // Sorting keeps the tests from depending on the order in which entries are reported.
  std::sort(found.begin(), found.end());
  return found;
}

using Names = std::vector<std::string>;

// ---- Target paths --------------------------------------------------------------------------

struct TTargetCase {
  const char* FileName;
  const char* Location;
  // Raw Paths lines, each of the same "levels>folder/mask" form as Location.
  std::vector<std::string> Paths;
  // Expected: one entry per target, "folder|mask,mask|subfolders|min|max".
  std::vector<std::string> Targets;
  // Lets gtest print the case by its Location in failure messages.
  friend void PrintTo(const TTargetCase& c, std::ostream* os) { *os << c.Location; }
};

class TargetPathsTest : public ::testing::TestWithParam<TTargetCase> {};

TEST_P(TargetPathsTest, BuildsTargetsFromLocationAndPaths) {
  components::TFileCriteria c;
  c.SetFileName(GetParam().FileName);
  c.SetLocation(GetParam().Location);
  c.SetPaths(GetParam().Paths);
  std::vector<std::string> got;
  // Flattens each target into one comparable string, so a whole case is checked with a single
  // EXPECT_EQ.
  for (const auto& t : c.TargetPaths()) {
    std::string masks;
    for (const auto& m : t.Masks) masks += (masks.empty() ? "" : ",") + m;
    got.push_back(t.Folder + "|" + masks + "|" + (t.Subfolders ? "sub" : "nosub") + "|" + std::to_string(t.MinLevel) +
                  "|" + std::to_string(t.MaxLevel));
  }
  EXPECT_EQ(got, GetParam().Targets);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TargetPathsTest,
    ::testing::Values(
        TTargetCase{"*.AVI;*.avi; ;*.mkv", "/m", {}, {"/m/|*.AVI,*.mkv|sub|0|0"}},
        TTargetCase{"", "/m/", {}, {"/m/|*.*|sub|0|0"}},
        TTargetCase{"*.avi", "2-3>/m", {}, {"/m/|*.avi|sub|2|3"}},
        TTargetCase{"*.avi", " 4 >/m", {}, {"/m/|*.avi|sub|0|4"}},
        TTargetCase{"*.avi", "x-y>/m", {}, {"/m/|*.avi|sub|0|0"}},
        TTargetCase{"*.avi", "</m;/n", {}, {"/m/|*.avi|nosub|0|0", "/n/|*.avi|sub|0|0"}},
        TTargetCase{"*.avi", "/m; /m/ ;", {}, {"/m/|*.avi|sub|0|0"}},
        TTargetCase{"*.avi", "/m", {"2>/m/*.mkv", "", "</n/"},
                    {"/m/|*.avi,*.mkv|sub|0|2", "/n/|*.*|nosub|0|0"}}));

// Expects the target list to be built lazily and cached: changing filters leaves it alone, while
// changing the file name rebuilds it.
TEST(TargetPathsCacheTest, FiltersKeepTheCacheOtherPropertiesRebuildIt) {
  components::TFileCriteria c;
  c.SetLocation("/m");
  // The address is only compared, never read, after later setters, because a rebuild may free it.
  const auto* first = &c.TargetPaths().front();
  c.SetFilters({"<*.tmp", "<*.TMP", ">*.x"});
  EXPECT_EQ(first, &c.TargetPaths().front());
  // "<*.TMP" is dropped as a case-insensitive duplicate of "<*.tmp", while ">*.x" stays because
  // its direction differs.
  EXPECT_EQ(c.Filters(), (Names{"<*.tmp", ">*.x"}));
  c.SetFileName("*.avi");
  EXPECT_EQ(c.TargetPaths().front().Masks, Names{"*.avi"});
}

// ---- Wildcards -----------------------------------------------------------------------------

struct TWildcardCase {
  const char* Name;
  const char* Mask;
  bool Match;
  // Shows the name and mask of the failing row in gtest output.
  friend void PrintTo(const TWildcardCase& c, std::ostream* os) { *os << c.Name << " ~ " << c.Mask; }
};

class WildcardTest : public ::testing::TestWithParam<TWildcardCase> {};

TEST_P(WildcardTest, MatchesTable) {
  EXPECT_EQ(components::WildcardMatch(GetParam().Name, GetParam().Mask), GetParam().Match)
      << GetParam().Name << " vs " << GetParam().Mask;
}

// Expected rules: the whole name must match, case-insensitively and also for non-ASCII letters
// ("ÄRGER" against "är"). '*' may match nothing and also spans '/'. '?' takes exactly one
// character, so "ac" fails "a*?c". An empty mask matches nothing, while "*" matches the empty
// name. "aaab" against "*aab" needs '*' to give back characters after a first wrong start.
INSTANTIATE_TEST_SUITE_P(
    Masks, WildcardTest,
    ::testing::Values(TWildcardCase{"clip.Avi", "*.avi", true}, TWildcardCase{"clip.avi.txt", "*.avi", false},
                      TWildcardCase{"aaab", "*aab", true}, TWildcardCase{"abc", "a*?c", true},
                      TWildcardCase{"ac", "a*?c", false}, TWildcardCase{"abc", "?b?", true},
                      TWildcardCase{"abcd", "?b?", false}, TWildcardCase{"a.c", "*.???", true},
                      TWildcardCase{"/x/README.", "*.", true}, TWildcardCase{"/x/a.b", "*.", false},
                      TWildcardCase{"", "*", true}, TWildcardCase{"x", "", false},
                      TWildcardCase{"ÄRGER.avi", "är*.AVI", true}, TWildcardCase{"/m/a.tmp", "*.tmp", true}));

// ---- Attribute masks -----------------------------------------------------------------------

TEST(AttributesCriteriaTest, StatusesMoveBitsBetweenMasksAndMatchAsDocumented) {
  // Default criteria keep out Hidden, System and Directory entries and leave Readonly
  // unconstrained.
  components::TAttributesCriteria a;
  EXPECT_EQ(a.UnsetMask(), components::faHidden | components::faSystem | components::faDirectory);
  EXPECT_EQ(a.Hidden(), TFileAttributeStatus::fsUnset);
  EXPECT_EQ(a.Readonly(), TFileAttributeStatus::fsIgnore);

  // Setting a status moves the bit from the unset mask into the set mask, and fsIgnore removes it
  // from both.
  a.SetHidden(TFileAttributeStatus::fsSet);
  EXPECT_EQ(a.Hidden(), TFileAttributeStatus::fsSet);
  EXPECT_EQ(a.SetMask(), components::faHidden);
  EXPECT_EQ(a.UnsetMask() & components::faHidden, 0u);
  a.SetHidden(TFileAttributeStatus::fsIgnore);
  EXPECT_EQ(a.SetMask(), 0u);

  a.Clear();
  // With two fsAnySet bits, either one is enough. The last check expects Hidden still to exclude a
  // file after Clear.
  a.SetReadonly(TFileAttributeStatus::fsAnySet);
  a.SetReparsePoint(TFileAttributeStatus::fsAnySet);
  EXPECT_TRUE(a.Matches(components::faReadonly));
  EXPECT_TRUE(a.Matches(components::faReparsePoint));
  EXPECT_FALSE(a.Matches(components::faNormal));
  EXPECT_FALSE(a.Matches(components::faReadonly | components::faHidden));

  a.Clear();
  // With fsAnyUnset, the file passes while at least one of those bits is missing, and fails when
  // all of them are present.
  a.SetReadonly(TFileAttributeStatus::fsAnyUnset);
  a.SetCompressed(TFileAttributeStatus::fsAnyUnset);
  EXPECT_TRUE(a.Matches(components::faReadonly));
  EXPECT_FALSE(a.Matches(components::faReadonly | components::faCompressed));
}

// ---- Searches over real trees --------------------------------------------------------------

TEST(FindFileTest, DefaultCriteriaSkipHiddenSystemAndFoldersAndDoNotEnterHiddenFolders) {
  // Dot-named entries count as hidden. By default "sub" is entered but not reported, ".secret" is
  // neither reported nor entered, and the named pipe is left out.
  const fs::path root = TestRoot();
  WriteFile(root / "a.avi");
  WriteFile(root / ".hidden.avi");
  WriteFile(root / "sub" / "b.avi");
  WriteFile(root / ".secret" / "c.avi");
  // A named pipe gives the search a non-regular file.
  ASSERT_EQ(::mkfifo((root / "pipe.avi").c_str(), 0600), 0);
  TFindFile finder;
  finder.Criteria().Files().SetLocation(root.string());
  EXPECT_EQ(Search(finder, root), (Names{"a.avi", "sub/b.avi"}));
  // Execute runs synchronously here, so the finder is idle once it returns.
  EXPECT_FALSE(finder.Busy());

  // With the defaults lifted, hidden entries, folders and the FIFO are reported and entered.
  finder.Criteria().Attributes().Clear();
  // These three calls are needed because Clear alone does not lift the hidden, system and folder
  // exclusions.
  finder.Criteria().Attributes().SetHidden(TFileAttributeStatus::fsIgnore);
  finder.Criteria().Attributes().SetSystem(TFileAttributeStatus::fsIgnore);
  finder.Criteria().Attributes().SetDirectory(TFileAttributeStatus::fsIgnore);
  EXPECT_EQ(Search(finder, root), (Names{".hidden.avi", ".secret", ".secret/c.avi", "a.avi", "pipe.avi", "sub",
                                         "sub/b.avi"}));
}

TEST(FindFileTest, ReportsEachFileOnceWithItsDetails) {
  const fs::path root = TestRoot();
  // Five bytes, so the reported Size must be 5.
  WriteFile(root / "clip.Avi", "12345");
  TFindFile finder;
  finder.Criteria().Files().SetLocation(root.string());
  // All three masks match "clip.Avi", and the test expects one report, not three.
  finder.Criteria().Files().SetFileName("*.AVI;*.avi;clip.*");
  std::vector<components::TFileDetails> found;
  finder.OnFileMatch = [&](const components::TFileDetails& d) { found.push_back(d); };
  finder.Execute();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Location, root.string() + "/");
  EXPECT_EQ(found[0].Name, "clip.Avi");
  EXPECT_EQ(found[0].Size, 5u);
  // A plain writable regular file carries only faNormal.
  EXPECT_EQ(found[0].Attributes, components::faNormal);
  const auto now = std::chrono::system_clock::now();
  // Local time lies within a day of UTC.
  const auto modifiedUtcGuess = std::chrono::sys_time<std::chrono::microseconds>(found[0].ModifiedTime.time_since_epoch());
  // The stored time is read as if it were UTC. 26 hours covers the widest zone offsets, up to 14
  // hours either way, with a margin.
  EXPECT_LT(std::chrono::abs(modifiedUtcGuess - std::chrono::time_point_cast<std::chrono::microseconds>(now)),
            std::chrono::hours(26));

  // Without the owner's write permission the file reads as Readonly.
  fs::permissions(root / "clip.Avi", fs::perms::owner_read | fs::perms::group_read);
  finder.Criteria().Attributes().SetReadonly(TFileAttributeStatus::fsSet);
  EXPECT_EQ(Search(finder, root), Names{"clip.Avi"});
  finder.Criteria().Attributes().SetReadonly(TFileAttributeStatus::fsUnset);
  // The same file is now excluded, showing that the Readonly status is read on each search.
  EXPECT_EQ(Search(finder, root), Names{});
}

// A folder that cannot be searched is reported with the system's reason, and the search goes on.
// (The test runs as root, who reads any folder whatever its mode: a missing target folder and a
// file where a folder is expected stand for folders that cannot be opened.)
TEST(FindFileTest, AFolderThatCannotBeSearchedIsReportedWithItsReason) {
  const fs::path root = TestRoot();
  WriteFile(root / "ok" / "a.avi");
  WriteFile(root / "plain");
  TFindFile finder;
  // Each Paths entry is a folder plus a mask. The first two folders cannot be opened, and the
  // third still has to be searched.
  finder.Criteria().Files().SetPaths({(root / "missing").string() + "/*.avi",
                                      (root / "plain").string() + "/*.avi",
                                      (root / "ok").string() + "/*.avi"});
  std::vector<std::string> errors;
  finder.OnFolderError = [&](const std::string& folder, const std::string& reason) {
    // Reasons are the system's error texts, and the folder comes with its trailing '/'. Errors are
    // expected in the order of the Paths list.
    errors.push_back(fs::path(folder).lexically_relative(root).string() + ": " + reason);
  };
  EXPECT_EQ(Search(finder, root), Names{"ok/a.avi"});
  EXPECT_EQ(errors, (Names{"missing/: No such file or directory", "plain/: Not a directory"}));
}

struct TLevelCase {
  // The prefix is a level range, such as "2-3>", or "<" for no subfolders.
  const char* Prefix;  // placed before the folder in Location
  Names Found;
  friend void PrintTo(const TLevelCase& c, std::ostream* os) { *os << c.Prefix; }
};

class FindFileLevelTest : public ::testing::TestWithParam<TLevelCase> {};

// Puts one .avi at each depth, with the root counting as level 1, so each prefix selects a visible
// set of depths.
TEST_P(FindFileLevelTest, SearchesTheLevelsOfTheTargetLine) {
  const fs::path root = TestRoot();
  WriteFile(root / "l1.avi");
  WriteFile(root / "d2" / "l2.avi");
  WriteFile(root / "d2" / "d3" / "l3.avi");
  WriteFile(root / "d2" / "d3" / "d4" / "l4.avi");
  TFindFile finder;
  finder.Criteria().Files().SetLocation(GetParam().Prefix + root.string());
  EXPECT_EQ(Search(finder, root), GetParam().Found);
}

// Worked cases: "2-3>" gives l2 and l3; "<" and "2>" stop at levels 1 and 2; ">" has no limit.
// "3-0>" starts at level 3, and the maximum 0 means no upper bound, so l3 and l4 are found.
INSTANTIATE_TEST_SUITE_P(
    Lines, FindFileLevelTest,
    ::testing::Values(TLevelCase{"2-3>", {"d2/d3/l3.avi", "d2/l2.avi"}}, TLevelCase{"<", {"l1.avi"}},
                      TLevelCase{"2>", {"d2/l2.avi", "l1.avi"}},
                      TLevelCase{">", {"d2/d3/d4/l4.avi", "d2/d3/l3.avi", "d2/l2.avi", "l1.avi"}},
                      TLevelCase{"3-0>", {"d2/d3/d4/l4.avi", "d2/d3/l3.avi"}}));

// Filters are tried against each name; the expected lists show what survives.
struct TFilterCase {
  Names Filters;
  Names Found;
  friend void PrintTo(const TFilterCase& c, std::ostream* os) {
    for (const auto& f : c.Filters) *os << f << " ";
  }
};

class FindFileFilterTest : public ::testing::TestWithParam<TFilterCase> {};

TEST_P(FindFileFilterTest, FiltersDecideInOrder) {
  const fs::path root = TestRoot();
  WriteFile(root / "a.tmp");
  WriteFile(root / "b.avi");
  WriteFile(root / "README");
  TFindFile finder;
  finder.Criteria().Files().SetLocation(root.string());
  finder.Criteria().Files().SetFilters(GetParam().Filters);
  EXPECT_EQ(Search(finder, root), GetParam().Found);
}

INSTANTIATE_TEST_SUITE_P(Filters, FindFileFilterTest,
                         ::testing::Values(TFilterCase{{}, {"README", "a.tmp", "b.avi"}},
                                           TFilterCase{{"<*.tmp"}, {"README", "b.avi"}},
                                           TFilterCase{{"*.tmp"}, {"README", "b.avi"}},
                                           TFilterCase{{">*.tmp", "<*.tmp"}, {"README", "a.tmp", "b.avi"}},
                                           TFilterCase{{"<*."}, {"a.tmp", "b.avi"}},
                                           TFilterCase{{">*b.avi", "<*"}, {"b.avi"}}));

struct TIgnoreCase {
  TFolderIgnore Ignore;
  Names Found;
  friend void PrintTo(const TIgnoreCase& c, std::ostream* os) { *os << "ignore " << static_cast<int>(c.Ignore); }
};

class FindFileIgnoreTest : public ::testing::TestWithParam<TIgnoreCase> {};

// OnFolderChange is called as each folder is entered, with an out-parameter that decides what is
// skipped there. Only folder x gets a non-default answer.
TEST_P(FindFileIgnoreTest, FolderChangeAnswerSkipsFilesOrSubfolders) {
  const fs::path root = TestRoot();
  WriteFile(root / "top.avi");
  WriteFile(root / "x" / "x.avi");
  WriteFile(root / "x" / "y" / "y.avi");
  TFindFile finder;
  finder.Criteria().Files().SetLocation(root.string());
  Names folders;
  finder.OnFolderChange = [&](const std::string& folder, TFolderIgnore& ignore) {
    folders.push_back(folder);
    // Folders are reported with a trailing '/', so the comparison adds one.
    if (folder == (root / "x").string() + "/") ignore = GetParam().Ignore;
  };
  EXPECT_EQ(Search(finder, root), GetParam().Found);
  EXPECT_EQ(folders.front(), root.string() + "/");
}

// fiJustThis skips x's own files but still enters y. fiJustSubfolders keeps x.avi and skips y.
// fiThisAndSubfolders skips both.
INSTANTIATE_TEST_SUITE_P(
    Answers, FindFileIgnoreTest,
    ::testing::Values(TIgnoreCase{TFolderIgnore::fiNone, {"top.avi", "x/x.avi", "x/y/y.avi"}},
                      TIgnoreCase{TFolderIgnore::fiJustThis, {"top.avi", "x/y/y.avi"}},
                      TIgnoreCase{TFolderIgnore::fiJustSubfolders, {"top.avi", "x/x.avi"}},
                      TIgnoreCase{TFolderIgnore::fiThisAndSubfolders, {"top.avi"}}));

// Both limits are inclusive and persist across searches: minimum 1 removes "empty", and adding
// maximum 3 keeps "three", which is exactly 3 bytes, and drops "ten".
TEST(FindFileTest, SizeLimits) {
  const fs::path root = TestRoot();
  WriteFile(root / "empty", "");
  WriteFile(root / "three", "abc");
  WriteFile(root / "ten", "0123456789");
  TFindFile finder;
  finder.Criteria().Files().SetLocation(root.string());
  finder.Criteria().Size().SetMin(1);
  EXPECT_EQ(Search(finder, root), (Names{"ten", "three"}));
  finder.Criteria().Size().SetMax(3);
  EXPECT_EQ(Search(finder, root), (Names{"three"}));
}

TEST(FindFileTest, TimeStampLimitsCompareOnlyThePartsTheyHave) {
  const fs::path root = TestRoot();
  WriteFile(root / "old.avi");
  // 2020-06-15 12:00:00 local time.
  std::tm tm{};
  tm.tm_year = 120;
  tm.tm_mon = 5;
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  // A value of -1 lets mktime decide whether summer time applies on that day.
  tm.tm_isdst = -1;
  const time_t when = std::mktime(&tm);
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  // Sets both the access and modification times of the file to that moment.
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "old.avi").c_str(), times, 0), 0);

  using namespace std::chrono;
  // Each case gives a limit that has only a date, only a time of day, or both. A missing part is
  // not compared. Equal values pass, so "before 12:00" and "before the same day" both find the
  // file, while "before 11:59 on that day" does not.
  const local_days day{year{2020} / June / 15};
  struct TCase {
    components::TDateTimeValue Value;
    bool Before;
    bool Found;
  } cases[] = {
      {{day, std::nullopt}, true, true},           {{day - days{1}, std::nullopt}, true, false},
      {{day, std::nullopt}, false, true},          {{day + days{1}, std::nullopt}, false, false},
      {{std::nullopt, hours{13}}, false, false},   {{std::nullopt, hours{11}}, false, true},
      {{std::nullopt, hours{12}}, true, true},     {{day, hours{11} + minutes{59}}, true, false},
      {{day, hours{12} + minutes{1}}, true, true},
  };
  for (const auto& c : cases) {
    // A new finder for each case, so a limit set in one case cannot carry over to the next.
    TFindFile finder;
    finder.Criteria().Files().SetLocation(root.string());
    if (c.Before)
      finder.Criteria().TimeStamp().SetModifiedBefore(c.Value);
    else
      finder.Criteria().TimeStamp().SetModifiedAfter(c.Value);
    // The case index in the message identifies the failing row.
    EXPECT_EQ(Search(finder, root).size(), c.Found ? 1u : 0u) << "case " << (&c - cases);
  }
}

// Builds a cycle, with b/loop pointing back to root, and a second name for b through alias.
TEST(FindFileTest, LinkCycleEndsAndLinkedFolderIsSearchedOnce) {
  const fs::path root = TestRoot();
  WriteFile(root / "a.avi");
  WriteFile(root / "b" / "c.avi");
  fs::create_directory_symlink(root, root / "b" / "loop");
  // alias points inside the searched folder, so it must never be reported as leaving it.
  fs::create_directory_symlink(root / "b", root / "alias");
  TFindFile finder;
  finder.Criteria().Files().SetLocation(root.string());
  finder.Criteria().Files().SetFileName("*.avi");
  Names leftOut;
  finder.OnLinkLeftOut = [&](const std::string& path, const std::string& reason) { leftOut.push_back(path + ": " + reason); };
  // Followed, as the criteria ask: each folder once, whatever the links leading to it.
  EXPECT_EQ(Search(finder, root), (Names{"a.avi", "alias/c.avi"}));

  // Unsetting ReparsePoint keeps the search out of linked folders; links that stay inside the
  // searched folder lead to nothing it does not meet under its own name, and are not named.
  finder.Criteria().Attributes().SetReparsePoint(TFileAttributeStatus::fsUnset);
  EXPECT_EQ(Search(finder, root), (Names{"a.avi", "b/c.avi"}));
  EXPECT_EQ(leftOut, Names{});
}

// A search kept out of links names, through OnLinkLeftOut, the links it would have taken that
// lead out of the searched folder or nowhere; one that follows links takes what they lead to.
struct TLinkCase {
  const char* Name;
  TFileAttributeStatus ReparsePoint;
  const char* Location;  // below the test's folder
  Names Found;           // relative to the test's folder
  // The search folder's canonical "outside" path is replaced by OUT, so expectations do not depend
  // on where the temp folder lives.
  Names LeftOut;         // "path: reason", paths relative to the test's folder, OUT the outside folder
};

// Used by gtest to name the case in failure messages.
void PrintTo(const TLinkCase& c, std::ostream* out) { *out << c.Name; }

class FindFileLinkTest : public ::testing::TestWithParam<TLinkCase> {};

// Sets up links that stay inside, links that lead out to a file and to a folder, and a dangling
// link. It also adds a link to the search folder itself, for searches that start through a link.
TEST_P(FindFileLinkTest, LinksLeadingOutAreNamedOrFollowedAsAsked) {
  const TLinkCase& c = GetParam();
  const fs::path root = TestRoot();
  const fs::path in = root / "in";
  WriteFile(in / "a.avi");
  WriteFile(in / "sub" / "b.avi");
  WriteFile(root / "outside" / "x.avi");
  WriteFile(root / "outside" / "dir" / "y.avi");
  fs::create_symlink(root / "outside" / "x.avi", in / "out.avi");
  fs::create_directory_symlink(root / "outside" / "dir", in / "outdir");
  fs::create_symlink(in / "a.avi", in / "inside.avi");
  fs::create_directory_symlink(in / "sub", in / "insidedir");
  fs::create_symlink(root / "nothing.avi", in / "gone.avi");
  fs::create_symlink(root / "outside" / "x.avi", in / ".hidden.avi");  // hidden: never named
  fs::create_symlink(root / "outside" / "x.avi", in / "notes.txt");    // not a match: never named
  fs::create_directory_symlink(in, root / "link-to-in");

  TFindFile finder;
  finder.Criteria().Files().SetLocation((root / c.Location).string());
  finder.Criteria().Files().SetFileName("*.avi");
  finder.Criteria().Attributes().SetReparsePoint(c.ReparsePoint);
  Names leftOut;
  finder.OnLinkLeftOut = [&](const std::string& path, const std::string& reason) {
    std::string line = fs::path(path).lexically_relative(root).string() + ": " + reason;
    // Reasons contain the resolved target, so the canonical path is used for the replacement.
    const std::string outside = fs::canonical(root / "outside").string();
    if (const size_t at = line.find(outside); at != std::string::npos) line.replace(at, outside.size(), "OUT");
    leftOut.push_back(line);
  };
  EXPECT_EQ(Search(finder, root), c.Found);
  // The order of OnLinkLeftOut calls is not relied upon.
  std::sort(leftOut.begin(), leftOut.end());
  EXPECT_EQ(leftOut, c.LeftOut);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, FindFileLinkTest, ::testing::Values(
    TLinkCase{"KeptOut", TFileAttributeStatus::fsUnset, "in",
              {"in/a.avi", "in/sub/b.avi"},
              {"in/gone.avi: a link that leads nowhere (No such file or directory)",
               "in/out.avi: a link that leads out of the searched folder, to OUT/x.avi",
               "in/outdir: a link that leads out of the searched folder, to OUT/dir"}},
    // The searched folder itself may be reached through a link: inside is inside its target.
    TLinkCase{"KeptOutBelowALinkedFolder", TFileAttributeStatus::fsUnset, "link-to-in",
              {"link-to-in/a.avi", "link-to-in/sub/b.avi"},
              {"link-to-in/gone.avi: a link that leads nowhere (No such file or directory)",
               "link-to-in/out.avi: a link that leads out of the searched folder, to OUT/x.avi",
               "link-to-in/outdir: a link that leads out of the searched folder, to OUT/dir"}},
    TLinkCase{"Followed", TFileAttributeStatus::fsIgnore, "in",
              {"in/a.avi", "in/gone.avi", "in/inside.avi", "in/insidedir/b.avi", "in/out.avi", "in/outdir/y.avi"},
              {}}),
    [](const auto& info) { return std::string(info.param.Name); });
// clang-format on

TEST(FindFileTest, AbortFromAHandlerStopsTheSearch) {
  const fs::path root = TestRoot();
  for (int i = 0; i < 5; ++i) WriteFile(root / ("f" + std::to_string(i)));
  TFindFile finder;
  finder.Criteria().Files().SetLocation(root.string());
  int matches = 0;
  int finishes = 0;
  finder.OnFileMatch = [&](const components::TFileDetails&) {
    ++matches;
    finder.Abort();
  };
  finder.OnSearchFinish = [&] { ++finishes; };
  finder.Execute();
  EXPECT_EQ(matches, 1);
  EXPECT_EQ(finishes, 1);
  EXPECT_TRUE(finder.Aborted());
  EXPECT_FALSE(finder.Busy());
  // Abort called while idle must not cancel the next run, which finds all five files: 1 + 5 = 6
  // matches.
  finder.Abort();  // idle: no effect on the next run
  finder.OnFileMatch = [&](const components::TFileDetails&) { ++matches; };
  finder.Execute();
  EXPECT_FALSE(finder.Aborted());
  EXPECT_EQ(matches, 6);
}

// An exception from a handler leaves Execute, but OnSearchFinish has already run and the finder is
// idle again.
TEST(FindFileTest, HandlerExceptionEndsTheSearchAndReachesTheCaller) {
  const fs::path root = TestRoot();
  WriteFile(root / "a");
  TFindFile finder;
  finder.Criteria().Files().SetLocation(root.string());
  bool finished = false;
  finder.OnSearchFinish = [&] { finished = true; };
  finder.OnFileMatch = [](const components::TFileDetails&) { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(finder.Execute(), std::runtime_error);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(finder.Busy());
}

// ---- Content ------------------------------------------------------------------------------

std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
  for (char16_t u : text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

struct TContentCase {
  const char* Label;
  std::string Bytes;
  std::string Phrase;
  components::TContentSearchOptions Options;
  bool Match;
};

TEST(ContentCriteriaTest, FindsThePhraseInEveryEncoding) {
  const fs::path root = TestRoot();
  // The long filler puts the phrase far from the file start, so these cases check that a match
  // there is still found and that a whole-word check there still sees the y's that follow.
  const std::string farAway(61438, 'x');
  // Matching folds case by default. UTF-16 files are decoded before matching, so "KÖLN" finds
  // "Köln". A letter such as 'ä' or 'y' next to the phrase blocks a whole-word match. "cats cat"
  // succeeds on the second occurrence, and "aaab" needs a restart after a partial match. csoNegate
  // inverts the result, and an empty file never matches.
  const TContentCase cases[] = {
      {"plain", "a black Cat sat", "cat", {}, true},
      {"plain case-sensitive", "a black Cat sat", "cat", {TContentSearchOption::csoCaseSensitive}, false},
      {"utf8 bom", "\xEF\xBB\xBFZürich ÄRGER", "ärger", {}, false},  // byte-wise folding is ASCII only
      {"utf8 bom ascii", "\xEF\xBB\xBF""big DOG", "dog", {}, true},
      {"utf16 le", Utf16(u"Grüße aus Köln", false), "KÖLN", {}, true},
      {"utf16 be", Utf16(u"Grüße aus Köln", true), "köln", {}, true},
      {"utf16 be whole word", Utf16(u"concatenate", true), "cat", {TContentSearchOption::csoWholeWord}, false},
      {"whole word inside", "concatenate", "cat", {TContentSearchOption::csoWholeWord}, false},
      {"whole word alone", "the cat.", "cat", {TContentSearchOption::csoWholeWord}, true},
      {"whole word at edges", "cat", "cat", {TContentSearchOption::csoWholeWord}, true},
      {"whole word second try", "cats cat", "cat", {TContentSearchOption::csoWholeWord}, true},
      {"whole word after umlaut", "äcat", "cat", {TContentSearchOption::csoWholeWord}, false},
      {"overlapping start", "aaab", "aab", {}, true},
      {"across blocks", farAway + "needle", "needle", {}, true},
      {"across blocks whole word", farAway + " cat" + std::string(10, 'y'), "cat",
       {TContentSearchOption::csoWholeWord}, false},
      {"negate absent", "nothing here", "cat", {TContentSearchOption::csoNegate}, true},
      {"negate present", "cat", "cat", {TContentSearchOption::csoNegate}, false},
      {"empty file", "", "cat", {}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case writes its own numbered file.
    const fs::path file = root / ("f" + std::to_string(n++));
    WriteFile(file, c.Bytes);
    components::TContentCriteria criteria;
    criteria.SetPhrase(c.Phrase);
    criteria.SetOptions(c.Options);
    EXPECT_EQ(criteria.Matches(file.string()), c.Match) << c.Label;
  }
}

// A file that cannot be read fails even with csoNegate, and a folder fails too. With no phrase the
// content criterion is not applied and passes.
TEST(ContentCriteriaTest, UnreadableFileNeverMatchesEvenNegated) {
  const fs::path root = TestRoot();
  fs::create_symlink(root / "missing", root / "dangling");
  components::TContentCriteria criteria;
  criteria.SetPhrase("cat");
  criteria.SetOptions({TContentSearchOption::csoNegate});
  EXPECT_FALSE(criteria.Matches((root / "dangling").string()));
  EXPECT_FALSE(criteria.Matches(root.string()));  // a folder
  criteria.SetPhrase("");
  EXPECT_TRUE(criteria.Matches((root / "dangling").string()));  // no phrase: not used
}

// Through the finder, the phrase matches case-insensitively but only as a whole word, so
// "concatenate" is left out.
TEST(FindFileTest, ContentCriterionFiltersMatches) {
  const fs::path root = TestRoot();
  WriteFile(root / "yes.txt", "the cat");
  WriteFile(root / "no.txt", "concatenate");
  TFindFile finder;
  finder.Criteria().Files().SetLocation(root.string());
  finder.Criteria().Content().SetPhrase("CAT");
  finder.Criteria().Content().SetOptions({TContentSearchOption::csoWholeWord});
  EXPECT_EQ(Search(finder, root), (Names{"yes.txt"}));
}

// ---- Threaded mode -----------------------------------------------------------------------

class TRecordingPrompter : public platform::IPrompter {
 public:
  void Message(QWidget*, platform::TPromptIcon icon, const QString& caption, const QString& text) override {
    // Stored as "caption: text", the form the threaded tests compare.
    Messages.push_back(caption.toStdString() + ": " + text.toStdString());
  }
  bool Question(QWidget*, platform::TPromptIcon, const QString&, const QString&) override { return false; }
  void Beep(bool) override {}
  std::vector<std::string> Messages;
};

class FindFileThreadedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown removes the prompter again, so no later test writes into this destroyed fixture.
    platform::SetPrompter(&FPrompter);
    FRoot = TestRoot();
    for (int i = 0; i < 3; ++i) WriteFile(FRoot / ("d" + std::to_string(i)) / "clip.avi");
  }
  void TearDown() override { platform::SetPrompter(nullptr); }

  platform::THeadlessDispatcher FDispatcher;
  // Declared after the dispatcher, so the guard is destroyed first and never outlives it.
  platform::TDispatcherGuard FGuard{&FDispatcher};
  TRecordingPrompter FPrompter;
  fs::path FRoot;
};

// In threaded mode Execute returns at once. OnSearchBegin and OnSearchFinish run on the main
// thread and matches run on the search thread.
TEST_F(FindFileThreadedTest, MatchesFireOnTheSearchThreadAndTheFinishOnTheMainThread) {
  TFindFile finder;
  finder.SetThreaded(true);
  finder.SetThreadPriority(components::TThreadPriority::tpLower);
  finder.Criteria().Files().SetLocation(FRoot.string());
  const auto mainId = std::this_thread::get_id();
  std::atomic<int> matches{0};
  std::atomic<bool> offMain{true};
  std::atomic<int> mainCalls{0};
  std::thread::id finishedOn;
  bool beganOnMain = false;
  finder.OnSearchBegin = [&] { beganOnMain = std::this_thread::get_id() == mainId; };
  finder.OnFileMatch = [&](const components::TFileDetails&) {
    if (std::this_thread::get_id() == mainId) offMain = false;
    ++matches;
    // What a window's handler does: hand the row to the main thread and wait.
    platform::CallInMainThread([&] { ++mainCalls; });
  };
  finder.OnSearchFinish = [&] { finishedOn = std::this_thread::get_id(); };
  finder.Execute();
  EXPECT_TRUE(finder.Busy());
  // A second Execute while busy must not start another run, so matches stays 3 rather than 6.
  finder.Execute();  // ignored while busy
  platform::WaitInMainThread([&] { return !finder.Busy(); });
  EXPECT_TRUE(beganOnMain);
  EXPECT_EQ(matches, 3);
  EXPECT_EQ(mainCalls, 3);
  EXPECT_TRUE(offMain);
  EXPECT_EQ(finishedOn, mainId);
  EXPECT_TRUE(FPrompter.Messages.empty());
}

TEST_F(FindFileThreadedTest, ExceptionOnTheSearchThreadIsShownAndTheSearchStillFinishes) {
  TFindFile finder;
  finder.SetThreaded(true);
  finder.Criteria().Files().SetLocation(FRoot.string());
  bool finished = false;
  finder.OnFileMatch = [](const components::TFileDetails&) { throw std::runtime_error("disk on fire"); };
  finder.OnSearchFinish = [&] { finished = true; };
  finder.Execute();
  platform::WaitInMainThread([&] { return !finder.Busy(); });
  EXPECT_TRUE(finished);
  // The exception is shown through the prompter instead of being lost with the thread, and the
  // finish still follows.
  EXPECT_EQ(FPrompter.Messages, Names{"Error: disk on fire"});
}

// The handler spins until released, so Abort happens while a match is in progress.
TEST_F(FindFileThreadedTest, AbortAndDestructionWhileSearchingEndQuietly) {
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  bool finished = false;
  {
    TFindFile finder;
    finder.SetThreaded(true);
    finder.Criteria().Files().SetLocation(FRoot.string());
    finder.OnFileMatch = [&](const components::TFileDetails&) {
      entered = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    finder.OnSearchFinish = [&] { finished = true; };
    finder.Execute();
    platform::WaitInMainThread([&] { return entered.load(); });
    finder.Abort();
    EXPECT_TRUE(finder.Aborted());
    // Released only after Abort, so the handler returns into a search that is already aborted.
    release = true;
  }  // the destructor waits for the thread
  // Runs the queued finish notification after the finder has been destroyed; it must not call the
  // gone finder's handler.
  platform::ProcessMessages();  // the queued end finds the finder gone
  EXPECT_FALSE(finished);
}

// No dispatcher is installed here, so both the match and the finish run on the search thread. The
// second run shows the finder can be reused, bringing both counts to 2.
TEST(FindFileNoDispatcherTest, ThreadedSearchWithoutDispatcherFinishesOnTheSearchThread) {
  const fs::path root = TestRoot();
  WriteFile(root / "a.avi");
  TFindFile finder;
  finder.SetThreaded(true);
  finder.Criteria().Files().SetLocation(root.string());
  std::atomic<int> matches{0};
  std::atomic<int> finishes{0};
  finder.OnFileMatch = [&](const components::TFileDetails&) { ++matches; };
  finder.OnSearchFinish = [&] { ++finishes; };
  for (int run = 1; run <= 2; ++run) {
    finder.Execute();
    // Busy() is the finder's own, and it tells no one outside when it ends: with no main thread
    // to pump, this wait can only look again every few milliseconds.
    platform::WaitInMainThread([&] { return !finder.Busy(); });
    EXPECT_EQ(matches, run);
    EXPECT_EQ(finishes, run);
  }
}

}  // namespace
