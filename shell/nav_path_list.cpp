/*
 * Keeps a sorted, duplicate-free list of normalised paths with insert and remove hooks, a few
 * static path tests, and a back/forward history of item-id lists. Add and IndexOf both normalise
 * before a binary search, which relies on FItems staying sorted. Put and Clear remove through
 * Delete, so OnPathRemoving sees those removals. TPidlHistory keeps FPosition as the index of the
 * current list, -1 when empty.
 */
#include "shell/nav_path_list.h"

#include <QFileInfo>
#include <algorithm>

#include "platform/file_names.h"
#include "shell/mounts.h"

namespace shell {

QString TNavPathList::NormalisePath(const QString& path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  return p;
}

int TNavPathList::Add(const QString& path) {
  const QString p = NormalisePath(path);
  // Empty, rejected and duplicate paths return -1 and call no hook.
  if (p.isEmpty()) return -1;
  if (FCheckIfExists && !AcceptPath(p)) return -1;
  auto it = std::lower_bound(FItems.begin(), FItems.end(), p);
  if (it != FItems.end() && *it == p) return -1;
  const int index = static_cast<int>(it - FItems.begin());
  FItems.insert(index, p);
  // The flag is set here only. Delete never clears it; Clear does.
  if (TMounts::IsRemote(p)) FContainsNetworkPath = true;
  PathInserted(p, index);
  return index;
}

void TNavPathList::AddStrings(const QStringList& paths) {
  for (const QString& path : paths) Add(path);
}

void TNavPathList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  PathRemoving(FItems[index], index);
  FItems.removeAt(index);
}

void TNavPathList::Put(int index, const QString& path) {
  if (index < 0 || index >= Count()) return;
  // The index is not kept: the new path goes to its sorted place, and if it is rejected the list
  // ends up one shorter.
  Delete(index);
  Add(path);
}

void TNavPathList::Clear() {
  while (!FItems.isEmpty()) Delete(Count() - 1);
  FContainsNetworkPath = false;
}

bool TNavPathList::AcceptPath(const QString& path) const {
  return platform::FileNameTaken(path);  // a link whose target is gone is a path too
}

void TNavPathList::PathInserted(const QString& path, int index) {
  if (OnPathInserted) OnPathInserted(path, index);
}

void TNavPathList::PathRemoving(const QString& path, int index) {
  if (OnPathRemoving) OnPathRemoving(path, index);
}

int TNavPathList::IndexOf(const QString& path) const {
  const QString p = NormalisePath(path);
  auto it = std::lower_bound(FItems.begin(), FItems.end(), p);
  return it != FItems.end() && *it == p ? static_cast<int>(it - FItems.begin()) : -1;
}

bool TNavPathList::IsBelow(const QString& folder, const QString& path) {
  const QString f = NormalisePath(folder);
  if (f.isEmpty()) return false;
  // Folder "/" gives prefix "/", and folder "/a" gives "/a/", so "/a/b" is below "/a" but "/ab" is
  // not. A path equal to the folder is not below it.
  const QString prefix = f == QLatin1String("/") ? f : f + QLatin1Char('/');
  const QString p = NormalisePath(path);
  return p != f && p.startsWith(prefix);
}

bool TNavPathList::AllOnSameDrive(const QStringList& paths) {
  if (paths.size() <= 1) return true;
  const QString first = TMounts::ForPath(paths.first()).Root;
  return std::all_of(paths.begin() + 1, paths.end(),
                     [&](const QString& p) { return TMounts::ForPath(p).Root == first; });
}

bool TNavPathList::IsServerName(const QString& path) {
  // "//srv" counts; "//srv/share" and "//" do not.
  return path.size() > 2 && path.startsWith(QLatin1String("//")) && path.indexOf(QLatin1Char('/'), 2) < 0;
}

// --- history ---

void TPidlHistory::Add(const INavItemIdList& list) {
  if (NavIsEmpty(list)) return;
  // Adding the current place again leaves the history unchanged.
  if (INavItemIdList current = Current(); current && current->IsEqual(list)) return;
  // Adding after going back drops the forward entries: with 5 entries at position 1, entries 2 to
  // 4 go and the new list becomes position 2.
  if (FPosition + 1 < Count()) FItems.erase(FItems.begin() + FPosition + 1, FItems.end());
  FItems.push_back(list);
  FPosition = Count() - 1;
}

INavItemIdList TPidlHistory::Current() const {
  if (FPosition < 0 || FPosition >= Count()) return nullptr;
  return FItems[static_cast<size_t>(FPosition)];
}

bool TPidlHistory::CanGo(int steps) const {
  if (FItems.empty()) return false;
  // Negative steps ask about going back: -2 needs FPosition >= 2.
  if (steps <= 0) return FPosition >= -steps;
  return Count() - 1 - FPosition >= steps;
}

void TPidlHistory::Back(int steps) {
  // Back and Forward stop at the ends rather than fail.
  for (int i = 0; i < steps && FPosition > 0; ++i) --FPosition;
}

void TPidlHistory::Forward(int steps) {
  for (int i = 0; i < steps && FPosition < Count() - 1; ++i) ++FPosition;
}

void TPidlHistory::Clear() {
  FItems.clear();
  FPosition = -1;
}

}  // namespace shell
