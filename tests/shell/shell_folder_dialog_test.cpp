#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <memory>

#include "fake_home.h"
#include "platform/file_names.h"
#include "platform/recording_prompter.h"
#include "shell/nav_background_context_menu.h"
#include "shell/nav_browse_for_folder.h"
#include "shell/nav_folder_dialog.h"
#include "shell/nav_shell_combo.h"
#include "shell/nav_shell_list.h"
#include "shell/thread_pool.h"
#include "support/run_alone.h"
#include "support/x_server.h"
#include "window_keys.h"

namespace {

using shell::TNavBrowseFlag;
using shell::TNavBrowseFlags;
using shell::TNavBrowseForFolder;
using testing_support::WindowKey;

constexpr auto New = TNavBrowseFlag::bfNewDialogStyle;
constexpr auto Edit = TNavBrowseFlag::bfEditBox;
constexpr auto Computer = TNavBrowseFlag::bfBrowseForComputer;
constexpr auto FsOnly = TNavBrowseFlag::bfFileSystemOnly;

TEST(FolderDialogOptionsTest, TheNewStyleNeedsTheEditBox) {
  struct TCase {
    TNavBrowseFlags Before;
    TNavBrowseFlags Set;
    TNavBrowseFlags After;
  };
  const TCase cases[] = {
      {TNavBrowseFlags(), New, New | Edit},               // the edit box is added
      {New | Edit, New, TNavBrowseFlags()},               // taking the edit box away drops the new style
      {New | Edit, New | FsOnly, FsOnly},
      {TNavBrowseFlags(), Computer | New | Edit, Computer | Edit},  // computers only in the classic tree
      {TNavBrowseFlags(), Computer | New, Computer | Edit},
      {New | Edit, New | Edit | FsOnly, New | Edit | FsOnly},
      {New | Edit, FsOnly, FsOnly},
  };
  for (const TCase& c : cases) {
    TNavBrowseForFolder dialog;
    dialog.SetOptions(c.Before);
    // Before may itself have been adjusted; what matters is the edit box it ends with.
    dialog.SetOptions(c.Set);
    EXPECT_EQ(dialog.Options(), c.After) << int(c.Before) << " + " << int(c.Set);
  }
  TNavBrowseForFolder fresh;
  EXPECT_EQ(fresh.Options(), New | Edit);
  EXPECT_EQ(fresh.RootedAt(), shell::TNavShellFolder::SF_DESKTOP);
  EXPECT_EQ(fresh.DialogLeft(), -1);
  EXPECT_EQ(fresh.Version(), QStringLiteral("TNavBrowseForFolder V9.0.3.694"));
}

class FolderDialogTest : public testing_support::FakeHomeTest {
 protected:
  void SetUp() override {
    testing_support::ShellApp();
    FakeHomeTest::SetUp();
    TNavBrowseForFolder::SetLastPath(QString());
  }
  void TearDown() override {
    // The shell dialog's icons are worked out on the global pool: its workers stop before the
    // test's folders and the program's statics go.
    shell::ShutdownGlobalThreadPool();
    TNavBrowseForFolder::SetLastPath(QString());
    FakeHomeTest::TearDown();
  }

  // Acts on the folder dialog once it is shown (polled by a timer of the event loop that
  // exec() runs, so no timing is assumed).
  static void WhenShown(std::function<void(QFileDialog*)> act) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        timer->stop();
        timer->deleteLater();
        act(dialog);
      }
    });
    timer->start();
  }
};

TEST_F(FolderDialogTest, AcceptsAndTheNextDialogStartsThere) {
  const QString chosen = Home + QStringLiteral("/Music");
  QString startedIn;
  QString title;
  QString okText;
  bool dirsOnly = false;
  WhenShown([&](QFileDialog* dialog) {
    startedIn = dialog->directory().absolutePath();
    title = dialog->windowTitle();
    okText = dialog->labelText(QFileDialog::Accept);
    dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly) && dialog->fileMode() == QFileDialog::Directory;
    dialog->setDirectory(chosen);
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own accept() reads the selection
  });
  TNavBrowseForFolder first;
  first.SetTitle(QStringLiteral("Specify destination folder."));
  first.SetDialogButtonCaption(QStringLiteral("Use"));
  first.SetPath(Home);
  ASSERT_TRUE(first.Execute());
  EXPECT_EQ(startedIn, Home);
  EXPECT_EQ(title, QStringLiteral("Specify destination folder."));
  EXPECT_EQ(okText, QStringLiteral("Use"));
  EXPECT_TRUE(dirsOnly);
  EXPECT_EQ(first.Path(), chosen);
  EXPECT_EQ(first.SpecialFolder(), shell::TNavShellFolder::SF_MY_MUSIC);

  TNavBrowseForFolder second;
  EXPECT_EQ(second.Path(), chosen);
  WhenShown([&](QFileDialog* dialog) {
    startedIn = dialog->directory().absolutePath();
    dialog->reject();
  });
  errno = EIO;
  EXPECT_FALSE(second.Execute());
  EXPECT_EQ(startedIn, chosen);
  EXPECT_EQ(second.Path(), chosen);  // a cancel changes nothing...
  EXPECT_EQ(errno, 0);               // ...and is told apart from a failure
  EXPECT_EQ(second.SpecialFolder(), shell::TNavShellFolder::SF_INVALID);
}

TEST_F(FolderDialogTest, WindowTitleWinsAndAPlacedDialogStaysThere) {
  QString title;
  QPoint at;
  WhenShown([&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    at = dialog->pos();
    dialog->reject();
  });
  TNavBrowseForFolder dialog;
  dialog.SetTitle(QStringLiteral("caption line"));
  dialog.SetWindowTitle(QStringLiteral("Pick"));
  dialog.SetDialogLeft(40);
  dialog.SetDialogTop(30);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(title, QStringLiteral("Pick"));
  EXPECT_EQ(at, QPoint(40, 30));
}

TEST_F(FolderDialogTest, TheTreeStartsAtItsRootFolder) {
  // Rooted at a folder: the folder tree, which starts inside that folder.
  QString startedIn;
  WhenShown([&](QFileDialog* dialog) {
    startedIn = dialog->directory().absolutePath();
    dialog->reject();
  });
  TNavBrowseForFolder dialog;
  dialog.SetRootedAtFileSystemFolder(Volume);
  EXPECT_EQ(dialog.RootedAt(), shell::TNavShellFolder::SF_FILESYSTEMFOLDER);
  dialog.SetPath(Home);  // outside the root
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(startedIn, Volume);
}

QPushButton* OkButton(QFileDialog* dialog) {
  for (auto* box : dialog->findChildren<QDialogButtonBox*>())
    for (QAbstractButton* button : box->buttons())
      if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) return qobject_cast<QPushButton*>(button);
  return nullptr;
}

TEST_F(FolderDialogTest, TitleButtonAndPlaceFollowTheirPropertiesWhileOpen) {
  TNavBrowseForFolder component;
  component.SetWindowTitle(QStringLiteral("First"));
  component.SetDialogLeft(40);
  component.SetDialogTop(30);
  QString title, okText;
  QPoint movedTo;
  int leftWhileOpen = 0, topWhileOpen = 0;
  WhenShown([&](QFileDialog* dialog) {
    component.SetWindowTitle(QStringLiteral("Later"));
    component.SetDialogButtonCaption(QStringLiteral("Take"));
    component.SetDialogLeft(70);
    component.SetDialogTop(50);
    title = dialog->windowTitle();
    okText = OkButton(dialog) != nullptr ? OkButton(dialog)->text() : QString();
    movedTo = dialog->pos();
    dialog->move(90, 60);  // the user moves it
    leftWhileOpen = component.DialogLeft();
    topWhileOpen = component.DialogTop();
    dialog->reject();
  });
  EXPECT_FALSE(component.Execute());
  EXPECT_EQ(title, QStringLiteral("Later"));
  EXPECT_EQ(okText, QStringLiteral("Take"));
  EXPECT_EQ(movedTo, QPoint(70, 50));
  EXPECT_EQ(leftWhileOpen, 90);
  EXPECT_EQ(topWhileOpen, 60);
  EXPECT_EQ(component.DialogLeft(), 70);  // closed: the stored place again
  EXPECT_EQ(component.DialogTop(), 50);
}

// With bfFileSystemOnly, OK is off on a place without a path: the folder tree opened with no
// path, and Computer (above "/") in either dialog. The places are entered as the user does, by
// going up a level.
TEST_F(FolderDialogTest, FileSystemOnlyDisablesOkWhereThereIsNoPath) {
  struct TCase {
    const char* Name;
    TNavBrowseFlags Options;
    shell::TNavShellFolder RootedAt;
    bool OkAtStart;
    bool OkOnComputer;
  };
  const TCase cases[] = {
      {"tree", FsOnly | Edit, shell::TNavShellFolder::SF_DRIVES, false, false},
      {"tree without the flag", Edit, shell::TNavShellFolder::SF_DRIVES, true, true},
      {"modern", New | Edit | FsOnly, shell::TNavShellFolder::SF_DESKTOP, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TNavBrowseForFolder component;
    component.SetOptions(c.Options);
    component.SetRootedAt(c.RootedAt);
    QStringList changes;
    component.OnChange = [&](TNavBrowseForFolder& sender) { changes << sender.Path(); };
    bool okAtStart = false, okOnComputer = true, okInFolder = false;
    WhenShown([&](QFileDialog* dialog) {
      auto up = [dialog] { dialog->findChild<QAbstractButton*>(QStringLiteral("toParentButton"))->click(); };
      okAtStart = OkButton(dialog)->isEnabled();
      dialog->setDirectory(Home + QStringLiteral("/Music"));
      up();
      okInFolder = OkButton(dialog)->isEnabled();
      dialog->setDirectory(QStringLiteral("/"));
      up();
      okOnComputer = OkButton(dialog)->isEnabled();
      dialog->reject();
    });
    EXPECT_FALSE(component.Execute());
    EXPECT_EQ(okAtStart, c.OkAtStart);
    EXPECT_TRUE(okInFolder);
    EXPECT_EQ(okOnComputer, c.OkOnComputer);
    // The tree reports each place it moves to; the modern dialog only its result.
    if (c.RootedAt == shell::TNavShellFolder::SF_DRIVES) {
      EXPECT_EQ(changes, (QStringList{Home, QString()}));
    } else {
      EXPECT_TRUE(changes.isEmpty());
    }
  }
}

// With bfReturnInvalidPath a typed folder that does not exist is the answer; without it the
// dialog keeps asking.
TEST_F(FolderDialogTest, ReturnInvalidPathReturnsATypedFolderThatDoesNotExist) {
  const QString missing = Home + QStringLiteral("/not-made-yet");
  TNavBrowseForFolder component;
  component.SetOptions(New | Edit | TNavBrowseFlag::bfReturnInvalidPath);
  component.SetPath(Home);
  bool okForTyped = false;
  WhenShown([&](QFileDialog* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("not-made-yet"));
    okForTyped = OkButton(dialog)->isEnabled();
    if (okForTyped)
      OkButton(dialog)->click();
    else
      dialog->reject();
  });
  const bool chosen = component.Execute();
  EXPECT_TRUE(okForTyped);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(component.Path(), missing);
  EXPECT_EQ(component.SpecialFolder(), shell::TNavShellFolder::SF_INVALID);

  TNavBrowseForFolder strict;
  strict.SetPath(Home);
  bool okForMissing = true;
  WhenShown([&](QFileDialog* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("not-made-yet"));
    okForMissing = OkButton(dialog)->isEnabled();
    dialog->reject();
  });
  EXPECT_FALSE(strict.Execute());
  EXPECT_FALSE(okForMissing);
  EXPECT_FALSE(QFileInfo::exists(missing));
}

// The shell's own folder dialog (EveryName), acted on once it is shown, and the keys as the
// window system delivers them there: to the list of suggestions while it is up, else to the
// focused widget, through the window.
class NavFolderDialogTest : public FolderDialogTest {
 protected:
  void SetUp() override {
    FolderDialogTest::SetUp();
    FPrompter = std::make_unique<testing_support::TRecordingPrompter>();
  }
  void TearDown() override {
    FPrompter.reset();
    FolderDialogTest::TearDown();
  }

  static void WhenShownNav(std::function<void(shell::TNavFolderDialog&)> act) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
      auto* dialog = qobject_cast<shell::TNavFolderDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) {
        if (QApplication::activeModalWidget() != nullptr)
          static_cast<QDialog*>(QApplication::activeModalWidget())->reject();
        return;
      }
      timer->stop();
      timer->deleteLater();
      QApplication::setActiveWindow(dialog);
      act(*dialog);
    });
    timer->start();
  }
  /// Types into the path box as the user does: the box emptied, the text, then Enter when asked.
  static void TypePath(shell::TNavFolderDialog& dialog, const QString& text, bool enter) {
    QLineEdit* edit = dialog.PathCombo()->lineEdit();
    edit->setFocus();
    edit->selectAll();
    WindowKey(Qt::Key_Delete);
    for (const QChar ch : text) {
      if (ch.unicode() < 0x80) {
        WindowKey(0, char(ch.unicode()));
      } else {  // not on a keyboard's keys: as an input method hands it over
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(QApplication::focusWidget(), &press);
      }
    }
    // A list of suggestions left up would take Enter for its own.
    if (QApplication::activePopupWidget() != nullptr) WindowKey(Qt::Key_Escape);
    if (QApplication::activePopupWidget() != nullptr) WindowKey(Qt::Key_Escape);
    if (enter) WindowKey(Qt::Key_Return);
  }
  static QTreeWidgetItem* ItemCaptioned(shell::TNavShellList& list, const QString& caption) {
    for (int i = 0; i < list.topLevelItemCount(); ++i)
      if (list.topLevelItem(i)->text(0).trimmed() == caption) return list.topLevelItem(i);
    return nullptr;
  }
  static void Pick(shell::TNavShellList& list, QTreeWidgetItem* item) {
    list.clearSelection();
    list.setCurrentItem(item);
    item->setSelected(true);
  }
  static void PressOk(shell::TNavFolderDialog& dialog) {
    for (QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons())
      if (dialog.findChild<QDialogButtonBox*>()->buttonRole(button) == QDialogButtonBox::AcceptRole)
        button->click();
  }

  std::unique_ptr<testing_support::TRecordingPrompter> FPrompter;
};

// A folder whose name is not UTF-8 is listed (shown with U+FFFD), picked and chosen by its own
// bytes; typed as it is shown and entered with Enter it is opened (the dialog stays), and OK then
// chooses it.
TEST_F(NavFolderDialogTest, AFolderThatIsNotUtf8IsListedPickedTypedAndChosenByItsBytes) {
  const QByteArray bytes = platform::FileNameToBytes(Home) + "/dossier \xe9t\xe9";
  const testing_support::TFolderByBytes made(bytes);
  ASSERT_FALSE(made.Name().isEmpty());
  const QString& folder = made.Name();
  const QString shown = platform::DisplayFileName(folder);
  struct TCase {
    const char* Name;
    bool Typed;  // typed as shown and entered, else picked in the list
  };
  for (const TCase c : {TCase{"picked", false}, TCase{"typed", true}}) {
    SCOPED_TRACE(c.Name);
    QString caption, pathShown;
    bool openAfterEnter = false;
    WhenShownNav([&](shell::TNavFolderDialog& dialog) {
      shell::TNavShellList& list = *dialog.FolderList();
      QTreeWidgetItem* item = ItemCaptioned(list, shown.section(QLatin1Char('/'), -1));
      caption = item != nullptr ? item->text(0).trimmed() : QString();
      if (c.Typed) {
        TypePath(dialog, shown, true);
        openAfterEnter = dialog.isVisible();
        pathShown = dialog.PathCombo()->currentText();
        EXPECT_EQ(platform::FileNameToBytes(dialog.Folder()), bytes);
      } else if (item != nullptr) {
        Pick(list, item);
      }
      PressOk(dialog);
    });
    TNavBrowseForFolder browser;
    browser.SetEveryName(true);
    browser.SetPath(Home);
    ASSERT_TRUE(browser.Execute());
    EXPECT_EQ(caption, shown.section(QLatin1Char('/'), -1));
    EXPECT_EQ(platform::FileNameToBytes(browser.Path()), bytes);
    if (c.Typed) {
      EXPECT_TRUE(openAfterEnter);
      EXPECT_EQ(pathShown, shown);  // the path box shows the folder by its name
    }
  }
  EXPECT_TRUE(FPrompter->Messages.empty());
  EXPECT_TRUE(FPrompter->Questions.empty());
}

// New Folder makes "New Folder" in the folder shown and opens its name to be typed over; the
// folder renamed so is picked in the list and chosen. The list's own New > Folder makes the next.
TEST_F(NavFolderDialogTest, NewFolderMakesAFolderToNameAndChoose) {
  const QString base = Home + QStringLiteral("/Music");
  bool editing = false, enabled = false, openAfterEnter = false;
  int madeByMenu = 0;
  WhenShownNav([&](shell::TNavFolderDialog& dialog) {
    enabled = dialog.NewFolderButton()->isEnabled();
    dialog.NewFolderButton()->click();
    shell::TNavShellList& list = *dialog.FolderList();
    QLineEdit* editor = nullptr;
    for (QLineEdit* candidate : list.findChildren<QLineEdit*>())
      if (candidate->isVisible()) editor = candidate;
    editing = editor != nullptr && editor->text() == QStringLiteral("New Folder");
    if (editor == nullptr) {
      dialog.reject();
      return;
    }
    editor->setText(QStringLiteral("Concerts"));
    editor->setFocus();
    WindowKey(Qt::Key_Return);  // ends the name, and only that
    QCoreApplication::processEvents();
    openAfterEnter = dialog.isVisible();
    // The background menu's New > Folder too.
    shell::TNavBackgroundContextMenu menu(list);
    for (QMenu* submenu : menu.findChildren<QMenu*>())
      if (submenu->title() == QLatin1String("New"))
        for (QAction* action : submenu->actions())
          if (action->text() == QLatin1String("Folder")) {
            action->trigger();
            ++madeByMenu;
          }
    // Its name is open to be typed too: left as it is.
    for (QLineEdit* candidate : list.findChildren<QLineEdit*>())
      if (candidate->isVisible()) QTest::keyClick(candidate, Qt::Key_Escape);
    QCoreApplication::processEvents();
    if (QTreeWidgetItem* made = ItemCaptioned(list, QStringLiteral("Concerts"))) Pick(list, made);
    PressOk(dialog);
  });
  TNavBrowseForFolder browser;
  browser.SetEveryName(true);
  browser.SetPath(base);
  ASSERT_TRUE(browser.Execute());
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(editing);
  EXPECT_TRUE(openAfterEnter);
  EXPECT_EQ(browser.Path(), base + QStringLiteral("/Concerts"));
  EXPECT_TRUE(platform::IsFolderName(base + QStringLiteral("/Concerts")));
  // The one made by the button was renamed; the menu made the next "New Folder".
  EXPECT_EQ(madeByMenu, 1);
  EXPECT_TRUE(platform::IsFolderName(base + QStringLiteral("/New Folder")));
  EXPECT_FALSE(platform::FileNameTaken(base + QStringLiteral("/New Folder (1)")));
}

// A typed folder that is not there is offered to be made: Yes makes it (with the folders above
// it) and chooses it or, after Enter, shows it; No makes nothing and the dialog stays.
TEST_F(NavFolderDialogTest, ATypedFolderThatIsNotThereIsOfferedToBeMade) {
  struct TCase {
    const char* Name;
    QString Typed;  // relative to the folder shown, or whole
    QString Made;   // the folder that answer would make
    bool Enter;     // Enter in the path box, else OK
    bool Yes;
  };
  const TCase cases[] = {
      {"whole path, OK, Yes", Home + QStringLiteral("/out/clips"), Home + QStringLiteral("/out/clips"), false,
       true},
      {"relative, OK, Yes", QStringLiteral("renders"), Home + QStringLiteral("/renders"), false, true},
      {"whole path, Enter, Yes", Home + QStringLiteral("/later"), Home + QStringLiteral("/later"), true,
       true},
      {"whole path, OK, No", Home + QStringLiteral("/never"), Home + QStringLiteral("/never"), false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FPrompter->Questions.clear();
    FPrompter->Answers = {c.Yes};
    bool openAfterNo = false;
    QString shownAfterEnter;
    WhenShownNav([&](shell::TNavFolderDialog& dialog) {
      TypePath(dialog, c.Typed, c.Enter);
      if (c.Enter) {
        shownAfterEnter = dialog.Folder();
        PressOk(dialog);
        return;
      }
      PressOk(dialog);
      openAfterNo = dialog.isVisible();
      if (dialog.isVisible()) dialog.reject();
    });
    TNavBrowseForFolder browser;
    browser.SetOptions(New | Edit | FsOnly);
    browser.SetEveryName(true);
    browser.SetPath(Home);
    const bool chosen = browser.Execute();
    ASSERT_EQ(FPrompter->Questions.size(), 1u);
    EXPECT_TRUE(FPrompter->Questions[0].Text.contains(c.Made)) << FPrompter->Questions[0].Text.toStdString();
    EXPECT_EQ(platform::IsFolderName(c.Made), c.Yes);
    EXPECT_EQ(chosen, c.Yes);
    if (c.Yes) {
      EXPECT_EQ(browser.Path(), c.Made);
    } else {
      EXPECT_TRUE(openAfterNo);
    }
    if (c.Enter) {
      EXPECT_EQ(shownAfterEnter, c.Made);
    }
  }
}

// Up is a button that looks what it is: on in a folder, where it goes one folder up, and off at
// the top (the root given, or Computer above "/"). The places list the home folder, the user's
// folders that are there and the volumes, and take the list there.
TEST_F(NavFolderDialogTest, UpAndThePlacesMoveTheList) {
  QStringList places, placePaths;
  bool upInFolder = false, upAtRoot = true, upOnComputer = true, arrowDark = false;
  QString afterUp, afterPlace;
  WhenShownNav([&](shell::TNavFolderDialog& dialog) {
    QToolButton* up = dialog.UpButton();
    upInFolder = up->isEnabled() && !up->text().isEmpty() && !up->autoRaise();
    // Its arrow is drawn dark, as the button's text, and greyed only when it is off.
    const QImage normal = up->icon().pixmap(16, QIcon::Normal).toImage();
    const QImage off = up->icon().pixmap(16, QIcon::Disabled).toImage();
    int darkest = 255;
    for (int y = 0; y < normal.height(); ++y)
      for (int x = 0; x < normal.width(); ++x)
        if (qAlpha(normal.pixel(x, y)) > 200) darkest = std::min(darkest, qGray(normal.pixel(x, y)));
    arrowDark = darkest < 96 && normal != off;
    up->click();
    afterUp = dialog.Folder();
    for (int i = 0; i < dialog.Places()->count(); ++i) {
      places << dialog.Places()->item(i)->text();
      placePaths << dialog.Places()->item(i)->data(Qt::UserRole).toString();
    }
    const int volume = placePaths.indexOf(Volume);
    if (volume >= 0) {
      QListWidgetItem* item = dialog.Places()->item(volume);
      dialog.Places()->setCurrentItem(item);
      emit dialog.Places()->itemClicked(item);
    }
    afterPlace = dialog.Folder();
    dialog.FolderList()->SetPath(QStringLiteral("/"));
    up->click();
    upOnComputer = up->isEnabled();
    dialog.reject();
  });
  TNavBrowseForFolder browser;
  browser.SetEveryName(true);
  browser.SetPath(Home + QStringLiteral("/Music"));
  EXPECT_FALSE(browser.Execute());
  EXPECT_TRUE(upInFolder);
  EXPECT_TRUE(arrowDark);
  EXPECT_EQ(afterUp, Home);
  EXPECT_EQ(placePaths.mid(0, 4),
            (QStringList{Home, Home + QStringLiteral("/Desktop"), Home + QStringLiteral("/Music"), Videos}));
  EXPECT_EQ(places.first(), QStringLiteral("Home"));
  EXPECT_TRUE(placePaths.contains(QStringLiteral("/")));
  EXPECT_TRUE(placePaths.contains(Volume));
  EXPECT_EQ(afterPlace, Volume);
  EXPECT_FALSE(upOnComputer);

  // Rooted at a folder: Up stops there.
  WhenShownNav([&](shell::TNavFolderDialog& dialog) {
    upAtRoot = dialog.UpButton()->isEnabled();
    dialog.reject();
  });
  TNavBrowseForFolder rooted;
  rooted.SetEveryName(true);
  rooted.SetOptions(Edit);
  rooted.SetRootedAtFileSystemFolder(Volume);
  EXPECT_FALSE(rooted.Execute());
  EXPECT_FALSE(upAtRoot);
}

// Enter opens what is picked or typed, and is OK where there is nothing to open: in the list with
// nothing picked, and in the path box while it shows the folder.
TEST_F(NavFolderDialogTest, EnterOpensWhatIsPickedAndIsOkWhereNothingIs) {
  struct TCase {
    const char* Name;
    bool InPathBox;
    bool PickMusic;
    bool Chosen;     // the dialog closed with a folder
    QString Folder;  // the folder chosen, or shown after Enter
  };
  const TCase cases[] = {
      {"list, nothing picked", false, false, true, Home},
      {"path box showing the folder", true, false, true, Home},
      {"list, a folder picked", false, true, false, Home + QStringLiteral("/Music")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QString shown;
    bool open = false;
    WhenShownNav([&](shell::TNavFolderDialog& dialog) {
      if (c.PickMusic)
        Pick(*dialog.FolderList(), ItemCaptioned(*dialog.FolderList(), QStringLiteral("Music")));
      if (c.InPathBox)
        dialog.PathCombo()->lineEdit()->setFocus();
      else
        dialog.FolderList()->setFocus();
      WindowKey(Qt::Key_Return);
      open = dialog.isVisible();
      shown = dialog.Folder();
      if (open) dialog.reject();
    });
    TNavBrowseForFolder browser;
    browser.SetEveryName(true);
    browser.SetPath(Home);
    EXPECT_EQ(browser.Execute(), c.Chosen);
    EXPECT_EQ(open, !c.Chosen);
    EXPECT_EQ(c.Chosen ? browser.Path() : shown, c.Folder);
  }
}

// In the path box, Down walks the suggestions into the box and Enter opens the one highlighted,
// with no list left over the folder's list; OK then chooses it.
TEST_F(NavFolderDialogTest, DownThenEnterInThePathBoxOpensTheHighlightedFolder) {
  for (const char* name : {"/clips1", "/clips2"}) QDir().mkpath(Volume + QLatin1String(name));
  QString afterDown, opened;
  bool listUp = true;
  WhenShownNav([&](shell::TNavFolderDialog& dialog) {
    QLineEdit* edit = dialog.PathCombo()->lineEdit();
    edit->setFocus();
    edit->selectAll();
    WindowKey(Qt::Key_Delete);
    for (const QChar ch : Volume + QStringLiteral("/cl")) WindowKey(0, char(ch.unicode()));
    WindowKey(Qt::Key_Down);
    WindowKey(Qt::Key_Down);
    afterDown = edit->text();
    WindowKey(Qt::Key_Return);
    opened = dialog.Folder();
    listUp = QApplication::activePopupWidget() != nullptr;
    PressOk(dialog);
  });
  TNavBrowseForFolder browser;
  browser.SetEveryName(true);
  browser.SetPath(Home);
  ASSERT_TRUE(browser.Execute());
  EXPECT_EQ(afterDown, Volume + QStringLiteral("/clips2"));
  EXPECT_EQ(opened, Volume + QStringLiteral("/clips2"));
  EXPECT_FALSE(listUp);
  EXPECT_EQ(browser.Path(), Volume + QStringLiteral("/clips2"));
}

// A path typed into the path box and entered with Enter while the suggestions are still up (as the
// user leaves them): the box holds exactly what was typed, nothing appended to a folder typed
// whole, and Enter opens that folder; the dialog stays, and OK chooses it. The suggestions are the
// folders that go on with the text, without hidden ones until a "." begins the name. The box of
// the dialog that asks for a name to save under does the same.
TEST_F(NavFolderDialogTest, EnterOpensTheFolderTypedAndTheSuggestionsAreFolders) {
  const QString mix = Volume + QStringLiteral("/mix");
  for (const char* folder : {"/.hidden", "/sub"}) QDir().mkpath(mix + QLatin1String(folder));
  for (const char* file : {"/a.mp4", "/.notes"})
    ASSERT_TRUE(testing_support::WriteText(mix + QLatin1String(file), "x"));
  // The folders of a folder that go on with a name, hidden ones only for a name begun with ".".
  auto foldersGoingOn = [](const QString& typed) {
    const QString folder = typed.left(typed.lastIndexOf(QLatin1Char('/')) + 1);
    const QString name = typed.mid(folder.size());
    const QDir::Filters hidden = name.startsWith(QLatin1Char('.')) ? QDir::Hidden : QDir::Filters();
    QStringList result;
    for (const QString& entry :
         QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | hidden, QDir::Name))
      if (entry.startsWith(name)) result << folder + entry;
    return result;
  };
  struct TCase {
    const char* Name;
    bool Save;      // the box of the dialog for a name to save under
    QString Start;  // the folder shown
    QString Typed;
    QString Field;   // the box before Enter
    QString Opened;  // the folder shown after Enter and chosen by OK
    bool EnterIsOk;  // the box showed the folder already: Enter chose it
  };
  const TCase cases[] = {
      {"a folder with a hidden folder, a file and a folder", false, Home, mix + QStringLiteral("/"),
       mix + QStringLiteral("/"), mix, false},
      {"the same, to save a frame", true, Home, mix + QStringLiteral("/"), mix + QStringLiteral("/"), mix,
       false},
      {"a hidden name begun", false, Home, mix + QStringLiteral("/."), mix + QStringLiteral("/.hidden"),
       mix + QStringLiteral("/.hidden"), false},
      {"the root typed over a folder", false, Home, QStringLiteral("/"), QStringLiteral("/"),
       QStringLiteral("/"), false},
      {"the root typed over the root", false, QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/"),
       QStringLiteral("/"), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FPrompter->Messages.clear();
    QString field, opened;
    QStringList listed;
    bool open = false;
    WhenShownNav([&](shell::TNavFolderDialog& dialog) {
      QLineEdit* edit = dialog.PathCombo()->lineEdit();
      edit->setFocus();
      edit->selectAll();
      WindowKey(Qt::Key_Delete);
      for (const QChar ch : c.Typed) WindowKey(0, char(ch.unicode()));
      field = edit->text();
      QAbstractItemView* popup = edit->completer()->popup();
      for (int row = 0; popup->isVisible() && row < popup->model()->rowCount(); ++row)
        listed << popup->model()->index(row, 0).data(Qt::EditRole).toString();
      WindowKey(Qt::Key_Return);
      open = dialog.isVisible();
      opened = dialog.Folder();
      if (open) PressOk(dialog);
      if (dialog.isVisible()) dialog.reject();  // OK refused: what was opened is no folder
    });
    QString chosen;
    if (c.Save) {
      platform::TSaveRequest request;
      request.Filter = QStringLiteral("JPEG Image File (*.jpg)");
      QString name = c.Start + QStringLiteral("/frame.jpg");
      if (shell::TNavFolderDialog::SaveFileName(nullptr, request, name)) chosen = name;
    } else {
      TNavBrowseForFolder browser;
      browser.SetEveryName(true);
      browser.SetPath(c.Start);
      if (browser.Execute()) chosen = browser.Path();
    }
    EXPECT_EQ(field, c.Field);
    EXPECT_EQ(listed, foldersGoingOn(c.Typed));
    EXPECT_EQ(open, !c.EnterIsOk);
    EXPECT_EQ(opened, c.Opened);
    EXPECT_EQ(chosen, c.Save ? c.Opened + QStringLiteral("/frame.jpg") : c.Opened);
    EXPECT_TRUE(FPrompter->Messages.empty());
  }
}

// Enter on a place, or a double click, opens it in the dialog, which stays open; from Enter the
// folder's list has the keys, so that Down and Enter go on into the place. OK chooses.
TEST_F(NavFolderDialogTest, APlaceOpensInTheDialogWhichStaysOpen) {
  const QString trailers = Videos + QStringLiteral("/trailers");
  QDir().mkpath(trailers);
  for (const bool enter : {true, false}) {
    SCOPED_TRACE(enter ? "Enter" : "double click");
    bool open = false;
    QString shown, inside;
    WhenShownNav([&](shell::TNavFolderDialog& dialog) {
      QListWidget* places = dialog.Places();
      QListWidgetItem* videos = nullptr;
      for (int i = 0; i < places->count(); ++i)
        if (places->item(i)->data(Qt::UserRole).toString() == Videos) videos = places->item(i);
      if (videos == nullptr) {
        dialog.reject();
        return;
      }
      places->setFocus();
      places->setCurrentItem(videos);
      if (enter) {
        WindowKey(Qt::Key_Return);
      } else {
        // Through the window, as the window system delivers a double click.
        QTest::mouseDClick(dialog.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           places->viewport()->mapTo(&dialog, places->visualItemRect(videos).center()));
        QCoreApplication::processEvents();
      }
      open = dialog.isVisible();
      shown = dialog.Folder();
      if (!open) return;
      if (enter) {
        WindowKey(Qt::Key_Down);
        WindowKey(Qt::Key_Return);
        inside = dialog.Folder();
        dialog.FolderList()->SetPath(Videos);
      }
      PressOk(dialog);
    });
    TNavBrowseForFolder browser;
    browser.SetEveryName(true);
    browser.SetPath(Home);
    ASSERT_TRUE(browser.Execute());
    EXPECT_TRUE(open);
    EXPECT_EQ(shown, Videos);
    if (enter) {
      EXPECT_EQ(inside, trailers);
    }
    EXPECT_EQ(browser.Path(), Videos);
  }
}

// The user's folders are places whether user-dirs.dirs names them or not: without the file (or
// without their line in it) they are the usual folders of the home folder, where they are there.
TEST_F(NavFolderDialogTest, ThePlacesFindTheUsersFoldersWithoutUserDirs) {
  const QString userDirs = Home + QStringLiteral("/.config/user-dirs.dirs");
  for (const char* folder : {"/Downloads", "/Pictures", "/Videos", "/Tunes"})
    QDir().mkpath(Home + QLatin1String(folder));
  struct TCase {
    const char* Name;
    QByteArray File;  // user-dirs.dirs; empty: none
    QStringList Places;
  };
  const auto at = [this](const char* name) { return Home + QLatin1String(name); };
  const TCase cases[] = {
      {"no user-dirs.dirs",
       {},
       {Home, at("/Desktop"), at("/Documents"), at("/Downloads"), at("/Music"), at("/Pictures"),
        at("/Videos")}},
      {"a file naming one",
       "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n",
       {Home, at("/Desktop"), at("/Documents"), at("/Downloads"), at("/Tunes"), at("/Pictures"),
        at("/Videos")}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(userDirs);
    if (!c.File.isEmpty()) ASSERT_TRUE(testing_support::WriteText(userDirs, c.File));
    QStringList places;
    WhenShownNav([&](shell::TNavFolderDialog& dialog) {
      for (int i = 0; i < dialog.Places()->count(); ++i)
        places << dialog.Places()->item(i)->data(Qt::UserRole).toString();
      dialog.reject();
    });
    TNavBrowseForFolder browser;
    browser.SetEveryName(true);
    browser.SetPath(Home);
    EXPECT_FALSE(browser.Execute());
    EXPECT_EQ(places.mid(0, c.Places.size()), c.Places);
    EXPECT_TRUE(places.contains(QStringLiteral("/")));
  }
}

// Down, Down over two suggestions as a person gives them on a real X display (an Xvfb of the
// test's own, Qt's xcb platform: the list is a window of its own that takes the keyboard, and the
// window system's focus and mapping events come in between): the list stays up with its two
// entries, the second is highlighted and written into the box, and Enter opens it. Each round
// leaves the event loop a different while around the arrows, as a person's pace does.
TEST_F(NavFolderDialogTest, DownDownOverTwoSuggestionsHighlightsTheSecondOnAnXDisplay) {
  if (!test_support::RunningAlone()) {
    const test_support::TXServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb (package xvfb) did not start";
    test_support::RunThisTestAlone({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", server.Display()}});
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  for (const char* name : {"/clips1", "/clips2"}) QDir().mkpath(Volume + QLatin1String(name));
  const QString typed = Volume + QStringLiteral("/cl");
  for (const int pause : {0, 40, 120, 300}) {
    SCOPED_TRACE(pause);
    QString field;
    QStringList listed;
    int highlighted = -1;
    QString opened;
    WhenShownNav([&](shell::TNavFolderDialog& dialog) {
      // The user's pace around the arrows, not a wait for anything.
      const auto key = [pause](int code) {
        QTest::qWait(pause);
        WindowKey(code);
      };
      QLineEdit* edit = dialog.PathCombo()->lineEdit();
      edit->setFocus();
      edit->selectAll();
      WindowKey(Qt::Key_Delete);
      for (const QChar ch : typed) WindowKey(0, char(ch.unicode()));
      key(Qt::Key_Down);
      key(Qt::Key_Down);
      QTest::qWait(pause);
      QAbstractItemView* popup = edit->completer()->popup();
      field = edit->text();
      for (int row = 0; popup->isVisible() && row < popup->model()->rowCount(); ++row)
        listed << popup->model()->index(row, 0).data(Qt::EditRole).toString();
      if (popup->isVisible() && popup->selectionModel()->isSelected(popup->currentIndex()))
        highlighted = popup->currentIndex().row();
      key(Qt::Key_Return);
      opened = dialog.Folder();
      dialog.reject();
    });
    TNavBrowseForFolder browser;
    browser.SetEveryName(true);
    browser.SetPath(Home);
    EXPECT_FALSE(browser.Execute());
    EXPECT_EQ(listed, (QStringList{Volume + QStringLiteral("/clips1"), Volume + QStringLiteral("/clips2")}));
    EXPECT_EQ(highlighted, 1);
    EXPECT_EQ(field, Volume + QStringLiteral("/clips2"));
    EXPECT_EQ(opened, Volume + QStringLiteral("/clips2"));
  }
  EXPECT_TRUE(FPrompter->Messages.empty());
  EXPECT_TRUE(FPrompter->Questions.empty());
}

// The same dialog asking for a name to save under: the name typed, with the chosen type's
// extension when it has none; a folder typed is entered instead; a file picked in the list
// gives its name; a name that is taken is replaced only on Yes, and No goes back to the dialog.
TEST_F(NavFolderDialogTest, ANameToSaveUnderTakesTheTypesExtensionAndAsksBeforeReplacing) {
  const QString folder = Home + QStringLiteral("/Music");
  ASSERT_TRUE(testing_support::WriteText(folder + QStringLiteral("/taken.jpg"), "old"));
  platform::TSaveRequest request;
  request.Filter = QStringLiteral("Bitmaps (*.bmp);;JPEG Image File (*.jpg *.jpeg)");
  request.DefaultSuffix = QStringLiteral("bmp");
  struct TCase {
    const char* Name;
    QString Typed;  // empty: the file picked in the list
    int Type;
    std::deque<bool> Answers;
    QString Chosen;  // empty: nothing chosen
    int Questions;
  };
  const TCase cases[] = {
      {"no extension, first type", QStringLiteral("frame"), 0, {}, folder + QStringLiteral("/frame.bmp"), 0},
      {"no extension, second type", QStringLiteral("frame"), 1, {}, folder + QStringLiteral("/frame.jpg"), 0},
      {"its own extension", QStringLiteral("frame.jpeg"), 0, {}, folder + QStringLiteral("/frame.jpeg"), 0},
      {"a whole path", Home + QStringLiteral("/still.bmp"), 0, {}, Home + QStringLiteral("/still.bmp"), 0},
      {"taken, No then Cancel", QStringLiteral("taken.jpg"), 1, {false}, QString(), 1},
      {"taken, Yes", QStringLiteral("taken"), 1, {true}, folder + QStringLiteral("/taken.jpg"), 1},
      {"picked in the list, Yes", QString(), 1, {true}, folder + QStringLiteral("/taken.jpg"), 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FPrompter->Questions.clear();
    FPrompter->Answers = c.Answers;
    bool openAfterOk = false;
    WhenShownNav([&](shell::TNavFolderDialog& dialog) {
      dialog.FileTypeCombo()->setCurrentIndex(c.Type);
      if (c.Typed.isEmpty()) {
        if (QTreeWidgetItem* item = ItemCaptioned(*dialog.FolderList(), QStringLiteral("taken.jpg")))
          Pick(*dialog.FolderList(), item);
      } else {
        dialog.FileNameEdit()->setText(c.Typed);
      }
      PressOk(dialog);
      openAfterOk = dialog.isVisible();
      if (dialog.isVisible()) dialog.reject();
    });
    QString name = folder + QStringLiteral("/offered");
    const bool chosen = shell::TNavFolderDialog::SaveFileName(nullptr, request, name);
    EXPECT_EQ(chosen, !c.Chosen.isEmpty());
    EXPECT_EQ(openAfterOk, c.Chosen.isEmpty());
    if (chosen) {
      EXPECT_EQ(name, c.Chosen);
    }
    EXPECT_EQ(int(FPrompter->Questions.size()), c.Questions);
  }
  // A folder typed as the name is entered, not chosen.
  QString entered, nameLeft;
  WhenShownNav([&](shell::TNavFolderDialog& dialog) {
    dialog.FileNameEdit()->setText(QStringLiteral("Desktop"));
    dialog.FolderList()->SetPath(Home);
    PressOk(dialog);
    entered = dialog.Folder();
    nameLeft = dialog.FileNameEdit()->text();
    dialog.reject();
  });
  QString name = folder + QStringLiteral("/offered");
  EXPECT_FALSE(shell::TNavFolderDialog::SaveFileName(nullptr, request, name));
  EXPECT_EQ(entered, Home + QStringLiteral("/Desktop"));
  EXPECT_TRUE(nameLeft.isEmpty());
  EXPECT_EQ(testing_support::ReadText(folder + QStringLiteral("/taken.jpg")),
            QByteArray("old"));  // nothing wrote it
}

}  // namespace
