/*
 * Implements menu entries that keep their own premultiplied 32-bit picture as their icon, a popup
 * menu that runs a handler just before it shows, and a recursive copier of menus. SetBitmap stores
 * the converted picture and ApplyBitmap turns it into the icon. Because setIcon emits changed,
 * which calls MenuChanged and so ApplyBitmap again, FApplying stops that re-entry. FShownIcon
 * skips the work while the icon is still the one made from FBitmap. NavCopyMenu takes each source
 * entry's icon through PictureOf, which hands pictures without alpha to NavTransparentBitmap.
 */
#include "shell/nav_menu_item.h"

#include <QActionGroup>
#include <QIcon>
#include <QMenu>
#include <QPixmap>

namespace shell {

TNavMenuItem::TNavMenuItem(QObject* parent) : QAction(parent) {
  // Any change, a setIcon from elsewhere included, comes back to ApplyBitmap, which puts the
  // carried picture back once the icon's cache key no longer matches.
  connect(this, &QAction::changed, this, &TNavMenuItem::MenuChanged);
}

void TNavMenuItem::MenuChanged() { ApplyBitmap(); }

TNavPopupMenu::TNavPopupMenu(QWidget* parent) : QMenu(parent) {
  connect(this, &QMenu::aboutToShow, this, [this] {
    if (OnPopup) OnPopup(*this);
  });
}

void TNavMenuItem::SetBitmap(const QImage& picture) {
  FBitmap = picture.isNull() ? QImage() : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // A zero key makes the next ApplyBitmap set the icon even if the old icon's key still matches.
  FShownIcon = 0;
  ApplyBitmap();
}

void TNavMenuItem::ApplyBitmap() {
  // Returns early during its own setIcon, when no picture is carried (so a null picture leaves the
  // icon alone), or when the icon still has the key recorded last time.
  if (FApplying || FBitmap.isNull() || (FShownIcon != 0 && icon().cacheKey() == FShownIcon)) return;
  FApplying = true;  // setIcon reports a change of its own
  setIcon(QIcon(QPixmap::fromImage(FBitmap)));
  FShownIcon = icon().cacheKey();
  FApplying = false;
}

QImage NavTransparentBitmap(const QImage& picture, QRgb transparent) {
  QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  // Only the RGB bits are compared, so the transparent colour matches with any alpha. With a white
  // key, 0xFFFFFFFF becomes 0x00000000, while 0xFF336699 stays as it is.
  const QRgb key = transparent & RGB_MASK;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int alpha = (line[x] & RGB_MASK) == key ? 0 : 255;
      // Premultiplied: each colour scaled by alpha / 255.
      line[x] = qRgba(qRed(line[x]) * alpha / 255, qGreen(line[x]) * alpha / 255,
                      qBlue(line[x]) * alpha / 255, alpha);
    }
  }
  // reinterpretAsFormat relabels the pixels without converting them, which fits because the loop
  // already stored premultiplied values. A failed relabel gives a null image.
  return image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied) ? image : QImage();
}

namespace {

QImage PictureOf(const QAction& action) {
  if (action.icon().isNull()) return {};
  const QList<QSize> sizes = action.icon().availableSizes();
  // Uses the first size the icon lists, or 16x16 for an icon that lists none.
  const QSize size = sizes.isEmpty() ? QSize(16, 16) : sizes.front();
  QImage picture = action.icon().pixmap(size).toImage();
  // A picture without alpha is an image-list picture drawn on white.
  return picture.hasAlphaChannel() ? picture : NavTransparentBitmap(picture, qRgb(255, 255, 255));
}

}  // namespace

void NavCopyMenu(const QMenu& source, QMenu& target, QHash<QAction*, QAction*>* copies) {
  // Maps each source group to its copy so the entries of one group stay together with the same
  // exclusion policy. The map is local, so groups in a submenu get copies of their own.
  QHash<QActionGroup*, QActionGroup*> groups;
  for (QAction* from : source.actions()) {
    if (from->isSeparator()) {
      QAction* separator = target.addSeparator();
      separator->setVisible(from->isVisible());
      if (copies != nullptr) copies->insert(from, separator);
      continue;
    }
    auto* copy = new TNavMenuItem(&target);
    // Built under a name of its own, then named as its source once complete.
    copy->setObjectName(from->objectName() + QLatin1Char('2'));
    copy->setText(from->text());
    copy->setShortcuts(from->shortcuts());
    copy->setCheckable(from->isCheckable());
    copy->setChecked(from->isChecked());
    copy->setEnabled(from->isEnabled());
    copy->setVisible(from->isVisible());
    copy->setFont(from->font());
    copy->setToolTip(from->toolTip());
    copy->setStatusTip(from->statusTip());
    copy->setWhatsThis(from->whatsThis());
    copy->setData(from->data());
    copy->SetBitmap(PictureOf(*from));
    if (QActionGroup* group = from->actionGroup()) {
      QActionGroup*& mine = groups[group];
      if (mine == nullptr) {
        mine = new QActionGroup(&target);
        mine->setExclusionPolicy(group->exclusionPolicy());
      }
      mine->addAction(copy);
    }
    if (const QMenu* sub = from->menu()) {
      auto* subCopy = new QMenu(from->text(), &target);
      // Submenus are copied depth-first into the same copies map. An entry with a submenu is not
      // linked to its source's trigger.
      NavCopyMenu(*sub, *subCopy, copies);
      copy->setMenu(subCopy);
    } else {
      // from is the connection's context, so the link ends when the source entry is destroyed.
      QObject::connect(copy, &QAction::triggered, from, [from] { from->trigger(); });
    }
    target.addAction(copy);
    if (source.defaultAction() == from) target.setDefaultAction(copy);
    copy->setObjectName(from->objectName());
    if (copies != nullptr) copies->insert(from, copy);
  }
}

}  // namespace shell
