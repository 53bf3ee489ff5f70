// The main window's commands: the convert and extract roads with their location rules, burn,
// restore defaults, file lists, play, help and browse.

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <map>
#include <optional>

#include "app/main_window/main_window_fixture.h"
#include "support/run_alone.h"
#include "support/x_server.h"

namespace {

using platform::TPromptIcon;
using testing_support::MainWindowFixture;

const QString kAddOneFile = QStringLiteral("Please add at least one file to the list.");

class MainWindowCommandsTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    Window->ShowVideoWindow = [this](const QString& folder) {
      VideoRuns.push_back({folder, Window->OptionString()});
    };
    Window->ShowAudioWindow = [this](const QString& folder) {
      AudioRuns.push_back({folder, Window->OptionString()});
    };
  }

  // Adds one row for clip.avi whose folder lies under the test's temporary directory; commands
  // that refuse an empty list need at least this one row.
  void AddOneFile() { AddFile(QStringLiteral("clip.avi"), TempPath(QStringLiteral("src")), 1'000'000, 1000); }

  // ASSERT_EQ here returns only from this helper, so a wrong message count stops the check before
  // Messages[0] is read but the calling test goes on.
  void ExpectOnlyMessage(TPromptIcon icon, const char* caption, const QString& text) {
    ASSERT_EQ(Prompter.Messages.size(), 1u);
    EXPECT_EQ(Prompter.Messages[0].Icon, icon);
    EXPECT_EQ(Prompter.Messages[0].Caption, QLatin1String(caption));
    EXPECT_EQ(Prompter.Messages[0].Text, text);
  }

  // One opening of a run window, holding the folder it was given and the option string the window
  // built at that moment.
  struct TRun {
    QString Folder;
    QString Options;
  };
  std::vector<TRun> VideoRuns;
  std::vector<TRun> AudioRuns;
};

// Each of the three commands is called through a member-function pointer, and each must refuse the
// empty list with the same single warning; the messages are cleared before every call so
// ExpectOnlyMessage sees only that command's message.
TEST_F(MainWindowCommandsTest, EmptyListIsRefusedByConvertExtractAndBurn) {
  int burns = 0;
  Window->ShowBurnWindow = [&] { ++burns; };
  for (void (app::Tfrm_Main::*command)() :
       {&app::Tfrm_Main::btn_ConvertClick, &app::Tfrm_Main::btn_ExtractClick,
        &app::Tfrm_Main::btn_BurnClick}) {
    Prompter.Messages.clear();
    (Window.get()->*command)();
    ExpectOnlyMessage(TPromptIcon::Warning, "Warning", kAddOneFile);
  }
  // A refusal comes before any folder is asked for and before any window opens.
  EXPECT_EQ(Dialogs.FolderCalls, 0);
  EXPECT_TRUE(VideoRuns.empty());
  EXPECT_TRUE(AudioRuns.empty());
  EXPECT_EQ(burns, 0);

  // With a row present, Burn opens its window at once and shows no prompt.
  AddOneFile();
  Prompter.Messages.clear();
  Window->btn_BurnClick();
  EXPECT_EQ(burns, 1);
  EXPECT_TRUE(Prompter.Messages.empty());
}

TEST_F(MainWindowCommandsTest, CancelledFolderDialogStopsConvertButNotExtract) {
  AddOneFile();
  // Two cancelled answers, the first for Convert and the second for Extract; FolderCalls of 2
  // shows both commands asked.
  Dialogs.Folders = {std::nullopt, std::nullopt};
  Window->btn_ConvertClick();
  EXPECT_TRUE(VideoRuns.empty());
  Window->btn_ExtractClick();
  ASSERT_EQ(AudioRuns.size(), 1u);
  // Extract still runs after the cancel, with an empty folder.
  EXPECT_EQ(AudioRuns[0].Folder, QString());  // the run window takes the first source's folder
  EXPECT_EQ(AudioRuns[0].Options, QStringLiteral("-b:a 32k -c:a libmp3lame -vn"));
  EXPECT_EQ(Dialogs.FolderCalls, 2);
  EXPECT_EQ(Dialogs.LastTitle, QStringLiteral("Specify destination folder."));
  EXPECT_TRUE(Prompter.Messages.empty());
}

TEST_F(MainWindowCommandsTest, ChosenFolderMustBeWritable) {
  AddOneFile();
  const QString out = TempPath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));
  // The first answer is a folder that exists; the second is a path that is never created, so it
  // cannot be written to.
  Dialogs.Folders = {out, TempPath(QStringLiteral("gone"))};
  Window->btn_ConvertClick();
  ASSERT_EQ(VideoRuns.size(), 1u);
  // A chosen folder reaches the run window with a trailing slash added.
  EXPECT_EQ(VideoRuns[0].Folder, out + QLatin1Char('/'));
  // The whole option string is compared, so its spacing counts: the video options end in a space
  // and the audio options above do not.
  EXPECT_EQ(VideoRuns[0].Options, QStringLiteral("-b:a 32k -c:a libmp3lame -c:v mpeg4 -sn "));
  // Testing whether the folder can be written to leaves nothing behind in it, not even a hidden
  // file.
  EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

  Window->btn_ExtractClick();  // a folder that cannot be written to stops even an extraction
  EXPECT_TRUE(AudioRuns.empty());
  ExpectOnlyMessage(TPromptIcon::Error, "Error",
                    QStringLiteral("Access is denied. Unable to save to the selected directory."));
}

TEST_F(MainWindowCommandsTest, OriginalPathNeedsNoFolder) {
  AddOneFile();
  // With the Original choice, every output goes beside its source, so no dialog opens and the
  // folder stays empty for both commands.
  Find<QRadioButton>("chk_Original")->setChecked(true);
  Window->btn_ConvertClick();
  Window->btn_ExtractClick();
  ASSERT_EQ(VideoRuns.size(), 1u);
  ASSERT_EQ(AudioRuns.size(), 1u);
  EXPECT_EQ(VideoRuns[0].Folder, QString());
  EXPECT_EQ(AudioRuns[0].Folder, QString());
  EXPECT_EQ(Dialogs.FolderCalls, 0);
}

TEST_F(MainWindowCommandsTest, TypedPathMustNotBeEmpty) {
  AddOneFile();
  auto* tabs = Find<QTabWidget>("PageControl1");
  // Page 0 is put in front first, so the last check shows that the error brings the Location tab
  // forward.
  tabs->setCurrentIndex(0);
  Find<QRadioButton>("chk_Path")->setChecked(true);
  EXPECT_TRUE(Find<QLineEdit>("txt_Path")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>("btn_Browse")->isEnabled());
  Window->btn_ConvertClick();
  EXPECT_TRUE(VideoRuns.empty());
  ExpectOnlyMessage(TPromptIcon::Error, "Error", QStringLiteral("Output path is not specified."));
  EXPECT_EQ(tabs->currentWidget()->objectName(), QStringLiteral("tab_Location"));

  // A typed path is used as it is, with a trailing slash added, and no dialog opens.
  Find<QLineEdit>("txt_Path")->setText(QStringLiteral("/srv/out"));
  Window->btn_ExtractClick();
  ASSERT_EQ(AudioRuns.size(), 1u);
  EXPECT_EQ(AudioRuns[0].Folder, QStringLiteral("/srv/out/"));
  EXPECT_EQ(Dialogs.FolderCalls, 0);
}

TEST_F(MainWindowCommandsTest, BatchOutputFolderOverridesTheLocationChoice) {
  AddOneFile();
  // An output folder given on the command line is used in place of the folder dialog.
  Window->SetCommandLine(app::TCommandLine(QStringList{"converter", "-v", "/batch/out", "clip.avi"}));
  Window->btn_ConvertClick();
  ASSERT_EQ(VideoRuns.size(), 1u);
  EXPECT_EQ(VideoRuns[0].Folder, QStringLiteral("/batch/out/"));
  EXPECT_EQ(Dialogs.FolderCalls, 0);
}

// Every field is set away from its default so that the reset can be told apart from one that
// leaves values alone.
TEST_F(MainWindowCommandsTest, RestoreDefaultsResetsListsAndEffectsButNotTheCustomSize) {
  app::TOutputSettings changed;
  changed.VideoFormat = 7;
  changed.VideoEncoder = 0;
  changed.VideoAspect = 3;
  changed.VideoFrameSize = 12;
  changed.VideoFrameRate = 4;
  changed.VideoBitrate = 5;
  changed.AudioFormat = 4;
  changed.AudioEncoder = 1;
  changed.AudioChannel = 1;
  changed.AudioSampleRate = 2;
  changed.AudioBitrate = 6;
  changed.CustomFrameSize = QStringLiteral("1000x500");
  changed.Effects = {true, true, true, true};
  Window->SetOutputSettings(changed);
  // The round trip through the window shows that all of these values can be held before Restore
  // Defaults is tried.
  EXPECT_EQ(Window->OutputSettings(), changed);

  Find<QAction>("Defaultsettings1")->trigger();
  // A default-built TOutputSettings is the reference, except that the custom frame size typed by
  // the user is kept.
  app::TOutputSettings expected;
  expected.CustomFrameSize = QStringLiteral("1000x500");
  EXPECT_EQ(Window->OutputSettings(), expected);
  // The encoder list is rebuilt for the default format, not only its index moved back.
  EXPECT_EQ(Find<QComboBox>("cb_VideoEncoder")->count(), 4);  // AVI's list again
  EXPECT_EQ(Find<QComboBox>("cb_AudioEncoder")->currentText(), QStringLiteral("MP3"));

  Window->SetOutputSettings(changed);
  // The Default button gives the same reset as the menu command.
  Find<QPushButton>("btn_Default")->click();
  EXPECT_EQ(Window->OutputSettings(), expected);
}

TEST_F(MainWindowCommandsTest, FileListSavesEveryPathAndOpensAgain) {
  const QString folder = TempPath(QStringLiteral("my videos"));
  // A space and non-ASCII characters in the names check that the paths are written without loss.
  AddFile(QStringLiteral("one clip.avi"), folder, 0, 1);
  AddFile(QStringLiteral("Jörg 日本.mkv"), folder, 0, 1);
  const QString list = TempPath(QStringLiteral("list.fls"));
  Dialogs.SaveNames = {list};
  Window->Save1Click();
  EXPECT_EQ(Dialogs.LastFilter, QStringLiteral("VC Filelist (*.fls)"));
  // The list is UTF-8 text with one full path per line and a newline after the last one.
  const QByteArray expected =
      (folder + QStringLiteral("/one clip.avi\n") + folder + QStringLiteral("/Jörg 日本.mkv\n")).toUtf8();
  EXPECT_EQ(testing_support::ReadBytes(list), expected);
  // Saving queues nothing for the adding window.
  EXPECT_TRUE(Window->DropQueue().isEmpty());

  // Opening replaces the list: the rows go, the file's paths are queued for the adding window.
  QStringList handed;
  int rowsWhenAdding = -1;
  // This hook records the window's state at the moment the adding window would open.
  Window->ShowAddingWindow = [&] {
    handed = Window->DropQueue();
    rowsWhenAdding = Window->RowCount();
  };
  // An extra row is added so the test can see that opening a list clears the rows first.
  AddFile(QStringLiteral("other.avi"), folder, 0, 1);
  Dialogs.OpenNames = {list};
  Window->Open1Click();
  // No rows are left, and the queue holds the saved paths in file order.
  EXPECT_EQ(rowsWhenAdding, 0);
  EXPECT_EQ(handed, QStringList({folder + QStringLiteral("/one clip.avi"),
                                 folder + QStringLiteral("/Jörg 日本.mkv")}));
}

TEST_F(MainWindowCommandsTest, SavingAnEmptyListWritesNoFileAndMissingListsAreIgnored) {
  const QString list = TempPath(QStringLiteral("empty.fls"));
  Dialogs.SaveNames = {list};
  Window->Save1Click();
  // For an empty list the save dialog is still shown once, yet no file is created.
  EXPECT_EQ(Dialogs.SaveCalls, 1);
  EXPECT_FALSE(QFileInfo::exists(list));

  int addingRuns = 0;
  Window->ShowAddingWindow = [&] { ++addingRuns; };
  AddOneFile();
  // A list file that does not exist, then a cancelled dialog; neither one changes the rows or
  // shows a message.
  Dialogs.OpenNames = {TempPath(QStringLiteral("missing.fls")), std::nullopt};
  Window->Open1Click();
  Window->Open1Click();  // cancelled
  EXPECT_EQ(addingRuns, 0);
  EXPECT_EQ(Window->RowCount(), 1);
  EXPECT_TRUE(Prompter.Messages.empty());
}

TEST_F(MainWindowCommandsTest, AFileThatIsNoListKeepsTheRowsAndSaysWhy) {
  int addingRuns = 0;
  Window->ShowAddingWindow = [&] { ++addingRuns; };
  AddOneFile();
  const QString video = TempPath(QStringLiteral("video.fls"));
  // The length 16 is passed because the literal holds NUL bytes, and the char-pointer constructor
  // alone would stop at the first of them.
  ASSERT_TRUE(testing_support::WriteBytes(video, QByteArray("RIFF\0\0\0\0AVI LIST", 16)));
  Dialogs.OpenNames = {video};
  Window->Open1Click();
  // A rejected file leaves the existing row in place and never opens the adding window.
  EXPECT_EQ(addingRuns, 0);
  EXPECT_EQ(Window->RowCount(), 1);
  ASSERT_EQ(Prompter.Messages.size(), 1u);
  EXPECT_EQ(Prompter.Messages[0].Text,
            QStringLiteral("Not read: ") + video + QStringLiteral(" (not a list of files: it holds NUL bytes, which no path has)"));
}

TEST_F(MainWindowCommandsTest, PlayOpensTheFirstSelectedFile) {
  // With nothing in the list, a double click opens nothing.
  Window->lw_FilesDblClick();
  EXPECT_TRUE(Opener.Opened.isEmpty());
  AddFile(QStringLiteral("a.avi"), QStringLiteral("/v"), 0, 1);
  AddFile(QStringLiteral("b c.avi"), QStringLiteral("/v"), 0, 1);
  // Only the second row is selected; the double click and the Play menu item both open its full
  // path, with the space kept.
  Window->lw_Files()->topLevelItem(1)->setSelected(true);
  Window->lw_FilesDblClick();
  Find<QAction>("Play1")->trigger();
  EXPECT_EQ(Opener.Opened, QStringList({"/v/b c.avi", "/v/b c.avi"}));
}

TEST_F(MainWindowCommandsTest, PlayWithNothingToPlayTheFileSaysSoAndWhereItIs) {
  AddFile(QStringLiteral("a.avi"), QStringLiteral("/v"), 0, 1);
  Window->lw_Files()->topLevelItem(0)->setSelected(true);
  // The opener reports failure, so the window must explain this and give the file's location, with
  // \r as its line break.
  Opener.Answer = false;
  Find<QAction>("Play1")->trigger();
  EXPECT_EQ(Opener.Opened, QStringList({"/v/a.avi"}));
  ASSERT_EQ(Prompter.Messages.size(), 1u);
  EXPECT_EQ(Prompter.Messages[0].Text,
            QStringLiteral("The file could not be played: the desktop has no program to play it.\r\r"
                           "It is here:\r/v/a.avi"));
}

TEST_F(MainWindowCommandsTest, PreviewAndPropertiesGetTheFirstSelectedRow) {
  std::vector<int> previews;
  std::vector<int> properties;
  Window->ShowPreviewWindow = [&](int row) { previews.push_back(row); };
  Window->ShowPropertiesWindow = [&](int row) { properties.push_back(row); };
  AddFile(QStringLiteral("a.avi"), QStringLiteral("/v"), 0, 1);
  AddFile(QStringLiteral("b.avi"), QStringLiteral("/v"), 0, 1);
  AddFile(QStringLiteral("c.avi"), QStringLiteral("/v"), 0, 1);
  // Row 2 is selected before row 1, yet both windows get row 1, so "first" means first in list
  // order, not in selection order.
  Window->lw_Files()->topLevelItem(2)->setSelected(true);
  Window->lw_Files()->topLevelItem(1)->setSelected(true);
  Window->btn_PlayClick();
  Window->btn_PropertiesClick();
  EXPECT_EQ(previews, std::vector<int>({1}));
  EXPECT_EQ(properties, std::vector<int>({1}));
}

TEST_F(MainWindowCommandsTest, HelpOpensTheHelpPageBesideTheProgram) {
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/help");
  const QString help = folder + QStringLiteral("/index.html");
  // The page is removed first so the first click finds no help; the opener is called only for the
  // second click.
  QFile::remove(help);
  Window->Help2Click();
  ExpectOnlyMessage(TPromptIcon::Warning, "Warning",
                    QStringLiteral("The help file is not found. Please re-install the program."));
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(testing_support::WriteBytes(help, "<html>help</html>"));
  Window->Help2Click();
  // The page is removed right after the second click so it is not left beside the test program for
  // other cases.
  QFile::remove(help);
  EXPECT_EQ(Opener.Opened, QStringList({help}));
}

// On a desktop without a browser or opener the help page cannot be shown: a real message box
// says so and names the page's path in text that can be selected and copied.
TEST_F(MainWindowCommandsTest, HelpThatNothingCanOpenSaysWhereThePageIs) {
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/help");
  const QString help = folder + QStringLiteral("/index.html");
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(testing_support::WriteBytes(help, "<html>help</html>"));
  Opener.Answer = false;
  // With no prompter set, the program shows its own QMessageBox, which OnNextModal catches and
  // reads.
  platform::SetPrompter(nullptr);  // the program's own message boxes
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextInteractionFlags flags;
  testing_support::OnNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    text = box->text();
    icon = box->icon();
    // qt_msgbox_label is the object name Qt gives a message box's text label; if it is not found,
    // flags stays empty and the check for selectable text fails.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
      flags = label->textInteractionFlags();
    // Accepting closes the modal box so that Help2Click can return.
    box->accept();
  });
  Window->Help2Click();
  // The recording prompter is put back before the checks, so a failure below does not leave the
  // real message boxes active.
  platform::SetPrompter(&Prompter);
  QFile::remove(help);
  EXPECT_EQ(Opener.Opened, QStringList({help}));
  EXPECT_EQ(caption, QStringLiteral("Warning"));
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_TRUE(text.startsWith(QStringLiteral("The help page could not be opened"))) << text.toStdString();
  // The path must stand on a line of its own so it can be selected and copied whole.
  EXPECT_TRUE(text.split(QLatin1Char('\n')).contains(help))
      << "the path on a line of its own: " << text.toStdString();
  EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByMouse));
}

TEST_F(MainWindowCommandsTest, BrowseTakesOnlyAnExistingFolder) {
  Find<QRadioButton>("chk_Path")->setChecked(true);
  // Three answers: a folder that does not exist, the temporary folder, then a cancel. The text is
  // left unchanged, then set, then kept.
  Dialogs.Folders = {TempPath(QStringLiteral("nowhere")), FTemp.path(), std::nullopt};
  Window->btn_BrowseClick();
  EXPECT_EQ(Find<QLineEdit>("txt_Path")->text(), QString());
  Window->btn_BrowseClick();
  EXPECT_EQ(Find<QLineEdit>("txt_Path")->text(), FTemp.path());
  Window->btn_BrowseClick();
  EXPECT_EQ(Find<QLineEdit>("txt_Path")->text(), FTemp.path());
}

// Showing the window starts its timers; qWaitFor runs the event loop for up to 5000 ms until the
// hook has been called.
TEST_F(MainWindowCommandsTest, StartTimersFollowTheCommandLineAndTheUpdateSetting) {
  int batches = 0;
  int checks = 0;
  Window->StartBatch = [&] { ++batches; };
  Window->StartUpdateCheck = [&] { ++checks; };
  Window->show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return checks == 1; }, 5000));
  EXPECT_EQ(batches, 0);

  // The first window is destroyed before the second is made, so its timers cannot add to the
  // counters.
  Window.reset();
  Window = std::make_unique<app::Tfrm_Main>();
  Window->SetCommandLine(app::TCommandLine(QStringList{"converter", "-a", "/out"}));
  Window->StartBatch = [&] { ++batches; };
  Window->StartUpdateCheck = [&] { ++checks; };
  Window->show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return batches == 1; }, 5000));
  // The count of update checks stays at 1, so the window started with the -a batch command line
  // begins its batch and does not start an update check.
  EXPECT_EQ(checks, 1);
}

// The desktop's key bindings come with a real X display: a text box there reads Ctrl+E as "end of
// line" and so asks to keep it from the shortcuts, which Qt's offscreen platform never does. The
// cases of keys run again on an X server of their own, on Qt's xcb platform.
void RunOnAnXServer() {
  // Display() is empty when Xvfb failed to start.
  const test_support::TXServer server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb (package xvfb) did not start";
  // Only this test is run again, in a child process with the xcb platform and the new display in
  // its environment.
  test_support::RunThisTestAlone({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", server.Display()}});
}

// A window on screen and active, as the user has it: shortcuts reach it the way the desktop's
// keys do (QTest sends the shortcut check before the key itself).
void ShowActive(QWidget& window) {
  // These checks confirm that the child really runs on X, where a text box claims Ctrl+E as end of
  // line.
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  ASSERT_TRUE(QKeySequence::keyBindings(QKeySequence::MoveToEndOfLine).contains(QKeySequence(Qt::CTRL | Qt::Key_E)))
      << "the X11 bindings of a text box";
  window.show();
  window.activateWindow();
  // Shortcuts reach only the active window, so activation is requested and then waited for.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Every menu shortcut of the window runs its command whichever control has the focus; only a text
// box keeps the editing keys it needs itself (Ctrl+V, Ctrl+A and Del act on the path typed there).
TEST_F(MainWindowCommandsTest, MenuShortcutsWorkFromEveryControl) {
  // The parent process hands the case to a child on its own X server and returns; only the child,
  // where RunningAlone() is true, sends keys.
  if (!test_support::RunningAlone()) {
    RunOnAnXServer();
    return;
  }
  const QString typed = TempPath(QStringLiteral("out"));
  Find<QRadioButton>("chk_Path")->click();
  auto* path = Find<QLineEdit>("txt_Path");
  ASSERT_NO_FATAL_FAILURE(ShowActive(*Window));
  std::map<const QAction*, int> runs;
  std::vector<QAction*> commands;
  // Only visible actions that have a shortcut are collected, and each one gets a counter of its
  // triggers.
  for (QAction* action : Window->actions()) {
    if (action->shortcut().isEmpty() || !action->isVisible()) continue;
    commands.push_back(action);
    // The action is the context object, so the counting connection goes away together with the
    // action.
    QObject::connect(action, &QAction::triggered, action, [&runs, action] { ++runs[action]; });
  }
  ASSERT_EQ(commands.size(), 13u);  // all but the hidden Options... (F10)
  auto* tabs = Find<QTabWidget>("PageControl1");
  int controlsTried = 0;
  // Controls that take no focus, pass it to a proxy, or are disabled cannot receive the key, so
  // they are skipped.
  for (QWidget* control : Window->findChildren<QWidget*>()) {
    if (control->focusPolicy() == Qt::NoFocus || control->focusProxy() != nullptr || !control->isEnabled())
      continue;
    // The tab that holds the control is put in front, so controls on pages behind it become
    // visible.
    for (int page = 0; page < tabs->count(); ++page)
      if (tabs->widget(page)->isAncestorOf(control)) tabs->setCurrentIndex(page);
    if (!control->isVisible()) continue;  // a drop-down's list, say
    ++controlsTried;
    const bool textBox = control == path;
    for (QAction* command : commands) {
      SCOPED_TRACE(control->objectName().toStdString() + " " + control->metaObject()->className() + ", " +
                   command->shortcut().toString().toStdString());
      // A selected row, for Preview, Properties and Remove; a folder to convert into.
      if (Window->RowCount() == 0) AddOneFile();
      Window->lw_Files()->topLevelItem(0)->setSelected(true);
      path->setText(typed);
      control->setFocus();
      ASSERT_EQ(QApplication::focusWidget(), control);
      const int before = runs[command];
      QTest::keySequence(control, command->shortcut());
      // In the path box, only Ctrl+V, Ctrl+A and Del are expected to stay with the text box; every
      // other shortcut must trigger exactly once.
      const bool kept = textBox && (command->shortcut() == QKeySequence(QStringLiteral("Ctrl+V")) ||
                                    command->shortcut() == QKeySequence(QStringLiteral("Ctrl+A")) ||
                                    command->shortcut() == QKeySequence(QStringLiteral("Del")));
      EXPECT_EQ(runs[command] - before, kept ? 0 : 1);
      // Events queued by the command are handled before the next key is sent.
      QApplication::processEvents();
    }
  }
  EXPECT_GE(controlsTried, 15) << "the list, the drop-down lists, the buttons and the path box";
}

// The path typed on the Location tab, then Ctrl+E: the audio is extracted into that folder.
TEST_F(MainWindowCommandsTest, CtrlEFromThePathBoxExtractsIntoTheTypedFolder) {
  if (!test_support::RunningAlone()) {
    RunOnAnXServer();
    return;
  }
  AddOneFile();
  Find<QRadioButton>("chk_Path")->click();
  ASSERT_NO_FATAL_FAILURE(ShowActive(*Window));
  // The Location tab is put in front so that the path box is visible and can take the focus.
  Find<QTabWidget>("PageControl1")->setCurrentWidget(Find<QWidget>("tab_Location"));
  auto* path = Find<QLineEdit>("txt_Path");
  path->setFocus();
  const QString typed = TempPath(QStringLiteral("typed"));
  // The folder is typed key by key, as a user would type it.
  QTest::keyClicks(path, typed);
  QTest::keyClick(path, Qt::Key_E, Qt::ControlModifier);
  ASSERT_EQ(AudioRuns.size(), 1u);
  EXPECT_EQ(AudioRuns[0].Folder, typed + QLatin1Char('/'));
  // Ctrl+E runs Extract and leaves the typed text unchanged.
  EXPECT_EQ(path->text(), typed);
  EXPECT_TRUE(Prompter.Messages.empty());
}

}  // namespace
