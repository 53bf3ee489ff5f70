#include "shell/nav_shell_combo.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

#include <QMenu>

#include "fake_home.h"
#include "platform/file_names.h"
#include "platform/main_thread.h"
#include "platform/qt_main_thread.h"
#include "shell/nav_shell_list.h"
#include "shell/nav_system_image_list.h"
#include "shell/thread_pool.h"
#include "window_keys.h"

namespace {

using shell::TNavShellCombo;
using shell::TNavShellFolder;
using testing_support::WindowKey;

// The four choices of the path box's completion, and what each does with a typed path.
struct TOptionsCase {
  const char* Name;
  shell::TAutoCompleteOptions Options;
  bool Listed;    // the entries that go on with the text are listed under the field
  bool Appended;  // the first of them is written on after the text
};
const TOptionsCase kOptionsCases[] = {
    {"suggest and append",
     shell::TAutoCompleteOptions(shell::TAutoCompleteOption::acoAutoSuggest) |
         shell::TAutoCompleteOption::acoAutoAppend,
     true, true},
    {"suggest", shell::TAutoCompleteOptions(shell::TAutoCompleteOption::acoAutoSuggest), true, false},
    {"append", shell::TAutoCompleteOptions(shell::TAutoCompleteOption::acoAutoAppend), false, true},
    {"none", shell::TAutoCompleteOptions(), false, false},
};

/// A combo in a shown window with room under it for the suggestions.
TNavShellCombo* ComboInWindow(QWidget& window) {
  auto* combo = new TNavShellCombo(&window);
  combo->setGeometry(10, 10, 400, 30);
  window.resize(500, 600);
  window.show();
  return combo;
}

class ShellComboTest : public testing_support::FakeHomeTest {
 protected:
  void SetUp() override {
    testing_support::ShellApp();
    // Icons come from the pool and are handed back to this thread.
    FDispatcher = std::make_unique<platform::TQtMainThreadDispatcher>();
    platform::SetMainThreadDispatcher(FDispatcher.get());
    FakeHomeTest::SetUp();
    QDir().mkpath(Home + QStringLiteral("/Desktop/On the desktop"));
    QDir().mkpath(Root + QStringLiteral("/net"));  // the network share of the mount table
    QDir().mkpath(Volume + QStringLiteral("/clips/new"));
    QDir().mkpath(Volume + QStringLiteral("/other"));
    Combo = std::make_unique<TNavShellCombo>();
    Combo->show();  // lists the tree
  }
  void TearDown() override {
    Combo.reset();
    shell::ShutdownGlobalThreadPool();
    platform::SetMainThreadDispatcher(nullptr);
    FDispatcher.reset();
    FakeHomeTest::TearDown();
  }
  int ImageIndex(int entry) const { return Combo->itemData(entry, TNavShellCombo::kImageIndexRole).toInt(); }
  /// "indent caption" of every entry, and whether it is a fixed one ("*" for inserted ones).
  QStringList Entries() const {
    QStringList out;
    for (int i = 0; i < Combo->count(); ++i)
      out << QString::number(Combo->Item(i)->Indent) + ' ' + Combo->itemText(i) +
                 (Combo->Item(i)->Persistent ? "" : "*");
    return out;
  }
  int IndexOfPath(const QString& path) const {
    for (int i = 0; i < Combo->count(); ++i)
      if (Combo->Item(i)->IdList && Combo->Item(i)->IdList->GetPath() == path) return i;
    return -1;
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(Combo.get(), &press);
  }

  std::unique_ptr<TNavShellCombo> Combo;
  std::unique_ptr<platform::TQtMainThreadDispatcher> FDispatcher;
};

TEST_F(ShellComboTest, ListsTheDesktopItsFoldersAndTheVolumesUnderComputer) {
  const QStringList entries = Entries();
  ASSERT_GE(entries.size(), 6);
  EXPECT_EQ(entries[0], "0 Desktop");
  const int computer = entries.indexOf("1 Computer");
  ASSERT_GT(computer, 0);
  // The volumes, in the mount table's order, right below Computer and one level deeper.
  const int root = IndexOfPath("/");
  const int volume = IndexOfPath(Volume);
  EXPECT_EQ(root, computer + 1);
  EXPECT_EQ(volume, computer + 2);
  EXPECT_EQ(Combo->Item(volume)->Indent, 2);
  EXPECT_TRUE(entries.contains("1 Home"));
  EXPECT_TRUE(entries.contains("1 Trash"));
  EXPECT_TRUE(entries.contains("1 On the desktop"));
  // Nothing chosen yet: Computer is shown.
  EXPECT_EQ(Combo->currentIndex(), computer);

  Combo->SetShowRecycleBin(false);
  EXPECT_FALSE(Entries().contains("1 Trash"));
  Combo->SetFileSystemOnly(true);
  EXPECT_TRUE(Entries().contains("1 Computer"));
}

TEST_F(ShellComboTest, AncestorsAreInsertedAndRemovedAsTheFolderChanges) {
  const int volume = IndexOfPath(Volume);
  const int fixed = Combo->count();
  Combo->SelectIDList(shell::TNavItemIdList::CreateFromPath(Volume + QStringLiteral("/clips/new")));
  QStringList entries = Entries();
  ASSERT_EQ(entries.size(), fixed + 2);
  EXPECT_EQ(entries[volume + 1], "3 clips*");
  EXPECT_EQ(entries[volume + 2], "4 new*");
  EXPECT_EQ(Combo->currentIndex(), volume + 2);
  EXPECT_EQ(Combo->GetPath(), Volume + QStringLiteral("/clips/new"));

  Combo->SelectIDList(shell::TNavItemIdList::CreateFromPath(Volume + QStringLiteral("/other")));
  entries = Entries();
  ASSERT_EQ(entries.size(), fixed + 1);
  EXPECT_EQ(entries[volume + 1], "3 other*");
  EXPECT_FALSE(entries.contains("3 clips*"));

  // A fixed entry: no inserted ones remain.
  Combo->SelectIDList(shell::TNavItemIdList::CreateFromPath(Volume));
  EXPECT_EQ(Combo->count(), fixed);
  EXPECT_EQ(Combo->currentIndex(), volume);
}

TEST_F(ShellComboTest, TypedPathsOpenOnEnter) {
  Combo->SetShowFullPath(true);
  struct Case {
    QString typed;
    QString shown;  // path of the chosen entry afterwards
  };
  const Case cases[] = {
      {'"' + Volume + "/clips\"", Volume + "/clips"},
      {"  " + Volume + "/other/ ", Volume + "/other"},
      {Volume + "/no such folder", Volume + "/other"},  // nothing changes
      {"Home", Home},                                     // a caption
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    Combo->setEditText(c.typed);
    Key(Qt::Key_Return);
    ASSERT_NE(Combo->CurrentItem(), nullptr);
    EXPECT_EQ(Combo->GetPath(), c.shown);
  }
  // With full paths shown, the edit field holds the path.
  Combo->SetPath(Volume + QStringLiteral("/clips/new"));
  EXPECT_EQ(Combo->currentText(), Volume + QStringLiteral("/clips/new"));

  QStringList errors;
  Combo->SetShowErrorMessages(true);
  Combo->OnError = [&](const QString& message) { errors << message; };
  Combo->SetPath(Volume + QStringLiteral("/no such folder"));
  EXPECT_EQ(errors.size(), 1);
}

// A folder whose name is not UTF-8: the field shows its full path as text (U+FFFD for the stray
// byte), and that text, typed or left as shown, opens the folder by its own bytes.
TEST_F(ShellComboTest, AFolderThatIsNotUtf8IsShownAsTextAndOpensAsShown) {
  const QByteArray bytes = platform::FileNameToBytes(Volume) + "/vid\xe9os";
  const testing_support::TFolderByBytes made(bytes);
  ASSERT_FALSE(made.Name().isEmpty());
  const QString& folder = made.Name();
  const QString shown = platform::DisplayFileName(folder);
  ASSERT_NE(shown, folder);
  Combo->SetShowFullPath(true);
  Combo->SetPath(folder);
  EXPECT_EQ(platform::FileNameToBytes(Combo->GetPath()), bytes);
  EXPECT_EQ(Combo->currentText(), shown);
  Combo->SetPath(Volume);
  Combo->setEditText(shown);
  Key(Qt::Key_Return);
  EXPECT_EQ(platform::FileNameToBytes(Combo->GetPath()), bytes);
  EXPECT_EQ(Combo->currentText(), shown);
}

// The home folder's entry shows its full path like any other, at first and after Up, also once
// its own icon has come from the pool; an icon landing on the current entry leaves a path being
// typed (and the part appended to it) as it is.
TEST_F(ShellComboTest, FullPathsStayShownWhenTheCurrentEntrysIconArrives) {
  Combo->SetShowFullPath(true);
  // First open: the list tells the combo its folder.
  Combo->SelectIDList(shell::TNavItemIdList::CreateFromPath(Home));
  const int home = Combo->currentIndex();
  ASSERT_GT(home, 0);
  EXPECT_EQ(Combo->currentText(), Home);
  // The icons asked for come in.
  QTest::qWait(300);
  EXPECT_EQ(Combo->currentText(), Home);
  const int other = ImageIndex(home) == 0 ? 1 : 0;
  Combo->IconReady(other, 0, Combo->Item(home));
  ASSERT_EQ(ImageIndex(home), other);
  EXPECT_EQ(Combo->currentText(), Home);
  // Up from a folder below it.
  Combo->SelectIDList(shell::TNavItemIdList::CreateFromPath(Home + QStringLiteral("/Music")));
  EXPECT_EQ(Combo->currentText(), Home + QStringLiteral("/Music"));
  QTest::qWait(300);
  Combo->SelectIDList(shell::TNavItemIdList::CreateFromPath(Home));
  const int again = Combo->currentIndex();
  EXPECT_EQ(Combo->currentText(), Home);
  QTest::qWait(300);
  EXPECT_EQ(Combo->currentText(), Home);
  Combo->IconReady(ImageIndex(again) == 0 ? 1 : 0, 0, Combo->Item(again));
  EXPECT_EQ(Combo->currentText(), Home);
  // A path being typed, its appended rest selected.
  QLineEdit* edit = Combo->lineEdit();
  edit->setText(Home + QStringLiteral("/Music"));
  edit->setSelection(int(edit->text().size()), -3);
  Combo->IconReady(ImageIndex(again) == 0 ? 1 : 0, 0, Combo->Item(again));
  EXPECT_EQ(edit->text(), Home + QStringLiteral("/Music"));
  EXPECT_EQ(edit->selectedText(), QStringLiteral("sic"));
  EXPECT_EQ(edit->cursorPosition(), int(edit->text().size()) - 3);
}

TEST_F(ShellComboTest, PastingACopiedFilePutsItsPathInTheField) {
  const QString file = Volume + QStringLiteral("/clips/a clip.mkv");
  ASSERT_TRUE(testing_support::WriteText(file, "x"));
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(file)});
  QApplication::clipboard()->setMimeData(data);
  Combo->setEditText(QStringLiteral("typed"));
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Combo->currentText(), file);
  QApplication::clipboard()->clear();
}

TEST_F(ShellComboTest, SelectAllSelectsTheWholeText) {
  Combo->setEditText(QStringLiteral("typed text"));
  Combo->lineEdit()->setCursorPosition(3);
  Combo->SelectAll();
  EXPECT_EQ(Combo->lineEdit()->selectedText(), QStringLiteral("typed text"));
}

TEST_F(ShellComboTest, ANarrowComboDropsDownWider) {
  Combo->resize(200, Combo->sizeHint().height());
  Combo->showPopup();
  EXPECT_GE(Combo->view()->minimumWidth(), 250);
  Combo->hidePopup();
  EXPECT_EQ(Combo->maxVisibleItems(), 24);
}

TEST_F(ShellComboTest, FollowsALinkedFileListBothWays) {
  shell::TNavShellLink link;
  shell::TNavShellList list;
  list.SetShellLink(&link);
  Combo->SetShellLink(&link);
  list.SetPath(Volume + QStringLiteral("/clips/new"));
  EXPECT_EQ(Combo->GetPath(), Volume + QStringLiteral("/clips/new"));
  Combo->setEditText(Volume + QStringLiteral("/other"));
  Key(Qt::Key_Return);
  EXPECT_EQ(list.Path(), Volume + QStringLiteral("/other/"));
  // Choosing an entry from the drop-down.
  const int volume = IndexOfPath(Volume);
  emit Combo->activated(volume);
  EXPECT_EQ(list.Path(), Volume + QStringLiteral("/"));
  Combo->SetShellLink(nullptr);
  list.SetShellLink(nullptr);
}

TEST_F(ShellComboTest, TheFieldCompletesPathsFromTheDiskAndCanBeSwitchedOff) {
  EXPECT_TRUE(Combo->Editable());
  auto completerOf = [this]() -> QCompleter* {
    return Combo->lineEdit() != nullptr ? Combo->lineEdit()->completer() : nullptr;
  };
  ASSERT_NE(completerOf(), nullptr);
  // Typed as the user does; each folder is read as it is typed.
  QCompleter* completer = completerOf();
  const QString typed = Volume + QStringLiteral("/cl");
  Combo->lineEdit()->clear();
  for (const QChar c : typed) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(Combo->lineEdit(), &press);
  }
  completer->setCompletionPrefix(typed);
  EXPECT_EQ(completer->completionCount(), 1);  // "clips", not "other"
  EXPECT_EQ(completer->currentCompletion(), Volume + QStringLiteral("/clips"));

  Combo->SetEditable(false);
  EXPECT_FALSE(Combo->Editable());
  EXPECT_EQ(Combo->lineEdit(), nullptr);
  Combo->SetPath(Volume + QStringLiteral("/other"));  // folders are still chosen in code
  EXPECT_EQ(Combo->GetPath(), Volume + QStringLiteral("/other"));
  Combo->SetEditable(true);
  ASSERT_NE(completerOf(), nullptr);
}

// AutoCompleteOptions decide what typing a path does: suggest lists the entries that go on with
// it, append writes the first of them on after the typed text (selected, so that typing goes on
// over it); both by default; neither: no completion.
TEST_F(ShellComboTest, AutoCompleteOptionsDecideSuggestAppendOrNothing) {
  using O = shell::TAutoCompleteOption;
  EXPECT_EQ(Combo->AutoCompleteOptions(), shell::TAutoCompleteOptions(O::acoAutoSuggest) | O::acoAutoAppend);
  QWidget window;
  TNavShellCombo* combo = ComboInWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString typed = Volume + QStringLiteral("/cl");
  for (const TOptionsCase& c : kOptionsCases) {
    SCOPED_TRACE(c.Name);
    combo->SetAutoCompleteOptions(c.Options);
    EXPECT_EQ(combo->AutoCompleteOptions(), c.Options);
    QLineEdit* edit = combo->lineEdit();
    edit->setFocus();
    edit->clear();
    for (const QChar ch : typed) QTest::keyClick(edit, ch.toLatin1());
    QCompleter* completer = edit->completer();
    EXPECT_EQ(completer != nullptr, c.Listed || c.Appended);
    // An inline completer has no list at all.
    QAbstractItemView* popup = completer != nullptr && completer->completionMode() == QCompleter::PopupCompletion
                                   ? completer->popup()
                                   : nullptr;
    const bool listed = popup != nullptr && popup->isVisible();
    EXPECT_EQ(listed, c.Listed);
    if (c.Appended) {
      EXPECT_EQ(edit->text(), Volume + QStringLiteral("/clips"));
      EXPECT_EQ(edit->selectedText(), QStringLiteral("ips"));
    } else {
      EXPECT_EQ(edit->text(), typed);
    }
    if (popup != nullptr) popup->hide();
  }
  // Enter on what was completed opens that folder, and the list is gone.
  combo->SetAutoCompleteOptions(shell::TAutoCompleteOptions(O::acoAutoSuggest) | O::acoAutoAppend);
  QLineEdit* edit = combo->lineEdit();
  edit->clear();
  for (const QChar ch : typed) QTest::keyClick(edit, ch.toLatin1());
  ASSERT_TRUE(edit->completer()->popup()->isVisible());
  // As the window system delivers it: to the list, which holds the keyboard while it is up.
  QWidget* keys = QApplication::activePopupWidget() != nullptr ? QApplication::activePopupWidget() : edit;
  QTest::keyClick(keys, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(combo->GetPath(), Volume + QStringLiteral("/clips"));
  EXPECT_FALSE(edit->completer()->popup()->isVisible());
}

// What the path box lists and keeps, for each choice of options: every entry that goes on with
// the typed text is listed, also when the first of them was appended (the appended text is not
// what the list matches), and Escape takes the appended text back out of the box. Nothing is
// appended before part of a name is typed, and names beginning with "." wait for a typed ".".
TEST_F(ShellComboTest, PathBoxListsEveryMatchAndEscapeDropsTheAppendedText) {
  const QString videos = Volume + QStringLiteral("/Videos");
  for (const char* folder : {"/sub1", "/sub2", "/take"}) QDir().mkpath(videos + QLatin1String(folder));
  for (const char* file : {"/a.mp4", "/b.mkv", "/c.webm", "/d.avi", "/e.ts"})
    ASSERT_TRUE(testing_support::WriteText(videos + QLatin1String(file), "x"));
  struct TTyped {
    const char* Name;
    QString Text;
    int Matches;
    QString Appended;  // the field when appending: the first match written on, or the text alone
  };
  // Hidden names wait for a typed "."; a folder typed whole ("/" last) has nothing appended.
  QDir().mkpath(videos + QStringLiteral("/.cache"));
  ASSERT_TRUE(testing_support::WriteText(videos + QStringLiteral("/.profile"), "x"));
  const TTyped typings[] = {
      {"a partial name with two matches", videos + QStringLiteral("/su"), 2,
       videos + QStringLiteral("/sub1")},
      {"a folder with eight entries", videos + QStringLiteral("/"), 8, videos + QStringLiteral("/")},
      {"a hidden name begun", videos + QStringLiteral("/."), 2, videos + QStringLiteral("/.cache")},
  };
  QWidget window;
  TNavShellCombo* combo = ComboInWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const TOptionsCase& c : kOptionsCases) {
    for (const TTyped& t : typings) {
      SCOPED_TRACE(std::string(c.Name) + ", " + t.Name);
      combo->SetAutoCompleteOptions(c.Options);
      QLineEdit* edit = combo->lineEdit();
      edit->setFocus();
      edit->clear();
      for (const QChar ch : t.Text) QTest::keyClick(edit, ch.toLatin1());
      QCompleter* completer = edit->completer();
      QAbstractItemView* popup = completer != nullptr && completer->completionMode() == QCompleter::PopupCompletion
                                     ? completer->popup()
                                     : nullptr;
      const int listed = popup != nullptr && popup->isVisible() ? popup->model()->rowCount() : 0;
      EXPECT_EQ(listed, c.Listed ? t.Matches : 0);
      EXPECT_EQ(edit->text(), c.Appended ? t.Appended : t.Text);
      // Down walks the whole list, the last entry included.
      if (c.Listed) {
        for (int i = 0; i < t.Matches; ++i) QTest::keyClick(popup, Qt::Key_Down);
        EXPECT_EQ(popup->currentIndex().row(), t.Matches - 1);
      }
      // As the window system delivers it: to the list while it is up, else to the field.
      QWidget* keys = QApplication::activePopupWidget() != nullptr ? QApplication::activePopupWidget() : edit;
      QTest::keyClick(keys, Qt::Key_Escape);
      QCoreApplication::processEvents();
      EXPECT_EQ(edit->text(), t.Text);
      if (popup != nullptr) {
        EXPECT_FALSE(popup->isVisible());
      }
    }
  }
}

/// A list box of the program's own left on screen (the suggestions, the drop-down).
bool AListIsUp() {
  if (QApplication::activePopupWidget() != nullptr) return true;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && (widget->windowFlags() & Qt::Popup) == Qt::Popup) return true;
  return false;
}

// The suggestions follow the highlight: each Down or Up writes the entry it moves to into the
// field (past either end the typed text comes back), Enter opens the entry in the field and
// closes the list, Escape puts the typed text back and closes it. The keys come as the window
// system sends them, and what is checked is the field and the folder the linked list opened.
TEST_F(ShellComboTest, TheSuggestionsFollowTheHighlightAndEnterOpensIt) {
  const QString videos = Volume + QStringLiteral("/Videos");
  for (const char* folder : {"/sub1", "/sub2", "/sub3"}) QDir().mkpath(videos + QLatin1String(folder));
  const QString typed = videos + QStringLiteral("/su");
  const QString sub1 = videos + QStringLiteral("/sub1"), sub2 = videos + QStringLiteral("/sub2"),
                sub3 = videos + QStringLiteral("/sub3");
  struct TCase {
    const char* Name;
    std::vector<int> Moves;  // Down and Up, in order
    QStringList Fields;      // the field after each move
    int Last;                // Enter or Escape
    QString Opened;          // the folder shown afterwards ("": the one shown before)
    QString Field;           // the field afterwards ("": whatever the combo shows for Opened)
  };
  const TCase cases[] = {
      {"Down twice, Enter", {Qt::Key_Down, Qt::Key_Down}, {sub1, sub2}, Qt::Key_Return, sub2, {}},
      {"Down once, Enter", {Qt::Key_Down}, {sub1}, Qt::Key_Enter, sub1, {}},
      {"Up from the field, Enter", {Qt::Key_Up}, {sub3}, Qt::Key_Return, sub3, {}},
      {"Down, Down, Up, Enter",
       {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up},
       {sub1, sub2, sub1},
       Qt::Key_Return,
       sub1,
       {}},
      {"past the last entry, Enter", {Qt::Key_Up, Qt::Key_Down}, {sub3, typed}, Qt::Key_Return, {}, typed},
      {"Down twice, Escape", {Qt::Key_Down, Qt::Key_Down}, {sub1, sub2}, Qt::Key_Escape, {}, typed},
  };
  QWidget window;
  TNavShellCombo* combo = ComboInWindow(window);
  combo->SetShowFullPath(true);
  combo->SetAutoCompleteOptions(shell::TAutoCompleteOption::acoAutoSuggest);
  auto* list = new shell::TNavShellList(&window);
  list->setGeometry(10, 50, 480, 500);
  list->show();
  shell::TNavShellLink link;
  list->SetShellLink(&link);
  combo->SetShellLink(&link);
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    list->SetPath(Volume);
    const QString before = list->Path();
    QLineEdit* edit = combo->lineEdit();
    edit->setFocus();
    edit->selectAll();
    WindowKey(Qt::Key_Delete);
    for (const QChar ch : typed) WindowKey(0, ch.toLatin1());
    ASSERT_EQ(edit->text(), typed);
    ASSERT_TRUE(edit->completer()->popup()->isVisible());
    for (size_t i = 0; i < c.Moves.size(); ++i) {
      WindowKey(c.Moves[i]);
      EXPECT_EQ(edit->text(), c.Fields[int(i)]) << "after move " << i;
    }
    WindowKey(c.Last);
    EXPECT_FALSE(AListIsUp());
    EXPECT_EQ(list->Path(), c.Opened.isEmpty() ? before : c.Opened + QLatin1Char('/'));
    if (!c.Opened.isEmpty()) {
      EXPECT_EQ(combo->GetPath(), c.Opened);
    }
    EXPECT_EQ(edit->text(), c.Field.isEmpty() ? c.Opened : c.Field);
  }
  combo->SetShellLink(nullptr);
  list->SetShellLink(nullptr);
}

// The first click after typing a path, while the suggestions are listed, closes the list and
// reaches what it was aimed at: the button is clicked once.
TEST_F(ShellComboTest, AClickOutsideTheSuggestionsReachesItsTarget) {
  QWidget window;
  auto* combo = new TNavShellCombo(&window);
  combo->setGeometry(10, 10, 300, 30);
  auto* button = new QPushButton(QStringLiteral("Add"), &window);
  button->setGeometry(350, 10, 100, 30);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
  window.resize(500, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QLineEdit* edit = combo->lineEdit();
  edit->setFocus();
  edit->clear();
  for (const QChar ch : Volume + QStringLiteral("/cl")) QTest::keyClick(edit, ch.toLatin1());
  QAbstractItemView* popup = edit->completer()->popup();
  ASSERT_TRUE(popup->isVisible());
  // Through the window system, as a real click comes: the list holds the mouse.
  const QPoint at = button->mapTo(&window, button->rect().center());
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
  QCoreApplication::processEvents();
  EXPECT_FALSE(popup->isVisible());
  EXPECT_EQ(clicks, 1);
}

TEST_F(ShellComboTest, NoFillOnStartupLeavesItEmptyUntilAFolderIsSet) {
  TNavShellCombo lazy;
  lazy.SetNoFillOnStartup(true);
  lazy.show();
  EXPECT_EQ(lazy.count(), 0);
  lazy.SetShowHidden(true);  // a display switch does not fill it either
  EXPECT_EQ(lazy.count(), 0);
  lazy.SetPath(Volume + QStringLiteral("/clips"));
  EXPECT_GT(lazy.count(), 3);
  EXPECT_EQ(lazy.GetPath(), Volume + QStringLiteral("/clips"));
  lazy.SetShowHidden(false);  // filled now: the switch refills, keeping the folder
  EXPECT_EQ(lazy.GetPath(), Volume + QStringLiteral("/clips"));

  TNavShellCombo eager;  // the default: listed when shown
  EXPECT_EQ(eager.count(), 0);
  eager.show();
  EXPECT_GT(eager.count(), 3);
}

TEST_F(ShellComboTest, LeavingTheFieldSelectsTheEntryTyped) {
  shell::TNavShellLink link;
  shell::TNavShellList list;
  list.SetShellLink(&link);
  Combo->SetShellLink(&link);
  auto leave = [this] {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(Combo->lineEdit(), &out);
  };
  struct TCase {
    QString Typed;
    QString Chosen;
  };
  const TCase cases[] = {
      {Volume, Volume},                           // an entry's path
      {QStringLiteral("home"), Home},             // a caption, in any case
      {QStringLiteral("nothing like it"), Home},  // no entry: nothing changes
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed.toStdString());
    Combo->setEditText(c.Typed);
    leave();
    EXPECT_EQ(Combo->GetPath(), c.Chosen);
    EXPECT_EQ(list.Path(), c.Chosen + QLatin1Char('/'));  // the linked list follows
  }
  Combo->SetShellLink(nullptr);
  list.SetShellLink(nullptr);
}

TEST_F(ShellComboTest, IconsAreLookedUpOnThePoolAndShownWhenReady) {
  using shell::TNavSystemImageList;
  const int volume = IndexOfPath(Volume);
  const int computer = Entries().indexOf("1 Computer");
  ASSERT_GT(volume, 0);
  const int folderIcon = TNavSystemImageList::GetFolderIconIndex();
  const int driveIcon = TNavSystemImageList::GetIconIndex(Combo->Item(volume)->IdList, false, false);
  const int computerIcon = TNavSystemImageList::GetIconIndex(Combo->Item(computer)->IdList, false, false);
  ASSERT_NE(driveIcon, folderIcon);
  // Until this thread hands the pool's answers out, the entries show the folder icon; the
  // desktop's own is known at once.
  EXPECT_EQ(ImageIndex(volume), folderIcon);
  EXPECT_EQ(ImageIndex(computer), folderIcon);
  EXPECT_EQ(ImageIndex(0), TNavSystemImageList::GetIconIndex(Combo->Item(0)->IdList, false, false));
  while (ImageIndex(volume) != driveIcon || ImageIndex(computer) != computerIcon)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_FALSE(Combo->itemIcon(volume).isNull());

  // Inserted ancestors get theirs the same way; entries removed before their answer came take
  // nothing with them.
  Combo->SelectIDList(shell::TNavItemIdList::CreateFromPath(Volume + QStringLiteral("/clips/new")));
  Combo->SelectIDList(shell::TNavItemIdList::CreateFromPath(Volume + QStringLiteral("/other")));
  const int other = IndexOfPath(Volume + QStringLiteral("/other"));
  ASSERT_GT(other, 0);
  while (shell::GlobalThreadPool().OutstandingCount() > 0)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents();
  EXPECT_EQ(ImageIndex(other), TNavSystemImageList::GetIconIndex(Combo->Item(other)->IdList, false, false));
  EXPECT_EQ(ImageIndex(volume), driveIcon);
}

TEST_F(ShellComboTest, DisplaySwitchesChooseWhichFoldersAreListed) {
  const QString share = Root + QStringLiteral("/net");
  struct TCase {
    const char* Name;
    std::function<void(bool)> Set;
    QString Path;
    bool ShownByDefault;
  };
  QDir().mkpath(Home + QStringLiteral("/Desktop/.hidden folder"));
  const TCase cases[] = {
      {"ShowNethood", [this](bool v) { Combo->SetShowNethood(v); }, share, true},
      {"ShowHidden", [this](bool v) { Combo->SetShowHidden(v); }, Home + QStringLiteral("/Desktop/.hidden folder"), false},
      {"ShowRecycleBin", [this](bool v) { Combo->SetShowRecycleBin(v); }, QString(), true},
  };
  auto trash = [this] { return Entries().contains("1 Trash"); };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto listed = [&] { return c.Path.isEmpty() ? trash() : IndexOfPath(c.Path) >= 0; };
    EXPECT_EQ(listed(), c.ShownByDefault);
    c.Set(!c.ShownByDefault);
    EXPECT_EQ(listed(), !c.ShownByDefault);
    c.Set(c.ShownByDefault);
    EXPECT_EQ(listed(), c.ShownByDefault);
  }
  EXPECT_TRUE(Combo->ShowNethood());
  EXPECT_FALSE(Combo->ShowContextMenuOnTop());
  EXPECT_FALSE(Combo->ColorCompressed());
  EXPECT_FALSE(Combo->ColorEncrypted());
  // A local volume stays when network shares are left out.
  Combo->SetShowNethood(false);
  EXPECT_GE(IndexOfPath(Volume), 0);
  EXPECT_LT(IndexOfPath(share), 0);
}

TEST_F(ShellComboTest, CompressedFoldersAreBlueWhenAsked) {
  const QString packed = Volume + QStringLiteral("/other");
  if (!testing_support::SetCompressedFlag(packed)) GTEST_SKIP() << "this file system keeps no compression flag";
  auto colorOf = [this](const QString& path) {
    Combo->SetPath(path);
    return Combo->itemData(Combo->currentIndex(), Qt::ForegroundRole).value<QColor>();
  };
  EXPECT_FALSE(colorOf(packed).isValid());
  Combo->SetColorEncrypted(true);
  EXPECT_FALSE(colorOf(packed).isValid());
  Combo->SetColorCompressed(true);
  EXPECT_EQ(colorOf(packed), QColor(0, 0, 255));
  EXPECT_FALSE(colorOf(Volume + QStringLiteral("/clips")).isValid());
}

TEST_F(ShellComboTest, TheFontIsTheSystemsOrTheParents) {
  QWidget parent;
  QFont big = parent.font();
  big.setPointSize(31);
  parent.setFont(big);
  auto* combo = new TNavShellCombo(&parent);  // owned by parent
  EXPECT_TRUE(combo->UseSystemFont());
  EXPECT_FALSE(combo->ParentFont());
  EXPECT_EQ(combo->font().pointSize(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSize());
  EXPECT_NE(combo->font().pointSize(), 31);

  combo->SetParentFont(true);
  EXPECT_FALSE(combo->UseSystemFont());
  EXPECT_EQ(combo->font().pointSize(), 31);
  big.setPointSize(27);  // followed as the parent's changes
  parent.setFont(big);
  EXPECT_EQ(combo->font().pointSize(), 27);

  combo->SetParentFont(false);  // kept from now on
  big.setPointSize(19);
  parent.setFont(big);
  EXPECT_EQ(combo->font().pointSize(), 27);

  combo->SetUseSystemFont(true);
  EXPECT_FALSE(combo->ParentFont());
  EXPECT_EQ(combo->font().pointSize(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSize());
}

TEST_F(ShellComboTest, TheContextMenuCanPutTheShellsEntriesOnTop) {
  QStringList shown;
  shell::TShellBrowser::SetContextMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
    for (QAction* action : menu.actions()) shown << action->data().toString();
    return nullptr;
  });
  Combo->SetPath(Volume + QStringLiteral("/clips"));
  Combo->SetShowContextMenuOnTop(true);
  EXPECT_TRUE(Combo->ShowContextMenuOnTop());
  EXPECT_EQ(Combo->GetPath(), Volume + QStringLiteral("/clips"));  // refilled, the folder kept
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), Combo->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(Combo.get(), &event);
  shell::TShellBrowser::SetContextMenuRunner({});
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.first(), QStringLiteral("open"));
}

TEST_F(ShellComboTest, AFolderCanBeRefusedBeforeItIsListed) {
  QStringList asked;
  Combo->OnAddFolder = [&](TNavShellCombo&, const shell::TNavComboItem& item, bool& canAdd) {
    asked << item.Path(QString());
    canAdd = item.Path(QString()) != Volume;
  };
  Combo->Fill();
  EXPECT_TRUE(asked.contains(Volume));
  EXPECT_LT(IndexOfPath(Volume), 0);
  EXPECT_GE(IndexOfPath(QStringLiteral("/")), 0);
  EXPECT_EQ(Combo->Version(), QStringLiteral("TNavShellCombo V9.0.3.694"));
}

TEST_F(ShellComboTest, AVolumeComingOrGoingRefillsTheList) {
  auto* notifier = Combo->findChild<shell::TNavShellChangeNotifier*>();
  ASSERT_NE(notifier, nullptr);
  const QString stick = Root + QStringLiteral("/stick");
  QDir().mkpath(stick);
  Combo->SetPath(Volume + QStringLiteral("/clips"));
  testing_support::WriteText(MountTable, "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 " + Volume.toUtf8() +
                                             " vfat rw 0 0\n/dev/sdc1 " + stick.toUtf8() + " vfat rw 0 0\n");
  notifier->CheckMounts();
  EXPECT_GE(IndexOfPath(stick), 0);
  EXPECT_EQ(Combo->GetPath(), Volume + QStringLiteral("/clips"));  // the folder shown stays
  // Without automatic refresh the list stays as it is.
  Combo->SetAutomaticRefresh(false);
  EXPECT_FALSE(Combo->AutomaticRefresh());
  testing_support::WriteText(MountTable, "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 " + Volume.toUtf8() + " vfat rw 0 0\n");
  notifier->CheckMounts();
  EXPECT_GE(IndexOfPath(stick), 0);
}

}  // namespace
