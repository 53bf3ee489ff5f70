// The shared shell routines and the browser's, selection list's and path list's smaller faces:
// path to list, link targets, entry lookup, property texts, owner windows, the menu of items on
// several volumes, a popup's OnPopup, the collapsing and splitting of ticked folders, the path
// list's hooks and the UTF-16 list builder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <cerrno>
#include <memory>
#include <unistd.h>

#include "pool_home.h"
#include "shell/nav_item_id_list.h"
#include "shell/nav_menu_item.h"
#include "shell/nav_path_list.h"
#include "shell/nav_selection_list.h"
#include "shell/shell_browser.h"
#include "shell/shell_data.h"
#include "shell/thread_pool.h"

namespace {

using shell::TShellBrowser;

class ShellMembersTest : public testing_support::PoolHomeTest {
 protected:
  void SetUp() override {
    PoolHomeTest::SetUp();
    // Tree sits under the fixture's Root, and mkpath creates Tree and its folder subfolder in one
    // call.
    Tree = Root + QStringLiteral("/tree");
    QDir().mkpath(Tree + QStringLiteral("/folder"));
    // Both files hold the same five bytes, so every size a test reads from them is 5.
    for (const char* name : {"a.mkv", "b.txt"}) testing_support::WriteText(Tree + '/' + name, "12345");
  }
  void TearDown() override {
    // The runner is static and one test installs a lambda that captures its own locals by
    // reference, so it is reset here before those locals are gone and before any later test can
    // reach it.
    TShellBrowser::SetContextMenuRunner({});
    PoolHomeTest::TearDown();
  }
  static bool Link(const QString& target, const QString& name) {
    // The target is stored exactly as given, so a relative target is resolved from the link's own
    // folder; the call is true only when symlink returns 0, which fails if the name already
    // exists.
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()) == 0;
  }

  QString Tree;
};

// --- item ID lists and support routines ---

TEST_F(ShellMembersTest, PathToIdListTakesRelativePathsInTheFolder) {
  // This list serves as the base folder for the cases whose InFolder is true; a relative path
  // given with a null folder has nothing to be read against.
  const shell::INavItemIdList folder = shell::TNavItemIdList::CreateFromPath(Tree);
  ASSERT_TRUE(folder);
  struct {
    QString Path;
    bool InFolder;
    QString Expected;  // the list's path; "-" for none
  } cases[] = {
      {QString(), false, QString()},  // Computer: a list without a path
      {Tree + QStringLiteral("/a.mkv"), false, Tree + QStringLiteral("/a.mkv")},
      {QStringLiteral("b.txt"), true, Tree + QStringLiteral("/b.txt")},
      {QStringLiteral("folder/../a.mkv"), true, Tree + QStringLiteral("/a.mkv")},
      {QStringLiteral("b.txt"), false, QStringLiteral("-")},  // relative without a folder
      {Tree + QStringLiteral("/gone"), false, QStringLiteral("-")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path.toStdString());
    // errno is cleared before each call so that the ENOENT check below reflects this call and not
    // an earlier case.
    errno = 0;
    const shell::INavItemIdList list = shell::NavPathToIdList(c.InFolder ? folder : nullptr, c.Path);
    if (c.Expected == QLatin1String("-")) {
      EXPECT_TRUE(shell::NavIsEmpty(list));
      EXPECT_EQ(errno, ENOENT);
      continue;
    }
    // A relative path is joined to the folder and normalised, so "folder/../a.mkv" comes out as
    // Tree/a.mkv.
    ASSERT_FALSE(shell::NavIsEmpty(list));
    EXPECT_EQ(list->GetPath(), c.Expected);
  }
  // An empty path with no folder gives the Computer list, which is the drives special folder
  // rather than a list with a path.
  EXPECT_TRUE(shell::NavPathToIdList(nullptr, QString())->IsSpecialFolder(shell::TNavShellFolder::SF_DRIVES));
}

TEST_F(ShellMembersTest, ResolveLinkPathFollowsSymbolicAndDesktopLinks) {
  const QString links = Root + QStringLiteral("/links");
  QDir().mkpath(links);
  // The relative target "../tree/a.mkv" is read from the links folder, which sits beside tree
  // under Root, so it resolves to Tree/a.mkv.
  ASSERT_TRUE(Link(QStringLiteral("../tree/a.mkv"), links + QStringLiteral("/relative")));
  ASSERT_TRUE(Link(Tree + QStringLiteral("/folder"), links + QStringLiteral("/absolute")));
  ASSERT_TRUE(Link(Tree + QStringLiteral("/gone"), links + QStringLiteral("/broken")));
  // The file URL holds %20, and the expected target has a space, so the URL is decoded; the web
  // link and the Application entry both resolve to nothing.
  testing_support::WriteText(links + QStringLiteral("/file.desktop"),
                             "[Desktop Entry]\nType=Link\nName=A\nURL=file://" + QFile::encodeName(Tree) +
                                 "/b%20c.txt\n");
  testing_support::WriteText(links + QStringLiteral("/web.desktop"),
                             "[Desktop Entry]\nType=Link\nURL=https://example.org/\n");
  testing_support::WriteText(links + QStringLiteral("/app.desktop"),
                             "[Desktop Entry]\nType=Application\nURL=file:///etc/passwd\n");
  struct {
    const char* Name;
    QString Expected;
  } cases[] = {
      {"relative", Tree + QStringLiteral("/a.mkv")},
      {"absolute", Tree + QStringLiteral("/folder")},
      {"broken", Tree + QStringLiteral("/gone")},  // where it points, whether or not that exists
      {"file.desktop", Tree + QStringLiteral("/b c.txt")},
      {"web.desktop", QString()},
      {"app.desktop", QString()},
      {"missing", QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(shell::NavResolveLinkPath(links + '/' + QLatin1String(c.Name)), c.Expected);
  }
  // A plain file is not a link and gives an empty path, the same as a name that does not exist.
  EXPECT_EQ(shell::NavResolveLinkPath(Tree + QStringLiteral("/a.mkv")), QString());  // not a link
  EXPECT_EQ(shell::NavResolveLinkPath(QString()), QString());
}

TEST_F(ShellMembersTest, LongPathNameAndFindFirstFile) {
  struct {
    QString Path;
    QString Long;
  } names[] = {{QStringLiteral("/a/b/"), QStringLiteral("/a/b")},
               {QStringLiteral("/a//"), QStringLiteral("/a")},
               {QStringLiteral("/"), QStringLiteral("/")},
               {QStringLiteral("rel/"), QStringLiteral("rel/")},
               {QString(), QString()}};
  // Trailing slashes are stripped, including repeated ones, as "/a//" becomes "/a"; the root stays
  // "/" and the relative "rel/" is left as it is.
  for (const auto& n : names) EXPECT_EQ(shell::NavLongPathName(n.Path), n.Long) << n.Path.toStdString();

  // The broken link is found under its own name as a non-folder entry, while the missing path it
  // points to is not found.
  ASSERT_TRUE(Link(Tree + QStringLiteral("/gone"), Tree + QStringLiteral("/broken")));
  struct {
    QString Path;
    bool Found;
    QString Name;
    bool Folder;
  } cases[] = {{Tree + QStringLiteral("/a.mkv"), true, QStringLiteral("a.mkv"), false},
               {Tree + QStringLiteral("/folder/"), true, QStringLiteral("folder"), true},
               {Tree + QStringLiteral("/broken"), true, QStringLiteral("broken"), false},
               {Tree + QStringLiteral("/gone"), false, QString(), false},
               {QString(), false, QString(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path.toStdString());
    // A fresh record is used for each case, so a miss is checked against an empty name and a false
    // folder flag that no earlier case filled.
    shell::TNavFindData data;
    EXPECT_EQ(shell::NavFindFirstFile(c.Path, data), c.Found);
    EXPECT_EQ(data.FileName, c.Name);
    EXPECT_EQ(data.Info.IsFolder, c.Folder);
  }
}

TEST_F(ShellMembersTest, PropertyDisplayTextFormatsByKey) {
  namespace k = shell::navkey;
  const QDateTime when(QDate(2018, 10, 25), QTime(14, 5, 9));
  QString date;
  // The expected date text is taken from FormatDetailValue and not written out here, so the case
  // does not depend on one date format; the assert below keeps that case from comparing empty with
  // empty.
  TShellBrowser::FormatDetailValue(when, k::DateModified, date);
  struct {
    const char* Name;
    QVariant Value;
    shell::TNavPropertyKey Key;
    QString Expected;
  } cases[] = {
      {"Attributes", QVariant(0x1u | 0x10u | 0x400u), k::Attributes, QStringLiteral("RDL")},
      {"Size", QVariant(qint64(2048)), k::Size, shell::FormatSizeText(true, 2048)},
      {"Capacity", QVariant(qint64(5000000)), k::Capacity, shell::FormatSizeText(false, 5000000)},
      {"Date", QVariant(when), k::DateModified, date},
      {"OtherKeyPlainText", QVariant(42), shell::TNavPropertyKey{QUuid(), 99}, QStringLiteral("42")},
      {"Empty", QVariant(), k::Size, QString()},
  };
  ASSERT_FALSE(date.isEmpty());
  for (const auto& c : cases) EXPECT_EQ(shell::NavPropertyDisplayText(c.Value, c.Key), c.Expected) << c.Name;
}

// --- the browser ---

TEST_F(ShellMembersTest, OwnerWindowIsTheOwnersWindowUnlessNothingIsToBeShown) {
  QMainWindow window;
  auto* inner = new QWidget(&window);
  window.setCentralWidget(inner);
  // The owned browser's parent is the inner widget, yet it reports the QMainWindow, which is the
  // top-level window that holds that widget.
  TShellBrowser owned(inner);
  TShellBrowser loose;
  struct {
    const char* Name;
    TShellBrowser* Browser;
    bool ShowErrors;
    bool ForUi;
    QWidget* Expected;
  } cases[] = {
      {"OwnedForUi", &owned, false, true, &window},
      {"OwnedQuiet", &owned, false, false, nullptr},
      {"OwnedShowingErrors", &owned, true, false, &window},
      {"LooseQuiet", &loose, false, false, nullptr},
  };
  for (const auto& c : cases) {
    // The same owned browser serves three cases, so the flag is set before every call, and the
    // earlier cases' settings do not carry over.
    c.Browser->SetShowErrorMessages(c.ShowErrors);
    EXPECT_EQ(c.Browser->GetOwnerWindow(c.ForUi), c.Expected) << c.Name;
  }
}

// The verbs are read from each action's data, not from its text; a null menu, as from a failed
// qobject_cast, gives an empty list rather than a crash.
QStringList VerbsOf(const QMenu* menu) {
  QStringList verbs;
  if (menu != nullptr)
    for (QAction* action : menu->actions()) verbs << action->data().toString();
  return verbs;
}

TEST_F(ShellMembersTest, MultiObjectMenuDropsWhatIsGoneAndOffersNoRenameOrPaste) {
  // Volume is another volume in the fixture's pool home, which makes the two-volume selection
  // below possible.
  const QString other = Volume + QStringLiteral("/c.mkv");  // on another volume
  testing_support::WriteText(other, "x");
  // A file is put on the clipboard, so a missing paste entry comes from the multi-object menu and
  // not from an empty clipboard.
  QApplication::clipboard()->setMimeData(shell::GetDropFiles({Tree + QStringLiteral("/b.txt")}).release());
  TShellBrowser browser;
  // A rename handler is set so that rename can be offered at all, and the same-volume menu below
  // shows that it is.
  browser.OnRename = [](TShellBrowser&) {};
  browser.SetFolder(Tree);
  // With no multi-objects set there is nothing to build a menu for, so the result is null.
  EXPECT_EQ(browser.GetMultiObjectContextMenu(), nullptr);  // nothing to show it for
  browser.MultiObjects() = {QStringLiteral("folder"), QStringLiteral("a.mkv"), QStringLiteral("gone.mkv")};
  // The unique_ptr takes ownership of the returned object and deletes it at the end of the full
  // expression, after VerbsOf has read it.
  const QStringList sameVolume = VerbsOf(qobject_cast<QMenu*>(
      std::unique_ptr<QObject>(browser.GetUIObjectOf(shell::TNavUIObject::ContextMenu)).get()));
  EXPECT_TRUE(sameVolume.contains(QStringLiteral("rename")));

  // The three names are set again, including the missing gone.mkv, so the multi-object menu starts
  // from the same selection.
  browser.MultiObjects() = {QStringLiteral("folder"), QStringLiteral("a.mkv"), QStringLiteral("gone.mkv")};
  const std::unique_ptr<QMenu> menu = browser.GetMultiObjectContextMenu();
  ASSERT_NE(menu, nullptr);
  // The missing name is dropped from the browser's own multi-object list, not only from the menu.
  EXPECT_EQ(browser.MultiObjects(), QStringList({"folder", "a.mkv"}));
  const QStringList verbs = VerbsOf(menu.get());
  EXPECT_TRUE(verbs.contains(QStringLiteral("open")));
  EXPECT_TRUE(verbs.contains(QStringLiteral("delete")));
  EXPECT_FALSE(verbs.contains(QStringLiteral("rename")));
  EXPECT_FALSE(verbs.contains(QStringLiteral("paste")));

  // Items on two volumes get that menu from GetUIObjectOf too.
  browser.MultiObjects() = {Tree + QStringLiteral("/a.mkv"), other};
  const QStringList across = VerbsOf(qobject_cast<QMenu*>(
      std::unique_ptr<QObject>(browser.GetUIObjectOf(shell::TNavUIObject::ContextMenu)).get()));
  EXPECT_TRUE(across.contains(QStringLiteral("copy")));
  EXPECT_FALSE(across.contains(QStringLiteral("rename")));
  QApplication::clipboard()->clear();
}

TEST_F(ShellMembersTest, PopupPreparesItsEntriesBeforeTheyAreMerged) {
  TShellBrowser browser;
  browser.SetFolder(Tree);
  // Locating a.mkv gives the merged menu an object to be built for.
  browser.LocateObject(QStringLiteral("a.mkv"));
  shell::TNavPopupMenu own;
  QAction* mine = own.addAction(QStringLiteral("Mine"));
  // The entry starts disabled and only OnPopup enables it, so finding it enabled in the runner
  // proves OnPopup ran before the menu was shown.
  mine->setEnabled(false);
  int popups = 0;
  own.OnPopup = [&](shell::TNavPopupMenu& menu) {
    ++popups;
    EXPECT_EQ(&menu, &own);
    mine->setEnabled(true);  // prepared for this object
  };
  bool copyEnabled = false;
  // The runner stands in for showing the menu: it records the entry's state and returns nullptr,
  // as if nothing was picked.
  TShellBrowser::SetContextMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
    for (QAction* action : menu.actions())
      if (action->text() == QLatin1String("Mine")) copyEnabled = action->isEnabled();
    return nullptr;
  });
  QString command;
  browser.ShowMergedContextMenu(QPoint(), &own, command);
  EXPECT_EQ(popups, 1);
  EXPECT_TRUE(copyEnabled);
}

// --- the selection list ---

class SelectionMembersTest : public ShellMembersTest {
 protected:
  void SetUp() override {
    ShellMembersTest::SetUp();
    F = Root + QStringLiteral("/f");
    // For "sub/d", mkpath creates sub first; the other names' parent is F itself.
    for (const char* name : {"a", "b", "c", "sub/d"}) {
      QDir().mkpath(QFileInfo(F + '/' + name).absolutePath());
      testing_support::WriteText(F + '/' + name, "x");
    }
    List.SetCalculateTotals(false);
  }
  QStringList Entries() const {
    QStringList entries;
    for (const QString& path : List.Paths()) entries << path.mid(F.size() + 1);
    return entries;
  }
  QString F;
  shell::TNavSelectionList List;
};

TEST_F(SelectionMembersTest, CollapseUpwardsTicksTheFolderOnceEverythingBesideIsTicked) {
  List.Add(F + QStringLiteral("/a"));
  List.Add(F + QStringLiteral("/b"));
  List.Add(F + QStringLiteral("/sub"));
  EXPECT_EQ(Entries(), QStringList({"a", "b", "sub/*"}));
  EXPECT_EQ(List.CollapseUpwards(F + QStringLiteral("/a")), QString());  // c is not ticked
  EXPECT_EQ(Entries(), QStringList({"a", "b", "sub/*"}));
  ASSERT_TRUE(QFile::remove(F + QStringLiteral("/c")));
  EXPECT_EQ(List.CollapseUpwards(F + QStringLiteral("/a")), F);
  EXPECT_EQ(List.Paths(), QStringList({F + QStringLiteral("/*")}));
}

TEST_F(SelectionMembersTest, ExpandAncestorEntryKeepsEverythingButThePath) {
  List.Add(F);
  ASSERT_EQ(List.Paths(), QStringList({F + QStringLiteral("/*")}));
  EXPECT_FALSE(List.ExpandAncestorEntry(Root + QStringLiteral("/tree/a.mkv")));  // no ancestor entry
  EXPECT_TRUE(List.ExpandAncestorEntry(F + QStringLiteral("/sub/d")));
  EXPECT_EQ(Entries(), QStringList({"a", "b", "c"}));  // sub holds nothing else
  bool inherited = true;
  // The excluded path now reads as unchecked, and a sibling of it still reads as checked.
  EXPECT_EQ(List.GetState(F + QStringLiteral("/sub/d"), inherited), shell::csUnchecked);
  EXPECT_EQ(List.GetState(F + QStringLiteral("/b"), inherited), shell::csChecked);
}

// --- path lists and the list builder ---

class TRecordingPathList : public shell::TNavPathList {
 public:
  QStringList Log;
  QString Refused;

 protected:
  bool AcceptPath(const QString& path) const override {
    // Refused is tested first, and the base check, including the existence check when it is on,
    // still runs for every other path.
    return path != Refused && shell::TNavPathList::AcceptPath(path);
  }
  void PathInserted(const QString& path, int index) override {
    Log << QStringLiteral("+%1@%2").arg(path).arg(index);
    shell::TNavPathList::PathInserted(path, index);
  }
  void PathRemoving(const QString& path, int index) override {
    Log << QStringLiteral("-%1@%2").arg(path).arg(index);
    shell::TNavPathList::PathRemoving(path, index);
  }
};

// Traced: b goes in at 0; a sorts before b and goes in at 0, which moves b to 1; the duplicate a
// is refused with no hook; Put(1, …) removes b at 1 and inserts the folder at 1 without its slash;
// Delete(0) removes a.
TEST_F(ShellMembersTest, PathListHooksSeeEveryInsertAndRemoval) {
  TRecordingPathList list;
  QStringList events;
  list.OnPathInserted = [&](const QString& path, int) { events << QLatin1Char('+') + path; };
  list.OnPathRemoving = [&](const QString& path, int) { events << QLatin1Char('-') + path; };
  const QString a = Tree + QStringLiteral("/a.mkv"), b = Tree + QStringLiteral("/b.txt");
  EXPECT_EQ(list.Add(b), 0);
  EXPECT_EQ(list.Add(a), 0);
  EXPECT_EQ(list.Add(a), -1);  // a duplicate: no hook
  list.Put(1, Tree + QStringLiteral("/folder/"));
  list.Delete(0);
  EXPECT_EQ(list.Log, QStringList({"+" + b + "@0", "+" + a + "@0", "-" + b + "@1",
                                   "+" + Tree + "/folder@1", "-" + a + "@0"}));
  EXPECT_EQ(events.size(), list.Log.size());

  // The existence check goes through AcceptPath.
  list.SetCheckIfExists(true);
  list.Refused = b;
  EXPECT_EQ(list.Add(b), -1);
  EXPECT_EQ(list.Add(Tree + QStringLiteral("/gone")), -1);
  ASSERT_TRUE(Link(Tree + QStringLiteral("/gone"), Tree + QStringLiteral("/broken")));
  // The link itself exists even though its target does not, so it passes the existence check.
  EXPECT_GE(list.Add(Tree + QStringLiteral("/broken")), 0);  // a broken link is something
}

TEST(WideStringBuilderTest, CountsTextsAndTheirZerosAsAsked) {
  struct {
    bool IncludeZero;
    qsizetype Length;
  } cases[] = {{true, 3 + 1 + 2 + 1 + 1}, {false, 3 + 2}};
  for (const auto& c : cases) {
    shell::TWideStringBuilder builder;
    builder.SetIncludeTerminatingZero(c.IncludeZero);
    EXPECT_EQ(builder.ByteLength(), 0);
    builder.AppendStrings({QStringLiteral("abc"), QStringLiteral("dé")});
    EXPECT_EQ(builder.Length(), c.Length);
    // Each UTF-16 unit takes two bytes, so the byte length is always twice the length.
    EXPECT_EQ(builder.ByteLength(), c.Length * 2);
    EXPECT_EQ(builder.Capacity(), 1024 * 1024);
    const std::u16string text(builder.Data(), static_cast<size_t>(builder.Length()));
    // With the zeros counted the list reads "abc\0dé\0\0": two zeros after the last name.
    EXPECT_EQ(text, c.IncludeZero ? std::u16string(u"abc\0d\u00e9\0\0", 8) : std::u16string(u"abcd\u00e9"));
    // A zero follows the counted text even when zeros are not counted, and capacity leaves room to
    // read it.
    EXPECT_EQ(builder.Data()[builder.Length()], u'\0');
  }
  shell::TWideStringBuilder big;
  big.SetIncludeTerminatingZero(true);
  // 600*1024 units plus one zero is 614401 units, or 1228802 bytes, which is more than 1 MiB, so
  // capacity grows in 1 MiB steps to 2 MiB; a single Append adds only one zero.
  big.Append(QString(600 * 1024, QLatin1Char('x')));  // more than one step of 1 MiB in bytes
  EXPECT_EQ(big.Capacity(), 2 * 1024 * 1024);
  EXPECT_EQ(big.ByteLength(), (600 * 1024 + 1) * 2);
}

TEST_F(ShellMembersTest, DataObjectForPathsNeedsEveryPathToExist) {
  const QStringList paths = {Tree + QStringLiteral("/a.mkv"), Tree + QStringLiteral("/folder/")};
  const std::unique_ptr<QMimeData> data = shell::GetDataObjectForPaths(paths);
  ASSERT_NE(data, nullptr);
  // The folder's trailing slash is gone when the files are read back.
  EXPECT_EQ(shell::GetFilesFromDataObject(data.get()),
            QStringList({Tree + QStringLiteral("/a.mkv"), Tree + QStringLiteral("/folder")}));
  try {
    // One missing path makes the whole call throw, and the error text ends with that path.
    shell::GetDataObjectForPaths({paths.first(), Tree + QStringLiteral("/gone")});
    ADD_FAILURE() << "a missing path was taken";
  } catch (const shell::EShellBrowserError& error) {
    EXPECT_TRUE(QString::fromStdString(error.what()).endsWith(Tree + QStringLiteral("/gone")));
  }
}

}  // namespace
