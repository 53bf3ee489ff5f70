/*
 * Holds one navigation folder and a current object inside it, or a list of named entries
 * (FMultiObjects), and answers for them as the shell does. Setting a folder resets the object, and
 * Next walks the folder's children, making each one the object in turn. Object() caches a single
 * lstat of the object until ResetObject, and attributes, details, columns and info tips are all
 * derived from that cache. Commands from ExecuteCommand, InvokeCommand or a context menu pass
 * through OnContextMenuSelect, the read-only filter and OnBeforeShellCommand before RunVerb
 * carries them out. FMultiObjects is cleared after each command or menu.
 */
#include "shell/shell_browser.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMutex>
#include <QSet>
#include <QPainter>
#include <QStorageInfo>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_names.h"
#include "platform/prompter.h"
#include "platform/shell_open.h"
#include "shell/mounts.h"
#include "shell/nav_menu_item.h"
#include "shell/nav_work_items.h"
#include "shell/shell_properties.h"
#include "shell/thumb_cache.h"
#include "shell/trash.h"
#include "shell/xdg_dirs.h"

namespace shell {

namespace {

// Guards GProvider only; GetThumbnailBitmap copies the provider under it and calls the copy
// outside it.
QMutex GProviderLock;
std::function<QImage(const QString&, int, int)> GProvider;
// When set, ShowContextMenu calls it instead of showing the menu with exec. It is shared by every
// browser.
TShellBrowser::TMenuRunner GMenuRunner;

QString TrashFolder() { return TTrash::HomeTrash(); }

bool IsVirtual(const TNavSegment& s, const char* name) {
  return s.Kind == TNavSegmentKind::Virtual && s.Name == QLatin1String(name);
}

TTrash::TInfo ReadTrashInfo(const QString& name) { return TTrash::ReadInfo(name); }

// Built once, on first use.
QMimeDatabase& Mime() {
  static QMimeDatabase db;
  return db;
}

// The verbs a read-only browser neither offers nor runs: they change the disk, or (cut) lead to a
// move.
bool ChangesDisk(const QString& verb) {
  // Compared case-insensitively, so "Delete" is refused as well.
  for (const char* name : {"delete", "cut", "paste", "link", "rename", "undelete"})
    if (verb.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
  return false;
}

QString DateText(const QDateTime& time) {
  if (!time.isValid()) return {};
  // An invalid time gives empty text; any other is shown in local time, in the locale's short
  // format.
  return QLocale().toString(time.toLocalTime(), QLocale::ShortFormat);
}

}  // namespace

// What is known of the current object.
struct TShellBrowser::TEntry {
  TNavSegment Segment;
  QString Path;
  // Shell attribute bits (sfgao) worked out in Object().
  uint32_t Attributes = 0;
  bool Exists = false;
  // From lstat, so for a link this describes the link itself, not its target.
  struct stat Stat {};
  QDateTime Modified, Created, Accessed;
};

// An empty folder has no children. The root lists Home, Computer and Trash, then the desktop's
// entries when the desktop is a folder other than home. Computer lists the volume roots, Trash
// lists the trash's files as trash entries, and any other folder lists its entries on disk.
std::vector<TNavSegment> NavChildrenOf(const INavItemIdList& folder) {
  std::vector<TNavSegment> children;
  if (NavIsEmpty(folder)) return children;
  const auto& items = folder->GetIdList();
  auto entriesOf = [&](const QString& path, TNavSegmentKind kind) {
    // Every name the folder holds, by its own bytes (QDir leaves out names that are not UTF-8),
    // folders first.
    std::vector<platform::TFolderEntry> entries = platform::ReadFolder(path);
    // A stable partition keeps ReadFolder's order within the folders and within the files.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const platform::TFolderEntry& e) { return e.Info.IsFolder; });
    for (const platform::TFolderEntry& entry : entries) children.push_back({kind, entry.Name});
  };
  if (items.empty()) {
    children.push_back({TNavSegmentKind::Virtual, QLatin1String(kNavHome)});
    children.push_back({TNavSegmentKind::Virtual, QLatin1String(kNavComputer)});
    children.push_back({TNavSegmentKind::Virtual, QLatin1String(kNavTrash)});
    const QString desktop = TXdgDirs::UserDir(QStringLiteral("DESKTOP"));
    if (!desktop.isEmpty() && desktop != TXdgDirs::Home()) entriesOf(desktop, TNavSegmentKind::Entry);
  } else if (items.size() == 1 && IsVirtual(items[0], kNavComputer)) {
    for (const TMountEntry& volume : TMounts::Volumes()) children.push_back({TNavSegmentKind::Volume, volume.Root});
  } else if (items.size() == 1 && IsVirtual(items[0], kNavTrash)) {
    entriesOf(TrashFolder() + QStringLiteral("/files"), TNavSegmentKind::TrashEntry);
  } else {
    const QString path = folder->GetPath();
    if (!path.isEmpty()) entriesOf(path, TNavSegmentKind::Entry);
  }
  return children;
}

// Returns name itself when it is free in folder; otherwise it counts up from 2 before the complete
// suffix until a name is free. For example, "a.tar.gz" becomes "a (2).tar.gz", then "a
// (3).tar.gz".
QString NavFreeName(const QString& folder, const QString& name) {
  const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  const auto taken = [&](const QString& n) { return platform::FileNameTaken(base + n); };
  if (!taken(name)) return name;
  const QFileInfo info(name);  // only the text is cut
  const QString suffix = info.completeSuffix();
  const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
  for (int n = 2;; ++n) {
    const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    if (!taken(candidate)) return candidate;
  }
}

TShellBrowser::TShellBrowser(QObject* owner) : QObject(owner) {}
TShellBrowser::~TShellBrowser() = default;

// Copies the settings, the masks, the folder and the handlers. The object, the enumeration and
// FMultiObjects start empty in the copy.
std::unique_ptr<TShellBrowser> TShellBrowser::CreateCopy(const TShellBrowser& source) {
  auto copy = std::make_unique<TShellBrowser>(source.parent());
  copy->FShowErrorMessages = source.FShowErrorMessages;
  copy->FFileSystemOnly = source.FFileSystemOnly;
  copy->FReadOnly = source.FReadOnly;
  copy->FShowContextMenuOnTop = source.FShowContextMenuOnTop;
  copy->FMasks = source.FMasks;
  copy->FFolder = source.FFolder;
  copy->OnRename = source.OnRename;
  copy->OnContextMenuSelect = source.OnContextMenuSelect;
  copy->OnBeforeShellCommand = source.OnBeforeShellCommand;
  copy->OnError = source.OnError;
  return copy;
}

// --- folder and object ---

QString TShellBrowser::Folder() const {
  // Empty with no folder; otherwise the path always ends with "/": "/home/a" becomes "/home/a/",
  // and "/" stays "/".
  if (NavIsEmpty(FFolder)) return {};
  const QString path = FFolder->GetPath();
  if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return path;
  return path + QLatin1Char('/');
}

void TShellBrowser::SetFolder(const QString& folder) {
  // The same folder again leaves everything as it is, the object included.
  if (!folder.isEmpty() && !NavIsEmpty(FFolder) && SamePath(folder, FFolder->GetPath())) return;
  const INavItemIdList list = TNavItemIdList::CreateFromPath(folder);
  // A path that makes no id list is reported with the ENOENT text followed by the path.
  if (NavIsEmpty(list))
    throw EShellBrowserError((NavSystemErrorText(ENOENT) + QStringLiteral("\r\n") + folder).toStdString());
  SetFolderIDList(list);
}

void TShellBrowser::SetFolderIDList(const INavItemIdList& folder) {
  // An empty folder clears the folder, the object and the enumeration.
  if (NavIsEmpty(folder)) {
    FFolder.reset();
    ResetObject();
    FChildren.clear();
    FNextChild = -1;
    return;
  }
  // The same folder again resets only the object; the children already read are kept.
  if (!NavIsEmpty(FFolder) && FFolder->IsEqual(folder)) {
    ResetObject();
    return;
  }
  const QString path = folder->GetPath();
  // A path on disk that is not a folder is refused. The root (count 0), a path that is empty (a
  // virtual folder) and a volume are always accepted.
  if (folder->GetCount() > 0 && !path.isEmpty() && !platform::IsFolderName(path) && folder->GetIdList().back().Kind != TNavSegmentKind::Volume)
    throw EShellBrowserError(("TShellBrowser.SetFolderIDList: Could not get IShellFolder interface. (" +
                              NavSystemErrorText(ENOTDIR) + ")")
                                 .toStdString());
  FFolder = folder;
  FChildren.clear();
  FNextChild = -1;
  ResetObject();
}

void TShellBrowser::ResetObject() {
  FObject.reset();
  FAbsolute.reset();
  FEntry.reset();
}

INavItemIdList TShellBrowser::GetObjectIDList() const { return FObject ? FObject : TNavItemIdList::CreateNull(); }

void TShellBrowser::SetObjectIDList(const INavItemIdList& relative) {
  ResetObject();
  if (!NavIsEmpty(relative)) FObject = relative;
}

INavItemIdList TShellBrowser::GetAbsoluteObjectIDList() const {
  if (NavIsEmpty(FFolder) || !FObject) return nullptr;
  // Combined on first use and cached until ResetObject.
  if (!FAbsolute) FAbsolute = FFolder->Combine(FObject);
  return FAbsolute;
}

void TShellBrowser::SetAbsoluteObjectIDList(const INavItemIdList& given) {
  // A copy first: SelectFolderAsObject passes FFolder itself, which SetFolderIDList replaces.
  const INavItemIdList list = given;  // given may be the folder this replaces
  if (NavIsEmpty(list)) return;
  // The root has no parent to hold it, so the desktop becomes the folder and no object is set.
  if (list->GetCount() == 0) {
    SetFolderIDList(GetSpecialFolderItemIdList(TNavShellFolder::SF_DESKTOP));
    return;
  }
  // The parent becomes the folder and the last segment the object; the absolute list is kept as
  // given.
  SetFolderIDList(list->GetAncestor(list->GetCount() - 1));
  FObject = list->GetLastItem();
  FAbsolute = list;
}

// Always answers true; with no folder, nothing changes.
bool TShellBrowser::SelectFolderAsObject() {
  if (!NavIsEmpty(FFolder)) SetAbsoluteObjectIDList(FFolder);
  return true;
}

TNavShellFolder TShellBrowser::SpecialFolder() const {
  return NavIsEmpty(FFolder) ? TNavShellFolder::SF_INVALID : FFolder->GetSpecialFolder();
}

void TShellBrowser::SetSpecialFolder(TNavShellFolder folder) {
  // The same special folder again resets only the object.
  if (folder == SpecialFolder()) {
    ResetObject();
    return;
  }
  SetFolderIDList(GetSpecialFolderItemIdList(folder));
}

// --- object queries ---

const TShellBrowser::TEntry* TShellBrowser::Object() const {
  // Null without an object or a folder. Otherwise the entry is built once and cached until
  // ResetObject.
  if (!FObject || NavIsEmpty(FFolder)) return nullptr;
  if (FEntry) return FEntry.get();
  auto entry = std::make_unique<TEntry>();
  // The object is described by the first segment of its relative id list.
  entry->Segment = FObject->GetIdList().front();
  const INavItemIdList absolute = GetAbsoluteObjectIDList();
  entry->Path = absolute->GetPath();
  namespace a = sfgao;
  const TNavSegment& s = entry->Segment;
  // Virtual objects get fixed attributes: Home, Computer, and anything else (the trash).
  if (s.Kind == TNavSegmentKind::Virtual) {
    if (s.Name == QLatin1String(kNavHome))
      entry->Attributes = a::Folder | a::FileSystem | a::FileSysAncestor | a::HasSubfolder | a::CanCopy | a::CanLink;
    else if (s.Name == QLatin1String(kNavComputer))
      entry->Attributes = a::Folder | a::FileSysAncestor | a::HasSubfolder;
    else
      entry->Attributes = a::Folder;  // the trash
    entry->Exists = true;
  } else if (!entry->Path.isEmpty()) {
    const QByteArray name = platform::FileNameToBytes(entry->Path);
    // When lstat fails, Exists stays false and the attributes stay 0.
    if (::lstat(name.constData(), &entry->Stat) == 0) {
      entry->Exists = true;
      struct stat target = entry->Stat;
      const bool link = S_ISLNK(entry->Stat.st_mode);
      // A broken link falls back to its own stat, so it never counts as a folder.
      if (link && ::stat(name.constData(), &target) != 0) target = entry->Stat;
      uint32_t bits = a::FileSystem | a::CanCopy | a::CanLink;
      if (S_ISDIR(target.st_mode)) bits |= a::Folder | a::FileSysAncestor;
      if (link) bits |= a::Link;
      if (QFileInfo(entry->Path).fileName().startsWith(QLatin1Char('.'))) bits |= a::Hidden;
      // ReadOnly means this process cannot write the entry.
      if (::access(name.constData(), W_OK) != 0) bits |= a::ReadOnly;
      const QByteArray parent = platform::FileNameToBytes(NavParentFolder(entry->Path));
      // A volume gets HasSubfolder and never rename, delete or move. Other entries get those three
      // only when their parent folder is writable.
      if (s.Kind == TNavSegmentKind::Volume) {
        bits |= a::HasSubfolder;
      } else if (::access(parent.constData(), W_OK) == 0) {
        bits |= a::CanRename | a::CanDelete | a::CanMove;
      }
      // A trash entry keeps only its Folder, Link and Hidden bits and can only be deleted: no
      // copy, link, rename or move.
      if (s.Kind == TNavSegmentKind::TrashEntry) bits = (bits & (a::Folder | a::Link | a::Hidden)) | a::CanDelete;
      entry->Attributes = bits;
      // The times from the system's own answer (QFileInfo cannot find a name that is not UTF-8).
      const auto time = [](const timespec& t) {
        // Milliseconds since the epoch; the nanoseconds below a millisecond are cut.
        return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
      };
      entry->Modified = time(target.st_mtim);
      entry->Accessed = time(target.st_atim);
      entry->Created = platform::FileNameBirthTime(entry->Path);
    }
  }
  FEntry = std::move(entry);
  return FEntry.get();
}

uint32_t TShellBrowser::GetAttributes(uint32_t mask) const {
  const TEntry* entry = Object();
  return entry != nullptr ? entry->Attributes & mask : 0;
}

bool TShellBrowser::IsFolder() const {
  // In file-system-only mode, a folder also needs FileSystem or FileSysAncestor, and a name ending
  // in ".zip" never counts. This keeps Computer (FileSysAncestor) and drops the trash (Folder
  // alone).
  if (!FFileSystemOnly) return GetAttributes(sfgao::Folder) != 0;
  return GetAttributes(sfgao::Folder) != 0 && GetAttributes(sfgao::FileSystem | sfgao::FileSysAncestor) != 0 &&
         !GetObjectName().endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

// Always false without a folder. With folderSuffices, a folder is enough; otherwise it needs an
// object, some FMultiObjects, or the root as the folder.
bool TShellBrowser::IsValidObject(bool folderSuffices) const {
  if (NavIsEmpty(FFolder)) return false;
  if (folderSuffices) return true;
  return FObject != nullptr || !FMultiObjects.isEmpty() || FFolder->GetCount() == 0;
}

QString TShellBrowser::GetObjectDisplayName(bool inFolder) const {
  if (!FObject) return {};
  if (NavIsEmpty(FFolder)) throw EInvalidOperation("No valid folder is currently assigned");
  const TNavSegment& s = FObject->GetIdList().front();
  // Outside the folder's own view, a trash entry shows the name it had before deletion, when its
  // record tells one.
  if (s.Kind == TNavSegmentKind::TrashEntry && !inFolder) {
    const QString original = ReadTrashInfo(s.Name).OriginalPath;
    if (!original.isEmpty()) return QFileInfo(original).fileName();
  }
  const QString name = GetAbsoluteObjectIDList()->GetDisplayName();
  // Falls back to the raw segment name when the id list has no display name.
  return name.isEmpty() ? GetObjectName() : name;
}

QString TShellBrowser::GetObjectName() const {
  if (!FObject) return {};
  const TNavSegment& s = FObject->GetIdList().front();
  // A volume's name is its whole root path, kept with its slashes.
  if (s.Kind == TNavSegmentKind::Volume) return s.Name;  // a drive root is kept whole
  return s.Name;
}

QString TShellBrowser::GetObjectPath() const {
  const INavItemIdList absolute = GetAbsoluteObjectIDList();
  return absolute ? absolute->GetPath() : QString();
}

// For an object on a remote mount, returns the mount's source with the path inside the mount. For
// example, device "server:/export" mounted at "/mnt/s" with path "/mnt/s/a" gives
// "server:/export/a". A device ending in "/" drops that slash before an inside path starting with
// one. The mount root itself gives the device alone. Anything not remote gives empty text.
QString TShellBrowser::GetNetworkName() const {
  const QString path = GetObjectPath();
  if (path.isEmpty() || !TMounts::IsRemote(path)) return {};
  const TMountEntry share = TMounts::ForPath(path);
  QString inside = path.mid(share.Root == QLatin1String("/") ? 0 : share.Root.size());
  if (inside == QLatin1String("/")) inside.clear();
  QString source = share.Device;
  if (source.endsWith(QLatin1Char('/')) && inside.startsWith(QLatin1Char('/'))) source.chop(1);
  return source + inside;
}

QString TShellBrowser::GetLinkTargetPath() const {
  if (!IsLink()) return {};
  const QString target = ResolveLinkTarget(GetObjectPath());
  // Empty text when the link's target does not exist.
  return platform::FileNameExists(target) ? target : QString();
}

int TShellBrowser::GetIconIndex() const {
  const INavItemIdList absolute = GetAbsoluteObjectIDList();
  return absolute ? TNavSystemImageList::GetIconIndex(absolute, false, false) : -1;
}

int TShellBrowser::GetOpenIconIndex() const {
  const INavItemIdList absolute = GetAbsoluteObjectIDList();
  return absolute ? TNavSystemImageList::GetIconIndex(absolute, false, true) : -1;
}

int TShellBrowser::GetOverlayIndex() const {
  const QString path = GetObjectPath();
  return path.isEmpty() ? -1 : TNavSystemImageList::GetOverlayIndex(path);
}

QDateTime TShellBrowser::GetLastWriteTime() const {
  const TEntry* entry = Object();
  return entry != nullptr ? entry->Modified : QDateTime();
}

TNavPathList TShellBrowser::GetPathList() const {
  TNavPathList list;
  // FMultiObjects wins over the object. Relative entries are joined to Folder(); with neither, the
  // list is empty.
  if (!FMultiObjects.isEmpty()) {
    for (const QString& entry : FMultiObjects)
      list.Add(entry.startsWith(QLatin1Char('/')) ? entry : Folder() + entry);
  } else if (FObject) {
    const QString path = GetObjectPath();
    if (!path.isEmpty()) list.Add(path);
  }
  return list;
}

// --- enumeration ---

void TShellBrowser::ResetEnumeration() {
  // The next call to Next reads the children again.
  FChildren.clear();
  FNextChild = -1;
}

// The first call after a reset reads the children; each call then makes the next one that passes
// the object. Once past the end, the object is reset and every further call answers false until
// ResetEnumeration or a new folder.
bool TShellBrowser::Next() {
  if (NavIsEmpty(FFolder)) return false;
  if (FNextChild < 0) {
    FChildren = NavChildrenOf(FFolder);
    FNextChild = 0;
  }
  while (FNextChild < static_cast<int>(FChildren.size())) {
    // A copy, taken before SetObjectIDList replaces the object.
    const TNavSegment segment = FChildren[static_cast<size_t>(FNextChild++)];
    SetObjectIDList(TNavItemIdList::Create({segment}));
    // In file-system-only mode, entries with no file-system bits are skipped, except Computer and
    // Trash, which are still listed.
    if (FFileSystemOnly && GetAttributes(sfgao::FileSystem | sfgao::FileSysAncestor) == 0 &&
        !(segment.Kind == TNavSegmentKind::Virtual && (segment.Name == QLatin1String(kNavComputer) ||
                                                        segment.Name == QLatin1String(kNavTrash))))
      continue;
    if (MatchesFilter()) return true;
  }
  ResetObject();
  return false;
}

QString TShellBrowser::Filter() const {
  return FMasks.isEmpty() ? QStringLiteral("*") : FMasks.join(QLatin1Char(';'));
}

void TShellBrowser::SetFilter(const QString& filter) {
  FMasks.clear();
  // Empty text and "*" both mean no masks, so everything matches.
  if (filter.isEmpty() || filter == QLatin1String("*")) return;
  // Empty parts are skipped: "*.txt;;*.md" gives two masks.
  for (const QString& mask : filter.split(QLatin1Char(';'), Qt::SkipEmptyParts)) FMasks.append(mask);
}

bool TShellBrowser::MatchesFilter() const {
  // Folders always pass the filter.
  if (FMasks.isEmpty() || IsFolder()) return true;
  QString name = GetObjectName();
  if (name.isEmpty()) name = GetObjectDisplayName(true);
  for (const QString& mask : FMasks)
    if (NavMaskMatches(name, mask)) return true;
  return false;
}

// Makes name the object; an empty name only resets it. A bare name is looked for among the
// folder's children, by its exact name and then by its shown name. A path first sets its parent as
// the folder and then finds its last part: "/home/a/b.txt" sets "/home/a" and looks for "b.txt". A
// mount root becomes both the folder and the object.
void TShellBrowser::LocateObject(const QString& name) {
  if (name.isEmpty()) {
    ResetObject();
    return;
  }
  QString n = name;
  while (n.size() > 1 && n.endsWith(QLatin1Char('/'))) n.chop(1);
  if (!n.contains(QLatin1Char('/'))) {
    if (NavIsEmpty(FFolder)) throw EShellBrowserError("No active folder was set.");
    for (const TNavSegment& segment : NavChildrenOf(FFolder)) {
      if (segment.Name == n) {
        SetObjectIDList(TNavItemIdList::Create({segment}));
        return;
      }
    }
    // By the name shown (the trash shows original names, Computer the volumes' names).
    for (const TNavSegment& segment : NavChildrenOf(FFolder)) {
      SetObjectIDList(TNavItemIdList::Create({segment}));
      if (GetObjectDisplayName(true).compare(n, Qt::CaseInsensitive) == 0 ||
          GetObjectDisplayName(false).compare(n, Qt::CaseInsensitive) == 0)
        return;
    }
    // When nothing matches, the object is left reset and the error is thrown.
    ResetObject();
    throw EShellBrowserError(
        (QStringLiteral("Error: Cannot find Object \"") + n + QStringLiteral("\" in Folder \"") + Folder() +
         QLatin1Char('"'))
            .toStdString());
  }
  if (TMounts::IsMountRoot(n)) {
    SetFolder(n);
    SelectFolderAsObject();
    return;
  }
  SetFolder(NavParentFolder(n));
  LocateObject(QFileInfo(n).fileName());
}

bool TShellBrowser::OpenObjectAsFolder() {
  if (!IsFolder()) return false;
  try {
    // A failure is reported through ShowError and answers false.
    SetFolderIDList(GetAbsoluteObjectIDList());
  } catch (const EShellBrowserError& error) {
    ShowError(QString::fromStdString(error.what()));
    return false;
  }
  return !NavIsEmpty(FFolder);
}

// --- commands ---

namespace {

// While it lives, the browser runs a command the user gave.
struct TCommandScope {
  // Counts commands in progress; nested scopes stack. While any runs, ShowError reports even with
  // error messages switched off.
  explicit TCommandScope(int& count) : Count(count) { ++Count; }
  ~TCommandScope() { --Count; }
  int& Count;
};

}  // namespace

void TShellBrowser::ShowError(const QString& message) const {
  // Shown only when error messages are on or a command is running. OnError, when set, replaces the
  // message box.
  if (!FShowErrorMessages && FCommands == 0) return;
  if (OnError) {
    OnError(message);
    return;
  }
  platform::Prompter().Message(GetOwnerWindow(true), platform::TPromptIcon::Error, QStringLiteral("Error"), message);
}

// Order: OnContextMenuSelect may veto; a delete the object does not allow is refused with its
// reason; a read-only browser drops disk changes silently; OnBeforeShellCommand may veto; then the
// verb runs. An empty verb means "default".
bool TShellBrowser::ExecuteCommand(const QString& verb) {
  const TCommandScope command(FCommands);
  bool execute = true;
  if (OnContextMenuSelect) OnContextMenuSelect(verb, execute);
  if (!execute || NavIsEmpty(FFolder)) return false;
  const QString v = verb.isEmpty() ? QStringLiteral("default") : verb.toLower();
  const TNavPathList paths = GetPathList();
  bool result = false;
  // Clears FMultiObjects on every return, the early ones included.
  struct TClear {
    QStringList& List;
    ~TClear() { List.clear(); }
  } clear{FMultiObjects};
  // Applies only to a single object. The message names the reason the folder gives.
  if (v == QLatin1String("delete") && FMultiObjects.isEmpty() && GetAttributes(sfgao::CanDelete) == 0) {
    // Refused before the trash is asked: told with the reason the trash would give.
    if (FObject)
      ShowError(QStringLiteral("Could not move \"") + platform::DisplayFileName(GetObjectPath()) +
                QStringLiteral("\" to the trash: ") + NavEntryChangeRefusal(Folder(), GetObjectName()));
    return false;
  }
  if (FReadOnly && ChangesDisk(v)) return false;
  bool allow = true;
  if (OnBeforeShellCommand) OnBeforeShellCommand(*this, v, paths, allow);
  if (!allow) return false;
  result = InvokeCommand(nullptr, v, 0);
  return result;
}

bool TShellBrowser::RunVerb(const QString& v, const TNavPathList& paths) {
  // Every verb runs here, from ExecuteCommand, InvokeCommand or a context menu.
  const TCommandScope command(FCommands);
  const QStringList list = paths.Strings();
  if (v == QLatin1String("default") || v == QLatin1String("open")) {
    bool any = false;
    // Told as Play tells it when no program opens a file, at once or when the opener fails.
    for (const QString& path : list) any = platform::OpenFileOrTell(GetOwnerWindow(true), path) || any;
    return any;
  }
  if (v == QLatin1String("copypath")) {
    if (list.isEmpty()) return false;
    auto data = std::make_unique<QMimeData>();
    // One path per line.
    platform::SetFileNameText(*data, list.join(QLatin1Char('\n')));  // the names' own bytes
    QGuiApplication::clipboard()->setMimeData(data.release());
    return true;
  }
  if (v == QLatin1String("copy") || v == QLatin1String("cut")) {
    if (list.isEmpty()) return false;
    QGuiApplication::clipboard()->setMimeData(GetDropFiles(list, v == QLatin1String("cut")).release());
    return true;
  }
  if (v == QLatin1String("paste")) {
    // Pastes into the object when it is a folder, and into the current folder otherwise.
    const QString target = FObject && IsFolder() ? GetObjectPath() : FFolder->GetPath();
    return Paste(target);
  }
  if (v == QLatin1String("delete")) {
    // To the trash only: a file that cannot go there stays where it is.
    bool all = !list.isEmpty();
    for (const QString& path : list) {
      QString error;
      if (!TTrash::MoveToTrash(path, error)) {
        all = false;
        ShowError(QStringLiteral("Could not move \"") + platform::DisplayFileName(path) +
                  QStringLiteral("\" to the trash: ") + error);
      }
    }
    // The object may be gone from the disk, so its cached entry is dropped.
    ResetObject();
    return all;
  }
  if (v == QLatin1String("rename")) {
    if (!OnRename) return false;
    OnRename(*this);
    return true;
  }
  if (v == QLatin1String("link")) {
    bool all = !list.isEmpty();
    for (const QString& path : list) {
      const QString folder = NavParentFolder(path);
      // The link goes beside its target under a free name: "a.txt" gives "Link to a.txt", then
      // "Link to a (2).txt".
      const QString name = NavFreeName(folder, QStringLiteral("Link to ") + QFileInfo(path).fileName());
      // The link is made before "&& all" is tested, so a failure does not stop the rest.
      all = platform::MakeLinkName(path, folder + QLatin1Char('/') + name) && all;
    }
    return all;
  }
  // The window is the browser's parent when that is a widget, and null otherwise.
  if (v == QLatin1String("properties")) return ShowItemProperties(list, qobject_cast<QWidget*>(parent()));
  if (v == QLatin1String("undelete")) {
    bool all = !list.isEmpty();
    for (const QString& path : list) all = Undelete(path) && all;
    ResetObject();
    return all;
  }
  return false;
}

namespace {

// By the names' own bytes; a link is copied as the link it is, a file never over an existing one.
bool CopyTree(const QString& from, const QString& to) {
  // A folder is made first and then filled entry by entry; a failed entry does not stop the
  // others. errno is set back to the last failure's value, so callers read the reason after the
  // loop.
  const platform::TFileNameInfo info = platform::FileNameInfo(from);
  if (info.IsLink) return platform::MakeLinkName(platform::FileNameLinkTarget(from), to);
  if (!info.IsFolder) return platform::CopyFileName(from, to);
  if (!platform::MakeFolderName(to)) return false;
  bool ok = true;
  int error = 0;
  for (const platform::TFolderEntry& entry : platform::ReadFolder(from)) {
    if (!CopyTree(from + QLatin1Char('/') + entry.Name, to + QLatin1Char('/') + entry.Name)) {
      ok = false;
      error = errno;
    }
  }
  if (!ok) errno = error;
  return ok;
}

}  // namespace

// Tells why an entry cannot be renamed or deleted. The reasons are tested in order: no folder, no
// such entry, the folder's own access error, and otherwise a general reason.
QString NavEntryChangeRefusal(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return QStringLiteral("it has no name on disk here.");
  const QString path = folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
  if (!platform::FileNameTaken(path)) return NavSystemErrorText(ENOENT);
  if (!platform::AccessFileName(folder, W_OK | X_OK)) return NavSystemErrorText(errno);
  return QStringLiteral("the name cannot be changed here.");
}

// Each file goes into folder under a free name. The return holds the destinations made. failed and
// reasons grow together, so the same index names a file and its reason.
QStringList NavTransferFiles(const QStringList& files, const QString& folder, TNavCopyMode mode, QStringList* failed,
                             QStringList* reasons) {
  QStringList made;
  for (const QString& file : files) {
    const QString name = NavFreeName(folder, QFileInfo(file).fileName());
    const QString destination = folder + QLatin1Char('/') + name;
    bool ok = false;
    if (mode == TNavCopyMode::cmLink) {
      ok = platform::MakeLinkName(file, destination);
    } else if (mode == TNavCopyMode::cmMove) {
      ok = platform::RenameFileName(file, destination);
      // Across volumes: copied, and the original removed only once the copy is whole.
      if (!ok && errno == EXDEV) {
        const platform::TFileNameInfo info = platform::FileNameInfo(file);
        ok = CopyTree(file, destination) && (info.IsFolder && !info.IsLink ? platform::RemoveFolderTree(file)
                                                                            : platform::RemoveFileName(file));
      }
    } else {
      ok = CopyTree(file, destination);
    }
    if (ok) {
      made << destination;
      continue;
    }
    // Read at once, before the list appends that follow.
    const int error = errno;  // this file's own reason
    if (failed != nullptr) *failed << file;
    if (reasons != nullptr) *reasons << NavSystemErrorText(error);
  }
  return made;
}

bool TShellBrowser::Paste(const QString& target) {
  // The clipboard needs a GUI application; without one nothing is pasted.
  if (target.isEmpty() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  const QStringList files = GetFilesFromDataObject(data);
  if (files.isEmpty()) return false;
  const bool cut = IsCutData(data);
  QStringList failed;
  QStringList reasons;
  NavTransferFiles(files, target, cut ? TNavCopyMode::cmMove : TNavCopyMode::cmCopy, &failed, &reasons);
  for (qsizetype i = 0; i < failed.size(); ++i)
    ShowError(QStringLiteral("Could not paste \"") + platform::DisplayFileName(failed[i]) + QStringLiteral("\": ") +
              reasons[i]);
  // The clipboard is cleared only when every cut file moved, so the ones that failed can still be
  // pasted.
  if (cut && failed.isEmpty()) QGuiApplication::clipboard()->clear();
  return failed.isEmpty();
}

// Finds the original path in the trash record of the entry's name, remakes its folder, and moves
// the entry back under a free name. The record is removed only once the move has succeeded. An
// entry with no recorded path answers false without a message.
bool TShellBrowser::Undelete(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const TTrash::TInfo info = ReadTrashInfo(name);
  if (info.OriginalPath.isEmpty()) return false;
  const QString folder = NavParentFolder(info.OriginalPath);
  platform::MakeFolderPath(folder);
  // QFileInfo only cuts the text.
  const QString destination = folder + QLatin1Char('/') + NavFreeName(folder, QFileInfo(info.OriginalPath).fileName());
  if (!platform::RenameFileName(path, destination)) {
    ShowError(QStringLiteral("Could not restore \"") + platform::DisplayFileName(info.OriginalPath) +
              QStringLiteral("\": ") + NavSystemErrorText(errno));
    return false;
  }
  platform::RemoveFileName(TrashFolder() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
  return true;
}

void TShellBrowser::SetContextMenuRunner(TMenuRunner runner) { GMenuRunner = std::move(runner); }

namespace {

// Holds each shell entry's number in its menu, counted from 1. Entries the control adds have none,
// which reads as 0.
const char* const kCommandIdProperty = "navCommandId";

// The menu (popup or one of its submenus) that holds anchor; null when none does.
QMenu* MenuHolding(QMenu* menu, const QAction* anchor) {
  if (menu == nullptr || anchor == nullptr) return nullptr;
  for (QAction* action : menu->actions()) {
    if (action == anchor) return menu;
    if (QMenu* found = MenuHolding(action->menu(), anchor)) return found;
  }
  return nullptr;
}

QAction* ShellEntry(const QMenu& menu, int commandId) {
  for (QAction* action : menu.actions()) {
    if (action->property(kCommandIdProperty).toInt() == commandId) return action;
    if (const QMenu* sub = action->menu())
      if (QAction* found = ShellEntry(*sub, commandId)) return found;
  }
  return nullptr;
}

}  // namespace

bool TShellBrowser::InvokeCommand(const QMenu* contextMenu, const QString& verb, int commandId) {
  QString v = verb.toLower();
  if (commandId > 0) {
    // Numbers are counted per menu by AddShellVerbs, so they are looked up in the menu given; an
    // unknown one sets EINVAL.
    const QAction* entry = contextMenu != nullptr ? ShellEntry(*contextMenu, commandId) : nullptr;
    if (entry == nullptr) {
      errno = EINVAL;
      return false;
    }
    v = entry->data().toString();
  }
  return RunVerb(v, GetPathList());
}

void TShellBrowser::AddShellVerbs(QMenu& menu) const { AddShellVerbs(menu, !OnSeveralVolumes()); }

// Numbers the entries 1, 2 and so on, in the order they are added. In the trash only Restore and
// Delete are offered, and only when writable. Elsewhere the order is Open (in bold), then Cut,
// Copy, Paste, Create Link, Delete and Rename as allowed, then Copy Path and Properties.
void TShellBrowser::AddShellVerbs(QMenu& menu, bool oneFolder) const {
  int count = 0;
  auto verb = [&](const QString& caption, const char* name) {
    QAction* action = menu.addAction(caption);
    action->setData(QLatin1String(name));
    action->setProperty(kCommandIdProperty, ++count);
    return action;
  };
  const bool inTrash = FFolder->IsSpecialFolder(TNavShellFolder::SF_BITBUCKET) ||
                       (FObject && FObject->GetIdList().front().Kind == TNavSegmentKind::TrashEntry);
  // A read-only browser offers nothing that changes the disk.
  const bool writable = !FReadOnly;
  // Items on several volumes (oneFolder false) have no one folder to paste into or to rename in.
  if (inTrash) {
    if (writable) {
      verb(QStringLiteral("Restore"), "undelete");
      verb(QStringLiteral("Delete"), "delete");
    }
    return;
  }
  QAction* open = verb(QStringLiteral("Open"), "open");
  QFont bold = open->font();
  bold.setBold(true);
  open->setFont(bold);
  if (writable) verb(QStringLiteral("Cut"), "cut");
  verb(QStringLiteral("Copy"), "copy");
  // Paste needs one folder, a folder as the object, and files on the clipboard.
  if (writable && oneFolder && IsFolder() && !GetClipboardFiles().isEmpty()) verb(QStringLiteral("Paste"), "paste");
  if (writable) {
    verb(QStringLiteral("Create Link"), "link");
    verb(QStringLiteral("Delete"), "delete");
    // Offered off where the name cannot change (its folder cannot be written).
    if (OnRename && oneFolder)
      verb(QStringLiteral("Rename"), "rename")->setEnabled(FMultiObjects.size() > 1 || CanRename());
  }
  verb(QStringLiteral("Copy Path"), "copypath");
  verb(QStringLiteral("Properties"), "properties");
}

QString TShellBrowser::FullPathOf(const QString& entry) const {
  return entry.startsWith(QLatin1Char('/')) ? entry : Folder() + entry;
}

// Fewer than two entries never span volumes. Otherwise each entry's mount root is compared with
// the first one's.
bool TShellBrowser::OnSeveralVolumes() const {
  if (FMultiObjects.size() < 2) return false;
  const QString first = TMounts::ForPath(FullPathOf(FMultiObjects.first())).Root;
  for (const QString& entry : FMultiObjects)
    if (TMounts::ForPath(FullPathOf(entry)).Root != first) return true;
  return false;
}

// Keeps only the entries that are still there. An absolute path is checked on disk. A bare name is
// checked against the folder's children, read once, and then by its shown name through
// LocateObject.
void TShellBrowser::DropMissingObjects() {
  if (FMultiObjects.isEmpty()) return;
  QSet<QString> names;  // the folder's items, read once
  bool namesRead = false;
  const INavItemIdList object = FObject;
  QStringList kept;
  for (const QString& entry : std::as_const(FMultiObjects)) {
    bool found;
    if (entry.startsWith(QLatin1Char('/'))) {
      found = platform::FileNameTaken(entry);
    } else {
      if (!namesRead) {
        for (const TNavSegment& segment : NavChildrenOf(FFolder)) names.insert(segment.Name);
        namesRead = true;
      }
      found = names.contains(entry);
      if (!found) {  // by the name shown (the trash shows original names)
        try {
          LocateObject(entry);
          found = true;
        } catch (const EShellBrowserError&) {
        }
      }
    }
    if (found) kept << entry;
  }
  FMultiObjects = kept;
  // LocateObject moves the object, so the one held before is put back (a null one resets it).
  SetObjectIDList(object);  // the current object again
}

std::unique_ptr<QObject> TShellBrowser::GetUIObjectOf(TNavUIObject kind) {
  if (NavIsEmpty(FFolder)) throw EShellBrowserError("No valid folder is currently assigned");
  // A single entry becomes the object; if it cannot be found, the list is emptied.
  if (FMultiObjects.size() == 1) {
    // One entry stands for the object.
    try {
      LocateObject(FMultiObjects.first());
    } catch (const EShellBrowserError&) {
      FMultiObjects.clear();
    }
  } else {
    DropMissingObjects();
  }
  if (!FObject && FMultiObjects.isEmpty()) return nullptr;
  // A data object carries every path in the list.
  if (kind == TNavUIObject::DataObject) return GetDropFiles(GetPathList().Strings());
  // Entries on several volumes get the menu that has no Paste or Rename.
  if (OnSeveralVolumes()) return GetMultiObjectContextMenu();
  auto menu = std::make_unique<QMenu>();
  AddShellVerbs(*menu);
  return menu;
}

std::unique_ptr<QMenu> TShellBrowser::GetMultiObjectContextMenu() {
  if (NavIsEmpty(FFolder) || FMultiObjects.isEmpty()) return nullptr;
  DropMissingObjects();
  if (FMultiObjects.isEmpty()) return nullptr;
  auto menu = std::make_unique<QMenu>();
  AddShellVerbs(*menu, false);
  return menu;
}

// Null when the window is not for the user interface and error messages are off. Otherwise it is
// the window of the first widget among the parents, or the active window.
QWidget* TShellBrowser::GetOwnerWindow(bool forUi) const {
  if (!forUi && !FShowErrorMessages) return nullptr;
  for (QObject* owner = parent(); owner != nullptr; owner = owner->parent())
    if (auto* widget = qobject_cast<QWidget*>(owner)) return widget->window();
  return QApplication::activeWindow();
}

// Shows the shell's entries with those of popup and runs the one chosen. "__ERROR__" in command
// means there was nothing to show a menu for. A chosen control entry is triggered, with command
// left empty.
bool TShellBrowser::ShowContextMenu(const QPoint& point, QMenu* popup, QString& command, QAction* anchor) {
  command.clear();
  struct TClear {
    QStringList& List;
    ~TClear() { List.clear(); }
  } clear{FMultiObjects};
  if (NavIsEmpty(FFolder) || (!FObject && FMultiObjects.isEmpty())) {
    command = QStringLiteral("__ERROR__");
    return false;
  }
  std::unique_ptr<QObject> ui;
  try {
    ui = GetUIObjectOf(TNavUIObject::ContextMenu);
  } catch (const EShellBrowserError&) {
  }
  auto* shellMenu = qobject_cast<QMenu*>(ui.get());
  if (shellMenu == nullptr) {  // every entry of MultiObjects was gone
    command = QStringLiteral("__ERROR__");
    return false;
  }
  QMenu& menu = *shellMenu;
  std::vector<QAction*> shellActions;
  for (QAction* action : menu.actions()) {
    shellActions.push_back(action);
    // Taken out so they can go back in their place; removing an action does not delete it.
    menu.removeAction(action);  // still the menu's: put back below in their place
  }
  const QList<QAction*> own = popup != nullptr ? popup->actions() : QList<QAction*>();
  // Where the shell's entries go: on top, after the anchor (in the menu that holds it), or last.
  QMenu* host = FShowContextMenuOnTop ? nullptr : MenuHolding(popup, anchor);
  QList<QAction*> lent;  // shell entries put into a submenu of popup for this call
  // On top, or with no entries of its own: the shell's entries come first, then a separator and
  // popup's entries.
  if (FShowContextMenuOnTop || own.isEmpty()) {
    menu.addActions(QList<QAction*>(shellActions.begin(), shellActions.end()));
    if (!own.isEmpty()) menu.addSeparator();
    menu.addActions(own);
  } else if (host == popup) {
    // For popup's entries A, B, C with anchor B, the menu reads A, B, the shell's entries, then C.
    const qsizetype after = own.indexOf(anchor) + 1;
    menu.addActions(own.mid(0, after));
    menu.addActions(QList<QAction*>(shellActions.begin(), shellActions.end()));
    menu.addActions(own.mid(after));
  } else if (host != nullptr) {
    menu.addActions(own);
    const QList<QAction*> hostActions = host->actions();
    const qsizetype next = hostActions.indexOf(anchor) + 1;
    // With no action after the anchor, null appends at the end.
    QAction* before = next < hostActions.size() ? hostActions[next] : nullptr;
    for (QAction* action : shellActions) {
      host->insertAction(before, action);
      lent << action;
    }
  } else {
    menu.addActions(own);
    menu.addSeparator();
    menu.addActions(QList<QAction*>(shellActions.begin(), shellActions.end()));
  }
  QAction* chosen = GMenuRunner ? GMenuRunner(menu, point) : menu.exec(point);
  // Lent entries leave the submenu before any verb runs.
  for (QAction* action : lent) host->removeAction(action);
  if (chosen == nullptr) return false;
  // Entries the control added carry no number.
  if (chosen->property(kCommandIdProperty).toInt() == 0) {  // the control's own entry
    chosen->trigger();
    return true;
  }
  command = chosen->data().toString();
  // The same checks as ExecuteCommand: read-only, OnContextMenuSelect and OnBeforeShellCommand,
  // each able to stop the verb.
  if (FReadOnly && ChangesDisk(command)) return false;
  bool execute = true;
  if (OnContextMenuSelect) OnContextMenuSelect(command, execute);
  if (!execute) return false;
  bool allow = true;
  const TNavPathList paths = GetPathList();
  if (OnBeforeShellCommand) OnBeforeShellCommand(*this, command, paths, allow);
  if (!allow) return false;
  // By its verb: an entry lent to a submenu of popup has left it again by now.
  return RunVerb(command, paths);
}

// Shows a copy of popup instead of popup itself, with the anchor mapped to its copy. aboutToShow
// and aboutToHide go to the original, so the control sets up and takes back its entries as if it
// had been shown.
bool TShellBrowser::ShowMergedContextMenu(const QPoint& point, QMenu* popup, QString& command,
                                          QAction* anchor) {
  // Taken before ShowContextMenu, which clears FMultiObjects.
  const QStringList targets = GetPathList().Strings();
  const QString target = targets.value(0);
  if (popup != nullptr) emit popup->aboutToShow();  // the control prepares its entries
  QMenu merged;
  QHash<QAction*, QAction*> copies;
  if (popup != nullptr) NavCopyMenu(*popup, merged, &copies);
  const bool result = ShowContextMenu(point, &merged, command, copies.value(anchor));
  if (popup != nullptr && command != QLatin1String("__ERROR__")) emit popup->aboutToHide();
  // Verbs run before ShowContextMenu returns: a delete that left its target did not happen.
  if (command.compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0 && !target.isEmpty() &&
      platform::FileNameTaken(target))
    command.clear();
  return result;
}

// newName goes in as the new name and comes back as the name now shown. A name that is empty or
// holds "/" sets EINVAL. On failure, errno keeps the rename's own reason.
bool TShellBrowser::RenameObject(QString& newName) {
  if (!FObject || NavIsEmpty(FFolder) || newName.isEmpty() || newName.contains(QLatin1Char('/'))) {
    errno = EINVAL;
    return false;
  }
  const QString from = GetObjectPath();
  if (from.isEmpty()) return false;
  const QString folder = NavParentFolder(from);
  // Under "/", no second slash is added.
  const QString to = (folder == QLatin1String("/") ? folder : folder + QLatin1Char('/')) + newName;
  // Never over an existing name: the rename happens whole or not at all.
  if (!platform::RenameFileName(from, to)) {
    const int error = errno;  // the rename's own reason, for the caller
    newName = GetObjectDisplayName(true);
    errno = error;
    return false;
  }
  // The object becomes the new name, with the same kind of segment.
  SetObjectIDList(TNavItemIdList::Create({{FObject->GetIdList().front().Kind, newName}}));
  newName = GetObjectDisplayName(true);
  return true;
}

// --- details ---

namespace {

enum class TProvider { FileSystem, Computer, Trash };

// A column: its title, its key, its state, its alignment and its default width in characters.
struct TColumn {
  const char* Title;
  const TNavPropertyKey& Key;
  int State;
  Qt::Alignment Alignment;
  int Chars;
};

// A column's number is its index in the table for its folder's provider.
const std::vector<TColumn>& ColumnsOf(TProvider provider) {
  static const std::vector<TColumn> files = {
      {"Name", navkey::Name, kColumnStateOn, Qt::AlignLeft, 25},
      {"Size", navkey::Size, kColumnStateOn, Qt::AlignRight, 10},
      {"Type", navkey::Type, kColumnStateOn, Qt::AlignLeft, 20},
      {"Date modified", navkey::DateModified, kColumnStateOn, Qt::AlignLeft, 20},
      {"Date created", navkey::DateCreated, kColumnStateSecondary, Qt::AlignLeft, 20},
      {"Date accessed", navkey::DateAccessed, kColumnStateSecondary, Qt::AlignLeft, 20},
      {"Attributes", navkey::Attributes, kColumnStateSecondary, Qt::AlignLeft, 10}};
  static const std::vector<TColumn> computer = {
      {"Name", navkey::Name, kColumnStateOn, Qt::AlignLeft, 25},
      {"Type", navkey::Type, kColumnStateOn, Qt::AlignLeft, 20},
      {"Total Size", navkey::Capacity, kColumnStateOn, Qt::AlignRight, 15},
      {"Free Space", navkey::FreeSpace, kColumnStateOn, Qt::AlignRight, 15}};
  static const std::vector<TColumn> trash = {
      {"Name", navkey::Name, kColumnStateOn, Qt::AlignLeft, 25},
      {"Original Location", navkey::DeletedFrom, kColumnStateOn, Qt::AlignLeft, 30},
      {"Date Deleted", navkey::DateDeleted, kColumnStateOn, Qt::AlignLeft, 20},
      {"Size", navkey::Size, kColumnStateOn, Qt::AlignRight, 10},
      {"Type", navkey::Type, kColumnStateOn, Qt::AlignLeft, 20}};
  switch (provider) {
    case TProvider::Computer: return computer;
    case TProvider::Trash: return trash;
    default: return files;
  }
}

// Only a one-segment Computer or Trash folder has its own columns; everything else, the root
// included, uses the file columns.
TProvider ProviderOf(const INavItemIdList& folder) {
  if (!NavIsEmpty(folder) && folder->GetCount() == 1) {
    const TNavSegment& s = folder->GetIdList().front();
    if (IsVirtual(s, kNavComputer)) return TProvider::Computer;
    if (IsVirtual(s, kNavTrash)) return TProvider::Trash;
  }
  return TProvider::FileSystem;
}

QString TypeText(const QString& path, bool folder) {
  if (folder) return QStringLiteral("Folder");
  // Matched by the name alone; the file's bytes are not read.
  return Mime().mimeTypeForFile(path, QMimeDatabase::MatchExtension).comment();
}

QString VolumeTypeText(const QString& root) {
  return TMounts::IsRemote(root) ? QStringLiteral("Network Drive") : QStringLiteral("Local Disk");
}

}  // namespace

int TShellBrowser::ColumnCount() const {
  if (NavIsEmpty(FFolder)) return 0;
  return static_cast<int>(ColumnsOf(ProviderOf(FFolder)).size());
}

TNavPropertyKey TShellBrowser::MapColumnToKey(int column) const {
  // 256 stands for Column256 whatever the folder; any other number outside the table gives None.
  if (column == 256) return navkey::Column256;
  if (NavIsEmpty(FFolder)) return navkey::None;
  const auto& columns = ColumnsOf(ProviderOf(FFolder));
  if (column < 0 || column >= static_cast<int>(columns.size())) return navkey::None;
  return columns[static_cast<size_t>(column)].Key;
}

int TShellBrowser::GetColumnIndex(const TNavPropertyKey& key) const {
  if (key.IsNull()) return -1;
  if (key == navkey::Column256) return 256;
  // Searches from 255 down through MapColumnToKey, so the highest column holding the key is the
  // one returned; -1 when none does.
  for (int column = 255; column >= 0; --column)
    if (MapColumnToKey(column) == key) return column;
  return -1;
}

// Reads one property of the object as a raw value and answers whether it got one. Keys that do not
// apply to the object leave value invalid.
bool TShellBrowser::RawDetail(const TNavPropertyKey& key, QVariant& value) const {
  value = QVariant();
  const TEntry* entry = Object();
  if (entry == nullptr) return false;
  const bool folder = (entry->Attributes & sfgao::Folder) != 0;
  const bool volume = entry->Segment.Kind == TNavSegmentKind::Volume;
  if (key == navkey::Name) {
    value = GetObjectDisplayName(true);
  } else if (key == navkey::Size) {
    if (!folder && entry->Exists) value = static_cast<qint64>(entry->Stat.st_size);
  } else if (key == navkey::Type) {
    // The extension: FormatDetailValue names its type.
    if (!folder && !entry->Path.isEmpty()) {
      const QString suffix = QFileInfo(entry->Path).suffix();
      // The extension with its dot, like ".txt", or empty text when the name has none.
      value = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    }
  } else if (key == navkey::DateModified) {
    if (entry->Modified.isValid()) value = entry->Modified.toUTC();
  } else if (key == navkey::DateCreated) {
    if (entry->Created.isValid()) value = entry->Created.toUTC();
  } else if (key == navkey::DateAccessed) {
    if (entry->Accessed.isValid()) value = entry->Accessed.toUTC();
  } else if (key == navkey::Attributes) {
    if (entry->Exists && !entry->Path.isEmpty()) {
      uint32_t bits = 0;
      if (entry->Attributes & sfgao::ReadOnly) bits |= navattr::ReadOnly;
      if (entry->Attributes & sfgao::Hidden) bits |= navattr::Hidden;
      if (folder) bits |= navattr::Directory;
      if (entry->Attributes & sfgao::Link) bits |= navattr::ReparsePoint;
      value = bits;
    }
  } else if (key == navkey::FolderPath) {
    if (!entry->Path.isEmpty()) value = NavParentFolder(entry->Path);
  } else if (key == navkey::Capacity || key == navkey::FreeSpace) {
    if (volume) {
      // Asked of the volume's root each time; nothing is cached.
      const QStorageInfo storage(entry->Path);
      value = static_cast<qint64>(key == navkey::Capacity ? storage.bytesTotal() : storage.bytesAvailable());
    }
  } else if (key == navkey::DeletedFrom || key == navkey::DateDeleted) {
    if (entry->Segment.Kind == TNavSegmentKind::TrashEntry) {
      const TTrash::TInfo info = ReadTrashInfo(entry->Segment.Name);
      if (key == navkey::DeletedFrom && !info.OriginalPath.isEmpty())
        value = NavParentFolder(info.OriginalPath);
      if (key == navkey::DateDeleted && info.Deleted.isValid()) value = info.Deleted.toUTC();
    }
  }
  return value.isValid();
}

// Turns a raw value into the text shown for key; an invalid or null value gives empty text.
void TShellBrowser::FormatDetailValue(const QVariant& value, const TNavPropertyKey& key, QString& text) {
  text.clear();
  if (!value.isValid() || value.isNull()) return;
  if (key == navkey::Size) {
    text = FormatSizeText(true, value.toLongLong());
  } else if (key == navkey::Capacity || key == navkey::FreeSpace) {
    text = FormatSizeText(false, value.toLongLong());
  } else if (key == navkey::Attributes) {
    // -1 means no attributes, and shows as empty text.
    if (value.toLongLong() == -1) return;
    const uint32_t bits = value.toUInt();
    const struct {
      uint32_t Bit;
      char Letter;
    } letters[] = {{navattr::ReadOnly, 'R'},     {navattr::Hidden, 'H'},  {navattr::System, 'S'},
                   {navattr::Directory, 'D'},    {navattr::Archive, 'A'}, {navattr::Compressed, 'C'},
                   {navattr::ReparsePoint, 'L'}, {navattr::Offline, 'O'}};
    // The letters follow the table's order: ReadOnly with Directory shows "RD".
    for (const auto& l : letters)
      if (bits & l.Bit) text += QLatin1Char(l.Letter);
  } else if (key == navkey::Type) {
    text = TNavSystemImageList::GetTypeNameForExtension(value.toString());
  } else if (key == navkey::DateModified || key == navkey::DateCreated || key == navkey::DateAccessed ||
             key == navkey::DateDeleted) {
    text = DateText(value.toDateTime());
  } else if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
    text = value.toStringList().join(QStringLiteral("; "));
  } else {
    text = value.toString();
  }
  // Any size text holding "-1" is shown empty.
  if (key == navkey::Size && text.contains(QLatin1String("-1"))) text.clear();
}

bool TShellBrowser::GetDetailsEx(const TNavPropertyKey& key, bool asText, QString& text,
                                 QVariant& value) const {
  text.clear();
  value = QVariant();
  if (Object() == nullptr) return false;
  // Text only: "% " followed by the free space text.
  if (key == navkey::Column256) {
    if (!asText) return false;
    QString free;
    QVariant freeValue;
    if (!GetDetailsEx(navkey::FreeSpace, true, free, freeValue)) return false;
    text = QStringLiteral("% ") + free;
    return true;
  }
  // Keys with a column of the current provider take the column's text, so Type shows the same type
  // name as the list.
  const int column = asText ? GetColumnIndex(key) : -1;
  if (column >= 0 && column < ColumnCount()) return GetDetailsOf(column, false, text, &value);
  const bool have = RawDetail(key, value);
  if (asText && have) FormatDetailValue(value, key, text);
  return have;
}

// With ofFolder, gives the column's title. Otherwise it gives the object's text for that column
// and answers true even when the text is empty; false only for a bad column, or no folder or
// object.
bool TShellBrowser::GetDetailsOf(int column, bool ofFolder, QString& text, QVariant* value) const {
  text.clear();
  if (value != nullptr) *value = QVariant();
  if (NavIsEmpty(FFolder)) return false;
  const TProvider provider = ProviderOf(FFolder);
  const auto& columns = ColumnsOf(provider);
  if (column < 0 || column >= static_cast<int>(columns.size())) return false;
  if (ofFolder) {
    text = QLatin1String(columns[static_cast<size_t>(column)].Title);
    return true;
  }
  const TEntry* entry = Object();
  if (entry == nullptr) return false;
  const TNavPropertyKey& key = columns[static_cast<size_t>(column)].Key;
  QVariant raw;  // read once: a volume's sizes and a trash entry's record come from the disk
  const bool have = RawDetail(key, raw);
  // Name and Type are always filled. A volume's type says local or network, and other types come
  // from the MIME database, not from the raw extension.
  if (key == navkey::Name)
    text = raw.toString();
  else if (key == navkey::Type)
    text = provider == TProvider::Computer ? VolumeTypeText(entry->Path)
                                           : TypeText(entry->Path, (entry->Attributes & sfgao::Folder) != 0);
  else if (have)
    FormatDetailValue(raw, key, text);
  if (value != nullptr) *value = std::move(raw);
  return true;
}

int TShellBrowser::GetColumnWidth(int column, Qt::Alignment& alignment) const {
  alignment = Qt::AlignLeft;
  if (NavIsEmpty(FFolder)) return 120;
  const auto& columns = ColumnsOf(ProviderOf(FFolder));
  if (column < 0 || column >= static_cast<int>(columns.size())) return 0;
  const TColumn& c = columns[static_cast<size_t>(column)];
  alignment = c.Alignment;
  if (!(c.State & kColumnStateOn)) return 0;
  // Eight pixels a character, with 100 more on the first column: Name at 25 characters is 300,
  // Size at 10 is 80. Columns that are not on (secondary) are 0 wide.
  return c.Chars * 8 + (column == 0 ? 100 : 0);
}

int TShellBrowser::GetColumnState(int column) const {
  if (NavIsEmpty(FFolder)) return 0;
  const auto& columns = ColumnsOf(ProviderOf(FFolder));
  if (column < 0 || column >= static_cast<int>(columns.size())) return 0;
  return columns[static_cast<size_t>(column)].State;
}

QString TShellBrowser::GetInfoTip(bool slow) const {
  (void)slow;  // every line below is quick to get
  const TEntry* entry = Object();
  if (entry == nullptr || entry->Path.isEmpty()) return {};
  QStringList lines;
  QString text;
  QVariant value;
  // A volume tells its type, free space and total size; other entries need to exist.
  if (entry->Segment.Kind == TNavSegmentKind::Volume) {
    lines << QStringLiteral("Type: ") + VolumeTypeText(entry->Path);
    if (GetDetailsEx(navkey::FreeSpace, true, text, value)) lines << QStringLiteral("Free space: ") + text;
    if (GetDetailsEx(navkey::Capacity, true, text, value)) lines << QStringLiteral("Total size: ") + text;
    return lines.join(QLatin1Char('\n'));
  }
  if (!entry->Exists) return {};
  const bool folder = (entry->Attributes & sfgao::Folder) != 0;
  lines << QStringLiteral("Type: ") + TypeText(entry->Path, folder);
  if (!folder)
    lines << QStringLiteral("Size: ") + FormatSizeText(false, static_cast<int64_t>(entry->Stat.st_size));
  if (entry->Modified.isValid()) lines << QStringLiteral("Date modified: ") + DateText(entry->Modified);
  return lines.join(QLatin1Char('\n'));
}

// --- thumbnails ---

void TShellBrowser::SetThumbnailProvider(std::function<QImage(const QString&, int, int)> provider) {
  QMutexLocker lock(&GProviderLock);
  GProvider = std::move(provider);
}

// Folders get no picture, only the icon when asked. The order is MakeThumbnail, then the global
// provider, then the icon. Sizes of zero or less become 200×200, as in MakeThumbnail.
QImage TShellBrowser::GetThumbnailBitmap(int width, int height, TColor background, bool iconIfNone) const {
  if (width <= 0 || height <= 0) width = height = 200;
  const QString path = GetObjectPath();
  QImage image;
  if (!path.isEmpty() && !platform::IsFolderName(path)) {
    image = MakeThumbnail(path, width, height, background, false);
    // More than 1 % too large on either side: fitted again.
    if (!image.isNull() && (image.height() > height * 1.01 || image.width() > width * 1.01))
      image = image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.isNull()) {
      std::function<QImage(const QString&, int, int)> provider;
      {
        QMutexLocker lock(&GProviderLock);
        provider = GProvider;
      }
      if (provider) image = provider(path, width, height);
    }
  }
  // The icon is drawn only in a GUI application, and only when iconIfNone is set.
  if (image.isNull() && iconIfNone && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    const TNavSystemImageList& icons = TNavSystemImageList::GetGlobalSystemImageList();
    image = TNavSystemImageList::GetIconBitmap(icons, GetIconIndex(), background, 0xC0C0C0, width, height);
  }
  return image;
}

// The text FormatDetailValue gives, for callers that have no browser.
QString NavPropertyDisplayText(const QVariant& value, const TNavPropertyKey& key) {
  QString text;
  TShellBrowser::FormatDetailValue(value, key, text);
  return text;
}

}  // namespace shell
