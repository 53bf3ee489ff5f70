/*
 * Builds a fixed-size about box with a picture, the program's name, version and rights lines, a
 * home-page label styled as a link, and an OK button, all centred in one column on a white
 * background. QLabel has no click signal, so the dialog installs itself as the event filter of the
 * home-page label. A left-button release inside that label opens the home page through
 * platform::OpenOrTell. OK accepts the dialog.
 */
#include "app/about/about.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/shell_open.h"

namespace app {

namespace {

constexpr int kPictureSize = 64;

// Creates a centred label owned by parent and adds extraPoints to the point size it inherits. For
// example, a 9-point default with extraPoints 2 gives the bold title 11 points.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, qreal extraPoints, bool bold) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setAlignment(Qt::AlignHCenter);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() + extraPoints);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

}  // namespace

Tfrm_About::Tfrm_About(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frm_About"));
  setWindowTitle(QStringLiteral("About"));
  // Without auto-fill, the dialog would not paint its Window colour, so the white palette below
  // would not show.
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);

  FImage1 = new QLabel(this);
  FImage1->setObjectName(QStringLiteral("Image1"));
  FImage1->setAlignment(Qt::AlignCenter);
  // The style's play icon is used when the current icon theme has no "video-x-generic" icon.
  const QIcon picture = QIcon::fromTheme(QStringLiteral("video-x-generic"), style()->standardIcon(QStyle::SP_MediaPlay));
  FImage1->setPixmap(picture.pixmap(kPictureSize, kPictureSize));

  Flbl_BA = MakeLabel(this, "lbl_BA", QStringLiteral("Tarsel Video Converter"), 2, true);
  Flbl_Version = MakeLabel(this, "lbl_Version", QStringLiteral("Version ") + QLatin1String(kProgramVersion), 1, false);
  Flbl_Rights =
      MakeLabel(this, "lbl_Rights",
                QStringLiteral("Copyright \u00A9 Quorvane. Free software under the GNU General Public "
                               "License, version 2 or later."),
                0, false);

  FLabel4 = MakeLabel(this, "Label4", QString::fromLatin1(kHomePageText), 0, false);
  QFont linkFont = FLabel4->font();
  linkFont.setUnderline(true);
  FLabel4->setFont(linkFont);
  QPalette link = FLabel4->palette();
  // A plain label paints its text in WindowText, so copying the palette's Link colour there makes
  // the text look like a link.
  link.setColor(QPalette::WindowText, link.color(QPalette::Link));
  FLabel4->setPalette(link);
  FLabel4->setCursor(Qt::PointingHandCursor);
  // Routes the label's events through Tfrm_About::eventFilter, which is where the click is
  // detected.
  FLabel4->installEventFilter(this);

  Fbtn_OK = new QPushButton(QStringLiteral("OK"), this);
  Fbtn_OK->setObjectName(QStringLiteral("btn_OK"));
  Fbtn_OK->setDefault(true);
  connect(Fbtn_OK, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 24, 32, 16);
  layout->addWidget(FImage1, 0, Qt::AlignHCenter);
  layout->addSpacing(8);
  layout->addWidget(Flbl_BA, 0, Qt::AlignHCenter);
  layout->addWidget(Flbl_Version, 0, Qt::AlignHCenter);
  layout->addSpacing(8);
  layout->addWidget(Flbl_Rights, 0, Qt::AlignHCenter);
  layout->addWidget(FLabel4, 0, Qt::AlignHCenter);
  layout->addSpacing(16);
  layout->addWidget(Fbtn_OK, 0, Qt::AlignHCenter);
  // The dialog takes the size its layout asks for and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void Tfrm_About::Label4Click() {
  platform::OpenOrTell(this, QString::fromLatin1(kHomePage), QStringLiteral("The home page"));
  QCoreApplication::processEvents();
}

bool Tfrm_About::eventFilter(QObject* watched, QEvent* event) {
  // Only a left-button release that is still inside the label counts as a click, so pressing on
  // the link and dragging off does nothing. The handled release is consumed by returning true;
  // every other event goes on to QDialog.
  if (watched == FLabel4 && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      FLabel4->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
    Label4Click();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace app
