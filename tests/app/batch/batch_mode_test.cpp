// The batch mode's logic around the windows: the offscreen platform choice, the exit status, the
// inputs that never reach the list, the empty list, an unknown action, a user's Stop, and the
// settings left unwritten. The main window is real; the adding window and the run windows' media
// are scripted (the real ones run in tests/app/e2e).

#include "app/batch/batch_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <csignal>
#include <optional>

#include "app/adding/adding.h"
#include "app/main_window/main_window_fixture.h"
#include "app/run_window/fake_run_media.h"
#include "app/run_window/run_wiring.h"
#include "platform/end_signals.h"
#include "support/caught_end_signals.h"

namespace {

using app::TRunResult;
using testing_support::TScriptedEncoder;

// --- before QApplication: the platform ---

struct TPlatformCase {
  const char* Name;
  QStringList Params;
  const char* Display;  // nullptr: unset
  const char* Wayland;
  const char* Platform;
  bool Chosen;
};

void PrintTo(const TPlatformCase& c, std::ostream* out) { *out << c.Name; }

class OffscreenChoiceTest : public ::testing::TestWithParam<TPlatformCase> {
 protected:
  void SetUp() override {
    for (const char* name : KNames)
      FSaved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(KNames); ++i)
      if (FSaved[i])
        qputenv(KNames[i], *FSaved[i]);
      else
        qunsetenv(KNames[i]);
  }
  static void Set(const char* name, const char* value) {
    if (value != nullptr)
      qputenv(name, value);
    else
      qunsetenv(name);
  }
  static constexpr const char* KNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  std::vector<std::optional<QByteArray>> FSaved;
};

TEST_P(OffscreenChoiceTest, ChoosesOffscreenOnlyForABatchWithoutDisplayOrChoice) {
  const TPlatformCase& c = GetParam();
  Set("DISPLAY", c.Display);
  Set("WAYLAND_DISPLAY", c.Wayland);
  Set("QT_QPA_PLATFORM", c.Platform);
  EXPECT_EQ(app::ChooseOffscreenPlatformForBatch(app::TCommandLine(QStringList{"converter"} + c.Params)),
            c.Chosen);
  const QByteArray expected = c.Chosen ? QByteArray("offscreen") : QByteArray(c.Platform);
  EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, OffscreenChoiceTest, ::testing::Values(
    TPlatformCase{"HeadlessBatch", {"-v", "out", "a.avi", "x"}, nullptr, nullptr, nullptr, true},
    TPlatformCase{"NoBatch", {"a.avi"}, nullptr, nullptr, nullptr, false},
    TPlatformCase{"X11", {"-v", "out"}, ":0", nullptr, nullptr, false},
    TPlatformCase{"Wayland", {"-v", "out"}, nullptr, "wayland-0", nullptr, false},
    TPlatformCase{"PlatformChosen", {"-v", "out"}, nullptr, nullptr, "xcb", false}),
    [](const auto& info) { return std::string(info.param.Name); });
// clang-format on

TEST(BatchExitStatusTest, AFileThatNeverReachedTheListMakesAnyRunIncomplete) {
  EXPECT_EQ(app::BatchExitStatus(TRunResult::AllConverted, 0), 0);
  EXPECT_EQ(app::BatchExitStatus(TRunResult::AllConverted, 2), 1);
  EXPECT_EQ(app::BatchExitStatus(TRunResult::NotAllConverted, 0), 1);
  EXPECT_EQ(app::BatchExitStatus(TRunResult::NotAllConverted, 1), 1);
  EXPECT_EQ(app::BatchExitStatus(TRunResult::CouldNotStart, 1), 2);
}

// --- the batch over the main window ---

class BatchModeTest : public testing_support::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    Work = TempPath(QStringLiteral("work"));
    Out = TempPath(QStringLiteral("out")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(Work));
    for (const char* name : {"a.avi", "b.avi", "notes.txt"})
      ASSERT_TRUE(testing_support::WriteBytes(Work + QLatin1Char('/') + QLatin1String(name), "data"));
    FakeAdding();
  }

  /// The adding window lists the queued ".avi" files that exist and names the others.
  void FakeAdding() {
    Window->ShowAddingWindow = [this] {
      for (const QString& path : Window->DropQueue()) {
        const QFileInfo file(path);
        if (file.isFile() && file.suffix() == QLatin1String("avi"))
          AddFile(file.fileName(), file.absolutePath(), 1'000'000, 4);
        else
          Window->NotAdded().append({path, QStringLiteral("not a clip")});
      }
    };
  }

  /// Presses the run window's Close once its run is over (a user who stopped it and closes it).
  void CloseRunWindowWhenFinished() {
    auto* timer = new QTimer(Window.get());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer] {
      if (RunWindow == nullptr || !RunWindow->Finished()) return;
      timer->deleteLater();
      RunWindow->findChild<QPushButton*>(QStringLiteral("btn_Close"))->click();
    });
    timer->start();
  }

  /// The batch of params (after the program name), read from the working folder.
  std::unique_ptr<app::TBatchMode> Make(const QStringList& params, bool unattended) {
    const app::TCommandLine commandLine(QStringList{"converter"} + params);
    Window->SetCommandLine(commandLine);
    auto mode = std::make_unique<app::TBatchMode>(commandLine, Work, unattended);
    app::WireBatchMode(*Window, *mode);
    // The run windows as WireRunWindows shows them, over scripted media.
    auto show = [this, mode = mode.get()](bool video, const QString& folder) {
      auto encoder = std::make_unique<TScriptedEncoder>();
      encoder->LibLoaded = true;
      Encoder = encoder.get();
      if (Script) Script(*encoder);
      app::TRunInput input = app::MakeRunInput(*Window, video, folder, mode->RunSession());
      input.ProgramFolder = TempPath(QStringLiteral("program"));
      if (AdjustInput) AdjustInput(input);
      Inputs.push_back(input);
      std::unique_ptr<app::TRunWindow> window;
      if (video)
        window = std::make_unique<app::Tfrm_Video>(
            input, std::move(encoder), std::make_unique<testing_support::TFakeDecoder>(), Window.get());
      else
        window = std::make_unique<app::Tfrm_Audio>(
            input, std::move(encoder), std::make_unique<testing_support::TFakeDecoder>(), Window.get());
      RunWindow = window.get();
      window->exec();
      Sources = Encoder->Sources;
      Encoder = nullptr;  // freed with the window
      Log = window->findChild<QTextEdit*>(QStringLiteral("log_Main"))->toPlainText();
      LogFile = window->LogFile();
      mode->RunSession().OnClosed(*window);
      RunWindow = nullptr;
    };
    Window->ShowVideoWindow = [show](const QString& folder) { show(true, folder); };
    Window->ShowAudioWindow = [show](const QString& folder) { show(false, folder); };
    return mode;
  }

  QString Work;
  QString Out;
  std::function<void(TScriptedEncoder&)> Script;
  std::function<void(app::TRunInput&)> AdjustInput;
  TScriptedEncoder* Encoder = nullptr;
  app::TRunWindow* RunWindow = nullptr;
  std::vector<app::TRunInput> Inputs;
  std::vector<QString> Sources;  // of the last run window's encoder
  QString Log;
  QString LogFile;
};

TEST_F(BatchModeTest, UnattendedBatchConvertsWhatIsListedAndCountsTheRest) {
  auto mode = Make({"-V", Out, "a.avi", "missing.avi", "notes.txt", "b.avi", "x"}, true);
  mode->Start(*Window);

  ASSERT_EQ(Inputs.size(), 1u);
  const app::TRunInput& input = Inputs[0];
  EXPECT_EQ(input.Rows.size(), 2u);
  EXPECT_EQ(input.OutputFolder, Out);
  EXPECT_EQ(input.Extension, QStringLiteral(".avi"));
  EXPECT_EQ(input.OptionString, Window->OptionString());
  EXPECT_EQ(input.Taskbar, Window->prg_Win7());
  EXPECT_TRUE(input.EchoLog);
  EXPECT_TRUE(input.SaveLog);
  EXPECT_TRUE(input.CloseWhenDone);
  EXPECT_EQ(Sources, (std::vector<QString>{Work + "/a.avi", Work + "/b.avi"}));
  EXPECT_TRUE(Log.endsWith(QStringLiteral("Done.")));
  EXPECT_EQ(LogFile, TempPath(QStringLiteral("program/log.txt")));

  EXPECT_EQ(mode->NotListed(), (QStringList{Work + "/missing.avi", Work + "/notes.txt"}));
  EXPECT_EQ(mode->ExitStatus(), 1);
  EXPECT_TRUE(Window->DropQueue().isEmpty());
  // The log (and so log.txt) names both, each with its reason.
  EXPECT_TRUE(Log.startsWith("Not added: " + Work + "/missing.avi (no such file)\nNot added: " + Work +
                             "/notes.txt (not a clip)\n"))
      << Log.toStdString();
}

// An input named more than once, by a list or among the parameters, is named once in the log and
// on standard error, with its count. (One batch per case: a batch that ends the program asks
// every event loop to leave, which holds until the case is over.)
struct TNamedManyTimesCase {
  const char* Name;
  QStringList Params;  // "OUT" stands for the output folder
  QStringList Lines;   // "WORK" stands for the working folder
};

class BatchNamedManyTimesTest : public BatchModeTest, public testing::WithParamInterface<TNamedManyTimesCase> {};

TEST_P(BatchNamedManyTimesTest, AnInputNamedManyTimesIsReportedOnceWithItsCount) {
  QByteArray list;
  for (int i = 0; i < 100; ++i) list += "missing.avi\nnotes.txt\n";
  list += "a.avi\nnotes.txt\n";
  ASSERT_TRUE(testing_support::WriteBytes(Work + QStringLiteral("/list.fls"), list));
  QStringList params = GetParam().Params;
  params.replaceInStrings(QStringLiteral("OUT"), Out);
  QStringList lines = GetParam().Lines;
  lines.replaceInStrings(QStringLiteral("WORK"), Work);
  auto mode = Make(params, true);
  mode->Start(*Window);
  ASSERT_EQ(Inputs.size(), 1u);
  EXPECT_EQ(Inputs[0].NotAddedLines, lines);
  EXPECT_TRUE(Log.startsWith(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'))) << Log.toStdString();
  EXPECT_EQ(mode->NotListed().size(), 2);
  EXPECT_EQ(mode->ExitStatus(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BatchNamedManyTimesTest,
    testing::Values(TNamedManyTimesCase{"List",
                                        {"-v", "OUT", "list.fls", "x"},
                                        {"Not added: WORK/missing.avi (not a clip, named 100 times)",
                                         "Not added: WORK/notes.txt (not a clip, named 101 times)"}},
                    TNamedManyTimesCase{"Parameters",
                                        {"-v", "OUT", "missing.avi", "a.avi", "missing.avi", "notes.txt", "x"},
                                        {"Not added: WORK/missing.avi (no such file, named 2 times)",
                                         "Not added: WORK/notes.txt (not a clip)"}}),
    [](const testing::TestParamInfo<TNamedManyTimesCase>& info) { return std::string(info.param.Name); });

TEST_F(BatchModeTest, AnEmptyListReportsDoneAndEndsWithoutX) {
  auto mode = Make({"-a", Out}, true);
  mode->Start(*Window);
  ASSERT_EQ(Inputs.size(), 1u);
  EXPECT_TRUE(Inputs[0].Rows.empty());
  EXPECT_EQ(Inputs[0].Extension, QStringLiteral(".mp3"));
  EXPECT_FALSE(Inputs[0].SaveLog);
  EXPECT_TRUE(Inputs[0].CloseWhenDone);
  EXPECT_TRUE(Log.endsWith(QStringLiteral("Done."))) << Log.toStdString();
  EXPECT_TRUE(LogFile.isEmpty());
  EXPECT_EQ(mode->ExitStatus(), 3);
}

// A batch that names nothing to convert says so, on standard error and at the top of the log, and
// ends with 3: a script tells it from a batch that converted its files.
struct TNothingCase {
  const char* Name;
  QStringList Params;  // "OUT" stands for the output folder
  const char* List;    // list.fls, when not null
  const char* Line;    // "WORK" stands for the working folder
};

void PrintTo(const TNothingCase& c, std::ostream* out) { *out << c.Name; }

class BatchNothingToConvertTest : public BatchModeTest, public testing::WithParamInterface<TNothingCase> {};

TEST_P(BatchNothingToConvertTest, SaysSoAndEndsWithItsOwnStatus) {
  const TNothingCase& c = GetParam();
  if (c.List != nullptr) ASSERT_TRUE(testing_support::WriteBytes(Work + QStringLiteral("/list.fls"), c.List));
  QStringList params = c.Params;
  params.replaceInStrings(QStringLiteral("OUT"), Out);
  auto mode = Make(params, true);
  testing::internal::CaptureStderr();
  mode->Start(*Window);
  const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
  const QString line = QString::fromUtf8(c.Line).replace(QStringLiteral("WORK"), Work);
  ASSERT_EQ(Inputs.size(), 1u);
  EXPECT_TRUE(Inputs[0].Rows.empty());
  EXPECT_EQ(Inputs[0].NotAddedLines, QStringList{line});
  EXPECT_EQ(err, line + QLatin1Char('\n'));
  EXPECT_TRUE(Log.startsWith(line + QStringLiteral("\nLoading AV components..."))) << Log.toStdString();
  EXPECT_TRUE(Log.endsWith(QStringLiteral("Done."))) << Log.toStdString();
  EXPECT_TRUE(mode->NotListed().isEmpty());
  EXPECT_EQ(mode->ExitStatus(), 3);
  if (params.last() == QLatin1String("x")) EXPECT_EQ(LogFile, TempPath(QStringLiteral("program/log.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Batches, BatchNothingToConvertTest,
    testing::Values(TNothingCase{"NoInputs",
                                 {"-v", "OUT", "x"},
                                 nullptr,
                                 "No input files (no file is named after the output folder)"},
                    TNothingCase{"NoInputsWithoutX",
                                 {"-a", "OUT"},
                                 nullptr,
                                 "No input files (no file is named after the output folder)"},
                    TNothingCase{"EmptyList",
                                 {"-v", "OUT", "list.fls", "x"},
                                 "",
                                 "No input files (WORK/list.fls names no file)"},
                    TNothingCase{"BlankList",
                                 {"-v", "OUT", "list.fls", "x"},
                                 "\n  \r\n\t\n\n",
                                 "No input files (WORK/list.fls names no file)"}),
    [](const testing::TestParamInfo<TNothingCase>& info) { return std::string(info.param.Name); });

// With "x", a log that cannot be saved anywhere leaves the batch without its record: the status
// says so, 4 where it would have been 0, and a failure's own status otherwise.
struct TLogNotSavedCase {
  const char* Name;
  bool AFileFails;
  int ExitStatus;
};

void PrintTo(const TLogNotSavedCase& c, std::ostream* out) { *out << c.Name; }

class BatchLogNotSavedTest : public BatchModeTest, public testing::WithParamInterface<TLogNotSavedCase> {};

TEST_P(BatchLogNotSavedTest, EndsWithAStatusThatIsNotZero) {
  // Folders below a regular file cannot be made, by root either.
  const QString blocker = TempPath(QStringLiteral("blocker"));
  ASSERT_TRUE(testing_support::WriteBytes(blocker, "a file"));
  AdjustInput = [&blocker](app::TRunInput& input) {
    input.ProgramFolder = blocker + QStringLiteral("/program");
    input.SettingsFolder = blocker + QStringLiteral("/settings");
  };
  if (GetParam().AFileFails)
    Script = [](TScriptedEncoder& encoder) { encoder.FailAddTask.insert(QStringLiteral("b.avi")); };
  auto mode = Make({"-v", Out, "a.avi", "b.avi", "x"}, true);
  testing::internal::CaptureStdout();
  mode->Start(*Window);
  const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(out.endsWith(QStringLiteral("The log could not be saved.\n"))) << out.toStdString();
  EXPECT_TRUE(LogFile.isEmpty());
  EXPECT_EQ(mode->ExitStatus(), GetParam().ExitStatus);
}

INSTANTIATE_TEST_SUITE_P(Runs, BatchLogNotSavedTest,
                         testing::Values(TLogNotSavedCase{"EveryFileConverted", false, 4},
                                         TLogNotSavedCase{"AFileFailed", true, 1}),
                         [](const testing::TestParamInfo<TLogNotSavedCase>& info) {
                           return std::string(info.param.Name);
                         });

// A signal while the inputs are read and looked at (caught since the program's first moment):
// what was looked at is named, no file is converted, the log says "Cancelled" and is saved, and
// the batch ends with 128 + the signal.
struct TEarlySignalCase {
  const char* Name;
  QStringList Params;   // "OUT" stands for the output folder
  bool BeforeTheBatch;  // the signal comes before the batch starts (else: after a.avi is listed)
  QStringList Logged;   // the whole log; "WORK" stands for the working folder
  bool RunWindow;
};

void PrintTo(const TEarlySignalCase& c, std::ostream* out) { *out << c.Name; }

class BatchEarlySignalTest : public BatchModeTest, public testing::WithParamInterface<TEarlySignalCase> {};

TEST_P(BatchEarlySignalTest, EndsTheBatchWithWhatWasNamedAndTheLog) {
  const TEarlySignalCase& c = GetParam();
  const testing_support::TCaughtEndSignals caught;
  ASSERT_TRUE(testing_support::WriteBytes(Work + QStringLiteral("/list.fls"), "notes.txt\na.avi\nb.avi\n"));
  // The adding window as the real one stops: at a signal, before the next name.
  QStringList lookedAt;
  Window->ShowAddingWindow = [this, &lookedAt] {
    for (const QString& path : Window->DropQueue()) {
      if (platform::EndSignalCaught() != 0) break;
      lookedAt << QFileInfo(path).fileName();
      if (path.endsWith(QLatin1String(".avi")))
        AddFile(QFileInfo(path).fileName(), QFileInfo(path).absolutePath(), 1'000'000, 4);
      else
        Window->NotAdded().append({path, QStringLiteral("not a clip")});
      if (path.endsWith(QLatin1String("/a.avi"))) ::raise(SIGTERM);
    }
  };
  QStringList params = c.Params;
  params.replaceInStrings(QStringLiteral("OUT"), Out);
  auto mode = Make(params, true);
  if (c.BeforeTheBatch) ::raise(SIGTERM);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  mode->Start(*Window);
  const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
  const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());

  EXPECT_EQ(mode->ExitStatus(), 128 + SIGTERM);
  EXPECT_EQ(lookedAt, c.BeforeTheBatch ? QStringList() : QStringList({"notes.txt", "a.avi"}))
      << "nothing after the signal";
  EXPECT_FALSE(err.contains(QStringLiteral("Usage"))) << err.toStdString();
  ASSERT_EQ(Inputs.size(), c.RunWindow ? 1u : 0u);
  if (!c.RunWindow) return;
  EXPECT_EQ(Inputs[0].EndSignal, SIGTERM);
  EXPECT_TRUE(Sources.empty()) << "no file is converted";
  const QString logged = c.Logged.join(QLatin1Char('\n')).replace(QStringLiteral("WORK"), Work);
  EXPECT_EQ(LogFile, TempPath(QStringLiteral("program/log.txt")));
  EXPECT_EQ(QString::fromUtf8(testing_support::ReadBytes(LogFile)), logged + QLatin1Char('\n'));
  EXPECT_TRUE(out.startsWith(logged + QLatin1Char('\n'))) << out.toStdString();
  // The window, closed at once, lays out only what follows the names.
  QStringList shown = c.Logged;
  shown.removeIf([](const QString& line) { return line.startsWith(QLatin1String("Not added: ")); });
  EXPECT_EQ(Log, shown.join(QLatin1Char('\n')));
  for (const QString& line : c.Logged)
    if (line.startsWith(QLatin1String("Not added: ")))
      EXPECT_TRUE(err.contains(QString(line).replace(QStringLiteral("WORK"), Work))) << err.toStdString();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Signals, BatchEarlySignalTest, testing::Values(
    TEarlySignalCase{"WhileTheListIsLookedAt", {"-v", "OUT", "list.fls", "x"}, false,
                     {"Not added: WORK/notes.txt (not a clip)",
                      "Cancelled: the program was asked to end (SIGTERM)!", "Done."}, true},
    TEarlySignalCase{"WhileTheParametersAreLookedAt", {"-a", "OUT", "notes.txt", "gone.avi", "a.avi", "b.avi", "x"}, false,
                     {"Not added: WORK/gone.avi (no such file)", "Not added: WORK/notes.txt (not a clip)",
                      "Cancelled: the program was asked to end (SIGTERM)!", "", "Done."}, true},
    TEarlySignalCase{"BeforeTheListIsRead", {"-v", "OUT", "list.fls", "x"}, true,
                     {"Cancelled: the program was asked to end (SIGTERM)!", "Done."}, true},
    TEarlySignalCase{"AnUnknownAction", {"-q", "OUT", "list.fls", "x"}, false, {}, false}),
    [](const testing::TestParamInfo<TEarlySignalCase>& info) { return std::string(info.param.Name); });
// clang-format on

TEST_F(BatchModeTest, AnUnknownActionListsTheFilesAndEndsOnlyWhenNobodyWatches) {
  for (bool unattended : {true, false}) {
    SCOPED_TRACE(unattended);
    Window = std::make_unique<app::Tfrm_Main>();
    FakeAdding();
    Inputs.clear();
    auto mode = Make({"-q", Out, "a.avi"}, unattended);
    mode->Start(*Window);
    EXPECT_TRUE(Inputs.empty());
    EXPECT_EQ(Window->RowCount(), 1);
    EXPECT_EQ(mode->ExitStatus(), unattended ? 2 : -1);
  }
}

// With somebody watching, a Stop keeps the program (and the window) open and saves no log; the
// runs that follow are interactive ones.
TEST_F(BatchModeTest, AUserStopWithXNeitherSavesTheLogNorEndsTheProgram) {
  Script = [this](TScriptedEncoder& encoder) {
    encoder.RunUntilStopped.insert(QStringLiteral("a.avi"));
    encoder.OnStarted = [this](const QString&) {
      QTimer::singleShot(0, Window.get(), [this] {
        RunWindow->findChild<QPushButton*>(QStringLiteral("btn_Stop"))->click();
        CloseRunWindowWhenFinished();
      });
    };
  };
  auto mode = Make({"-v", Out, "a.avi", "x"}, false);
  mode->Start(*Window);
  ASSERT_EQ(Inputs.size(), 1u);
  EXPECT_TRUE(Inputs[0].SaveLog);
  EXPECT_TRUE(Inputs[0].CloseWhenDone);
  EXPECT_TRUE(Log.contains(QStringLiteral("Cancelled by user!"))) << Log.toStdString();
  EXPECT_TRUE(LogFile.isEmpty());
  EXPECT_EQ(mode->ExitStatus(), -1);
  EXPECT_FALSE(mode->RunSession().SaveLog);
  EXPECT_FALSE(mode->RunSession().CloseWhenDone);
  EXPECT_FALSE(mode->RunSession().EchoLog);
}

// Every batch that leaves the program running hands an interactive session to the runs that follow,
// whichever way it ended: they neither echo their log, save it, close by themselves nor name again
// what the batch left out.
TEST_F(BatchModeTest, ABatchThatLeavesTheProgramRunningLeavesNothingToLaterRuns) {
  ASSERT_TRUE(QDir().mkpath(Work + QStringLiteral("/sub")));
  struct TCase {
    const char* Name;
    QStringList Params;
    int BatchRuns;
  };
  const TCase cases[] = {
      {"converted, without x", {"-v", Out, "a.avi", "sub"}, 1},
      {"extracted, without x", {"-a", Out, "sub", "b.avi"}, 1},
      {"unknown action", {"-q", Out, "a.avi", "sub", "x"}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Window = std::make_unique<app::Tfrm_Main>();
    FakeAdding();
    Inputs.clear();
    auto mode = Make(c.Params, false);
    CloseRunWindowWhenFinished();
    mode->Start(*Window);
    ASSERT_EQ(mode->ExitStatus(), -1);
    ASSERT_EQ(static_cast<int>(Inputs.size()), c.BatchRuns);
    if (c.BatchRuns > 0) {
      EXPECT_EQ(Inputs[0].NotAddedLines, QStringList{"Not added: " + Work + "/sub (is a folder)"});
      EXPECT_TRUE(Inputs[0].EchoLog);
    }

    // The user converts the list again into a folder of the Location tab.
    Window->SetCommandLine(app::TCommandLine());
    Window->findChild<QRadioButton*>(QStringLiteral("chk_Path"))->click();
    Window->findChild<QLineEdit*>(QStringLiteral("txt_Path"))->setText(Out);
    CloseRunWindowWhenFinished();
    Window->btn_ConvertClick();
    ASSERT_EQ(static_cast<int>(Inputs.size()), c.BatchRuns + 1);
    const app::TRunInput& later = Inputs.back();
    EXPECT_EQ(later.Rows.size(), 1u);
    EXPECT_FALSE(later.EchoLog);
    EXPECT_FALSE(later.SaveLog);
    EXPECT_FALSE(later.CloseWhenDone);
    EXPECT_TRUE(later.NotAddedLines.isEmpty()) << later.NotAddedLines.join('\n').toStdString();
    EXPECT_FALSE(Log.contains(QStringLiteral("Not added"))) << Log.toStdString();
  }
}

// Nobody sees an unattended batch's windows, so they start their work without waiting to be
// painted; with somebody watching they keep their waits (100 ms each). The batch runs as the
// program starts it: showing the main window starts it through tmr_Param, and each window reads
// its waits where it is built.
class BatchPaintWaitsTest : public BatchModeTest, public testing::WithParamInterface<bool> {};

TEST_P(BatchPaintWaitsTest, OnlyAnUnattendedBatchSkipsThem) {
  const bool unattended = GetParam();
  const int wait = unattended ? 0 : 100;
  int scanWait = -1;
  int startWait = -1;
  int nextFileWait = -1;
  // The adding window as the main window opens it, before the scripted listing.
  Window->ShowAddingWindow = [this, &scanWait, listFiles = Window->ShowAddingWindow] {
    const app::Tfrm_Adding adding(*Window);
    scanWait = adding.findChild<QTimer*>(QStringLiteral("Timer1"))->interval();
    listFiles();
  };
  Script = [&](TScriptedEncoder& encoder) {
    encoder.OnStarted = [&](const QString&) {
      startWait = RunWindow->findChild<QTimer*>(QStringLiteral("tmr_Start"))->interval();
      nextFileWait = RunWindow->findChild<QTimer*>(QStringLiteral("tmr_Process"))->interval();
    };
  };
  auto mode = Make({"-v", Out, "a.avi", "x"}, unattended);
  Window->show();
  // With "x" the batch ends either way once the list is done.
  ASSERT_TRUE(QTest::qWaitFor([&] { return mode->ExitStatus() >= 0; }));
  EXPECT_EQ(mode->ExitStatus(), 0);
  ASSERT_EQ(Inputs.size(), 1u);
  EXPECT_EQ(Sources, (std::vector<QString>{Work + "/a.avi"}));
  EXPECT_EQ(Window->findChild<QTimer*>(QStringLiteral("tmr_Param"))->interval(), wait);
  EXPECT_EQ(scanWait, wait);
  EXPECT_EQ(startWait, wait);
  EXPECT_EQ(nextFileWait, wait);

  // A program started without a batch keeps them.
  app::Tfrm_Main interactive;
  EXPECT_EQ(app::MakeRunInput(interactive, true, Out, app::TRunSession()).Delays.Ms(100), 100);
  EXPECT_EQ(app::Tfrm_Adding(interactive).findChild<QTimer*>(QStringLiteral("Timer1"))->interval(), 100);
}

INSTANTIATE_TEST_SUITE_P(Watched, BatchPaintWaitsTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Unattended") : std::string("Attended");
                         });

TEST_F(BatchModeTest, ABatchNeverWritesTheSettings) {
  auto mode = Make({"-v", Out, "a.avi"}, false);
  Window->close();
  EXPECT_FALSE(QFile::exists(SettingsFile()));
  Window->SetCommandLine(app::TCommandLine());
  Window->close();
  EXPECT_TRUE(QFile::exists(SettingsFile()));
}

}  // namespace

namespace {

// A .fls that cannot be read is named as every left-out input is ("Not added:" and its reason); one
// that is no list of files is named "Not read:" with the reason; nothing of either is queued, and
// the batch ends with 1.
enum class TListKind { Missing, Pipe, Nul, Huge };
struct TListCase {
  const char* Name;
  TListKind Kind;
  QString Line;  // WORK stands for the working folder
};

void PrintTo(const TListCase& c, std::ostream* out) { *out << c.Name; }

class BatchListTest : public BatchModeTest, public testing::WithParamInterface<TListCase> {};

TEST_P(BatchListTest, AListThatIsNoListIsNamedWithItsReason) {
  const QString list = Work + QStringLiteral("/list.fls");
  const QByteArray bytes = QFile::encodeName(list);
  switch (GetParam().Kind) {
    case TListKind::Missing:
      break;
    case TListKind::Pipe:
      ASSERT_EQ(::mkfifo(bytes.constData(), 0600), 0);
      break;
    case TListKind::Nul:
      ASSERT_TRUE(testing_support::WriteBytes(list, QByteArray("a.avi\n\0b.avi\n", 13)));
      break;
    case TListKind::Huge:
      ASSERT_TRUE(testing_support::WriteBytes(list, "a.avi\n"));
      ASSERT_EQ(::truncate(bytes.constData(), qint64(3) << 30), 0);
      break;
  }
  auto mode = Make({"-v", Out, "list.fls", "x"}, true);
  mode->Start(*Window);
  ASSERT_EQ(Inputs.size(), 1u);
  const QString line = QString(GetParam().Line).replace(QStringLiteral("WORK"), Work);
  EXPECT_EQ(Inputs[0].NotAddedLines, QStringList{line});
  EXPECT_TRUE(Inputs[0].Rows.empty());
  EXPECT_TRUE(Log.startsWith(line + QStringLiteral("\nLoading AV components..."))) << Log.toStdString();
  EXPECT_EQ(mode->NotListed(), QStringList{list});
  EXPECT_EQ(mode->ExitStatus(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, BatchListTest,
    testing::Values(TListCase{"Missing", TListKind::Missing, "Not added: WORK/list.fls (no such file)"},
                    TListCase{"Pipe", TListKind::Pipe,
                              "Not added: WORK/list.fls (not a regular file (a pipe or socket))"},
                    TListCase{"NulBytes", TListKind::Nul,
                              "Not read: WORK/list.fls (not a list of files: it holds NUL bytes, which no path has)"},
                    TListCase{"LargerThanAnyList", TListKind::Huge,
                              "Not read: WORK/list.fls (not a list of files: larger than 64 MiB)"}),
    [](const testing::TestParamInfo<TListCase>& info) { return std::string(info.param.Name); });

}  // namespace
