#include "app/batch/batch_args.h"

#include <QDir>
#include <QFileInfo>

#include "app/adding/adding_format.h"
#include "platform/file_names.h"
#include "platform/folder_access.h"

namespace app {

TBatchArgs ParseBatchArgs(const TCommandLine& commandLine, const QString& currentDir) {
  TBatchArgs args;
  const int count = commandLine.ParamCount();
  // An empty parameter 2 names no output folder, so it starts no batch: the main window and the
  // start-up code judge it the same way (IsBatchCommandLine).
  if (count < 2 || commandLine.ParamStr(2).isEmpty()) return args;
  args.BatchMode = true;

  const QString action = commandLine.ParamStr(1).toLower();
  if (action == QLatin1String("-v"))
    args.Road = TBatchRoad::Convert;
  else if (action == QLatin1String("-a"))
    args.Road = TBatchRoad::Extract;

  // The inputs are named as the system resolves them (InputFileName); the output folder, which
  // may not be there yet, by its text.
  // (Joined as text: QDir would take the current folder's bytes that are not UTF-8 away.)
  const QString output = commandLine.ParamStr(2);
  args.OutputFolder = platform::WithTrailingSlash(QDir::cleanPath(
      output.startsWith(QLatin1Char('/')) ? output : platform::WithTrailingSlash(currentDir) + output));

  // Parameter 2 is always the output folder, so "x" counts from parameter 3 on.
  args.SaveLogAndQuit = count >= 3 && commandLine.ParamStr(count).toLower() == QLatin1String("x");
  const int lastInput = args.SaveLogAndQuit ? count - 1 : count;

  // The scan reads what it always read; every parameter it leaves is named (a script that loses
  // an input to an unset variable must learn of it), with the reason the scan stopped.
  const auto notRead = [&](int from, const QString& reason) {
    for (int i = from; i <= lastInput; ++i) {
      const QString param = commandLine.ParamStr(i);
      // An empty parameter names nothing: made absolute it would name the current folder.
      args.NotRead.append({i, param.isEmpty() ? QString() : InputFileName(currentDir, param),
                           param.isEmpty() ? QStringLiteral("empty, ") + reason : reason});
    }
  };

  const QString third = commandLine.ParamStr(3);
  if (lastInput >= 3 && QFileInfo(third).suffix().toLower() == QLatin1String("fls")) {
    args.ListFile = InputFileName(currentDir, third);
    notRead(4, QStringLiteral("parameters after a .fls list are not read"));
    return args;
  }
  for (int i = 3; i <= lastInput; ++i) {
    if (i > KLastInputParam) {
      notRead(i, QStringLiteral("parameters after %1 are not read").arg(KLastInputParam));
      break;
    }
    const QString param = commandLine.ParamStr(i);
    if (param.isEmpty()) {
      args.NotRead.append({i, QString(), QStringLiteral("empty: the inputs end here")});
      notRead(i + 1, QStringLiteral("after the empty parameter %1").arg(i));
      break;
    }
    const QString path = InputFileName(currentDir, param);
    if (platform::FileNameExists(path) && !platform::IsFolderName(path))
      args.Inputs.append(path);
    else
      args.Missing.append(path);
  }
  return args;
}

QString TBatchArgs::TNotRead::Line() const {
  const QString name = Path.isEmpty() ? QStringLiteral("parameter %1").arg(Index) : platform::DisplayFileName(Path);
  return QStringLiteral("Not read: ") + name + QStringLiteral(" (") + Reason + QLatin1Char(')');
}

}  // namespace app
