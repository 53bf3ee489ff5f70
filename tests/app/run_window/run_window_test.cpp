#include "app/run_window/run_window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLockFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <algorithm>
#include <csignal>
#include <cstring>

#include "app/main_window/main_window_fixture.h"  // the application object, made once
#include "app/run_window/fake_run_media.h"
#include "app/run_window/output_file.h"
#include "app/run_window/run_format.h"
#include "app/settings/temp_folder.h"
#include "components/recording_taskbar_backend.h"
#include "components/taskbar_mgr.h"
#include "platform/file_names.h"
#include "platform/recording_prompter.h"

namespace {

using app::TRunInput;
using app::TRunResult;
using app::TRunWindow;
using testing_support::TDelivery;
using testing_support::TFakeDecoder;
using testing_support::TFakeOutcome;
using testing_support::TRecordingPrompter;
using testing_support::TScriptedEncoder;

// Foreground colours that ColorOf compares against exactly: red for errors, skips and
// cancellations, green for "Success!", and blue for the closing "Done.".
const QColor KRed(255, 0, 0);
const QColor KGreen(0, 128, 0);
const QColor KBlue(0, 0, 255);
// The option string the window is given. ConvertedSection expects it verbatim after "Parameters ",
// and its trailing space is part of that match.
const QString KOptions = QStringLiteral("-b:a 32k -c:a libmp3lame -c:v mpeg4 -sn ");

// The files the encoder writes are the outputs' temporary twins: under the output's own name, each
// in a hidden folder of its own beside its output, named by eight random letters and digits.
::testing::AssertionResult AreTemporariesOf(const std::vector<QString>& names,
                                            const std::vector<QString>& outputs) {
  // Sizes are compared first so that index i below is valid in both vectors. A count mismatch is
  // reported as its own failure rather than as a bad name.
  if (names.size() != outputs.size())
    return ::testing::AssertionFailure() << names.size() << " names for " << outputs.size() << " outputs";
  for (size_t i = 0; i < names.size(); ++i) {
    const QFileInfo output(outputs[i]);
    // Builds an anchored pattern for one output: its folder, "/.", eight letters or digits, "/"
    // and the output's file name. Escaping keeps dots in the path literal. For /t/out/clip1.avi,
    // the name /t/out/.Ab3dE9xZ/clip1.avi matches and /t/out/clip1.avi does not.
    const QRegularExpression twin(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(output.path() + QStringLiteral("/.")) + QStringLiteral("[A-Za-z0-9]{8}") +
        QRegularExpression::escape(QLatin1Char('/') + output.fileName())));
    if (!twin.match(names[i]).hasMatch())
      return ::testing::AssertionFailure()
             << names[i].toStdString() << " is not a temporary name of " << outputs[i].toStdString();
  }
  return ::testing::AssertionSuccess();
}

// An unreadable or missing file reads as an empty array. A check that expects content therefore
// fails instead of throwing, and a missing file cannot pass as one with bytes.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every name in folder: files, folders and links, hidden ones too.
QStringList Entries(const QString& folder) {
  // Lists the entries in the QDir's default order, by name ignoring case, which the expected lists
  // in the tests follow. Hidden and system entries are included so that a leftover temporary
  // folder or link shows up.
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Selects which window class Make builds: Tfrm_Video or Tfrm_Audio.
enum class TMode { Video, Audio };

// Fixture shared by the window tests. Each test gets its own temporary folder, an output folder
// path under it, a recording prompter and the window with its two fakes.
class RunWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes sure the application object exists before any widget is created.
    testing_support::App();
    FTemp = std::make_unique<QTemporaryDir>(testing_support::MakeTempFolder("run_window"));
    ASSERT_TRUE(FTemp->isValid());
    // OutFolder ends with a slash so tests can append names directly, as in OutFolder +
    // "clip1.avi". The folder itself is not made here: the run makes it, or Source("out/...")
    // makes it when a test needs a file there first.
    OutFolder = FTemp->filePath(QStringLiteral("out")) + QLatin1Char('/');
  }

  /// A source file under the test's folder (folders made as needed).
  QString Source(const QString& relativePath) {
    // The relative path is resolved under the test's temporary folder. Missing parent folders are
    // made first so that nested sources such as "a/clip1.mp4" can be written.
    const QString path = FTemp->filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Every source holds the same fixed bytes. Tests that check an output or source is untouched
    // compare against exactly this text.
    file.write("not really media");
    return path;
  }

  // One row per source, named by its file name. The options, the ".avi" extension, the output
  // folder and a program folder under the test's folder are filled in, and tests change fields
  // before passing the input to Make.
  TRunInput Input(const QStringList& sources) {
    TRunInput input;
    for (const QString& path : sources) input.Rows.push_back({QFileInfo(path).fileName(), path});
    input.OptionString = KOptions;
    input.Extension = QStringLiteral(".avi");
    input.OutputFolder = OutFolder;
    input.ProgramFolder = FTemp->filePath(QStringLiteral("program"));
    return input;
  }

  /// Creates the window over fresh fakes; Encoder and Decoder point at them while it lives.
  void Make(TRunInput input, TMode mode = TMode::Video) {
    // The window takes ownership of both fakes. The raw pointers kept in Encoder and Decoder stay
    // valid only while Window holds them, and a second Make destroys the previous window together
    // with its fakes.
    auto encoder = std::make_unique<TScriptedEncoder>();
    auto decoder = std::make_unique<TFakeDecoder>();
    Encoder = encoder.get();
    Decoder = decoder.get();
    // The mode chooses the concrete window class. The input is moved in, so later changes to a
    // copy the test kept do not reach the window.
    if (mode == TMode::Video)
      Window = std::make_unique<app::Tfrm_Video>(std::move(input), std::move(encoder), std::move(decoder));
    else
      Window = std::make_unique<app::Tfrm_Audio>(std::move(input), std::move(encoder), std::move(decoder));
  }

  /// Pumps the event loop until done() holds; false after 30 s (a hang, not a slow run).
  static bool PumpUntil(const std::function<bool()>& done) {
    // Waits in 5 ms steps, letting queued events and timers run between checks. done() is
    // evaluated once more at the end, so a condition met on the last step still reports true.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 30000) QTest::qWait(5);
    return done();
  }

  void Run() {
    // Showing the window starts the run. On a timeout the whole log is printed, so a hang shows
    // how far the run got.
    Window->show();
    ASSERT_TRUE(PumpUntil([this] { return Window->Finished(); }))
        << Lines().join(QLatin1Char('\n')).toStdString();
  }

  template <class T>
  T* Child(const char* name) const {
    // Finds a child widget by object name. A missing or renamed child gives null, and helpers such
    // as Lines would then dereference it.
    return Window->findChild<T*>(QLatin1String(name));
  }

  // The whole log as plain text split on newlines. Empty lines stay as empty strings, which is
  // what Section uses to tell one file's section from the next.
  QStringList Lines() const { return Child<QTextEdit>("log_Main")->toPlainText().split(QLatin1Char('\n')); }

  /// The lines of file #n: from its "File #n" line up to the empty line that opens the next file
  /// or the end of the list.
  QStringList Section(int n) const {
    const QStringList lines = Lines();
    // Example: for {"Loading AV components...", "Success!", "", "File #1", path, ..., "Success!",
    // "", "File #2"}, from is 3, and to stops at the empty line before "File #2". The section is
    // then mid(3, to - 3).
    const int from = lines.indexOf(QStringLiteral("File #%1").arg(n));
    // An absent header gives an empty list, so a comparison against an expected section fails
    // instead of reading out of range.
    if (from < 0) return {};
    int to = from + 1;
    while (to < lines.size() && !lines[to].isEmpty()) ++to;
    return lines.mid(from, to - from);
  }

  QColor ColorOf(const QString& line) const {
    const QStringList lines = Lines();
    // The last line with this text is taken. For "Success!" that is the final file's line rather
    // than the libraries' line at the top of the log.
    const int index = lines.lastIndexOf(line);
    if (index < 0) return {};
    // Each plain-text line is one block of the document, so the line index doubles as the block
    // number. The colour of the block's first fragment is returned.
    const QTextBlock block = Child<QTextEdit>("log_Main")->document()->findBlockByNumber(index);
    return block.begin().fragment().charFormat().foreground().color();
  }

  /// The log of one file converted without trouble.
  QStringList ConvertedSection(int n, const QString& source, const QString& output) const {
    return {QStringLiteral("File #%1").arg(n),
            source,
            QStringLiteral("Loading file... OK"),
            QStringLiteral("Adding task... OK"),
            QStringLiteral("Parameters ") + KOptions,
            QStringLiteral("Applying parameters... OK"),
            QStringLiteral("Processing file..."),
            output,
            QStringLiteral("Success!")};
  }

  // Owns the temporary folder, which is removed with everything in it when the fixture is
  // destroyed.
  std::unique_ptr<QTemporaryDir> FTemp;
  QString OutFolder;
  TRecordingPrompter Prompter;
  // Non-owning pointers into the window's fakes, reset by each Make.
  TScriptedEncoder* Encoder = nullptr;
  TFakeDecoder* Decoder = nullptr;
  std::unique_ptr<TRunWindow> Window;
};

// --- moving on: once per file, however the two terminate events arrive ---

std::string DeliveryName(TDelivery delivery) {
  switch (delivery) {
    case TDelivery::InsideStart:
      return "InsideStart";
    case TDelivery::Queued:
      return "Queued";
    case TDelivery::Spread:
      return "Spread";
  }
  return "?";
}

// Runs one body once per way the fake encoder reports its terminate events.
class RunWindowDeliveryTest : public RunWindowTest, public ::testing::WithParamInterface<TDelivery> {};

TEST_P(RunWindowDeliveryTest, ConvertsEveryFileOnceAndLogsEachStep) {
  const QStringList sources = {Source("a/clip1.mp4"), Source("a/clip2.mkv"), Source("b/clip3.mov")};
  Make(Input(sources));
  // The delivery must be chosen before Run, since the first file starts as soon as the window is
  // shown.
  Encoder->Delivery = GetParam();
  Run();

  // The fake counts each time the next file is set up while a run is still going. Any value above
  // zero means the window moved on twice or too early.
  EXPECT_EQ(Encoder->Violations, 0) << "the next file was set up while a run was still going";
  // Each source reaches the encoder exactly once, in the order of the rows.
  EXPECT_EQ(Encoder->Sources, std::vector<QString>(sources.begin(), sources.end()));
  const std::vector<QString> outputs = {OutFolder + "clip1.avi", OutFolder + "clip2.avi",
                                        OutFolder + "clip3.avi"};
  // The encoder writes beside each output into a temporary file, which becomes the output. It is
  // given a name that reaches the file through its folder held open, not through the output's.
  EXPECT_TRUE(AreTemporariesOf(Encoder->Opened, outputs));
  for (size_t i = 0; i < outputs.size(); ++i) {
    // The fake writes "partial converted " followed by the source path, so each output's content
    // shows which source it came from.
    EXPECT_EQ(ReadAll(outputs[i]), "partial converted " + sources[int(i)].toUtf8()) << outputs[i].toStdString();
    // Once its file has become the output, each temporary's hidden folder is gone.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(Encoder->Opened[i]).path())) << "its folder is removed";
    // The name the encoder writes to goes through a descriptor of the held folder, as
    // /proc/self/fd/<number>/<output name>. Renaming the folder therefore cannot redirect the
    // write.
    const QRegularExpression held(
        QRegularExpression::anchoredPattern(QStringLiteral("/proc/self/fd/[0-9]+/") +
                                            QRegularExpression::escape(QFileInfo(outputs[i]).fileName())));
    EXPECT_TRUE(held.match(Encoder->Outputs[i]).hasMatch()) << Encoder->Outputs[i].toStdString();
  }
  // Exactly the three outputs remain, with no hidden folder or partial file.
  EXPECT_EQ(Entries(OutFolder), (QStringList{"clip1.avi", "clip2.avi", "clip3.avi"}));
  EXPECT_EQ(Encoder->Options, std::vector<QString>(3, KOptions));

  // The log is the libraries' header pair, then for each file an empty line and its section, then
  // an empty line and "Done.". That makes 2 + 3 × 10 + 2 = 34 lines in all.
  QStringList expected = {QStringLiteral("Loading AV components..."), QStringLiteral("Success!")};
  for (int i = 0; i < 3; ++i)
    expected += QStringList{QString()} + ConvertedSection(i + 1, sources[i], outputs[i]);
  expected += {QString(), QStringLiteral("Done.")};
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(ColorOf(QStringLiteral("Success!")), KGreen);
  EXPECT_EQ(ColorOf(QStringLiteral("Done.")), KBlue);

  // The title keeps the last file's count, [3/3], after the run ends.
  EXPECT_EQ(Window->windowTitle(), QStringLiteral("Saving... [3/3]"));
  EXPECT_EQ(Window->Result(), TRunResult::AllConverted);
  EXPECT_EQ(app::ExitCode(Window->Result()), 0);
  EXPECT_TRUE(Child<QPushButton>("btn_Close")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>("btn_Stop")->isEnabled());
  EXPECT_EQ(Child<QLabel>("lbl_File")->text(), QStringLiteral("Done."));
  // One beep entry, false, for the end of a run without failures. The failure, stop and
  // missing-library tests show which cases add true entries.
  EXPECT_EQ(Prompter.Beeps, std::vector<bool>{false});
}

// The name lambda turns each delivery into the instance's suffix, for example
// RunWindowDeliveryTest.ConvertsEveryFileOnceAndLogsEachStep/Queued.
INSTANTIATE_TEST_SUITE_P(Deliveries, RunWindowDeliveryTest,
                         ::testing::Values(TDelivery::InsideStart, TDelivery::Queued, TDelivery::Spread),
                         [](const auto& info) { return DeliveryName(info.param); });

// --- failures: logged in red with the reason, never "Success!", and the run goes on ---

enum class TFailure { MissingSource, SourceBecameAFolder, LoadFile, AddTask, SetOutput, Exception, Unfinished };
// One failure row: its test name, how the first of two files is made to fail, and the exact red
// line expected in that file's section.
struct TFailureCase {
  const char* Name;
  TFailure Failure;
  const char* RedLine;
};

// gtest prints the row by this name instead of dumping the struct's bytes in failure messages.
void PrintTo(const TFailureCase& c, std::ostream* out) { *out << c.Name; }

class RunWindowFailureTest : public RunWindowTest, public ::testing::WithParamInterface<TFailureCase> {};

// In every failure case the first file fails and the second must still convert normally, so a
// failure never ends the run.
TEST_P(RunWindowFailureTest, LogsTheReasonAndGoesOn) {
  const QStringList sources = {Source("clip1.mp4"), Source("clip2.mp4")};
  Make(Input(sources));
  switch (GetParam().Failure) {
    case TFailure::MissingSource:
      // The source is removed after Make but before Run, so it is missing only when the window
      // reaches it.
      QFile::remove(sources[0]);
      break;
    case TFailure::SourceBecameAFolder:
      // A folder takes the source's name. The expected reason, "is a folder", differs from the
      // missing-file one.
      QFile::remove(sources[0]);
      ASSERT_TRUE(QDir().mkpath(sources[0]));
      break;
    case TFailure::LoadFile:
      // The fakes fail only for a source whose file name is in the set, so the second file is
      // untouched.
      Decoder->FailLoad.insert("clip1.mp4");
      break;
    case TFailure::AddTask:
      Encoder->FailAddTask.insert("clip1.mp4");
      break;
    case TFailure::SetOutput:
      Encoder->FailSetOutput.insert("clip1.mp4");
      break;
    case TFailure::Exception:
      // Two scripted endings for clip1.mp4: one carries a message that becomes the red line, and
      // the other carries none. For the latter the window logs that the conversion ended before
      // the end of the file.
      Encoder->Outcomes["clip1.mp4"] = {false, true, "Error while encoding"};
      break;
    case TFailure::Unfinished:
      Encoder->Outcomes["clip1.mp4"] = {false, false, QString()};
      break;
  }
  Run();

  // Every file has its section, with its path and the reason it failed in red.
  const QStringList first = Section(1);
  // At least the header and the path must be there before first[1] is read.
  ASSERT_GE(first.size(), 2) << Lines().join('|').toStdString();
  EXPECT_EQ(first[1], sources[0]);
  EXPECT_TRUE(first.contains(QString::fromUtf8(GetParam().RedLine))) << first.join('|').toStdString();
  EXPECT_EQ(ColorOf(QString::fromUtf8(GetParam().RedLine)), KRed);
  EXPECT_FALSE(first.contains(QStringLiteral("Success!")));
  // The failing file does not disturb the next one: the second section is the plain nine-line
  // form.
  EXPECT_EQ(Section(2), ConvertedSection(2, sources[1], OutFolder + "clip2.avi"));
  EXPECT_EQ(Window->Result(), TRunResult::NotAllConverted);
  EXPECT_EQ(app::ExitCode(Window->Result()), 1);
  EXPECT_EQ(Encoder->Violations, 0);
  // When applying parameters fails after the task was added, the window removes that task,
  // recorded by the fake as "RemoveTask 0".
  if (GetParam().Failure == TFailure::SetOutput) {
    EXPECT_NE(std::find(Encoder->Calls.begin(), Encoder->Calls.end(), "RemoveTask 0"), Encoder->Calls.end());
  }
  // Failures in a step before the encoder runs add one true beep. A failure reported by the
  // encoder's own ending adds none.
  const bool stepFailed = GetParam().Failure == TFailure::MissingSource ||
                          GetParam().Failure == TFailure::SourceBecameAFolder ||
                          GetParam().Failure == TFailure::LoadFile ||
                          GetParam().Failure == TFailure::AddTask ||
                          GetParam().Failure == TFailure::SetOutput;
  EXPECT_EQ(std::count(Prompter.Beeps.begin(), Prompter.Beeps.end(), true), stepFailed ? 1 : 0);
}

// Each row pairs a way to fail with the exact red text, so the tests also fix the wording of each
// message.
INSTANTIATE_TEST_SUITE_P(
    Steps, RunWindowFailureTest,
    ::testing::Values(TFailureCase{"MissingSource", TFailure::MissingSource,
                                   "Error! The source cannot be read (no such file)."},
                      TFailureCase{"SourceBecameAFolder", TFailure::SourceBecameAFolder,
                                   "Error! The source cannot be read (is a folder)."},
                      TFailureCase{"LoadFile", TFailure::LoadFile,
                                   "Loading file... Error! Invalid data found when processing input"},
                      TFailureCase{"AddTask", TFailure::AddTask, "Adding task... Error! cannot open"},
                      TFailureCase{"SetOutput", TFailure::SetOutput,
                                   "Applying parameters... Error! bad option"},
                      TFailureCase{"Exception", TFailure::Exception, "Error while encoding"},
                      TFailureCase{"Unfinished", TFailure::Unfinished,
                                   "Error! The conversion ended before the end of the file."}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- the user stops ---

class RunWindowStopTest : public RunWindowTest, public ::testing::WithParamInterface<TMode> {};

// Stop pressed during the first file ends the run. The second file is never started and no file
// reports "Success!".
TEST_P(RunWindowStopTest, CancelsThenDoneWithoutSuccessOrNextFile) {
  const QStringList sources = {Source("clip1.mp4"), Source("clip2.mp4")};
  Make(Input(sources), GetParam());
  // This file's fake conversion keeps going until Stop is called, so the click lands while it is
  // running.
  Encoder->RunUntilStopped.insert("clip1.mp4");
  Encoder->OnStarted = [this](const QString&) {
    // The click is posted to the event loop with a zero timer, so it happens after the encoder's
    // start has returned rather than inside the fake's callback.
    QTimer::singleShot(0, Window.get(), [this] { Child<QPushButton>("btn_Stop")->click(); });
  };
  Run();

  QStringList tail = {QStringLiteral("Cancelled by user!"), QStringLiteral("Done.")};
  // The audio window logs an empty line between the cancellation and "Done."; the video window
  // does not.
  if (GetParam() == TMode::Audio) tail.insert(1, QString());
  const QStringList lines = Lines();
  EXPECT_EQ(lines.mid(lines.size() - tail.size()), tail);
  // The only "Success!" left is the one after "Loading AV components...".
  EXPECT_EQ(lines.count(QStringLiteral("Success!")), 1) << "only the libraries' one";
  EXPECT_EQ(ColorOf(QStringLiteral("Cancelled by user!")), KRed);
  EXPECT_EQ(Encoder->Sources.size(), 1u);
  // The fake records "Stop wait" when the window stops it and waits for it to end.
  EXPECT_NE(std::find(Encoder->Calls.begin(), Encoder->Calls.end(), "Stop wait"), Encoder->Calls.end());
  EXPECT_EQ(Window->Result(), TRunResult::NotAllConverted);
  EXPECT_TRUE(Child<QPushButton>("btn_Close")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>("btn_Stop")->isEnabled());
  // A stop adds a true beep and then the end-of-run false one.
  EXPECT_EQ(Prompter.Beeps, (std::vector<bool>{true, false}));
}

INSTANTIATE_TEST_SUITE_P(Modes, RunWindowStopTest, ::testing::Values(TMode::Video, TMode::Audio),
                         [](const auto& info) {
                           return std::string(info.param == TMode::Video ? "Video" : "Audio");
                         });

// --- the encoder refuses a call that has no result of its own: the reason reaches the log ---

enum class TRefusal { ClearTasks, RemoveTask, Stop };
// One refusal row: which encoder call fails, and the red line that must carry its reason.
struct TRefusalCase {
  const char* Name;
  TRefusal Refusal;
  const char* RedLine;
};

void PrintTo(const TRefusalCase& c, std::ostream* out) { *out << c.Name; }

class RunWindowRefusalTest : public RunWindowTest, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(RunWindowRefusalTest, LogsTheReasonInRed) {
  const QStringList sources = {Source("clip1.mp4"), Source("clip2.mp4")};
  Make(Input(sources));
  switch (GetParam().Refusal) {
    case TRefusal::ClearTasks:
      // Clearing tasks is refused with this reason. The log must show it after "Clearing
      // tasks...".
      Encoder->FailClearTasks = QStringLiteral("Cannot ClearTasks while working.");
      break;
    case TRefusal::RemoveTask:
      // RemoveTask is only called after a failed SetOutput, so both failures are scripted to reach
      // it.
      Encoder->FailSetOutput.insert("clip1.mp4");
      Encoder->FailRemoveTask = QStringLiteral("Cannot RemoveTask while working.");
      break;
    case TRefusal::Stop:
      // Same stop set-up as the stop test, but the fake's Stop reports a failure.
      Encoder->RunUntilStopped.insert("clip1.mp4");
      Encoder->FailStop = QStringLiteral("stop failed");
      Encoder->OnStarted = [this](const QString&) {
        QTimer::singleShot(0, Window.get(), [this] { Child<QPushButton>("btn_Stop")->click(); });
      };
      break;
  }
  Run();

  const QString red = QString::fromUtf8(GetParam().RedLine);
  EXPECT_TRUE(Lines().contains(red)) << Lines().join('|').toStdString();
  EXPECT_EQ(ColorOf(red), KRed);
  // Even with a refused call the log still ends with "Done." and Close is enabled.
  EXPECT_EQ(Lines().last(), QStringLiteral("Done."));
  EXPECT_TRUE(Child<QPushButton>("btn_Close")->isEnabled()) << "the run still comes to its end";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RunWindowRefusalTest,
    ::testing::Values(
        TRefusalCase{"ClearTasks", TRefusal::ClearTasks, "Clearing tasks... Error! Cannot ClearTasks while working."},
        TRefusalCase{"RemoveTask", TRefusal::RemoveTask, "Removing task... Error! Cannot RemoveTask while working."},
        TRefusalCase{"Stop", TRefusal::Stop, "Stopping... Error! stop failed"}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- existing outputs ---

class RunWindowOverwriteTest : public RunWindowTest, public ::testing::WithParamInterface<bool> {};

// An output that already exists is asked about once. Yes converts over it, and No skips that file
// only.
TEST_P(RunWindowOverwriteTest, AsksAndSkipsOnNo) {
  const QStringList sources = {Source("clip1.mp4"), Source("clip2.mp4")};
  const QString existing = OutFolder + "clip1.avi";
  // Making this file also makes the output folder, ahead of the run.
  Source("out/clip1.avi");
  Make(Input(sources));
  // The prompter answers in turn from this list. One answer covers the one question expected.
  Prompter.Answers = {GetParam()};
  Run();

  ASSERT_EQ(Prompter.Questions.size(), 1u);
  EXPECT_EQ(Prompter.Questions[0].Caption, QStringLiteral("Warning"));
  EXPECT_EQ(Prompter.Questions[0].Icon, platform::TPromptIcon::Warning);
  // The question names the full output path. The two carriage returns separate the paragraphs in
  // the prompt's text.
  EXPECT_EQ(Prompter.Questions[0].Text, QStringLiteral("File \"") + existing +
                                            QStringLiteral("\" already exists!\r\rOverwrite existing file?"));
  if (GetParam()) {
    EXPECT_EQ(Section(1), ConvertedSection(1, sources[0], existing));
    EXPECT_EQ(Window->Result(), TRunResult::AllConverted);
  } else {
    // After No the section holds just the header, the path and a red "Skipped!". The encoder never
    // sees the first source.
    EXPECT_EQ(Section(1), (QStringList{"File #1", sources[0], "Skipped!"}));
    EXPECT_EQ(ColorOf(QStringLiteral("Skipped!")), KRed);
    EXPECT_EQ(Encoder->Sources, std::vector<QString>{sources[1]});
    EXPECT_EQ(Window->Result(), TRunResult::NotAllConverted);
  }
  EXPECT_EQ(Section(2), ConvertedSection(2, sources[1], OutFolder + "clip2.avi"));
}

INSTANTIATE_TEST_SUITE_P(Answers, RunWindowOverwriteTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Yes" : "No"); });

// --- an output that is the source itself ---

enum class TSameFile { FolderOfTheSource, SymlinkToTheFolder, HardLink };

// Gives each way of aliasing the output onto the source a readable test name.
std::string SameFileName(TSameFile way) {
  switch (way) {
    case TSameFile::FolderOfTheSource:
      return "FolderOfTheSource";
    case TSameFile::SymlinkToTheFolder:
      return "SymlinkToTheFolder";
    case TSameFile::HardLink:
      return "HardLink";
  }
  return "?";
}

class RunWindowSameFileTest : public RunWindowTest, public ::testing::WithParamInterface<TSameFile> {};

// The first source is a/movie.avi, and with ".avi" as the extension its output name is movie.avi.
// Each case makes that output the source's own file by another route, and the file must be skipped
// without a question.
TEST_P(RunWindowSameFileTest, RefusesToConvertOntoTheSource) {
  const QString source = Source("a/movie.avi");
  const QString second = Source("b/clip2.mp4");
  TRunInput input = Input({source, second});
  switch (GetParam()) {
    case TSameFile::FolderOfTheSource:
      // An empty output folder means the first source's folder, a/, so the output is the source
      // itself.
      input.OutputFolder.clear();
      break;
    case TSameFile::SymlinkToTheFolder:
      // A symbolic link named "link" points to a/, so link/movie.avi reaches the source through
      // another path.
      ASSERT_TRUE(QFile::link(FTemp->filePath("a"), FTemp->filePath("link")));
      input.OutputFolder = FTemp->filePath("link");
      break;
    case TSameFile::HardLink:
      QDir().mkpath(OutFolder);
      // A hard link out/movie.avi shares the source's inode. The two paths differ, yet they are
      // one file.
      ASSERT_EQ(::link(QFile::encodeName(source).constData(),
                       QFile::encodeName(OutFolder + "movie.avi").constData()),
                0);
      break;
  }
  Make(std::move(input));
  // Any question would be answered Yes, so only a check made before asking keeps the source
  // intact.
  Prompter.DefaultAnswer = true;  // a question answered Yes would destroy the source
  Run();

  // The same-file case is caught before the overwrite question.
  EXPECT_TRUE(Prompter.Questions.empty());
  EXPECT_EQ(Section(1),
            (QStringList{"File #1", source, "Skipped! The output would overwrite the source file."}));
  EXPECT_EQ(ColorOf(QStringLiteral("Skipped! The output would overwrite the source file.")), KRed);
  EXPECT_EQ(Encoder->Sources, std::vector<QString>{second});
  if (GetParam() == TSameFile::FolderOfTheSource) {
    // The first source's folder holds for the whole run.
    EXPECT_TRUE(AreTemporariesOf(Encoder->Opened, {FTemp->filePath("a/clip2.avi")}));
    // With no output folder given, the first source's folder, a/, stays the output folder for the
    // whole run, and the second file is written there too.
    EXPECT_EQ(Window->OutputFolder(), FTemp->filePath("a") + QLatin1Char('/'));
  }
  EXPECT_EQ(Window->Result(), TRunResult::NotAllConverted);
}

INSTANTIATE_TEST_SUITE_P(Ways, RunWindowSameFileTest,
                         ::testing::Values(TSameFile::FolderOfTheSource, TSameFile::SymlinkToTheFolder,
                                           TSameFile::HardLink),
                         [](const auto& info) { return SameFileName(info.param); });

// --- the run's ends ---

TEST_F(RunWindowTest, EmptyListIsDoneAtOnce) {
  Make(Input({}));
  Run();
  EXPECT_EQ(Lines(), (QStringList{"Loading AV components...", "Success!", "", "Done."}));
  EXPECT_TRUE(Encoder->Sources.empty());
  EXPECT_EQ(Window->Result(), TRunResult::AllConverted);
  EXPECT_EQ(app::ExitCode(Window->Result()), 0);
}

// If the libraries fail to load, no file is tried and the run ends as CouldNotStart, exit code 2.
TEST_F(RunWindowTest, MissingLibrariesEndTheRunBeforeTheFirstFile) {
  TRunInput input = Input({Source("clip1.mp4")});
  // With CloseWhenDone the window hides itself at the end, which is checked below.
  input.CloseWhenDone = true;
  Make(std::move(input));
  Encoder->LoadSucceeds = false;
  Run();
  EXPECT_EQ(Lines(), (QStringList{"Loading AV components...", "AV components could not be found!"}));
  // The only encoder call is LoadAVLib with the program folder.
  EXPECT_EQ(Encoder->Calls.front(), "LoadAVLib " + FTemp->filePath("program").toStdString());
  EXPECT_EQ(Encoder->Calls.size(), 1u);
  EXPECT_EQ(Window->Result(), TRunResult::CouldNotStart);
  EXPECT_EQ(app::ExitCode(Window->Result()), 2);
  EXPECT_FALSE(Window->isVisible()) << "nobody is there to press Close";
  EXPECT_EQ(Prompter.Beeps, std::vector<bool>{true});
}

// Libraries the encoder already reports as loaded are not loaded again. No "Success!" line follows
// the header and no call is made.
TEST_F(RunWindowTest, LoadedLibrariesAreNotLoadedAgain) {
  Make(Input({}));
  Encoder->LibLoaded = true;
  Run();
  EXPECT_EQ(Lines(), (QStringList{"Loading AV components...", "", "Done."}));
  EXPECT_TRUE(Encoder->Calls.empty());
}

// --- the taskbar: percent of the file with one file, files done with several ---

class RunWindowTaskbarTest : public RunWindowTest, public ::testing::WithParamInterface<int> {};

// With one file the taskbar button shows that file's percent. With several it shows how many files
// are done.
TEST_P(RunWindowTaskbarTest, ShowsPercentForOneFileAndFilesDoneForSeveral) {
  const int count = GetParam();
  QStringList sources;
  for (int i = 1; i <= count; ++i) sources << Source(QStringLiteral("clip%1.mp4").arg(i));
  testing_support::TRecordingTaskbarBackend::TLog desktop;
  // The manager drives a backend that records every call into desktop, so its last state can be
  // checked after Close.
  components::TTaskbarMgr taskbar(nullptr,
                                  std::make_unique<testing_support::TRecordingTaskbarBackend>(&desktop));
  TRunInput input = Input(sources);
  input.Taskbar = &taskbar;
  Make(std::move(input));
  // Each event is RunProgress(total, current, size). For one file they give 25%, 50% and then 1000
  // of 1000.
  Encoder->Progress = {testing_support::RunProgress(1000, 250, 10), testing_support::RunProgress(1000, 500, 10),
                       testing_support::RunProgress(1000, 1000, 10)};

  std::vector<std::pair<int, int>> atStart, afterProgress;
  // At each file's start the button must be active and in the normal state, and its value and
  // maximum are kept.
  Encoder->OnStarted = [&](const QString&) {
    EXPECT_TRUE(taskbar.Active());
    EXPECT_EQ(taskbar.ProgressState(), components::TTaskProgressState::fstpsNormal);
    atStart.emplace_back(taskbar.ProgressValue(), taskbar.ProgressValueMax());
  };
  Encoder->AfterProgress = [&] {
    afterProgress.emplace_back(taskbar.ProgressValue(), taskbar.ProgressValueMax());
  };
  Run();

  if (count == 1) {
    // Traced for one file: 0 of 100 at start, then 25 and 50 after the first two events. The event
    // at 1000 of 1000 leaves the button at 50. It reads full only once the run has ended.
    EXPECT_EQ(atStart, (std::vector<std::pair<int, int>>{{0, 100}}));
    EXPECT_EQ(afterProgress, (std::vector<std::pair<int, int>>{{25, 100}, {50, 100}, {50, 100}}));
  } else {
    // Traced for three files: the first start reads 0 of 100, and later starts read files done of
    // 3, as 1 of 3 and 2 of 3. No per-file percent such as 25 is shown.
    EXPECT_EQ(atStart, (std::vector<std::pair<int, int>>{{0, 100}, {1, 3}, {2, 3}}));
    for (const auto& value : afterProgress) EXPECT_NE(value.first, 25) << "percent shown with several files";
  }
  EXPECT_EQ(taskbar.ProgressValue(), taskbar.ProgressValueMax());
  EXPECT_EQ(taskbar.ProgressValueMax(), count == 1 ? 100 : count);

  // Close hides the window, and the taskbar button is cleared: inactive, value 0, no progress
  // state.
  Child<QPushButton>("btn_Close")->click();
  EXPECT_FALSE(Window->isVisible());
  EXPECT_FALSE(taskbar.Active());
  EXPECT_EQ(taskbar.ProgressValue(), 0);
  EXPECT_EQ(taskbar.ProgressState(), components::TTaskProgressState::fstpsNoProgress);
  EXPECT_EQ(desktop.Calls.back(), "State NoProgress");
}

INSTANTIATE_TEST_SUITE_P(Files, RunWindowTaskbarTest, ::testing::Values(1, 3),
                         [](const auto& info) { return std::to_string(info.param) + "Files"; });

// While a file converts, reject() and close() are both ignored and the window stays. Once Stop has
// ended the run, close() hides it.
TEST_F(RunWindowTest, CloseIsRefusedWhileRunning) {
  Make(Input({Source("clip1.mp4")}));
  Encoder->RunUntilStopped.insert("clip1.mp4");
  bool started = false;
  Encoder->OnStarted = [&](const QString&) { started = true; };
  Window->show();
  // Waits until the fake's conversion has really started before trying to close.
  ASSERT_TRUE(PumpUntil([&] { return started; }));
  Window->reject();
  Window->close();
  EXPECT_TRUE(Window->isVisible());
  Child<QPushButton>("btn_Stop")->click();
  ASSERT_TRUE(PumpUntil([this] { return Window->Finished(); }));
  Window->close();
  EXPECT_FALSE(Window->isVisible());
}

// --- the audio window takes its total from the decoder ---

TEST_F(RunWindowTest, AudioPercentFollowsTheSourceDuration) {
  Make(Input({Source("song.flac")}), TMode::Audio);
  Decoder->FileDuration = 2000;
  Encoder->Progress = {testing_support::RunProgress(0, 500, 2048)};
  QString percent, size;
  Encoder->AfterProgress = [&] {
    percent = Child<QLabel>("lbl_Percent")->text();
    size = Child<QLabel>("lbl_FPS")->text();
  };
  Run();
  EXPECT_EQ(percent, QStringLiteral("25%"));
  EXPECT_EQ(size, QStringLiteral("2 KB"));
  // At the end of a successful file the percent label reads 100%, whatever the last event said.
  EXPECT_EQ(Child<QLabel>("lbl_Percent")->text(), QStringLiteral("100%"));
}

// --- batch mode: the log on standard output and in log.txt ---

class RunWindowLogFileTest : public RunWindowTest, public ::testing::WithParamInterface<bool> {};

// In batch mode the log is echoed to standard output and saved as log.txt. The window closes
// itself when done.
TEST_P(RunWindowLogFileTest, WritesLogTxtAndCloses) {
  const bool programFolderWritable = GetParam();
  const QString source = Source("clip1.mp4");
  TRunInput input = Input({source});
  input.EchoLog = true;
  input.SaveLog = true;
  input.CloseWhenDone = true;
  input.SettingsFolder = FTemp->filePath("settings");
  // A folder below a plain file can be neither made nor written, even by root.
  if (!programFolderWritable) input.ProgramFolder = Source("plain-file") + QStringLiteral("/program");
  const QString expectedLog =
      (programFolderWritable ? input.ProgramFolder : input.SettingsFolder) + QStringLiteral("/log.txt");
  Make(std::move(input));

  // gtest's stdout capture collects the echoed log for the checks below.
  testing::internal::CaptureStdout();
  Run();
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_FALSE(Window->isVisible());
  EXPECT_EQ(Window->LogFile(), expectedLog);
  QFile file(expectedLog);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  // The saved text is the log's lines with every line ended by a newline, the last one included.
  EXPECT_EQ(text, Lines().join(QLatin1Char('\n')) + QLatin1Char('\n'));
  EXPECT_TRUE(text.contains(QStringLiteral("File #1\n")));
  EXPECT_TRUE(text.endsWith(QStringLiteral("Success!\n\nDone.\n")));
  EXPECT_NE(out.find("File #1\n" + source.toStdString() + "\n"), std::string::npos) << out;
  // The echo ends by naming where the log was saved.
  EXPECT_NE(out.find("Log saved to " + expectedLog.toStdString()), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(ProgramFolder, RunWindowLogFileTest, ::testing::Values(true, false),
                         [](const auto& info) {
                           return std::string(info.param ? "Writable" : "Unwritable");
                         });

// Without the batch flags the window stays open at the end and no log file is written.
TEST_F(RunWindowTest, WithoutXNoLogFileAndTheWindowStays) {
  Make(Input({Source("clip1.mp4")}));
  Run();
  EXPECT_TRUE(Window->isVisible());
  EXPECT_TRUE(Window->LogFile().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(FTemp->filePath("program/log.txt")));
}

// --- texts ---

TEST(RunFormat, SizesTimesAndNames) {
  struct {
    int64_t Bytes;
    const char* Text;
  } sizes[] = {{0, "0 KB"},          {1536, "2 KB"},       {1048576, "1,024 KB"},
               {1048577, "1.00 MB"}, {1572864, "1.50 MB"}, {1234567890, "1,177.38 MB"}};
  for (const auto& c : sizes) EXPECT_EQ(app::FormatRunSize(c.Bytes), QString::fromUtf8(c.Text)) << c.Bytes;

  struct {
    int64_t Seconds;
    const char* Text;
  } times[] = {{0, "00:00:00"}, {3661, "01:01:01"}, {90000, "25:00:00"}, {-4, "00:00:00"}};
  for (const auto& c : times)
    EXPECT_EQ(app::FormatRunTime(c.Seconds), QString::fromUtf8(c.Text)) << c.Seconds;

  struct {
    int64_t Total, Current;
    int Seconds;
    const char* Text;
  } remaining[] = {{1000, 500, 5, "calculation..."},
                   {1000, 500, 6, "00:00:06"},
                   {1000, 0, 10, "N/A"},
                   {-1, 500, 10, "N/A"},
                   {1000, 2000, 10, "00:00:00"},
                   {4000, 1000, 100, "00:05:00"}};
  for (const auto& c : remaining)
    EXPECT_EQ(app::RemainingText(c.Total, c.Current, c.Seconds), QString::fromUtf8(c.Text)) << c.Seconds;

  struct {
    const char* Name;
    const char* Output;
  } names[] = {{"a.mp4", "a.avi"}, {"a", "a.avi"}, {"a.b.c", "a.b.avi"}, {".profile", ".profile.avi"}};
  for (const auto& c : names)
    EXPECT_EQ(app::ChangeFileExt(QString::fromUtf8(c.Name), QStringLiteral(".avi")),
              QString::fromUtf8(c.Output));

  // The progress line: durations in microseconds, the time since the file started in milliseconds.
  struct {
    int File, Files;
    int64_t Total, Current, Size, ElapsedMs;
    const char* Text;
  } lines[] = {
      {1, 3, 60'000'000, 15'000'000, 2'097'152, 5'000,
       "File 1 of 3: 25%, 2.00 MB, speed 3.00x, 00:00:15 left"},
      {2, 2, 60'000'000, 0, 0, 0, "File 2 of 2: 0%, 0 KB"},
      {1, 1, -1, 30'000'000, 1536, 10'000, "File 1 of 1: 2 KB, speed 3.00x"},
      {1, 1, 10'000'000, 12'000'000, 1536, 4'000, "File 1 of 1: 100%, 2 KB, speed 3.00x"},
      {1, 1, 7'200'000'000, 60'000'000, 1536, 120'000, "File 1 of 1: 0%, 2 KB, speed 0.50x, 03:58:00 left"},
  };
  for (const auto& c : lines)
    EXPECT_EQ(app::ProgressLineText(c.File, c.Files, c.Total, c.Current, c.Size, c.ElapsedMs),
              QString::fromUtf8(c.Text));
}

// A batch on a terminal shows each file's progress events on one line of standard output,
// rewritten in place and ended before the file's next log line; without a terminal there is none.
class RunWindowProgressLineTest : public RunWindowTest, public ::testing::WithParamInterface<bool> {};

// On a terminal each file's progress is written on one standard-output line, rewritten with
// carriage returns and ended before "Success!". Without a terminal nothing of it appears.
TEST_P(RunWindowProgressLineTest, RewrittenInPlaceAndEndedBeforeTheResult) {
  const bool terminal = GetParam();
  const QStringList sources = {Source("clip1.mp4"), Source("clip2.mp4")};
  TRunInput input = Input(sources);
  input.EchoLog = true;
  input.ProgressLine = terminal;
  Make(std::move(input));
  // Two events per file: 25% with 1536 bytes, shown as "2 KB", then 75% with 3 MiB, shown as "3.00
  // MB". The second text is longer than the first.
  Encoder->Progress = {testing_support::RunProgress(10'000'000, 2'500'000, 1536),
                       testing_support::RunProgress(10'000'000, 7'500'000, 1'048'576 * 3)};
  testing::internal::CaptureStdout();
  Run();
  const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
  // The log itself is the same either way.
  EXPECT_FALSE(Lines().join('\n').contains(QStringLiteral("File 1 of")));
  if (!terminal) {
    // Without a terminal no carriage return is written at all.
    EXPECT_FALSE(out.contains(QLatin1Char('\r'))) << out.toStdString();
    return;
  }
  for (int n : {1, 2}) {
    // The second line is longer than the first: nothing is left over, and it is ended before
    // "Success!".
    const QRegularExpression shown(
        QRegularExpression::escape(OutFolder + QStringLiteral("clip%1.avi\n").arg(n)) +
        QStringLiteral("\\rFile %1 of 2: 25%, 2 KB(, speed [0-9.]+x, [0-9:]+ left)?"
                       "\\rFile %1 of 2: 75%, 3.00 MB(, speed [0-9.]+x, [0-9:]+ left)? *\n"
                       "Success!\n")
            .arg(n));
    EXPECT_TRUE(shown.match(out).hasMatch()) << n << "\n" << out.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, RunWindowProgressLineTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "Terminal" : "NotATerminal");
});

}  // namespace

namespace {

// --- outputs: never one this run wrote, never a partial one ---

TEST(RunFormat, NumberedNames) {
  // The number goes before the extension. A dot in a folder's name does not count as an extension,
  // and a name that is only ".mkv" takes the number at its end.
  EXPECT_EQ(app::NumberedFileName(QStringLiteral("/out/city.mkv"), 2), QStringLiteral("/out/city (2).mkv"));
  EXPECT_EQ(app::NumberedFileName(QStringLiteral("/o.d/city"), 3), QStringLiteral("/o.d/city (3)"));
  EXPECT_EQ(app::NumberedFileName(QStringLiteral("/out/.mkv"), 2), QStringLiteral("/out/.mkv (2)"));
}

// Output names within the folder's limit of 255 bytes: the stem gives way, at a character
// boundary, and the extension stays whole. As(n) is n letters a; "é" is two bytes, "😀" four (a
// surrogate pair), the byte 0xe9 alone is not UTF-8 (one lone surrogate, one byte).
struct TNameLimitCase {
  // One name-limit row: the output path as made from the source's name, the number to add, the
  // expected result and whether the stem had to be cut.
  const char* Name;
  QString Path;  // the output name as made from the source's
  int Number;    // 0: FitFileName, else NumberedFileName with it
  QString Expected;
  bool Shortened;
};

void PrintTo(const TNameLimitCase& c, std::ostream* out) { *out << c.Name; }

QString As(int n) { return QString(n, QLatin1Char('a')); }
QString FromBytes(const QByteArray& bytes) { return platform::FileNameFromBytes(bytes); }

class NameLimitTest : public ::testing::TestWithParam<TNameLimitCase> {};

TEST_P(NameLimitTest, FitsTheFolderAndCutsNoCharacter) {
  const TNameLimitCase& c = GetParam();
  // Number 0 tests fitting alone. Any other number tests numbering within the same 255-byte limit.
  const QString name = c.Number == 0 ? app::FitFileName(c.Path, 255) : app::NumberedFileName(c.Path, c.Number, 255);
  EXPECT_EQ(name, c.Expected);
  const QString fileName = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
  // The limit applies to the file name's bytes as the platform encodes them, not to its count of
  // characters.
  const QByteArray bytes = platform::FileNameToBytes(fileName);
  EXPECT_LE(bytes.size(), 255);
  // A cut inside a multi-byte character would give bytes that read back as another name. This
  // check catches that.
  EXPECT_EQ(platform::FileNameFromBytes(bytes), fileName) << "the name's bytes read back as the same name";
  // KeepsStem must report a cut exactly when the row says the name was shortened.
  EXPECT_EQ(app::KeepsStem(name, c.Path), !c.Shortened);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, NameLimitTest, ::testing::Values(
    TNameLimitCase{"FitsAsItIs", "/out/" + As(251) + ".avi", 0, "/out/" + As(251) + ".avi", false},
    TNameLimitCase{"Stem253", "/out/" + As(253) + ".avi", 0, "/out/" + As(251) + ".avi", true},
    TNameLimitCase{"Stem253Numbered", "/out/" + As(253) + ".avi", 2, "/out/" + As(247) + " (2).avi", true},
    TNameLimitCase{"Name253Numbered", "/out/" + As(249) + ".avi", 2, "/out/" + As(247) + " (2).avi", true},
    TNameLimitCase{"ShortStemNumberedAsBefore", "/out/city.avi", 12, "/out/city (12).avi", false},
    TNameLimitCase{"ExtensionThatGrows", "/out/" + As(251) + ".webm", 0, "/out/" + As(250) + ".webm", true},
    TNameLimitCase{"ExtensionThatGrowsThenNumbered", "/out/" + As(251) + ".webm", 10,
                   "/out/" + As(245) + " (10).webm", true},
    // The limit falls inside the first "é": both go.
    TNameLimitCase{"TwoByteCharacterAcrossTheCut", "/out/" + As(246) + QString::fromUtf8("éé") + ".mkv", 2,
                   "/out/" + As(246) + " (2).mkv", true},
    TNameLimitCase{"TwoByteCharacterUpToTheCut", "/out/" + As(245) + QString::fromUtf8("éé") + ".mkv", 2,
                   "/out/" + As(245) + QString::fromUtf8("é") + " (2).mkv", true},
    TNameLimitCase{"FourByteCharacterAcrossTheCut", "/out/" + As(248) + QString::fromUtf8("😀") + ".webm", 0,
                   "/out/" + As(248) + ".webm", true},
    TNameLimitCase{"BytesThatAreNotUtf8", FromBytes("/out/" + QByteArray(250, '\xe9') + ".avi"), 2,
                   FromBytes("/out/" + QByteArray(247, '\xe9') + " (2).avi"), true},
    TNameLimitCase{"NoExtension", "/out/" + As(255), 3, "/out/" + As(251) + " (3)", true}),
    [](const auto& info) { return std::string(info.param.Name); });
// clang-format on

TEST(OutputFile, TheTemporaryFileIsNewEmptyUnguessableAndInAFolderOfItsOwn) {
  // One test walks a temporary output through creation, replacement of its folder, a link planted
  // in its place, and name limits.
  QTemporaryDir folder(testing_support::MakeTempFolder("output_file"));
  ASSERT_TRUE(folder.isValid());
  const QString output = folder.filePath(QStringLiteral("clip.avi"));
  app::TTemporaryOutput first;
  app::TTemporaryOutput second;
  QString error;
  // Two temporaries for the same output get distinct names, each a hidden folder of its own beside
  // the output.
  ASSERT_TRUE(first.Create(output, &error)) << error.toStdString();
  ASSERT_TRUE(second.Create(output, &error)) << error.toStdString();
  EXPECT_NE(first.Path(), second.Path());
  EXPECT_TRUE(AreTemporariesOf({first.Path(), second.Path()}, {output, output}));
  EXPECT_TRUE(QFileInfo(first.Path()).isFile());
  EXPECT_EQ(QFileInfo(first.Path()).size(), 0);
  EXPECT_TRUE(first.StillOurs());
  // The folder is this user's alone; the encoder's name reaches the file through it.
  struct stat info {};
  // lstat looks at the hidden folder itself, not through a link. It must be a real folder with
  // mode 0700 exactly.
  ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(first.Path()).path()).constData(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  // The write path goes through /proc/self/fd, the held descriptor, and resolves to the temporary
  // file.
  EXPECT_EQ(QFileInfo(first.WritePath()).canonicalFilePath(), first.Path());
  EXPECT_TRUE(first.WritePath().startsWith(QStringLiteral("/proc/self/fd/")))
      << first.WritePath().toStdString();

  // The folder renamed away and another one put at its name: the encoder's name still reaches
  // the file, the one at the old name is neither ours nor removed.
  const QString firstFolder = QFileInfo(first.Path()).path();
  const QString moved = folder.filePath(QStringLiteral(".moved"));
  // Renaming the hidden folder away and making a new one at its name, with a file of the same name
  // inside, moves the original file to .moved.
  ASSERT_TRUE(QDir().rename(firstFolder, moved));
  ASSERT_TRUE(QDir().mkdir(firstFolder));
  {
    QFile file(first.Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("another's file");
  }
  // The write path follows the descriptor to the moved folder, not the new one at the old name.
  // StillOurs still holds.
  EXPECT_EQ(QFileInfo(first.WritePath()).canonicalFilePath(), moved + QStringLiteral("/clip.avi"));
  EXPECT_TRUE(first.StillOurs());
  // MoveTo takes the empty temporary file, size 0, to the output, not the other file at the old
  // path.
  EXPECT_EQ(first.MoveTo(output, &error), app::TMoveResult::Moved) << error.toStdString();
  EXPECT_EQ(QFileInfo(output).size(), 0);
  first.Remove();
  // Remove leaves the file at the old name untouched and the moved folder in place and empty.
  EXPECT_EQ(ReadAll(firstFolder + QStringLiteral("/clip.avi")), QByteArray("another's file"));
  EXPECT_TRUE(QFileInfo(moved).isDir()) << "left where it went, empty";
  EXPECT_TRUE(QDir(moved).isEmpty());
  ASSERT_TRUE(QDir(firstFolder).removeRecursively());

  // A link put in the file's place is not ours: removing takes the link, not what it points to.
  const QString victim = folder.filePath(QStringLiteral("victim.txt"));
  {
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("victim");
  }
  const QString path = second.Path();
  ASSERT_TRUE(QFile::remove(path));
  // The temporary file is replaced by a link to victim.txt. StillOurs reports it is no longer the
  // file that was made.
  ASSERT_TRUE(QFile::link(victim, path));
  EXPECT_FALSE(second.StillOurs());
  // Removing takes the link and the hidden folder, never victim.txt. Both paths are cleared
  // afterwards.
  second.Remove();
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).path()));
  EXPECT_EQ(ReadAll(victim), QByteArray("victim"));
  EXPECT_TRUE(second.Path().isEmpty() && second.WritePath().isEmpty());

  // An output name as long as the folder takes has a temporary file; a longer one, and a folder
  // that cannot hold the file, give the output's name and the system's reason.
  const long nameMax = ::pathconf(QFile::encodeName(folder.path()).constData(), _PC_NAME_MAX);
  // With a limit of 255, 251 a's plus ".avi" make 255 bytes, the longest name the folder takes,
  // and it still gets a temporary file. One more letter fails with the system's reason after the
  // output's name.
  const QString longest =
      folder.filePath(QString(int(nameMax) - 4, QLatin1Char('a')) + QStringLiteral(".avi"));
  ASSERT_TRUE(first.Create(longest, &error)) << error.toStdString();
  EXPECT_TRUE(AreTemporariesOf({first.Path()}, {longest}));
  EXPECT_TRUE(QFileInfo(first.Path()).isFile());
  const QString tooLong =
      folder.filePath(QString(int(nameMax) - 3, QLatin1Char('a')) + QStringLiteral(".avi"));
  EXPECT_FALSE(first.Create(tooLong, &error));
  EXPECT_EQ(error, tooLong + QStringLiteral(": File name too long"));
  // A folder that does not exist gives the system's reason after the full output path.
  app::TTemporaryOutput missing;
  EXPECT_FALSE(missing.Create(folder.filePath(QStringLiteral("no/such/clip.avi")), &error));
  EXPECT_EQ(error, folder.filePath(QStringLiteral("no/such/clip.avi")) +
                       QStringLiteral(": No such file or directory"));
  // Nothing is left but the folder renamed away.
  EXPECT_EQ(Entries(folder.path()), (QStringList{".moved", "clip.avi", "victim.txt"}));
}

// What a file system without modes of its own shows of every folder (FAT, exFAT and NTFS through
// ntfs-3g, mounted by udisks2): the mount's mode, whatever chmod did; and a folder of another user.
namespace {
// Reports every folder with all permission bits set, whatever its real mode. Create must still
// succeed, and the folder it made keeps mode 0700.
int StatWithFixedModes(int fd, struct stat* info) {
  const int result = ::fstat(fd, info);
  info->st_mode |= 0777;
  return result;
}
// Reports the descriptor's owner as another user, one above the effective uid, so Create must
// refuse the folder.
int StatAsAnotherUsers(int fd, struct stat* info) {
  const int result = ::fstat(fd, info);
  info->st_uid = ::geteuid() + 1;
  return result;
}
}  // namespace

TEST(OutputFile, AFolderShownOpenToAllIsTakenAFolderOfAnotherUserIsNot) {
  QTemporaryDir folder(testing_support::MakeTempFolder("output_file"));
  ASSERT_TRUE(folder.isValid());
  const QString output = folder.filePath(QStringLiteral("clip.avi"));
  QString error;
  // TTemporaryOutput takes the stat function it applies to descriptors, which lets this test swap
  // in the two above.
  app::TTemporaryOutput onUsbDrive(StatWithFixedModes);
  ASSERT_TRUE(onUsbDrive.Create(output, &error)) << error.toStdString();
  EXPECT_TRUE(AreTemporariesOf({onUsbDrive.Path()}, {output}));
  EXPECT_TRUE(onUsbDrive.StillOurs());
  struct stat info {};
  ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(onUsbDrive.Path()).path()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  onUsbDrive.Remove();

  app::TTemporaryOutput planted(StatAsAnotherUsers);
  // A folder reported as another user's fails with "Operation not permitted", and nothing is left
  // in the output folder.
  EXPECT_FALSE(planted.Create(output, &error));
  EXPECT_EQ(error, output + QStringLiteral(": Operation not permitted"));
  EXPECT_TRUE(planted.Path().isEmpty() && planted.WritePath().isEmpty());
  EXPECT_TRUE(Entries(folder.path()).isEmpty()) << Entries(folder.path()).join(' ').toStdString();
}

// MoveWithoutReplacing never overwrites. An existing target gives Exists with both files
// unchanged, a free name gives Moved, and a missing source gives Failed with the system's reason
// alone.
TEST(OutputFile, MovingNeverReplacesAFile) {
  QTemporaryDir folder(testing_support::MakeTempFolder("output_file"));
  ASSERT_TRUE(folder.isValid());
  const auto write = [&folder](const char* name, const QByteArray& bytes) {
    QFile file(folder.filePath(QLatin1String(name)));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  };
  ASSERT_TRUE(write("new", "new") && write("taken", "taken"));
  QString error;
  EXPECT_EQ(app::MoveWithoutReplacing(folder.filePath("new"), folder.filePath("taken"), &error),
            app::TMoveResult::Exists);
  EXPECT_EQ(ReadAll(folder.filePath("taken")), QByteArray("taken"));
  EXPECT_EQ(ReadAll(folder.filePath("new")), QByteArray("new"));
  EXPECT_EQ(app::MoveWithoutReplacing(folder.filePath("new"), folder.filePath("free"), &error),
            app::TMoveResult::Moved);
  EXPECT_EQ(ReadAll(folder.filePath("free")), QByteArray("new"));
  EXPECT_FALSE(QFileInfo::exists(folder.filePath("new")));
  EXPECT_EQ(app::MoveWithoutReplacing(folder.filePath("gone"), folder.filePath("other"), &error),
            app::TMoveResult::Failed);
  EXPECT_EQ(error, QStringLiteral("No such file or directory"));
}

struct TDamageCase {
  QStringList Lines;
  // An empty string means the lines give no report at all.
  const char* Report;  // "" for none
};

// A "(repeated n times)" suffix counts n: the single concealing line reports 4 frames. In the
// third case, four lines give 3 packets, 1 frame and 2 more errors.
TEST(RunFormat, DamageReportCountsPacketsFramesAndOtherErrors) {
  const TDamageCase cases[] = {
      {{}, ""},
      {{"/m/t.avi: corrupt input packet in stream 1"},
       "Warning! The source is damaged: 1 packet was damaged or could not be decoded. The output holds what "
       "could be read."},
      {{"[mpeg4] I cbpc damaged at 2 2", "[mpeg4] Error at MB: 12", "/m/d.avi: corrupt decoded frame in stream 0",
        "Error while decoding stream #0:0: Invalid data found when processing input (repeated 3 times)"},
       "Warning! The source is damaged: 3 packets were damaged or could not be decoded, 1 frame was damaged, 2 more "
       "errors were reported. The output holds what could be read."},
      {{"[mpeg4] concealing 40 DC, 40 AC, 40 MV errors in P frame (repeated 4 times)"},
       "Warning! The source is damaged: 4 frames were damaged. The output holds what could be read."},
  };
  for (const TDamageCase& c : cases)
    EXPECT_EQ(app::DamageReport(c.Lines).toStdString(), std::string(c.Report)) << c.Lines.join('|').toStdString();
}

// Orange marks notes and warnings that do not fail a file.
const QColor KOrange(204, 102, 0);

// Three sources with the stem "city" in different folders. The run's own earlier output is not
// asked about but numbered, as city (2).avi and city (3).avi, with an orange note.
TEST_F(RunWindowTest, ASecondSourceWithTheSameStemGetsANumberedName) {
  const QStringList sources = {Source("a/city.mp4"), Source("b/city.wmv"), Source("c/city.mov")};
  Make(Input(sources));
  Run();

  EXPECT_TRUE(Prompter.Questions.empty()) << "the run's own output is not an existing file to ask about";
  const std::vector<QString> outputs = {OutFolder + "city.avi", OutFolder + "city (2).avi", OutFolder + "city (3).avi"};
  EXPECT_TRUE(AreTemporariesOf(Encoder->Opened, outputs));
  for (size_t i = 0; i < outputs.size(); ++i)
    EXPECT_EQ(ReadAll(outputs[i]), "partial converted " + sources[int(i)].toUtf8());
  const QString note = QStringLiteral("\"city.avi\" was written by this run: this file is saved as \"city (2).avi\".");
  EXPECT_TRUE(Section(2).contains(note)) << Section(2).join('\n').toStdString();
  EXPECT_EQ(ColorOf(note), KOrange);
  EXPECT_EQ(Window->Result(), TRunResult::AllConverted);
}

// Names that fit the sources' folders but not the outputs' once numbered or given a longer
// extension: the stem gives way, the file is written, and the log says so.
TEST_F(RunWindowTest, AnOutputNameTooLongForTheFolderIsShortenedAndTheLogSaysSo) {
  const long nameMax = ::pathconf(QFile::encodeName(FTemp->path()).constData(), _PC_NAME_MAX);
  // The expected names below are worked out for 255 bytes, so any other limit stops the test here.
  ASSERT_EQ(nameMax, 255) << "the cases below are made for a limit of 255 bytes";
  const QString stem249(249, QLatin1Char('n'));
  const QString stem251(251, QLatin1Char('w'));
  const QStringList sources = {Source("a/" + stem249 + ".mp4"), Source("b/" + stem249 + ".wmv"),
                               Source("c/" + stem251 + ".mov")};
  TRunInput input = Input(sources);
  input.Extension = QStringLiteral(".webm");
  // The input is copied into Make here, so the sources list stays usable for the checks.
  Make(input);
  Run();

  const QString first = stem249 + ".webm";                 // 254 bytes: fits
  const QString second = stem249.left(246) + " (2).webm";  // 249 + 4 + 5 would be 258
  const QString third = stem251.left(250) + ".webm";       // 251 + 5 would be 256
  const std::vector<QString> outputs = {OutFolder + first, OutFolder + second, OutFolder + third};
  for (size_t i = 0; i < outputs.size(); ++i)
    EXPECT_EQ(ReadAll(outputs[i]), "partial converted " + sources[int(i)].toUtf8()) << i;
  const QString numbered = "\"" + first + "\" was written by this run: this file is saved as \"" + second +
                           "\" (the name is shortened to the folder's limit of 255 bytes).";
  EXPECT_TRUE(Section(2).contains(numbered)) << Section(2).join('\n').toStdString();
  EXPECT_EQ(ColorOf(numbered), KOrange);
  const QString fitted = "\"" + stem251 + ".webm\" is too long for the output folder: this file is saved as \"" +
                         third + "\" (the name is shortened to the folder's limit of 255 bytes).";
  EXPECT_TRUE(Section(3).contains(fitted)) << Section(3).join('\n').toStdString();
  EXPECT_EQ(ColorOf(fitted), KOrange);
  EXPECT_EQ(Window->Result(), TRunResult::AllConverted);
}

// A file with a numbered name that existed before the run is a real existing file. It is asked
// about, and after No it keeps its bytes.
TEST_F(RunWindowTest, AnOutputFromBeforeTheRunIsStillAskedAbout) {
  const QStringList sources = {Source("a/city.mp4"), Source("b/city.wmv")};
  Source("out/city (2).avi");  // left by an earlier run
  Make(Input(sources));
  Prompter.Answers = {false};
  Run();
  ASSERT_EQ(Prompter.Questions.size(), 1u);
  EXPECT_TRUE(Prompter.Questions[0].Text.contains(QStringLiteral("city (2).avi")));
  EXPECT_EQ(ReadAll(OutFolder + "city (2).avi"), QByteArray("not really media"));
}

// Yes to the overwrite question, then Stop: the old file keeps its bytes and nothing partial stays.
TEST_F(RunWindowTest, StopAfterOverwritingKeepsTheOldFile) {
  const QString source = Source("clip1.mp4");
  Source("out/clip1.avi");
  Make(Input({source}));
  Prompter.Answers = {true};
  Encoder->RunUntilStopped.insert("clip1.mp4");
  Encoder->OnStarted = [this](const QString&) {
    QTimer::singleShot(0, Window.get(), [this] { Child<QPushButton>("btn_Stop")->click(); });
  };
  Run();

  ASSERT_EQ(Prompter.Questions.size(), 1u);
  EXPECT_EQ(ReadAll(OutFolder + "clip1.avi"), QByteArray("not really media"));
  EXPECT_EQ(Entries(OutFolder), QStringList{QStringLiteral("clip1.avi")});
}

// A failing file keeps the old output it was allowed to overwrite. The log shows the encoder's
// message, then its other error lines in red, without repeating the message.
TEST_F(RunWindowTest, AFailureLeavesTheOldFileAndFFmpegsLinesInTheLog) {
  const QString source = Source("clip1.mp4");
  Source("out/clip1.avi");
  Make(Input({source}));
  Prompter.Answers = {true};
  Encoder->Outcomes["clip1.mp4"] = TFakeOutcome{false, true, QStringLiteral("Error while opening encoder")};
  Encoder->ScriptedErrorLines = {QStringLiteral("[libx264] width not divisible by 2 (321x241)"),
                                 QStringLiteral("Error while opening encoder")};
  Run();

  const QStringList section = Section(1);
  ASSERT_GE(section.size(), 2);
  EXPECT_EQ(section.mid(section.size() - 2),
            (QStringList{"Error while opening encoder", "[libx264] width not divisible by 2 (321x241)"}))
      << "the encoder's own line below the message, which is not repeated";
  EXPECT_EQ(ColorOf(QStringLiteral("[libx264] width not divisible by 2 (321x241)")), KRed);
  EXPECT_EQ(ReadAll(OutFolder + "clip1.avi"), QByteArray("not really media"));
  EXPECT_EQ(Entries(OutFolder), QStringList{QStringLiteral("clip1.avi")});
  EXPECT_EQ(Window->Result(), TRunResult::NotAllConverted);
}

// The engine names the file it was given, which is the temporary one in its hidden folder; the
// log names the output the user asked for.
TEST_F(RunWindowTest, AFailureNamesTheOutputRatherThanItsTemporaryFile) {
  Make(Input({Source("clip1.mp4")}));
  QString written;
  // BeforeOpen receives the name the encoder will open. The failure and its error lines are
  // scripted around that exact name.
  Encoder->BeforeOpen = [&](const QString& output) {
    written = output;
    const QString failure = "Could not write header for output file " + output + ": Invalid argument";
    Encoder->Outcomes["clip1.mp4"] = TFakeOutcome{false, true, failure};
    // The engine's error lines name the file as it was opened, the failure among them.
    Encoder->ScriptedErrorLines = {failure, "Error closing output file " + output + ": Invalid argument"};
  };
  Run();

  ASSERT_FALSE(written.isEmpty());
  // The opened name must differ from the output, or the check that the log hides it would prove
  // nothing.
  ASSERT_NE(written, OutFolder + "clip1.avi");
  const QStringList section = Section(1);
  const QString log = section.join(QLatin1Char('\n'));
  const QString output = OutFolder + "clip1.avi";
  EXPECT_EQ(section.count("Could not write header for output file " + output + ": Invalid argument"), 1)
      << log.toStdString();
  EXPECT_EQ(section.count("Error closing output file " + output + ": Invalid argument"), 1)
      << log.toStdString();
  EXPECT_FALSE(log.contains(written)) << log.toStdString();
}

// One corrupt-frame line still converts the file. "Success!" is followed by an orange warning, and
// the file counts as converted.
TEST_F(RunWindowTest, ADamagedSourceEndsWithAWarningAndStillCounts) {
  const QString source = Source("clip1.mp4");
  Make(Input({source}));
  Encoder->ScriptedErrorLines = {QStringLiteral("/m/clip1.mp4: corrupt decoded frame in stream 0")};
  Run();

  const QStringList section = Section(1);
  ASSERT_GE(section.size(), 2);
  EXPECT_EQ(section[section.size() - 2], QStringLiteral("Success!"));
  EXPECT_TRUE(section.last().startsWith(QStringLiteral("Warning! The source is damaged: 1 frame was damaged.")));
  EXPECT_EQ(ColorOf(section.last()), KOrange);
  EXPECT_EQ(Window->Result(), TRunResult::AllConverted);
}

TEST_F(RunWindowTest, SettingsFittedToTheSourceAreUsedAndNamedOnce) {
  const QString source = Source("clip1.mp4");
  Make(Input({source}));
  // The fake fits the options to the file: it swaps 32k for 96k and returns a note.
  Encoder->Fit = [](const QString& options, QString* note) {
    *note = QStringLiteral("Adjusted for this file: audio bit rate 96k instead of 32k");
    return QString(options).replace(QStringLiteral("32k"), QStringLiteral("96k"));
  };
  Run();

  // The encoder receives the fitted options, while the log keeps the settings' own text and puts
  // the orange note right after it.
  EXPECT_EQ(Encoder->Options, std::vector<QString>{QStringLiteral("-b:a 96k -c:a libmp3lame -c:v mpeg4 -sn ")});
  const QStringList section = Section(1);
  const int parameters = section.indexOf(QStringLiteral("Parameters ") + KOptions);
  ASSERT_GE(parameters, 0) << "the settings' own text is logged as it was";
  EXPECT_EQ(section.value(parameters + 1), QStringLiteral("Adjusted for this file: audio bit rate 96k instead of 32k"));
  EXPECT_EQ(ColorOf(section.value(parameters + 1)), KOrange);
}

// --- what appears in the output folder while a file converts ---

enum class TAppears {
  // Things that appear in the output folder during a conversion. Each case checks that nothing
  // already there is replaced and nothing is written through a link.
  AtTheOutput,            // another batch's output takes the name
  AtTheNumberedName,      // and "clip1 (2).avi" too
  ReplacesTheAgreedFile,  // the user agreed to overwrite clip1.avi, which another file then replaced
  LinkAtTheOldName,       // a link planted at the name this program once used (".clip1.part-<pid>.avi")
  LinkForTheTemporary,    // the temporary file itself is swapped for a link once the encoder opened it
  // Just before the encoder opens its file, what the conversion made in the output folder is
  // renamed away (as whoever can write that folder can) and, at its name, put:
  FolderBeforeTheOpen,  // a folder holding a link to victim.txt under the file's name
  LinkBeforeTheOpen,    // a link to such a folder (to victim.txt itself when it was a file)
};

struct TAppearsCase {
  const char* Name;
  TAppears What;
};

void PrintTo(const TAppearsCase& c, std::ostream* out) { *out << c.Name; }

class RunWindowAppearsTest : public RunWindowTest, public ::testing::WithParamInterface<TAppearsCase> {};

// Whatever appears in the output folder while a file converts, nothing already there is replaced
// and nothing outside is written through a link.
TEST_P(RunWindowAppearsTest, NothingOfAnyoneElseIsReplacedOrWrittenThrough) {
  const QString source = Source("clip1.mp4");
  const QString victim = Source("victim.txt");
  const QString output = OutFolder + "clip1.avi";
  const QString numbered = OutFolder + "clip1 (2).avi";
  const QByteArray converted = "partial converted " + source.toUtf8();
  QDir().mkpath(OutFolder);
  // The file is written beside the path and renamed over it, so a new inode takes the name
  // whatever was there.
  const auto writeOther = [](const QString& path) {
    // Written beside and renamed over: a new file, whatever was there.
    QFile file(path + ".other");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("another's file");
    file.close();
    ASSERT_EQ(::rename(QFile::encodeName(path + ".other").constData(), QFile::encodeName(path).constData()),
              0);
  };
  const TAppears what = GetParam().What;
  // The user agrees to overwrite an existing clip1.avi, which is then replaced while converting.
  if (what == TAppears::ReplacesTheAgreedFile) {
    Source("out/clip1.avi");
    Prompter.Answers = {true};
  }
  // A link to victim.txt sits at the name that uses the process id.
  if (what == TAppears::LinkAtTheOldName) {
    ASSERT_TRUE(QFile::link(victim, OutFolder + QStringLiteral(".clip1.part-%1.avi").arg(::getpid())));
  }
  Make(Input({source}));
  QString planted;  // the name of what the test put in the conversion's place
  // Only the two "before the open" cases act here. The output folder must hold exactly one entry,
  // the conversion's hidden folder.
  Encoder->BeforeOpen = [&](const QString& name) {
    if (what != TAppears::FolderBeforeTheOpen && what != TAppears::LinkBeforeTheOpen) return;
    const QStringList made = Entries(OutFolder);
    ASSERT_EQ(made.size(), 1) << made.join(' ').toStdString();
    planted = OutFolder + made[0];
    const bool folder = QFileInfo(planted).isDir();
    // The conversion's entry is renamed away to .moved. A trap folder holds a link, under the
    // file's own name, that points to victim.txt.
    ASSERT_TRUE(QDir().rename(planted, OutFolder + ".moved"));
    const QString trap = FTemp->filePath(QStringLiteral("trap"));
    ASSERT_TRUE(QDir().mkpath(trap));
    ASSERT_TRUE(QFile::link(victim, trap + QLatin1Char('/') + QFileInfo(name).fileName()));
    // A file is replaced by a link to victim.txt. A folder is replaced by the trap itself, or by a
    // link to the trap.
    if (!folder)
      ASSERT_TRUE(QFile::link(victim, planted));
    else if (what == TAppears::FolderBeforeTheOpen)
      ASSERT_TRUE(QDir().rename(trap, planted));
    else
      ASSERT_TRUE(QFile::link(trap, planted));
  };
  Encoder->OnStarted = [&](const QString&) {
    switch (what) {
      // With AtTheNumberedName both "clip1 (2).avi" and the plain name are taken, so the file must
      // go to "clip1 (3).avi".
      case TAppears::AtTheNumberedName:
        writeOther(numbered);
        [[fallthrough]];
      case TAppears::AtTheOutput:
      case TAppears::ReplacesTheAgreedFile:
        writeOther(output);
        break;
      case TAppears::LinkForTheTemporary:
        // Outputs.back() is the /proc/self/fd name of the temporary file. Removing it and linking
        // victim.txt there replaces the file inside the held folder.
        ASSERT_TRUE(QFile::remove(Encoder->Outputs.back()));
        ASSERT_TRUE(QFile::link(victim, Encoder->Outputs.back()));
        break;
      case TAppears::LinkAtTheOldName:
      case TAppears::FolderBeforeTheOpen:
      case TAppears::LinkBeforeTheOpen:
        break;
    }
  };
  Run();

  const QStringList section = Section(1);
  switch (what) {
    case TAppears::AtTheOutput:
    case TAppears::ReplacesTheAgreedFile: {
      EXPECT_EQ(ReadAll(output), QByteArray("another's file"));
      EXPECT_EQ(ReadAll(numbered), converted);
      const QString note =
          QStringLiteral("\"clip1.avi\" appeared while converting: this file is saved as \"clip1 (2).avi\".");
      // The converted file goes to the numbered name, and an orange note just before "Success!"
      // says why.
      EXPECT_EQ(section.mid(section.size() - 2), (QStringList{note, QStringLiteral("Success!")}))
          << section.join('\n').toStdString();
      EXPECT_EQ(ColorOf(note), KOrange);
      EXPECT_EQ(Window->Result(), TRunResult::AllConverted);
      break;
    }
    case TAppears::AtTheNumberedName:
      EXPECT_EQ(ReadAll(output), QByteArray("another's file"));
      EXPECT_EQ(ReadAll(numbered), QByteArray("another's file"));
      EXPECT_EQ(ReadAll(OutFolder + "clip1 (3).avi"), converted);
      EXPECT_TRUE(section.contains(QStringLiteral(
          "\"clip1.avi\" appeared while converting: this file is saved as \"clip1 (3).avi\".")))
          << section.join('\n').toStdString();
      break;
    case TAppears::LinkAtTheOldName:
    case TAppears::FolderBeforeTheOpen:
    case TAppears::LinkBeforeTheOpen:
      // The encoder wrote into the conversion's own file, wherever its folder went.
      EXPECT_EQ(ReadAll(output), converted);
      EXPECT_EQ(section.last(), QStringLiteral("Success!")) << section.join('\n').toStdString();
      EXPECT_EQ(Window->Result(), TRunResult::AllConverted);
      break;
    case TAppears::LinkForTheTemporary:
      // A temporary file swapped for a link is refused: no output is made and the file fails with
      // the reason.
      EXPECT_FALSE(QFileInfo::exists(output)) << "the link is not renamed to the output";
      EXPECT_EQ(section.last(),
                QStringLiteral(
                    "Error! The output could not be saved: its temporary file was replaced by another file"));
      EXPECT_EQ(Window->Result(), TRunResult::NotAllConverted);
      break;
  }
  // In every case victim.txt keeps the fixed source bytes.
  EXPECT_EQ(ReadAll(victim), QByteArray("not really media"));
  // Nothing of the conversion is left, but its folder, empty, where it was renamed to.
  for (const QString& name : Entries(OutFolder)) {
    const QFileInfo info(OutFolder + name);
    // Plain names, links and what the test planted are skipped. Any other hidden entry must be the
    // .moved folder, and it must be empty.
    if (!name.startsWith(QLatin1Char('.')) || info.isSymLink() || info.filePath() == planted) continue;
    EXPECT_EQ(name, QStringLiteral(".moved"));
    EXPECT_TRUE(info.isDir() && QDir(info.filePath()).isEmpty()) << name.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunWindowAppearsTest,
                         ::testing::Values(TAppearsCase{"AtTheOutput", TAppears::AtTheOutput},
                                           TAppearsCase{"AtTheNumberedName", TAppears::AtTheNumberedName},
                                           TAppearsCase{"ReplacesTheAgreedFile",
                                                        TAppears::ReplacesTheAgreedFile},
                                           TAppearsCase{"LinkAtTheOldName", TAppears::LinkAtTheOldName},
                                           TAppearsCase{"LinkForTheTemporary", TAppears::LinkForTheTemporary},
                                           TAppearsCase{"FolderBeforeTheOpen", TAppears::FolderBeforeTheOpen},
                                           TAppearsCase{"LinkBeforeTheOpen", TAppears::LinkBeforeTheOpen}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A source with the longest name the folder takes still converts under that name.
TEST_F(RunWindowTest, TheLongestNameStillConverts) {
  const long nameMax = ::pathconf(QFile::encodeName(FTemp->path()).constData(), _PC_NAME_MAX);
  ASSERT_GT(nameMax, 20);
  // With a limit of 255, 251 a's plus ".avi" make 255 bytes. The source, with ".mp4", has the same
  // length.
  const QString stem(int(nameMax) - 4, QLatin1Char('a'));  // the output "aaa....avi" takes nameMax bytes
  const QString source = Source(stem + ".mp4");
  Make(Input({source}));
  Run();
  EXPECT_EQ(ReadAll(OutFolder + stem + ".avi"), "partial converted " + source.toUtf8())
      << Lines().join('\n').toStdString();
  EXPECT_EQ(Window->Result(), TRunResult::AllConverted);
}

// --- batches side by side: each keeps its own log ---

// Another batch held log.txt when this one started and let it go before this one ended: this
// one still writes a log of its own, and the other's log.txt keeps its text.
TEST_F(RunWindowTest, ABatchThatDidNotHoldTheLogFromItsStartWritesItsOwn) {
  const QString program = FTemp->filePath("program");
  QDir().mkpath(program);
  {
    QFile file(program + "/log.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the other batch's log");
  }
  auto other = std::make_unique<QLockFile>(program + "/log.txt.lock");
  // tryLock(0) takes the lock at once without waiting. Releasing it during the run must not make
  // this run take log.txt over.
  ASSERT_TRUE(other->tryLock(0));
  TRunInput input = Input({Source("clip1.mp4")});
  input.SaveLog = true;
  Make(std::move(input));
  // Resetting the pointer unlocks and removes the lock file while the first file converts.
  Encoder->OnStarted = [&other](const QString&) { other.reset(); };  // the other batch ends
  testing::internal::CaptureStdout();
  Run();
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(ReadAll(program + "/log.txt"), QByteArray("the other batch's log"));
  // The run's own log is named by its process id, for example log-4242.txt.
  const QString own = program + QStringLiteral("/log-%1.txt").arg(::getpid());
  EXPECT_EQ(Window->LogFile(), own);
  EXPECT_TRUE(QString::fromUtf8(ReadAll(own)).endsWith(QStringLiteral("Success!\n\nDone.\n")));
  EXPECT_FALSE(QFileInfo::exists(program + "/log.txt.lock"));
}

// --- signals that ask the program to end ---

class RunWindowSignalTest : public RunWindowTest, public ::testing::WithParamInterface<int> {};

// A termination signal received while the second of three files converts ends the run as Stop
// does. The window closes and the log is still saved.
TEST_P(RunWindowSignalTest, EndsTheRunAsStopDoesAndSavesTheLog) {
  const int signal = GetParam();
  const QStringList sources = {Source("clip1.mp4"), Source("clip2.mp4"), Source("clip3.mp4")};
  TRunInput input = Input(sources);
  input.SaveLog = true;
  input.CloseWhenDone = true;
  Make(std::move(input));
  Encoder->RunUntilStopped.insert("clip2.mp4");
  // The signal is sent to this process as the second file starts. Its conversion runs until
  // stopped, so the signal arrives mid-file.
  Encoder->OnStarted = [signal](const QString& source) {
    if (source.endsWith(QStringLiteral("clip2.mp4"))) ::kill(::getpid(), signal);
  };
  testing::internal::CaptureStdout();
  Run();
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(Window->EndSignal(), signal);
  EXPECT_FALSE(Window->isVisible());
  EXPECT_EQ(Window->Result(), TRunResult::NotAllConverted);
  // The third file is never started.
  EXPECT_EQ(Encoder->Sources, (std::vector<QString>{sources[0], sources[1]})) << "no file after the signal";
  // The first output stays; nothing of the second.
  EXPECT_EQ(Entries(OutFolder), QStringList{"clip1.avi"});
  const QString program = FTemp->filePath("program");
  EXPECT_EQ(Window->LogFile(), program + "/log.txt");
  const QString log = QString::fromUtf8(ReadAll(program + "/log.txt"));
  // sigabbrev_np gives the signal's short name, such as TERM, so the line reads "(SIGTERM)".
  const QString cancelled =
      QStringLiteral("Cancelled: the program was asked to end (SIG%1)!").arg(::sigabbrev_np(signal));
  EXPECT_TRUE(log.contains(ConvertedSection(1, sources[0], OutFolder + "clip1.avi").join('\n')))
      << log.toStdString();
  EXPECT_TRUE(log.endsWith(cancelled + QStringLiteral("\nDone.\n"))) << log.toStdString();
  EXPECT_FALSE(QFileInfo::exists(program + "/log.txt.lock"));
}

INSTANTIATE_TEST_SUITE_P(Signals, RunWindowSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string("SIG") + ::sigabbrev_np(info.param); });

}  // namespace

namespace {

// --- a source that changes while it converts ---

// The inode's change time moves in steps of the kernel's coarse clock: a change made in the step
// the file was made in leaves it as it was. Waits, without a fixed time, until a file touched now
// gets a later change time than path has.
void WaitForALaterChangeTime(const QString& path) {
  struct stat source {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &source), 0);
  const QByteArray probe = QFile::encodeName(path + ".tick");
  for (;;) {
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    struct stat now {};
    ASSERT_EQ(::fstat(fd, &now), 0);
    ::close(fd);
    ::unlink(probe.constData());
    if (now.st_ctim.tv_sec > source.st_ctim.tv_sec ||
        (now.st_ctim.tv_sec == source.st_ctim.tv_sec && now.st_ctim.tv_nsec > source.st_ctim.tv_nsec))
      return;
    ::sched_yield();
  }
}

// Writes bytes over the file's data in place, then sets its access and modification times back
// to what they were (as a copy that keeps times does): only the change time tells.
void RewriteKeepingTimes(const QString& path, const QByteArray& bytes, bool append) {
  const QByteArray name = QFile::encodeName(path);
  struct stat before {};
  ASSERT_EQ(::stat(name.constData(), &before), 0);
  QFile file(path);
  ASSERT_TRUE(file.open(append ? QIODevice::Append : QIODevice::ReadWrite));
  ASSERT_EQ(file.write(bytes), bytes.size());
  file.close();
  // utimensat with flags 0 follows links and sets the two saved times together.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
}

// Ways the source can change, or seem to, while it converts. Some must fail the file and others
// must not.
enum class TSourceChange {
  Appended,
  AppendedWhileRunning,
  AppendedKeepingTimes,
  RewrittenKeepingTimes,
  ReplacedBeforeTheEncoderOpensIt,
  ModeChanged,
  OwnerChanged,
  HardLinked,
  FolderRenamed,
  FileRenamed,
  Replaced,
  Removed,
  OnlyRead,
};
struct TSourceChangeCase {
  const char* Name;
  TSourceChange Change;
  // An empty string means the file must convert normally.
  const char* RedLine;  // empty: the file converts
};

void PrintTo(const TSourceChangeCase& c, std::ostream* out) { *out << c.Name; }

class RunWindowSourceChangeTest : public RunWindowTest, public ::testing::WithParamInterface<TSourceChangeCase> {};

// What the conversion read is no one version of the file: it fails, by name, and nothing of it is
// kept. The run judges the file it opened: a change of its mode, owner or links, or of the names
// that lead to it, leaves its data as it was, and the file converts; so does a source that another
// program only reads meanwhile.
TEST_P(RunWindowSourceChangeTest, FailsTheFileAndKeepsNothingOfIt) {
  const TSourceChangeCase& c = GetParam();
  // Giving a file to another owner needs root, so that row is skipped otherwise.
  if (c.Change == TSourceChange::OwnerChanged && ::geteuid() != 0)
    GTEST_SKIP() << "only root gives a file to another owner";
  const QStringList sources = {Source("in/clip1.mp4"), Source("clip2.mp4")};
  Make(Input(sources));
  // Waits for a later change time first, so even a change made right after the source was written
  // is seen.
  const auto change = [&c, this, source = sources[0]] {
    QFile file(source);
    const QByteArray name = QFile::encodeName(source);
    WaitForALaterChangeTime(source);
    switch (c.Change) {
      case TSourceChange::Appended:
      case TSourceChange::AppendedWhileRunning:
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" and more");
        break;
      case TSourceChange::AppendedKeepingTimes:
        RewriteKeepingTimes(source, " and more", true);
        break;
      case TSourceChange::RewrittenKeepingTimes:
        // "NOT REALLY MEDIA" has the same 16 bytes as the original, so the size stays and only the
        // change time moves.
        RewriteKeepingTimes(source, "NOT REALLY MEDIA", false);
        break;
      case TSourceChange::ReplacedBeforeTheEncoderOpensIt:
      case TSourceChange::Replaced:
        ASSERT_TRUE(testing_support::WriteBytes(source + ".new", "not really media"));
        // A new file renamed over the name: the name now leads to another inode.
        ASSERT_EQ(::rename(QFile::encodeName(source + ".new").constData(), name.constData()), 0);
        break;
      case TSourceChange::ModeChanged:
        ASSERT_EQ(::chmod(name.constData(), 0600), 0);
        break;
      case TSourceChange::OwnerChanged:
        // The owner and group numbers are arbitrary, as long as they differ from the test's own.
        ASSERT_EQ(::chown(name.constData(), 65534, 65534), 0);
        break;
      case TSourceChange::HardLinked:
        ASSERT_EQ(::link(name.constData(), QFile::encodeName(FTemp->filePath("backup.mp4")).constData()), 0);
        break;
      case TSourceChange::FolderRenamed:
        ASSERT_EQ(::rename(QFile::encodeName(FTemp->filePath("in")).constData(),
                           QFile::encodeName(FTemp->filePath("renamed")).constData()),
                  0);
        break;
      case TSourceChange::FileRenamed:
        ASSERT_EQ(::rename(name.constData(), QFile::encodeName(FTemp->filePath("in/moved.mp4")).constData()),
                  0);
        break;
      case TSourceChange::Removed:
        ASSERT_TRUE(file.remove());
        break;
      case TSourceChange::OnlyRead:
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "not really media");
        break;
    }
  };
  // The window checks the source every second and stops the running conversion when it sees the
  // change.
  if (c.Change == TSourceChange::AppendedWhileRunning) {
    // Seen by the window's look every second, while the conversion still runs: it stops it.
    Encoder->RunUntilStopped.insert("clip1.mp4");
  }
  // The change is made when the decoder loads the file, before the encoder opens it by its name.
  // The encoder would then read a different file from the one the window is checking.
  if (c.Change == TSourceChange::ReplacedBeforeTheEncoderOpensIt) {
    // Between the window's look at the source and the encoder's opening of it by its name: the
    // encoder would read another file than the one the window watches.
    Decoder->OnLoad = [&change](const QString& source) {
      if (source.endsWith(QStringLiteral("clip1.mp4"))) change();
    };
  } else {
    Encoder->OnStarted = [&change](const QString& source) {
      if (source.endsWith(QStringLiteral("clip1.mp4"))) change();
    };
  }
  Run();

  const QStringList first = Section(1);
  EXPECT_EQ(Section(2), ConvertedSection(2, sources[1], OutFolder + "clip2.avi"));
  // Rows with an empty red line convert fully, and both outputs are there.
  if (*c.RedLine == '\0') {
    EXPECT_EQ(first, ConvertedSection(1, sources[0], OutFolder + "clip1.avi"));
    EXPECT_EQ(Entries(OutFolder), (QStringList{"clip1.avi", "clip2.avi"}));
    EXPECT_EQ(Window->Result(), TRunResult::AllConverted);
    return;
  }
  const QString red = QString::fromUtf8(c.RedLine);
  // The red line must be the section's last, with no "Success!" and no "ended before the end"
  // message.
  EXPECT_EQ(first.last(), red) << first.join('|').toStdString();
  EXPECT_EQ(ColorOf(red), KRed);
  EXPECT_FALSE(first.contains(QStringLiteral("Success!")));
  EXPECT_FALSE(first.contains(QStringLiteral("Error! The conversion ended before the end of the file.")));
  EXPECT_EQ(Entries(OutFolder), QStringList{"clip2.avi"}) << "nothing of the first file is left";
  EXPECT_EQ(Window->Result(), TRunResult::NotAllConverted);
  // A stop is only needed when the change is seen while the conversion still runs.
  const bool stopped = std::find(Encoder->Calls.begin(), Encoder->Calls.end(), "Stop wait") != Encoder->Calls.end();
  EXPECT_EQ(stopped, c.Change == TSourceChange::AppendedWhileRunning);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Changes, RunWindowSourceChangeTest, ::testing::Values(
    TSourceChangeCase{"Appended", TSourceChange::Appended,
        "Error! The source changed while it was converted (its size, modification time and change time changed)."},
    TSourceChangeCase{"AppendedWhileRunning", TSourceChange::AppendedWhileRunning,
        "Error! The source changed while it was converted (its size, modification time and change time changed)."},
    TSourceChangeCase{"AppendedKeepingTimes", TSourceChange::AppendedKeepingTimes,
        "Error! The source changed while it was converted (its size and change time changed)."},
    TSourceChangeCase{"RewrittenKeepingTimes", TSourceChange::RewrittenKeepingTimes,
        "Error! The source changed while it was converted (its change time changed)."},
    TSourceChangeCase{"ReplacedBeforeTheEncoderOpensIt", TSourceChange::ReplacedBeforeTheEncoderOpensIt,
        "Error! The source changed while it was converted (another file took its name)."},
    TSourceChangeCase{"ModeChanged", TSourceChange::ModeChanged, ""},
    TSourceChangeCase{"OwnerChanged", TSourceChange::OwnerChanged, ""},
    TSourceChangeCase{"HardLinked", TSourceChange::HardLinked, ""},
    TSourceChangeCase{"FolderRenamed", TSourceChange::FolderRenamed, ""},
    TSourceChangeCase{"FileRenamed", TSourceChange::FileRenamed, ""},
    // The file the run opened keeps its data when its name is given to another file or removed.
    TSourceChangeCase{"Replaced", TSourceChange::Replaced, ""},
    TSourceChangeCase{"Removed", TSourceChange::Removed, ""},
    TSourceChangeCase{"OnlyRead", TSourceChange::OnlyRead, ""}),
    [](const auto& info) { return std::string(info.param.Name); });
// clang-format on

// --- an output folder that cannot be made ---

TEST_F(RunWindowTest, AnOutputFolderThatCannotBeMadeIsNamedWithTheReasonForEveryFile) {
  const QStringList sources = {Source("clip1.mp4"), Source("clip2.mp4")};
  const QString blocker = Source("blocker.txt");  // a file where a folder would have to be
  OutFolder = blocker + QStringLiteral("/out/deeper/");
  Make(Input(sources));
  Run();
  const QString red = QStringLiteral("Error! The output folder cannot be made (%1/out: Not a directory).").arg(blocker);
  for (int n : {1, 2}) {
    EXPECT_EQ(Section(n), (QStringList{QStringLiteral("File #%1").arg(n), sources[n - 1], red}));
  }
  EXPECT_EQ(ColorOf(red), KRed);
  EXPECT_TRUE(Encoder->Sources.empty());
  EXPECT_EQ(Window->Result(), TRunResult::NotAllConverted);
}

// --- many names left out, and a signal while they are logged ---

// Sends a signal to the process when the run window sets its taskbar button going, which it does
// just before it logs the names left out.
class TSignallingTaskbarBackend : public testing_support::TRecordingTaskbarBackend {
 public:
  TSignallingTaskbarBackend(TLog* log, int signal) : TRecordingTaskbarBackend(log), FSignal(signal) {}
  void SetProgressState(components::TTaskProgressState state) override {
    TRecordingTaskbarBackend::SetProgressState(state);
    if (state == components::TTaskProgressState::fstpsNormal && FSignal != 0) ::kill(::getpid(), std::exchange(FSignal, 0));
  }

 private:
  int FSignal;
};

// 40000 not-added names, logged before everything else. The first run shows all of them in red
// ahead of "Loading AV components...".
TEST_F(RunWindowTest, ManyNamesAreAllLoggedAndASignalAmongThemEndsTheRunAtOnce) {
  QStringList names;
  for (int i = 0; i < 40000; ++i) names << QStringLiteral("Not added: /nowhere/clip%1.avi (no such file)").arg(i);
  {
    TRunInput input = Input({Source("clip1.mp4")});
    input.NotAddedLines = names;
    Make(std::move(input));
    Run();
    const QStringList lines = Lines();
    EXPECT_EQ(lines.mid(0, names.size()), names);
    EXPECT_EQ(lines.value(names.size()), QStringLiteral("Loading AV components..."));
    EXPECT_EQ(ColorOf(names.last()), KRed);
    EXPECT_EQ(Window->Result(), TRunResult::AllConverted);
  }
  testing_support::TRecordingTaskbarBackend::TLog desktop;
  // In the second run the signal arrives as the taskbar starts, just before the names are logged.
  components::TTaskbarMgr taskbar(nullptr, std::make_unique<TSignallingTaskbarBackend>(&desktop, SIGTERM));
  TRunInput input = Input({Source("clip1.mp4")});
  input.NotAddedLines = names;
  input.Taskbar = &taskbar;
  input.SaveLog = true;
  input.EchoLog = true;
  Make(std::move(input));
  testing::internal::CaptureStdout();
  Run();
  const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
  // The signal is acted on after the first batch of names: the rest are not laid out first, and
  // no file is started.
  const QStringList lines = Lines();
  // The signal ends the run at once: the widget lacks the last names, no libraries are loaded and
  // no file is started.
  EXPECT_EQ(Window->EndSignal(), SIGTERM);
  EXPECT_FALSE(lines.contains(names.last()));
  EXPECT_FALSE(lines.contains(QStringLiteral("Loading AV components..."))) << lines.mid(names.size()).join('|').toStdString();
  EXPECT_TRUE(Encoder->Sources.empty());
  EXPECT_EQ(lines.mid(lines.size() - 2),
            (QStringList{QStringLiteral("Cancelled: the program was asked to end (SIGTERM)!"), QStringLiteral("Done.")}));
  // Yet the saved log, and its echo, name every one of them, before the "Cancelled" line.
  const QStringList ending = {QStringLiteral("Cancelled: the program was asked to end (SIGTERM)!"), QStringLiteral("Done.")};
  const QString saved = QString::fromUtf8(ReadAll(FTemp->filePath("program") + "/log.txt"));
  // The saved log and the echo still hold every name, followed by the cancellation and "Done.".
  EXPECT_TRUE(saved == (names + ending).join('\n') + '\n')
      << saved.count('\n') << " lines: ..." << saved.right(300).toStdString();
  EXPECT_TRUE(out.startsWith((names + ending).join('\n') + '\n'))
      << out.count('\n') << " lines: ..." << out.right(300).toStdString();
}

}  // namespace
