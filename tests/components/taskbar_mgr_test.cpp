/*
 * Checks TTaskbarMgr through a recording backend: each case scripts calls on the manager and
 * compares the exact list of backend calls, including those made at activation, deactivation and
 * destruction. Further tests cover hint cutting, the resend after the desktop recreates buttons,
 * click forwarding, the progress fraction sent over D-Bus, and a live exchange on a private bus
 * where a listener receives LauncherEntry "Update" signals. A QGuiApplication from App() must
 * exist before a manager is built.
 */
#include "components/taskbar_mgr.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <functional>

#include "components/recording_taskbar_backend.h"
#include "components/taskbar_dbus_backend.h"
#include "support/installed_tool.h"
#include "support/private_bus.h"
#include "support/test_application.h"

namespace {

using components::TTaskbarMgr;
using components::TTaskbarThumbButton;
using components::TTaskProgressState;
using testing_support::TRecordingTaskbarBackend;

// Shared test application. Every test calls it first, so Qt GUI objects have an application.
QGuiApplication& App() { return testing_support::TestApplication<QGuiApplication>("taskbar_mgr_tests"); }

// Returns a non-null icon; an empty QIcon() instead asks for the overlay to be cleared.
QIcon SomeIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::red);
  return QIcon(pixmap);
}

// Buttons get ids starting at 1, so Buttons(2) has ids 1 and 2.
std::vector<TTaskbarThumbButton> Buttons(int count) {
  std::vector<TTaskbarThumbButton> buttons(count);
  for (int i = 0; i < count; ++i) buttons[i].Id = i + 1;
  return buttons;
}

// One scripted use of the component: what the caller does, and the backend calls it must cause.
struct TTaskbarCase {
  const char* Name;
  std::function<void(TTaskbarMgr&)> Script;
  std::vector<std::string> Calls;
};

void PrintTo(const TTaskbarCase& c, std::ostream* out) { *out << c.Name; }

class TaskbarMgrTest : public ::testing::TestWithParam<TTaskbarCase> {
 protected:
  void SetUp() override { App(); }
};

// The "-- destroyed" marker separates the calls caused by the script from those the destructor
// makes.
TEST_P(TaskbarMgrTest, SendsExactlyTheseCalls) {
  TRecordingTaskbarBackend::TLog log;
  {
    TTaskbarMgr mgr(nullptr, std::make_unique<TRecordingTaskbarBackend>(&log));
    GetParam().Script(mgr);
    log.Calls.push_back("-- destroyed");
  }
  EXPECT_EQ(log.Calls, GetParam().Calls);
}

// Values set while inactive are held until SetActive(true), which sends the state before the
// value. Indeterminate sends no value, and a zero value is not sent on activation. A later change
// of maximum still is. Deactivating after an error resets once; repeats and inactive changes send
// nothing. Destruction withdraws only what was shown. Clearing an overlay is sent even while
// inactive. Eight buttons add seven, and index 8 sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Edges, TaskbarMgrTest,
    ::testing::Values(TTaskbarCase{"StoredUntilActive",
                                   [](TTaskbarMgr& m) {
                                     m.SetProgressValue(50);
                                     m.SetProgressState(TTaskProgressState::fstpsNormal);
                                     m.SetActive(true);
                                   },
                                   {"State Normal", "Value 50/100", "-- destroyed", "State NoProgress"}},
                      TTaskbarCase{"IndeterminateSendsNoValue",
                                   [](TTaskbarMgr& m) {
                                     m.SetProgressValue(50);
                                     m.SetProgressState(TTaskProgressState::fstpsIndeterminate);
                                     m.SetActive(true);
                                   },
                                   {"State Indeterminate", "-- destroyed", "State NoProgress"}},
                      TTaskbarCase{"ValueZeroIsNotSentOnApply",
                                   [](TTaskbarMgr& m) {
                                     m.SetProgressState(TTaskProgressState::fstpsPaused);
                                     m.SetActive(true);
                                     m.SetProgressValueMax(0);
                                   },
                                   {"State Paused", "Value 0/0", "-- destroyed", "State NoProgress"}},
                      TTaskbarCase{"DeactivatingFromErrorResets",
                                   [](TTaskbarMgr& m) {
                                     m.SetActive(true);
                                     m.SetProgressState(TTaskProgressState::fstpsError);
                                     m.SetActive(false);
                                     m.SetActive(false);
                                     m.SetProgressValue(7);
                                   },
                                   {"State Error", "State NoProgress", "-- destroyed"}},
                      TTaskbarCase{"NothingShownNothingWithdrawn",
                                   [](TTaskbarMgr& m) {
                                     m.SetActive(true);
                                     m.SetActive(false);
                                   },
                                   {"-- destroyed"}},
                      TTaskbarCase{"OverlayClearedAtOnceSetOnlyWhenActive",
                                   [](TTaskbarMgr& m) {
                                     m.SetOverlayIcon(SomeIcon());
                                     m.SetOverlayIcon(QIcon());
                                     m.SetOverlayIcon(SomeIcon());
                                     m.SetActive(true);
                                   },
                                   {"Overlay none", "Overlay icon", "-- destroyed", "Overlay none"}},
                      TTaskbarCase{"EightButtonsAddSeven",
                                   [](TTaskbarMgr& m) {
                                     m.SetThumbButtons(Buttons(8));
                                     m.SetThumbButton(0, TTaskbarThumbButton{});
                                     m.SetActive(true);
                                     m.SetThumbButton(7, TTaskbarThumbButton{});
                                     m.SetThumbButton(8, TTaskbarThumbButton{});
                                   },
                                   {"Add 7", "Update 7", "-- destroyed"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The backend receives hints cut to MaxHintLength while the manager keeps them whole. A recreated
// button bar receives the full state again, and clicks reach OnThumbButtonClick with the manager
// as sender.
TEST(TaskbarMgrButtons, HintsAreCutAndClicksAndRecreationReachTheComponent) {
  App();
  TRecordingTaskbarBackend::TLog log;
  auto backend = std::make_unique<TRecordingTaskbarBackend>(&log);
  // Raw pointer kept before ownership moves into mgr. It stays valid while mgr lives, letting the
  // test play the desktop's side.
  TRecordingTaskbarBackend* desktop = backend.get();
  TTaskbarMgr mgr(nullptr, std::move(backend));
  auto buttons = Buttons(2);
  buttons[1].Hint = QString(300, QLatin1Char('h'));
  mgr.SetThumbButtons(buttons);
  std::vector<int> clicks;
  mgr.OnThumbButtonClick = [&](TTaskbarMgr* sender, int id) {
    EXPECT_EQ(sender, &mgr);
    clicks.push_back(id);
  };

  // Before activation a recreated button bar is sent nothing.
  desktop->OnButtonCreated();  // inactive: the desktop gets nothing
  EXPECT_TRUE(log.Calls.empty());
  mgr.SetProgressState(TTaskProgressState::fstpsNormal);
  mgr.SetProgressValue(3);
  mgr.SetActive(true);
  ASSERT_EQ(log.LastButtons.size(), 2u);
  EXPECT_EQ(log.LastButtons[1].Hint.size(), TTaskbarMgr::MaxHintLength);
  EXPECT_EQ(mgr.ThumbButtons()[1].Hint.size(), 300) << "the stored hint stays whole";

  log.Calls.clear();
  desktop->OnButtonCreated();  // a restarted dock gets the whole state again
  // The resend order is buttons, then state, then value; 3 is shown against the default maximum of
  // 100.
  EXPECT_EQ(log.Calls, (std::vector<std::string>{"Add 2", "State Normal", "Value 3/100"}));

  desktop->OnThumbButtonClick(3);
  EXPECT_EQ(clicks, std::vector<int>{3});
}

struct TFractionCase {
  int64_t Value, Max;
  double Fraction;
};
void PrintTo(const TFractionCase& c, std::ostream* out) { *out << c.Value << " of " << c.Max; }
class TaskbarFractionTest : public ::testing::TestWithParam<TFractionCase> {};
TEST_P(TaskbarFractionTest, NeverDividesByZeroAndStaysInRange) {
  EXPECT_DOUBLE_EQ(components::TDBusTaskbarBackend::Fraction(GetParam().Value, GetParam().Max),
                   GetParam().Fraction);
}
// Value divided by maximum, kept within 0 to 1: 150/100 gives 1.0, -1/100 gives 0.0, and any
// maximum of 0 or below gives 0.0.
INSTANTIATE_TEST_SUITE_P(Edges, TaskbarFractionTest,
                         ::testing::Values(TFractionCase{50, 100, 0.5}, TFractionCase{5, 0, 0.0},
                                           TFractionCase{5, -3, 0.0}, TFractionCase{150, 100, 1.0},
                                           TFractionCase{-1, 100, 0.0}, TFractionCase{2, 3, 2.0 / 3.0}));

// Keeps the launcher-entry signals that arrive on a bus connection.
class TLauncherListener : public QObject {
  Q_OBJECT
 public:
  // One entry per received signal, in arrival order.
  std::vector<QVariantMap> Properties;
  std::vector<QString> Uris;
 public slots:
  // Connected by its signature, so its parameter types must match the signal's arguments.
  void Update(const QString& appUri, const QVariantMap& properties) {
    Uris.push_back(appUri);
    Properties.push_back(properties);
  }
};

// Needs dbus-daemon and skips without it. Two separately named connections to one private bus play
// the sending application and the dock.
TEST(TaskbarDBus, SendsLauncherEntryUpdatesOnThePrivateBus) {
  App();
  if (!testing_support::TPrivateBus::Available())
    SKIP_WITHOUT_INSTALLED_TOOL("dbus-daemon") << "dbus-daemon is not installed";
  testing_support::TPrivateBus bus;
  ASSERT_FALSE(bus.Address.isEmpty()) << "dbus-daemon printed no address";
  {
    QDBusConnection sender = QDBusConnection::connectToBus(bus.Address, QStringLiteral("taskbar-sender"));
    QDBusConnection listenerBus =
        QDBusConnection::connectToBus(bus.Address, QStringLiteral("taskbar-listener"));
    ASSERT_TRUE(sender.isConnected());
    ASSERT_TRUE(listenerBus.isConnected());
    TLauncherListener listener;
    // QtDBus takes its receivers by slot signature only.
    ASSERT_TRUE(listenerBus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                    QStringLiteral("Update"), &listener, SLOT(Update(QString, QVariantMap))));
    // Pumps events for up to 10 seconds until at least count signals have arrived; it returns
    // false on timeout, so the ASSERTs stop the test there.
    const auto waitFor = [&](size_t count) {
      QElapsedTimer clock;
      clock.start();
      while (listener.Properties.size() < count && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      return listener.Properties.size() >= count;
    };

    {
      TTaskbarMgr mgr(nullptr, std::make_unique<components::TDBusTaskbarBackend>(
                                   sender, QStringLiteral("tarsel-video-converter")));
      mgr.SetProgressValue(50);
      mgr.SetProgressState(TTaskProgressState::fstpsNormal);
      // Two signals are therefore expected, and the last one carries the value.
      mgr.SetActive(true);  // sends state, then value
      ASSERT_TRUE(waitFor(2));
      // The URI is built from the application id given to the backend.
      EXPECT_EQ(listener.Uris.back(), QStringLiteral("application://tarsel-video-converter.desktop"));
      EXPECT_DOUBLE_EQ(listener.Properties.back().value(QStringLiteral("progress")).toDouble(), 0.5);
      EXPECT_TRUE(listener.Properties.back().value(QStringLiteral("progress-visible")).toBool());
      EXPECT_FALSE(listener.Properties.back().value(QStringLiteral("urgent")).toBool());

      mgr.SetProgressState(TTaskProgressState::fstpsError);
      ASSERT_TRUE(waitFor(3));
      // An error state marks the entry urgent while keeping progress visible.
      EXPECT_TRUE(listener.Properties.back().value(QStringLiteral("urgent")).toBool());
      EXPECT_TRUE(listener.Properties.back().value(QStringLiteral("progress-visible")).toBool());

      mgr.SetProgressValueMax(0);
      ASSERT_TRUE(waitFor(4));
      // With maximum 0 the fraction is 0.0 rather than a division by zero.
      EXPECT_DOUBLE_EQ(listener.Properties.back().value(QStringLiteral("progress")).toDouble(), 0.0);

      mgr.SetActive(false);
      ASSERT_TRUE(waitFor(5));
      // Deactivating hides progress and clears urgent.
      EXPECT_FALSE(listener.Properties.back().value(QStringLiteral("progress-visible")).toBool());
      EXPECT_FALSE(listener.Properties.back().value(QStringLiteral("urgent")).toBool());
    }
  }
  // Runs after every copy of the named connections has gone out of scope, so the names are
  // released for later tests.
  QDBusConnection::disconnectFromBus(QStringLiteral("taskbar-sender"));
  QDBusConnection::disconnectFromBus(QStringLiteral("taskbar-listener"));
}

}  // namespace

#include "taskbar_mgr_test.moc"
