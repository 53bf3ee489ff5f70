#include "platform/shell_open.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QWidget>
#include <QUrl>

#include "platform/file_names.h"
#include "platform/prompter.h"

namespace platform {

namespace {
IShellOpener* GShellOpener = nullptr;
}

QUrl ShellUrl(const QString& target) {
  // QUrl::fromLocalFile would encode a byte that is not UTF-8 as its stand-in's UTF-8, a name
  // no file has: the bytes themselves are percent-encoded instead.
  if (!QDir::isAbsolutePath(target)) return QUrl(target);
  return FileNameToUrl(target);
}

bool TQtShellOpener::Open(const QString& target) { return OpenWatched(target, {}); }

bool TQtShellOpener::OpenWatched(const QString& target, std::function<void()> failed) {
  const QUrl url = ShellUrl(target);
  if (!url.isValid()) return false;
  // QDesktopServices answers true as soon as xdg-open has started, before it has found a program
  // (or not): its exit code is the answer. It may run as long as the program it starts, so it is
  // waited for by the event loop, and frees itself when it ends (or with the application, which
  // leaves a program it started running).
  auto* opener = new QProcess(QCoreApplication::instance());
  opener->setProgram(QStringLiteral("xdg-open"));
  opener->setArguments({QString::fromLatin1(url.toEncoded())});
  opener->setStandardInputFile(QProcess::nullDevice());
  opener->start();
  if (!opener->waitForStarted()) {
    delete opener;
    return QDesktopServices::openUrl(url);
  }
  QObject::connect(opener, &QProcess::finished, opener,
                   [opener, failed = std::move(failed)](int code, QProcess::ExitStatus status) {
                     opener->deleteLater();
                     // Ended by the application's own end: nobody is there to be told.
                     if (QCoreApplication::closingDown()) return;
                     if ((status != QProcess::NormalExit || code != 0) && failed) failed();
                   });
  return true;
}

IShellOpener& ShellOpener() {
  static TQtShellOpener qtOpener;
  return GShellOpener != nullptr ? *GShellOpener : qtOpener;
}

void SetShellOpener(IShellOpener* opener) { GShellOpener = opener; }

namespace {
// Opens target; when nothing opens it, warns with failure (what could not be done, and why) and
// where target is, on a line of its own.
bool OpenOrWarn(QWidget* parent, const QString& target, const QString& failure) {
  QPointer<QWidget> window(parent);
  const bool hadParent = parent != nullptr;
  const auto warn = [window, hadParent, target, failure] {
    if (hadParent && !window) return;  // the window has gone meanwhile
    const QString where =
        QDir::isAbsolutePath(target) ? QStringLiteral("It is here:\r") : QStringLiteral("Its address is:\r");
    Prompter().Message(window, TPromptIcon::Warning, QStringLiteral("Warning"),
                       failure + QStringLiteral("\r\r") + where + DisplayFileName(target));
  };
  if (ShellOpener().OpenWatched(target, warn)) return true;
  warn();
  return false;
}
}  // namespace

bool OpenOrTell(QWidget* parent, const QString& target, const QString& what) {
  return OpenOrWarn(parent, target,
                    what + QStringLiteral(" could not be opened: the desktop has no browser or other program to "
                                          "show it."));
}

bool PlayOrTell(QWidget* parent, const QString& path) {
  return OpenOrWarn(parent, path,
                    QStringLiteral("The file could not be played: the desktop has no program to play it."));
}

bool OpenFileOrTell(QWidget* parent, const QString& path) {
  return OpenOrWarn(parent, path,
                    QStringLiteral("The file could not be opened: the desktop has no program to open it."));
}

}  // namespace platform
