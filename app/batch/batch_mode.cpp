#include "app/batch/batch_mode.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <cstdio>

#include "app/adding/adding_format.h"
#include "app/main_window/main_window.h"
#include "app/settings/file_list.h"
#include "platform/end_signals.h"
#include "platform/file_names.h"
#include "platform/prompter.h"
#include "platform/qt_messages.h"

namespace app {

namespace {

void PrintError(const QString& text) {
  std::fprintf(stderr, "%s\n", qUtf8Printable(text));
  std::fflush(stderr);
}

}  // namespace

bool WindowsUnseen() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

bool IsBatchCommandLine(const TCommandLine& commandLine) { return !commandLine.ParamStr(2).isEmpty(); }

bool ChooseOffscreenPlatformForBatch(const TCommandLine& commandLine) {
  if (!IsBatchCommandLine(commandLine)) return false;
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    return false;
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return false;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return true;
}

QString BatchUsage() {
  return QStringLiteral(
      "Usage: converter -v|-a OUTPUT_FOLDER (FILE... | LIST.fls) [x]\n"
      "  -v  convert the files with the saved video settings\n"
      "  -a  extract their audio with the saved audio settings\n"
      "  x   save the log as log.txt beside the program and end it when the list is done");
}

int BatchExitStatus(TRunResult result, int filesNotListed, bool noInputs, bool logNotSaved) {
  const int status = ExitCode(result);
  if (status != 0) return status;
  if (filesNotListed > 0) return 1;
  if (noInputs) return KExitNoInputs;
  return logNotSaved ? KExitLogNotSaved : 0;
}

TBatchMode::TBatchMode(const TCommandLine& commandLine, const QString& currentDir, bool unattended)
    : FArgs(ParseBatchArgs(commandLine, currentDir)) {
  if (!FArgs.BatchMode) return;
  FUnattended = unattended;
  if (FUnattended) {
    FPrompter = std::make_unique<platform::TUnattendedPrompter>();
    platform::SetPrompter(FPrompter.get());
    // The offscreen platform warns about every window it cannot size as asked; with nobody to see
    // the windows that says nothing.
    platform::LeaveOutUnseenWindowNotices(true);
  }
  FRunSession.EchoLog = true;
  // On a terminal somebody watches the lines: the current file's progress shows between them.
  FRunSession.ProgressLine = ::isatty(STDOUT_FILENO) == 1;
  FRunSession.SaveLog = FArgs.SaveLogAndQuit;
  FRunSession.CloseWhenDone = FArgs.SaveLogAndQuit || FUnattended;
  FRunSession.OnClosed = [this](const TRunWindow& window) {
    FRunWindowClosed = true;
    FRunResult = window.Result();
    FUserStopped = window.UserStopped();
    FEndSignal = window.EndSignal();
    FLogNotSaved = window.LogNotSaved();
  };
}

TBatchMode::~TBatchMode() {
  if (!FPrompter) return;
  platform::SetPrompter(nullptr);
  platform::LeaveOutUnseenWindowNotices(false);
}

void TBatchMode::Start(Tfrm_Main& main) {
  if (!Active()) return;
  RunBatch(main);
  if (FExitStatus < 0) {
    // The program goes on as an interactive one: later runs neither echo, save, end it nor name
    // what this batch left out.
    FRunSession.EchoLog = false;
    FRunSession.SaveLog = false;
    FRunSession.CloseWhenDone = false;
    FRunSession.ProgressLine = false;
    FRunSession.NotAddedLines.clear();
    FRunSession.EndSignal = 0;
    // The signals end the program as they would have without a batch; one caught but never acted
    // on does so now.
    platform::ReleaseEndSignals();
  }
}

void TBatchMode::RunBatch(Tfrm_Main& main) {
  QueueInputs(main);
  main.AddQueuedFiles();
  main.DropQueue().clear();
  ReportNotListed(main);
  // A signal while the inputs were read and looked at ended that at once; the run window names
  // what was looked at, logs the cancel and saves the log, as after a signal during its run.
  FRunSession.EndSignal = platform::EndSignalCaught();

  switch (FArgs.Road) {
    case TBatchRoad::Convert:
      main.btn_ConvertClick();
      break;
    case TBatchRoad::Extract:
      main.btn_ExtractClick();
      break;
    case TBatchRoad::None:
      if (FRunSession.EndSignal != 0) {
        End(128 + FRunSession.EndSignal);
        return;
      }
      PrintError(BatchUsage());
      if (FUnattended) End(ExitCode(TRunResult::CouldNotStart));
      return;
  }

  if (FEndSignal != 0) {
    End(128 + FEndSignal);  // as the signal itself would have ended it
  } else if (!FRunWindowClosed) {
    // The road refused to open its window; its message has gone to the prompter.
    if (FUnattended) End(ExitCode(TRunResult::CouldNotStart));
  } else if (FUnattended || (FArgs.SaveLogAndQuit && !FUserStopped)) {
    End(BatchExitStatus(FRunResult, static_cast<int>(FNotListed.size()), FNoInputs, FLogNotSaved));
  }
}

void TBatchMode::QueueInputs(Tfrm_Main& main) {
  QStringList& queue = main.DropQueue();
  queue.clear();
  if (FArgs.ListFile.isEmpty()) {
    queue = FArgs.Inputs;
    FNoInputs = FArgs.Inputs.isEmpty() && FArgs.Missing.isEmpty() && FArgs.NotRead.isEmpty();
    return;
  }
  if (platform::EndSignalCaught() != 0) return;  // asked to end before the list was read
  // A list that cannot be read, or is no list (a video renamed .fls, a disc image), is named at
  // once by ReportNotListed; nothing of it is queued.
  TFileListError error;
  const QStringList lines =
      LoadFileList(FArgs.ListFile, &error, [] { return platform::EndSignalCaught() != 0; });
  if (platform::EndSignalCaught() != 0) return;  // asked to end while the list was read
  FListUnreadable = error.Unreadable;
  FListNotAList = error.NotAList;
  // Lists hold full paths; a relative line is taken from the list's own folder, wherever the
  // batch was started from.
  const QString listFolder = FArgs.ListFile.left(FArgs.ListFile.lastIndexOf(QLatin1Char('/')) + 1);
  for (const QString& line : lines) {
    if (platform::EndSignalCaught() != 0) return;  // the inputs queued so far are looked at
    if (!line.trimmed().isEmpty()) queue.append(InputFileName(listFolder, line));
  }
  FNoInputs = queue.isEmpty() && !error.Any() && FArgs.NotRead.isEmpty();
}

void TBatchMode::ReportNotListed(Tfrm_Main& main) {
  // Parameters the batch left out itself (the Part skips folders among the parameters), then
  // what the adding window refused, each with its reason. A path named more than once is named
  // here once, with its count.
  QVector<Tfrm_Main::TNotAdded> notAdded;
  QHash<QString, qsizetype> index;
  const auto add = [&notAdded, &index](const Tfrm_Main::TNotAdded& entry) {
    if (const auto known = index.constFind(entry.Path); known != index.cend()) {
      notAdded[*known].Count += entry.Count;
      return;
    }
    index.insert(entry.Path, notAdded.size());
    notAdded.append(entry);
  };
  if (!FListUnreadable.isEmpty()) add({FArgs.ListFile, FListUnreadable});
  for (const QString& path : FArgs.Missing)
    add({path, platform::IsFolderName(path) ? QStringLiteral("is a folder") : platform::FileNameProblem(path)});
  for (const Tfrm_Main::TNotAdded& entry : main.NotAdded()) add(entry);
  FRunSession.NotAddedLines.clear();
  if (FNoInputs) {
    Report(QStringLiteral("No input files (") +
           (FArgs.ListFile.isEmpty()
                ? QStringLiteral("no file is named after the output folder")
                : platform::DisplayFileName(FArgs.ListFile) + QStringLiteral(" names no file")) +
           QLatin1Char(')'));
  }
  for (const Tfrm_Main::TNotAdded& entry : notAdded) {
    const QString times =
        entry.Count > 1 ? QStringLiteral(", named %1 times").arg(entry.Count) : QString();
    Report(QStringLiteral("Not added: ") + platform::DisplayFileName(entry.Path) + QStringLiteral(" (") +
           entry.Reason + times + QStringLiteral(")"));
    FNotListed.append(entry.Path);
  }
  // The list that is no list, then the parameters the scan did not read (after an empty one,
  // past the last one read, after a list).
  if (!FListNotAList.isEmpty()) {
    Report(QStringLiteral("Not read: ") + platform::DisplayFileName(FArgs.ListFile) +
           QStringLiteral(" (not a list of files: ") + FListNotAList + QLatin1Char(')'));
    FNotListed.append(FArgs.ListFile);
  }
  for (const TBatchArgs::TNotRead& param : FArgs.NotRead) {
    Report(param.Line());
    FNotListed.append(param.Path.isEmpty() ? QStringLiteral("parameter %1").arg(param.Index) : param.Path);
  }
  // In one write: a list of 100,000 missing names is named in a moment.
  std::fwrite(FReported.constData(), 1, size_t(FReported.size()), stderr);
  std::fflush(stderr);
  FReported.clear();
}

void TBatchMode::Report(const QString& line) {
  FReported += line.toUtf8() + '\n';
  FRunSession.NotAddedLines.append(line);
}

void TBatchMode::End(int status) {
  FExitStatus = status;
  std::fflush(stdout);
  // Leaves every event loop of the thread, the main one included; main() returns the status.
  QCoreApplication::exit(status);
}

void WireBatchMode(Tfrm_Main& main, TBatchMode& mode) {
  // Nobody sees an unattended batch's windows: nothing to wait for before their work.
  main.SetWindowDelays(TWindowDelays{mode.Unattended()});
  WireRunWindows(main, mode.RunSession());
  main.StartBatch = [&main, &mode] { mode.Start(main); };
}

}  // namespace app
