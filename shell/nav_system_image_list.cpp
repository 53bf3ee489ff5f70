/*
 * Gives files, folders and places a stable icon index in a process-wide registry keyed by theme
 * icon name, and turns indexes into QIcons from the desktop's icon theme. The static look-ups can
 * run on any thread; they only add names to the registry under its mutex. A TNavSystemImageList
 * either resolves each index on demand when shared, or keeps the icons resolved at its last Reload
 * when not. Resolve tries the theme name, then the generic name, then the widget style's standard
 * picture. SetUpIconTheme must run on the user-interface thread before theme look-ups, so both the
 * constructor and Resolve call it.
 */
#include "shell/nav_system_image_list.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <unistd.h>

#include "platform/file_names.h"
#include "shell/xdg_dirs.h"

namespace shell {

namespace {

// A registered icon: its theme name, a more generic theme name to fall back on, and the
// toolkit's own picture for when the theme has neither.
struct TIconKey {
  QString Name;
  QString Generic;
  QStyle::StandardPixmap Fallback = QStyle::SP_FileIcon;
};

// Process-wide: theme icon name -> stable index. Indexes never change once given out.
class TIconRegistry {
 public:
  // A function-local static, created on first use; C++ runs its initialisation once even across
  // threads.
  static TIconRegistry& Instance() {
    static TIconRegistry registry;
    return registry;
  }

  // A known name keeps the generic name and fallback of its first registration; later differing
  // ones are ignored. A new name gets the next position in FKeys. A fresh registry holds 0 and 1,
  // so the first new name gets 2.
  int IndexOf(const QString& name, const QString& generic, QStyle::StandardPixmap fallback) {
    QMutexLocker lock(&FLock);
    auto it = FIndex.constFind(name);
    if (it != FIndex.constEnd()) return it.value();
    const int index = static_cast<int>(FKeys.size());
    FKeys.push_back({name, generic, fallback});
    FIndex.insert(name, index);
    return index;
  }

  int Count() const {
    QMutexLocker lock(&FLock);
    return static_cast<int>(FKeys.size());
  }

  // Copies the key out under the lock, so the caller's copy stays valid after the lock is
  // released.
  bool Key(int index, TIconKey& key) const {
    QMutexLocker lock(&FLock);
    if (index < 0 || index >= static_cast<int>(FKeys.size())) return false;
    key = FKeys[static_cast<size_t>(index)];
    return true;
  }

 private:
  TIconRegistry() {
    // The generic file comes first: index 0 is what an unknown item shows.
    IndexOf(QStringLiteral("text-x-generic"), QStringLiteral("text-x-generic"), QStyle::SP_FileIcon);
    // The folder is registered second and so always has index 1.
    IndexOf(QStringLiteral("folder"), QStringLiteral("folder"), QStyle::SP_DirIcon);
  }
  // Declared mutable so that the const readers can lock it.
  mutable QMutex FLock;
  std::vector<TIconKey> FKeys;
  QHash<QString, int> FIndex;
};

// An empty generic name falls back to the name itself.
int Register(const QString& name, const QString& generic, QStyle::StandardPixmap fallback = QStyle::SP_FileIcon) {
  return TIconRegistry::Instance().IndexOf(name, generic.isEmpty() ? name : generic, fallback);
}

int IndexForMime(const QMimeType& type) {
  // An invalid type gets index 0, the generic file.
  if (!type.isValid()) return 0;
  if (type.name() == QLatin1String("inode/directory")) return Register(QStringLiteral("folder"), {}, QStyle::SP_DirIcon);
  return Register(type.iconName(), type.genericIconName());
}

int FolderIndex(const QString& path, bool open) {
  // Every open folder shares one icon, whatever its path.
  if (open) return Register(QStringLiteral("folder-open"), QStringLiteral("folder"), QStyle::SP_DirOpenIcon);
  // The user's own folders have icons of their own.
  struct TUserFolder {
    const char* Key;
    const char* Icon;
  };
  // The keys are the XDG user-directory names.
  static const TUserFolder kUserFolders[] = {
      {"DESKTOP", "user-desktop"},         {"DOCUMENTS", "folder-documents"}, {"DOWNLOAD", "folder-download"},
      {"MUSIC", "folder-music"},           {"PICTURES", "folder-pictures"},   {"VIDEOS", "folder-videos"},
      {"TEMPLATES", "folder-templates"},   {"PUBLICSHARE", "folder-publicshare"}};
  if (!path.isEmpty()) {
    // The path is compared as an exact string with what TXdgDirs returns, so it must be in the
    // same form.
    if (path == TXdgDirs::Home()) return Register(QStringLiteral("user-home"), QStringLiteral("folder"), QStyle::SP_DirHomeIcon);
    for (const TUserFolder& folder : kUserFolders)
      if (path == TXdgDirs::UserDir(QLatin1String(folder.Key)))
        return Register(QLatin1String(folder.Icon), QStringLiteral("folder"), QStyle::SP_DirIcon);
  }
  return Register(QStringLiteral("folder"), {}, QStyle::SP_DirIcon);
}

}  // namespace

void SetUpIconTheme() {
  // The desktop's own settings come with the platform, which the GUI application loads.
  static bool done = false;
  // Without a GUI application this returns without setting done, so a later call can still do the
  // set-up.
  if (done || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
  done = true;
  QStringList paths = QIcon::themeSearchPaths();
  QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
  // This default is the XDG base-directory default for XDG_DATA_DIRS.
  if (dataDirs.isEmpty()) dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
  // The user's data directory comes first, so its icons are searched before the system's.
  dataDirs.prepend(TXdgDirs::DataHome());
  for (const QString& dir : dataDirs) {
    const QString icons = dir + QLatin1String("/icons");
    // Paths already known keep their place. A new folder is appended only if it exists.
    if (!paths.contains(icons) && QFileInfo(icons).isDir()) paths.append(icons);
  }
  // hicolor is set only when the platform gave no theme. The fallback theme is replaced when empty
  // or hicolor.
  if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("hicolor"));
  if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
  // Qt keeps every theme icon it was asked for, empty ones too, and looks them up again only
  // when the theme or the search paths change, never for a new fallback theme. Setting the
  // paths last makes anything asked for before this call (a window that came first) be looked
  // up again with the fallback.
  QIcon::setThemeSearchPaths(paths);
}

namespace {

QMimeDatabase& MimeDatabase() {
  static QMimeDatabase db;  // QMimeDatabase is safe to use from any thread
  return db;
}

// Builds a dummy file name so QMimeDatabase can match by extension alone. Both "mp4" and ".mp4"
// give "test.mp4".
QString MadeUpName(const QString& extension) {
  if (extension.isEmpty()) return QStringLiteral("test");
  if (extension.startsWith(QLatin1Char('.'))) return QStringLiteral("test") + extension;
  return QStringLiteral("test.") + extension;
}

}  // namespace

QColor ColorFromTColor(TColor color) {
  // The top byte is dropped; for example 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
  // clNone must therefore be checked before converting.
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

TNavSystemImageList::TNavSystemImageList(QObject* owner) : QObject(owner) {
  SetUpIconTheme();
  // The theme is set up first so an unshared list's first snapshot resolves through it.
  Reload();
}

void TNavSystemImageList::SetShareImages(bool share) {
  if (share == FShareImages) return;
  FShareImages = share;
  Reload();
}

void TNavSystemImageList::SetSize(TNavImageListSize size) {
  if (size == FSize) return;
  FSize = size;
  Reload();
}

// An unshared list resolves every index registered so far. Indexes registered later are out of its
// range, and Icon gives null for them until the next Reload. OnChange fires in both modes.
void TNavSystemImageList::Reload() {
  FCopy.clear();
  if (!FShareImages) {
    const int count = TIconRegistry::Instance().Count();
    for (int i = 0; i < count; ++i) FCopy.push_back(Resolve(i));
  }
  if (OnChange) OnChange();
}

int TNavSystemImageList::Count() const {
  return FShareImages ? TIconRegistry::Instance().Count() : static_cast<int>(FCopy.size());
}

QIcon TNavSystemImageList::Resolve(int index) const {
  TIconKey key;
  if (!TIconRegistry::Instance().Key(index, key)) return {};
  SetUpIconTheme();  // done by now, unless the list was made before the application
  QIcon icon = QIcon::fromTheme(key.Name);
  if (icon.isNull()) icon = QIcon::fromTheme(key.Generic);
  // The style fallback needs a QApplication; a bare QGuiApplication has no widget style.
  if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    icon = QApplication::style()->standardIcon(key.Fallback);
  return icon;
}

QIcon TNavSystemImageList::Icon(int index) const {
  if (FShareImages) return Resolve(index);
  if (index < 0 || index >= static_cast<int>(FCopy.size())) return {};
  return FCopy[static_cast<size_t>(index)];
}

QPixmap TNavSystemImageList::Pixmap(int index) const { return Icon(index).pixmap(Width(), Height()); }

int TNavSystemImageList::PixelSize(TNavImageListSize size) {
  switch (size) {
    case TNavImageListSize::si_small: return 16;
    case TNavImageListSize::si_large: return 32;
    case TNavImageListSize::si_extralarge: return 48;
    case TNavImageListSize::si_jumbo: return 256;
  }
  // Covers values outside the enum.
  return 16;
}

// Returns -1 for an empty list and the desktop icon for the root, which has no segments. A single
// virtual segment picks the computer, home or trash icon, and a volume as last segment picks the
// drive. Anything else goes by its path, with 0 when it has none.
int TNavSystemImageList::GetIconIndex(const INavItemIdList& idList, bool large, bool open) {
  if (NavIsEmpty(idList)) return -1;
  const auto& items = idList->GetIdList();
  if (items.empty()) return Register(QStringLiteral("user-desktop"), QStringLiteral("folder"), QStyle::SP_DesktopIcon);
  if (items.size() == 1 && items[0].Kind == TNavSegmentKind::Virtual) {
    if (items[0].Name == QLatin1String(kNavComputer))
      return Register(QStringLiteral("computer"), QStringLiteral("folder"), QStyle::SP_ComputerIcon);
    if (items[0].Name == QLatin1String(kNavHome))
      return Register(QStringLiteral("user-home"), QStringLiteral("folder"), QStyle::SP_DirHomeIcon);
    if (items[0].Name == QLatin1String(kNavTrash))
      return Register(QStringLiteral("user-trash"), QStringLiteral("folder"), QStyle::SP_TrashIcon);
  }
  if (items.back().Kind == TNavSegmentKind::Volume)
    return Register(QStringLiteral("drive-harddisk"), QStringLiteral("folder"), QStyle::SP_DriveHDIcon);
  const QString path = idList->GetPath();
  if (path.isEmpty()) return 0;
  return GetIconIndexForPath(path, large, false, open);
}

int TNavSystemImageList::GetIconIndexForPath(const QString& path, bool large, bool useAttributes, bool open) {
  if (path.isEmpty()) return -1;
  if (useAttributes) return GetIconIndexForName(path, large, open);
  const platform::TFileNameInfo info = platform::FileNameInfo(path);
  // A missing path gives -1. A dangling link still goes on and is typed by its name only, since it
  // is neither a folder nor a regular file.
  if (!info.Exists && !info.IsLink) return -1;
  if (info.IsFolder) return FolderIndex(QFileInfo(path).absoluteFilePath(), open);  // text only
  return IndexForMime(MimeTypeOfFile(path));
}

QMimeType TNavSystemImageList::MimeTypeOfFile(const QString& path) {
  const platform::TFileNameInfo info = platform::FileNameInfo(path);
  if (info.IsFolder) return MimeDatabase().mimeTypeForName(QStringLiteral("inode/directory"));
  QFile file;  // never opened for a pipe or a device, which could keep the caller waiting
  // Content sniffing happens only for a regular file that opens; anything else is matched by
  // extension.
  if (info.IsRegularFile && platform::OpenFileName(file, path, QIODevice::ReadOnly))
    return MimeDatabase().mimeTypeForFileNameAndData(path, &file);
  return MimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
}

// large and open are unused, so the index is the same at every size.
int TNavSystemImageList::GetIconIndexForExtension(const QString& extension, bool /*large*/, bool /*open*/) {
  return IndexForMime(MimeDatabase().mimeTypeForFile(MadeUpName(extension), QMimeDatabase::MatchExtension));
}

int TNavSystemImageList::GetIconIndexForName(const QString& path, bool large, bool open) {
  // A trailing "/" gives the plain folder icon without looking at the disk.
  if (path.endsWith(QLatin1Char('/'))) return FolderIndex(QString(), open);
  return GetIconIndexForExtension(QFileInfo(path).suffix(), large, open);
}

int TNavSystemImageList::GetIconIndexForFile(const QString& path, bool large, bool open) {
  const int exact = GetIconIndexForPath(path, large, false, open);
  if (exact >= 0) return exact;
  // Only a path that doesn't exist gets this far. A wildcard or a folder-style name is shown as a
  // folder.
  if (path.contains(QLatin1Char('*')) || platform::IsFolderName(path)) return FolderIndex(QString(), open);
  return GetIconIndexForName(path, large, open);
}

int TNavSystemImageList::GetFolderIconIndex() { return FolderIndex(QString(), false); }

int TNavSystemImageList::GetOverlayIndex(const QString& path) {
  const platform::TFileNameInfo info = platform::FileNameInfo(path);
  if (!info.Exists && !info.IsLink) return -1;
  // A link is checked before readability, so an unreadable link shows the link emblem.
  if (info.IsLink) return Register(QStringLiteral("emblem-symbolic-link"), QStringLiteral("emblem-symbolic-link"));
  if (!platform::AccessFileName(path, R_OK))
    return Register(QStringLiteral("emblem-unreadable"), QStringLiteral("emblem-unreadable"));
  return 0;
}

QString TNavSystemImageList::GetTypeNameForExtension(const QString& extension) {
  const QMimeType type = MimeDatabase().mimeTypeForFile(MadeUpName(extension), QMimeDatabase::MatchExtension);
  if (!type.isValid()) return {};
  // The comment is cut to 80 characters before trimming, so the result can be shorter.
  return type.comment().left(80).trimmed();
}

QImage TNavSystemImageList::GetIconBitmap(const TNavSystemImageList& list, int index, TColor background,
                                          TColor frameColour, int width, int height, qreal ratio) {
  // A negative size takes the list's size, and the result is at least 1. For example, width -1 on
  // an si_large list gives 32.
  width = std::max(1, width < 0 ? list.Width() : width);
  height = std::max(1, height < 0 ? list.Height() : height);
  if (ratio <= 0) ratio = 1;
  // The buffer is in device pixels: 32×32 at ratio 1.5 gives 48×48.
  QImage image(qRound(width * ratio), qRound(height * ratio), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(background == clNone ? QColor(Qt::transparent) : ColorFromTColor(background));
  // The painter works in device-independent pixels from here on.
  QPainter painter(&image);
  // The icon is no larger than the list's size or the picture's shorter side. Example: a 16-pixel
  // list and a 32×20 picture give 16.
  const int side = std::min({list.Width(), width, height});
  const QPixmap pixmap = list.Icon(index).pixmap(QSize(side, side), ratio);
  if (!pixmap.isNull()) {
    // Centring uses the size the pixmap actually came back at, which can be smaller than asked.
    const QSize shown = pixmap.deviceIndependentSize().toSize();
    painter.drawPixmap((width - shown.width()) / 2, (height - shown.height()) / 2, pixmap);
  }
  if (frameColour != clNone && width > 2 && height > 2) {
    painter.setPen(QPen(ColorFromTColor(frameColour), 1));
    painter.setBrush(Qt::NoBrush);
    // With a 1-pixel pen the rectangle covers columns 1 to width-2. For width 20 that is 1 to 18,
    // leaving one pixel clear at each edge.
    painter.drawRect(1, 1, width - 3, height - 3);
  }
  return image;
}

TNavSystemImageList& TNavSystemImageList::GetGlobalSystemImageList() {
  // One function-local list, shared and small, the defaults.
  static TNavSystemImageList list;
  return list;
}

}  // namespace shell
