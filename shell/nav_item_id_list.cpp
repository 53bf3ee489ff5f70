/*
 * Turns paths into item id lists, lists of segments (a virtual place, a volume root, then entry
 * names), and turns them back into paths, compares them and names them. CreateFromPath settles
 * "~", relative and unclean paths and checks with lstat that the name is there; CreateFromAnyPath
 * then splits it into Computer, the volume TMounts gives for it, and one entry per component.
 * GetPath works the other way, once per list, from the first segment's kind. Special folders come
 * from MakeSpecial and are cached per environment signature under a mutex. Mask matching, parent
 * folders, link targets and a one-name find fill out the helpers.
 */
#include "shell/nav_item_id_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUrl>

#include "platform/file_names.h"
#include "shell/mounts.h"
#include "shell/xdg_dirs.h"

namespace shell {

namespace {

bool IsVirtual(const TNavSegment& s, const char* name) {
  return s.Kind == TNavSegmentKind::Virtual && s.Name == QLatin1String(name);
}

// Appends the names from index from on, adding "/" only when base lacks one: base "/" with
// "usr","lib" gives "/usr/lib", not "//usr/lib"; with from past the end, base comes back
// unchanged.
QString JoinEntries(QString base, const std::vector<TNavSegment>& items, size_t from) {
  for (size_t i = from; i < items.size(); ++i) {
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    base += items[i].Name;
  }
  return base;
}

bool Exists(const QString& path) {
  struct stat st {};
  // lstat, so a dangling symlink still counts as there; the name is passed as its bytes.
  return ::lstat(platform::FileNameToBytes(path).constData(), &st) == 0;
}

// The cache of special-folder lists, rebuilt when the environment it came from changes.
struct TSpecialCache {
  QMutex Lock;
  QString Signature;
  std::array<INavItemIdList, kNavShellFolderCount> Lists;
  // Made is kept apart from Lists because a made list may be null (a place that is not a folder),
  // so a null entry in Lists cannot mean "not made yet".
  std::array<bool, kNavShellFolderCount> Made{};
};

TSpecialCache& SpecialCache() {
  static TSpecialCache cache;
  return cache;
}

// A change to any of the home, config, data or cache folder or the desktop folder changes this
// text, and the cache is emptied at the next lookup.
QString EnvironmentSignature() {
  return TXdgDirs::Home() + QLatin1Char('\n') + TXdgDirs::ConfigHome() + QLatin1Char('\n') + TXdgDirs::DataHome() +
         QLatin1Char('\n') + TXdgDirs::CacheHome() + QLatin1Char('\n') + TXdgDirs::UserDir(QStringLiteral("DESKTOP"));
}

// SF_FILESYSTEMFOLDER gives the null list and SF_DESKTOP the empty one, which are two different
// things; other places give nullptr when SpecialFolderPlace has none or it is not a folder.
INavItemIdList MakeSpecial(TNavShellFolder folder) {
  using F = TNavShellFolder;
  switch (folder) {
    case F::SF_FILESYSTEMFOLDER:
      return TNavItemIdList::CreateNull();
    case F::SF_DESKTOP:
      return TNavItemIdList::Create({});
    case F::SF_DRIVES:
      return TNavItemIdList::Create({{TNavSegmentKind::Virtual, QLatin1String(kNavComputer)}});
    case F::SF_BITBUCKET:
      return TNavItemIdList::Create({{TNavSegmentKind::Virtual, QLatin1String(kNavTrash)}});
    case F::SF_PROFILE:
      return TNavItemIdList::Create({{TNavSegmentKind::Virtual, QLatin1String(kNavHome)}});
    default: {
      const QString place = SpecialFolderPlace(folder);
      if (place.isEmpty() || !platform::IsFolderName(place)) return nullptr;
      return TNavItemIdList::CreateFromPath(place);
    }
  }
}

}  // namespace

TNavItemIdList::TNavItemIdList(std::vector<TNavSegment> segments, bool null)
    : FItems(std::move(segments)), FNull(null) {}

INavItemIdList TNavItemIdList::CreateNull() { return std::make_shared<TNavItemIdList>(std::vector<TNavSegment>{}, true); }

INavItemIdList TNavItemIdList::Create(std::vector<TNavSegment> segments) {
  return std::make_shared<TNavItemIdList>(std::move(segments), false);
}

// An empty path is Computer. "~" and "~/x" take the home folder; any other relative path needs a
// parent with a path, else errno is ENOENT and the result is null. Parent "/home/a" with
// "docs/../b" gives "/home/a/b" after cleanPath.
INavItemIdList TNavItemIdList::CreateFromPath(const QString& path, const INavItemIdList& parentFolder) {
  if (path.isEmpty()) return GetSpecialFolderItemIdList(TNavShellFolder::SF_DRIVES);
  QString full = path;
  if (full == QLatin1String("~") || full.startsWith(QLatin1String("~/"))) {
    full = TXdgDirs::Home() + full.mid(1);
  } else if (!QDir::isAbsolutePath(full)) {
    const QString base = parentFolder ? parentFolder->GetPath() : QString();
    if (base.isEmpty()) {
      errno = ENOENT;
      return nullptr;
    }
    full = base + QLatin1Char('/') + full;
  }
  full = QDir::cleanPath(full);
  if (!Exists(full)) {
    errno = ENOENT;
    return nullptr;
  }
  return CreateFromAnyPath(full);
}

INavItemIdList TNavItemIdList::CreateFromAnyPath(const QString& path) {
  if (!QDir::isAbsolutePath(path)) return nullptr;
  const QString full = QDir::cleanPath(path);
  const TMountEntry mount = TMounts::ForPath(full);
  std::vector<TNavSegment> segments{{TNavSegmentKind::Virtual, QLatin1String(kNavComputer)},
                                    {TNavSegmentKind::Volume, mount.Root}};
  // The part after the mount's root: root "/media/usb" and "/media/usb/a/b" give Computer, Volume
  // "/media/usb", Entry "a", Entry "b"; "/" alone gives just Computer and Volume "/".
  const QString rest = mount.Root == QLatin1String("/") ? full.mid(1) : full.mid(mount.Root.size() + 1);
  for (const QString& name : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    segments.push_back({TNavSegmentKind::Entry, name});
  return Create(std::move(segments));
}

INavItemIdList TNavItemIdList::Combine(const INavItemIdList& child) const {
  // A null or empty child returns this very list, shared, not a new one.
  if (!child || child->IsEmpty()) return shared_from_this();
  std::vector<TNavSegment> segments = FItems;
  segments.insert(segments.end(), child->FItems.begin(), child->FItems.end());
  return Create(std::move(segments));
}

INavItemIdList TNavItemIdList::GetAncestor(int count) const {
  if (FNull) return CreateNull();
  // The count is clamped, so a negative count gives the empty (Desktop) list and a large one the
  // whole list; a null list stays null.
  const size_t n = static_cast<size_t>(std::clamp(count, 0, GetCount()));
  return Create(std::vector<TNavSegment>(FItems.begin(), FItems.begin() + static_cast<long>(n)));
}

INavItemIdList TNavItemIdList::GetLastItem() const {
  if (FItems.empty()) return Create({});
  return Create({FItems.back()});
}

bool TNavItemIdList::IsEqual(const INavItemIdList& other) const {
  // An empty list is never equal, even to another empty list, though Compare gives 0 there. Equal
  // counts are needed too: a Home-based list and a Computer-based one with the same path compare 0
  // yet are not equal.
  return other && !IsEmpty() && Compare(other) == 0 && GetCount() == other->GetCount();
}

int TNavItemIdList::Compare(const INavItemIdList& other) const {
  if (!other) return -1;
  // Null sorts before every other list; null against null is 0.
  if (FNull || other->FNull) return FNull == other->FNull ? 0 : (FNull ? -1 : 1);
  // The Desktop root has the desktop folder's path but is not that folder.
  const QString mine = FItems.empty() ? QString() : GetPath();
  const QString theirs = other->FItems.empty() ? QString() : other->GetPath();
  if (!mine.isEmpty() && !theirs.isEmpty()) {
    const int c = mine.compare(theirs, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Lists without a path are ordered segment by segment, by kind then by name, and a shorter list
  // that is a prefix comes first.
  const size_t n = std::min(FItems.size(), other->FItems.size());
  for (size_t i = 0; i < n; ++i) {
    const TNavSegment& a = FItems[i];
    const TNavSegment& b = other->FItems[i];
    if (a.Kind != b.Kind) return a.Kind < b.Kind ? -1 : 1;
    const int c = a.Name.compare(b.Name, Qt::CaseSensitive);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (FItems.size() == other->FItems.size()) return 0;
  return FItems.size() < other->FItems.size() ? -1 : 1;
}

QString TNavItemIdList::GetPath() const {
  // call_once keeps the first result; FPath stays "" for the null list, for Computer without a
  // volume and for Trash alone.
  std::call_once(FPathOnce, [this] {
    if (FNull) return;
    if (FItems.empty()) {
      FPath = TXdgDirs::UserDir(QStringLiteral("DESKTOP"));
      return;
    }
    const TNavSegment& first = FItems.front();
    if (IsVirtual(first, kNavComputer)) {
      if (FItems.size() >= 2 && FItems[1].Kind == TNavSegmentKind::Volume) FPath = JoinEntries(FItems[1].Name, FItems, 2);
    } else if (IsVirtual(first, kNavHome)) {
      FPath = JoinEntries(TXdgDirs::Home(), FItems, 1);
    } else if (IsVirtual(first, kNavTrash)) {
      if (FItems.size() >= 2) FPath = JoinEntries(TXdgDirs::DataHome() + QLatin1String("/Trash/files"), FItems, 1);
    } else if (first.Kind == TNavSegmentKind::Volume) {
      FPath = JoinEntries(first.Name, FItems, 1);
    } else {
      const QString desktop = TXdgDirs::UserDir(QStringLiteral("DESKTOP"));
      if (!desktop.isEmpty()) FPath = JoinEntries(desktop, FItems, 0);
    }
  });
  return FPath;
}

TNavShellFolder TNavItemIdList::GetSpecialFolder() const {
  if (FNull) return TNavShellFolder::SF_INVALID;
  if (FSpecialKnown.load()) return static_cast<TNavShellFolder>(FSpecialFolder.load());
  TNavShellFolder result = TNavShellFolder::SF_FILESYSTEMFOLDER;
  // Searched in enum order from SF_BITBUCKET to SF_LINKS, the first match wins; no match gives
  // SF_FILESYSTEMFOLDER. The answer is cached in the atomics for later calls.
  for (int f = static_cast<int>(TNavShellFolder::SF_BITBUCKET); f <= static_cast<int>(TNavShellFolder::SF_LINKS); ++f) {
    const INavItemIdList special = GetSpecialFolderItemIdList(static_cast<TNavShellFolder>(f));
    if (NavIsEmpty(special)) continue;
    if (Compare(special) == 0) {
      result = static_cast<TNavShellFolder>(f);
      break;
    }
  }
  FSpecialFolder = static_cast<int>(result);
  FSpecialKnown = true;
  return result;
}

bool TNavItemIdList::IsSpecialFolder(TNavShellFolder folder) const {
  // Once GetSpecialFolder has run, its cached answer decides; before that only this one folder's
  // list is compared.
  if (FSpecialKnown.load()) return static_cast<TNavShellFolder>(FSpecialFolder.load()) == folder;
  const INavItemIdList special = GetSpecialFolderItemIdList(folder);
  if (!special) return false;
  return Compare(special) == 0;
}

QString TNavItemIdList::GetDisplayName() const {
  if (FNull) return {};
  if (FItems.empty()) return QStringLiteral("Desktop");
  const TNavSegment& last = FItems.back();
  switch (last.Kind) {
    case TNavSegmentKind::Virtual:
      return last.Name;
    case TNavSegmentKind::Volume:
      if (last.Name == QLatin1String("/")) return QStringLiteral("File System");
      // Volume "/" is "File System"; another volume shows its last component, "/media/usb" as
      // "usb".
      return QFileInfo(last.Name).fileName();
    default:
      return platform::DisplayFileName(last.Name);  // a byte that is not UTF-8 shows as U+FFFD
  }
}

INavItemIdList TNavItemIdList::GetLinkTarget() const {
  const QString path = GetPath();
  // A symlink gives the list of its canonical target; when the target is empty or no list can be
  // made for it, this list comes back.
  if (!path.isEmpty() && platform::FileNameInfo(path).IsLink) {
    const QString target = platform::CanonicalFileName(path);
    if (!target.isEmpty())
      if (INavItemIdList list = CreateFromPath(target)) return list;
  }
  return shared_from_this();
}

INavItemIdList GetSpecialFolderItemIdList(TNavShellFolder folder, bool shared) {
  const int index = static_cast<int>(folder);
  if (index < 0 || index >= kNavShellFolderCount || folder == TNavShellFolder::SF_INVALID) return nullptr;
  // shared false makes a new list each call and leaves the cache untouched.
  if (!shared) return MakeSpecial(folder);
  TSpecialCache& cache = SpecialCache();
  const QString signature = EnvironmentSignature();
  {
    QMutexLocker lock(&cache.Lock);
    if (signature != cache.Signature) {
      cache.Signature = signature;
      cache.Lists = {};
      cache.Made = {};
    }
    if (cache.Made[index]) return cache.Lists[index];
  }
  // Made outside the lock (making a list reads the mount table); the first one stored wins.
  INavItemIdList made = MakeSpecial(folder);
  QMutexLocker lock(&cache.Lock);
  if (cache.Signature == signature && !cache.Made[index]) {
    cache.Lists[index] = made;
    cache.Made[index] = true;
  }
  // When the environment changed between the two locked sections, the list just made is returned
  // without being stored.
  return cache.Signature == signature ? cache.Lists[index] : made;
}

QString SpecialFolderPlace(TNavShellFolder folder) {
  using F = TNavShellFolder;
  switch (folder) {
    case F::SF_DESKTOP:
    // The desktop and its directory share one place; any folder not listed here has none ("").
    case F::SF_DESKTOPDIRECTORY:
      return TXdgDirs::UserDir(QStringLiteral("DESKTOP"));
    case F::SF_PROFILE:
      return TXdgDirs::Home();
    case F::SF_PERSONAL:
      return TXdgDirs::UserDir(QStringLiteral("DOCUMENTS"));
    case F::SF_MYPICTURES:
      return TXdgDirs::UserDir(QStringLiteral("PICTURES"));
    case F::SF_MY_MUSIC:
      return TXdgDirs::UserDir(QStringLiteral("MUSIC"));
    case F::SF_MY_VIDEOS:
      return TXdgDirs::UserDir(QStringLiteral("VIDEOS"));
    case F::SF_TEMPLATES:
      return TXdgDirs::UserDir(QStringLiteral("TEMPLATES"));
    case F::SF_COMMON_DOCUMENTS:
      return TXdgDirs::UserDir(QStringLiteral("PUBLICSHARE"));
    case F::SF_APPDATA:
      return TXdgDirs::ConfigHome();
    case F::SF_LOCAL_APPDATA:
      return TXdgDirs::DataHome();
    case F::SF_INTERNET_CACHE:
      return TXdgDirs::CacheHome();
    case F::SF_FONTS:
      return TXdgDirs::DataHome() + QLatin1String("/fonts");
    case F::SF_PROGRAMS:
      return TXdgDirs::DataHome() + QLatin1String("/applications");
    case F::SF_STARTUP:
      return TXdgDirs::ConfigHome() + QLatin1String("/autostart");
    default:
      return {};
  }
}

QString NavInFolderText() { return QStringLiteral("In Folder"); }
QString NavNewFolderText() { return QStringLiteral("New Folder"); }

namespace {

// Wildcard match of folded text against a folded pattern: "*" any run, "?" one character.
bool WildcardMatch(const QString& text, const QString& pattern) {
  // star remembers the last "*" and mark the text it began at; on a mismatch the star takes one
  // more character and matching resumes. "a.jpg" against "*.jpg": the star takes "a", then ".jpg"
  // matches to the end.
  int t = 0, p = 0, star = -1, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
      star = p++;
      mark = t;
    } else if (star >= 0) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == QLatin1Char('*')) ++p;
  return p == pattern.size();
}

bool MatchOne(const QString& name, const QString& mask) {
  // "*" and "*.*" match every name, even one without a dot; "*." matches only names with no dot.
  if (mask == QLatin1String("*") || mask == QLatin1String("*.*")) return true;
  if (mask == QLatin1String("*.")) return !name.contains(QLatin1Char('.'));
  return WildcardMatch(name, mask);
}

}  // namespace

bool NavMaskMatches(const QString& name, const QString& mask) {
  // Name and each piece are case-folded, pieces split on ";" and trimmed, empty ones skipped:
  // "*.JPG; *.png" matches "Photo.jpg".
  const QString folded = name.toCaseFolded();
  for (const QString& piece : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString m = piece.trimmed().toCaseFolded();
    if (!m.isEmpty() && MatchOne(folded, m)) return true;
  }
  return false;
}

QString NavParentFolder(const QString& path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  const int slash = static_cast<int>(p.lastIndexOf(QLatin1Char('/')));
  if (slash < 0) return {};
  if (slash == 0) return QStringLiteral("/");
  return p.left(slash);
}

bool NavIsDotEntry(const QString& name) { return name == QLatin1String(".") || name == QLatin1String(".."); }

bool NavFileExists(const QString& path) {
  const platform::TFileNameInfo info = platform::FileNameInfo(path);
  return info.Exists && !info.IsFolder;
}

bool NavDirectoryExists(const QString& path) { return platform::IsFolderName(path); }

int NavPosEx(const QString& sub, const QString& text, int start) {
  // Positions are 1-based and 0 means not found: NavPosEx("b", "abcb", 3) searches from index 2
  // and returns 4.
  if (sub.isEmpty() || start < 1) return 0;
  const auto pos = text.indexOf(sub, start - 1, Qt::CaseSensitive);
  return pos < 0 ? 0 : static_cast<int>(pos) + 1;
}

QString NavSystemErrorText(int code) { return QString::fromLocal8Bit(std::strerror(code)).trimmed(); }

QString NavTempPath() { return QDir::tempPath() + QLatin1Char('/'); }

bool NavIsReparsePoint(const QString& path) { return platform::FileNameInfo(path).IsLink; }

INavItemIdList NavPathToIdList(const INavItemIdList& folder, const QString& path, QObject* /*ownerWindow*/) {
  return TNavItemIdList::CreateFromPath(path, folder);
}

namespace {

// The local file of a desktop link entry (its [Desktop Entry] group: Type=Link, URL=file:...).
QString DesktopLinkTarget(const QString& linkFile) {
  // Only names ending in ".desktop" are read as links.
  if (!linkFile.endsWith(QLatin1String(".desktop"))) return {};
  // Opened by its bytes: QFile would encode a name that is not UTF-8 wrongly.
  QFile file;
  const QByteArray bytes = platform::FileNameToBytes(linkFile);
  const int fd = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    // When QFile cannot take the descriptor it is closed here; once taken, QFile closes it.
    if (fd >= 0) ::close(fd);
    return {};
  }
  bool inEntry = false, isLink = false;
  QByteArray url;
  while (!file.atEnd()) {
    // Each line is read with a 64 KiB bound, so one long line cannot grow the buffer without end.
    const QByteArray line = file.readLine(64 * 1024).trimmed();
    if (line.startsWith('[')) {
      // Only keys in the [Desktop Entry] group count, up to the next group header; a later Type or
      // URL there replaces an earlier one.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    if (line.startsWith("Type=")) isLink = line.mid(5).trimmed() == "Link";
    if (line.startsWith("URL=")) url = line.mid(4).trimmed();
  }
  if (!isLink || url.isEmpty()) return {};
  return platform::FileNameFromUrl(QUrl::fromEncoded(url));
}

}  // namespace

QString NavResolveLinkPath(const QString& linkFile) {
  if (linkFile.isEmpty()) return {};
  const QByteArray bytes = platform::FileNameToBytes(linkFile);
  struct stat info {};
  if (::lstat(bytes.constData(), &info) != 0) return {};
  if (S_ISLNK(info.st_mode)) {
    // One byte more than st_size (4096 when lstat gives 0), so a result filling the whole buffer
    // means the target may be cut short and is refused.
    QByteArray target(static_cast<qsizetype>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(bytes.constData(), target.data(), static_cast<size_t>(target.size()));
    if (n <= 0 || n >= target.size()) return {};
    target.truncate(n);
    QString path = platform::FileNameFromBytes(target);
    // A relative target is read from the link's folder: link "/a/l" to "../b" gives "/b" after
    // cleanPath.
    if (!path.startsWith(QLatin1Char('/'))) path = NavParentFolder(linkFile) + QLatin1Char('/') + path;
    return QDir::cleanPath(path);
  }
  if (S_ISREG(info.st_mode)) return DesktopLinkTarget(linkFile);
  return {};
}

QString NavLongPathName(const QString& path) {
  // Relative paths come back as given; absolute ones lose their trailing slashes, "/" kept.
  if (!path.startsWith(QLatin1Char('/'))) return path;
  QString full = path;
  while (full.size() > 1 && full.endsWith(QLatin1Char('/'))) full.chop(1);
  return full;
}

bool NavFindFirstFile(const QString& path, TNavFindData& data) {
  const QString full = NavLongPathName(path);
  data = TNavFindData();
  if (full.isEmpty()) {
    errno = ENOENT;
    return false;
  }
  data.Info = platform::FileNameInfo(full);
  // A dangling link is still found, as IsLink holds though Exists does not.
  if (!data.Info.Exists && !data.Info.IsLink) {
    errno = ENOENT;
    data = TNavFindData();
    return false;
  }
  // The last component, or "/" itself for the root.
  data.FileName = full == QLatin1String("/") ? full : full.mid(full.lastIndexOf(QLatin1Char('/')) + 1);
  return true;
}

}  // namespace shell
