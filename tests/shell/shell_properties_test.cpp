/*
 * Checks the Properties verb by two routes. When an org.freedesktop.FileManager1 service answers
 * on a private D-Bus bus, the request reaches it as fully encoded file URIs. When no service
 * answers, TItemPropertiesDialog opens instead: with no bus connection, with a service that
 * refuses, or with no service on the bus. The fixture builds clips/a.txt (1000 bytes) and
 * clips/sub/b.txt (2345 bytes) under the fake home and routes the shell through a named caller
 * connection. Tests pump the Qt event loop until the fake service records a call or a visible
 * dialog appears.
 */
#include "shell/shell_properties.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMimeDatabase>
#include <QUrl>

#include "fake_home.h"
#include "platform/main_thread.h"
#include "platform/qt_main_thread.h"
#include "shell/nav_background_context_menu.h"
#include "shell/nav_shell_list.h"
#include "shell/shell_browser.h"
#include "shell/thread_pool.h"
#include "support/installed_tool.h"
#include "support/private_bus.h"

namespace {

using shell::TItemPropertiesDialog;

// A file manager on the test's bus: records each ShowItemProperties call, or refuses it.
class TFakeFileManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  // One recorded request, with the URIs and startup id exactly as they arrived over the bus.
  struct TCall {
    QStringList Uris;
    QString StartupId;
  };
  std::vector<TCall> Calls;
  // Each call is recorded before the error reply, so a test can see that the shell asked before it
  // fell back.
  bool Refuse = false;

 public slots:
  // ExportAllSlots turns this slot into the D-Bus method; the QDBusContext base is what lets
  // sendErrorReply answer this particular message.
  void ShowItemProperties(const QStringList& uris, const QString& startupId) {
    Calls.push_back({uris, startupId});
    if (Refuse) sendErrorReply(QDBusError::Failed, QStringLiteral("no window today"));
  }
};

// Names of the two connections to the private bus: one for the shell's side and one for the fake
// service. TearDown drops both by these names.
const QString kCaller = QStringLiteral("properties-caller");
const QString kService = QStringLiteral("properties-file-manager");

class ShellPropertiesTest : public testing_support::FakeHomeTest {
 protected:
  void SetUp() override {
    FakeHomeTest::SetUp();
    Folder = Root + QStringLiteral("/clips");
    // mkpath makes clips and clips/sub in one step, which gives the folder count two files and two
    // folders.
    QDir().mkpath(Folder + QStringLiteral("/sub"));
    ASSERT_TRUE(testing_support::WriteText(Folder + QStringLiteral("/a.txt"), QByteArray(1000, 'a')));
    ASSERT_TRUE(testing_support::WriteText(Folder + QStringLiteral("/sub/b.txt"), QByteArray(2345, 'b')));
  }
  void TearDown() override {
    // topLevelWidgets returns a list by value, so deleting while walking it is fine; this keeps a
    // dialog a test left behind out of the next test's Dialogs().
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<TItemPropertiesDialog*>(widget) != nullptr) delete widget;
    // Clears the connection name that StartBus or a test set, so the next test does not reuse it.
    shell::SetItemPropertiesBusName(QString());
    QDBusConnection::disconnectFromBus(kCaller);
    QDBusConnection::disconnectFromBus(kService);
    shell::ShutdownGlobalThreadPool();  // before the dispatcher goes
    FakeHomeTest::TearDown();
  }

  // Starts the test's bus; with a file manager on it when fileManager is given.
  bool StartBus(TFakeFileManager* fileManager) {
    // Each false return makes the calling test skip: no daemon, no bus address, or a caller
    // connection that fails.
    if (!testing_support::TPrivateBus::Available()) return false;
    FBus = std::make_unique<testing_support::TPrivateBus>();
    if (FBus->Address.isEmpty()) return false;
    QDBusConnection caller = QDBusConnection::connectToBus(FBus->Address, kCaller);
    if (!caller.isConnected()) return false;
    if (fileManager != nullptr) {
      QDBusConnection service = QDBusConnection::connectToBus(FBus->Address, kService);
      // The object path and the well-known name must both register; without the name, calls have
      // no owner and the shell would show its own window.
      if (!service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), fileManager,
                                  QDBusConnection::ExportAllSlots) ||
          !service.registerService(QStringLiteral("org.freedesktop.FileManager1")))
        return false;
    }
    // From here the shell's properties request goes out on this named connection.
    shell::SetItemPropertiesBusName(kCaller);
    return true;
  }

  // Only visible dialogs are counted, so one that is closed but not yet deleted is not found.
  static std::vector<TItemPropertiesDialog*> Dialogs() {
    std::vector<TItemPropertiesDialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<TItemPropertiesDialog*>(widget);
          dialog != nullptr && dialog->isVisible())
        found.push_back(dialog);
    return found;
  }
  // Runs the event loop until a call arrived or a window of ours opened.
  static void WaitForAnswer(const TFakeFileManager* fileManager) {
    // A null fileManager waits for a dialog alone; processEvents blocks until some event arrives,
    // so the loop does not spin.
    while ((fileManager == nullptr || fileManager->Calls.empty()) && Dialogs().empty())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  static void WaitForCount(TItemPropertiesDialog& dialog) {
    // Counted turns true when the dialog's background count of the contents has finished;
    // WaitInMainThread waits on the main thread for that.
    platform::WaitInMainThread([&] { return dialog.Counted(); });
  }

  testing_support::TWidgetAppFirst FApp;
  platform::TQtMainThreadDispatcher FDispatcher;
  // Declared after FDispatcher, so it is built after it and destroyed before it.
  platform::TDispatcherGuard FGuard{&FDispatcher};  // pool completions run on this thread
  QString Folder;
  std::unique_ptr<testing_support::TPrivateBus> FBus;
};

QString Uri(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

// Uses the locale's digit grouping, so 3345 comes out as "3,345 bytes" in an English locale,
// matching the dialog's text.
QString SizeText(uint64_t bytes) {
  return QLocale().toString(static_cast<qulonglong>(bytes)) + QStringLiteral(" bytes");
}

TEST_F(ShellPropertiesTest, TheFileManagerOnTheBusShowsThem) {
  TFakeFileManager fileManager;
  if (!StartBus(&fileManager))
    SKIP_WITHOUT_INSTALLED_TOOL("dbus-daemon") << "no private bus with a file manager could be set up";

  // The browser's verb, for the object and for several objects.
  shell::TShellBrowser browser;
  browser.SetFolder(Folder);
  browser.LocateObject(QStringLiteral("a.txt"));
  // The command acts on the object located above; the single URI arrives with an empty startup id.
  ASSERT_TRUE(browser.ExecuteCommand(QStringLiteral("properties")));
  WaitForAnswer(&fileManager);
  ASSERT_EQ(fileManager.Calls.size(), 1u);
  EXPECT_EQ(fileManager.Calls[0].Uris, QStringList{Uri(Folder + QStringLiteral("/a.txt"))});
  EXPECT_EQ(fileManager.Calls[0].StartupId, QString());

  // Mixes a name relative to the folder with an absolute path; both arrive as absolute URIs, in
  // this order.
  browser.MultiObjects() = QStringList{QStringLiteral("a.txt"), Folder + QStringLiteral("/sub")};
  ASSERT_TRUE(browser.ExecuteCommand(QStringLiteral("properties")));
  while (fileManager.Calls.size() < 2) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_EQ(fileManager.Calls[1].Uris,
            (QStringList{Uri(Folder + QStringLiteral("/a.txt")), Uri(Folder + QStringLiteral("/sub"))}));

  // The list background's Properties: the list's folder. A name with a blank is sent encoded.
  const QString spaced = Root + QStringLiteral("/my clips");
  QDir().mkpath(spaced);
  shell::TNavShellList list;
  list.SetPath(spaced);
  shell::TNavBackgroundContextMenu menu(list);
  // Properties is taken to be the background menu's last action; the ASSERT confirms that choice
  // before it is triggered.
  QAction* properties = menu.actions().last();
  ASSERT_EQ(properties->text(), QStringLiteral("Properties"));
  properties->trigger();
  while (fileManager.Calls.size() < 3) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // The URI is spelled out by hand rather than built with Uri(), so the %20 for the blank is
  // checked literally.
  EXPECT_EQ(fileManager.Calls[2].Uris,
            QStringList{QStringLiteral("file://") + Root + QStringLiteral("/my%20clips")});
  // A file manager that answers means no dialog of ours opens.
  EXPECT_TRUE(Dialogs().empty());
}

// Without a file manager, our own window: where there is no bus at all, for a refusing one and
// for a bus without one. The case that needs no bus comes first: a machine that cannot start a
// private bus skips only the others.
TEST_F(ShellPropertiesTest, WithoutAFileManagerOurWindowShowsThem) {
  enum class TBus { None, Refusing, Empty };
  // The pass that needs no bus runs first; a SKIP in a later pass ends the test after it has
  // already been checked.
  for (const TBus kind : {TBus::None, TBus::Refusing, TBus::Empty}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TFakeFileManager fileManager;
    // Set in every pass, but only the Refusing pass registers this fileManager on the bus.
    fileManager.Refuse = true;
    if (kind == TBus::None) {
      // A connection of this name is never opened, so the request cannot go out and the dialog
      // opens.
      shell::SetItemPropertiesBusName(QStringLiteral("no-such-connection"));
    } else if (!StartBus(kind == TBus::Refusing ? &fileManager : nullptr)) {
      SKIP_WITHOUT_INSTALLED_TOOL("dbus-daemon") << "no private bus could be set up";
    }
    QWidget parent;
    // Returns true for a non-empty list; the dialog gets parent as its parent widget.
    ASSERT_TRUE(shell::ShowItemProperties({Folder}, &parent));
    WaitForAnswer(nullptr);
    ASSERT_EQ(Dialogs().size(), 1u);
    TItemPropertiesDialog& dialog = *Dialogs().front();
    EXPECT_EQ(dialog.parentWidget(), &parent);
    EXPECT_EQ(dialog.Value(QStringLiteral("name")), QStringLiteral("clips"));
    EXPECT_EQ(dialog.Value(QStringLiteral("kind")), QStringLiteral("Folder"));
    // Location is the containing folder: Root for Root/clips.
    EXPECT_EQ(dialog.Value(QStringLiteral("location")), Root);
    WaitForCount(dialog);
    // Both files, in the folder and its subfolder; the folder and its subfolder.
    EXPECT_TRUE(dialog.Value(QStringLiteral("size")).contains(SizeText(1000 + 2345)))
        << dialog.Value(QStringLiteral("size")).toStdString();
    EXPECT_TRUE(dialog.Value(QStringLiteral("size")).endsWith(QStringLiteral(", 2 files, 2 folders")))
        << dialog.Value(QStringLiteral("size")).toStdString();
    if (kind == TBus::Refusing) {
      // The refusing service was asked exactly once before the window opened.
      EXPECT_EQ(fileManager.Calls.size(), 1u);
    }
    dialog.close();
    // Runs pending deferred deletions so a dialog deleted on close is gone; Dialogs() already
    // skips it as hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Dialogs().empty());
    // Each pass drops its connections and its bus, so the next pass starts a fresh bus.
    QDBusConnection::disconnectFromBus(kCaller);
    QDBusConnection::disconnectFromBus(kService);
    FBus.reset();
  }
}

TEST_F(ShellPropertiesTest, OurWindowDescribesOneFileOrSeveralItems) {
  const QString file = Folder + QStringLiteral("/a.txt");
  // 0640 gives the "rw-r-----" that the permissions line must start with.
  ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
  const QDateTime modified(QDate(2024, 3, 9), QTime(14, 5, 0));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The file is opened only so its modification time can be set; the dialog shows that time in
    // the locale's long format.
    ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
  }
  TItemPropertiesDialog one({file}, nullptr);
  EXPECT_TRUE(one.Counted());  // a file needs no counting
  EXPECT_EQ(one.Value(QStringLiteral("name")), QStringLiteral("a.txt"));
  // The expected kind is the MIME type's own description, looked up the same way, so the check
  // holds in any language.
  EXPECT_EQ(one.Value(QStringLiteral("kind")),
            QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")).comment());
  EXPECT_EQ(one.Value(QStringLiteral("location")), Folder);
  EXPECT_TRUE(
      one.Value(QStringLiteral("size")).endsWith(QStringLiteral("(") + SizeText(1000) + QStringLiteral(")")));
  EXPECT_EQ(one.Value(QStringLiteral("modified")), QLocale().toString(modified, QLocale::LongFormat));
  EXPECT_TRUE(one.Value(QStringLiteral("permissions")).startsWith(QStringLiteral("rw-r----- (owner ")));
  EXPECT_EQ(one.windowTitle(), QStringLiteral("a.txt Properties"));

  const QString elsewhere = Root + QStringLiteral("/other.txt");
  ASSERT_TRUE(testing_support::WriteText(elsewhere, QByteArray(7, 'x')));
  // Three items in two folders (Folder and Root) and of more than one kind.
  TItemPropertiesDialog several({file, Folder + QStringLiteral("/sub"), elsewhere}, nullptr);
  EXPECT_EQ(several.Value(QStringLiteral("name")), QStringLiteral("3 items"));
  EXPECT_EQ(several.Value(QStringLiteral("kind")), QStringLiteral("Various kinds"));
  EXPECT_EQ(several.Value(QStringLiteral("location")), QStringLiteral("Various folders"));
  EXPECT_EQ(several.Value(QStringLiteral("modified")), QString());  // one item's lines only
  EXPECT_EQ(several.Value(QStringLiteral("permissions")), QString());
  WaitForCount(several);
  // 1000 + 2345 + 7 = 3352: the subfolder's contents count toward the total.
  EXPECT_TRUE(several.Value(QStringLiteral("size")).contains(SizeText(1000 + 2345 + 7)));
  // An empty list opens nothing and reports false.
  EXPECT_FALSE(shell::ShowItemProperties({}, nullptr));
}

}  // namespace

#include "shell_properties_test.moc"
