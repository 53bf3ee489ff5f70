/*
 * Drives the shell list view end to end against a throwaway home folder: each test builds a small
 * tree of files, points a TNavShellList at it, works it through setters, keys, mouse, drag and
 * context-menu events, then checks captions, paths, handler calls and files on disk. The fixture
 * registers a Qt main-thread dispatcher before any list exists and stops the global thread pool
 * before unregistering it, because icon, type, state and size work runs on pool workers that hand
 * results back through that dispatcher. Most tests switch automatic refresh off so disk notices
 * cannot change the list between steps; those that keep it pump the event loop until the refresh
 * timer has run. Small subclasses expose protected view state, and a check-box fixture ties the
 * list to a selection list through a shell link.
 */
#include "shell/nav_shell_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QListView>
#include <QMimeData>
#include <QSet>
#include <QMouseEvent>
#include <QUrl>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <QContextMenuEvent>
#include <algorithm>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "fake_home.h"
#include "platform/main_thread.h"
#include "platform/qt_main_thread.h"
#include "shell/nav_selection_list.h"
#include "shell/nav_shell_combo.h"
#include "shell/thread_pool.h"

namespace {

using shell::TNavShellList;
using E = shell::TNotificationEvent;

// Fixture for most tests: a folder named clips under the fake root holding an empty sub folder and
// three one-byte files, plus a fresh list whose OnPopulated handler counts fills, so a test can
// tell a full refill (the count rises) from a merge or a skipped fill (the count stays).
class ShellListTest : public testing_support::FakeHomeTest {
 protected:
  // The order matters: the application exists first, then the fake home, then the dispatcher,
  // which is registered before the list is built so any background result the list asks for has a
  // main thread to come back to.
  void SetUp() override {
    testing_support::ShellApp();
    FakeHomeTest::SetUp();
    FDispatcher = std::make_unique<platform::TQtMainThreadDispatcher>();
    platform::SetMainThreadDispatcher(FDispatcher.get());
    Folder = Root + QStringLiteral("/clips");
    QDir().mkpath(Folder + QStringLiteral("/sub"));
    // b10 and b2 are picked so a plain text order (b10 before b2) differs from the order the list
    // is expected to show (b2 before b10, numbers by value).
    for (const char* name : {"b10.mkv", "b2.mkv", "a.txt"}) testing_support::WriteText(Folder + '/' + name, "x");
    List = std::make_unique<TNavShellList>();
    // Every population of the list adds one; tests read Fills before and after an action and
    // compare.
    List->OnPopulated = [this](TNavShellList&) { ++Fills; };
  }
  // Undoes SetUp in reverse: the list goes first so no result can reach it, then the pool stops,
  // and only then is the dispatcher unregistered and freed.
  void TearDown() override {
    List.reset();
    shell::ShutdownGlobalThreadPool();  // workers hand back through the dispatcher: stop them first
    platform::SetMainThreadDispatcher(nullptr);
    FDispatcher.reset();
    FakeHomeTest::TearDown();
  }
  // Column-0 texts of the top-level items in their shown order; most order checks compare against
  // this.
  QStringList Captions() const {
    QStringList captions;
    for (int i = 0; i < List->topLevelItemCount(); ++i) captions << List->topLevelItem(i)->text(0);
    return captions;
  }
  // Sleeps in the event loop until the next event (the change notices and the refresh timer are
  // events); the test's time-out is the guard. A time limit here would make Qt skip the wait.
  void PumpUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  // Sends a single key press (no release) straight to the list widget; sendEvent delivers it
  // synchronously, and tests check its effect right after the call.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(List.get(), &press);
  }
  // First top-level item whose caption matches exactly, or nullptr; most callers dereference the
  // result and so rely on the caption being shown.
  QTreeWidgetItem* Item(const QString& caption) const {
    for (int i = 0; i < List->topLevelItemCount(); ++i)
      if (List->topLevelItem(i)->text(0) == caption) return List->topLevelItem(i);
    return nullptr;
  }

  // Owned by the fixture so TearDown can unregister and delete it after the pool has stopped.
  std::unique_ptr<platform::TQtMainThreadDispatcher> FDispatcher;
  std::unique_ptr<TNavShellList> List;
  QString Folder;
  int Fills = 0;
};

// A new list starts on the volumes view. After SetPath the path gains a trailing slash, folders
// come before files, file names compare numerically and the parent entry " .. " leads in both
// directions.
TEST_F(ShellListTest, StartsOnTheVolumesAndShowsAFolderSorted) {
  EXPECT_EQ(List->SpecialFolder(), shell::TNavShellFolder::SF_DRIVES);
  List->FillList();
  EXPECT_TRUE(Captions().contains(QStringLiteral("File System")));

  List->SetShowParentFolder(true);
  List->SetPath(Folder);
  EXPECT_EQ(List->SpecialFolder(), shell::TNavShellFolder::SF_FILESYSTEMFOLDER);
  EXPECT_EQ(List->Path(), Folder + QLatin1Char('/'));
  // Traced order: the parent entry, the only folder sub, then a.txt, b2.mkv and b10.mkv, since 2
  // is less than 10.
  EXPECT_EQ(Captions(), QStringList({" .. ", "sub", "a.txt", "b2.mkv", "b10.mkv"}));
  EXPECT_EQ(List->columnCount(), 4);
  EXPECT_EQ(List->headerItem()->text(1), QStringLiteral("Size"));
  List->SortByColumn(0);  // the same column again: descending, the parent entry stays first
  EXPECT_TRUE(List->SortDescending());
  EXPECT_EQ(Captions(), QStringList({" .. ", "sub", "b10.mkv", "b2.mkv", "a.txt"}));
  // Item 0 is the parent entry; its path is the fake root, the folder above clips, written without
  // a trailing slash.
  EXPECT_EQ(List->GetItemPath(0), Root);

  // Without details only the name column is left.
  List->SetDetails(false);
  EXPECT_EQ(List->columnCount(), 1);
  // The filter matches regardless of case ("*.MKV" against ".mkv"), and folders and the parent
  // entry are not filtered out; only a.txt drops, leaving four.
  List->SetFilter(QStringLiteral("*.MKV"));
  EXPECT_EQ(Captions().size(), 4);  // the folder, the parent and the two clips
}

// SetPath compares paths after adding the trailing slash, so the same folder written either way
// causes no fill; the empty sub folder is filled once on entering and once more on the repeated
// call, which gives fills + 2.
TEST_F(ShellListTest, SettingTheShownPathAgainDoesNothing) {
  List->SetPath(Folder);
  const int fills = Fills;
  List->SetPath(Folder + QLatin1Char('/'));
  EXPECT_EQ(Fills, fills);
  List->SetPath(Folder + QStringLiteral("/sub"));  // an empty folder
  List->SetPath(Folder + QStringLiteral("/sub"));  // refilled: it holds at most one item
  EXPECT_EQ(Fills, fills + 2);
}

// Twenty creations in an empty folder arrive as twenty change notices; each restarts a 300 ms
// refresh timer instead of refreshing, so when the timer finally fires the list merges all twenty
// items in one pass and OnPopulated has still run only once, for the SetPath.
TEST_F(ShellListTest, ABurstOfCreationsGivesOneRefresh) {
  const QString empty = Root + QStringLiteral("/burst");
  QDir().mkpath(empty);
  List->SetPath(empty);
  ASSERT_EQ(List->topLevelItemCount(), 0);
  int created = 0;
  // Counts creation notices only, so the pump below knows when all twenty were delivered; notices
  // of any other kind pass through uncounted.
  List->ChangeNotifier().OnChange = [&](shell::TNavShellChangeNotifier&, E event, const QString&, const QString&) {
    if (event == E::neFileCreate) ++created;
  };
  for (int i = 0; i < 20; ++i) testing_support::WriteText(empty + QStringLiteral("/clip%1.mkv").arg(i), "x");
  PumpUntil([&] { return created == 20; });
  // Every change only restarted the timer: nothing was refreshed yet.
  EXPECT_TRUE(List->RefreshTimer().isActive());
  EXPECT_EQ(List->RefreshTimer().interval(), 300);
  EXPECT_EQ(List->topLevelItemCount(), 0);
  // The timer stopping means it fired; the merge then shows every one of the twenty clips.
  PumpUntil([&] { return !List->RefreshTimer().isActive(); });
  EXPECT_EQ(List->topLevelItemCount(), 20);
  EXPECT_EQ(Fills, 1);  // merged, not refilled
}

// RefreshList merges the few entries of clips without a fill, yet replaces the items of a folder
// of 501 files by a full refill, which raises Fills by one.
TEST_F(ShellListTest, LargeFoldersAreRefilledSmallOnesMerged) {
  // No change notice may refresh the list here, so Fills moves only through the explicit
  // RefreshList calls.
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  testing_support::WriteText(Folder + QStringLiteral("/new.mkv"), "x");
  int fills = Fills;
  List->RefreshList();
  EXPECT_EQ(Fills, fills);
  EXPECT_NE(Item(QStringLiteral("new.mkv")), nullptr);

  const QString big = Root + QStringLiteral("/big");
  QDir().mkpath(big);
  // 501 empty files; with sub and no parent entry shown, the count of items equals the count of
  // files.
  for (int i = 0; i < 501; ++i) testing_support::WriteText(big + QStringLiteral("/f%1").arg(i), "");
  List->SetPath(big);
  ASSERT_EQ(List->topLevelItemCount(), 501);
  fills = Fills;
  List->RefreshList();
  EXPECT_EQ(Fills, fills + 1);
}

// Removing the shown folder from disk makes the list leave it by itself, with automatic refresh at
// its default: it lands on the volumes view with an empty Path, and the pump waits for that.
TEST_F(ShellListTest, AVanishedFolderFallsBackToComputer) {
  List->SetPath(Folder + QStringLiteral("/sub"));
  ASSERT_TRUE(QDir(Folder + QStringLiteral("/sub")).removeRecursively());
  PumpUntil([&] { return List->SpecialFolder() == shell::TNavShellFolder::SF_DRIVES; });
  EXPECT_EQ(List->Path(), QString());
  EXPECT_TRUE(Captions().contains(QStringLiteral("File System")));
}

// A read-only list ignores Delete and Ctrl+V: the file stays and nothing is pasted. Once writable,
// the same keys paste the clipboard file into the folder and move a.txt into the fake home's
// trash.
TEST_F(ShellListTest, ReadOnlyListIgnoresDeleteAndPaste) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  List->SetReadOnly(true);
  Item(QStringLiteral("a.txt"))->setSelected(true);
  Key(Qt::Key_Delete);
  EXPECT_TRUE(QFileInfo::exists(Folder + QStringLiteral("/a.txt")));
  testing_support::WriteText(Root + QStringLiteral("/outside.mkv"), "x");
  // GetDropFiles builds a mime object naming the file; release() passes its ownership to the
  // clipboard, which takes it over in setMimeData.
  QApplication::clipboard()->setMimeData(shell::GetDropFiles({Root + QStringLiteral("/outside.mkv")}).release());
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("/outside.mkv")));

  List->SetReadOnly(false);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(QFileInfo::exists(Folder + QStringLiteral("/outside.mkv")));
  // Clearing first makes Delete act on a.txt alone, whatever the paste left selected.
  List->clearSelection();
  Item(QStringLiteral("a.txt"))->setSelected(true);
  Key(Qt::Key_Delete);
  EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("/a.txt")));
  // The deleted file lands under its own name in the files folder of the trash in the fake home.
  EXPECT_TRUE(QFileInfo::exists(Home + QStringLiteral("/.local/share/Trash/files/a.txt")));
}

// Activating a folder item opens it, Backspace goes up and selects the folder just left, and
// NavigateHistory steps back and forward; once OnDblClick is set, activation calls the handler
// instead of navigating, so the path stays.
TEST_F(ShellListTest, IntoAFolderUpAndThroughTheHistory) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  // itemActivated is emitted directly, as a double click or Enter would emit it, without any mouse
  // event.
  emit List->itemActivated(Item(QStringLiteral("sub")), 0);
  EXPECT_EQ(List->Path(), Folder + QStringLiteral("/sub/"));
  Key(Qt::Key_Backspace);
  EXPECT_EQ(List->Path(), Folder + QLatin1Char('/'));
  ASSERT_EQ(List->SelectedNames(), QStringList({QStringLiteral("sub")}));  // the folder just left
  // After the step up the history reads clips, sub, clips: -1 goes back to sub and +1 forward to
  // clips again.
  List->NavigateHistory(-1);
  EXPECT_EQ(List->Path(), Folder + QStringLiteral("/sub/"));
  List->NavigateHistory(1);
  EXPECT_EQ(List->Path(), Folder + QLatin1Char('/'));
  bool custom = false;
  List->OnDblClick = [&](TNavShellList&) { custom = true; };
  emit List->itemActivated(Item(QStringLiteral("sub")), 0);
  EXPECT_TRUE(custom);
  EXPECT_EQ(List->Path(), Folder + QLatin1Char('/'));
}

// FillList builds new items, and the selection is put back on them by name; SelectedNames gives no
// fixed order, so the names are sorted before comparing.
TEST_F(ShellListTest, SelectionSurvivesARefill) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  Item(QStringLiteral("b2.mkv"))->setSelected(true);
  Item(QStringLiteral("a.txt"))->setSelected(true);
  List->FillList();
  QStringList names = List->SelectedNames();
  names.sort();
  EXPECT_EQ(names, QStringList({QStringLiteral("a.txt"), QStringLiteral("b2.mkv")}));
}

// The list's drag payload, as a drag out of it would carry it.
class TDraggableList : public TNavShellList {
 public:
  using TNavShellList::mimeData;
};

// Two selected files give a text/uri-list of two lines, which GetFilesFromDataObject turns back
// into the two absolute paths. Drag actions allow copy, move and link until copy mode cmLink
// narrows them to link alone.
TEST_F(ShellListTest, ADragOfTwoFilesCarriesTheirTwoPaths) {
  TDraggableList list;
  list.SetAutomaticRefresh(false);
  list.SetPath(Folder);
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    const QString caption = list.topLevelItem(i)->text(0);
    list.topLevelItem(i)->setSelected(caption == QLatin1String("a.txt") || caption == QLatin1String("b2.mkv"));
  }
  // QTreeWidget::mimeData returns a new object that the caller owns, hence the unique_ptr.
  std::unique_ptr<QMimeData> data(list.mimeData(list.selectedItems()));
  ASSERT_TRUE(data);
  // Each URI line ends with CRLF, so the count of CRLF is the count of files carried.
  EXPECT_EQ(data->data(QStringLiteral("text/uri-list")).count("\r\n"), 2);
  QStringList paths = shell::GetFilesFromDataObject(data.get());
  paths.sort();
  EXPECT_EQ(paths, QStringList({Folder + QStringLiteral("/a.txt"), Folder + QStringLiteral("/b2.mkv")}));
  EXPECT_EQ(list.AllowedDragActions(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
  list.SetCopyMode(shell::TNavCopyMode::cmLink);
  EXPECT_EQ(list.AllowedDragActions(), Qt::DropActions(Qt::LinkAction));
}

// A drop is built by hand from enter, move and drop events with Ctrl held. A read-only list
// refuses it: no file and no OnOperation report. A writable one copies, keeps the source, reports
// once, and a second drop of the same file takes a free name instead of replacing the first copy.
TEST_F(ShellListTest, DropsCopyIntoTheFolderAndAReadOnlyListRefusesThem) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder + QStringLiteral("/sub"));
  // Shown so the viewport has a size and the drop point lies inside it.
  List->show();
  const QString source = Root + QStringLiteral("/incoming.mkv");
  testing_support::WriteText(source, "x");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(source)});
  // One OnOperation call as it was received: its operation bits, the files and the destination.
  struct TReport {
    shell::TNavShellOperations Operations;
    QStringList Files;
    QString Destination;
  };
  std::vector<TReport> reports;
  List->OnOperation = [&](shell::TNavBaseShellListView&, shell::TNavShellOperations ops, const QStringList& files,
                          const QString& destination) { reports.push_back({ops, files, destination}); };
  // sub is empty, so the point 20,20 is over no item and the drop goes into the shown folder
  // itself; the lambda returns whether the drop event was accepted.
  auto drag = [&]() {
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(List->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(List->viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(List->viewport(), &drop);
    return drop.isAccepted();
  };
  List->SetReadOnly(true);
  EXPECT_FALSE(drag());
  EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("/sub/incoming.mkv")));
  EXPECT_TRUE(reports.empty());
  List->SetReadOnly(false);
  EXPECT_TRUE(drag());  // Ctrl held: a copy
  EXPECT_TRUE(QFileInfo::exists(Folder + QStringLiteral("/sub/incoming.mkv")));
  EXPECT_TRUE(QFileInfo::exists(source));
  ASSERT_EQ(reports.size(), 1u);
  using O = shell::TNavShellOperation;
  // Both bits are set: the operation came from a drop, and it was a copy because Ctrl was held.
  EXPECT_EQ(reports[0].Operations, shell::OperationBit(O::sopDrop) | shell::OperationBit(O::sopCopy));
  // The destination is the folder without the trailing slash that Path() carries.
  EXPECT_EQ(reports[0].Destination, Folder + QStringLiteral("/sub"));
  EXPECT_TRUE(drag());  // again: a free name, nothing replaced
  EXPECT_TRUE(QFileInfo::exists(Folder + QStringLiteral("/sub/incoming (2).mkv")));
}

// CreateNewFolder takes "New Folder", then "New Folder (1)" and "New Folder (2)" as each name is
// taken. On the volumes view, which has no path, it returns false and, with error messages on,
// hands one message to OnError.
TEST_F(ShellListTest, NewFoldersTakeTheNextFreeName) {
  QStringList errors;
  List->OnError = [&](const QString& message) { errors << message; };
  List->SetShowErrorMessages(true);
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(List->CreateNewFolder());
  EXPECT_TRUE(QFileInfo(Folder + QStringLiteral("/New Folder")).isDir());
  EXPECT_TRUE(QFileInfo(Folder + QStringLiteral("/New Folder (1)")).isDir());
  EXPECT_TRUE(QFileInfo(Folder + QStringLiteral("/New Folder (2)")).isDir());
  List->SetSpecialFolder(shell::TNavShellFolder::SF_DRIVES);  // no path
  EXPECT_FALSE(List->CreateNewFolder());
  EXPECT_EQ(errors, QStringList({QStringLiteral("Unable to create directory")}));
}

// vsSmallIcon is stored as vsList. In the icon style thumbnails give 96x96 icons, and switching to
// any other style turns thumbnails off and goes back to 16x16.
TEST_F(ShellListTest, ViewStylesAndThumbnails) {
  List->SetViewStyle(shell::TNavViewStyle::vsSmallIcon);
  EXPECT_EQ(List->ViewStyle(), shell::TNavViewStyle::vsList);
  List->SetViewStyle(shell::TNavViewStyle::vsIcon);
  List->SetThumbnails(true);
  EXPECT_TRUE(List->Thumbnails());
  EXPECT_EQ(List->iconSize(), QSize(96, 96));
  List->SetViewStyle(shell::TNavViewStyle::vsReport);  // another style: icons again
  EXPECT_FALSE(List->Thumbnails());
  EXPECT_EQ(List->iconSize(), QSize(16, 16));

  // A 120x80 picture fitted into 96x96 scales by 96/120 = 0.8 to 96x64, leaving 16 pixels of
  // padding above and 16 below: the centre 48,48 is red and row 2 lies in the top padding.
  QImage wide(120, 80, QImage::Format_RGB32);
  wide.fill(Qt::red);
  const QImage fitted = List->FitThumbnail(wide);
  EXPECT_EQ(fitted.size(), QSize(96, 96));
  EXPECT_EQ(fitted.pixelColor(48, 48), QColor(Qt::red));  // centred
  EXPECT_NE(fitted.pixelColor(48, 2), QColor(Qt::red));   // padded above and below
  // With a border colour set, the pixel at the left edge 0,48 still shows the picture's red, since
  // the scaled width reaches all 96 columns.
  List->SetThumbnailBorderColor(0x0000FF);
  EXPECT_EQ(List->FitThumbnail(wide).pixelColor(0, 48), QColor(Qt::red));
}

// A saved PNG first shows a provisional image and then its real thumbnail; OnThumbnailUpdated
// receives each already fitted to 96x96 and may paint into it, so the shown icon keeps the
// handler's green corner while its centre turns the picture's magenta.
TEST_F(ShellListTest, APicturesThumbnailReplacesItsIcon) {
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::magenta);
  ASSERT_TRUE(picture.save(Folder + QStringLiteral("/pic.png")));
  // A handler may change each picture (the provisional one and the real one) before it shows.
  int calls = 0;
  List->OnThumbnailUpdated = [&](shell::TNavBaseShellListView&, QTreeWidgetItem* shown, QImage& image) {
    ++calls;
    EXPECT_EQ(image.size(), QSize(96, 96));  // already fitted
    if (shown->text(0) == QLatin1String("pic.png")) image.setPixelColor(0, 0, Qt::green);
  };
  List->SetAutomaticRefresh(false);
  List->SetViewStyle(shell::TNavViewStyle::vsIcon);
  List->SetThumbnails(true);
  List->SetPath(Folder);
  QTreeWidgetItem* item = Item(QStringLiteral("pic.png"));
  ASSERT_NE(item, nullptr);
  // Samples the middle of the shown icon; magenta there means the real thumbnail has arrived.
  auto centre = [&] { return item->icon(0).pixmap(96, 96).toImage().pixelColor(48, 48); };
  PumpUntil([&] { return centre() == QColor(Qt::magenta); });
  EXPECT_EQ(item->icon(0).pixmap(96, 96).toImage().pixelColor(0, 0), QColor(Qt::green));
  // At least two calls: one for the provisional picture, one for the real one.
  EXPECT_GE(calls, 2);
  EXPECT_EQ(item->icon(0).pixmap(96, 96).size(), QSize(96, 96));
}

// After thumbnails, each other style and the icon style set again bring back the type icon and the
// symbolic link's emblem, without refilling the list or replacing its items.
TEST_F(ShellListTest, AnotherStyleAfterThumbnailsShowsIconsAndEmblemsAgain) {
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::magenta);
  ASSERT_TRUE(picture.save(Folder + QStringLiteral("/pic.png")));
  // On Linux QFile::link makes a symbolic link, which the list is expected to mark with an
  // overlay.
  ASSERT_TRUE(QFile::link(Folder + QStringLiteral("/b2.mkv"), Folder + QStringLiteral("/shortcut.mkv")));
  List->SetAutomaticRefresh(false);
  List->SetViewStyle(shell::TNavViewStyle::vsIcon);
  List->SetThumbnails(true);
  List->SetPath(Folder);
  auto centre = [&] { return Item(QStringLiteral("pic.png"))->icon(0).pixmap(96, 96).toImage().pixelColor(48, 48); };
  PumpUntil([&] { return centre() == QColor(Qt::magenta); });
  // A new spacing or a refill keeps them.
  List->SetIconSpacing(60);
  // SetIconSpacing and FillList both leave thumbnails on at 96x96.
  List->FillList();
  EXPECT_TRUE(List->Thumbnails());
  EXPECT_EQ(List->iconSize(), QSize(96, 96));

  // The items stay as they are, never read again from the folder: only their pictures change.
  // Setting the icon style shown turns thumbnails off too (as the add-files window's Icons
  // button does).
  QTreeWidgetItem* const shown = Item(QStringLiteral("pic.png"));
  const int fills = Fills;
  // Each pass starts from thumbnails in the icon style, waits for the magenta centre, then sets
  // the style under test; for vsIcon this means the same style set again, which still turns
  // thumbnails off and shows 32x32 type icons.
  for (const auto style :
       {shell::TNavViewStyle::vsList, shell::TNavViewStyle::vsReport, shell::TNavViewStyle::vsIcon}) {
    SCOPED_TRACE(static_cast<int>(style));
    List->SetViewStyle(shell::TNavViewStyle::vsIcon);
    List->SetThumbnails(true);
    PumpUntil([&] { return centre() == QColor(Qt::magenta); });
    List->SetViewStyle(style);
    EXPECT_FALSE(List->Thumbnails());
    EXPECT_EQ(List->ViewStyle(), style);
    EXPECT_EQ(List->iconSize(), style == shell::TNavViewStyle::vsIcon ? QSize(32, 32) : QSize(16, 16));
    // The picture's own type icon, not its thumbnail, and the link's emblem once the pool has
    // looked at the files again.
    EXPECT_NE(centre(), QColor(Qt::magenta));
    // kOverlayRole stays empty until the pool has looked at the file; the pump waits for a value,
    // and a positive one names an emblem.
    auto overlay = [&] { return Item(QStringLiteral("shortcut.mkv"))->data(0, TNavShellList::kOverlayRole); };
    PumpUntil([&] { return overlay().isValid(); });
    EXPECT_GT(overlay().toInt(), 0);
    // Outside the icon style SetThumbnails(true) leaves the type icon as it is, so the centre is
    // still not magenta.
    if (style != shell::TNavViewStyle::vsIcon) {
      List->SetThumbnails(true);  // shown only in the icon style: nothing changes here
      EXPECT_NE(centre(), QColor(Qt::magenta));
    }
    // The same item pointer and an unchanged Fills show that no refill took place.
    EXPECT_EQ(Item(QStringLiteral("pic.png")), shown);
    EXPECT_EQ(Fills, fills);
  }
}

// Lets the test look at the view's editing state.
class TEditableList : public TNavShellList {
 public:
  // True while an item editor is open; state() is protected in QAbstractItemView, which is why
  // this subclass exists.
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
  // Same lookup as the fixture's Item, for lists built on the stack.
  QTreeWidgetItem* ItemCaptioned(const QString& caption) const {
    for (int i = 0; i < topLevelItemCount(); ++i)
      if (topLevelItem(i)->text(0) == caption) return topLevelItem(i);
    return nullptr;
  }
  // Same as the fixture's Captions, for this list.
  QStringList Captions() const {
    QStringList shown;
    for (int i = 0; i < topLevelItemCount(); ++i) shown << topLevelItem(i)->text(0);
    return shown;
  }
  // Types a name into the open editor and presses Enter, as a user would.
  void Type(const QString& name) {
    QLineEdit* editor = nullptr;  // closed editors linger until deleted: the shown one
    for (QLineEdit* candidate : viewport()->findChildren<QLineEdit*>())
      if (candidate->isVisible()) editor = candidate;
    ASSERT_NE(editor, nullptr);
    // Replaces the editor's text, then Return commits it as the delegate does for a typed name.
    editor->setText(name);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QCoreApplication::processEvents();  // the delegate commits from the event loop
  }
};

// F2 opens an editor on the selected item and Return commits it. A free name renames on disk; a
// taken name moves nothing, reports one error, keeps the typed caption and reopens the editor a
// moment later; typing the name on disk then commits nothing and puts the caption back.
TEST_F(ShellListTest, RenamingHappensWholeOrNotAtAll) {
  TEditableList list;
  QStringList errors;
  list.OnError = [&](const QString& message) { errors << message; };
  list.SetShowErrorMessages(true);
  list.SetAutomaticRefresh(false);
  list.SetPath(Folder);
  list.show();
  auto item = [&](const QString& caption) { return list.ItemCaptioned(caption); };
  item(QStringLiteral("a.txt"))->setSelected(true);
  QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  QApplication::sendEvent(&list, &f2);
  EXPECT_TRUE(list.Editing());
  list.Type(QStringLiteral("c.txt"));
  EXPECT_FALSE(list.Editing());
  EXPECT_TRUE(QFileInfo::exists(Folder + QStringLiteral("/c.txt")));
  EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("/a.txt")));
  ASSERT_NE(item(QStringLiteral("c.txt")), nullptr);
  EXPECT_TRUE(errors.isEmpty());

  // Onto a name that is taken: nothing moves, the caption shows what was typed, the editor comes
  // back.
  list.clearSelection();
  QTreeWidgetItem* renamed = item(QStringLiteral("c.txt"));
  renamed->setSelected(true);
  QApplication::sendEvent(&list, &f2);
  list.Type(QStringLiteral("b2.mkv"));
  EXPECT_FALSE(list.Editing());
  EXPECT_TRUE(QFileInfo::exists(Folder + QStringLiteral("/c.txt")));
  // b2.mkv still holds its single byte, so nothing was written over it.
  EXPECT_EQ(QFileInfo(Folder + QStringLiteral("/b2.mkv")).size(), 1);
  EXPECT_EQ(renamed->text(0), QStringLiteral("b2.mkv"));
  EXPECT_EQ(errors.size(), 1);
  // The editor comes back from the event loop, not at once, hence the pump.
  PumpUntil([&] { return list.Editing(); });

  list.Type(QStringLiteral("c.txt"));  // the same name again: nothing to do
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(renamed->text(0), QStringLiteral("c.txt"));
  // An icon arriving later is no rename.
  item(QStringLiteral("b2.mkv"))->setIcon(0, QIcon());
  EXPECT_TRUE(QFileInfo::exists(Folder + QStringLiteral("/b2.mkv")));
}

// A rename that fails is always told, with its own reason, even by a list that shows no other
// messages (the list's default); and ShowErrorMessages is as it was afterwards.
TEST_F(ShellListTest, AFailedRenameIsToldWithItsReasonWhateverShowErrorMessagesSays) {
  TEditableList list;
  QStringList errors;
  list.OnError = [&](const QString& message) { errors << message; };
  ASSERT_FALSE(list.ShowErrorMessages());
  list.SetAutomaticRefresh(false);
  list.SetPath(Folder);
  list.show();
  QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  // Selects only the item named from, opens its editor with F2, runs meanwhile while the editor is
  // open, then types to and commits. An ASSERT inside the lambda returns from the lambda only, not
  // from the test.
  auto renameTo = [&](const QString& from, const QString& to, const std::function<void()>& meanwhile = {}) {
    list.clearSelection();
    list.ItemCaptioned(from)->setSelected(true);
    QApplication::sendEvent(&list, &f2);
    ASSERT_TRUE(list.Editing());
    if (meanwhile) meanwhile();
    list.Type(to);
  };
  struct TCase {
    const char* To;
    const char* Reason;
  };
  // Each row pairs a target name with the text the error message must end with; one row for a
  // taken name.
  const TCase cases[] = {
      {"b2.mkv", "File exists"},  // a name that is taken
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.To);
    errors.clear();
    errno = 0;  // a stale errno must not be the reason
    renameTo(QStringLiteral("a.txt"), QLatin1String(c.To));
    ASSERT_EQ(errors.size(), 1);
    // The message starts with the quoted old name and the quoted new name and ends with the
    // system's reason.
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Could not rename \"a.txt\" to \"") + QLatin1String(c.To)))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith(QLatin1String(c.Reason))) << errors[0].toStdString();
    // The failure reached OnError while ShowErrorMessages stayed off, and the setting is still off
    // afterwards.
    EXPECT_FALSE(list.ShowErrorMessages());
    EXPECT_TRUE(QFileInfo::exists(Folder + QStringLiteral("/a.txt")));
    // The caption stays as typed, and the editor comes back with it for another try.
    QTreeWidgetItem* item = list.ItemCaptioned(QLatin1String(c.To));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(list.ItemCaptioned(QStringLiteral("a.txt")), nullptr);
    PumpUntil([&] { return list.Editing(); });
    QStringList offered;
    for (QLineEdit* editor : list.viewport()->findChildren<QLineEdit*>())
      if (editor->isVisible()) offered << editor->text();
    EXPECT_EQ(offered, QStringList(QLatin1String(c.To)));
    // Given up: the item shows its name on disk again.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    for (QLineEdit* editor : list.viewport()->findChildren<QLineEdit*>())
      if (editor->isVisible()) QApplication::sendEvent(editor, &escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(list.Editing());
    EXPECT_EQ(item->text(0), QStringLiteral("a.txt"));
  }
  // The item goes from the disk while its name is edited: the browser's own reason is told.
  errors.clear();
  // The file moves away while the editor is open and errno is cleared, so the message must carry
  // the browser's missing-object reason and not the text for errno 0.
  renameTo(QStringLiteral("a.txt"), QStringLiteral("d.txt"), [&] {
    ASSERT_TRUE(QFile::rename(Folder + QStringLiteral("/a.txt"), Root + QStringLiteral("/moved.txt")));
    errno = 0;
  });
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(QStringLiteral("Cannot find Object"))) << errors[0].toStdString();
  EXPECT_FALSE(errors[0].endsWith(QStringLiteral("Success")));
  // Moves the file back into the folder.
  ASSERT_TRUE(QFile::rename(Root + QStringLiteral("/moved.txt"), Folder + QStringLiteral("/a.txt")));
}

// A rename refused because the folder was made read-only while the name was typed: the reason
// is told, and the item shows its name on disk again (no editor can come back where no name can
// change) rather than a name that is nowhere on disk. F2 there then says why nothing opens, and
// the item menu's Rename is off.
TEST_F(ShellListTest, ARenameRefusedByAFolderMadeReadOnlyPutsBackTheNameOnDisk) {
  // Root passes every permission check: the list then acts as nobody.
  testing_support::TReadOnlyFolder readOnly(Folder, Root);
  // TReadOnlyFolder gives a reason when it cannot set the folder up in this environment; the test
  // is skipped instead of failing.
  if (!readOnly.Reason().isEmpty()) GTEST_SKIP() << readOnly.Reason().toStdString();
  TEditableList list;
  QStringList errors;
  list.OnError = [&](const QString& message) { errors << message; };
  list.SetAutomaticRefresh(false);
  list.SetPath(Folder);
  list.show();
  list.clearSelection();
  list.ItemCaptioned(QStringLiteral("a.txt"))->setSelected(true);
  QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  QApplication::sendEvent(&list, &f2);
  ASSERT_TRUE(list.Editing());
  // The folder becomes read-only only after the editor has opened, so F2 itself was still allowed.
  ASSERT_TRUE(readOnly.Close());
  list.Type(QStringLiteral("d.txt"));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Could not rename \"a.txt\" to \"d.txt\"")))
      << errors[0].toStdString();
  // The expected ending is the system text for EACCES, as NavSystemErrorText gives it.
  EXPECT_TRUE(errors[0].endsWith(shell::NavSystemErrorText(EACCES))) << errors[0].toStdString();
  EXPECT_TRUE(QFileInfo::exists(Folder + QStringLiteral("/a.txt")));
  EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("/d.txt")));
  QTest::qWait(250);  // past the moment a refused name's editor comes back
  EXPECT_FALSE(list.Editing());
  EXPECT_EQ(list.ItemCaptioned(QStringLiteral("d.txt")), nullptr);
  ASSERT_NE(list.ItemCaptioned(QStringLiteral("a.txt")), nullptr);
  // The item shows a.txt again and is still selected.
  EXPECT_TRUE(list.ItemCaptioned(QStringLiteral("a.txt"))->isSelected());

  // F2 again: told why, nothing opens.
  QApplication::sendEvent(&list, &f2);
  EXPECT_FALSE(list.Editing());
  ASSERT_EQ(errors.size(), 2);
  EXPECT_TRUE(errors[1].startsWith(QStringLiteral("\"a.txt\" cannot be renamed"))) << errors[1].toStdString();
  EXPECT_TRUE(errors[1].endsWith(shell::NavSystemErrorText(EACCES))) << errors[1].toStdString();
  // The item menu offers Rename switched off.
  bool offered = false, enabled = true;
  // The runner replaces showing the menu: it looks through the actions for the one whose data is
  // "rename", records whether it is enabled and returns nullptr, so no verb runs.
  shell::TShellBrowser::SetContextMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
    for (QAction* action : menu.actions())
      if (action->data().toString() == QLatin1String("rename")) {
        offered = true;
        enabled = action->isEnabled();
      }
    return nullptr;
  });
  QString verb;
  list.ShowItemContextMenu(list.mapToGlobal(QPoint(5, 5)), verb);
  // An empty runner clears it again.
  shell::TShellBrowser::SetContextMenuRunner({});
  EXPECT_TRUE(offered);
  EXPECT_FALSE(enabled);
}

// Every command of the list that changes a folder where nothing can change (made read-only) is
// refused with its reason, told to the user as a refused rename is, even by a list that shows no
// other messages (the list's default); nothing on disk changes.
TEST_F(ShellListTest, ACommandRefusedInAReadOnlyFolderIsToldWithItsReason) {
  // The trash's files and info folders exist before any delete runs.
  const QString trash = Home + QStringLiteral("/.local/share/Trash");
  for (const char* part : {"/files", "/info"}) ASSERT_TRUE(QDir().mkpath(trash + QLatin1String(part)));
  if (::geteuid() == 0)  // the trash is nobody's own, as a user's is
    for (const QString& path : {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")})
      ASSERT_EQ(::chown(QFile::encodeName(path).constData(), testing_support::TThreadAsNobody::kNobody,
                        testing_support::TThreadAsNobody::kNobody),
                0);
  const QString outside = Root + QStringLiteral("/outside.mkv");
  testing_support::WriteText(outside, "x");
  // Root passes every permission check: the list then acts as nobody.
  testing_support::TReadOnlyFolder readOnly(Folder, Root);
  if (!readOnly.Reason().isEmpty()) GTEST_SKIP() << readOnly.Reason().toStdString();
  ASSERT_TRUE(readOnly.Close());
  // Every message of every case must end with this text.
  const QString refused = shell::NavSystemErrorText(EACCES);
  QMimeData dropped;
  dropped.setUrls({QUrl::fromLocalFile(outside)});
  // Replaces the selection with exactly the named items.
  auto select = [&](const QStringList& names) {
    List->clearSelection();
    for (const QString& name : names) Item(name)->setSelected(true);
  };
  // Each case names a command, runs it, and lists in order the start of each message it must
  // cause; two selected files give two messages, one per file.
  struct {
    const char* Name;
    std::function<void()> Command;
    QStringList Told;  // the start of each message; each ends with the reason
  } cases[] = {
      {"Delete key on one item",
       [&] {
         select({QStringLiteral("a.txt")});
         Key(Qt::Key_Delete);
       },
       {QStringLiteral("Could not move \"") + Folder + QStringLiteral("/a.txt\" to the trash: ")}},
      {"Delete key on two items",
       [&] {
         select({QStringLiteral("a.txt"), QStringLiteral("b2.mkv")});
         Key(Qt::Key_Delete);
       },
       {QStringLiteral("Could not move \"") + Folder + QStringLiteral("/a.txt\" to the trash: "),
        QStringLiteral("Could not move \"") + Folder + QStringLiteral("/b2.mkv\" to the trash: ")}},
      {"Delete from the item menu",
       [&] {
         select({QStringLiteral("b10.mkv")});
         shell::TShellBrowser::SetContextMenuRunner([](QMenu& menu, const QPoint&) -> QAction* {
           for (QAction* action : menu.actions())
             if (action->data().toString() == QLatin1String("delete")) return action;
           return nullptr;
         });
         QString verb;
         List->ShowItemContextMenu(QPoint(), verb);
         shell::TShellBrowser::SetContextMenuRunner({});
       },
       {QStringLiteral("Could not move \"") + Folder + QStringLiteral("/b10.mkv\" to the trash: ")}},
      {"Ctrl+V",
       [&] {
         QApplication::clipboard()->setMimeData(shell::GetDropFiles({outside}).release());
         Key(Qt::Key_V, Qt::ControlModifier);
       },
       {QStringLiteral("Could not paste \"") + outside + QStringLiteral("\": ")}},
      {"a drop",
       [&] {
         const QPoint at(20, 200);  // below the items: the list's own folder
         QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::ControlModifier);
         QApplication::sendEvent(List->viewport(), &enter);
         QDropEvent drop(QPointF(at), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::ControlModifier);
         QApplication::sendEvent(List->viewport(), &drop);
       },
       {QStringLiteral("Could not drop \"") + outside + QStringLiteral("\": ")}},
      {"a new folder", [&] { List->CreateNewFolder(); },
       {QStringLiteral("Unable to create directory\r")}},
  };
  QStringList errors;
  List->OnError = [&](const QString& message) { errors << message; };
  // Off by default, yet every refusal must still reach OnError.
  ASSERT_FALSE(List->ShowErrorMessages());
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  List->show();
  // The folder's entries before any command; each case must leave them unchanged.
  const QStringList before = QDir(Folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    errors.clear();
    c.Command();
    EXPECT_EQ(errors.size(), c.Told.size()) << errors.join(QLatin1Char('\n')).toStdString();
    // Compares only as many messages as both lists hold, so a wrong count yields one failure
    // instead of an index out of range.
    for (qsizetype i = 0; i < std::min(errors.size(), c.Told.size()); ++i) {
      EXPECT_TRUE(errors[i].startsWith(c.Told[i])) << errors[i].toStdString();
      EXPECT_TRUE(errors[i].endsWith(refused)) << errors[i].toStdString();
    }
    EXPECT_EQ(QDir(Folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(List->topLevelItemCount(), 4);  // sub and the three files
  }
}

// OnEdited sees what was typed before the rename and may change it; a cancelled edit does not
// reach it.
TEST_F(ShellListTest, OnEditedMayChangeTheTypedName) {
  // OnEdited receives the item, still captioned with its old name, and the typed text by
  // reference: rewriting the text renames to the new text, emptying it renames nothing. Escape
  // closes without calling it, so seen ends with two entries.
  TEditableList list;
  list.SetAutomaticRefresh(false);
  list.SetPath(Folder);
  list.show();
  QStringList seen;
  list.OnEdited = [&](shell::TNavBaseShellListView&, QTreeWidgetItem* item, QString& text) {
    seen << item->text(0) + QStringLiteral(" -> ") + text;
    if (text == QLatin1String("typed.txt")) text = QStringLiteral("changed.txt");
    if (text == QLatin1String("refused.txt")) text = QString();
  };
  auto edit = [&](const QString& caption) {
    list.clearSelection();
    list.ItemCaptioned(caption)->setSelected(true);
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QApplication::sendEvent(&list, &f2);
    ASSERT_TRUE(list.Editing());
  };
  edit(QStringLiteral("a.txt"));
  list.Type(QStringLiteral("typed.txt"));
  EXPECT_TRUE(QFileInfo::exists(Folder + QStringLiteral("/changed.txt")));
  EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("/typed.txt")));
  EXPECT_NE(list.ItemCaptioned(QStringLiteral("changed.txt")), nullptr);
  edit(QStringLiteral("changed.txt"));
  list.Type(QStringLiteral("refused.txt"));  // emptied by the handler: nothing renamed
  EXPECT_TRUE(QFileInfo::exists(Folder + QStringLiteral("/changed.txt")));
  EXPECT_NE(list.ItemCaptioned(QStringLiteral("changed.txt")), nullptr);
  edit(QStringLiteral("changed.txt"));
  // Finds the shown editor as Type does, but sends Escape instead of Return.
  QLineEdit* editor = nullptr;
  for (QLineEdit* candidate : list.viewport()->findChildren<QLineEdit*>())
    if (candidate->isVisible()) editor = candidate;
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("escaped.txt"));
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(editor, &escape);
  QCoreApplication::processEvents();
  EXPECT_FALSE(list.Editing());
  EXPECT_EQ(seen, QStringList({"a.txt -> typed.txt", "changed.txt -> refused.txt"}));
}

// OnMouseEnter and OnMouseLeave follow the mouse over the list, its items and its grid alike.
TEST_F(ShellListTest, TheMouseComingAndGoingIsReported) {
  // A 600x300 window with the list on its left half and a plain widget on its right, so the mouse
  // can move from the list to a real neighbour.
  QWidget window;
  window.resize(600, 300);
  auto* list = new TNavShellList(&window);
  list->setGeometry(0, 0, 300, 300);
  auto* beside = new QWidget(&window);
  beside->setGeometry(300, 0, 300, 300);
  list->SetAutomaticRefresh(false);
  list->SetPath(Folder);
  window.show();
  QStringList events;
  list->OnMouseEnter = [&](shell::TNavBaseShellListView&) { events << QStringLiteral("enter"); };
  list->OnMouseLeave = [&](shell::TNavBaseShellListView&) { events << QStringLiteral("leave"); };
  auto moveTo = [&](QWidget* widget, const QPoint& at) {
    QTest::mouseMove(widget, at);
    QCoreApplication::processEvents();
  };
  // For the report and icon styles: start beside, enter over an item, move to the background,
  // leave; exactly one enter and one leave are expected, so moving between an item and the
  // background inside the list reports nothing.
  for (const auto style : {shell::TNavViewStyle::vsReport, shell::TNavViewStyle::vsIcon}) {
    SCOPED_TRACE(static_cast<int>(style));
    list->SetViewStyle(style);
    moveTo(beside, QPoint(50, 50));
    events.clear();
    // In the icon style the grid view lies over the list, so the mouse has to move over the grid's
    // viewport.
    QWidget* viewport = style == shell::TNavViewStyle::vsReport ? list->viewport() : list->GridView()->viewport();
    moveTo(viewport, QPoint(20, 10));   // over the first item
    moveTo(viewport, QPoint(150, 200)); // over the background: still over the list
    moveTo(beside, QPoint(50, 50));
    EXPECT_EQ(events, QStringList({"enter", "leave"}));
  }
}

// A renamed item takes what its new name gives it at once: its type, its icon and its place in
// the order, the item itself staying selected. With automatic refresh as without: the refresh
// finds the item under its new name and would leave it as it was.
TEST_F(ShellListTest, ARenamedItemTakesItsNewTypeIconAndPlace) {
  // Run twice, with and without automatic refresh, each in its own folder with the same entries as
  // clips.
  for (const bool automatic : {true, false}) {
    SCOPED_TRACE(automatic ? "automatic refresh" : "no automatic refresh");
    const QString folder = Root + (automatic ? QStringLiteral("/renamed_auto") : QStringLiteral("/renamed"));
    QDir().mkpath(folder + QStringLiteral("/sub"));
    for (const char* name : {"b10.mkv", "b2.mkv", "a.txt"}) testing_support::WriteText(folder + '/' + name, "x");
    TEditableList list;
    list.SetAutomaticRefresh(automatic);
    list.SetPath(folder);
    list.show();
    auto item = [&](const QString& caption) { return list.ItemCaptioned(caption); };
    auto captions = [&] { return list.Captions(); };
    auto picture = [](const QTreeWidgetItem* shown) { return shown->icon(0).pixmap(16, 16).toImage(); };
    // Index of the column titled Type, found by header text; it must come after the name column.
    int type = -1;
    for (int c = 0; c < list.columnCount(); ++c)
      if (list.headerItem()->text(c) == QLatin1String("Type")) type = c;
    ASSERT_GT(type, 0);
    // Every item has its real icon before the rename; a text file's differs from a clip's.
    platform::WaitInMainThread([] { return shell::GlobalThreadPool().OutstandingCount() == 0; });
    QCoreApplication::processEvents();
    const QString clipType = item(QStringLiteral("b2.mkv"))->text(type);
    ASSERT_NE(item(QStringLiteral("a.txt"))->text(type), clipType);
    ASSERT_NE(picture(item(QStringLiteral("a.txt"))), picture(item(QStringLiteral("b2.mkv"))));
    EXPECT_EQ(captions(), QStringList({"sub", "a.txt", "b2.mkv", "b10.mkv"}));

    QTreeWidgetItem* const renamed = item(QStringLiteral("a.txt"));
    renamed->setSelected(true);
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QApplication::sendEvent(&list, &f2);
    ASSERT_TRUE(list.Editing());
    list.Type(QStringLiteral("z.mkv"));
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/z.mkv")));
    EXPECT_EQ(item(QStringLiteral("z.mkv")), renamed);
    // z.mkv moves to the end: sub first, then the files by name, and z sorts after b10.
    EXPECT_EQ(captions(), QStringList({"sub", "b2.mkv", "b10.mkv", "z.mkv"}));
    EXPECT_EQ(renamed->text(type), clipType);
    EXPECT_TRUE(renamed->isSelected());
    // The clip's icon once the pool has looked at the file under its new name.
    PumpUntil([&] { return picture(renamed) == picture(item(QStringLiteral("b2.mkv"))); });
    // With automatic refresh on, the rename's disk notice starts the timer; waiting for it to
    // start and then to stop ensures the refresh ran before the checks.
    if (automatic) {
      // The notice of the rename from the disk changes nothing of that.
      PumpUntil([&] { return list.RefreshTimer().isActive(); });
      PumpUntil([&] { return !list.RefreshTimer().isActive(); });
      EXPECT_EQ(captions(), QStringList({"sub", "b2.mkv", "b10.mkv", "z.mkv"}));
      EXPECT_EQ(renamed->text(type), clipType);
    }
  }
}

// Sizes and dates sort by what they stand for, not by their text, whatever the locale makes of
// the text ("1,500 KB" and "1.500 KB" both come before "2,000 KB" and after "12 KB").
struct TSortLocaleCase {
  // Locale name handed to QLocale as the default for one run.
  const char* Locale;
};
// Sets the default locale for each parameter and restores the previous one in TearDown, so size
// texts follow the locale under test.
class ShellListSortTest : public ShellListTest, public ::testing::WithParamInterface<TSortLocaleCase> {
 protected:
  void SetUp() override {
    ShellListTest::SetUp();
    FSavedLocale = QLocale();
    QLocale::setDefault(QLocale(QLatin1String(GetParam().Locale)));
  }
  void TearDown() override {
    QLocale::setDefault(FSavedLocale);
    ShellListTest::TearDown();
  }
  // Column whose header text matches the title; records a failure and returns 0 when there is
  // none.
  int ColumnTitled(const char* title) const {
    for (int c = 0; c < List->columnCount(); ++c)
      if (List->headerItem()->text(c) == QLatin1String(title)) return c;
    ADD_FAILURE() << "no column " << title;
    return 0;
  }
  QLocale FSavedLocale;
};

// Four files of 2000, 5, 1500 and 12 KB. Ascending by size gives b, d, c, a; a text sort would put
// "1,500" or "1.500" before "12". By modification time the table gives c, b, a, d.
TEST_P(ShellListSortTest, SizesAndDatesSortByValueBothWays) {
  struct TFile {
    const char* Name;
    int Kilobytes;
    QDate Modified;
  };
  const TFile files[] = {{"a.mkv", 2000, QDate(2025, 1, 5)},
                         {"b.mkv", 5, QDate(2024, 12, 25)},
                         {"c.mkv", 1500, QDate(2023, 11, 30)},
                         {"d.mkv", 12, QDate(2025, 2, 1)}};
  const QString folder = Root + QStringLiteral("/sorted");
  QDir().mkpath(folder);
  for (const TFile& f : files) {
    QFile file(folder + QLatin1Char('/') + QLatin1String(f.Name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // resize sets the length to the KB count times 1024 without writing any data.
    ASSERT_TRUE(file.resize(qint64{f.Kilobytes} * 1024));
    // The modification time is set to noon on the table's day.
    ASSERT_TRUE(file.setFileTime(QDateTime(f.Modified, QTime(12, 0)), QFileDevice::FileModificationTime));
  }
  List->SetAutomaticRefresh(false);
  List->SetPath(folder);
  const int size = ColumnTitled("Size");
  const int date = ColumnTitled("Date modified");
  // The texts are the locale's own: grouped thousands in its separator.
  EXPECT_EQ(Item(QStringLiteral("c.mkv"))->text(size), QLocale().toString(1500) + QStringLiteral(" KB"));

  // The expected orders, worked out from the table.
  auto orderBy = [&](auto key, bool descending) {
    // key is any function returning a value with operator<; descending swaps the arguments instead
    // of reversing the result.
    std::vector<TFile> sorted(std::begin(files), std::end(files));
    std::sort(sorted.begin(), sorted.end(), [&](const TFile& x, const TFile& y) {
      return descending ? key(y) < key(x) : key(x) < key(y);
    });
    QStringList names;
    for (const TFile& f : sorted) names << QLatin1String(f.Name);
    return names;
  };
  auto bySize = [](const TFile& f) { return f.Kilobytes; };
  auto byDate = [](const TFile& f) { return f.Modified; };
  List->SortByColumn(size);
  EXPECT_FALSE(List->SortDescending());
  EXPECT_EQ(Captions(), orderBy(bySize, false));
  List->SortByColumn(size);
  EXPECT_TRUE(List->SortDescending());
  EXPECT_EQ(Captions(), orderBy(bySize, true));
  List->SortByColumn(date);  // another column keeps the direction: a second click turns it round
  if (List->SortDescending()) List->SortByColumn(date);
  EXPECT_EQ(Captions(), orderBy(byDate, false));
  List->SortByColumn(date);
  EXPECT_EQ(Captions(), orderBy(byDate, true));
  // A refresh that adds an item keeps the order by value.
  QFile later(folder + QStringLiteral("/e.mkv"));
  ASSERT_TRUE(later.open(QIODevice::WriteOnly));
  ASSERT_TRUE(later.resize(100 * 1024));
  later.close();
  List->SortByColumn(size);
  // The clicks before may leave the order descending; a second click makes it ascending before the
  // refresh.
  if (List->SortDescending()) List->SortByColumn(size);
  List->RefreshList();
  EXPECT_EQ(Captions(), QStringList({"b.mkv", "d.mkv", "e.mkv", "c.mkv", "a.mkv"}));
}

// Runs once in en_US and once in de_DE, which group thousands with a comma and with a dot.
INSTANTIATE_TEST_SUITE_P(Locales, ShellListSortTest,
                         ::testing::Values(TSortLocaleCase{"en_US"}, TSortLocaleCase{"de_DE"}));

// A click on another column keeps the direction: by size descending, then by date still
// descending. Folders stay before files in both directions (as the desktop's file managers keep
// them) and the parent entry stays first.
TEST_F(ShellListTest, AnotherColumnKeepsTheDirectionAndFoldersStayFirst) {
  struct TFile {
    const char* Name;
    int Kilobytes;
    QDate Modified;
  };
  // Sizes 20, 5, 15 and 1 KB: ascending by size gives d, b, c, a, descending a, c, b, d. By
  // modification time c is newest, then a, b, and d oldest.
  const TFile files[] = {{"a.mkv", 20, QDate(2025, 1, 5)}, {"b.mkv", 5, QDate(2024, 12, 25)},
                         {"c.mkv", 15, QDate(2025, 3, 1)}, {"d.mkv", 1, QDate(2023, 6, 1)}};
  const QString folder = Root + QStringLiteral("/kept");
  for (const char* inner : {"/inner", "/other"}) QDir().mkpath(folder + QLatin1String(inner));
  for (const TFile& f : files) {
    QFile file(folder + QLatin1Char('/') + QLatin1String(f.Name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(qint64{f.Kilobytes} * 1024));
    ASSERT_TRUE(file.setFileTime(QDateTime(f.Modified, QTime(12, 0)), QFileDevice::FileModificationTime));
  }
  List->SetShowParentFolder(true);
  List->SetAutomaticRefresh(false);
  List->SetPath(folder);
  int size = -1, date = -1;
  for (int c = 0; c < List->columnCount(); ++c) {
    if (List->headerItem()->text(c) == QLatin1String("Size")) size = c;
    if (List->headerItem()->text(c) == QLatin1String("Date modified")) date = c;
  }
  ASSERT_GT(size, 0);
  ASSERT_GT(date, 0);
  // The parent entry, then the two folders (in either order: they have no size), then the files.
  auto expectOrder = [&](const QStringList& fileOrder) {
    const QStringList shown = Captions();
    ASSERT_EQ(shown.size(), 3 + fileOrder.size());
    EXPECT_EQ(shown[0], QStringLiteral(" .. "));
    EXPECT_EQ(QSet<QString>({shown[1], shown[2]}), QSet<QString>({"inner", "other"}));
    EXPECT_EQ(shown.mid(3), fileOrder);
  };
  struct TStep {
    const char* What;
    int Column;
    bool Descending;
    QStringList Files;
  };
  // Each step is one click, applied in order, so each direction follows from the step before: a
  // click on the current column flips it, a click on another column keeps it.
  const TStep steps[] = {
      {"by size", size, false, {"d.mkv", "b.mkv", "c.mkv", "a.mkv"}},
      {"by size again: turned round", size, true, {"a.mkv", "c.mkv", "b.mkv", "d.mkv"}},
      {"by date: still descending", date, true, {"c.mkv", "a.mkv", "b.mkv", "d.mkv"}},
      {"by name: still descending", 0, true, {"d.mkv", "c.mkv", "b.mkv", "a.mkv"}},
      {"by name again: ascending", 0, false, {"a.mkv", "b.mkv", "c.mkv", "d.mkv"}},
      {"by date: still ascending", date, false, {"d.mkv", "b.mkv", "a.mkv", "c.mkv"}},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    List->SortByColumn(step.Column);
    EXPECT_EQ(List->SortColumn(), step.Column);
    EXPECT_EQ(List->SortDescending(), step.Descending);
    // The header's sort indicator must match the list's own column and direction.
    EXPECT_EQ(List->header()->sortIndicatorSection(), step.Column);
    EXPECT_EQ(List->header()->sortIndicatorOrder(), step.Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    expectOrder(step.Files);
  }

  // SetSortColumn moves the sort to another column in the same direction without sorting; the
  // next sort (here a refresh that adds an item) uses it. The selection stays with its item.
  Item(QStringLiteral("c.mkv"))->setSelected(true);
  // NoUpdate makes c.mkv current without touching the selection.
  List->setCurrentItem(Item(QStringLiteral("c.mkv")), 0, QItemSelectionModel::NoUpdate);
  List->SetSortColumn(size);
  EXPECT_EQ(List->SortColumn(), size);
  EXPECT_FALSE(List->SortDescending());
  EXPECT_EQ(List->header()->sortIndicatorSection(), size);
  // No resort yet: the order is still the last one, ascending by date.
  expectOrder({"d.mkv", "b.mkv", "a.mkv", "c.mkv"});
  QFile later(folder + QStringLiteral("/e.mkv"));
  ASSERT_TRUE(later.open(QIODevice::WriteOnly));
  ASSERT_TRUE(later.resize(10 * 1024));
  later.close();
  List->RefreshList();
  // e.mkv of 10 KB lands after b (5) and before c (15): d 1, b 5, e 10, c 15, a 20.
  expectOrder({"d.mkv", "b.mkv", "e.mkv", "c.mkv", "a.mkv"});
  EXPECT_EQ(List->selectedItems(), QList<QTreeWidgetItem*>({Item(QStringLiteral("c.mkv"))}));
  EXPECT_EQ(List->currentItem(), Item(QStringLiteral("c.mkv")));
}

// OnCompare may change each comparison; the result is turned round for the descending order.
// It orders items among their own kind: it never sees the parent entry, nor a folder against a
// file.
// Which way the sort arrow the header draws points: from the pixels the arrow adds to the
// header, row by row; an arrow that points up is narrow at its top. 0 when no arrow is drawn.
int SortArrowDirection(QHeaderView& header) {
  // Grabs the header with and without the indicator; only the arrow's pixels differ between the
  // two images.
  const QImage with = header.grab().toImage();
  header.setSortIndicatorShown(false);
  const QImage without = header.grab().toImage();
  header.setSortIndicatorShown(true);
  std::vector<int> widths;
  // Counts differing pixels per row; rows before the first differing row are skipped, and the size
  // test ends the loop at once when the two grabs differ in size.
  for (int y = 0; y < with.height() && with.size() == without.size(); ++y) {
    int width = 0;
    for (int x = 0; x < with.width(); ++x)
      if (with.pixel(x, y) != without.pixel(x, y)) ++width;
    if (width > 0 || !widths.empty()) widths.push_back(width);
  }
  while (!widths.empty() && widths.back() == 0) widths.pop_back();
  // Fewer than two rows, or equal widths at top and bottom, give 0. Example: row widths 1, 3, 5
  // give 1 (up); 5, 3, 1 give -1 (down).
  if (widths.size() < 2 || widths.front() == widths.back()) return 0;
  return widths.front() < widths.back() ? 1 : -1;
}

// The sort arrow points up over an ascending column and down over a descending one, as file
// windows draw it.
TEST_F(ShellListTest, TheSortArrowPointsUpForAscendingAndDownForDescending) {
  // The list must be shown and exposed so grab draws the header with its arrow.
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  List->resize(600, 300);
  List->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(List.get()));
  struct TStep {
    const char* What;
    bool Descending;
    int Direction;  // 1 up, -1 down
  };
  const TStep steps[] = {{"ascending", false, 1}, {"descending", true, -1}, {"ascending again", false, 1}};
  List->SortByColumn(1);  // another column first: the name column, then, starts ascending
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    List->SortByColumn(0);
    ASSERT_EQ(List->SortDescending(), step.Descending);
    EXPECT_EQ(SortArrowDirection(*List->header()), step.Direction);
  }
}

// The handler negates each comparison and counts calls that involve the parent entry or pair a
// folder with a file; both counts stay 0. Folders still lead and the parent entry stays first;
// descending turns the handler's order round again, back to a.txt, b2.mkv, b10.mkv.
TEST_F(ShellListTest, OnCompareChangesTheOrderWithinFoldersAndWithinFiles) {
  List->SetShowParentFolder(true);
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  // zz is made after SetPath with automatic refresh off, so it appears only with the FillList
  // below.
  QDir().mkpath(Folder + QStringLiteral("/zz"));
  int calls = 0, parents = 0, mixed = 0;
  List->OnCompare = [&](shell::TNavBaseShellListView&, QTreeWidgetItem* a, QTreeWidgetItem* b, int& compare) {
    ++calls;
    if (TNavShellList::IsParentFolderItem(a) || TNavShellList::IsParentFolderItem(b)) ++parents;
    if (a->data(0, TNavShellList::kFolderRole).toBool() != b->data(0, TNavShellList::kFolderRole).toBool())
      ++mixed;
    compare = -compare;  // names from Z to A
  };
  List->FillList();
  EXPECT_GT(calls, 0);
  EXPECT_EQ(parents, 0);
  EXPECT_EQ(mixed, 0);
  EXPECT_FALSE(List->SortDescending());
  // Z to A within each kind: zz before sub, and b10.mkv before b2.mkv, since the handler reverses
  // the numeric order.
  EXPECT_EQ(Captions(), QStringList({" .. ", "zz", "sub", "b10.mkv", "b2.mkv", "a.txt"}));
  List->SortByColumn(0);  // descending turns the handler's order round
  EXPECT_EQ(Captions(), QStringList({" .. ", "sub", "zz", "a.txt", "b2.mkv", "b10.mkv"}));
  EXPECT_EQ(parents, 0);
  EXPECT_EQ(mixed, 0);
}

TEST_F(ShellListTest, RenamingATickedFolderRenamesItInTheSelectionAndTheLinkedCombo) {
  const QString desktop = Home + QStringLiteral("/Desktop");
  QDir().mkpath(desktop + QStringLiteral("/Holiday"));
  QDir().mkpath(desktop + QStringLiteral("/Other"));
  testing_support::WriteText(desktop + QStringLiteral("/Holiday/clip.mkv"), "12345");
  shell::TNavShellLink link;
  shell::TNavShellCombo combo;
  combo.SetShellLink(&link);
  TEditableList list;
  list.SetAutomaticRefresh(false);
  list.SetShellLink(&link);
  list.SetPath(desktop);
  list.show();
  list.SetCheckboxes(true);
  std::vector<std::pair<QStringList, QString>> reports;
  list.OnOperation = [&](shell::TNavBaseShellListView&, shell::TNavShellOperations, const QStringList& files,
                         const QString& to) { reports.emplace_back(files, to); };
  // Waits until the pool has no work left, then runs the events its results posted.
  auto settle = [] {
    platform::WaitInMainThread([] { return shell::GlobalThreadPool().OutstandingCount() == 0; });
    QCoreApplication::processEvents();
  };
  // Relies on the items being checkable list items once check boxes are on.
  auto item = [&](const QString& caption) -> shell::TNavCheckableListItem* {
    for (int i = 0; i < list.topLevelItemCount(); ++i)
      if (list.topLevelItem(i)->text(0) == caption)
        return static_cast<shell::TNavCheckableListItem*>(list.topLevelItem(i));
    return nullptr;
  };
  auto comboHas = [&](const QString& caption) { return combo.findText(caption) >= 0; };
  settle();
  ASSERT_NE(item(QStringLiteral("Holiday")), nullptr);
  item(QStringLiteral("Holiday"))->SetChecked(true);
  settle();
  ASSERT_EQ(link.GetSelectionList()->Paths(), QStringList({desktop + QStringLiteral("/Holiday/*")}));
  ASSERT_TRUE(comboHas(QStringLiteral("Holiday")));

  item(QStringLiteral("Holiday"))->setSelected(true);
  QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  QApplication::sendEvent(&list, &f2);
  ASSERT_TRUE(list.Editing());
  // From here on any error message fails the test.
  list.OnError = [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
  list.SetShowErrorMessages(true);
  list.Type(QStringLiteral("Summer"));
  settle();
  ASSERT_TRUE(QFileInfo(desktop + QStringLiteral("/Summer/clip.mkv")).isFile());
  // The tick moved with the folder: the selection list names the new path, the item shows it.
  EXPECT_EQ(link.GetSelectionList()->Paths(), QStringList({desktop + QStringLiteral("/Summer/*")}));
  bool inherited = false;
  // A file inside the renamed folder reads as checked through the folder's entry; the inherited
  // flag GetState writes is not checked here.
  EXPECT_EQ(link.GetSelectionList()->GetState(desktop + QStringLiteral("/Summer/clip.mkv"), inherited),
            static_cast<int>(shell::TNavSelectionState::ssChecked));
  ASSERT_NE(item(QStringLiteral("Summer")), nullptr);
  EXPECT_EQ(item(QStringLiteral("Summer"))->GetCheckState(), shell::TNavSelectionState::ssChecked);
  // The linked combo was refreshed: it lists the desktop's folder under its new name.
  EXPECT_TRUE(comboHas(QStringLiteral("Summer")));
  EXPECT_FALSE(comboHas(QStringLiteral("Holiday")));
  EXPECT_TRUE(comboHas(QStringLiteral("Other")));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, QStringList({desktop + QStringLiteral("/Holiday")}));
  EXPECT_EQ(reports[0].second, desktop + QStringLiteral("/Summer"));
}

// A symbolic link's item gets a positive kOverlayRole index and a non-null OverlayIcon equal to
// the system image list's icon for the link's overlay index; a plain file gets 0 and a null icon.
// With overlays off the role is cleared.
TEST_F(ShellListTest, LinksCarryTheirEmblemUnlessOverlaysAreOff) {
  ASSERT_TRUE(QFile::link(Folder + QStringLiteral("/b2.mkv"), Folder + QStringLiteral("/shortcut.mkv")));
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  auto overlay = [&](const char* name) { return Item(QLatin1String(name))->data(0, TNavShellList::kOverlayRole); };
  PumpUntil([&] { return overlay("shortcut.mkv").isValid() && overlay("a.txt").isValid(); });
  EXPECT_GT(overlay("shortcut.mkv").toInt(), 0);
  EXPECT_EQ(overlay("a.txt").toInt(), 0);
  auto index = [&](const char* name) { return List->indexFromItem(Item(QLatin1String(name)), 0); };
  EXPECT_FALSE(List->OverlayIcon(index("shortcut.mkv")).isNull());
  EXPECT_TRUE(List->OverlayIcon(index("a.txt")).isNull());
  // The emblem is the theme's link emblem, the one the image list registers for links.
  const QIcon emblem = List->OverlayIcon(index("shortcut.mkv"));
  // Icons are compared as 16x16 images, since QIcon objects cannot be compared directly.
  EXPECT_EQ(emblem.pixmap(16, 16).toImage(),
            shell::TNavSystemImageList::GetGlobalSystemImageList()
                .Icon(shell::TNavSystemImageList::GetOverlayIndex(Folder + QStringLiteral("/shortcut.mkv")))
                .pixmap(16, 16)
                .toImage());

  List->SetShowOverlayIcons(false);
  platform::WaitInMainThread([] { return shell::GlobalThreadPool().OutstandingCount() == 0; });
  QCoreApplication::processEvents();
  EXPECT_FALSE(overlay("shortcut.mkv").isValid());
  EXPECT_TRUE(List->OverlayIcon(index("shortcut.mkv")).isNull());
}

// Spacing starts at 50. Extra-large (48) and jumbo (256) icons switch to the icon style and
// exclude each other; the grid width is the icon width plus the spacing, 48 + 50 = 98 and later
// 256 + 10 = 266. Another style drops jumbo, and jumbo on then off leaves 32x32 in the icon style.
TEST_F(ShellListTest, LargerIconsAndTheirSpacingBelongToTheIconStyle) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  EXPECT_EQ(List->IconSpacing(), 50);
  List->SetShowExtraLargeIcons(true);
  EXPECT_EQ(List->ViewStyle(), shell::TNavViewStyle::vsIcon);
  EXPECT_TRUE(List->ShowExtraLargeIcons());
  EXPECT_EQ(List->GridView()->iconSize(), QSize(48, 48));
  EXPECT_EQ(List->GridView()->gridSize().width(), 48 + 50);
  List->SetShowJumboIcons(true);
  EXPECT_TRUE(List->ShowJumboIcons());
  EXPECT_FALSE(List->ShowExtraLargeIcons());
  EXPECT_EQ(List->GridView()->iconSize(), QSize(256, 256));
  List->SetIconSpacing(10);
  EXPECT_EQ(List->GridView()->gridSize().width(), 256 + 10);
  EXPECT_GE(List->GridView()->gridSize().height(), 256 + 10);
  // Another style goes back to plain icons.
  List->SetViewStyle(shell::TNavViewStyle::vsList);
  EXPECT_FALSE(List->ShowJumboIcons());
  List->SetViewStyle(shell::TNavViewStyle::vsIcon);
  EXPECT_EQ(List->GridView()->iconSize(), QSize(32, 32));
  List->SetShowJumboIcons(true);
  List->SetShowJumboIcons(false);
  EXPECT_EQ(List->GridView()->iconSize(), QSize(32, 32));
  EXPECT_EQ(List->ViewStyle(), shell::TNavViewStyle::vsIcon);
}

// A list inside a parent with a 23-point font starts on the system font for item views; ParentFont
// takes the 23 points and turns the system font off, and the two switches exclude each other.
// System styles give both viewports hover tracking; turning them off removes it from both.
TEST_F(ShellListTest, FontsFollowTheDesktopOrTheParent) {
  QWidget parent;
  QFont big = parent.font();
  big.setPointSize(23);
  parent.setFont(big);
  auto* list = new TNavShellList(&parent);
  EXPECT_TRUE(list->UseSystemFont());
  EXPECT_EQ(list->font(), QApplication::font("QAbstractItemView"));
  list->SetParentFont(true);
  EXPECT_FALSE(list->UseSystemFont());
  EXPECT_EQ(list->font().pointSize(), 23);
  list->SetUseSystemFont(true);
  EXPECT_FALSE(list->ParentFont());
  EXPECT_TRUE(list->UseSystemFont());
  EXPECT_EQ(list->font(), QApplication::font("QAbstractItemView"));
  EXPECT_TRUE(list->viewport()->testAttribute(Qt::WA_Hover));
  list->SetUseSystemStyles(false);
  EXPECT_FALSE(list->viewport()->testAttribute(Qt::WA_Hover));
  EXPECT_FALSE(list->GridView()->viewport()->testAttribute(Qt::WA_Hover));
}

// The runner counts shell menus. With the shell menu on, a right click shows it and not the own
// popup; off, the popup opens; OnContextPopup setting handled keeps both from showing. The
// header's column chooser opens only while its switch is on.
TEST_F(ShellListTest, MenuSwitchesPickTheShellMenuThePopupOrNothing) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  List->resize(400, 300);
  List->show();
  int shellMenus = 0;
  shell::TShellBrowser::SetContextMenuRunner([&](QMenu&, const QPoint&) -> QAction* {
    ++shellMenus;
    return nullptr;
  });
  QMenu popup;
  popup.addAction(QStringLiteral("Own entry"));
  List->SetPopupMenu(&popup);
  QTreeWidgetItem* item = Item(QStringLiteral("a.txt"));
  item->setSelected(true);
  const QPoint at = List->visualItemRect(item).center();
  auto rightClick = [&] {
    // A mouse-caused context event at the item's centre, given in viewport and in global
    // coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, List->viewport()->mapToGlobal(at));
    QApplication::sendEvent(List->viewport(), &event);
  };
  rightClick();
  EXPECT_EQ(shellMenus, 1);
  EXPECT_FALSE(popup.isVisible());
  List->SetShellContextMenu(false);
  rightClick();
  EXPECT_EQ(shellMenus, 1);
  EXPECT_TRUE(popup.isVisible());
  popup.close();
  // OnContextPopup may take the request over.
  List->SetShellContextMenu(true);
  QPoint asked;
  List->OnContextPopup = [&](TNavShellList&, const QPoint& point, bool& handled) {
    asked = point;
    handled = true;
  };
  rightClick();
  EXPECT_EQ(shellMenus, 1);
  EXPECT_FALSE(asked.isNull());

  // The header's column chooser: shown (and closed again here) only while switched on.
  int choosers = 0;
  auto headerClick = [&] {
    // Runs once the chooser has opened, from the event loop it waits in or from the processEvents
    // below, counts it and closes it so the call returns.
    QTimer::singleShot(0, [&] {
      if (QWidget* menu = QApplication::activePopupWidget()) {
        ++choosers;
        menu->close();
      }
    });
    emit List->header()->customContextMenuRequested(QPoint(5, 5));
    QCoreApplication::processEvents();
  };
  headerClick();
  EXPECT_EQ(choosers, 1);
  List->SetShowHeaderContextMenu(false);
  headerClick();
  EXPECT_EQ(choosers, 1);
  // nullptr clears the runner for later tests.
  shell::TShellBrowser::SetContextMenuRunner(nullptr);
}

// SetPath calls OnBeforeFullRefresh once with the path already set, OnCreateColumns once with more
// than one column, OnGetImageIndex once per item and OnSort before and after sorting; SortByColumn
// adds one more pair. An icon set inside OnGetImageIndex is the one shown.
TEST_F(ShellListTest, EventsAroundSortsColumnsImagesAndRefills) {
  List->SetAutomaticRefresh(false);
  std::vector<shell::TNavBaseShellListView::TSortStage> stages;
  int columns = 0, refills = 0;
  QList<QTreeWidgetItem*> asked;
  List->OnSort = [&](shell::TNavBaseShellListView&, shell::TNavBaseShellListView::TSortStage stage) {
    stages.push_back(stage);
  };
  List->OnCreateColumns = [&](shell::TNavBaseShellListView& list) {
    ++columns;
    EXPECT_GT(list.columnCount(), 1);
  };
  List->OnBeforeFullRefresh = [&](TNavShellList& list) {
    ++refills;
    EXPECT_FALSE(list.Path().isEmpty());
  };
  List->OnGetImageIndex = [&](shell::TNavBaseShellListView&, QTreeWidgetItem* item) {
    asked << item;
    if (item->text(0) == QLatin1String("a.txt")) {
      QPixmap mine(16, 16);
      mine.fill(Qt::cyan);
      item->setIcon(0, QIcon(mine));
    }
  };
  List->SetPath(Folder);
  EXPECT_EQ(refills, 1);
  EXPECT_EQ(columns, 1);
  // Four items, as no parent entry is shown.
  EXPECT_EQ(asked.size(), 4);  // every item once: sub, a.txt, b2.mkv, b10.mkv
  using S = shell::TNavBaseShellListView::TSortStage;
  ASSERT_EQ(stages.size(), 2u);
  EXPECT_EQ(stages[0], S::ssBeforeSort);
  EXPECT_EQ(stages[1], S::ssAfterSort);
  List->SortByColumn(1);
  EXPECT_EQ(stages.size(), 4u);
  EXPECT_EQ(Item(QStringLiteral("a.txt"))->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::cyan));
}

// In the volumes view the fake root's net share is listed until nethood is off, while the local
// volume stays. On the desktop the Trash entry follows ShowRecycleBin, and so does a volume's own
// .Trash-1000 folder, which ShowHidden alone does not bring back, unlike a plain hidden folder.
TEST_F(ShellListTest, NethoodAndTrashSwitches) {
  List->SetAutomaticRefresh(false);
  auto paths = [&] {
    QStringList out;
    for (int i = 0; i < List->topLevelItemCount(); ++i) out << List->GetItemPath(i);
    return out;
  };
  List->SetSpecialFolder(shell::TNavShellFolder::SF_DRIVES);
  const QString share = Root + QStringLiteral("/net");
  // Paths may carry a trailing slash, so both spellings count.
  EXPECT_TRUE(paths().contains(share) || paths().contains(share + QLatin1Char('/'))) << paths().join(' ').toStdString();
  List->SetShowNethood(false);
  EXPECT_FALSE(paths().contains(share) || paths().contains(share + QLatin1Char('/')));
  EXPECT_TRUE(paths().contains(Volume) || paths().contains(Volume + QLatin1Char('/')));  // a local volume stays

  List->SetSpecialFolder(shell::TNavShellFolder::SF_DESKTOP);
  EXPECT_TRUE(Captions().contains(QStringLiteral("Trash")));
  List->SetShowRecycleBin(false);
  EXPECT_FALSE(Captions().contains(QStringLiteral("Trash")));
  // A volume's own trash folder is hidden with it.
  QDir().mkpath(Folder + QStringLiteral("/.Trash-1000"));
  QDir().mkpath(Folder + QStringLiteral("/.hidden"));
  List->SetShowHidden(true);
  List->SetPath(Folder);
  EXPECT_FALSE(Captions().contains(QStringLiteral(".Trash-1000")));
  EXPECT_TRUE(Captions().contains(QStringLiteral(".hidden")));
  List->SetShowRecycleBin(true);
  EXPECT_TRUE(Captions().contains(QStringLiteral(".Trash-1000")));
}

// Needs a file system that keeps the compressed flag, and is skipped otherwise. The encrypted
// colour switch leaves the compressed file uncoloured; the compressed switch paints it pure blue
// while a.txt keeps no brush.
TEST_F(ShellListTest, CompressedFilesAreBlueWhenAsked) {
  const QString packed = Folder + QStringLiteral("/packed.mkv");
  testing_support::WriteText(packed, "x");
  if (!testing_support::SetCompressedFlag(packed)) GTEST_SKIP() << "this file system keeps no compression flag";
  // NavFileSystemFlags reports exactly the compressed bit for the packed file and 0 for a plain
  // one.
  EXPECT_EQ(shell::NavFileSystemFlags(packed), shell::kNavFlagCompressed);
  EXPECT_EQ(shell::NavFileSystemFlags(Folder + QStringLiteral("/a.txt")), 0u);
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  EXPECT_EQ(Item(QStringLiteral("packed.mkv"))->foreground(0).style(), Qt::NoBrush);
  List->SetColorEncrypted(true);
  EXPECT_EQ(Item(QStringLiteral("packed.mkv"))->foreground(0).style(), Qt::NoBrush);
  List->SetColorCompressed(true);
  EXPECT_EQ(Item(QStringLiteral("packed.mkv"))->foreground(0).color(), QColor(0, 0, 255));
  EXPECT_EQ(Item(QStringLiteral("a.txt"))->foreground(0).style(), Qt::NoBrush);
}

// With NoFillOnStartup the path is taken at once but nothing is listed, not even after show();
// only FillList loads the four entries.
TEST_F(ShellListTest, NoFillOnStartupWaitsForTheListToBeShown) {
  TNavShellList list;
  list.SetNoFillOnStartup(true);
  list.SetAutomaticRefresh(false);
  list.SetPath(Folder);
  EXPECT_EQ(list.Path(), Folder + QLatin1Char('/'));
  EXPECT_EQ(list.topLevelItemCount(), 0);
  list.show();
  EXPECT_EQ(list.topLevelItemCount(), 0);
  list.FillList();
  EXPECT_EQ(list.topLevelItemCount(), 4);
}

// An 8x8 red picture behind an empty 300x200 list. Pixel 2,2 lies in the first tile, 11,2 in the
// next tile to its right (past column 8), and the point 3 pixels in from the bottom-right corner
// in the last one: tiled paints all three, left-top only the first, right-bottom only the corner.
TEST_F(ShellListTest, ABackgroundPictureSitsInItsCornerOrTiles) {
  const QString empty = Root + QStringLiteral("/empty");
  QDir().mkpath(empty);
  List->SetAutomaticRefresh(false);
  List->SetPath(empty);
  List->resize(300, 200);
  List->show();
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  List->SetBackgroundImage(picture);
  struct TCase {
    shell::TNavBackgroundImageStyle Style;
    bool TopLeft, BottomRight, Beside;
  };
  using B = shell::TNavBackgroundImageStyle;
  for (const TCase& c : {TCase{B::bisTiled, true, true, true}, TCase{B::bisLeftTop, true, false, false},
                         TCase{B::bisRightBottom, false, true, false}}) {
    List->SetBackgroundImageStyle(c.Style);
    const QImage shown = List->viewport()->grab().toImage();
    const QPoint corner(shown.width() - 3, shown.height() - 3);
    EXPECT_EQ(shown.pixelColor(2, 2) == QColor(Qt::red), c.TopLeft) << static_cast<int>(c.Style);
    EXPECT_EQ(shown.pixelColor(corner) == QColor(Qt::red), c.BottomRight) << static_cast<int>(c.Style);
    EXPECT_EQ(shown.pixelColor(11, 2) == QColor(Qt::red), c.Beside) << static_cast<int>(c.Style);
  }
  // An empty image takes the background picture away.
  List->SetBackgroundImage(QImage());
  EXPECT_NE(List->viewport()->grab().toImage().pixelColor(2, 2), QColor(Qt::red));
}

// A 3000-byte file's hint has three lines: its type, its size in the locale's traditional format
// with one decimal, and its modification time in short format. The parent entry's hint is the path
// above; OnInfoTip may append to the text, and the tool tip shown over the item carries that
// addition.
TEST_F(ShellListTest, InfoTipsNameTheKindSizeAndDate) {
  testing_support::WriteText(Folder + QStringLiteral("/big.mkv"), QByteArray(3000, 'x'));
  List->SetAutomaticRefresh(false);
  List->SetShowParentFolder(true);
  List->SetPath(Folder);
  List->resize(500, 300);
  List->show();
  const QString tip = List->HintOf(Item(QStringLiteral("big.mkv")));
  const QStringList lines = tip.split('\n');
  ASSERT_EQ(lines.size(), 3) << tip.toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Type: "))) << tip.toStdString();
  EXPECT_EQ(lines[1], QStringLiteral("Size: ") +
                          QLocale().formattedDataSize(3000, 1, QLocale::DataSizeTraditionalFormat));
  EXPECT_EQ(lines[2], QStringLiteral("Date modified: ") +
                          QLocale().toString(QFileInfo(Folder + QStringLiteral("/big.mkv")).lastModified(),
                                             QLocale::ShortFormat));
  EXPECT_EQ(List->HintOf(Item(QStringLiteral(" .. "))), Root);
  List->OnInfoTip = [](shell::TNavBaseShellListView&, QTreeWidgetItem*, QString& text) { text += QStringLiteral("!"); };
  EXPECT_EQ(List->HintOf(Item(QStringLiteral(" .. "))), Root + QStringLiteral("!"));
  // The tool tip itself, over the item.
  const QPoint at = List->visualItemRect(Item(QStringLiteral("big.mkv"))).center();
  QHelpEvent help(QEvent::ToolTip, at, List->viewport()->mapToGlobal(at));
  QApplication::sendEvent(List->viewport(), &help);
  // The hint read before the handler was set, plus the handler's "!".
  EXPECT_EQ(QToolTip::text(), tip + QStringLiteral("!"));
  QToolTip::hideText();
}

// The mouse back and forward buttons step through the history when pressed on the list's viewport,
// and on the grid's viewport in the icon style.
TEST_F(ShellListTest, TheMouseBackAndForwardButtonsMoveThroughTheHistory) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  List->SetPath(Folder + QStringLiteral("/sub"));
  auto press = [&](Qt::MouseButton button, QWidget* target) {
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  };
  press(Qt::BackButton, List->viewport());
  EXPECT_EQ(List->Path(), Folder + QLatin1Char('/'));
  press(Qt::ForwardButton, List->viewport());
  EXPECT_EQ(List->Path(), Folder + QStringLiteral("/sub/"));
  List->SetViewStyle(shell::TNavViewStyle::vsIcon);  // the grid hears them too
  press(Qt::BackButton, List->GridView()->viewport());
  EXPECT_EQ(List->Path(), Folder + QLatin1Char('/'));
}

// Empty subclass: only its type tells apart the items OnCreateItemClass made.
class TMarkedItem : public shell::TNavShellListItem {};

// Items come from OnCreateItemClass. A class not derived from TNavShellListItem makes FillList
// throw EInvalidArgument with a fixed message, and clearing the hook fills with the default items
// again.
TEST_F(ShellListTest, TheItemClassHookMakesTheItems) {
  List->SetAutomaticRefresh(false);
  List->OnCreateItemClass = [] { return new TMarkedItem; };
  List->SetPath(Folder);
  ASSERT_EQ(List->topLevelItemCount(), 4);
  for (int i = 0; i < List->topLevelItemCount(); ++i)
    EXPECT_NE(dynamic_cast<TMarkedItem*>(List->topLevelItem(i)), nullptr);
  // An item of another class is refused; the list stays usable.
  List->OnCreateItemClass = [] { return new shell::TNavCheckableListItem; };
  // Reaching the next line means FillList threw nothing.
  try {
    List->FillList();
    ADD_FAILURE() << "no error";
  } catch (const shell::EInvalidArgument& error) {
    EXPECT_STREQ(error.what(),
                 "Internal Error: TNavShellList.OnCreateNodeClass.ItemClass must inherit from TNavShellListItem.");
  }
  List->OnCreateItemClass = nullptr;
  List->FillList();
  EXPECT_EQ(List->topLevelItemCount(), 4);
}

// Each item keeps an absolute id list naming its full path and a relative one of a single entry
// naming the file; the parent entry's absolute list equals the root's. A rename in the list
// rebuilds both. A loose item outside any list has an empty path and nothing to rebuild until an
// absolute list is set.
TEST_F(ShellListTest, ItemsKeepTheIdListsOfWhatTheyShowAndFollowARename) {
  using shell::TNavItemIdList;
  TEditableList list;
  list.SetAutomaticRefresh(false);
  list.SetShowParentFolder(true);
  list.SetPath(Folder);
  list.show();
  auto item = [&](const QString& caption) -> shell::TNavShellListItem* {
    for (int i = 0; i < list.topLevelItemCount(); ++i)
      if (list.topLevelItem(i)->text(0) == caption)
        return dynamic_cast<shell::TNavShellListItem*>(list.topLevelItem(i));
    return nullptr;
  };
  shell::TNavShellListItem* b2 = item(QStringLiteral("b2.mkv"));
  ASSERT_NE(b2, nullptr);
  ASSERT_FALSE(shell::NavIsEmpty(b2->AbsoluteIDList()));
  EXPECT_EQ(b2->AbsoluteIDList()->GetPath(), Folder + QStringLiteral("/b2.mkv"));
  ASSERT_FALSE(shell::NavIsEmpty(b2->RelativeIDList()));
  ASSERT_EQ(b2->RelativeIDList()->GetCount(), 1);
  EXPECT_EQ(b2->RelativeIDList()->GetIdList().front().Name, QStringLiteral("b2.mkv"));
  // The parent entry stands for the folder above.
  ASSERT_NE(item(QStringLiteral(" .. ")), nullptr);
  EXPECT_TRUE(
      item(QStringLiteral(" .. "))->AbsoluteIDList()->IsEqual(TNavItemIdList::CreateFromAnyPath(Root)));

  // Renamed in the list: both lists name the new file.
  b2->setSelected(true);
  QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  QApplication::sendEvent(&list, &f2);
  list.Type(QStringLiteral("renamed.mkv"));
  ASSERT_EQ(item(QStringLiteral("renamed.mkv")), b2);
  EXPECT_EQ(b2->AbsoluteIDList()->GetPath(), Folder + QStringLiteral("/renamed.mkv"));
  EXPECT_EQ(b2->RelativeIDList()->GetIdList().front().Name, QStringLiteral("renamed.mkv"));

  // Outside a list the path is the absolute list's; without one there is nothing to rebuild.
  shell::TNavShellListItem loose;
  EXPECT_EQ(loose.GetPath(), QString());
  loose.RebuildIDLists();
  EXPECT_TRUE(shell::NavIsEmpty(loose.AbsoluteIDList()));
  EXPECT_TRUE(shell::NavIsEmpty(loose.RelativeIDList()));
  loose.SetAbsoluteIDList(TNavItemIdList::CreateFromAnyPath(Folder + QStringLiteral("/a.txt")));
  EXPECT_EQ(loose.GetPath(), Folder + QStringLiteral("/a.txt"));
  loose.RebuildIDLists();
  ASSERT_FALSE(shell::NavIsEmpty(loose.RelativeIDList()));
  EXPECT_EQ(loose.RelativeIDList()->GetIdList().front().Name, QStringLiteral("a.txt"));
}

// With no colour set, TextColor follows the list palette's WindowText and the item has no
// foreground brush; SetTextColor paints every column, and an invalid QColor goes back to the
// palette. A loose item follows the application palette.
TEST_F(ShellListTest, AnItemsTextColourIsTheWindowTextUntilOneIsSetForEveryColumn) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  auto* item = dynamic_cast<shell::TNavShellListItem*>(Item(QStringLiteral("b2.mkv")));
  ASSERT_NE(item, nullptr);
  QPalette palette = List->palette();
  palette.setColor(QPalette::WindowText, QColor(1, 2, 3));
  List->setPalette(palette);
  EXPECT_EQ(item->TextColor(), QColor(1, 2, 3));
  EXPECT_EQ(item->foreground(0).style(), Qt::NoBrush);  // drawn in the list's own colour
  item->SetTextColor(QColor(200, 0, 0));
  EXPECT_EQ(item->TextColor(), QColor(200, 0, 0));
  ASSERT_GE(List->columnCount(), 3);
  for (int column = 0; column < List->columnCount(); ++column)
    EXPECT_EQ(item->foreground(column).color(), QColor(200, 0, 0)) << column;
  item->SetTextColor(QColor());
  EXPECT_EQ(item->TextColor(), QColor(1, 2, 3));
  EXPECT_EQ(item->foreground(1).style(), Qt::NoBrush);
  shell::TNavShellListItem loose;
  EXPECT_EQ(loose.TextColor(), QGuiApplication::palette().color(QPalette::WindowText));
}

// CompareByText on two new items added to the list. With sort column 0 captions compare, numbers
// by value; with another column its texts compare without regard to case and without number
// handling; if either item lacks that column the captions decide. Each pair is checked both ways,
// and the second result must be the negation.
TEST_F(ShellListTest, CompareByTextUsesTheSortedColumnsTextsOrTheCaptions) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  ASSERT_GE(List->columnCount(), 3);
  struct TCase {
    const char* Name;
    int SortColumn;
    QStringList A, B;  // the texts of the columns, from the caption on
    int Expected;
  };
  // Example: "b10" against "b2" gives 1 because 10 is more than 2; "t10" against "t9" gives -1
  // because as text "1" comes before "9".
  const TCase cases[] = {
      {"captions: numbers by value", 0, {"b10", "x", "a"}, {"b2", "x", "b"}, 1},
      {"captions: letters before case", 0, {"apple", "", "z"}, {"Banana", "", "a"}, -1},
      {"sorted column: case does not count", 2, {"z", "", "apple"}, {"a", "", "Banana"}, -1},
      {"sorted column: equal but for case", 2, {"z", "", "ABC"}, {"a", "", "abc"}, 0},
      {"sorted column: compared as text", 2, {"a", "", "t10"}, {"b", "", "t9"}, -1},
      // One item's texts end before the sorted column: the captions decide.
      {"sorted column missing on one side", 2, {"x10", "y"}, {"x2", "", "a"}, 1},
      {"sorted column missing on both", 2, {"x1"}, {"x2"}, -1},
  };
  for (const TCase& c : cases) {
    // Clicks only when the column differs; the direction a click leaves is not part of what these
    // results check.
    if (List->SortColumn() != c.SortColumn) List->SortByColumn(c.SortColumn);
    ASSERT_EQ(List->SortColumn(), c.SortColumn);
    // The items are added to the list so CompareByText sees its sort column; each unique_ptr
    // deletes its item at the end of the loop body, which also takes it out of the tree.
    auto make = [&](const QStringList& texts) {
      auto* item = new shell::TNavShellListItem;
      for (int column = 0; column < texts.size(); ++column) item->setText(column, texts[column]);
      List->addTopLevelItem(item);
      return std::unique_ptr<shell::TNavShellListItem>(item);
    };
    const auto a = make(c.A), b = make(c.B);
    EXPECT_EQ(a->CompareByText(*b), c.Expected) << c.Name;
    EXPECT_EQ(b->CompareByText(*a), -c.Expected) << c.Name;
  }
  // Outside a list only the captions count.
  shell::TNavShellListItem a, b;
  a.setText(0, QStringLiteral("b10"));
  a.setText(2, QStringLiteral("a"));
  b.setText(0, QStringLiteral("b2"));
  b.setText(2, QStringLiteral("b"));
  EXPECT_EQ(a.CompareByText(b), 1);
}

// Folder items carry kFlagFolder and kFolderRole, and an OnAddItem handler that changes a caption
// marks the item kFlagCaptionChanged. Values has one entry per column after the name, so column c
// sits at c - 1: the size in bytes, and nothing for the type. After a refresh every remaining item
// is marked Seen.
TEST_F(ShellListTest, ShellItemsKeepTheirFlagsTheirValuesAndWhetherARefreshSawThem) {
  using Item_t = shell::TNavShellListItem;
  testing_support::WriteText(Folder + QStringLiteral("/big.mkv"), QByteArray(3000, 'x'));
  List->SetAutomaticRefresh(false);
  // Changes the a.txt item's caption to "A text" as it is added.
  List->OnAddItem = [](QTreeWidgetItem* item, bool&) {
    if (item->text(0) == QLatin1String("a.txt")) item->setText(0, QStringLiteral("A text"));
  };
  List->SetPath(Folder);
  auto shellItem = [&](const char* caption) {
    return dynamic_cast<Item_t*>(Item(QString::fromUtf8(caption)));
  };
  ASSERT_NE(shellItem("sub"), nullptr);
  EXPECT_EQ(shellItem("sub")->Flags(), Item_t::kFlagFolder);
  EXPECT_TRUE(shellItem("sub")->data(0, TNavShellList::kFolderRole).toBool());
  EXPECT_EQ(shellItem("big.mkv")->Flags(), 0);
  EXPECT_FALSE(shellItem("big.mkv")->data(0, TNavShellList::kFolderRole).toBool());
  ASSERT_NE(shellItem("A text"), nullptr);
  EXPECT_EQ(shellItem("A text")->Flags(), Item_t::kFlagCaptionChanged);

  // The size column's value is the file's size in bytes; the type column holds text, no value.
  int sizeColumn = -1, typeColumn = -1;
  for (int column = 1; column < List->columnCount(); ++column) {
    if (List->headerItem()->text(column) == QLatin1String("Size")) sizeColumn = column;
    if (List->headerItem()->text(column) == QLatin1String("Type")) typeColumn = column;
  }
  ASSERT_GT(sizeColumn, 0);
  ASSERT_GT(typeColumn, 0);
  const std::vector<QVariant>& values = shellItem("big.mkv")->Values();
  ASSERT_GE(values.size(), static_cast<size_t>(std::max(sizeColumn, typeColumn)));
  EXPECT_EQ(values[static_cast<size_t>(sizeColumn - 1)].toLongLong(), 3000);
  EXPECT_FALSE(values[static_cast<size_t>(typeColumn - 1)].isValid());
  EXPECT_EQ(shellItem("big.mkv")->data(sizeColumn, TNavShellList::kValueRole).toLongLong(), 3000);

  // A refresh marks what it finds again and drops what it does not.
  QFile::remove(Folder + QStringLiteral("/b10.mkv"));
  testing_support::WriteText(Folder + QStringLiteral("/new.mkv"), "x");
  List->RefreshList();
  EXPECT_EQ(Item(QStringLiteral("b10.mkv")), nullptr);
  ASSERT_NE(shellItem("new.mkv"), nullptr);
  for (int i = 0; i < List->topLevelItemCount(); ++i) {
    auto* item = dynamic_cast<Item_t*>(List->topLevelItem(i));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->Seen()) << item->text(0).toStdString();
  }
}

// BrowseToIDListAndSelect opens the folder, selects only the given item and makes it current.
TEST_F(ShellListTest, BrowsingToAFolderCanSelectAnItemOfIt) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Root);
  List->BrowseToIDListAndSelect(shell::TNavItemIdList::CreateFromAnyPath(Folder),
                                shell::TNavItemIdList::CreateFromAnyPath(Folder + QStringLiteral("/b2.mkv")));
  EXPECT_EQ(List->Path(), Folder + QLatin1Char('/'));
  EXPECT_EQ(List->SelectedNames(), QStringList({QStringLiteral("b2.mkv")}));
  EXPECT_EQ(List->currentItem(), Item(QStringLiteral("b2.mkv")));
}

// Alt+Return asks the browser for the "properties" verb; the handler sets execute to false so the
// verb does not run, and the list stays on its folder.
TEST_F(ShellListTest, AltEnterAsksForTheSelectionsProperties) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  QStringList verbs;
  List->Browser().OnContextMenuSelect = [&](const QString& verb, bool& execute) {
    verbs << verb;
    execute = false;
  };
  Item(QStringLiteral("a.txt"))->setSelected(true);
  Key(Qt::Key_Return, Qt::AltModifier);
  EXPECT_EQ(verbs, QStringList({QStringLiteral("properties")}));
  EXPECT_EQ(List->Path(), Folder + QLatin1Char('/'));
}

// OnBeforeShellDrop receives the target item (nullptr for the folder itself), the held keys and
// the dropped paths in order; execute false refuses the drop. Allowed, both files copy in and,
// once their items show, both end selected.
TEST_F(ShellListTest, DropsAskFirstAndTheDroppedItemsEndSelected) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder + QStringLiteral("/sub"));
  List->show();
  QStringList sources;
  for (const char* name : {"one.mkv", "two.mkv"}) {
    sources << Root + QLatin1Char('/') + QLatin1String(name);
    testing_support::WriteText(sources.last(), "x");
  }
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(sources[0]), QUrl::fromLocalFile(sources[1])});
  bool allow = false;
  QStringList offered;
  List->OnBeforeShellDrop = [&](TNavShellList&, QTreeWidgetItem* target, Qt::KeyboardModifiers keys, bool& execute,
                                const QStringList& files) {
    EXPECT_EQ(target, nullptr);  // the list's own folder
    EXPECT_TRUE(keys & Qt::ControlModifier);
    offered = files;
    execute = allow;
  };
  auto drop = [&] {
    // y 200 lies below any item of the empty sub folder.
    const QPoint at(20, 200);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(List->viewport(), &enter);
    QDropEvent event(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(List->viewport(), &event);
    return event.isAccepted();
  };
  EXPECT_FALSE(drop());
  EXPECT_EQ(offered, sources);
  EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("/sub/one.mkv")));
  allow = true;
  EXPECT_TRUE(drop());
  EXPECT_TRUE(QFileInfo::exists(Folder + QStringLiteral("/sub/two.mkv")));
  PumpUntil([&] { return List->topLevelItemCount() == 2; });
  QStringList selected = List->SelectedNames();
  selected.sort();
  EXPECT_EQ(selected, QStringList({QStringLiteral("one.mkv"), QStringLiteral("two.mkv")}));
}

// The runner picks the action whose data is "delete"; ShowItemContextMenu passes back its verb,
// the file goes, one report carries sopDelete and sopRemove, and the item leaves at once, leaving
// sub, b2.mkv and b10.mkv.
TEST_F(ShellListTest, ItemMenuRunsTheChosenVerbAndReportsIt) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  std::vector<shell::TNavShellOperations> reports;
  List->OnOperation = [&](shell::TNavBaseShellListView&, shell::TNavShellOperations ops, const QStringList&,
                          const QString&) { reports.push_back(ops); };
  shell::TShellBrowser::SetContextMenuRunner([](QMenu& menu, const QPoint&) -> QAction* {
    for (QAction* action : menu.actions())
      if (action->data().toString() == QLatin1String("delete")) return action;
    return nullptr;
  });
  Item(QStringLiteral("a.txt"))->setSelected(true);
  QString verb;
  List->ShowItemContextMenu(QPoint(), verb);
  shell::TShellBrowser::SetContextMenuRunner({});
  EXPECT_EQ(verb, QStringLiteral("delete"));
  EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("/a.txt")));
  using O = shell::TNavShellOperation;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], shell::OperationBit(O::sopDelete) | shell::OperationBit(O::sopRemove));
  // No notice from the disk will come without AutomaticRefresh: the item went at once.
  EXPECT_EQ(Item(QStringLiteral("a.txt")), nullptr);
  EXPECT_EQ(Captions().size(), 3);
}

// Plain folders show Name, Size, Type and Date modified; the column menu offers seven, with Name
// disabled and not hideable. Toggling menu actions hides or shows columns; FindShellColumn maps an
// index among the seven to its shown position or -1. Plain folders share the choice and widths;
// Computer keeps its own set.
TEST_F(ShellListTest, ColumnsAreChosenAndRememberedPerKindOfFolder) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  auto titles = [&] {
    QStringList t;
    for (int c = 0; c < List->columnCount(); ++c) t << List->headerItem()->text(c);
    return t;
  };
  EXPECT_EQ(titles(), QStringList({"Name", "Size", "Type", "Date modified"}));
  std::unique_ptr<QMenu> menu = List->CreateColumnMenu();
  QStringList offered;
  for (QAction* action : menu->actions()) offered << action->text();
  EXPECT_EQ(offered, QStringList({"Name", "Size", "Type", "Date modified", "Date created", "Date accessed", "Attributes"}));
  EXPECT_FALSE(menu->actions()[0]->isEnabled());  // the name stays
  EXPECT_FALSE(List->HideShellColumn(0));

  menu->actions()[1]->setChecked(false);  // hide Size
  menu->actions()[6]->setChecked(true);   // show Attributes
  EXPECT_EQ(titles(), QStringList({"Name", "Type", "Date modified", "Attributes"}));
  // Where each column of the details is shown, by its index among them.
  EXPECT_EQ(List->FindShellColumn(0), 0);
  EXPECT_EQ(List->FindShellColumn(1), -1);
  EXPECT_EQ(List->FindShellColumn(2), 1);
  EXPECT_EQ(List->FindShellColumn(6), 3);
  // Column 1 is Type now that Size is hidden; its width is expected in sub as well.
  List->setColumnWidth(1, 222);  // Type made wider

  // Another plain folder shares the choice; Computer has its own.
  List->SetPath(Folder + QStringLiteral("/sub"));
  EXPECT_EQ(titles(), QStringList({"Name", "Type", "Date modified", "Attributes"}));
  EXPECT_EQ(List->columnWidth(1), 222);
  List->SetSpecialFolder(shell::TNavShellFolder::SF_DRIVES);
  EXPECT_EQ(titles(), QStringList({"Name", "Type", "Total Size", "Free Space"}));

  // A refused change leaves the column and its tick.
  List->SetPath(Folder);
  // A handler that refuses every change keeps Type shown and its action ticked.
  List->OnBeforeShellColumnChanged = [](shell::TNavBaseShellListView&, int, bool, bool& allow) { allow = false; };
  menu = List->CreateColumnMenu();
  menu->actions()[2]->setChecked(false);
  EXPECT_TRUE(menu->actions()[2]->isChecked());
  EXPECT_TRUE(titles().contains(QStringLiteral("Type")));
  List->OnBeforeShellColumnChanged = nullptr;
  EXPECT_TRUE(List->SetShellColumnVisible(1, true));
  EXPECT_EQ(List->FindShellColumn(1), 1);
  EXPECT_TRUE(List->SetShellColumnVisible(1, false));
  EXPECT_EQ(List->FindShellColumn(1), -1);
}

// SelectAll, MultiSelect, the thumbnail size one side at a time, and an item's caption and reset.
TEST_F(ShellListTest, SelectionSwitchesThumbnailSidesAndItemResets) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  EXPECT_TRUE(List->MultiSelect());
  List->SelectAll();
  EXPECT_EQ(List->selectedItems().size(), List->topLevelItemCount());
  List->clearSelection();
  List->SetMultiSelect(false);
  EXPECT_FALSE(List->MultiSelect());
  EXPECT_EQ(List->GridView()->selectionMode(), QAbstractItemView::SingleSelection);
  List->SelectAll();  // one item at most: nothing to select all of
  EXPECT_TRUE(List->selectedItems().isEmpty());
  List->SetMultiSelect(true);

  List->SetViewStyle(shell::TNavViewStyle::vsIcon);
  List->SetThumbnails(true);
  List->SetThumbnailWidth(120);
  EXPECT_EQ(List->iconSize(), QSize(120, 96));
  List->SetThumbnailHeight(64);
  EXPECT_EQ(List->iconSize(), QSize(120, 64));
  EXPECT_EQ(List->ThumbnailWidth(), 120);
  EXPECT_EQ(List->ThumbnailHeight(), 64);

  List->SetViewStyle(shell::TNavViewStyle::vsReport);
  auto* item = static_cast<shell::TNavCheckableListItem*>(Item(QStringLiteral("b2.mkv")));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetCaptionText(), QStringLiteral("b2.mkv"));
  QPixmap red(16, 16);
  red.fill(Qt::red);
  item->setIcon(0, QIcon(red));
  ASSERT_FALSE(item->icon(0).isNull());
  ASSERT_FALSE(item->text(1).isEmpty());
  item->ResetImage();
  EXPECT_TRUE(item->icon(0).isNull());
  for (int c = 1; c < List->columnCount(); ++c) EXPECT_TRUE(item->text(c).isEmpty()) << c;
  EXPECT_EQ(item->text(0), QStringLiteral("b2.mkv"));
}

// Auto-size column 2 makes the column widths add up to the viewport's width; in a 200-pixel list
// with no room left it keeps 80.
TEST_F(ShellListTest, TheAutoSizeColumnTakesTheRoomLeftButNoLessThan80) {
  List->SetAutomaticRefresh(false);
  List->resize(900, 300);
  List->SetPath(Folder);
  List->show();
  List->SetAutoSizeColumn(2);
  int sum = 0;
  for (int c = 0; c < List->columnCount(); ++c) sum += List->columnWidth(c);
  EXPECT_EQ(sum, List->viewport()->width());
  List->resize(200, 300);  // no room at all
  QCoreApplication::processEvents();
  EXPECT_EQ(List->columnWidth(2), 80);
}

// Each kind of folder keeps its sort column: the volumes view comes up on column 0, and back in a
// plain folder column 2 returns, with the order expected ascending there.
TEST_F(ShellListTest, EachKindOfFolderKeepsItsSortColumn) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  List->SortByColumn(2);  // by type
  List->SortByColumn(2);  // the second click flips the order
  EXPECT_TRUE(List->SortDescending());
  List->SetSpecialFolder(shell::TNavShellFolder::SF_DRIVES);
  EXPECT_EQ(List->SortColumn(), 0);
  List->SetPath(Folder + QStringLiteral("/sub"));
  EXPECT_EQ(List->SortColumn(), 2);
  EXPECT_FALSE(List->SortDescending());
}

// Two lists on one link: a path set in one is followed by the other, and unlinking one leaves the
// link with a single control.
TEST_F(ShellListTest, LinkedListsFollowEachOther) {
  shell::TNavShellLink link;
  TNavShellList other;
  List->SetAutomaticRefresh(false);
  other.SetAutomaticRefresh(false);
  List->SetShellLink(&link);
  other.SetShellLink(&link);
  List->SetPath(Folder);
  EXPECT_EQ(other.Path(), Folder + QLatin1Char('/'));
  other.SetShellLink(nullptr);
  EXPECT_EQ(link.ControlCount(), 1);
}

// Icon, list and small-icon styles show the grid view over the list with the same items and icon
// size; icon mode lays items out in rows, the list modes in columns; the report style hides the
// grid. Both views share one selection, ShownItemAt maps global points to items, and a double
// click and Backspace in the grid navigate.
TEST_F(ShellListTest, IconAndListStylesLayTheSameItemsOutInAGrid) {
  List->SetAutomaticRefresh(false);
  List->SetShowParentFolder(true);
  List->SetPath(Folder);
  List->resize(400, 300);
  List->show();
  QListView* grid = List->GridView();
  struct Case {
    shell::TNavViewStyle Style;
    bool Shown;
    QListView::ViewMode Mode;
    bool SideBySide;  // the second item right of the first (rows), else below it (columns)
  };
  const Case cases[] = {
      {shell::TNavViewStyle::vsIcon, true, QListView::IconMode, true},
      {shell::TNavViewStyle::vsList, true, QListView::ListMode, false},
      {shell::TNavViewStyle::vsSmallIcon, true, QListView::ListMode, false},
      {shell::TNavViewStyle::vsReport, false, QListView::ListMode, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Style));
    List->SetViewStyle(c.Style);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->isVisible(), c.Shown);
    if (!c.Shown) continue;
    EXPECT_EQ(grid->viewMode(), c.Mode);
    EXPECT_EQ(grid->geometry(), List->rect());
    ASSERT_EQ(grid->model()->rowCount(), List->topLevelItemCount());
    EXPECT_EQ(grid->iconSize(), List->iconSize());
    const QRect first = grid->visualRect(grid->model()->index(0, 0));
    const QRect second = grid->visualRect(grid->model()->index(1, 0));
    if (c.SideBySide) {
      EXPECT_EQ(second.top(), first.top());
      EXPECT_GT(second.left(), first.left());
    } else {
      EXPECT_EQ(second.left(), first.left());
      EXPECT_GT(second.top(), first.top());
    }
  }

  List->SetViewStyle(shell::TNavViewStyle::vsIcon);
  QCoreApplication::processEvents();
  // One selection for both views.
  const QModelIndex clip = grid->model()->index(List->indexOfTopLevelItem(Item(QStringLiteral("b2.mkv"))), 0);
  grid->selectionModel()->select(clip, QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(List->SelectedNames(), QStringList({QStringLiteral("b2.mkv")}));
  const QPoint centre = grid->visualRect(clip).center();
  EXPECT_EQ(List->ShownItemAt(grid->viewport()->mapToGlobal(centre)), Item(QStringLiteral("b2.mkv")));
  const QPoint empty(grid->viewport()->width() - 3, grid->viewport()->height() - 3);
  EXPECT_EQ(List->ShownItemAt(grid->viewport()->mapToGlobal(empty)), nullptr);

  // A double click on a folder in the grid opens it; Backspace in the grid goes back up.
  const QPoint sub = grid->visualRect(grid->model()->index(List->indexOfTopLevelItem(Item(QStringLiteral("sub"))), 0)).center();
  // A double click as Qt delivers it: press, release, double click, release.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                            QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, sub, grid->viewport()->mapToGlobal(sub), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &event);
  }
  EXPECT_EQ(List->Path(), Folder + QStringLiteral("/sub/"));
  QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(grid, &back);
  EXPECT_EQ(List->Path(), Folder + QLatin1Char('/'));
}

// F2 in the icon style opens the editor in the grid's viewport, filled with the name; Return
// renames the file and closes the editor, and the renamed item is not left editable.
TEST_F(ShellListTest, RenamingWorksInTheGridToo) {
  List->SetAutomaticRefresh(false);
  List->SetPath(Folder);
  List->SetViewStyle(shell::TNavViewStyle::vsIcon);
  List->show();
  auto shownEditor = [&]() -> QLineEdit* {
    for (QLineEdit* candidate : List->GridView()->viewport()->findChildren<QLineEdit*>())
      if (candidate->isVisible()) return candidate;
    return nullptr;
  };
  Item(QStringLiteral("a.txt"))->setSelected(true);
  Key(Qt::Key_F2);
  QLineEdit* editor = shownEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), QStringLiteral("a.txt"));
  editor->setText(QStringLiteral("c.txt"));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(editor, &enter);
  QCoreApplication::processEvents();
  EXPECT_EQ(shownEditor(), nullptr);
  EXPECT_TRUE(QFileInfo::exists(Folder + QStringLiteral("/c.txt")));
  EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("/a.txt")));
  ASSERT_NE(Item(QStringLiteral("c.txt")), nullptr);
  EXPECT_FALSE(Item(QStringLiteral("c.txt"))->flags() & Qt::ItemIsEditable);
}

// Check boxes over a linked selection list: the folder holds sub/ (with c.mkv and d.txt), a.txt,
// b2.mkv and b10.mkv (1 byte each, c.mkv 3 bytes, d.txt 5 bytes).
class ShellListCheckBoxTest : public ShellListTest {
 protected:
  using S = shell::TNavSelectionState;
  // Adds c.mkv (3 bytes) and d.txt (5 bytes) to sub, links the list, shows it and turns check
  // boxes on, then settles so every first state has arrived.
  void SetUp() override {
    ShellListTest::SetUp();
    testing_support::WriteText(Folder + QStringLiteral("/sub/c.mkv"), "xyz");
    testing_support::WriteText(Folder + QStringLiteral("/sub/d.txt"), "12345");
    List->SetAutomaticRefresh(false);
    List->SetShowParentFolder(true);
    List->SetShellLink(&Link);
    List->SetPath(Folder);
    List->resize(500, 300);
    List->show();
    List->SetCheckboxes(true);
    Settle();
  }
  void TearDown() override {
    List.reset();
    ShellListTest::TearDown();
  }
  // The selection list is the link's.
  shell::TNavSelectionList& Selection() { return *Link.GetSelectionList(); }
  /// Until every state request and size sum was answered.
  void Settle() {
    platform::WaitInMainThread([] { return shell::GlobalThreadPool().OutstandingCount() == 0; });
    QCoreApplication::processEvents();
  }
  // Relies on the items being checkable once check boxes are on.
  shell::TNavCheckableListItem* Checkable(const QString& caption) const {
    return static_cast<shell::TNavCheckableListItem*>(Item(caption));
  }
  S State(const QString& caption) const { return Checkable(caption)->GetCheckState(); }
  // Scans the middle of the row from its left for the first point CheckBoxAt accepts and returns a
  // point 2 pixels further in, so the click lands inside the box.
  QPoint BoxOf(const QString& caption) const {
    const QRect row = List->visualItemRect(Item(caption));
    for (int x = row.left(); x < row.right(); ++x)
      if (List->CheckBoxAt(QPoint(x, row.center().y())) != nullptr) return {x + 2, row.center().y()};
    ADD_FAILURE() << "no check box on " << caption.toStdString();
    return {};
  }
  // Press then release at a viewport point, then settle so the selection list and the shown states
  // are up to date.
  void Click(const QPoint& at) {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, List->viewport()->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(List->viewport(), &event);
    }
    Settle();
  }
  // Absolute path of an entry below the folder.
  QString P(const char* relative) const { return Folder + QLatin1Char('/') + QLatin1String(relative); }

  shell::TNavShellLink Link;
};

// SetCheckboxes has no effect without a link. The parent entry is disabled and a click on its box
// adds nothing; a point on the name is no hit. Turning boxes off removes the check state data.
TEST_F(ShellListCheckBoxTest, CheckBoxesNeedALink) {
  TNavShellList unlinked;
  unlinked.SetCheckboxes(true);
  EXPECT_FALSE(unlinked.Checkboxes());
  EXPECT_TRUE(List->Checkboxes());
  // Every item starts unticked; the parent entry cannot be ticked.
  EXPECT_EQ(State(QStringLiteral(" .. ")), S::ssDisabled);
  for (const char* name : {"sub", "a.txt", "b2.mkv", "b10.mkv"}) {
    EXPECT_EQ(State(QLatin1String(name)), S::ssUnChecked) << name;
    EXPECT_EQ(Item(QLatin1String(name))->checkState(0), Qt::Unchecked) << name;
  }
  Click(BoxOf(QStringLiteral(" .. ")));
  EXPECT_TRUE(Selection().Paths().isEmpty());
  // A click on the name is no click on the box.
  const QRect row = List->visualItemRect(Item(QStringLiteral("a.txt")));
  EXPECT_EQ(List->CheckBoxAt(QPoint(row.right() - 4, row.center().y())), nullptr);
  List->SetCheckboxes(false);
  EXPECT_FALSE(Item(QStringLiteral("a.txt"))->data(0, Qt::CheckStateRole).isValid());
}

TEST_F(ShellListCheckBoxTest, TicksGoToTheSelectionListAndComeBackAsStates) {
  std::vector<std::pair<QString, S>> changes;
  List->OnCheckStateChanged = [&](shell::TNavBaseShellListView&, int index, const QString& path, S state) {
    EXPECT_EQ(List->GetItemPath(index), path);
    changes.emplace_back(path, state);
  };
  // A click on a file's box ticks it and leaves the selection alone.
  Click(BoxOf(QStringLiteral("b2.mkv")));
  EXPECT_EQ(Selection().Paths(), QStringList({P("b2.mkv")}));
  EXPECT_EQ(State(QStringLiteral("b2.mkv")), S::ssChecked);
  EXPECT_EQ(Item(QStringLiteral("b2.mkv"))->checkState(0), Qt::Checked);
  EXPECT_TRUE(List->selectedItems().isEmpty());
  EXPECT_EQ(Selection().FileCount(), 1);  // the first entry counts too
  EXPECT_EQ(Selection().TotalSize(), 1u);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], std::make_pair(P("b2.mkv"), S::ssChecked));

  // Space ticks the selected folder: its whole content counts.
  List->setCurrentItem(Item(QStringLiteral("sub")));
  Key(Qt::Key_Space);
  Settle();
  EXPECT_EQ(Selection().Paths(), QStringList({P("b2.mkv"), P("sub/*")}));
  EXPECT_EQ(State(QStringLiteral("sub")), S::ssChecked);
  EXPECT_EQ(Selection().FileCount(), 3);
  EXPECT_EQ(Selection().TotalSize(), 9u);

  // Part of a folder ticked elsewhere shows it greyed; unticking it clears what lies below.
  Key(Qt::Key_Space);
  Settle();
  EXPECT_EQ(State(QStringLiteral("sub")), S::ssUnChecked);
  // Adding c.mkv straight to the selection list makes sub partly ticked.
  Selection().Add(P("sub/c.mkv"));
  Settle();
  EXPECT_EQ(State(QStringLiteral("sub")), S::ssGrayed);
  EXPECT_EQ(Item(QStringLiteral("sub"))->checkState(0), Qt::PartiallyChecked);
  // The states shown after a refill come from the selection list.
  List->FillList();
  Settle();
  EXPECT_EQ(State(QStringLiteral("sub")), S::ssGrayed);
  EXPECT_EQ(State(QStringLiteral("b2.mkv")), S::ssChecked);
  EXPECT_EQ(State(QStringLiteral("a.txt")), S::ssUnChecked);
  // Clicking the greyed sub unticks it and drops sub/c.mkv too: b2.mkv alone again, 1 file of 1
  // byte.
  Click(BoxOf(QStringLiteral("sub")));
  EXPECT_EQ(Selection().Paths(), QStringList({P("b2.mkv")}));
  EXPECT_EQ(State(QStringLiteral("sub")), S::ssUnChecked);
  EXPECT_EQ(Selection().FileCount(), 1);
  EXPECT_EQ(Selection().TotalSize(), 1u);
}

TEST_F(ShellListCheckBoxTest, AClickOnASelectedItemTogglesTheWholeSelection) {
  Item(QStringLiteral("a.txt"))->setSelected(true);
  Item(QStringLiteral("b10.mkv"))->setSelected(true);
  // Not selected: only the clicked one.
  Click(BoxOf(QStringLiteral("sub")));
  EXPECT_EQ(Selection().Paths(), QStringList({P("sub/*")}));
  Click(BoxOf(QStringLiteral("a.txt")));
  EXPECT_EQ(Selection().Paths(), QStringList({P("sub/*"), P("a.txt"), P("b10.mkv")}));
  EXPECT_EQ(List->selectedItems().size(), 2);
  // The last one completes the folder: one entry stands for it, and every item shows ticked.
  Click(BoxOf(QStringLiteral("b2.mkv")));
  EXPECT_EQ(Selection().Paths(), QStringList({Folder + QStringLiteral("/*")}));
  for (const char* name : {"sub", "a.txt", "b2.mkv", "b10.mkv"}) EXPECT_EQ(State(QLatin1String(name)), S::ssChecked) << name;
  // Unticking one splits the folder again.
  Click(BoxOf(QStringLiteral("sub")));
  QStringList paths = Selection().Paths();
  paths.sort();
  EXPECT_EQ(paths, QStringList({P("a.txt"), P("b10.mkv"), P("b2.mkv")}));
  EXPECT_EQ(State(QStringLiteral("sub")), S::ssUnChecked);
  EXPECT_EQ(State(QStringLiteral("a.txt")), S::ssChecked);
}

TEST_F(ShellListCheckBoxTest, TheGridTicksThroughItsBoxesToo) {
  List->SetViewStyle(shell::TNavViewStyle::vsIcon);
  QCoreApplication::processEvents();
  QListView* grid = List->GridView();
  // The grid cell of a.txt, from the model index of its row in the list.
  const QRect cell = grid->visualRect(grid->model()->index(List->indexOfTopLevelItem(Item(QStringLiteral("a.txt"))), 0));
  QPoint box;
  // Scans the cell row by row, stops at the first hit and adds 2 on each axis to land inside the
  // box.
  for (int y = cell.top(); y <= cell.bottom() && box.isNull(); ++y)
    for (int x = cell.left(); x <= cell.right() && box.isNull(); ++x)
      if (List->CheckBoxAt(QPoint(x, y)) != nullptr) box = QPoint(x + 2, y + 2);
  ASSERT_FALSE(box.isNull());
  // A point a third of the cell height below its centre, on the name, is no box.
  EXPECT_EQ(List->CheckBoxAt(cell.center() + QPoint(0, cell.height() / 3)), nullptr);  // the name
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, box, grid->viewport()->mapToGlobal(box), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &event);
  }
  Settle();
  EXPECT_EQ(Selection().Paths(), QStringList({P("a.txt")}));
  EXPECT_EQ(State(QStringLiteral("a.txt")), S::ssChecked);
  EXPECT_TRUE(List->selectedItems().isEmpty());
  // Space in the grid toggles the selection.
  Item(QStringLiteral("b10.mkv"))->setSelected(true);
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  QApplication::sendEvent(grid, &space);
  Settle();
  EXPECT_EQ(Selection().Paths(), QStringList({P("a.txt"), P("b10.mkv")}));
}

}  // namespace
