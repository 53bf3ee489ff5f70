// The built program, started as a user starts it for a batch: "converter -v|-a OUT INPUTS... [x]"
// on a machine without a display. Each test gives the program a folder of its own (a link to, or a
// copy of, the binary, so log.txt lands there), a settings folder with a prepared converter.ini,
// and a working folder from which the paths are given relative, as typed in a shell.

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVariantMap>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <vector>

#include "app/e2e/ffprobe.h"
#include "app/settings/temp_folder.h"
#include "fixtures/media_fixtures.h"
#include "support/installed_tool.h"
#include "support/private_bus.h"

namespace {

using testing_support::Probe;
using testing_support::TProbeResult;

// What a converter.ini of a user holds after choosing AVI and FLAC and turning the update check
// off; the batch must read it and leave it byte for byte as it was.
const QByteArray KSettings =
    "[Converter]\r\nLocOption=1\r\nUpdate=0\r\n\r\n[Settings]\r\nVideoFormat2=0\r\nAudioFormat2=3\r\n";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The application object this test program needs for QProcess and D-Bus.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "app_e2e_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

struct TRun {
  bool Ended = false;  // by itself, with an exit status (no crash, no hang)
  int ExitCode = -1;
  QString Out;
  QString Err;
  std::string Describe() const {
    return ("exit " + QString::number(ExitCode) + "\n--- stdout\n" + Out + "\n--- stderr\n" + Err)
        .toStdString();
  }
};

class ConverterE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    Media = &fixtures::MediaFixtures();
    MakeFolders(std::make_unique<QTemporaryDir>(testing_support::MakeTempFolder("e2e")));
  }

  /// The program's, the settings' and the working folders, made in temp.
  void MakeFolders(std::unique_ptr<QTemporaryDir> temp) {
    FTemp = std::move(temp);
    ASSERT_TRUE(FTemp->isValid());
    const QDir root(FTemp->path());
    for (const char* folder : {"program", "config/Quorvane/Video Converter", "work"})
      ASSERT_TRUE(root.mkpath(QLatin1String(folder)));
    ProgramFolder = root.filePath(QStringLiteral("program"));
    Binary = ProgramFolder + QStringLiteral("/converter");
    // A hard link keeps the link's folder as the program's folder (/proc/self/exe names the link);
    // a copy does the same where the two folders are on different file systems.
    if (::link(CONVERTER_BINARY, QFile::encodeName(Binary).constData()) != 0) {
      ASSERT_TRUE(QFile::copy(QStringLiteral(CONVERTER_BINARY), Binary));
    }
    SettingsFile = root.filePath(QStringLiteral("config/Quorvane/Video Converter/converter.ini"));
    WriteFile(SettingsFile, KSettings);
    Work = root.filePath(QStringLiteral("work"));
  }

  void TearDown() override {
    // No batch writes the settings, whatever it did.
    EXPECT_EQ(ReadFile(SettingsFile), Settings);
    // By its bytes: QTemporaryDir cannot remove names that are not UTF-8.
    if (FTemp)
      ::nftw(QFile::encodeName(FTemp->path()).constData(),
             [](const char* name, const struct stat*, int, struct FTW*) { return ::remove(name); }, 16,
             FTW_DEPTH | FTW_PHYS);
  }

  /// The user's converter.ini for this test instead of KSettings.
  void UseSettings(const QByteArray& settings) {
    Settings = settings;
    WriteFile(SettingsFile, settings);
  }

  static void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
  }
  static QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  /// A fixture copied into the working folder under name.
  void Input(const std::string& fixture, const QString& name) {
    ASSERT_TRUE(QFile::copy(Q(fixture), Work + QLatin1Char('/') + name));
  }
  QString WorkPath(const QString& relative) const {
    return QDir::cleanPath(Work + QLatin1Char('/') + relative);
  }
  QString LogText() const { return QString::fromUtf8(ReadFile(ProgramFolder + QStringLiteral("/log.txt"))); }

  /// The environment of a machine without a display: no display, no platform chosen, no session
  /// bus unless busAddress is given, and the prepared settings folder.
  QProcessEnvironment Environment(const QString& busAddress = QString()) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
      env.remove(QLatin1String(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FTemp->filePath(QStringLiteral("config")));
    if (!busAddress.isEmpty()) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    return env;
  }

  /// The program started from the working folder, and what it wrote to standard output so far.
  struct TProgram {
    std::unique_ptr<QProcess> Process = std::make_unique<QProcess>();
    QString Out;
    QString Err;
    void Read() {
      Out += QString::fromUtf8(Process->readAllStandardOutput());
      Err += QString::fromUtf8(Process->readAllStandardError());
    }
  };

  TProgram Start(const QStringList& params, const QString& busAddress = QString()) {
    TProgram program;
    QProcessEnvironment env = Environment(busAddress);
    if (AsNobody && ::geteuid() == 0) {
      // Root reads every folder whatever its mode: the run drops to nobody to meet one it cannot.
      env.insert(QStringLiteral("HOME"), Work);
      program.Process->setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
      });
    }
    program.Process->setProcessEnvironment(env);
    program.Process->setWorkingDirectory(Work);
    program.Process->start(Binary, params);
    if (!program.Process->waitForStarted(30000)) program.Err = program.Process->errorString();
    return program;
  }

  /// Events of this process are delivered until the program's standard output holds text; false
  /// when it ended first or two minutes passed.
  static bool WaitForOut(TProgram& program, const QString& text) {
    QElapsedTimer clock;
    clock.start();
    while (!program.Out.contains(text) && program.Process->state() != QProcess::NotRunning &&
           clock.elapsed() < 120000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      program.Process->waitForReadyRead(20);
      program.Read();
    }
    program.Read();
    return program.Out.contains(text);
  }

  /// Waits for the program to end; gives it two minutes (a slow run under the sanitizers takes a
  /// few seconds). Events of this process are delivered while it runs.
  static TRun Finish(TProgram& program) {
    TRun run;
    QProcess& process = *program.Process;
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 120000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      process.waitForFinished(20);
    }
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(10000);
      run.Err = QStringLiteral("(killed after two minutes)\n");
    } else if (process.error() != QProcess::FailedToStart) {
      run.Ended = process.exitStatus() == QProcess::NormalExit;
      run.ExitCode = process.exitCode();
    }
    program.Read();
    run.Out = program.Out;
    run.Err = program.Err + run.Err;
    return run;
  }

  /// Runs the program from the working folder to its end.
  TRun Run(const QStringList& params, const QString& busAddress = QString()) {
    TProgram program = Start(params, busAddress);
    return Finish(program);
  }

  /// Runs the program through a shell script put in its place (started as "$0.real"), for what a
  /// QProcess cannot give it: parameters or a current folder whose bytes are not UTF-8. The script
  /// sits beside the program under its name, so the program's folder stays.
  TRun RunThroughScript(const QString& script, const QStringList& params) {
    const QString program = Binary;
    const QString real = program + QStringLiteral(".real");
    if (!QFile::rename(program, real)) return TRun{};
    const bool placed = QFile::copy(script, program) &&
                        QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const TRun run = placed ? Run(params) : TRun{};
    QFile::remove(program);
    EXPECT_TRUE(QFile::rename(real, program));
    return run;
  }

  /// Runs "-v out list.fls x" on a list.fls of lines, each ended by lineEnd.
  TRun RunList(const QStringList& lines, const QString& lineEnd = QStringLiteral("\n")) {
    QString text;
    for (const QString& line : lines) text += line + lineEnd;
    WriteFile(WorkPath(QStringLiteral("list.fls")), text.toUtf8());
    return Run({"-v", "out", "list.fls", "x"});
  }

  /// A clip of seconds made by Debian's ffmpeg in the working folder: video of size (320x240 by
  /// default; 1280x720 takes about a second to convert here), stereo audio.
  void MakeClip(const QString& name, int seconds, const QString& size = QStringLiteral("320x240")) {
    const QString length = QString::number(seconds);
    QDir(Work).mkpath(QFileInfo(WorkPath(name)).path());
    const int status =
        QProcess::execute(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                                     "testsrc=s=" + size + ":r=25:d=" + length, "-f", "lavfi",
                                                     "-i", "sine=f=440:d=" + length, "-ac", "2", "-c:v",
                                                     "mpeg4", "-c:a", "aac", "-shortest", WorkPath(name)});
    ASSERT_EQ(status, 0) << name.toStdString();
  }

  /// What is left in folder of the conversions' hidden folders (and their files) and of lock files.
  static QStringList Leftovers(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".*"), QStringLiteral("*.lock")},
                                  QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  }

  /// Run as nobody when this test runs as root (see OpenToNobody).
  static constexpr uid_t kNobody = 65534;
  bool AsNobody = false;
  /// Lets nobody into the test's folders, to read the settings, write out/ and the log. As root,
  /// the folders are made anew in /tmp first, which everyone may enter: the build tree, where they
  /// are made otherwise, may lie below a folder open to its owner alone (a clone in /root). Called
  /// before the test puts anything in them.
  void OpenToNobody() {
    AsNobody = true;
    if (::geteuid() == 0) {
      MakeFolders(std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/converter-e2e-XXXXXX")));
      if (HasFatalFailure()) return;
    }
    for (const QString& folder :
         {FTemp->path(), FTemp->filePath(QStringLiteral("config")), Work, ProgramFolder})
      ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0) << folder.toStdString();
  }
  /// After OpenToNobody: empty when nobody can start the program and write its folders; else
  /// what nobody cannot reach. Asked of a child that drops to nobody as the program's runs do.
  QString WhatNobodyCannotReach() const {
    if (!AsNobody || ::geteuid() != 0) return QString();
    const struct {
      QString Path;
      int Mode;
    } needs[] = {{Binary, X_OK}, {SettingsFile, R_OK}, {Work, W_OK | X_OK}, {ProgramFolder, W_OK | X_OK}};
    std::vector<QByteArray> paths;
    for (const auto& need : needs) paths.push_back(QFile::encodeName(need.Path));
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
      for (size_t i = 0; i < paths.size(); ++i)
        if (::access(paths[i].constData(), needs[i].Mode) != 0) ::_exit(int(i) + 1);
      ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
      return QStringLiteral("no child could be started as nobody");
    const int failed = WEXITSTATUS(status);
    if (failed == 0) return QString();
    if (failed > int(paths.size())) return QStringLiteral("a child could not become nobody");
    return QStringLiteral("the user nobody cannot reach %1 (a folder on its way is closed to others)")
        .arg(needs[failed - 1].Path);
  }

  const fixtures::TMediaFixtures* Media = nullptr;
  QByteArray Settings = KSettings;
  std::unique_ptr<QTemporaryDir> FTemp;
  QString ProgramFolder;
  QString Binary;
  QString SettingsFile;
  QString Work;
};

TEST_F(ConverterE2eTest, ConvertsWithTheSavedSettingsWritesTheLogAndEnds) {
  Input(Media->ClipAvi, QStringLiteral("clip.avi"));
  const TRun run =
      Run({QStringLiteral("-v"), QStringLiteral("out"), QStringLiteral("clip.avi"), QStringLiteral("x")});
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 0) << run.Describe();

  const TProbeResult probe = Probe(WorkPath(QStringLiteral("out/clip.avi")));
  ASSERT_TRUE(probe.Ok) << probe.Error.toStdString() << run.Describe();
  EXPECT_EQ(probe.VideoCodecs, QStringList{QStringLiteral("mpeg4")});
  EXPECT_EQ(probe.AudioCodecs, QStringList{QStringLiteral("mp3")});
  EXPECT_NEAR(probe.Duration, 2.0, 0.3);

  const QString log = LogText();
  for (const char* line : {"File #1", "Success!", "Done."})
    EXPECT_TRUE(log.contains(QLatin1String(line))) << line << "\n" << log.toStdString();
  EXPECT_TRUE(log.contains(WorkPath(QStringLiteral("clip.avi"))))
      << "the source is logged with its full path";
  // The same log was echoed, and the program said where the file went.
  EXPECT_TRUE(run.Out.contains(QStringLiteral("Success!"))) << run.Describe();
  EXPECT_TRUE(run.Out.contains(ProgramFolder + QStringLiteral("/log.txt"))) << run.Describe();
}

TEST_F(ConverterE2eTest, ExtractsTheAudioInTheSavedFormat) {
  Input(Media->ClipAvi, QStringLiteral("clip.avi"));
  const TRun run =
      Run({QStringLiteral("-a"), QStringLiteral("out"), QStringLiteral("clip.avi"), QStringLiteral("X")});
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 0) << run.Describe();
  const TProbeResult probe = Probe(WorkPath(QStringLiteral("out/clip.flac")));
  ASSERT_TRUE(probe.Ok) << probe.Error.toStdString() << run.Describe();
  EXPECT_TRUE(probe.VideoCodecs.isEmpty());
  EXPECT_EQ(probe.AudioCodecs, QStringList{QStringLiteral("flac")});
  EXPECT_TRUE(LogText().contains(QStringLiteral("Success!")));
}

// Nobody can answer the overwrite question: the answer is No, the file keeps its bytes, the log
// says "Skipped!" and the status says not everything was converted.
TEST_F(ConverterE2eTest, AnExistingOutputKeepsItsBytes) {
  Input(Media->ClipAvi, QStringLiteral("clip.avi"));
  ASSERT_TRUE(QDir(Work).mkpath(QStringLiteral("out")));
  WriteFile(WorkPath(QStringLiteral("out/clip.avi")), "keep me");
  const TRun run =
      Run({QStringLiteral("-v"), QStringLiteral("out"), QStringLiteral("clip.avi"), QStringLiteral("x")});
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 1) << run.Describe();
  EXPECT_EQ(ReadFile(WorkPath(QStringLiteral("out/clip.avi"))), QByteArray("keep me"));
  EXPECT_TRUE(LogText().contains(QStringLiteral("Skipped!"))) << LogText().toStdString();
  EXPECT_TRUE(run.Err.contains(QStringLiteral("Overwrite existing file?"))) << run.Describe();
}

// A list names a file that is gone: the others convert, the missing one is reported.
TEST_F(ConverterE2eTest, AFileListWithAMissingFileConvertsTheRest) {
  Input(Media->ClipAvi, QStringLiteral("one.avi"));
  Input(Media->ClipAvi, QStringLiteral("two.avi"));
  // Full paths as the program saves them, CRLF as older lists have them, and one relative line.
  const TRun run = RunList(
      {WorkPath(QStringLiteral("one.avi")), WorkPath(QStringLiteral("gone.avi")), QStringLiteral("two.avi")},
      QStringLiteral("\r\n"));
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 1) << run.Describe();
  for (const char* output : {"out/one.avi", "out/two.avi"})
    EXPECT_TRUE(Probe(WorkPath(QLatin1String(output))).Ok) << output << run.Describe();
  // The libraries' load, then both files.
  EXPECT_EQ(LogText().count(QStringLiteral("Success!")), 3) << LogText().toStdString();
  EXPECT_TRUE(run.Err.contains(WorkPath(QStringLiteral("gone.avi")))) << run.Describe();
}

// Only an action and a folder: nothing to do, "Done." at once, and the program ends although
// there is no "x" (nobody could close the window); without "x" no log.txt is written.
TEST_F(ConverterE2eTest, OnlyTwoParametersReportDoneAndEnd) {
  const TRun run = Run({QStringLiteral("-v"), QStringLiteral("out")});
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 3) << run.Describe();
  EXPECT_EQ(run.Err, QStringLiteral("No input files (no file is named after the output folder)\n"))
      << run.Describe();
  EXPECT_TRUE(run.Out.contains(QStringLiteral("Done."))) << run.Describe();
  EXPECT_FALSE(QFile::exists(ProgramFolder + QStringLiteral("/log.txt")));
}

// Started without XDG_RUNTIME_DIR (as root over ssh, from cron) or with it, the program writes
// nothing of Qt's own about its environment: standard error holds the program's lines alone.
class EnvironmentE2eTest : public ConverterE2eTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EnvironmentE2eTest, StandardErrorHoldsOnlyTheProgramsOwnLines) {
  Input(Media->ClipAvi, QStringLiteral("clip.avi"));
  const QString runtime = FTemp->filePath(QStringLiteral("runtime"));
  ASSERT_TRUE(QDir().mkpath(runtime));
  ASSERT_TRUE(QFile::setPermissions(
      runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  QProcessEnvironment env = Environment();
  if (GetParam())
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  else
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
  TProgram program;
  program.Process->setProcessEnvironment(env);
  program.Process->setWorkingDirectory(Work);
  program.Process->start(Binary, {"-v", "out", "clip.avi", "gone.avi", "x"});
  ASSERT_TRUE(program.Process->waitForStarted(30000));
  const TRun run = Finish(program);
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 1) << run.Describe();
  EXPECT_EQ(run.Err,
            QStringLiteral("Not added: %1 (no such file)\n").arg(WorkPath(QStringLiteral("gone.avi"))))
      << run.Describe();
  EXPECT_TRUE(Probe(WorkPath(QStringLiteral("out/clip.avi"))).Ok) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(RuntimeFolder, EnvironmentE2eTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Set" : "Unset"); });

// Good files among a zero-byte file, a text file named .mp4 and half a clip: every good one is
// converted, every bad one reported, and the status is not 0.
TEST_F(ConverterE2eTest, ABatchWithDamagedFilesConvertsEveryGoodOne) {
  Input(Media->ClipAvi, QStringLiteral("good1.avi"));
  Input(Media->EmptyAvi, QStringLiteral("empty.avi"));
  Input(Media->TextAvi, QStringLiteral("text.mp4"));
  Input(Media->TruncatedAvi, QStringLiteral("truncated.avi"));
  Input(Media->ClipAvi, QStringLiteral("good2.avi"));
  const TRun run = Run({QStringLiteral("-v"), QStringLiteral("out"), QStringLiteral("good1.avi"),
                        QStringLiteral("empty.avi"), QStringLiteral("text.mp4"),
                        QStringLiteral("truncated.avi"), QStringLiteral("good2.avi"), QStringLiteral("x")});
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 1) << run.Describe();
  for (const char* output : {"out/good1.avi", "out/good2.avi"}) {
    const TProbeResult probe = Probe(WorkPath(QLatin1String(output)));
    EXPECT_TRUE(probe.Ok) << output << probe.Error.toStdString() << run.Describe();
    EXPECT_EQ(probe.VideoCodecs, QStringList{QStringLiteral("mpeg4")});
  }
  // The two that are no media never reach the list; each is named on standard error.
  for (const char* bad : {"empty.avi", "text.mp4"})
    EXPECT_TRUE(run.Err.contains(WorkPath(QLatin1String(bad)))) << bad << run.Describe();
  // Half a clip reaches the list (its header is intact) and is converted as far as it goes, with
  // the damage said right after its success.
  EXPECT_TRUE(Probe(WorkPath(QStringLiteral("out/truncated.avi"))).Ok) << run.Describe();
  const QStringList lines = LogText().split(QLatin1Char('\n'));
  const int source = static_cast<int>(lines.indexOf(WorkPath(QStringLiteral("truncated.avi"))));
  ASSERT_GE(source, 0) << LogText().toStdString();
  const int success = static_cast<int>(lines.indexOf(QStringLiteral("Success!"), source));
  ASSERT_GT(success, source) << LogText().toStdString();
  EXPECT_TRUE(lines.value(success + 1).startsWith(QStringLiteral("Warning! The source is damaged: ")))
      << LogText().toStdString();
  EXPECT_TRUE(LogText().contains(QStringLiteral("Done.")));
}

TEST_F(ConverterE2eTest, AnUnknownActionPrintsTheUsageAndFails) {
  Input(Media->ClipAvi, QStringLiteral("clip.avi"));
  const TRun run =
      Run({QStringLiteral("-q"), QStringLiteral("out"), QStringLiteral("clip.avi"), QStringLiteral("x")});
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 2) << run.Describe();
  EXPECT_TRUE(run.Err.contains(QStringLiteral("Usage: converter -v|-a"))) << run.Describe();
  EXPECT_FALSE(QFile::exists(WorkPath(QStringLiteral("out/clip.avi"))));
}

// --- ordinary files through every container and every extraction format ---

QByteArray SettingsWith(const char* key, int index) {
  return QByteArray("[Converter]\r\nLocOption=1\r\nUpdate=0\r\n\r\n[Settings]\r\n") + key + '=' +
         QByteArray::number(index) + "\r\n";
}

const char* const KContainers[] = {"avi", "m4v", "mkv", "mov", "mp4", "mpg", "ts", "vob", "webm", "wmv"};
const char* const KAudioFormats[] = {"mp3", "wav", "ogg", "flac", "wma"};

class ContainerDefaultsE2eTest : public ConverterE2eTest, public ::testing::WithParamInterface<int> {};

// The default settings of each container on a 5.1 48 kHz source with an odd frame size and on a
// stereo 44.1 kHz one: both convert, each output has its video and its audio.
TEST_P(ContainerDefaultsE2eTest, ConvertsSurroundOddSizedAndStereoSources) {
  UseSettings(SettingsWith("VideoFormat2", GetParam()));
  const QString extension = QLatin1String(KContainers[GetParam()]);
  Input(Media->SurroundMkv, QStringLiteral("surround.mkv"));
  Input(Media->Stereo44Mkv, QStringLiteral("stereo44.mkv"));
  const TRun run = Run({QStringLiteral("-v"), QStringLiteral("out"), QStringLiteral("surround.mkv"),
                        QStringLiteral("stereo44.mkv"), QStringLiteral("x")});
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 0) << run.Describe();
  for (const char* stem : {"surround", "stereo44"}) {
    const TProbeResult probe = Probe(WorkPath(QStringLiteral("out/%1.%2").arg(QLatin1String(stem), extension)));
    ASSERT_TRUE(probe.Ok) << stem << " " << probe.Error.toStdString() << run.Describe();
    EXPECT_EQ(probe.VideoCodecs.size(), 1) << stem;
    EXPECT_EQ(probe.AudioCodecs.size(), 1) << stem;
    EXPECT_GT(probe.Duration, 0.5) << stem;
    // Every change of the channels is named in the log; only the VCD standard that MPG writes
    // asks for stereo itself (its "-target" stands in the logged parameters).
    if (QLatin1String(stem) == QLatin1String("surround") && extension != QLatin1String("mpg") &&
        probe.Channels != 6) {
      EXPECT_TRUE(LogText().contains(QStringLiteral(" instead of 6 channels"))) << LogText().toStdString();
    }
  }
  EXPECT_EQ(LogText().count(QStringLiteral("Success!")), 3) << LogText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerDefaultsE2eTest, ::testing::Range(0, 10),
                         [](const auto& info) { return std::string(KContainers[info.param]); });

class ExtractionDefaultsE2eTest : public ConverterE2eTest, public ::testing::WithParamInterface<int> {};

// Every extraction format with its defaults, from sources of every common shape, among them the
// types the program writes itself (WebM, FLAC, WAV).
TEST_P(ExtractionDefaultsE2eTest, ExtractsFromEveryShapeAndReadableType) {
  UseSettings(SettingsWith("AudioFormat2", GetParam()));
  const QString extension = QLatin1String(KAudioFormats[GetParam()]);
  const std::vector<std::pair<std::string, QString>> inputs = {{Media->SurroundMkv, "surround.mkv"},
                                                               {Media->Stereo44Mkv, "stereo44.mkv"},
                                                               {Media->ClipWebm, "clip.webm"},
                                                               {Media->ToneFlac, "tone.flac"},
                                                               {Media->ToneWav, "tone48k.wav"}};
  QStringList params = {QStringLiteral("-a"), QStringLiteral("out")};
  for (const auto& [fixture, name] : inputs) {
    Input(fixture, name);
    params << name;
  }
  params << QStringLiteral("x");
  const TRun run = Run(params);
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 0) << run.Describe();
  for (const auto& input : inputs) {
    const QString output = QStringLiteral("out/") + QFileInfo(input.second).completeBaseName() + '.' + extension;
    const TProbeResult probe = Probe(WorkPath(output));
    ASSERT_TRUE(probe.Ok) << output.toStdString() << " " << probe.Error.toStdString() << run.Describe();
    EXPECT_TRUE(probe.VideoCodecs.isEmpty()) << output.toStdString();
    EXPECT_EQ(probe.AudioCodecs.size(), 1) << output.toStdString();
    // Every change of the channels is named in the log, on this road as on the conversion's.
    if (input.second == QLatin1String("surround.mkv") && probe.Channels != 6) {
      EXPECT_TRUE(LogText().contains(QStringLiteral("stereo instead of 6 channels")))
          << LogText().toStdString();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ExtractionDefaultsE2eTest, ::testing::Range(0, 5),
                         [](const auto& info) { return std::string(KAudioFormats[info.param]); });

// --- reasons, failures, damage ---

TEST_F(ConverterE2eTest, ARefusedFileIsNamedWithItsTrueReason) {
  Input(Media->ClipAvi, QStringLiteral("good.avi"));
  Input(Media->TextAvi, QStringLiteral("text.mp4"));
  WriteFile(WorkPath(QStringLiteral("notes.txt")), "notes");
  const TRun run = Run({QStringLiteral("-v"), QStringLiteral("out"), QStringLiteral("good.avi"),
                        QStringLiteral("text.mp4"), QStringLiteral("notes.txt"), QStringLiteral("x")});
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 1) << run.Describe();
  const QString log = LogText();
  // FFmpeg's own reason for the text file, and the type for the notes; in log.txt and on stderr.
  const QString text = QStringLiteral("Not added: ") + WorkPath(QStringLiteral("text.mp4")) + QStringLiteral(" (");
  const int at = static_cast<int>(log.indexOf(text));
  ASSERT_GE(at, 0) << log.toStdString();
  const QString reason = log.mid(at + text.size(), log.indexOf(QLatin1Char('\n'), at) - at - text.size());
  EXPECT_TRUE(reason.contains(QStringLiteral("Invalid data found when processing input"))) << reason.toStdString();
  EXPECT_FALSE(reason.contains(QStringLiteral("not a media file"))) << reason.toStdString();
  const QString notes = QStringLiteral("Not added: ") + WorkPath(QStringLiteral("notes.txt")) +
                        QStringLiteral(" (.txt is not one of the media types)");
  EXPECT_TRUE(log.contains(notes)) << log.toStdString();
  EXPECT_TRUE(run.Err.contains(notes)) << run.Describe();
  EXPECT_TRUE(Probe(WorkPath(QStringLiteral("out/good.avi"))).Ok);
}

// A list of 3,001 lines that names three paths a thousand times each: each is looked at once and
// named once, on standard error and in log.txt, with its count; the good file is converted.
TEST_F(ConverterE2eTest, AListThatRepeatsPathsNamesEachLeftOutPathOnce) {
  Input(Media->ClipAvi, QStringLiteral("good.avi"));
  Input(Media->TextAvi, QStringLiteral("text.mp4"));
  WriteFile(WorkPath(QStringLiteral("notes.txt")), "notes");
  QStringList lines;
  for (int i = 0; i < 1000; ++i)
    lines << QStringLiteral("gone.avi") << WorkPath(QStringLiteral("text.mp4")) << QStringLiteral("notes.txt");
  lines << QStringLiteral("good.avi");
  const TRun run = RunList(lines);
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 1) << run.Describe();
  EXPECT_TRUE(Probe(WorkPath(QStringLiteral("out/good.avi"))).Ok) << run.Describe();
  const QString log = LogText();
  const QStringList named = {
      QStringLiteral("Not added: ") + WorkPath(QStringLiteral("gone.avi")) + QStringLiteral(" (no such file, named 1000 times)"),
      QStringLiteral("Not added: ") + WorkPath(QStringLiteral("notes.txt")) +
          QStringLiteral(" (.txt is not one of the media types, named 1000 times)"),
  };
  for (const QString& line : named) {
    EXPECT_EQ(run.Err.count(line), 1) << line.toStdString() << "\n" << run.Describe();
    EXPECT_EQ(log.count(line), 1) << line.toStdString();
  }
  const QString text = QStringLiteral("Not added: ") + WorkPath(QStringLiteral("text.mp4")) + QStringLiteral(" (");
  EXPECT_EQ(run.Err.count(text), 1) << run.Describe();
  EXPECT_EQ(log.count(text), 1) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral(", named 1000 times)")), 3) << log.toStdString();
  EXPECT_EQ(run.Err.count(QStringLiteral("Not added: ")), 3) << run.Describe();
}

TEST_F(ConverterE2eTest, AFailedConversionLogsTheEncodersOwnLineAndLeavesNothing) {
  // A frame size MPEG-4 cannot code: the last (custom) entry of the frame-size list.
  UseSettings(
      "[Converter]\r\nLocOption=1\r\nUpdate=0\r\nCustom=8200x16\r\n\r\n[Settings]\r\nVideoFormat2=0\r\n"
      "VideoFrameSize2=29\r\n");
  Input(Media->ClipAvi, QStringLiteral("clip.avi"));
  const TRun run =
      Run({QStringLiteral("-v"), QStringLiteral("out"), QStringLiteral("clip.avi"), QStringLiteral("x")});
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 1) << run.Describe();
  const QString log = LogText();
  EXPECT_TRUE(log.contains(QStringLiteral("[mpeg4] dimensions too large for MPEG-4"))) << log.toStdString();
  EXPECT_TRUE(run.Out.contains(QStringLiteral("[mpeg4] dimensions too large for MPEG-4"))) << run.Describe();
  EXPECT_FALSE(log.contains(QStringLiteral("Success!\n\nDone."))) << log.toStdString();
  EXPECT_TRUE(QDir(WorkPath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ConverterE2eTest, ADamagedSourceIsConvertedWithAWarning) {
  Input(Media->DamagedAvi, QStringLiteral("damaged.avi"));
  const TRun run =
      Run({QStringLiteral("-v"), QStringLiteral("out"), QStringLiteral("damaged.avi"), QStringLiteral("x")});
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 0) << run.Describe();
  EXPECT_TRUE(Probe(WorkPath(QStringLiteral("out/damaged.avi"))).Ok);
  const QStringList lines = LogText().split(QLatin1Char('\n'));
  const int success = static_cast<int>(lines.lastIndexOf(QStringLiteral("Success!")));
  ASSERT_GT(success, 0) << LogText().toStdString();
  EXPECT_TRUE(lines.value(success + 1).startsWith(QStringLiteral("Warning! The source is damaged: ")))
      << LogText().toStdString();
}

// --- outputs ---

TEST_F(ConverterE2eTest, TwoSourcesWithOneStemKeepBothOutputs) {
  UseSettings(SettingsWith("VideoFormat2", 2));  // MKV
  ASSERT_TRUE(QDir(Work).mkpath(QStringLiteral("a")) && QDir(Work).mkpath(QStringLiteral("b")));
  Input(Media->ClipAvi, QStringLiteral("a/city.avi"));
  Input(Media->Stereo44Mkv, QStringLiteral("b/city.mkv"));
  const TRun run = Run({QStringLiteral("-v"), QStringLiteral("out"), QStringLiteral("a/city.avi"),
                        QStringLiteral("b/city.mkv"), QStringLiteral("x")});
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 0) << run.Describe();
  const TProbeResult first = Probe(WorkPath(QStringLiteral("out/city.mkv")));
  const TProbeResult second = Probe(WorkPath(QStringLiteral("out/city (2).mkv")));
  ASSERT_TRUE(first.Ok && second.Ok) << run.Describe();
  EXPECT_EQ(first.Channels, 1) << "the first source's output, mono";
  EXPECT_EQ(second.Channels, 2) << "the second source's output, stereo";
  EXPECT_TRUE(LogText().contains(QStringLiteral("this file is saved as \"city (2).mkv\""))) << LogText().toStdString();
}

// Another batch holds log.txt: this one keeps its log under a name of its own and leaves the
// other's alone.
TEST_F(ConverterE2eTest, ABatchBesideAnotherKeepsItsOwnLog) {
  WriteFile(ProgramFolder + QStringLiteral("/log.txt"), "the other batch's log");
  QLockFile other(ProgramFolder + QStringLiteral("/log.txt.lock"));
  ASSERT_TRUE(other.tryLock(0));
  Input(Media->ClipAvi, QStringLiteral("clip.avi"));
  const TRun run =
      Run({QStringLiteral("-v"), QStringLiteral("out"), QStringLiteral("clip.avi"), QStringLiteral("x")});
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 0) << run.Describe();
  EXPECT_EQ(ReadFile(ProgramFolder + QStringLiteral("/log.txt")), QByteArray("the other batch's log"));
  const QStringList own = QDir(ProgramFolder).entryList({QStringLiteral("log-*.txt")}, QDir::Files);
  ASSERT_EQ(own.size(), 1) << run.Describe();
  EXPECT_TRUE(run.Out.contains(ProgramFolder + QLatin1Char('/') + own[0])) << run.Describe();
  const QString text = QString::fromUtf8(ReadFile(ProgramFolder + QLatin1Char('/') + own[0]));
  EXPECT_TRUE(text.contains(QStringLiteral("Success!")) && text.contains(QStringLiteral("Done."))) << text.toStdString();
}

// Two batches at once on sources with one stem, into one folder. The first has checked its
// output name and loaded its source when the second starts; it is held (SIGSTOP) until the second
// has ended, so that the second's output takes the name first, as a shorter file does.
TEST_F(ConverterE2eTest, TwoBatchesAtOnceOnOneStemKeepBothOutputsAndBothLogs) {
  // Long enough that the first is held long before its conversion could end, however fast the
  // machine or slow this test is to see the line: 8 s of 1280x720 (about a second to convert
  // here) eight times over, copied rather than encoded again.
  MakeClip(QStringLiteral("a/part.mp4"), 8, QStringLiteral("1280x720"));
  ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                              {"-nostdin", "-v", "error", "-stream_loop", "7", "-i", WorkPath("a/part.mp4"),
                               "-c", "copy", WorkPath("a/clip.mp4")}),
            0);
  MakeClip(QStringLiteral("b/clip.mp4"), 3);
  TProgram first = Start({"-v", "out", "a/clip.mp4", "x"});
  // The first line after the check of the output's name.
  ASSERT_TRUE(WaitForOut(first, QStringLiteral("Loading file... OK"))) << first.Out.toStdString();
  ASSERT_EQ(::kill(pid_t(first.Process->processId()), SIGSTOP), 0);
  TProgram second = Start({"-v", "out", "b/clip.mp4", "x"});
  const qint64 secondId = second.Process->processId();
  const TRun secondRun = Finish(second);
  first.Read();
  // Its one "Success!" is the libraries'.
  ASSERT_EQ(first.Out.count(QStringLiteral("Success!")), 1) << "the first file was done before it was held";
  ASSERT_EQ(::kill(pid_t(first.Process->processId()), SIGCONT), 0);
  const TRun firstRun = Finish(first);

  ASSERT_TRUE(firstRun.Ended && secondRun.Ended) << firstRun.Describe() << secondRun.Describe();
  EXPECT_EQ(firstRun.ExitCode, 0) << firstRun.Describe();
  EXPECT_EQ(secondRun.ExitCode, 0) << secondRun.Describe();
  const TProbeResult shorter = Probe(WorkPath(QStringLiteral("out/clip.avi")));
  const TProbeResult longer = Probe(WorkPath(QStringLiteral("out/clip (2).avi")));
  ASSERT_TRUE(shorter.Ok && longer.Ok) << firstRun.Describe() << secondRun.Describe();
  EXPECT_NEAR(shorter.Duration, 3.0, 0.3);
  EXPECT_NEAR(longer.Duration, 64.0, 0.5);
  // The first held log.txt from its start; the second wrote a log of its own.
  EXPECT_TRUE(LogText().contains(
      QStringLiteral("\"clip.avi\" appeared while converting: this file is saved as \"clip (2).avi\".")))
      << LogText().toStdString();
  const QString secondLog =
      QString::fromUtf8(ReadFile(ProgramFolder + QStringLiteral("/log-%1.txt").arg(secondId)));
  EXPECT_TRUE(secondLog.contains(WorkPath(QStringLiteral("out/clip.avi"))) && secondLog.contains("Success!"))
      << secondLog.toStdString();
  EXPECT_EQ(Leftovers(WorkPath(QStringLiteral("out"))), QStringList());
  EXPECT_EQ(Leftovers(ProgramFolder), QStringList());
}

// A signal that asks the program to end, sent while it converts: the run ends as Stop ends it,
// the log of what was done is saved, and the status tells the signal (128 + its number).
class SignalE2eTest : public ConverterE2eTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalE2eTest, EndsTheRunLeavesNoPartialFileNorLockAndSavesTheLog) {
  MakeClip(QStringLiteral("clip1.mp4"), 8, QStringLiteral("1280x720"));
  ASSERT_TRUE(QFile::copy(WorkPath(QStringLiteral("clip1.mp4")), WorkPath(QStringLiteral("clip2.mp4"))));
  TProgram program = Start({"-v", "out", "clip1.mp4", "clip2.mp4", "x"});
  ASSERT_TRUE(WaitForOut(program, QStringLiteral("Processing file..."))) << program.Out.toStdString();
  ASSERT_EQ(::kill(pid_t(program.Process->processId()), GetParam()), 0);
  const TRun run = Finish(program);

  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 128 + GetParam()) << run.Describe();
  EXPECT_EQ(Leftovers(WorkPath(QStringLiteral("out"))), QStringList());
  EXPECT_EQ(Leftovers(ProgramFolder), QStringList());
  const QString log = LogText();
  EXPECT_TRUE(log.contains(QStringLiteral("Cancelled: the program was asked to end (SIG%1)!")
                               .arg(QLatin1String(::sigabbrev_np(GetParam())))))
      << log.toStdString();
  EXPECT_TRUE(log.endsWith(QStringLiteral("Done.\n"))) << log.toStdString();
  EXPECT_TRUE(run.Out.contains(ProgramFolder + QStringLiteral("/log.txt"))) << run.Describe();
  EXPECT_FALSE(log.contains(QStringLiteral("File #2")) && log.count(QStringLiteral("Success!")) > 2)
      << "no file after the signal";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalE2eTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string("SIG") + ::sigabbrev_np(info.param); });

// A source rewritten while it converts (a clip copied over it) gives an output that is no one
// version of it: the file fails with the reason, nothing of its output is left, and the batch ends
// with 1. A source that another program only reads meanwhile converts.
class SourceMeanwhileE2eTest : public ConverterE2eTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SourceMeanwhileE2eTest, ARewrittenSourceFailsAndOneOnlyReadConverts) {
  const bool rewrite = GetParam();
  MakeClip(QStringLiteral("a.mp4"), 8, QStringLiteral("1280x720"));
  MakeClip(QStringLiteral("short.mp4"), 2, QStringLiteral("1280x720"));
  const QByteArray source = QFile::encodeName(WorkPath(QStringLiteral("a.mp4")));
  // An access time older than the data's, so that a read sets it anew under relatime too. (Set
  // before the run: setting it by hand changes the inode's change time as well.)
  const timespec old[2] = {{1'000'000'000, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.constData(), old, 0), 0);

  TProgram program = Start({"-v", "out", "a.mp4", "x"});
  ASSERT_TRUE(WaitForOut(program, QStringLiteral("Processing file..."))) << program.Out.toStdString();
  ASSERT_EQ(::kill(pid_t(program.Process->processId()), SIGSTOP), 0);
  program.Read();
  const bool early = program.Out.contains(QStringLiteral("Success!\n\nDone."));
  if (rewrite) {
    // As "cat short.mp4 > a.mp4" does: the same file, emptied and written anew.
    QFile file(WorkPath(QStringLiteral("a.mp4")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_GT(file.write(ReadFile(WorkPath(QStringLiteral("short.mp4")))), 0);
  } else {
    EXPECT_FALSE(ReadFile(WorkPath(QStringLiteral("a.mp4"))).isEmpty());
    struct stat info {};
    ASSERT_EQ(::stat(source.constData(), &info), 0);
    if (info.st_atim.tv_sec == old[0].tv_sec) std::printf("(the file system keeps no access times)\n");
  }
  ASSERT_EQ(::kill(pid_t(program.Process->processId()), SIGCONT), 0);
  const TRun run = Finish(program);
  ASSERT_FALSE(early) << "the file was done before the program was held";

  ASSERT_TRUE(run.Ended) << run.Describe();
  const QString log = LogText();
  EXPECT_EQ(Leftovers(WorkPath(QStringLiteral("out"))), QStringList());
  if (!rewrite) {
    EXPECT_EQ(run.ExitCode, 0) << run.Describe();
    const TProbeResult probe = Probe(WorkPath(QStringLiteral("out/a.avi")));
    ASSERT_TRUE(probe.Ok) << probe.Error.toStdString() << run.Describe();
    EXPECT_NEAR(probe.Duration, 8.0, 0.5);
    return;
  }
  EXPECT_EQ(run.ExitCode, 1) << run.Describe();
  EXPECT_FALSE(QFileInfo::exists(WorkPath(QStringLiteral("out/a.avi")))) << run.Describe();
  const QStringList lines = log.split('\n');
  const qsizetype section = lines.indexOf(QStringLiteral("File #1"));
  ASSERT_GE(section, 0) << log.toStdString();
  EXPECT_EQ(lines.value(section + 1), WorkPath(QStringLiteral("a.mp4")));
  const qsizetype error = lines.indexOf(QRegularExpression(
      QStringLiteral("^Error! The source changed while it was converted \\(its size.* changed\\)\\.$")));
  EXPECT_GT(error, section) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Success!\n\nDone."))) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceMeanwhileE2eTest, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Rewritten" : "OnlyRead"); });

// Lists that are no lists, and one of 40,000 missing names: each batch ends within seconds with
// the list or every name named, in bounded memory (a 3 GB sparse file once took 19 GB; a video
// renamed .fls ran for minutes). The bounds are generous: a hang or a whole read fails them.
TEST_F(ConverterE2eTest, ListsThatAreNoListsAndManyMissingNamesEndAtOnceInBoundedMemory) {
  MakeClip(QStringLiteral("big.avi"), 20);
  QByteArray missing;
  for (int i = 0; i < 40000; ++i) missing += "gone/clip" + QByteArray::number(i) + ".avi\n";
  struct TCase {
    const char* Name;
    std::function<void(const QString& list)> Make;
    QString Line;  // on standard error; LIST stands for the list
    int Lines;     // "Not added:" or "Not read:" lines on standard error
  };
  const TCase cases[] = {
      {"sparse.fls",
       [](const QString& list) {
         WriteFile(list, "a.avi\n");
         ASSERT_EQ(::truncate(QFile::encodeName(list).constData(), qint64(3) << 30), 0);
       },
       QStringLiteral("Not read: LIST (not a list of files: larger than 64 MiB)"), 1},
      {"video.fls",
       [this](const QString& list) { ASSERT_TRUE(QFile::copy(WorkPath(QStringLiteral("big.avi")), list)); },
       QStringLiteral("Not read: LIST (not a list of files: it holds NUL bytes, which no path has)"), 1},
      {"missing.fls", [&missing](const QString& list) { WriteFile(list, missing); },
       QStringLiteral("Not added: ") + WorkPath(QStringLiteral("gone/clip39999.avi")) +
           QStringLiteral(" (no such file)"),
       40000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString list = WorkPath(QLatin1String(c.Name));
    c.Make(list);
    const QString line = QString(c.Line).replace(QStringLiteral("LIST"), list);
    QElapsedTimer clock;
    clock.start();
    const TRun run = Run({"-v", "out", QLatin1String(c.Name), "x"});
    const qint64 ms = clock.elapsed();
    ASSERT_TRUE(run.Ended) << run.Describe();
    EXPECT_EQ(run.ExitCode, 1) << run.Describe().substr(0, 2000);
    EXPECT_LT(ms, 60000) << "a hang";
    QStringList named = run.Err.split('\n');
    named.removeIf([](const QString& line) { return !line.startsWith(QLatin1String("Not ")); });
    EXPECT_EQ(named.size(), c.Lines);
    EXPECT_TRUE(named.contains(line)) << run.Describe().substr(0, 2000);
    EXPECT_TRUE(LogText().contains(line));
    std::printf("%s: %lld ms\n", c.Name, static_cast<long long>(ms));
  }
  // The largest of every program this test started (ffmpeg's clip among them), in KiB.
  rusage usage {};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  std::printf("largest child: %ld MiB\n", usage.ru_maxrss / 1024);
  EXPECT_LT(usage.ru_maxrss, 1536L * 1024) << "KiB at the peak of a child";
}

// SIGTERM while the run window logs 40,000 names left out: acted on at once, not after the last
// name is laid out (once some seconds later).
TEST_F(ConverterE2eTest, ASignalWhileManyNamesAreLoggedEndsTheProgramAtOnce) {
  QByteArray missing;
  for (int i = 0; i < 40000; ++i) missing += "gone/clip" + QByteArray::number(i) + ".avi\n";
  WriteFile(WorkPath(QStringLiteral("list.fls")), missing);
  TProgram program = Start({"-v", "out", "list.fls", "x"});
  // The log is echoed as the run window writes it: its first name is the first line out.
  ASSERT_TRUE(WaitForOut(program, QStringLiteral("Not added: "))) << program.Out.left(2000).toStdString();
  QElapsedTimer clock;
  clock.start();
  ASSERT_EQ(::kill(pid_t(program.Process->processId()), SIGTERM), 0);
  const TRun run = Finish(program);
  const qint64 ms = clock.elapsed();
  ASSERT_TRUE(run.Ended) << run.Describe().substr(0, 2000);
  EXPECT_EQ(run.ExitCode, 128 + SIGTERM);
  std::printf("ended %lld ms after the signal\n", static_cast<long long>(ms));
  EXPECT_LT(ms, 5000) << "the signal waited for the names";
  const QString log = LogText();
  EXPECT_TRUE(log.endsWith(QStringLiteral("Cancelled: the program was asked to end (SIGTERM)!\nDone.\n")))
      << log.right(500).toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("Loading AV components..."))) << "no file after the signal";
}

// The signals a process has a handler for, from /proc (its "SigCgt" mask); 0 when it is gone.
uint64_t CaughtSignals(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("SigCgt:")) return line.mid(7).trimmed().toULongLong(nullptr, 16);
  return 0;
}

// Bytes the process has read so far (/proc's "rchar"); -1 when it is gone.
qint64 BytesRead(qint64 pid) {
  QFile io(QStringLiteral("/proc/%1/io").arg(pid));
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  return -1;
}

// A signal while a long list is read and its names are looked at (the program has read the list,
// and looks at 300,000 names, some seconds of work): the batch ends at once as a signal ends a run,
// with the status, the "Cancelled" line and the log, and names every input it looked at so far.
TEST_F(ConverterE2eTest, ASignalWhileTheInputsAreReadEndsTheBatchWithItsLog) {
  constexpr int KNames = 300000;
  QByteArray names;
  for (int i = 0; i < KNames; ++i) names += "gone/clip" + QByteArray::number(i) + ".avi\n";
  WriteFile(WorkPath(QStringLiteral("list.fls")), names);
  TProgram program = Start({"-v", "out", "list.fls", "x"});
  const qint64 pid = program.Process->processId();
  QElapsedTimer clock;
  clock.start();
  // Once the list is read: the whole of it has gone through read().
  while (program.Process->state() != QProcess::NotRunning && BytesRead(pid) < names.size() &&
         clock.elapsed() < 120000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  ASSERT_GE(BytesRead(pid), names.size()) << "the program ended or never read its list";
  EXPECT_NE(CaughtSignals(pid) & (uint64_t(1) << (SIGTERM - 1)), 0u)
      << "SIGTERM is not caught while the inputs are read";
  ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
  const TRun run = Finish(program);

  ASSERT_TRUE(run.Ended) << run.Describe().substr(0, 2000);
  EXPECT_EQ(run.ExitCode, 128 + SIGTERM) << run.Describe().substr(0, 2000);
  QStringList named = run.Err.split('\n', Qt::SkipEmptyParts);
  const qsizetype lines = named.size();
  named.removeIf([](const QString& line) { return !line.startsWith(QLatin1String("Not added: ")); });
  EXPECT_EQ(named.size(), lines) << "standard error holds the names left out, and nothing else";
  EXPECT_LT(named.size(), KNames) << "the names were all looked at before the signal was acted on";
  const QString log = LogText();
  EXPECT_TRUE(log.startsWith(named.join('\n') + (named.isEmpty() ? "" : "\n") +
                             QStringLiteral("Cancelled: the program was asked to end (SIGTERM)!\nDone.\n")))
      << log.left(300).toStdString() << "..." << log.right(300).toStdString();
  EXPECT_TRUE(run.Out.contains(QStringLiteral("Cancelled: the program was asked to end (SIGTERM)!")))
      << run.Describe().substr(0, 2000);
  EXPECT_TRUE(run.Out.contains(ProgramFolder + QStringLiteral("/log.txt"))) << run.Describe().substr(0, 2000);
  EXPECT_EQ(Leftovers(ProgramFolder), QStringList());
}

// With a terminal as standard output the batch shows how far the current file is on one line that
// it rewrites ("\r"), and ends that line before the file's result; through a pipe (a script, a
// log file) the output is the log alone.
int ReadFrom(int fd, QByteArray& into) {
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) into.append(buffer, got);
  return int(got);
}

// The program started by fork and exec, its standard output and error going to the descriptors
// given (standard input /dev/null), for what QProcess cannot give: a terminal as standard output,
// or a standard output left unread. -1 when it cannot be started.
class ChildE2eTest : public ConverterE2eTest {
 protected:
  pid_t Spawn(const QStringList& params, int out, int err) const {
    // Everything the child needs, made before the fork.
    std::vector<QByteArray> argBytes = {QFile::encodeName(Binary)};
    for (const QString& param : params) argBytes.push_back(param.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& arg : argBytes) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envBytes;
    for (const QString& entry : Environment().toStringList()) envBytes.push_back(entry.toUtf8());
    std::vector<char*> envp;
    for (QByteArray& entry : envBytes) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const QByteArray work = QFile::encodeName(Work);
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_RDONLY);
      if (::setsid() < 0 || ::dup2(null, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
          ::chdir(work.constData()) != 0)
        ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    return child;
  }

  /// Reads the child's standard output and error until both are closed, for two minutes at most;
  /// then waits for it (killed when it did not close them). While holdOut returns true, standard
  /// output is left unread: once its pipe is full, the program waits in its next write there.
  static TRun Collect(pid_t child, int out, int err, const std::function<bool()>& holdOut = {}) {
    TRun run;
    if (child <= 0) {
      ADD_FAILURE() << "the program could not be started: " << std::strerror(errno);
      return run;
    }
    QByteArray outBytes;
    QByteArray errBytes;
    bool outOpen = true;
    bool errOpen = true;
    QElapsedTimer clock;
    clock.start();
    while ((outOpen || errOpen) && clock.elapsed() < 120000) {
      const bool readOut = outOpen && !(holdOut && holdOut());
      pollfd fds[2] = {{readOut ? out : -1, POLLIN, 0}, {errOpen ? err : -1, POLLIN, 0}};
      if (::poll(fds, 2, 100) < 0 && errno != EINTR) break;
      // A terminal's end says EIO once the program and every process it left have closed it.
      if (readOut && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && ReadFrom(out, outBytes) <= 0)
        outOpen = false;
      if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && ReadFrom(err, errBytes) <= 0)
        errOpen = false;
    }
    int status = 0;
    if (outOpen || errOpen) {
      ::kill(child, SIGKILL);
      run.Err = QStringLiteral("(killed after two minutes)\n");
    }
    ::waitpid(child, &status, 0);
    run.Ended = WIFEXITED(status) && !(outOpen || errOpen);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = QString::fromUtf8(outBytes);
    run.Err += QString::fromUtf8(errBytes);
    return run;
  }

  /// Runs the program with a pseudo-terminal of columns as its standard output (standard error a
  /// pipe); what the terminal showed goes to Out, with the terminal's line ends ("\r\n") as they
  /// came.
  TRun RunOnTerminal(const QStringList& params, int columns = 100) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    int master = -1;
    int slave = -1;
    int err[2] = {-1, -1};
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
      return TRun();
    }
    const pid_t child = Spawn(params, slave, err[1]);
    ::close(slave);
    ::close(err[1]);
    const TRun run = Collect(child, master, err[0]);
    ::close(master);
    ::close(err[0]);
    return run;
  }
};

class ProgressLineE2eTest : public ChildE2eTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProgressLineE2eTest, OnlyATerminalShowsTheProgressLine) {
  const bool terminal = GetParam();
  MakeClip(QStringLiteral("clip1.mp4"), 3);
  MakeClip(QStringLiteral("clip2.mp4"), 3);
  const QStringList params = {"-v", "out", "clip1.mp4", "clip2.mp4", "x"};
  const TRun run = terminal ? RunOnTerminal(params) : Run(params);
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 0) << run.Describe();
  for (const char* output : {"out/clip1.avi", "out/clip2.avi"})
    EXPECT_TRUE(Probe(WorkPath(QLatin1String(output))).Ok) << output << run.Describe();
  // The log file holds the log alone either way.
  EXPECT_FALSE(LogText().contains(QStringLiteral("File 1 of"))) << LogText().toStdString();
  EXPECT_FALSE(LogText().contains(QLatin1Char('\r')));
  if (!terminal) {
    EXPECT_FALSE(run.Out.contains(QLatin1Char('\r'))) << run.Describe();
    EXPECT_FALSE(run.Out.contains(QStringLiteral("File 1 of"))) << run.Describe();
    return;
  }
  // Each file: its output's path, then the line rewritten in place, ended before "Success!".
  for (int n : {1, 2}) {
    const QString path = WorkPath(QStringLiteral("out/clip%1.avi").arg(n));
    const QRegularExpression shown(
        QRegularExpression::escape(path) +
        QStringLiteral("\r\n(\rFile %1 of 2: [0-9]{1,3}%[^\r\n]*)+\r\nSuccess!\r\n").arg(n));
    EXPECT_TRUE(shown.match(run.Out).hasMatch()) << n << "\n" << run.Describe();
  }
  EXPECT_FALSE(run.Err.contains(QStringLiteral("File 1 of"))) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, ProgressLineE2eTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Terminal" : "Pipe"); });

// The progress line is cut to the terminal's width less one column: a line as wide as the terminal
// wraps, and "\r" then goes back to its last row only, so each rewrite would start a new row. Here
// the line would take some 50 columns of a terminal that has 20.
TEST_F(ChildE2eTest, TheProgressLineIsNeverAsWideAsTheTerminal) {
  constexpr int KColumns = 20;
  MakeClip(QStringLiteral("clip1.mp4"), 3);
  MakeClip(QStringLiteral("clip2.mp4"), 3);
  const TRun run = RunOnTerminal({"-v", "out", "clip1.mp4", "clip2.mp4", "x"}, KColumns);
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 0) << run.Describe();
  // What each "\r" wrote over the line: the progress text, with spaces over a longer one before.
  QStringList shown = run.Out.split(QRegularExpression(QStringLiteral("[\r\n]")));
  const QRegularExpression progress(QStringLiteral("^File \\d+ of"));
  shown.removeIf([&progress](const QString& piece) { return !piece.contains(progress); });
  ASSERT_FALSE(shown.isEmpty()) << run.Describe();
  for (const QString& piece : shown) EXPECT_LT(piece.size(), KColumns) << '"' << piece.toStdString() << '"';
  // Once the figures come ("File 1 of 2: 40%, 120 KB, speed 2.50x...") the text is longer: cut.
  EXPECT_TRUE(std::any_of(shown.cbegin(), shown.cend(), [](const QString& piece) { return piece.size() == KColumns - 1; }))
      << "no line was cut to the width";
}

// SIGTERM while the run window lays out the names left out: log.txt keeps every name standard
// error had, before the "Cancelled" line, and so does standard output, the log's echo. The signal
// lands while the names are laid out on any machine: standard output is left unread until the
// echo of the first ones is there, and the echo of the rest (megabytes) cannot pass the full pipe.
TEST_F(ChildE2eTest, ASignalWhileNamesAreLaidOutKeepsEveryNameInTheLog) {
  constexpr int KNames = 20000;
  QByteArray missing;
  for (int i = 0; i < KNames; ++i) missing += "gone/clip" + QByteArray::number(i) + ".avi\n";
  WriteFile(WorkPath(QStringLiteral("list.fls")), missing);
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  const pid_t child = Spawn({"-v", "out", "list.fls", "x"}, out[1], err[1]);
  ::close(out[1]);
  ::close(err[1]);
  QByteArray before;  // standard output when the signal was sent
  const TRun run = Collect(child, out[0], err[0], [&] {
    if (!before.isEmpty()) return false;
    int pending = 0;
    if (::ioctl(out[0], FIONREAD, &pending) != 0 || pending == 0) return true;
    if (::kill(child, SIGTERM) != 0 || ReadFrom(out[0], before) <= 0) before = "(not signalled)";
    return false;
  });
  ::close(out[0]);
  ::close(err[0]);

  ASSERT_TRUE(run.Ended) << run.Describe().substr(0, 2000);
  EXPECT_EQ(run.ExitCode, 128 + SIGTERM) << run.Describe().substr(0, 2000);
  ASSERT_TRUE(before.startsWith("Not added: ")) << "not signalled while the names were laid out: "
                                                << before.left(300).toStdString();
  QStringList named = run.Err.split('\n', Qt::SkipEmptyParts);
  named.removeIf([](const QString& line) { return !line.startsWith(QLatin1String("Not added: ")); });
  ASSERT_EQ(named.size(), KNames) << "every name was looked at before the run window";
  const QString cancelled = QStringLiteral("Cancelled: the program was asked to end (SIGTERM)!");
  const QStringList log = LogText().split('\n');
  const QStringList echoed = (QString::fromUtf8(before) + run.Out).split('\n');
  for (const auto& [what, lines] : {std::pair{"log.txt", log}, std::pair{"standard output", echoed}}) {
    SCOPED_TRACE(what);
    const qsizetype at = lines.indexOf(cancelled);
    ASSERT_GE(at, 0);
    const QStringList kept = lines.mid(0, at);
    EXPECT_EQ(kept.size(), KNames);
    const auto differ = std::mismatch(named.cbegin(), named.cend(), kept.cbegin(), kept.cend());
    EXPECT_TRUE(differ.first == named.cend() && differ.second == kept.cend())
        << "first difference at name " << (differ.first - named.cbegin()) << ": \""
        << (differ.second == kept.cend() ? QString("(none)") : *differ.second).toStdString() << '"';
    EXPECT_EQ(lines.value(at + 1), QStringLiteral("Done."));
  }
  EXPECT_EQ(log.mid(log.indexOf(cancelled)), (QStringList{cancelled, "Done.", ""})) << "no file after the signal";
  EXPECT_EQ(Leftovers(ProgramFolder), QStringList());
}

// A source named with the longest name the file system takes converts under that name.
TEST_F(ConverterE2eTest, TheLongestSourceNameConverts) {
  const long nameMax = ::pathconf(QFile::encodeName(Work).constData(), _PC_NAME_MAX);
  ASSERT_GT(nameMax, 20);
  const QString stem(int(nameMax) - 4, QLatin1Char('a'));
  Input(Media->ClipAvi, stem + QStringLiteral(".mp4"));
  const TRun run =
      Run({QStringLiteral("-v"), QStringLiteral("out"), stem + QStringLiteral(".mp4"), QStringLiteral("x")});
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 0) << run.Describe();
  EXPECT_TRUE(Probe(WorkPath(QStringLiteral("out/") + stem + QStringLiteral(".avi"))).Ok) << run.Describe();
}

// --- folders ---

TEST_F(ConverterE2eTest, AFolderLineOfAListIsScannedWithoutAFalseReport) {
  ASSERT_TRUE(QDir(Work).mkpath(QStringLiteral("clips/deeper")));
  Input(Media->ClipAvi, QStringLiteral("clips/one.avi"));
  Input(Media->Stereo44Mkv, QStringLiteral("clips/deeper/two.mkv"));
  Input(Media->ClipAvi, QStringLiteral("three.avi"));
  const TRun run = RunList({WorkPath(QStringLiteral("clips")), WorkPath(QStringLiteral("three.avi"))});
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 0) << run.Describe();
  for (const char* output : {"out/one.avi", "out/two.avi", "out/three.avi"})
    EXPECT_TRUE(Probe(WorkPath(QLatin1String(output))).Ok) << output << run.Describe();
  EXPECT_FALSE(run.Err.contains(QStringLiteral("Not added"))) << run.Describe();
}

// A folder or file the user may not read, named in a list or met below a listed folder, is named
// with its reason; the rest is converted and the batch ends with 1.
TEST_F(ConverterE2eTest, AnUnreadableFolderOrFileIsNamedWithItsReason) {
  struct TCase {
    const char* Name;
    const char* Line;       // of list.fls, besides clip.avi
    const char* Locked;     // made unreadable
    const char* Reason;     // in the "Not added" line of Locked
    const char* Converted;  // besides out/clip.avi, or null
  };
  const TCase cases[] = {
      {"a folder in the list", "locked", "locked", "cannot read the folder: Permission denied", nullptr},
      {"a folder below a listed folder", "clips", "clips/locked", "cannot read the folder: Permission denied",
       "out/one.avi"},
      {"a file in the list", "secret.avi", "secret.avi", "Permission denied", nullptr},
      {"a file in an unreadable folder", "locked/inner.avi", "locked/inner.avi", "Permission denied",
       nullptr},
  };
  ASSERT_NO_FATAL_FAILURE(OpenToNobody());
  const QString unreachable = WhatNobodyCannotReach();
  ASSERT_TRUE(unreachable.isEmpty()) << unreachable.toStdString();
  ASSERT_TRUE(QDir(Work).mkpath(QStringLiteral("locked")));
  ASSERT_TRUE(QDir(Work).mkpath(QStringLiteral("clips/locked")));
  Input(Media->ClipAvi, QStringLiteral("clip.avi"));
  Input(Media->ClipAvi, QStringLiteral("locked/inner.avi"));
  Input(Media->ClipAvi, QStringLiteral("clips/one.avi"));
  Input(Media->ClipAvi, QStringLiteral("clips/locked/two.avi"));
  Input(Media->ClipAvi, QStringLiteral("secret.avi"));
  for (const char* locked : {"locked", "clips/locked", "secret.avi"})
    ASSERT_EQ(::chmod(QFile::encodeName(WorkPath(QLatin1String(locked))).constData(), 0), 0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(WorkPath(QStringLiteral("out"))).removeRecursively();
    const TRun run = RunList({WorkPath(QLatin1String(c.Line)), WorkPath(QStringLiteral("clip.avi"))});
    ASSERT_TRUE(run.Ended) << run.Describe();
    EXPECT_EQ(run.ExitCode, 1) << run.Describe();
    const QString line = QStringLiteral("Not added: ") + WorkPath(QLatin1String(c.Locked));
    const int at = static_cast<int>(run.Err.indexOf(line + QStringLiteral(" (")));
    ASSERT_GE(at, 0) << run.Describe();
    EXPECT_TRUE(
        run.Err.mid(at, run.Err.indexOf(QLatin1Char('\n'), at) - at).contains(QLatin1String(c.Reason)))
        << run.Describe();
    EXPECT_TRUE(LogText().contains(line)) << LogText().toStdString();
    EXPECT_TRUE(Probe(WorkPath(QStringLiteral("out/clip.avi"))).Ok) << run.Describe();
    if (c.Converted != nullptr) {
      EXPECT_TRUE(Probe(WorkPath(QLatin1String(c.Converted))).Ok) << run.Describe();
    }
  }
  // Removable again for a test run that is not root.
  for (const char* locked : {"locked", "clips/locked", "secret.avi"})
    ::chmod(QFile::encodeName(WorkPath(QLatin1String(locked))).constData(), 0755);
}

// A source whose name is not UTF-8 (Latin-1 "é", as old disks and archives have it), typed as a
// parameter and in a list: converted to an output with the same bytes in its name, logged with the
// replacement character.
TEST_F(ConverterE2eTest, ANameThatIsNotUtf8IsConvertedUnderItsOwnBytes) {
  const QByteArray work = QFile::encodeName(Work);
  // The third holds a letter of a script that the fonts here cannot shape (Thaana, "\xde\x80"
  // is its U+0780) beside a stray byte, as a name from an old disk can.
  for (const QByteArray& name :
       {QByteArray("caf\xe9.avi"), QByteArray("na\xefve.avi"), QByteArray("th\xde\x80\xe9.avi")}) {
    ASSERT_TRUE(QFile::copy(Q(Media->ClipAvi), WorkPath(QStringLiteral("clip.avi"))));
    ASSERT_EQ(::rename((work + "/clip.avi").constData(), (work + "/" + name).constData()), 0);
  }
  WriteFile(WorkPath(QStringLiteral("list.fls")), work + "/na\xefve.avi\n");
  WriteFile(WorkPath(QStringLiteral("thaana.fls")), work + "/th\xde\x80\xe9.avi\n");
  // A QProcess parameter cannot carry bytes that are not UTF-8: a shell script passes them, as a
  // shell does when the user types or completes the name.
  const QString script = WorkPath(QStringLiteral("start.sh"));
  WriteFile(script, "#!/bin/sh\nexec \"$0.real\" \"$@\" \"$(printf 'caf\\351.avi')\" x\n");
  struct TCase {
    QStringList Params;
    QByteArray Output;  // below Work
    QString Shown;      // the source's name in the log
  };
  const TCase cases[] = {
      {{QStringLiteral("-v"), QStringLiteral("out")}, "/out/caf\xe9.avi", QStringLiteral("caf\uFFFD.avi")},
      {{QStringLiteral("-v"), QStringLiteral("out"), QStringLiteral("list.fls"), QStringLiteral("x")},
       "/out/na\xefve.avi",
       QStringLiteral("na\uFFFDve.avi")},
      {{QStringLiteral("-v"), QStringLiteral("out"), QStringLiteral("thaana.fls"), QStringLiteral("x")},
       "/out/th\xde\x80\xe9.avi",
       QStringLiteral("th\u0780\uFFFD.avi")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Output.toStdString());
    const bool typed = c.Params.size() == 2;
    const TRun run = typed ? RunThroughScript(script, c.Params) : Run(c.Params);
    ASSERT_TRUE(run.Ended) << run.Describe();
    EXPECT_EQ(run.ExitCode, 0) << run.Describe();
    // ffprobe reads the output through a link: a QProcess parameter cannot carry its name.
    const QByteArray link = work + "/probe.avi";
    ::unlink(link.constData());
    ASSERT_EQ(::symlink((work + c.Output).constData(), link.constData()), 0);
    EXPECT_TRUE(Probe(QFile::decodeName(link)).Ok) << run.Describe();
    EXPECT_TRUE(LogText().contains(c.Shown)) << LogText().toStdString();
    // The name is drawn in the unseen window's log with U+FFFD in it; Qt's notices about the
    // fonts it shapes that with say nothing to the user and stay out of standard error.
    EXPECT_TRUE(run.Err.isEmpty()) << run.Describe();
  }
}

// A relative input is taken from the current folder by that folder's bytes, also where they are
// not UTF-8 (a shell started in a Latin-1 folder).
TEST_F(ConverterE2eTest, ARelativeNameIsFoundFromACurrentFolderThatIsNotUtf8) {
  const QByteArray folder = QFile::encodeName(Work) + "/caf\xe9";
  ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
  ASSERT_TRUE(QFile::copy(Q(Media->ClipAvi), WorkPath(QStringLiteral("clip.avi"))));
  ASSERT_EQ(::rename(QFile::encodeName(WorkPath(QStringLiteral("clip.avi"))).constData(), (folder + "/clip.avi").constData()), 0);
  const QString script = WorkPath(QStringLiteral("start.sh"));
  WriteFile(script, "#!/bin/sh\ncd \"$(printf 'caf\\351')\" && exec \"$0.real\" \"$@\"\n");
  const TRun run = RunThroughScript(script, {QStringLiteral("-v"), QStringLiteral("out"), QStringLiteral("clip.avi"), QStringLiteral("x")});
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 0) << run.Describe();
  struct stat output {};
  EXPECT_EQ(::stat((folder + "/out/clip.avi").constData(), &output), 0) << run.Describe();
  EXPECT_GT(output.st_size, 0) << run.Describe();
}

TEST_F(ConverterE2eTest, AFolderArgumentIsNamedAsAFolder) {
  ASSERT_TRUE(QDir(Work).mkpath(QStringLiteral("clips")));
  Input(Media->ClipAvi, QStringLiteral("clip.avi"));
  const TRun run = Run({QStringLiteral("-v"), QStringLiteral("out"), QStringLiteral("clip.avi"),
                        QStringLiteral("clips"), QStringLiteral("x")});
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 1) << run.Describe();
  const QString line = QStringLiteral("Not added: ") + WorkPath(QStringLiteral("clips")) + QStringLiteral(" (is a folder)");
  EXPECT_TRUE(run.Err.contains(line)) << run.Describe();
  EXPECT_TRUE(LogText().contains(line)) << LogText().toStdString();
}

// --- the help page ---

// Help opens the page beside the built program: it is there and covers the windows, the settings
// and the batch mode.
TEST(ConverterHelpTest, TheHelpPageShipsBesideTheProgram) {
  QFile page(QFileInfo(QStringLiteral(CONVERTER_BINARY)).absolutePath() + QStringLiteral("/help/index.html"));
  ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
  const QString text = QString::fromUtf8(page.readAll());
  for (const char* topic : {"<html", "The file list", "Output settings", "Converting and extracting",
                            "Settings fitted to each file", "Batch mode", "log.txt"})
    EXPECT_TRUE(text.contains(QLatin1String(topic))) << topic;
}

// --- taskbar progress over a private session bus ---

/// Keeps the launcher-entry signals that reach the test's own connection.
class TLauncherListener : public QObject {
  Q_OBJECT
 public:
  struct TUpdate {
    QString AppUri;
    double Progress = -1;
    bool Visible = false;
  };
  std::vector<TUpdate> Updates;

 public slots:
  void Update(const QString& appUri, const QVariantMap& properties) {
    Updates.push_back({appUri, properties.value(QStringLiteral("progress")).toDouble(),
                       properties.value(QStringLiteral("progress-visible")).toBool()});
  }
};

/// A session bus of the test's own; this process's connection to it ("e2e") goes before the bus.
struct TE2eBus : testing_support::TPrivateBus {
  ~TE2eBus() { QDBusConnection::disconnectFromBus(QStringLiteral("e2e")); }
};

TEST_F(ConverterE2eTest, TheTaskbarSignalsCarryTheProgressOnTheSessionBus) {
  TE2eBus bus;
  if (bus.Address.isEmpty())
    SKIP_WITHOUT_INSTALLED_TOOL("dbus-daemon") << "dbus-daemon could not start a session bus";
  QDBusConnection connection = QDBusConnection::connectToBus(bus.Address, QStringLiteral("e2e"));
  ASSERT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
  TLauncherListener listener;
  ASSERT_TRUE(connection.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                 QStringLiteral("Update"), &listener, SLOT(Update(QString, QVariantMap))));

  Input(Media->ClipAvi, QStringLiteral("one.avi"));
  Input(Media->ClipAvi, QStringLiteral("two.avi"));
  const TRun run = Run({QStringLiteral("-v"), QStringLiteral("out"), QStringLiteral("one.avi"),
                        QStringLiteral("two.avi"), QStringLiteral("x")},
                       bus.Address);
  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, 0) << run.Describe();
  // Signals sent just before the program ended may still be on their way: the last one withdraws
  // the bar as the window closes.
  QElapsedTimer clock;
  clock.start();
  while ((listener.Updates.empty() || listener.Updates.back().Visible) && clock.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_FALSE(listener.Updates.empty());
  bool half = false;
  bool full = false;
  for (const TLauncherListener::TUpdate& update : listener.Updates) {
    EXPECT_EQ(update.AppUri, QStringLiteral("application://tarsel-video-converter.desktop"));
    // Two files: the bar counts files done.
    half = half || (update.Visible && qAbs(update.Progress - 0.5) < 1e-9);
    full = full || (update.Visible && qAbs(update.Progress - 1.0) < 1e-9);
  }
  EXPECT_TRUE(half);
  EXPECT_TRUE(full);
  EXPECT_FALSE(listener.Updates.back().Visible) << "the bar is withdrawn when the window closes";
}

// --- every input converted or named ---

// The ways an input may fail to become an output, as a script meets them: whatever the batch does
// not convert is named, on standard error and at the top of the log (or, for a file that goes at
// its turn, in the file's own section), and the batch ends with 1.
enum class TRoadSetup {
  None, Past999, LinksOut, EmptyFolderAndPipe, SourcesGoAtTheirTurn, LongNames,
  PipeList, VideoList, SparseList, ReadOnlyParent, LinkedFolder
};

struct TRoadCase {
  const char* Name;
  TRoadSetup Setup;
  QStringList Params;   // after the program's name; more are added for Past999
  QStringList Clips;    // copies of clip.avi in the working folder
  QStringList Lines;    // of list.fls, when there are any
  QStringList Outputs;  // made, relative to the working folder
  QStringList NotMade;  // relative to the working folder
  QStringList Named;    // on standard error and at the top of the log; WORK/ is the working folder
  QStringList Logged;   // further lines of the log; WORK/ is the working folder
  int ExitCode;
};

void PrintTo(const TRoadCase& c, std::ostream* out) { *out << c.Name; }

class BatchRoadsE2eTest : public ConverterE2eTest, public ::testing::WithParamInterface<TRoadCase> {};

const QString KLong249(249, QLatin1Char('n'));

TEST_P(BatchRoadsE2eTest, EveryInputIsConvertedOrNamed) {
  const TRoadCase& c = GetParam();
  // Root may write any folder: a run that must meet a folder it cannot write is nobody's, in
  // folders made for it before anything is put in them.
  if (c.Setup == TRoadSetup::ReadOnlyParent) {
    ASSERT_NO_FATAL_FAILURE(OpenToNobody());
    if (const QString unreachable = WhatNobodyCannotReach(); !unreachable.isEmpty())
      FAIL() << unreachable.toStdString();
  }
  for (const QString& clip : c.Clips) {
    ASSERT_TRUE(QDir(Work).mkpath(QFileInfo(WorkPath(clip)).path()));
    Input(Media->ClipAvi, clip);
  }
  if (!c.Lines.isEmpty()) WriteFile(WorkPath(QStringLiteral("list.fls")), c.Lines.join('\n').toUtf8() + '\n');
  QStringList params = c.Params;
  const QByteArray work = QFile::encodeName(Work);
  switch (c.Setup) {
    case TRoadSetup::Past999:
      // Parameters 3 to 999 name one file (read, converted once); 1000 and 1001 are not read.
      params = QStringList{"-v", "out"};
      for (int i = 3; i <= 999; ++i) params << QStringLiteral("a.avi");
      params << QStringLiteral("b.avi") << QStringLiteral("") << QStringLiteral("x");
      break;
    case TRoadSetup::LinksOut:
      ASSERT_TRUE(QDir(Work).mkpath(QStringLiteral("outside/dir")));
      Input(Media->ClipAvi, QStringLiteral("outside/x.avi"));
      Input(Media->ClipAvi, QStringLiteral("outside/dir/y.avi"));
      ASSERT_EQ(::symlink("../outside/x.avi", (work + "/clips/x.avi").constData()), 0);
      ASSERT_EQ(::symlink("../outside/dir", (work + "/clips/dir").constData()), 0);
      ASSERT_EQ(::symlink("one.avi", (work + "/clips/again.avi").constData()), 0);
      break;
    case TRoadSetup::EmptyFolderAndPipe:
      ASSERT_TRUE(QDir(Work).mkpath(QStringLiteral("empty")));
      ASSERT_EQ(::mkfifo((work + "/pipes/pipe.avi").constData(), 0600), 0);
      break;
    case TRoadSetup::SourcesGoAtTheirTurn:
      MakeClip(QStringLiteral("a.mp4"), 8, QStringLiteral("1280x720"));
      break;
    case TRoadSetup::LongNames:
      ASSERT_EQ(::pathconf(work.constData(), _PC_NAME_MAX), 255) << "the names are made for 255 bytes";
      break;
    case TRoadSetup::PipeList:
      ASSERT_EQ(::mkfifo((work + "/list.fls").constData(), 0600), 0);
      break;
    case TRoadSetup::VideoList:
      Input(Media->ClipAvi, QStringLiteral("list.fls"));
      break;
    case TRoadSetup::SparseList:
      WriteFile(WorkPath(QStringLiteral("list.fls")), "a.avi\n");
      ASSERT_EQ(::truncate((work + "/list.fls").constData(), qint64(3) << 30), 0);
      break;
    case TRoadSetup::ReadOnlyParent:
      ASSERT_TRUE(QDir(Work).mkpath(QStringLiteral("ro")));
      ASSERT_EQ(::chmod((work + "/ro").constData(), 0555), 0);
      break;
    case TRoadSetup::LinkedFolder:
      // link/.. is real/, the parent of the folder the link leads to, not the working folder.
      ASSERT_TRUE(QDir(Work).mkpath(QStringLiteral("real/inner")));
      ASSERT_EQ(::symlink("real/inner", (work + "/link").constData()), 0);
      break;
    case TRoadSetup::None:
      break;
  }

  TProgram program = Start(params);
  if (c.Setup == TRoadSetup::SourcesGoAtTheirTurn) {
    // Held while the first file converts: the second goes, the third becomes a folder.
    ASSERT_TRUE(WaitForOut(program, QStringLiteral("Processing file..."))) << program.Out.toStdString();
    ASSERT_EQ(::kill(pid_t(program.Process->processId()), SIGSTOP), 0);
    program.Read();
    const bool early = program.Out.contains(QStringLiteral("File #2"));
    if (!early) {
      EXPECT_TRUE(QFile::remove(WorkPath(QStringLiteral("b.avi"))));
      EXPECT_TRUE(QFile::remove(WorkPath(QStringLiteral("c.avi"))));
      EXPECT_TRUE(QDir(Work).mkpath(QStringLiteral("c.avi")));
    }
    ASSERT_EQ(::kill(pid_t(program.Process->processId()), SIGCONT), 0);
    ASSERT_FALSE(early) << "the first file was done before the program was held";
  }
  const TRun run = Finish(program);

  ASSERT_TRUE(run.Ended) << run.Describe();
  EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Describe();
  for (const QString& output : c.Outputs) EXPECT_TRUE(Probe(WorkPath(output)).Ok) << output.toStdString() << run.Describe();
  for (const QString& output : c.NotMade) EXPECT_FALSE(QFileInfo::exists(WorkPath(output))) << output.toStdString();
  EXPECT_EQ(QDir(WorkPath(QStringLiteral("out"))).entryList(QDir::Files).size(), c.Outputs.size()) << run.Describe();

  const QString log = LogText();
  const QString real = QFileInfo(Work).canonicalFilePath();
  const QStringList named = QStringList(c.Named).replaceInStrings(QStringLiteral("REAL/"), real + '/').replaceInStrings(QStringLiteral("WORK/"), Work + '/');
  QStringList errLines = run.Err.split('\n', Qt::SkipEmptyParts);
  errLines.removeIf([](const QString& line) { return !line.startsWith(QLatin1String("Not ")); });
  EXPECT_EQ(errLines, named) << run.Describe();
  EXPECT_TRUE(log.startsWith(named.join('\n') + (named.isEmpty() ? "" : "\n") + "Loading AV components..."))
      << log.toStdString();
  QStringList logged = c.Logged;
  logged.replaceInStrings(QStringLiteral("WORK/"), Work + '/');
  for (const QString& line : logged)
    EXPECT_TRUE(log.split('\n').contains(line)) << line.toStdString() << "\n" << log.toStdString();
  if (c.Setup == TRoadSetup::ReadOnlyParent) ::chmod((work + "/ro").constData(), 0755);  // removable again
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Roads, BatchRoadsE2eTest, ::testing::Values(
    TRoadCase{"EmptyParameterAmongTheInputs", TRoadSetup::None, {"-v", "out", "a.avi", "", "b.avi", "x"},
              {"a.avi", "b.avi"}, {}, {"out/a.avi"}, {"out/b.avi"},
              {"Not read: parameter 4 (empty: the inputs end here)",
               "Not read: WORK/b.avi (after the empty parameter 4)"}, {}, 1},
    TRoadCase{"EmptyFirstInput", TRoadSetup::None, {"-v", "out", "", "a.avi", "x"},
              {"a.avi"}, {}, {}, {"out/a.avi"},
              {"Not read: parameter 3 (empty: the inputs end here)",
               "Not read: WORK/a.avi (after the empty parameter 3)"}, {}, 1},
    TRoadCase{"MoreThan999Inputs", TRoadSetup::Past999, {}, {"a.avi", "b.avi"}, {}, {"out/a.avi"}, {"out/b.avi"},
              {"Not read: WORK/b.avi (parameters after 999 are not read)",
               "Not read: parameter 1001 (empty, parameters after 999 are not read)"}, {}, 1},
    TRoadCase{"InputsAfterAList", TRoadSetup::None, {"-v", "out", "list.fls", "b.avi", "x"},
              {"a.avi", "b.avi"}, {"a.avi"}, {"out/a.avi"}, {"out/b.avi"},
              {"Not read: WORK/b.avi (parameters after a .fls list are not read)"}, {}, 1},
    TRoadCase{"SourcesThatGoBeforeTheirTurn", TRoadSetup::SourcesGoAtTheirTurn,
              {"-v", "out", "a.mp4", "b.avi", "c.avi", "x"}, {"b.avi", "c.avi"}, {}, {"out/a.avi"},
              {"out/b.avi", "out/c.avi"}, {},
              {"File #2", "Error! The source cannot be read (no such file).",
               "File #3", "Error! The source cannot be read (is a folder)."}, 1},
    TRoadCase{"LinksThatLeadOutOfAListedFolder", TRoadSetup::LinksOut, {"-v", "out", "list.fls", "x"},
              {"clips/one.avi"}, {"clips"}, {"out/one.avi"}, {"out/x.avi", "out/y.avi", "out/again.avi", "out/one (2).avi"},
              {"Not added: WORK/clips/x.avi (a link that leads out of the searched folder, to REAL/outside/x.avi)",
               "Not added: WORK/clips/dir (a link that leads out of the searched folder, to REAL/outside/dir)"},
              {}, 1},
    TRoadCase{"AnEmptyFolderAndAPipe", TRoadSetup::EmptyFolderAndPipe, {"-v", "out", "list.fls", "x"},
              {"pipes/two.avi"}, {"empty", "pipes"}, {"out/two.avi"}, {},
              {"Not added: WORK/empty (no media files in the folder)",
               "Not added: WORK/pipes/pipe.avi (not a regular file (a pipe or socket))"}, {}, 1},
    TRoadCase{"APipeAndADeviceAsParameters", TRoadSetup::EmptyFolderAndPipe,
              {"-v", "out", "pipes/pipe.avi", "/dev/null", "pipes/two.avi", "x"},
              {"pipes/two.avi"}, {}, {"out/two.avi"}, {},
              {"Not added: WORK/pipes/pipe.avi (not a regular file (a pipe or socket))",
               "Not added: /dev/null (not a regular file (a device))"}, {}, 1},
    TRoadCase{"APipeAndADeviceInAList", TRoadSetup::EmptyFolderAndPipe, {"-v", "out", "list.fls", "x"},
              {"pipes/two.avi"}, {"pipes/pipe.avi", "/dev/null", "pipes/two.avi"}, {"out/two.avi"}, {},
              {"Not added: WORK/pipes/pipe.avi (not a regular file (a pipe or socket))",
               "Not added: /dev/null (not a regular file (a device))"}, {}, 1},
    TRoadCase{"TwoLongNamesOfOneStem", TRoadSetup::LongNames,
              {"-v", "out", "a/" + KLong249 + ".avi", "b/" + KLong249 + ".avi", "x"},
              {"a/" + KLong249 + ".avi", "b/" + KLong249 + ".avi"}, {},
              {"out/" + KLong249 + ".avi", "out/" + KLong249.left(247) + " (2).avi"}, {}, {},
              {"\"" + KLong249 + ".avi\" was written by this run: this file is saved as \"" + KLong249.left(247) +
               " (2).avi\" (the name is shortened to the folder's limit of 255 bytes)."}, 0},
    TRoadCase{"AListThatIsAPipe", TRoadSetup::PipeList, {"-v", "out", "list.fls", "x"}, {}, {}, {}, {},
              {"Not added: WORK/list.fls (not a regular file (a pipe or socket))"}, {}, 1},
    TRoadCase{"AVideoRenamedFls", TRoadSetup::VideoList, {"-v", "out", "list.fls", "x"}, {}, {}, {}, {},
              {"Not read: WORK/list.fls (not a list of files: it holds NUL bytes, which no path has)"}, {}, 1},
    TRoadCase{"ASparse3GbFls", TRoadSetup::SparseList, {"-v", "out", "list.fls", "x"}, {"a.avi"}, {}, {},
              {"out/a.avi"}, {"Not read: WORK/list.fls (not a list of files: larger than 64 MiB)"}, {}, 1},
    TRoadCase{"AnOutputFolderInAReadOnlyFolder", TRoadSetup::ReadOnlyParent, {"-v", "ro/out", "a.avi", "x"},
              {"a.avi"}, {}, {}, {"ro/out"}, {},
              {"File #1", "Error! The output folder cannot be made (WORK/ro/out: Permission denied)."}, 1},
    // A name goes where the system takes it: through a folder that is not there, nowhere.
    TRoadCase{"DotsInParameters", TRoadSetup::LinkedFolder,
              {"-v", "out", "nosuchdir/../a.avi", "link/../x.avi", "link/../../b.avi", "x"},
              {"a.avi", "b.avi", "real/x.avi"}, {}, {"out/x.avi", "out/b.avi"}, {"out/a.avi"},
              {"Not added: WORK/nosuchdir/../a.avi (no such file)"}, {}, 1},
    TRoadCase{"DotsInAList", TRoadSetup::LinkedFolder, {"-v", "out", "list.fls", "x"},
              {"a.avi", "real/x.avi", "sub/s.avi"},
              {"nosuchdir/../a.avi", "link/../x.avi", "nosuchdir/../sub", "link/../../sub"},
              {"out/x.avi", "out/s.avi"}, {"out/a.avi"},
              {"Not added: WORK/nosuchdir/../a.avi (no such file)",
               "Not added: WORK/nosuchdir/../sub (no such file)"}, {}, 1}),
    [](const auto& info) { return std::string(info.param.Name); });
// clang-format on

}  // namespace

#include "converter_e2e_test.moc"
