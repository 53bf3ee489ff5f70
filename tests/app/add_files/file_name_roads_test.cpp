// Every road a file name takes through the windows and the shell, over one folder whose name is
// not UTF-8: "dossier \xe9t\xe9" holding "cl\xe9.mp4" (Latin-1 bytes). Each road must reach the
// file by its own bytes, and write those bytes wherever it writes the name.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCompleter>
#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QTest>
#include <functional>

#include "app/add_files/add_files.h"
#include "app/main_window/main_window.h"
#include "app/main_window/main_window_fixture.h"
#include "app/preview/preview.h"
#include "app/properties/properties.h"
#include "fixtures/media_fixtures.h"
#include "media/ff_decoder.h"
#include "platform/file_dialogs.h"
#include "platform/file_names.h"
#include "shell/nav_background_context_menu.h"
#include "shell/nav_folder_dialog.h"
#include "shell/nav_item_id_list.h"
#include "shell/nav_path_list.h"
#include "shell/nav_shell_combo.h"
#include "shell/nav_shell_list.h"
#include "shell/nav_system_image_list.h"
#include "shell/nav_work_items.h"
#include "shell/shell_browser.h"
#include "shell/shell_data.h"
#include "shell/shell_properties.h"
#include "shell/thumb_cache.h"

namespace {

using platform::FileNameFromBytes;
using platform::FileNameToBytes;
using testing_support::MainWindowFixture;
using testing_support::OnNextModal;

// Stats the raw byte path, so a name that is not UTF-8 is checked without passing through a
// QString; with follow false it uses lstat, so a symlink counts as existing even when it points
// nowhere.
bool Exists(const QByteArray& bytes, bool follow = true) {
  struct stat info {};
  return (follow ? ::stat(bytes.constData(), &info) : ::lstat(bytes.constData(), &info)) == 0;
}

// The success flag of ReadFileName is not checked, so callers judge the result by its content, for
// example by the first bytes of a saved image.
QByteArray ReadAll(const QByteArray& bytes) {
  QByteArray data;
  platform::ReadFileName(FileNameFromBytes(bytes), data);
  return data;
}

// The preview window on a file, once it has tried to open it.
void ShowFirstFrame(app::Tfrm_Preview& preview, const QString& file) {
  preview.SetFileName(file);
  preview.show();
  // The file name is set before show(), and the wait polls OpenAttempted for up to 30 seconds: a
  // slow decoder still passes, but a preview that never tries the file fails here.
  EXPECT_TRUE(QTest::qWaitFor([&] { return preview.OpenAttempted(); }, 30000));
}

// The fixture makes a folder whose name is not UTF-8 under the temp root and copies the fixture
// clip into it under a name that is not UTF-8 either. It also points the XDG data and cache homes
// into the temp dir, so the trash and thumbnail roads write only there.
class FileNameRoadsTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    // A save folder remembered from an earlier save would otherwise decide where the Save frame
    // roads start.
    app::ForgetSaveFolder();
    // The old values are kept first, null when the variable was unset, so TearDown can restore or
    // unset each one.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) FOldEnvironment.push_back({name, qgetenv(name)});
    // With these set, the trash ("data/Trash") and the thumbnail cache ("cache/thumbnails") that
    // later roads check are both inside the temp dir.
    qputenv("XDG_DATA_HOME", FileNameToBytes(TempPath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", FileNameToBytes(TempPath(QStringLiteral("cache"))));
    // TempPath(QString()) is the temp root, and the folder's name is appended as raw bytes, so it
    // never goes through a text encoding.
    FolderBytes = FileNameToBytes(TempPath(QString())) + "/dossier \xe9t\xe9";
    FileBytes = FolderBytes + "/cl\xe9.mp4";
    // mkdir takes the bytes directly; QDir would take the name as text.
    ASSERT_EQ(::mkdir(FolderBytes.constData(), 0755), 0);
    // CopyFileName takes QString names, and FileNameFromBytes gives the QString that maps back to
    // these exact bytes, which every later FileNameToBytes check relies on.
    ASSERT_TRUE(platform::CopyFileName(QString::fromStdString(fixtures::MediaFixtures().ClipAvi),
                                       FileNameFromBytes(FileBytes)));
    Folder = FileNameFromBytes(FolderBytes);
    File = FileNameFromBytes(FileBytes);
    struct stat info {};
    // The size is read from the raw path for the properties road, which compares it with the
    // dialog's byte count.
    ASSERT_EQ(::stat(FileBytes.constData(), &info), 0);
    FileSize = info.st_size;
  }
  void TearDown() override {
    // QTemporaryDir cannot see a name that is not UTF-8, nor remove it.
    platform::RemoveFolderTree(TempPath(QString()) + QStringLiteral("/data"));
    // Folder stays empty if SetUp stopped at an assertion before it was set, and then no tree is
    // removed.
    if (!Folder.isEmpty()) platform::RemoveFolderTree(Folder);
    // Each variable is unset if qgetenv gave a null array, meaning it was absent before, and
    // otherwise given back its old value.
    for (const auto& [name, value] : FOldEnvironment) {
      if (value.isNull())
        qunsetenv(name);
      else
        qputenv(name, value);
    }
    // The base TearDown runs last, after the trees with non-UTF-8 names are already gone.
    MainWindowFixture::TearDown();
  }

  /// A browser in the folder, on the file.
  void OnTheFile(shell::TShellBrowser& browser) const {
    browser.SetFolder(Folder);
    // The name is built from text plus the single byte mapped by FileNameFromBytes, so
    // LocateObject receives the same mapping as the last part of File.
    browser.LocateObject(QStringLiteral("cl") + FileNameFromBytes(QByteArray("\xe9")) + QStringLiteral(".mp4"));
  }

  // The raw bytes of the folder and file; Folder and File below are their QString forms, and
  // mapping those back with FileNameToBytes must give these bytes again.
  QByteArray FolderBytes, FileBytes;
  QString Folder, File;
  qint64 FileSize = 0;
  std::vector<std::pair<const char*, QByteArray>> FOldEnvironment;
};

// One named road; Walk gets the fixture by base reference and casts it to FileNameRoadTest to
// reach the members made public there.
struct TRoad {
  const char* Name;
  std::function<void(FileNameRoadsTest&)> Walk;
};

// Lets gtest print a parameter by its name in failure output, rather than dumping the struct's
// bytes.
void PrintTo(const TRoad& road, std::ostream* os) { *os << road.Name; }

// The using-declarations make the fixture's protected members public, so the lambdas in kRoads,
// which live outside the class, can reach them.
class FileNameRoadTest : public FileNameRoadsTest, public ::testing::WithParamInterface<TRoad> {
 public:
  // The roads reach the fixture's members through these.
  using FileNameRoadsTest::Dialogs;
  using FileNameRoadsTest::File;
  using FileNameRoadsTest::FileBytes;
  using FileNameRoadsTest::FileSize;
  using FileNameRoadsTest::Folder;
  using FileNameRoadsTest::FolderBytes;
  using FileNameRoadsTest::OnTheFile;
  using FileNameRoadsTest::Opener;
  using FileNameRoadsTest::Prompter;
  using FileNameRoadsTest::Restart;
  using FileNameRoadsTest::SettingsFile;
  using FileNameRoadsTest::TempPath;
  using FileNameRoadsTest::Window;
};

// Each instance runs one road's Walk on a fresh fixture, so no road sees files, clipboard or
// settings left behind by another.
TEST_P(FileNameRoadTest, KeepsTheNamesBytes) { GetParam().Walk(*this); }

// Each entry's Name also becomes the test's name through the generator passed to
// INSTANTIATE_TEST_SUITE_P below.
const TRoad kRoads[] = {
    {"properties",
     [](FileNameRoadsTest& t) {
       // The static_cast is valid because Walk is only called from KeepsTheNamesBytes with *this,
       // which is a FileNameRoadTest.
       auto& f = static_cast<FileNameRoadTest&>(t);
       // The size is matched as a locale-formatted count; with a FileSize of 12345 in an English
       // locale the value must contain "(12,345 bytes)".
       shell::TItemPropertiesDialog dialog({f.File}, nullptr);
       EXPECT_TRUE(dialog.Value(QStringLiteral("size")).contains(QStringLiteral("(%1 bytes)").arg(QLocale().toString(f.FileSize))))
           << dialog.Value(QStringLiteral("size")).toStdString();
       EXPECT_TRUE(dialog.Value(QStringLiteral("permissions")).startsWith(QStringLiteral("rw")))
           << dialog.Value(QStringLiteral("permissions")).toStdString();
       EXPECT_FALSE(dialog.Value(QStringLiteral("modified")).isEmpty());
       EXPECT_FALSE(dialog.Value(QStringLiteral("kind")).isEmpty());
       // The file manager is handed the URI of the bytes themselves.
       EXPECT_EQ(platform::FileNameToUrl(f.File).toEncoded(),
                 "file://" + f.FolderBytes.toPercentEncoding("/") + "/cl%E9.mp4");
     }},
    {"add-files folder saved and read back",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       {
         // The block ends the window's life before Restart, so the folder it moved to is handed
         // over before the settings are written and read back.
         app::Tfrm_AddFiles window(*f.Window);
         window.lw_Data()->SetPath(f.Folder);
         window.reject();
       }
       f.Restart();
       // The settings file is read as bytes, so the check sees the stored AddPath value itself
       // rather than a decoded form of it.
       const QByteArray ini = ReadAll(FileNameToBytes(f.SettingsFile()));
       // The newlines on both sides make the match cover the whole value of the line.
       EXPECT_TRUE(ini.contains("\nAddPath=" + f.FolderBytes + "\n")) << ini.toStdString();
       EXPECT_EQ(FileNameToBytes(f.Window->AddFolder()), f.FolderBytes);
       app::Tfrm_AddFiles again(*f.Window);
       // Path() carries a trailing slash, as in the other Add Files tests.
       EXPECT_EQ(FileNameToBytes(again.lw_Data()->Path()), f.FolderBytes + "/");
     }},
    {"output folder chosen",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       // The queued answer is what the stub folder dialog gives to the next browse.
       f.Dialogs.Folders.push_back(f.Folder);
       f.Window->btn_BrowseClick();
       auto* path = f.Window->findChild<QLineEdit*>(QStringLiteral("txt_Path"));
       ASSERT_NE(path, nullptr);
       EXPECT_EQ(FileNameToBytes(path->text()), f.FolderBytes);
       // No message means the chosen folder was taken as it is.
       EXPECT_TRUE(f.Prompter.Messages.empty());
       // A Qt dialog answers with the name as it shows it: the folder is found by it.
       EXPECT_EQ(FileNameToBytes(platform::FileNameFromShown(platform::DisplayFileName(f.Folder))), f.FolderBytes);
       // A folder that is gone is not taken in silence.
       const QString gone = f.Folder + QStringLiteral("/gone");
       // The second answer is a subfolder that does not exist.
       f.Dialogs.Folders.push_back(gone);
       f.Window->btn_BrowseClick();
       // The path box keeps the earlier folder, and exactly one message saying "no such file" is
       // shown.
       EXPECT_EQ(FileNameToBytes(path->text()), f.FolderBytes);
       ASSERT_EQ(f.Prompter.Messages.size(), 1u);
       EXPECT_TRUE(f.Prompter.Messages[0].Text.contains(QStringLiteral("no such file")));
     }},
    {"Copy Path",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       shell::TShellBrowser browser;
       f.OnTheFile(browser);
       // The check compares the clipboard's raw text/plain bytes, so the path must be written as
       // the file's bytes with no line end after it.
       ASSERT_TRUE(browser.InvokeCommand(nullptr, QStringLiteral("copypath"), 0));
       const QMimeData* data = QApplication::clipboard()->mimeData();
       ASSERT_NE(data, nullptr);
       EXPECT_EQ(data->data(QStringLiteral("text/plain")), f.FileBytes);
     }},
    {"Copy and Cut",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       // Both verbs must put the same text, the path with a newline after it, and
       // GetClipboardFiles must read it back to File.
       for (const char* verb : {"copy", "cut"}) {
         SCOPED_TRACE(verb);
         // A new browser per verb, so neither verb depends on state the other left in it.
         shell::TShellBrowser browser;
         f.OnTheFile(browser);
         ASSERT_TRUE(browser.InvokeCommand(nullptr, QLatin1String(verb), 0));
         const QMimeData* data = QApplication::clipboard()->mimeData();
         ASSERT_NE(data, nullptr);
         EXPECT_EQ(data->data(QStringLiteral("text/plain")), f.FileBytes + "\n");
         EXPECT_EQ(shell::GetClipboardFiles(), QStringList{f.File});
       }
     }},
    {"raw text/plain paste",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       // The clipboard takes ownership of the QMimeData, which is why it is allocated here and
       // never deleted.
       auto* data = new QMimeData;
       data->setData(QStringLiteral("text/plain"), f.FileBytes + "\n");
       QApplication::clipboard()->setMimeData(data);
       // The trailing newline is not part of the path that comes back.
       EXPECT_EQ(shell::GetClipboardPaths(), QStringList{f.File});
     }},
    {"Save frame",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       app::Tfrm_Preview preview(f.Window.get());
       ShowFirstFrame(preview, f.File);
       ASSERT_FALSE(preview.Frame().isNull());
       // The first answer is empty (nullopt); this call is only there so the name the preview
       // offers is recorded in LastSaveProposal.
       f.Dialogs.SaveNames.push_back(std::nullopt);
       preview.SaveImageAs1Click();
       // The proposal is the source's own folder and base name, without extension, compared as
       // bytes.
       EXPECT_EQ(FileNameToBytes(f.Dialogs.LastSaveProposal), f.FolderBytes + "/cl\xe9");
       // The second answer adds ".bmp", so the extension picks the format and the written file
       // must begin with "BM".
       f.Dialogs.SaveNames.push_back(f.Dialogs.LastSaveProposal + QStringLiteral(".bmp"));
       preview.SaveImageAs1Click();
       EXPECT_TRUE(f.Prompter.Messages.empty());
       EXPECT_TRUE(ReadAll(f.FolderBytes + "/cl\xe9.bmp").startsWith("BM"));
       preview.reject();
     }},
    {"Save frame answered as Qt's dialog answers",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       app::Tfrm_Preview preview(f.Window.get());
       ShowFirstFrame(preview, f.File);
       ASSERT_FALSE(preview.Frame().isNull());
       // Qt's dialog shows each stray byte as U+FFFD and answers with what it shows: the offered
       // name with its default extension added, or with what the user typed beside it.
       f.Dialogs.AnswersAsShown = true;
       // The shown form has each stray byte replaced, so the preview must map the dialog's answer
       // back to the real bytes before writing.
       const QString shown = platform::DisplayFileName(FileNameFromBytes(f.FolderBytes + "/cl\xe9"));
       // Each case holds the dialog's answer, the bytes of the file that must be written, and the
       // first bytes that file must start with.
       const struct {
         QString Answer;
         QByteArray Written;
         const char* Start;
       } answers[] = {
           {shown + QStringLiteral(".bmp"), f.FolderBytes + "/cl\xe9.bmp", "BM"},
           {shown + QStringLiteral(".jpg"), f.FolderBytes + "/cl\xe9.jpg", "\xff\xd8"},
           {shown + QStringLiteral(" 2.bmp"), f.FolderBytes + "/cl\xe9 2.bmp", "BM"},
           {platform::DisplayFileName(f.Folder) + QStringLiteral("/image.bmp"), f.FolderBytes + "/image.bmp",
            "BM"},
       };
       for (const auto& answer : answers) {
         SCOPED_TRACE(answer.Answer.toStdString());
         // Forgotten before each answer, so every answer is resolved against the source's folder
         // and not the folder of the previous save.
         app::ForgetSaveFolder();
         f.Dialogs.SaveNames.push_back(answer.Answer);
         preview.SaveImageAs1Click();
         EXPECT_TRUE(f.Prompter.Messages.empty());
         // The expected file is read by its raw bytes, so a file written under the shown name
         // instead would fail here.
         EXPECT_TRUE(ReadAll(answer.Written).startsWith(answer.Start)) << answer.Written.toStdString();
       }
       // None of the answers leaves a file under a second spelling of the name.
       EXPECT_FALSE(Exists(f.FolderBytes + "/cl\xef\xbf\xbd.bmp"));
       preview.reject();
     }},
    {"Save frame in the real dialog",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       app::Tfrm_Preview preview(f.Window.get());
       ShowFirstFrame(preview, f.File);
       ASSERT_FALSE(preview.Frame().isNull());
       // The dialog opens in the source's own folder, shown by its name (each stray byte as
       // U+FFFD), not in a stand-in of the program's, and Save writes the offered name there.
       platform::SetFileDialogs(nullptr);
       const QString shownFolder = platform::DisplayFileName(f.Folder);
       QString lookIn, nameOffered;
       QByteArray folderShown;
       bool openAfterNo = false;
       QString secondName;
       // save arms OnNextModal with act and then clicks Save Image As; any other modal that
       // appears is rejected, so an unexpected window cannot block the test.
       auto save = [&](const std::function<void(shell::TNavFolderDialog&)>& act) {
         OnNextModal([&, act](QWidget* modal) {
           auto* dialog = qobject_cast<shell::TNavFolderDialog*>(modal);
           if (dialog == nullptr) {
             static_cast<QDialog*>(modal)->reject();
             return;
           }
           act(*dialog);
         });
         preview.SaveImageAs1Click();
       };
       save([&](shell::TNavFolderDialog& dialog) {
         // The combo shows the display name, while Folder() returns the real path, which is
         // compared as bytes.
         lookIn = dialog.PathCombo()->currentText();
         folderShown = FileNameToBytes(dialog.Folder());
         nameOffered = dialog.FileNameEdit()->text();
         dialog.accept();
       });
       EXPECT_EQ(lookIn, shownFolder);
       EXPECT_EQ(folderShown, f.FolderBytes);
       EXPECT_EQ(nameOffered, platform::DisplayFileName(FileNameFromBytes(QByteArray("cl\xe9"))));
       EXPECT_TRUE(f.Prompter.Messages.empty());
       EXPECT_TRUE(f.Prompter.Questions.empty());
       const QByteArray first = ReadAll(f.FolderBytes + "/cl\xe9.bmp");
       EXPECT_TRUE(first.startsWith("BM"));
       // Saved again under that name: No to the replace question goes back to the dialog, where
       // another name is given.
       f.Prompter.Answers = {false};
       // The saved image is overwritten with "kept", so a later replace shows in the file's
       // content.
       ASSERT_TRUE(platform::SaveFileName(FileNameFromBytes(f.FolderBytes + "/cl\xe9.bmp"), "kept"));
       save([&](shell::TNavFolderDialog& dialog) {
         // The first accept hits the existing name; the prompter answers No, and the dialog must
         // still be open; a new name is then typed and accepted.
         dialog.accept();
         openAfterNo = dialog.isVisible();
         dialog.FileNameEdit()->setText(QStringLiteral("second"));
         secondName = dialog.FileNameEdit()->text();
         dialog.accept();
       });
       // The two accepts ask exactly one question: only the first name exists.
       ASSERT_EQ(f.Prompter.Questions.size(), 1u);
       EXPECT_EQ(f.Prompter.Questions[0].Caption, QStringLiteral("Confirm Save As"));
       EXPECT_TRUE(f.Prompter.Questions[0].Text.startsWith(
           platform::DisplayFileName(FileNameFromBytes(f.FolderBytes + "/cl\xe9.bmp"))))
           << f.Prompter.Questions[0].Text.toStdString();
       EXPECT_TRUE(openAfterNo);
       EXPECT_EQ(ReadAll(f.FolderBytes + "/cl\xe9.bmp"), QByteArray("kept"));
       EXPECT_TRUE(ReadAll(f.FolderBytes + "/second.bmp").startsWith("BM"));
       // Yes replaces it.
       f.Prompter.Answers = {true};
       save([&](shell::TNavFolderDialog& dialog) {
         // The name is typed as it is shown, so the dialog has to map it back to the bytes to find
         // the existing file and ask before replacing it.
         dialog.FileNameEdit()->setText(
             platform::DisplayFileName(FileNameFromBytes(QByteArray("cl\xe9.bmp"))));
         dialog.accept();
       });
       EXPECT_TRUE(ReadAll(f.FolderBytes + "/cl\xe9.bmp").startsWith("BM"));
       EXPECT_FALSE(Exists(f.FolderBytes + "/cl\xef\xbf\xbd.bmp"));
       // The stub dialogs are set back for the rest of the test.
       platform::SetFileDialogs(&f.Dialogs);
       preview.reject();
     }},
    {"a name Qt does not see, replaced only on Yes",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       // Qt's save dialog lists "cl\xe9.fls" as a name that is not there (U+FFFD for the byte),
       // so the replace question is asked after it: No goes back to the dialog.
       const QString list = FileNameFromBytes(f.FolderBytes + "/cl\xe9.fls");
       // The list file is written first, so the save below offers a name that already exists.
       ASSERT_TRUE(platform::SaveFileName(list, "kept"));
       platform::SetFileDialogs(nullptr);
       f.Prompter.Answers = {false};
       int shown = 0;
       // The first showing re-arms the handler and accepts with the name as offered; after No to
       // the question the dialog opens again, and that second showing is rejected, so SaveFileName
       // reports false.
       std::function<void(QWidget*)> answer = [&](QWidget* modal) {
         ++shown;
         auto* dialog = qobject_cast<QFileDialog*>(modal);
         if (dialog == nullptr || shown > 1) {
           static_cast<QDialog*>(modal)->reject();
           return;
         }
         OnNextModal(answer);                      // the dialog again, after No
         static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own: Save, with the name as offered
       };
       OnNextModal(answer);
       QString name = list;
       // name goes in as the offered file and would carry the answer back out.
       const bool saved = platform::FileDialogs().SaveFileName(nullptr, QStringLiteral("VC Filelist (*.fls)"),
                                                               QStringLiteral("fls"), name);
       platform::SetFileDialogs(&f.Dialogs);
       EXPECT_FALSE(saved);
       // Two showings: the one answered before the question, and the one after No.
       EXPECT_EQ(shown, 2);
       ASSERT_EQ(f.Prompter.Questions.size(), 1u);
       EXPECT_EQ(f.Prompter.Questions[0].Caption, QStringLiteral("Confirm Save As"));
       // The No left the existing list file untouched.
       EXPECT_EQ(ReadAll(f.FolderBytes + "/cl\xe9.fls"), QByteArray("kept"));
     }},
    {"output folder listed and chosen",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       // Qt's own folder dialog neither lists nor enters a folder whose name is not UTF-8: the
       // output folder is chosen in the real dialog (the shell's own), which starts at the Location.
       platform::SetFileDialogs(nullptr);
       auto* path = f.Window->findChild<QLineEdit*>(QStringLiteral("txt_Path"));
       ASSERT_NE(path, nullptr);
       // The path box starts at the temp root, the parent of the folder, so the dialog must list
       // the folder there.
       const QString parent = f.TempPath(QString());
       path->setText(parent);
       // The caption is the last part of the folder's display name, as the dialog's list shows it.
       const QString caption = platform::DisplayFileName(f.Folder).section(QLatin1Char('/'), -1);
       QString startedAt;
       QStringList listed;
       OnNextModal([&](QWidget* modal) {
         auto* dialog = qobject_cast<shell::TNavFolderDialog*>(modal);
         if (dialog == nullptr) {
           static_cast<QDialog*>(modal)->reject();
           return;
         }
         startedAt = dialog->PathCombo()->currentText();
         shell::TNavShellList& list = *dialog->FolderList();
         for (int i = 0; i < list.topLevelItemCount(); ++i) {
           QTreeWidgetItem* item = list.topLevelItem(i);
           listed << item->text(0).trimmed();
           // The item is picked by its shown caption, so the accept must still hand back the real
           // bytes.
           if (item->text(0).trimmed() == caption) {
             list.setCurrentItem(item);
             item->setSelected(true);
           }
         }
         dialog->accept();
       });
       f.Window->btn_BrowseClick();
       // The dialog started at the folder in the path box, shown as text.
       EXPECT_EQ(startedAt, platform::DisplayFileName(parent));
       EXPECT_TRUE(listed.contains(caption)) << listed.join(QLatin1Char('|')).toStdString();
       EXPECT_EQ(FileNameToBytes(path->text()), f.FolderBytes);
       // The next choice starts there: a folder Qt could not open, shown by its own name.
       OnNextModal([&](QWidget* modal) {
         auto* dialog = qobject_cast<shell::TNavFolderDialog*>(modal);
         // A missing TNavFolderDialog leaves startedAt empty, so the check below fails instead of
         // dereferencing null.
         startedAt = dialog != nullptr ? dialog->PathCombo()->currentText() : QString();
         static_cast<QDialog*>(modal)->reject();
       });
       f.Window->btn_BrowseClick();
       EXPECT_EQ(startedAt, platform::DisplayFileName(f.Folder));
       EXPECT_EQ(FileNameToBytes(path->text()), f.FolderBytes);
       EXPECT_TRUE(f.Prompter.Messages.empty());
       platform::SetFileDialogs(&f.Dialogs);
     }},
    {"pasted text of several lines",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       // The second file has a plain name, so the pasted text mixes both kinds.
       const QString other = f.TempPath(QStringLiteral("other.avi"));
       ASSERT_TRUE(platform::CopyFileName(f.File, other));
       // Each line ending must split the text the same way: the missing "/no/such.avi" is dropped
       // and the trailing ending gives no empty entry.
       for (const char* end : {"\n", "\r\n", "\r"}) {
         // The ending is traced as hex, since raw CR and LF would not print readably.
         SCOPED_TRACE(QByteArray(end).toHex().toStdString());
         auto* data = new QMimeData;
         data->setData(QStringLiteral("text/plain"),
                       f.FileBytes + end + FileNameToBytes(other) + end + "/no/such.avi" + end);
         QApplication::clipboard()->setMimeData(data);
         EXPECT_EQ(shell::GetClipboardPaths(), QStringList({f.File, other}));
       }
     }},
    {"Properties window",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       // The caption is the bare file name in its QString form.
       const QString caption = FileNameFromBytes(QByteArray("cl\xe9.mp4"));
       app::Tfrm_Properties window(f.Window.get());
       // The row is given as its caption and column texts; the third text is the source path and
       // the fifth the size.
       window.ShowRow(
           caption, {QStringLiteral("00:00:01"), QString(), f.File, QString(), QString::number(f.FileSize)});
       window.show();
       // Name() and Source() return the real names, while the text boxes show their display forms.
       EXPECT_EQ(FileNameToBytes(window.Name()), QByteArray("cl\xe9.mp4"));
       EXPECT_EQ(FileNameToBytes(window.Source()), f.FileBytes);
       EXPECT_EQ(window.txt_Name()->text(), platform::DisplayFileName(caption));
       EXPECT_EQ(window.txt_Source()->text(), platform::DisplayFileName(f.File));
       EXPECT_EQ(window.txt_Type()->text(), app::GetShellTypeName(QStringLiteral("a.mp4")));
       // The folder is asked of by its bytes: a folder's icon.
       shell::TNavSystemImageList& icons = shell::TNavSystemImageList::GetGlobalSystemImageList();
       // Icons are compared as 32-pixel images, because QIcon has no equality; the folder named by
       // its bytes must get the system folder icon.
       EXPECT_EQ(app::GetShellIcon(f.Folder).pixmap(32, 32).toImage(),
                 icons.Icon(shell::TNavSystemImageList::GetFolderIconIndex()).pixmap(32, 32).toImage());
       window.reject();
     }},
    {"Open with nothing to open it",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       app::Tfrm_AddFiles window(*f.Window);
       window.show();
       shell::TNavShellList& list = *window.lw_Data();
       list.SetPath(f.Folder);
       QTreeWidgetItem* item = nullptr;
       for (int i = 0; i < list.topLevelItemCount(); ++i)
         if (list.topLevelItem(i)->text(0).trimmed() ==
             platform::DisplayFileName(FileNameFromBytes(QByteArray("cl\xe9.mp4"))))
           item = list.topLevelItem(i);
       ASSERT_NE(item, nullptr);
       // With Opener answering false, activating the item must pass the real File to the opener
       // and then show one message naming the file as shown.
       f.Opener.Answer = false;
       emit list.itemActivated(item, 0);
       EXPECT_EQ(f.Opener.Opened, QStringList{f.File});
       ASSERT_EQ(f.Prompter.Messages.size(), 1u);
       EXPECT_TRUE(f.Prompter.Messages[0].Text.contains(platform::DisplayFileName(f.File)))
           << f.Prompter.Messages[0].Text.toStdString();
       window.reject();
     }},
    {"rename",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       shell::TShellBrowser browser;
       f.OnTheFile(browser);
       // The new name keeps the byte; on failure the assertion prints errno's text.
       QString name = FileNameFromBytes(QByteArray("cl\xe9 2.mp4"));
       ASSERT_TRUE(browser.RenameObject(name)) << strerror(errno);
       EXPECT_TRUE(Exists(f.FolderBytes + "/cl\xe9 2.mp4"));
       EXPECT_FALSE(Exists(f.FileBytes));
     }},
    {"cut and paste into a folder",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       // The target folder's name also holds a byte that is not UTF-8.
       ASSERT_EQ(::mkdir((f.FolderBytes + "/\xe0 ranger").constData(), 0755), 0);
       shell::TShellBrowser browser;
       f.OnTheFile(browser);
       ASSERT_TRUE(browser.InvokeCommand(nullptr, QStringLiteral("cut"), 0));
       // After the cut, the target folder is located and "paste" moves the file into it.
       browser.LocateObject(FileNameFromBytes(QByteArray("\xe0 ranger")));
       ASSERT_TRUE(browser.InvokeCommand(nullptr, QStringLiteral("paste"), 0));
       EXPECT_TRUE(Exists(f.FolderBytes + "/\xe0 ranger/cl\xe9.mp4"));
       EXPECT_FALSE(Exists(f.FileBytes));
     }},
    {"trash and restore",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       shell::TShellBrowser browser;
       f.OnTheFile(browser);
       ASSERT_TRUE(browser.InvokeCommand(nullptr, QStringLiteral("delete"), 0));
       // The trash lives under the XDG_DATA_HOME set in SetUp.
       const QByteArray trash = FileNameToBytes(f.TempPath(QStringLiteral("data"))) + "/Trash";
       EXPECT_TRUE(Exists(trash + "/files/cl\xe9.mp4"));
       EXPECT_FALSE(Exists(f.FileBytes));
       const QByteArray info = ReadAll(trash + "/info/cl\xe9.mp4.trashinfo");
       // The trashinfo Path is the percent-encoded bytes of the original path; the newlines make
       // it match the whole line.
       EXPECT_TRUE(info.contains("\nPath=" + f.FileBytes.toPercentEncoding("/") + "\n")) << info.toStdString();
       // From the trash folder the trashed name is located and "undelete" puts it back at its
       // original path.
       browser.SetSpecialFolder(shell::TNavShellFolder::SF_BITBUCKET);
       browser.LocateObject(FileNameFromBytes(QByteArray("cl\xe9.mp4")));
       ASSERT_TRUE(browser.InvokeCommand(nullptr, QStringLiteral("undelete"), 0));
       EXPECT_TRUE(Exists(f.FileBytes));
       EXPECT_FALSE(Exists(trash + "/files/cl\xe9.mp4"));
     }},
    {"new folder, new file and new link",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       shell::TNavShellList list;
       list.SetPath(f.Folder);
       QStringList errors;
       // Errors are collected and reported together at the end of the road.
       list.OnError = [&errors](const QString& message) { errors << message; };
       ASSERT_TRUE(list.CreateNewFolder(QStringLiteral("neuf"), false));
       EXPECT_TRUE(Exists(f.FolderBytes + "/neuf"));
       shell::TNavBackgroundContextMenu menu(list);
       // The new file's name is the kind's caption plus its extension, "Note.txt".
       shell::TNavNewFileMenuItem kind(QStringLiteral("Note"), QStringLiteral(".txt"), QString(), &menu);
       ASSERT_TRUE(menu.CreateNewFile(kind));
       EXPECT_TRUE(Exists(f.FolderBytes + "/Note.txt"));
       QString error;
       // CreateShortcut returns the link's path and fills error when it fails; the error is
       // printed with the check.
       const QString link =
           shell::TNavBackgroundContextMenu::CreateShortcut(f.Folder, f.File, QStringLiteral("lien"), &error);
       EXPECT_EQ(FileNameToBytes(link), f.FolderBytes + "/lien") << error.toStdString();
       EXPECT_TRUE(Exists(f.FolderBytes + "/lien"));  // and it leads to the file
       EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
     }},
    {"icons, overlays, thumbnails and the date made",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       // An index of 0 or more means an icon was found; an overlay index of 0 means no overlay.
       EXPECT_GE(shell::TNavSystemImageList::GetIconIndexForPath(f.File, false, false, false), 0);
       EXPECT_GE(shell::TNavSystemImageList::GetIconIndexForPath(f.Folder, false, false, false), 0);
       EXPECT_EQ(shell::TNavSystemImageList::GetOverlayIndex(f.File), 0);
       // The thumbnail another program made, keyed by the URI of the bytes.
       const QByteArray uri = "file://" + f.FileBytes.toPercentEncoding("/");
       const QString cached = f.TempPath(QStringLiteral("cache")) + QStringLiteral("/thumbnails/normal/") +
                              QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
                              QStringLiteral(".png");
       EXPECT_EQ(shell::TThumbCache::CacheFile(f.File, QStringLiteral("normal")), cached);
       struct stat info {};
       ASSERT_EQ(::stat(f.FileBytes.constData(), &info), 0);
       // A thumbnail written by hand with the URI and MTime text keys of the file, which Lookup
       // must then find by the file's name.
       QImage thumbnail(128, 96, QImage::Format_RGB32);
       thumbnail.fill(Qt::red);
       thumbnail.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(uri));
       // The modification time comes from stat on the raw bytes.
       thumbnail.setText(QStringLiteral("Thumb::MTime"), QString::number(qint64(info.st_mtime)));
       ASSERT_TRUE(QDir().mkpath(QFileInfo(cached).path()));
       ASSERT_TRUE(thumbnail.save(cached, "png"));
       EXPECT_FALSE(shell::TThumbCache::Lookup(f.File, 128).isNull());
       // A picture's own thumbnail, read by its bytes.
       QImage picture(64, 48, QImage::Format_RGB32);
       picture.fill(Qt::blue);
       QBuffer png;
       png.open(QIODevice::WriteOnly);
       ASSERT_TRUE(picture.save(&png, "png"));
       ASSERT_TRUE(platform::SaveFileName(FileNameFromBytes(f.FolderBytes + "/\xe9" "cran.png"), png.data()));
       // The 64x48 picture scaled to fit 32x32 keeps its aspect ratio: 64 to 32 halves it, so 48
       // becomes 24.
       EXPECT_EQ(shell::MakeThumbnail(FileNameFromBytes(f.FolderBytes + "/\xe9" "cran.png"), 32, 32, 0, false).size(),
                 QSize(32, 24));
       // "Date created" where the file system keeps it.
       shell::TShellBrowser browser;
       f.OnTheFile(browser);
       QString created;
       QVariant value;
       // The "Date created" column is found by its header text; if none matches, value stays an
       // empty QVariant whose date is invalid.
       for (int column = 0; column < browser.ColumnCount(); ++column) {
         QString header;
         browser.GetDetailsOf(column, true, header);
         if (header == QLatin1String("Date created")) browser.GetDetailsOf(column, false, created, &value);
       }
       // The value matches the file system's birth time, or is invalid when none is kept.
       EXPECT_EQ(value.toDateTime(), platform::FileNameBirthTime(f.File));
       // Only where the birth time is known must the column's text be non-empty.
       if (platform::FileNameBirthTime(f.File).isValid()) {
         EXPECT_FALSE(created.isEmpty());
       }
     }},
    {"path completion",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       QLineEdit edit;
       ASSERT_TRUE(shell::SetAutoComplete(&edit, true, false));
       const QString typed = f.TempPath(QStringLiteral("doss"));
       for (const QChar c : typed) {
         QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
         QApplication::sendEvent(&edit, &press);
       }
       QCompleter* completer = edit.completer();
       ASSERT_NE(completer, nullptr);
       // The prefix is set on the completer itself, so the count is read for the whole typed text.
       completer->setCompletionPrefix(typed);
       // Only one entry in the temp root starts with "doss": the folder.
       ASSERT_EQ(completer->completionCount(), 1);
       completer->setCurrentRow(0);
       // The completion is the real name, checked as bytes, while the display role below is the
       // shown text.
       EXPECT_EQ(FileNameToBytes(completer->currentCompletion()), f.FolderBytes);
       // Shown as text, completed as the name.
       EXPECT_EQ(completer->completionModel()->index(0, 0).data(Qt::DisplayRole).toString(),
                 platform::DisplayFileName(f.Folder));
     }},
    {"also: path lists, link targets, the folder dialog's root and file lists",
     [](FileNameRoadsTest& t) {
       auto& f = static_cast<FileNameRoadTest&>(t);
       shell::TNavPathList paths;
       // With existence checking on, Add returns a negative index for a missing path, so 0 or more
       // means the file was found by its name.
       paths.SetCheckIfExists(true);
       EXPECT_GE(paths.Add(f.File), 0);
       // The link "vers" inside the folder points at the folder itself.
       ASSERT_EQ(::symlink(f.FolderBytes.constData(), (f.FolderBytes + "/vers").constData()), 0);
       const shell::INavItemIdList link = shell::TNavItemIdList::CreateFromPath(f.Folder + QStringLiteral("/vers"));
       ASSERT_TRUE(link);
       EXPECT_EQ(FileNameToBytes(link->GetLinkTarget()->GetPath()), f.FolderBytes);
       EXPECT_EQ(FileNameToBytes(shell::ResolveLinkTarget(f.Folder + QStringLiteral("/vers"))), f.FolderBytes);
       // A list file in the folder opens and adds the file.
       const QString list = f.Folder + QStringLiteral("/liste.fls");
       // The list file holds the file's bytes with a newline after them.
       ASSERT_TRUE(platform::SaveFileName(list, f.FileBytes + "\n"));
       f.Dialogs.OpenNames.push_back(list);
       QStringList queued;
       app::Tfrm_Main& window = *f.Window;
       // The adding window is replaced by a capture of the drop queue, so the check sees what
       // opening the list queued.
       window.ShowAddingWindow = [&queued, &window] { queued = window.DropQueue(); };
       f.Window->Open1Click();
       EXPECT_EQ(queued, QStringList{f.File});
     }},
};

// Test names keep only letters and digits and turn every other character into '_', since gtest
// names allow nothing else; "Copy and Cut" becomes "Copy_and_Cut".
INSTANTIATE_TEST_SUITE_P(Roads, FileNameRoadTest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<TRoad>& info) {
                           std::string name;
                           for (const char* c = info.param.Name; *c != '\0'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

}  // namespace
