#include "platform/qt_messages.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace {

QStringList* GHeard = nullptr;
QtMessageHandler GBefore = nullptr;

// Stands where standard error would be: what the program's filter lets through lands here.
void Hear(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (GHeard != nullptr)
    *GHeard << message;
  else if (GBefore != nullptr)
    GBefore(type, context, message);
}

// Qt's notices that say nothing to the user are left out; Qt's other warnings pass as they were.
TEST(QtMessagesTest, OnlyTheNoticesThatSayNothingToTheUserAreLeftOut) {
  QStringList heard;
  GHeard = &heard;
  GBefore = qInstallMessageHandler(Hear);
  platform::LeaveOutQtEnvironmentNotices();  // in front of Hear, as main() puts it in front of Qt's
  qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'");
  qWarning("  OpenType support missing for \"DejaVu Sans\", script 10");
  qWarning("  OpenType support missing for \"\", script 10");
  qWarning("QFontDatabase: Cannot find font directory /nowhere.");
  qWarning("QPainter::begin: Paint device returned engine == 0, type: 3");
  qCritical("  OpenType support missing for \"DejaVu Sans\", script 10");
  GHeard = nullptr;
  EXPECT_EQ(heard.join(QLatin1Char('\n')).toStdString(),
            "QFontDatabase: Cannot find font directory /nowhere.\n"
            "QPainter::begin: Paint device returned engine == 0, type: 3\n"
            "  OpenType support missing for \"DejaVu Sans\", script 10");
}

}  // namespace
