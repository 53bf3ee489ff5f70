#include "platform/qt_messages.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <atomic>
#include <cstdio>

namespace platform {

namespace {

QtMessageHandler GPrevious = nullptr;
bool GInstalled = false;
// Messages may come from any thread.
std::atomic<bool> GUnseenWindows{false};

// Qt's notices about its fonts that say nothing to the user: text in a script that no font here
// can shape (a name whose bytes read partly as Thaana, say) gives one line per font tried, and
// Qt draws the text all the same.
bool IsFontNotice(QStringView message) {
  return message.trimmed().startsWith(QLatin1String("OpenType support missing for "));
}

void LeaveOutNotices(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to "))) return;
  if (type != QtCriticalMsg && type != QtFatalMsg && IsFontNotice(message)) return;
  if (GUnseenWindows.load() && message.contains(QLatin1String("propagateSizeHints"))) return;
  if (GPrevious != nullptr)
    GPrevious(type, context, message);
  else
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
}

// Once per process, in front of the handler there was then.
void Install() {
  if (GInstalled) return;
  GInstalled = true;
  GPrevious = qInstallMessageHandler(LeaveOutNotices);
}

}  // namespace

void LeaveOutQtEnvironmentNotices() { Install(); }

void LeaveOutUnseenWindowNotices(bool leaveOut) {
  Install();
  GUnseenWindows = leaveOut;
}

}  // namespace platform
