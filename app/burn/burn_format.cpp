/*
 * Builds the burn window's texts: sizes in MB or GB, the data, disc, written and left-out lines,
 * time-stamped log lines, an erase clock and the list of write speeds. Sizes above one gigabyte
 * show with two decimals, smaller ones as whole megabytes with "," between thousands.
 * BuildBurnSpeedList derives a step from the highest speed's text and asks its callback for the
 * text of each lower speed.
 */
#include "app/burn/burn_format.h"

#include <QLocale>
#include <cmath>

namespace app {

namespace {

// Binary units: 1024 squared and 1024 cubed bytes.
constexpr double KMegabyte = 1048576.0;
constexpr double KGigabyte = 1073741824.0;

/// Whole number, rounded half away from zero, with "," between thousands.
QString Grouped(double value) {
  // A fixed locale, so "," groups thousands whatever the desktop's language.
  static const QLocale english(QLocale::English, QLocale::UnitedStates);
  return english.toString(static_cast<qlonglong>(std::llround(value)));
}

}  // namespace

const QString KBurnSpeedHighest = QStringLiteral("Maximum");

QString BurnSizeText(double bytes) {
  // Strictly greater: exactly 1 GiB still shows as "1,024 MB".
  if (bytes > KGigabyte) return QString::number(bytes / KGigabyte, 'f', 2) + QStringLiteral(" GB");
  return Grouped(bytes / KMegabyte) + QStringLiteral(" MB");
}

QString BurnDataLine(int64_t fileCount, int64_t projectBytes, int64_t imageBytes) {
  const QString noun = fileCount == 1 ? QStringLiteral(" file, ") : QStringLiteral(" files, ");
  // Rounded up: a disc needs the whole of the image, and a small one does not show as 0 MB.
  const double bytes = imageBytes >= 0 ? std::ceil(static_cast<double>(imageBytes) / KMegabyte) * KMegabyte
                                       : static_cast<double>(projectBytes) + KMegabyte;
  return QStringLiteral("Data: ") + QString::number(fileCount) + noun + BurnSizeText(bytes);
}

QString BurnLeftOutLine(int64_t rowsLeftOut) {
  return QStringLiteral("Done. ") + QString::number(rowsLeftOut) +
         (rowsLeftOut == 1 ? QStringLiteral(" file of the list is not on the disc.")
                           : QStringLiteral(" files of the list are not on the disc."));
}

QString BurnDiscLine(const QString& mediumText, double mediumBytes) {
  return QStringLiteral("Disc: ") + mediumText + QStringLiteral(", ") + BurnSizeText(mediumBytes);
}

QString BurnWrittenText(double bytesWritten, double imageBytes) {
  return QStringLiteral("Written: ") + Grouped(bytesWritten / KMegabyte) + QStringLiteral(" of ") +
         Grouped(imageBytes / KMegabyte) + QStringLiteral(" MB");
}

QString BurnTimeStamped(const QString& text, const QTime& time) {
  return QLatin1Char('[') + time.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("] ") + text;
}

QString EraseClockText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  // Minutes wrap at 60 and hours are not shown: 3725 seconds give "02:05".
  return QStringLiteral("%1:%2")
      .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString BurnMediumText(const QString& mediumType, int status, int profileCode) {
  // The medium is named DVD-RW only when both the status and the profile code match; otherwise the
  // given type text stands.
  const bool dvdRw = profileCode == 0x13 || profileCode == 0x14;
  if ((status == 7 || status == 9) && dvdRw) return QStringLiteral("DVD-RW");
  return mediumType;
}

int BurnSpeedNumber(const QString& speedText) {
  QString number = speedText.trimmed();
  // "8x" or "8X" gives 8, and "4.5x" rounds to 5; unparsable, infinite or non-positive text gives
  // 0.
  if (number.endsWith(QLatin1Char('x'), Qt::CaseInsensitive)) number.chop(1);
  bool ok = false;
  const double value = number.toDouble(&ok);
  if (!ok || !std::isfinite(value) || value <= 0) return 0;
  return static_cast<int>(std::lround(value));
}

TBurnSpeedList BuildBurnSpeedList(int32_t maxKBps, const QString& maxText, bool hasMedium,
                                  const std::function<QString(int32_t kbps)>& setAndShow) {
  TBurnSpeedList list;
  if (maxText.isEmpty()) {
    // No speed the drive could be set to: never a blank entry.
    list.Items.append(KBurnSpeedHighest);
    return list;
  }
  list.Items.append(maxText);
  if (!hasMedium) return list;
  const int n = BurnSpeedNumber(maxText);
  // With 11080 KB/s and "8x" the step is 1385, and the loop tries 9695, 8310 and so on down to
  // 1385.
  if (n > 0) list.SpeedStep = maxKBps / n;
  int32_t speed = maxKBps;
  // A zero step (speed text that gives 0) skips the loop, leaving only the highest speed.
  while (list.SpeedStep > 0 && list.SpeedStep < speed) {
    speed -= list.SpeedStep;
    const QString text = setAndShow(speed);
    // Only a repeat of the previous entry is skipped, so neighbouring speeds that show the same
    // text appear once.
    if (text != list.Items.last()) list.Items.append(text);
  }
  return list;
}

}  // namespace app
