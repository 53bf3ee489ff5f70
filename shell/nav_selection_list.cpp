#include "shell/nav_selection_list.h"

#include <QPointer>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/file_names.h"
#include "shell/nav_shell_link.h"
#include "shell/nav_work_items.h"
#include "shell/thread_pool.h"

namespace shell {

namespace {

const QString kFolderStar = QStringLiteral("/*");

bool IsFolderEntry(const QString& entry) { return entry.endsWith(kFolderStar); }

/// The path an entry stands for ("/a/b/*" -> "/a/b", "/*" -> "/").
QString EntryPath(const QString& entry) {
  if (!IsFolderEntry(entry)) return entry;
  const QString folder = entry.chopped(2);
  return folder.isEmpty() ? QStringLiteral("/") : folder;
}

QString FolderEntry(const QString& folder) {
  return folder == QLatin1String("/") ? kFolderStar : folder + kFolderStar;
}

/// The path without a trailing "*" and without trailing "/" (the root stays "/").
QString PlainPath(QString path) {
  if (path.endsWith(QLatin1Char('*'))) path.chop(1);
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

QString ParentOf(const QString& path) {
  // The root is its own parent; the upward walks stop on that.
  if (path == QLatin1String("/")) return path;
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  // A slash at index 0 ("/a" gives "/") and no slash at all both give the root.
  if (slash <= 0) return QStringLiteral("/");
  return path.left(slash);
}

QString Child(const QString& folder, const QString& name) {
  // Avoids a double slash under the root: ("/", "x") gives "/x".
  return folder == QLatin1String("/") ? QLatin1Char('/') + name : folder + QLatin1Char('/') + name;
}

/// Everything in a folder but "." and "..", hidden entries included, in name order, by the
/// names' own bytes (a name that is not UTF-8 is listed too).
std::vector<platform::TFolderEntry> FolderContent(const QString& folder) { return platform::ReadFolder(folder); }

/// A real folder (a link to one counts as a file: the walks never go through links).
bool IsRealFolder(const platform::TFileNameInfo& info) { return info.IsFolder && !info.IsLink; }

/// The path after following a folder link; refused when links are not to be followed.
QString ResolveFolderLink(const QString& path, bool followLinks, bool& refused) {
  refused = false;
  const QString plain = PlainPath(path);
  const platform::TFileNameInfo info = platform::FileNameInfo(plain);
  // Anything that is not a link to a folder, missing paths included, comes back unchanged and not
  // made plain.
  if (!info.IsLink || !info.IsFolder) return path;
  if (!followLinks) {
    refused = true;
    return {};
  }
  char resolved[PATH_MAX];
  // A link whose target cannot be resolved gives an empty path, which the callers then treat as
  // invalid, not as refused.
  if (::realpath(platform::FileNameToBytes(plain).constData(), resolved) == nullptr) return {};
  return platform::FileNameFromBytes(resolved, qsizetype(std::strlen(resolved)));
}

/// The state of a normalised path among the entries.
int CheckStateIn(const QStringList& entries, const QString& normalised, bool& inherited) {
  inherited = false;
  // An exact entry is checked and not inherited.
  if (entries.contains(normalised)) return csChecked;
  const QString path = EntryPath(normalised);
  for (QString folder = ParentOf(path);; folder = ParentOf(folder)) {
    if (entries.contains(FolderEntry(folder))) {
      inherited = true;
      return csChecked;
    }
    if (folder == QLatin1String("/")) break;
  }
  // Only entries below it on a whole-name boundary make it partial: "/a" is not inside "/x/a/b".
  for (const QString& entry : entries)
    if (TNavSelectionList::IsBelow(path, EntryPath(entry))) return csPartial;
  return csUnchecked;
}

int StateIn(const QStringList& entries, bool followLinks, const QString& path, bool& inherited) {
  inherited = false;
  // Empty paths, refused folder links and paths that do not exist all end as not applicable.
  if (path.isEmpty()) return csNotApplicable;
  bool refused = false;
  const QString resolved = ResolveFolderLink(path, followLinks, refused);
  if (refused) return csNotApplicable;
  const QString normalised = TNavSelectionList::NormalisePath(resolved);
  if (normalised.isEmpty()) return csNotApplicable;
  return CheckStateIn(entries, normalised, inherited);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void TNavBaseSelectionList::SetPaths(const QStringList& paths) {
  // Running sums are cancelled before the old entries go, so none of them lands on the new set;
  // each path then goes through Add, so the list is compacted again.
  CancelCalculation();
  FPaths.clear();
  for (const QString& path : paths) Add(path);
}

void TNavBaseSelectionList::Clear() {
  CancelCalculation();
  FPaths.clear();
  Changed(QString());
}

void TNavBaseSelectionList::Changed(const QString&) {
  if (OnChange) OnChange(*this);
}

// ---------------------------------------------------------------------------------------------

TNavSelectionList::TNavSelectionList(QObject* owner) : TNavBaseSelectionList(owner) {}

TNavSelectionList::~TNavSelectionList() {
  // Set before cancelling so that CancelCalculation does not call OnCompletedCalculateFiles from
  // the destructor.
  FDestroying = true;
  CancelCalculation();
}

bool TNavSelectionList::IsBelow(const QString& folder, const QString& path) {
  const QString base = PlainPath(folder);
  if (base.isEmpty()) return false;
  // The prefix ends with a slash, so "/a" does not hold "/ab", and the path must be longer than
  // the prefix, so "/a/" is not below "/a"; under the root every longer path starting with "/" is
  // below.
  const QString prefix = base == QLatin1String("/") ? base : base + QLatin1Char('/');
  return path.size() > prefix.size() && path.startsWith(prefix);
}

QString TNavSelectionList::NormalisePath(const QString& path) {
  // Relative paths are rejected as well, since the plain path must start with "/".
  if (path.isEmpty() || path == QLatin1String(".") || path == QLatin1String("..")) return {};
  const QString plain = PlainPath(path);
  if (plain.isEmpty() || !plain.startsWith(QLatin1Char('/'))) return {};
  const platform::TFileNameInfo info = platform::FileNameInfo(plain);
  if (!info.Exists) return {};
  if (info.IsFolder) return FolderEntry(plain);
  return plain;
}

QString TNavSelectionList::ResolveShortcut(const QString& path, bool& refused) const {
  return ResolveFolderLink(path, FFollowShortcuts, refused);
}

void TNavSelectionList::BeginUpdate() { ++FUpdateCount; }

void TNavSelectionList::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored.
  if (FUpdateCount <= 0) return;
  // Reaching zero calls Changed with an empty path, which fires OnChange as well and tells the
  // link with a default id list.
  if (--FUpdateCount == 0) Changed(QString());
}

void TNavSelectionList::Changed(const QString& path) {
  // OnChange fires for every change, inside updates or not; only the link waits for EndUpdate.
  TNavBaseSelectionList::Changed(path);
  auto* link = qobject_cast<TNavShellLink*>(parent());
  if (link == nullptr || FUpdateCount > 0) return;
  INavItemIdList list;
  if (!path.isEmpty()) list = TNavItemIdList::CreateFromAnyPath(EntryPath(path));
  link->BroadcastNotify(nullptr, 2, list);
}

int TNavSelectionList::GetCheckState(const QString& normalised, bool& inherited) const {
  return CheckStateIn(FPaths, normalised, inherited);
}

int TNavSelectionList::GetState(const QString& path, bool& inherited) {
  return StateIn(FPaths, FFollowShortcuts, path, inherited);
}

TSelectionStateQuery TNavSelectionList::StateQuery() const {
  // Captures a copy of the entries and of the link flag, so the query reads no member of this list
  // and later changes do not reach it.
  return [entries = FPaths, follow = FFollowShortcuts](const QString& path, bool& inherited) {
    return static_cast<TNavSelectionState>(StateIn(entries, follow, path, inherited));
  };
}

int TNavSelectionList::GetStateOfIdList(const INavItemIdList& list, bool& inherited) {
  inherited = false;
  if (!list || list->IsEmpty()) return csNotApplicable;
  // Computer holds every volume, so anything ticked lies below it.
  if (list->IsSpecialFolder(TNavShellFolder::SF_DRIVES)) return FPaths.isEmpty() ? csNotApplicable : csPartial;
  return GetState(list->GetPath(), inherited);
}

bool TNavSelectionList::IsSelectedOrBelowSelected(const QString& path) {
  bool inherited = false;
  const int state = GetState(path, inherited);
  return state == csChecked || state == csPartial;
}

bool TNavSelectionList::IsFullySelected(const QString& path) const {
  const QString plain = PlainPath(path);
  // A stored entry in either form settles it; otherwise the answer comes from the disk.
  if (FPaths.contains(plain) || FPaths.contains(FolderEntry(plain))) return true;
  if (!IsRealFolder(platform::FileNameInfo(plain))) return false;
  const std::vector<platform::TFolderEntry> content = FolderContent(plain);
  // An empty folder that is not stored itself is not fully selected.
  if (content.empty()) return false;
  for (const platform::TFolderEntry& child : content) {
    const QString childPath = Child(plain, child.Name);
    // Subfolders recurse, while files and folder links must be stored exactly; the first miss ends
    // the walk.
    if (IsRealFolder(child.Info) ? !IsFullySelected(childPath) : !FPaths.contains(childPath)) return false;
  }
  return true;
}

QString TNavSelectionList::FindCollapseTarget(const QString& path) const {
  QString target;
  // Starts at the path just ticked, which is skipped among its siblings; each level whose other
  // content is all fully selected becomes the target, and the walk goes one folder up. With "/a/b"
  // holding f and g and g stored, ticking "/a/b/f" makes "/a/b" the target, then "/a" if
  // everything else in "/a" is fully selected.
  for (QString current = path;;) {
    const QString folder = ParentOf(current);
    // The file-system root is never collapsed into one entry.
    if (folder == current || folder == QLatin1String("/")) break;
    bool all = true;
    for (const platform::TFolderEntry& sibling : FolderContent(folder)) {
      const QString siblingPath = Child(folder, sibling.Name);
      if (siblingPath == current) continue;
      // A ticked empty folder is stored, but never completes its parent.
      if (IsRealFolder(sibling.Info) && FolderContent(siblingPath).empty()) {
        all = false;
        break;
      }
      if (!IsFullySelected(siblingPath)) {
        all = false;
        break;
      }
    }
    if (!all) break;
    target = folder;
    current = folder;
  }
  return target;
}

void TNavSelectionList::Add(const QString& path) {
  // An empty path or a refused folder link is dropped silently; only a path that does not exist
  // reaches OnInvalidPath, with the text as it was given.
  if (path.isEmpty()) return;
  bool refused = false;
  const QString resolved = ResolveShortcut(path, refused);
  if (refused) return;
  const QString normalised = NormalisePath(resolved);
  if (normalised.isEmpty()) {
    if (OnInvalidPath) OnInvalidPath(*this, path);
    return;
  }
  bool inherited = false;
  const int state = GetCheckState(normalised, inherited);
  // Already ticked, by its own entry or an ancestor's: nothing changes.
  if (state == csChecked) return;
  const QString plain = EntryPath(normalised);
  // The entries below go first, their sizes subtracted, so the folder's own size job does not
  // count them twice.
  if (state == csPartial) RemoveBelow(plain);
  AppendEntry(normalised, true);
  CollapseUpwards(plain);
}

QString TNavSelectionList::CollapseUpwards(const QString& path) {
  const QString target = FindCollapseTarget(PlainPath(path));
  // The target is added through Add, where it is partial, so its entries below are removed and one
  // folder entry replaces them.
  if (!target.isEmpty()) Add(target);
  return target;
}

bool TNavSelectionList::ExpandAncestorEntry(const QString& path) {
  const QString plain = PlainPath(path);
  if (plain.isEmpty()) return false;
  QString ancestor = ParentOf(plain);
  while (!FPaths.contains(FolderEntry(ancestor))) {
    const QString up = ParentOf(ancestor);
    if (up == ancestor) return false;
    ancestor = up;
  }
  // Found before the appends, which all go to the end, so the index still names the ancestor entry
  // when it is deleted.
  const int ancestorIndex = FPaths.indexOf(FolderEntry(ancestor));
  // Everything under the ancestor but the path stays ticked.
  for (QString level = ancestor; level != plain;) {
    const QString rest = plain.mid(level == QLatin1String("/") ? 1 : level.size() + 1);
    const QString next = Child(level, rest.section(QLatin1Char('/'), 0, 0));
    for (const platform::TFolderEntry& entry : FolderContent(level)) {
      const QString entryPath = Child(level, entry.Name);
      if (entryPath == next) continue;
      // Appended without totals: their sizes are already part of the ancestor's.
      AppendEntry(IsRealFolder(entry.Info) ? FolderEntry(entryPath) : entryPath, false);
    }
    level = next;
  }
  if (FCalculateTotals) {
    // Rather than recounting the ancestor, the folder count loses one and the unticked path's own
    // size is subtracted, both clamped at zero.
    FFolderCount = std::max(0, FFolderCount - 1);
    StartSizeItem(plain, -1);
  }
  // Deleted without totals for the same reason; the path itself never had an entry of its own.
  DeleteEntry(ancestorIndex, false);
  return true;
}

void TNavSelectionList::Remove(const QString& path) {
  bool refused = false;
  const QString resolved = ResolveShortcut(path, refused);
  if (refused) return;
  const QString normalised = NormalisePath(resolved);
  if (normalised.isEmpty()) return;
  bool inherited = false;
  const int state = GetCheckState(normalised, inherited);
  const QString plain = EntryPath(normalised);
  // Own entry: deleted and its size subtracted. Inherited: the ancestor entry is split. Partial:
  // only the entries below go. Unchecked: nothing happens.
  if (state == csChecked && !inherited) {
    DeleteEntry(FPaths.indexOf(normalised), true);
  } else if (state == csChecked) {
    ExpandAncestorEntry(plain);
  } else if (state == csPartial) {
    RemoveBelow(plain);
  }
  // With no entries left, the totals restart from zero.
  if (FPaths.isEmpty()) ResetTotals();
}

void TNavSelectionList::RemoveBelow(const QString& folder) {
  // Walks backwards so takeAt does not shift entries not yet visited.
  for (int i = static_cast<int>(FPaths.size()) - 1; i >= 0; --i)
    if (IsBelow(folder, EntryPath(FPaths.at(i)))) DeleteEntry(i, true);
}

void TNavSelectionList::Rename(const QString& oldPath, const QString& newPath) {
  const QString from = PlainPath(oldPath);
  const QString to = PlainPath(newPath);
  if (from.isEmpty() || to.isEmpty()) return;
  bool changed = false;
  for (QString& entry : FPaths) {
    const QString path = EntryPath(entry);
    if (path == from) {
      entry = IsFolderEntry(entry) ? FolderEntry(to) : to;
      changed = true;
    } else if (IsBelow(from, path)) {
      entry = to + entry.mid(from == QLatin1String("/") ? 0 : from.size());
      changed = true;
    }
  }
  // The totals stay as they are and the new names are not checked on disk; Changed is called once,
  // with the new path.
  if (changed) Changed(to);
}

void TNavSelectionList::AddIdList(const INavItemIdList& list) {
  if (!list) return;
  // The update bracket makes the link hear of the change once, at EndUpdate, however many entries
  // Add touches.
  BeginUpdate();
  Add(list->GetPath());
  EndUpdate();
}

void TNavSelectionList::RemoveIdList(const INavItemIdList& list) {
  if (!list) return;
  BeginUpdate();
  Remove(list->GetPath());
  EndUpdate();
}

void TNavSelectionList::Clear() {
  // The entries' sizes are not subtracted one by one: the totals simply restart from 0, and the
  // sums still running for them are cancelled so that none arrives afterwards.
  CancelCalculation();
  while (!FPaths.isEmpty()) DeleteEntry(0, false);
  ResetTotals();
  // Reported once more after the entries are gone, with the totals at zero.
  if (OnCompletedCalculateFiles) OnCompletedCalculateFiles(*this);
}

void TNavSelectionList::DeleteEntry(int index, bool adjustTotals) {
  // An index out of range, such as -1 from indexOf, is ignored.
  if (index < 0 || index >= FPaths.size()) return;
  const QString entry = FPaths.takeAt(index);
  // The factor -1 makes the size job subtract.
  if (adjustTotals && FCalculateTotals) StartSizeItem(EntryPath(entry), -1);
  Changed(entry);
}

void TNavSelectionList::AppendEntry(const QString& entry, bool adjustTotals) {
  // Stored first: a file counts at once, and totals of an empty list are reset to 0.
  FPaths.append(entry);
  if (adjustTotals && FCalculateTotals) StartSizeItem(EntryPath(entry), +1);
  Changed(entry);
}

void TNavSelectionList::StartSizeItem(const QString& path, int factor) {
  const platform::TFileNameInfo info = platform::FileNameInfo(path);
  // Files and folder links, present or not, are counted at once; a missing one adds size 0 but
  // still one file.
  if (!IsRealFolder(info)) {
    // A file counts at once.
    SizeItemDone(info.Exists ? static_cast<uint64_t>(info.Size) : 0, 1, 0, factor);
    return;
  }
  auto item = std::make_shared<TNavFolderSizeWorkItem>(path, FFollowShortcuts, true);
  // Tagged with this list so that CancelCalculation can cancel every job it started.
  item->SetGroupTag(this);
  item->SetFactor(factor);
  // The guard drops a result that arrives after the list is gone, and aborted jobs report nothing.
  QPointer<TNavSelectionList> self(this);
  item->SetOnItemDone([self](TBasicWorkItem& done) {
    if (!self || done.Aborted()) return;
    auto& sized = static_cast<TNavFolderSizeWorkItem&>(done);
    self->SizeItemDone(sized.Size(), sized.FileCount(), sized.FolderCount(), sized.Factor());
  });
  GlobalThreadPool().AddWorkItem(std::move(item));
}

void TNavSelectionList::SizeItemDone(uint64_t size, int files, int folders, int factor) {
  if (factor >= 0) {
    FTotalSize += size;
    FFileCount += files;
    FFolderCount += folders;
  } else {
    // Subtraction is clamped at zero: a total of 100 less 150 gives 0, not a wrapped value.
    FTotalSize = size > FTotalSize ? 0 : FTotalSize - size;
    FFileCount = std::max(0, FFileCount - files);
    FFolderCount = std::max(0, FFolderCount - folders);
  }
  // A result arriving while the list is empty is not kept.
  if (FPaths.isEmpty()) ResetTotals();
  if (OnCompletedCalculateFiles) OnCompletedCalculateFiles(*this);
}

void TNavSelectionList::ResetTotals() {
  FTotalSize = 0;
  FFileCount = 0;
  FFolderCount = 0;
}

void TNavSelectionList::CancelCalculation() {
  // Cancels every job tagged with this list; the totals restart at zero even when entries remain.
  GlobalThreadPool().CancelWorkItems(nullptr, this);
  ResetTotals();
  if (!FDestroying && OnCompletedCalculateFiles) OnCompletedCalculateFiles(*this);
}

}  // namespace shell
