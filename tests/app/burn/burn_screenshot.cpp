// Not a test: burns two small files to an image-file drive in the burn window and saves
// pictures for a look by eye. The two image files sit in one folder with a long name, so the
// drive list shows how their names are shortened; the speed list shows what an image file
// can do. Under a real X server (Xvfb) the screen is pictured as well: the window with its
// drive list open, the question a burn asks before it writes over a file that is no disc
// image, and the message of a burn window that finds no drive.
//   app_burn_screenshot <picture.png> [work folder]
// writes <picture.png>, and on X also <picture>-drives.png, <picture>-held.png and
// <picture>-nodrive.png.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "app/burn/burn_window.h"

namespace {

/// The whole screen, popups and message boxes included; null off X.
QPixmap Screen() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return {};
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->grabWindow(0) : QPixmap();
}

QString Sibling(const QString& picture, const QString& suffix) {
  QString stem = picture;
  if (stem.endsWith(QStringLiteral(".png"))) stem.chop(4);
  return stem + suffix + QStringLiteral(".png");
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s picture.png [work folder]\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  const QString picture = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir temp;
  const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
  QDir().mkpath(folder);
  std::vector<app::TBurnRow> rows;
  const char* names[] = {"Holiday clip, part one.mp4", "Birthday.mkv"};
  for (int i = 0; i < 2; ++i) {
    const QString path = folder + QStringLiteral("/source%1.bin").arg(i);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(QByteArray(300000 * (i + 1), char('a' + i)));
    rows.push_back({QString::fromUtf8(names[i]), path});
  }
  const QString drives = folder + QStringLiteral("/a folder whose long name both image files share");
  QDir().mkpath(drives);
  const QString image = drives + QStringLiteral("/first disc.iso");
  const QString other = drives + QStringLiteral("/second disc.iso");
  QFile::remove(image);
  QFile::remove(other);
  qputenv("CONVERTER_BURN_DRIVES", (image + QLatin1Char(',') + other).toUtf8());

  app::TBurnInput input;
  input.Rows = rows;
  input.DLLName = QStringLiteral(DISCBURN_PATH);
  bool saved = false;
  {
    app::Tfrm_Burn window(input);
    window.show();
    if (!QTest::qWaitFor([&] { return window.Started(); }, 30000) || !window.isVisible()) return 1;
    window.btn_BurnClick();
    QTest::qWait(300);
    saved = window.grab().save(picture);
    std::printf("%s\n", qUtf8Printable(window.LogText()));
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
      auto* list = window.findChild<QComboBox*>(QStringLiteral("cb_Device_Burn"));
      if (list != nullptr) list->showPopup();
      QTest::qWait(500);
      saved = Screen().save(Sibling(picture, QStringLiteral("-drives"))) && saved;
      if (list != nullptr) list->hidePopup();
    }
  }
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    // A drive over a file that is no disc image (a video, say): Burn asks before it writes
    // over it; the question is pictured and answered No, and the file stays as it was.
    const QString held = folder + QStringLiteral("/holiday.mkv");
    QByteArray video(400000, '\0');
    for (int i = 0; i < video.size(); ++i) video[i] = static_cast<char>(i * 7 % 253);
    QFile file(held);
    if (!file.open(QIODevice::WriteOnly) || file.write(video) != video.size()) return 1;
    file.close();
    qputenv("CONVERTER_BURN_DRIVES", held.toUtf8());
    bool asked = false;
    QTimer timer;
    timer.setInterval(200);
    QObject::connect(&timer, &QTimer::timeout, &application, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible() || asked) return;
      QTest::qWait(300);
      asked = Screen().save(Sibling(picture, QStringLiteral("-held")));
      if (QAbstractButton* no = box->button(QMessageBox::No)) no->click();
      else box->reject();
    });
    timer.start();
    app::Tfrm_Burn window(input);
    window.show();
    if (!QTest::qWaitFor([&] { return window.Started(); }, 30000) || !window.isVisible()) return 1;
    window.btn_BurnClick();
    timer.stop();
    std::printf("%s\n", qUtf8Printable(window.LogText()));
    QFile after(held);
    const bool kept = after.open(QIODevice::ReadOnly) && after.readAll() == video;
    std::printf("asked: %s, file kept: %s\n", asked ? "yes" : "no", kept ? "yes" : "no");
    saved = saved && asked && kept;
  }
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    // No drive: the window shows its message box, pictured and then closed.
    qunsetenv("CONVERTER_BURN_DRIVES");
    bool pictured = false;
    QTimer timer;
    timer.setInterval(200);
    QObject::connect(&timer, &QTimer::timeout, &application, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      QTest::qWait(300);
      pictured = Screen().save(Sibling(picture, QStringLiteral("-nodrive")));
      box->close();
    });
    timer.start();
    app::Tfrm_Burn window(input);
    window.show();
    // The picture is checked below; the wait itself only bounds how long the box may take.
    (void)QTest::qWaitFor([&] { return window.Started() || pictured; }, 30000);
    QTest::qWait(500);
    saved = saved && pictured;
  }
  return saved ? 0 : 1;
}
