/*
 * Exercises the background context menu of a shell list view against a scratch home folder: new
 * files made from templates, new folders, pasting copies and links, the view and sort entries,
 * shortcut creation, and how failures reach the user. The fixture's SetUp adds a Templates folder
 * registered in user-dirs.dirs, a work folder on the fake volume that a TNavShellList shows, and a
 * clip beside it to copy. Modal dialogs are driven by short QTimer polls that act on the active
 * modal widget while a menu action runs its own event loop. Clipboard contents are placed through
 * a helper and emptied in TearDown.
 */
#include "shell/nav_background_context_menu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "fake_home.h"
#include "platform/recording_prompter.h"
#include "shell/nav_shell_list.h"
#include "shell/thread_pool.h"

namespace {

using shell::TNavBackgroundContextMenu;
using shell::TNavShellList;

// Builds on FakeHomeTest, whose SetUp must run before any path here is built because it fills Home
// and Volume.
class BackgroundMenuTest : public testing_support::FakeHomeTest {
 protected:
  void SetUp() override {
    // The program's QApplication has to exist before the clipboard, the list widget or any menu is
    // touched.
    testing_support::ShellApp();
    FakeHomeTest::SetUp();
    Templates = Home + QStringLiteral("/Templates");
    QDir().mkpath(Templates);
    testing_support::WriteText(Templates + QStringLiteral("/Text File.txt"), "template text");
    QFile dirs(Home + QStringLiteral("/.config/user-dirs.dirs"));
    // Append rather than overwrite: FakeHomeTest already wrote this file with the Desktop,
    // Documents, Music and Videos entries, and those must stay beside the new Templates line.
    ASSERT_TRUE(dirs.open(QIODevice::Append));
    dirs.write("XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n");
    dirs.close();
    // The work folder and copied.mkv both sit on the fake volume, so pastes and links here copy or
    // point from the volume root into its subfolder.
    Folder = Volume + QStringLiteral("/work");
    QDir().mkpath(Folder);
    testing_support::WriteText(Volume + QStringLiteral("/copied.mkv"), "clip");
    // The list is made only after the folders exist, since SetPath points it at Folder straight
    // away.
    List = std::make_unique<TNavShellList>();
    List->SetPath(Folder);
  }
  void TearDown() override {
    // Emptied first so the next test never finds files left to paste; the list is destroyed before
    // the global pool it may use is shut down, and the environment goes back last.
    QApplication::clipboard()->clear();
    List.reset();
    shell::ShutdownGlobalThreadPool();
    FakeHomeTest::TearDown();
  }
  static void ClipboardFiles(const QStringList& files) {
    // setMimeData hands ownership of this object to the clipboard, so it is neither freed here nor
    // reused after the call.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& file : files) urls << QUrl::fromLocalFile(file);
    data->setUrls(urls);
    QApplication::clipboard()->setMimeData(data);
  }
  // Finds the new-file entry made from Templates/Text File.txt, shown without its extension;
  // nullptr when the template was not picked up, which every caller treats as a failed
  // precondition.
  const shell::TNavNewFileMenuItem* TextKind(const TNavBackgroundContextMenu& menu) const {
    for (const auto* item : menu.NewFileItems())
      if (item->DisplayName() == QLatin1String("Text File")) return item;
    return nullptr;
  }

  QString Templates, Folder;
  std::unique_ptr<TNavShellList> List;
};

// The expected names show the rules: the bare name first, then the lowest free number in brackets
// before the extension, gaps filled (with (2) taken, (1) is chosen), an empty result once the bare
// name and (1) to (5) are all taken, and a match that respects letter case.
TEST_F(BackgroundMenuTest, NewFileNamesNeverReuseATakenName) {
  struct Case {
    QStringList taken;
    QString expected;
  };
  const Case cases[] = {
      {{}, "Note.txt"},
      {{"Note.txt"}, "Note (1).txt"},
      {{"Note.txt", "Note (1).txt", "Note (2).txt"}, "Note (3).txt"},
      {{"Note.txt", "Note (2).txt"}, "Note (1).txt"},
      {{"Note.txt", "Note (1).txt", "Note (2).txt", "Note (3).txt", "Note (4).txt", "Note (5).txt"}, ""},
      {{"note.txt"}, "Note.txt"},  // names differ in case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taken.join(", ").toStdString());
    const QString folder = Folder + QStringLiteral("/case");
    // Each case starts from an empty folder, so names made for an earlier case cannot count as
    // taken.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (const QString& name : c.taken) testing_support::WriteText(folder + '/' + name, "kept");
    EXPECT_EQ(TNavBackgroundContextMenu::FreeNewFileName(folder, QStringLiteral("Note"), QStringLiteral(".txt")),
              c.expected);
  }
}

// New folder, new file and pasted links that cannot be made are told, with the system's reason,
// even by a list that shows no other messages (the list's default).
TEST_F(BackgroundMenuTest, NewItemsThatCannotBeMadeAreToldWithTheReason) {
  TNavBackgroundContextMenu menu(*List);
  const shell::TNavNewFileMenuItem* kind = TextKind(menu);
  ASSERT_NE(kind, nullptr);
  QStringList errors;
  // The check that the list's default shows no messages is what makes the three errors below
  // meaningful: they arrive anyway.
  ASSERT_FALSE(List->ShowErrorMessages());
  List->OnError = [&](const QString& message) { errors << message; };
  ClipboardFiles({Volume + QStringLiteral("/copied.mkv")});
  // With the shown folder gone, all three operations fail for the same reason, which the loop
  // below finds in every message.
  ASSERT_TRUE(QDir(Folder).removeRecursively());  // the folder goes from under the list
  EXPECT_FALSE(List->CreateNewFolder(QString(), false));
  EXPECT_FALSE(menu.CreateNewFile(*kind));
  EXPECT_EQ(menu.PasteShortcuts(), 0);
  // Exactly three messages, one per failed operation, with the folder's first.
  ASSERT_EQ(errors.size(), 3) << errors.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Unable to create directory"))) << errors[0].toStdString();
  for (const QString& error : errors)
    EXPECT_TRUE(error.contains(QStringLiteral("No such file or directory"))) << error.toStdString();
  // None of the failed operations may recreate the missing folder as a side effect.
  EXPECT_FALSE(QFileInfo::exists(Folder));
}

TEST_F(BackgroundMenuTest, NewFilesComeFromTheTemplatesAndNeverOverwrite) {
  TNavBackgroundContextMenu menu(*List);
  const shell::TNavNewFileMenuItem* kind = TextKind(menu);
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->Extension(), QStringLiteral(".txt"));
  // A name in the middle of the sequence is taken in advance, so five creations must skip it: the
  // bare name, (1), (3), (4), (5).
  testing_support::WriteText(Folder + QStringLiteral("/Text File (2).txt"), "kept");
  QStringList errors;
  // Messages are switched on here, so the one expected failure is reported through OnError.
  List->SetShowErrorMessages(true);
  List->OnError = [&](const QString& message) { errors << message; };
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(menu.CreateNewFile(*kind));
  for (const char* name : {"Text File.txt", "Text File (1).txt", "Text File (3).txt", "Text File (5).txt"})
    EXPECT_EQ(testing_support::ReadText(Folder + '/' + name), "template text") << name;
  EXPECT_EQ(testing_support::ReadText(Folder + QStringLiteral("/Text File (2).txt")), "kept");
  // All six names taken.
  EXPECT_FALSE(menu.CreateNewFile(*kind));
  // One message only: the five successful creations report nothing.
  EXPECT_EQ(errors, QStringList{"File already exists"});
  // The last one made is selected in the list.
  ASSERT_EQ(List->selectedItems().size(), 1);
  EXPECT_EQ(List->selectedItems().first()->text(0), QStringLiteral("Text File (5).txt"));
}

TEST_F(BackgroundMenuTest, PasteAndNewAreOfferedOnlyWhereTheyCanWork) {
  struct Case {
    const char* name;
    bool readOnly;
    // With false, the clipboard holds plain text, which Paste cannot use.
    bool files;  // files on the clipboard, else text only
    bool pasteVisible, pasteEnabled, newVisible;
  };
  const Case cases[] = {
      {"writable, files", false, true, true, true, true},
      {"writable, text only", false, false, true, false, true},
      {"read-only, files", true, true, false, false, false},  // hidden entries cannot fire
      {"read-only, text", true, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces whatever the previous case left on the clipboard before the menu is
    // built.
    if (c.files)
      ClipboardFiles({Volume + QStringLiteral("/copied.mkv")});
    else
      QApplication::clipboard()->setText(QStringLiteral("just text"));
    // Read-only is set before the menu is made and prepared, so Prepare sees the state it is
    // checked against.
    List->SetReadOnly(c.readOnly);
    TNavBackgroundContextMenu menu(*List);
    // Visibility and enabled state are read only after Prepare, which sets them from the list and
    // clipboard.
    menu.Prepare();
    EXPECT_EQ(menu.PasteItem()->isVisible(), c.pasteVisible);
    EXPECT_EQ(menu.PasteShortcutItem()->isVisible(), c.pasteVisible);
    EXPECT_EQ(menu.PasteItem()->isEnabled(), c.pasteEnabled);
    EXPECT_EQ(menu.PasteShortcutItem()->isEnabled(), c.pasteEnabled);
    EXPECT_EQ(menu.NewItem()->isVisible(), c.newVisible);
  }
}

TEST_F(BackgroundMenuTest, PasteCopiesAndPasteShortcutLinksUnderFreeNames) {
  ClipboardFiles({Volume + QStringLiteral("/copied.mkv")});
  TNavBackgroundContextMenu menu(*List);
  menu.Prepare();
  // Triggers the real action, as a click would, rather than calling a paste method directly.
  menu.PasteItem()->trigger();
  EXPECT_EQ(testing_support::ReadText(Folder + QStringLiteral("/copied.mkv")), "clip");
  EXPECT_EQ(List->Path(), Folder + '/') << "the list stays in its folder";
  // The copy now holds the name: the link takes the next free one.
  EXPECT_EQ(menu.PasteShortcuts(), 1);
  const QFileInfo link(Folder + QStringLiteral("/copied.mkv (1)"));
  EXPECT_TRUE(link.isSymLink());
  EXPECT_EQ(link.symLinkTarget(), Volume + QStringLiteral("/copied.mkv"));
}

TEST_F(BackgroundMenuTest, ViewAndSortEntriesFollowTheList) {
  List->SetViewStyle(shell::TNavViewStyle::vsReport);
  // Sorting by column 1 makes that column's entry the checked one in the sort submenu.
  List->SortByColumn(1);
  {
    TNavBackgroundContextMenu menu(*List);
    menu.Prepare();
    // ViewItem(3) stands for the report style set above.
    EXPECT_TRUE(menu.ViewItem(3)->isChecked());
    ASSERT_NE(menu.SortMenu(), nullptr);
    // The sort entries are found by object name, whose trailing number is the column index.
    QAction* size = menu.SortMenu()->findChild<QAction*>(QStringLiteral("_SortColumnPopupMenuItem1"));
    ASSERT_NE(size, nullptr);
    EXPECT_TRUE(size->isChecked());
    // Choosing the current column again reverses the order.
    const bool descending = List->SortDescending();
    size->trigger();
    EXPECT_NE(List->SortDescending(), descending);
    // Choosing ViewItem(1) switches to the icon style with thumbnails off.
    menu.ViewItem(1)->trigger();
    EXPECT_EQ(List->ViewStyle(), shell::TNavViewStyle::vsIcon);
    EXPECT_FALSE(List->Thumbnails());
  }
  // Without columns there is nothing to sort by.
  TNavShellList plain;
  // Details are turned off before the path is set, so the list has no columns at all.
  plain.SetDetails(false);
  plain.SetPath(Folder);
  TNavBackgroundContextMenu menu(plain);
  EXPECT_EQ(menu.SortMenu(), nullptr);
}

// Shortcuts to files and folders are symbolic links; to web addresses, desktop link files.
TEST_F(BackgroundMenuTest, ShortcutsAreLinksOrLinkFilesUnderFreeNames) {
  const QString clip = Volume + QStringLiteral("/copied.mkv");
  struct TCase {
    const char* Name;
    QString Target, Given, Made, LinksTo;
  };
  // The cases run in order and depend on it: the second reuses the first's target and so gets (1).
  const TCase cases[] = {
      {"a file", clip, QString(), QStringLiteral("copied.mkv"), clip},
      {"the same again", clip, QString(), QStringLiteral("copied.mkv (1)"), clip},
      {"named", clip, QStringLiteral("My clip"), QStringLiteral("My clip"), clip},
      {"relative to the folder", QStringLiteral("../copied.mkv"), QStringLiteral("up"), QStringLiteral("up"),
       clip},
      {"a file address", QUrl::fromLocalFile(clip).toString(), QStringLiteral("by url"),
       QStringLiteral("by url"), clip},
      {"the home folder's", QStringLiteral("~/Music"), QString(), QStringLiteral("Music"),
       Home + QStringLiteral("/Music")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QString error;
    const QString made = TNavBackgroundContextMenu::CreateShortcut(Folder, c.Target, c.Given, &error);
    EXPECT_EQ(made, Folder + '/' + c.Made) << error.toStdString();
    const QFileInfo link(made);
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.symLinkTarget(), c.LinksTo);
  }

  QString error;
  // A web address becomes a link file named after the host with .desktop added, not a symbolic
  // link.
  const QString web = TNavBackgroundContextMenu::CreateShortcut(
      Folder, QStringLiteral("https://example.org/a page"), QString(), &error);
  ASSERT_EQ(web, Folder + QStringLiteral("/example.org.desktop")) << error.toStdString();
  QSettings entry(web, QSettings::IniFormat);
  entry.beginGroup(QStringLiteral("Desktop Entry"));
  EXPECT_EQ(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Link"));
  EXPECT_EQ(entry.value(QStringLiteral("Name")).toString(), QStringLiteral("example.org"));
  // The stored address is percent-encoded: the space in the path is written as %20.
  EXPECT_EQ(entry.value(QStringLiteral("URL")).toString(), QStringLiteral("https://example.org/a%20page"));

  // A target that does not exist makes nothing, returns an empty path and leaves the reason in
  // error.
  EXPECT_EQ(TNavBackgroundContextMenu::CreateShortcut(Folder, Volume + QStringLiteral("/nothing"), QString(),
                                                      &error),
            QString());
  EXPECT_TRUE(error.contains(QStringLiteral("cannot be found"))) << error.toStdString();
  // Four more unnamed links to the same clip take (2) to (5), which with the bare name and (1)
  // fill every free name.
  for (int n = 0; n < 4; ++n)
    TNavBackgroundContextMenu::CreateShortcut(Folder, clip, QString());  // (2) to (5)
  EXPECT_EQ(TNavBackgroundContextMenu::CreateShortcut(Folder, clip, QString(), &error), QString());
  EXPECT_EQ(error, QStringLiteral("File already exists"));
  EXPECT_EQ(QFileInfo(Folder + QStringLiteral("/copied.mkv")).symLinkTarget(), clip);  // nothing replaced
}

TEST_F(BackgroundMenuTest, NewShortcutAsksForTheItemAndSelectsTheShortcut) {
  TNavBackgroundContextMenu menu(*List);
  ASSERT_NE(menu.NewShortcutItem(), nullptr);
  EXPECT_EQ(menu.NewMenu()->actions().at(1), menu.NewShortcutItem());  // after Folder
  QString suggested;
  bool okBefore = true;
  // Parented to the list so the timer is deleted with it at TearDown; a 5 ms poll lets the lambda
  // act once the modal dialog is open, because trigger() does not return until the dialog closes.
  auto* timer = new QTimer(List.get());
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
    auto* dialog = qobject_cast<shell::TNavNewShortcutDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    // Stopped on the first sight of the dialog so its fields are filled only once.
    timer->stop();
    auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    // With the target still empty, OK must be disabled.
    okBefore = ok->isEnabled();
    // Entering the target makes the dialog suggest a name taken from the target's file name, which
    // is read back next.
    dialog->TargetEdit()->setText(Volume + QStringLiteral("/copied.mkv"));
    suggested = dialog->NameEdit()->text();
    dialog->NameEdit()->clear();
    // The name is entered with simulated key clicks, as a user would type it.
    QTest::keyClicks(dialog->NameEdit(), QStringLiteral("Clip link"));
    dialog->TargetEdit()->setText(Volume);  // a name typed by the user stays
    // Closing the dialog with OK makes the link; the assertions below run after trigger() returns.
    ok->click();
  });
  timer->start();
  menu.NewShortcutItem()->trigger();
  EXPECT_FALSE(okBefore);
  EXPECT_EQ(suggested, QStringLiteral("copied.mkv"));
  const QFileInfo link(Folder + QStringLiteral("/Clip link"));
  ASSERT_TRUE(link.isSymLink());
  // The link points at the last target set, the volume itself, yet keeps the typed name.
  EXPECT_EQ(link.symLinkTarget(), Volume);
  ASSERT_EQ(List->selectedItems().size(), 1);
  EXPECT_EQ(List->selectedItems().first()->text(0), QStringLiteral("Clip link"));
}

// The list's errors go where the application sends them: through the prompter, no box of our own.
TEST_F(BackgroundMenuTest, AShortcutThatCannotBeMadeIsReportedThroughThePrompter) {
  // The recording prompter collects the messages the application would have shown, so they can be
  // read back.
  testing_support::TRecordingPrompter prompter;
  List->SetShowErrorMessages(true);
  TNavBackgroundContextMenu menu(*List);
  const QString missing = Volume + QStringLiteral("/missing.mkv");
  int boxes = 0;
  auto* timer = new QTimer(List.get());
  timer->setInterval(5);
  // Any message box that does appear is counted and rejected at once, so the test cannot hang on
  // it.
  QObject::connect(timer, &QTimer::timeout, timer, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      ++boxes;
      box->reject();
    } else if (auto* dialog = qobject_cast<shell::TNavNewShortcutDialog*>(modal)) {
      dialog->TargetEdit()->setText(missing);
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }
  });
  timer->start();
  menu.NewShortcutItem()->trigger();
  // This timer never stops itself, so it is stopped once the action returns.
  timer->stop();
  EXPECT_EQ(boxes, 0);
  ASSERT_EQ(prompter.Messages.size(), 1u);
  // A single error message with the exact wording of the missing target.
  EXPECT_EQ(prompter.Messages[0].Icon, platform::TPromptIcon::Error);
  EXPECT_EQ(prompter.Messages[0].Text,
            QStringLiteral("The item \"") + missing + QStringLiteral("\" cannot be found."));
}

}  // namespace

// A right-click beside the items shows the list's background menu, or the application's own
// background menu when one is given; the list's PopupMenu is no bar to it (it is shown there only
// with the shell's menus off). The grid of the icon style behaves alike.
TEST_F(BackgroundMenuTest, ARightClickBesideTheItemsShowsTheBackgroundMenu) {
  // A file is needed so the list has an item to be beside; the widget is filled, sized and shown
  // so its viewports have real geometry.
  testing_support::WriteText(Folder + QStringLiteral("/clip.mkv"), "x");
  List->FillList();
  List->resize(400, 300);
  List->show();
  // Both menus live on the stack and are unset from the list after the loop, before they are
  // destroyed.
  QMenu popup, background;
  popup.addAction(QStringLiteral("Own entry"));
  background.addAction(QStringLiteral("Own background entry"));
  List->SetPopupMenu(&popup);
  enum class TShown { ListsMenu, BackgroundPopupMenu, PopupMenu, Nothing };
  struct TCase {
    const char* Name;
    bool ShellContextMenu;
    bool GivenBackgroundMenu;
    shell::TNavViewStyle Style;
    TShown Shown;
  };
  using V = shell::TNavViewStyle;
  const TCase cases[] = {
      {"shell menus, popup set", true, false, V::vsReport, TShown::ListsMenu},
      {"shell menus, popup set, icon grid", true, false, V::vsIcon, TShown::ListsMenu},
      {"shell menus, a background menu given", true, true, V::vsReport, TShown::BackgroundPopupMenu},
      {"shell menus, a background menu given, list grid", true, true, V::vsList, TShown::BackgroundPopupMenu},
      {"shell menus off: the popup", false, true, V::vsReport, TShown::PopupMenu},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    List->SetShellContextMenu(c.ShellContextMenu);
    List->SetBackgroundPopupMenu(c.GivenBackgroundMenu ? &background : nullptr);
    List->SetViewStyle(c.Style);
    // The report style takes events on the list's own viewport; the icon and list styles take them
    // on the grid view's.
    QWidget* viewport = c.Style == V::vsReport ? List->viewport() : List->GridView()->viewport();
    // Five pixels inside the bottom-right corner, where the assertion below proves no item is
    // shown.
    const QPoint at(viewport->width() - 5, viewport->height() - 5);  // beside the last item
    ASSERT_EQ(List->ShownItemAt(viewport->mapToGlobal(at)), nullptr);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    // sendEvent delivers synchronously, so the popup, if any, is open when this returns.
    QApplication::sendEvent(viewport, &event);
    QWidget* shown = QApplication::activePopupWidget();
    TShown seen = TShown::Nothing;
    // The list's own menu is recognised by its type, the two given menus by address.
    if (qobject_cast<TNavBackgroundContextMenu*>(shown) != nullptr)
      seen = TShown::ListsMenu;
    else if (shown == &background)
      seen = TShown::BackgroundPopupMenu;
    else if (shown == &popup)
      seen = TShown::PopupMenu;
    EXPECT_EQ(seen, c.Shown);
    // Closing the popup and processing events before the next case keeps activePopupWidget from
    // returning a stale menu.
    if (shown != nullptr) shown->close();
    QCoreApplication::processEvents();
  }
  List->SetPopupMenu(nullptr);
  List->SetBackgroundPopupMenu(nullptr);
}

// ExecuteFolderVerb runs a verb on the shown folder itself: a paste of copied or cut files is
// reported as such, with the folder as destination; the list refreshes shortly after in every
// case.
TEST_F(BackgroundMenuTest, FolderVerbsPasteIntoTheShownFolderAndReportIt) {
  // Records the last reported operation, files and destination, and how many reports came.
  shell::TNavShellOperations reported = 0;
  QStringList reportedFiles;
  QString reportedTo;
  int reports = 0;
  List->OnOperation = [&](shell::TNavBaseShellListView&, shell::TNavShellOperations ops, const QStringList& files,
                          const QString& destination) {
    ++reports;
    reported = ops;
    reportedFiles = files;
    reportedTo = destination;
  };
  using O = shell::TNavShellOperation;
  const QString source = Volume + QStringLiteral("/copied.mkv");
  ClipboardFiles({source});
  // A paste of copied files: the clip is copied into the shown folder.
  EXPECT_TRUE(List->ExecuteFolderVerb(QStringLiteral("paste")));
  EXPECT_EQ(testing_support::ReadText(Folder + QStringLiteral("/copied.mkv")), "clip");
  EXPECT_EQ(reports, 1);
  // The report combines the paste, add and copy bits.
  EXPECT_EQ(reported, shell::OperationBit(O::sopPaste) | shell::OperationBit(O::sopAdd) |
                          shell::OperationBit(O::sopCopy));
  EXPECT_EQ(reportedFiles, QStringList({source}));
  // The destination carries a trailing slash, as Path() does.
  EXPECT_EQ(reportedTo, Folder + '/');
  EXPECT_TRUE(List->RefreshTimer().isActive());
  while (List->RefreshTimer().isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  bool listed = false;
  for (int i = 0; i < List->topLevelItemCount(); ++i) listed |= List->topLevelItem(i)->text(0) == "copied.mkv";
  EXPECT_TRUE(listed);

  // Cut files move, and are reported as moved.
  const QString cutSource = Volume + QStringLiteral("/moved.mkv");
  testing_support::WriteText(cutSource, "cut");
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(cutSource)});
  // This format marks the clipboard's files as cut; the leading cut line plus the URL is what
  // makes the paste a move.
  data->setData(QStringLiteral("x-special/gnome-copied-files"), "cut\n" + QUrl::fromLocalFile(cutSource).toEncoded());
  QApplication::clipboard()->setMimeData(data);
  EXPECT_TRUE(List->ExecuteFolderVerb(QStringLiteral("paste")));
  EXPECT_EQ(testing_support::ReadText(Folder + QStringLiteral("/moved.mkv")), "cut");
  EXPECT_FALSE(QFileInfo::exists(cutSource));
  EXPECT_EQ(reports, 2);
  EXPECT_EQ(reported, shell::OperationBit(O::sopPaste) | shell::OperationBit(O::sopAdd) |
                          shell::OperationBit(O::sopMove));

  // A verb the folder does not know runs nothing and reports nothing; the refresh comes anyway.
  List->RefreshTimer().stop();
  EXPECT_FALSE(List->ExecuteFolderVerb(QStringLiteral("no such verb")));
  EXPECT_EQ(reports, 2);
  EXPECT_TRUE(List->RefreshTimer().isActive());
}
