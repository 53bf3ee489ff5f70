/*
 * Runs the slow parts of a navigation view on worker threads: thumbnails, icon indexes, folder
 * sizes, check states and delayed calls. Each item's PerformWork fills its own fields on the
 * worker. Its completion handler then hands the result to the viewer on the user-interface thread.
 * Abort clears the viewer, and a viewer object given at construction is watched, so the completion
 * quietly drops its result once either is gone. Thumbnails come from one global function that can
 * be replaced under GThumbLock; when none is set, ReadPicture reads the cache or the file.
 */
#include "shell/nav_work_items.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "platform/file_names.h"
#include "platform/main_thread.h"
#include "shell/mounts.h"
#include "shell/shell_browser.h"
#include "shell/thumb_cache.h"

namespace shell {

namespace {

// Guards GThumbnailFunction only. Readers copy the function under it and call the copy outside it,
// so a slow thumbnail never holds the lock.
QMutex GThumbLock;
TThumbnailFunction GThumbnailFunction;

// Returns a null image on any failure; otherwise the result never exceeds width by height. For
// example, 800×600 asked into 200×200 comes back as 200×150.
QImage ReadPicture(const QString& path, int width, int height) {
  // The desktop's thumbnail cache first: pictures and videos the file manager has seen.
  QImage cached = TThumbCache::Lookup(path, std::max(width, height));
  if (!cached.isNull()) {
    // The cache is asked by the larger side alone, so its picture can overrun the smaller side and
    // is fitted again.
    if (cached.width() > width || cached.height() > height)
      cached = cached.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return cached;
  }
  // Read by the name's own bytes (QImageReader would open a name that is not UTF-8 as another),
  // a regular file only: a pipe or a device could keep the worker waiting.
  QFile file;
  if (!platform::FileNameInfo(path).IsRegularFile || !platform::OpenFileName(file, path, QIODevice::ReadOnly))
    return {};
  // The format is taken from the suffix in lower case ("a.JPG" reads as "jpg"), not from the bytes
  // of the name.
  QImageReader reader(&file, QFileInfo(path).suffix().toLower().toLatin1());  // QFileInfo: text only
  reader.setAutoTransform(true);
  // An invalid size (a format that cannot tell before decoding) skips the scaled read; the check
  // after the read fits the picture then.
  const QSize size = reader.size();
  // Decoding straight to the smaller size avoids a full-size image: 4000×3000 into 200×200 is
  // decoded as 200×150.
  if (size.isValid() && (size.width() > width || size.height() > height))
    reader.setScaledSize(size.scaled(width, height, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (!image.isNull() && (image.width() > width || image.height() > height))
    image = image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

}  // namespace

// An empty function puts MakeThumbnail back on ReadPicture.
void SetThumbnailFunction(TThumbnailFunction function) {
  QMutexLocker lock(&GThumbLock);
  GThumbnailFunction = std::move(function);
}

// A width or height of zero or less sets both to 200, so a box of 0×50 becomes 200×200.
QImage MakeThumbnail(const QString& path, int width, int height, TColor background, bool iconIfNone) {
  if (width <= 0 || height <= 0) width = height = 200;
  // The call itself runs outside the lock, on a copy taken under it.
  TThumbnailFunction function;
  {
    QMutexLocker lock(&GThumbLock);
    function = GThumbnailFunction;
  }
  if (function) return function(path, width, height, background, iconIfNone);
  return ReadPicture(path, width, height);
}

// --- thumbnails ---

TThumbnailWorkItem::TThumbnailWorkItem(INavItemIdList idList, TColor background, bool iconIfNone,
                                       const void* groupTag, const void* itemTag, int imageIndex,
                                       IThumbnailViewer* viewer, QObject* viewerObject, int height, int width)
    : TBasicWorkItem(groupTag, itemTag),
      FWidth(width),
      FHeight(height),
      FBackground(background),
      FPath(idList ? idList->GetPath() : QString()),
      FViewer(viewer),
      FViewerObject(viewerObject),
      FGuarded(viewerObject != nullptr),
      FImageIndex(imageIndex),
      FIconIfNone(iconIfNone) {}

// Leaves FImage null when aborted or when there is no path. The browser is asked with iconIfNone
// false, because an icon needs the user-interface thread.
void TThumbnailWorkItem::PerformWork() {
  if (Aborted() || FPath.isEmpty()) return;
  try {
    // A browser of its own, as the shell shows the item: cache, picture, then the provider.
    // The icon fallback is drawn in the completion, on the user-interface thread.
    TShellBrowser browser;
    browser.SetAbsoluteObjectIDList(TNavItemIdList::CreateFromAnyPath(FPath));
    FImage = browser.GetThumbnailBitmap(FWidth, FHeight, FBackground, false);
  } catch (...) {
    FImage = QImage();
  }
}

// With the viewer cleared, the completion drops whatever the worker made.
void TThumbnailWorkItem::Abort() {
  TBasicWorkItem::Abort();
  FViewer = nullptr;  // Abort runs on the user-interface thread, as does the completion
}

std::function<void()> TThumbnailWorkItem::GetCompletionHandler() {
  // The handler captures this, so it relies on the item still living when the handler runs.
  return [this] { ThumbnailComplete(); };
}

void TThumbnailWorkItem::ThumbnailComplete() {
  // The result is dropped when aborted, when a viewer object was given and has since been
  // destroyed, or when WaitWhilePaused answers true.
  if (FViewer == nullptr || (FGuarded && FViewerObject.isNull()) || WaitWhilePaused()) {
    FImage = QImage();
    return;
  }
  if (FImage.isNull() && FIconIfNone) {
    // Pictures of icons are made here: pixmaps belong to the user-interface thread.
    const TNavSystemImageList& icons = TNavSystemImageList::GetGlobalSystemImageList();
    // The fallback size of 200 matches the default in MakeThumbnail.
    FImage = TNavSystemImageList::GetIconBitmap(icons, TNavSystemImageList::GetIconIndexForFile(FPath, true, false),
                                                FBackground, 0xC0C0C0, FWidth > 0 ? FWidth : 200,
                                                FHeight > 0 ? FHeight : 200);
  }
  // With neither a picture nor an icon, the viewer is not called at all.
  if (FImage.isNull()) return;
  FViewer->ThumbnailReady(FImage, FImageIndex, GetItemTag());
}

// --- icons ---

TIconWorkItem::TIconWorkItem(const QString& path, const void* groupTag, const void* itemTag, IIconViewer* viewer,
                             QObject* viewerObject, unsigned kinds)
    : TBasicWorkItem(groupTag, itemTag),
      FPath(path),
      FViewer(viewer),
      FViewerObject(viewerObject),
      FGuarded(viewerObject != nullptr),
      FKinds(kinds) {}

TIconWorkItem::TIconWorkItem(INavItemIdList idList, const void* groupTag, const void* itemTag, IIconViewer* viewer,
                             QObject* viewerObject, unsigned kinds)
    : TBasicWorkItem(groupTag, itemTag),
      FIdList(std::move(idList)),
      FViewer(viewer),
      FViewerObject(viewerObject),
      FGuarded(viewerObject != nullptr),
      FKinds(kinds) {}

// Each kind bit is computed on its own. A path given at construction wins; otherwise the id list
// is asked.
void TIconWorkItem::PerformWork() {
  try {
    if (FKinds & Selected)
      FSelected = FPath.isEmpty() ? TNavSystemImageList::GetIconIndex(FIdList, false, true)
                                  : TNavSystemImageList::GetIconIndexForPath(FPath, false, false, true);
    if (FKinds & Normal)
      FNormal = FPath.isEmpty() ? TNavSystemImageList::GetIconIndex(FIdList, false, false)
                                : TNavSystemImageList::GetIconIndexForPath(FPath, false, false, false);
    if (FKinds & Overlay) {
      // The overlay needs a path, taken from the id list when the item was built from one; with no
      // path it is -1.
      const QString path = FPath.isEmpty() && FIdList ? FIdList->GetPath() : FPath;
      FOverlay = path.isEmpty() ? -1 : TNavSystemImageList::GetOverlayIndex(path);
    }
  } catch (...) {
    // Only the overlay is reset here; any index already computed before the failure keeps its
    // value.
    FOverlay = -1;
  }
  // The id list is released on the worker, because the completion needs only the indexes.
  FIdList.reset();
}

void TIconWorkItem::Abort() {
  TBasicWorkItem::Abort();
  FViewer = nullptr;
}

std::function<void()> TIconWorkItem::GetCompletionHandler() {
  // Slots are reported in the order Normal (0), Selected (2), Overlay (1), each only when asked
  // for.
  return [this] {
    if (FViewer == nullptr || (FGuarded && FViewerObject.isNull())) return;
    if (FKinds & Normal) FViewer->IconReady(FNormal, 0, GetItemTag());
    if (FKinds & Selected) FViewer->IconReady(FSelected, 2, GetItemTag());
    if (FKinds & Overlay) FViewer->IconReady(FOverlay, 1, GetItemTag());
  };
}

// --- folder sizes ---

TNavFolderSizeWorkItem::TNavFolderSizeWorkItem(const QString& rootPath, bool followLinks, bool recursive)
    : FRootPath(rootPath), FRecursive(recursive), FFollowLinks(followLinks) {}

void TNavFolderSizeWorkItem::PerformWork() {
  // A trailing slash is cut, except on "/" itself: "/home/a/" becomes "/home/a".
  QString root = FRootPath.size() > 1 && FRootPath.endsWith(QLatin1Char('/')) ? QDir::cleanPath(FRootPath) : FRootPath;
  if (root.isEmpty()) return;
  const QByteArray name = platform::FileNameToBytes(root);
  struct stat st {};
  // A root that lstat cannot read counts nothing.
  if (::lstat(name.constData(), &st) != 0) return;
  // A link is followed only when FFollowLinks is set; if its target cannot be read, nothing is
  // counted.
  if (S_ISLNK(st.st_mode) && FFollowLinks && ::stat(name.constData(), &st) != 0) return;
  // A mount root counts as a folder even when its own stat is not one. Without FRecursive, only
  // the root folder itself is counted.
  if (S_ISDIR(st.st_mode) || TMounts::IsMountRoot(root)) {
    ++FFolders;
    if (FRecursive) SumTree(root);
  } else if (!S_ISLNK(st.st_mode)) {
    FSize += static_cast<uint64_t>(st.st_size);
    ++FFiles;
  }
}

// Adds every file's size below root to FSize, with FFiles and FFolders counting what it meets; the
// root itself is counted by the caller.
void TNavFolderSizeWorkItem::SumTree(const QString& root) {
  const QByteArray rootName = platform::FileNameToBytes(root);
  // With root "/", every resolved target starts with the prefix, so no link is followed there.
  const QByteArray rootPrefix = rootName == "/" ? rootName : rootName + '/';
  std::set<std::pair<dev_t, ino_t>> visited;
  struct stat rootStat {};
  // The root's own device and inode start the visited set, so a second way back into the root is
  // not summed again.
  if (::stat(rootName.constData(), &rootStat) == 0) visited.insert({rootStat.st_dev, rootStat.st_ino});
  // An explicit stack: deep trees must not exhaust the worker's stack.
  std::vector<QByteArray> pending{rootName};
  // Aborted is checked for each folder and each entry; the counts gathered so far stay.
  while (!pending.empty() && !Aborted()) {
    const QByteArray folder = std::move(pending.back());
    pending.pop_back();
    DIR* dir = ::opendir(folder.constData());
    if (dir == nullptr) continue;
    while (dirent* entry = ::readdir(dir)) {
      if (Aborted()) break;
      const char* n = entry->d_name;
      // Skips "." and "..", which would loop back on the folder and its parent.
      if ((n[0] == '.' && n[1] == 0) || (n[0] == '.' && n[1] == '.' && n[2] == 0)) continue;
      // Under "/", the separator is already there, which keeps "//" out of the path.
      const QByteArray child = folder == "/" ? folder + n : folder + '/' + n;
      struct stat st {};
      if (::lstat(child.constData(), &st) != 0) continue;
      if (S_ISLNK(st.st_mode)) {
        if (!FFollowLinks) continue;
        char resolved[PATH_MAX];
        // realpath resolves the whole chain of links. The stat then replaces st, so the target's
        // kind and size are counted; a broken link is skipped.
        if (::realpath(child.constData(), resolved) == nullptr || ::stat(child.constData(), &st) != 0) continue;
        const QByteArray target(resolved);
        // A link into the tree being summed would count its target twice.
        if (target == rootName || target.startsWith(rootPrefix)) continue;
      }
      if (S_ISDIR(st.st_mode)) {
        // Folders are keyed by device and inode, which catches both link loops and bind mounts.
        if (!visited.insert({st.st_dev, st.st_ino}).second) continue;  // seen: a loop or a second way in
        ++FFolders;
        pending.push_back(child);
      } else {
        FSize += static_cast<uint64_t>(st.st_size);
        ++FFiles;
      }
    }
    ::closedir(dir);
  }
}

// --- check states ---

TCheckBoxWorkItem::TCheckBoxWorkItem(INavItemIdList idList, const void* groupTag, const void* itemTag,
                                     ICheckBoxViewer* viewer, QObject* viewerObject, TSelectionStateQuery query)
    : TBasicWorkItem(groupTag, itemTag),
      FIdList(std::move(idList)),
      FQuery(std::move(query)),
      FViewer(viewer),
      FViewerObject(viewerObject),
      FGuarded(viewerObject != nullptr) {}

void TCheckBoxWorkItem::PerformWork() {
  // While paused and told to stop, FState is left as it was.
  if (WaitWhilePaused()) return;
  try {
    // A missing query and a query that throws both end as ssDisabled.
    if (!FQuery) throw std::runtime_error("no selection list");
    FState = FQuery(FIdList ? FIdList->GetPath() : QString(), FSubItem);
  } catch (...) {
    FState = TNavSelectionState::ssDisabled;
  }
}

void TCheckBoxWorkItem::Abort() {
  TBasicWorkItem::Abort();
  FViewer = nullptr;
}

std::function<void()> TCheckBoxWorkItem::GetCompletionHandler() {
  return [this] {
    if (FViewer == nullptr || (FGuarded && FViewerObject.isNull())) return;
    // The viewer reads the state from the item itself.
    FViewer->CheckStateReady(*this);
  };
}

// --- delayed procedures ---

TDelayedProcedure::TDelayedProcedure(int delayMs, bool runOnWorker, std::function<void()> method, QObject* context)
    : FDelay(std::max(0, delayMs)),
      FMethod(std::move(method)),
      FRunOnWorker(runOnWorker),
      FContext(context),
      FGuarded(context != nullptr) {}

// Queues the item on pool, or on the global pool when pool is null. The returned pointer lets the
// caller abort it.
std::shared_ptr<TDelayedProcedure> TDelayedProcedure::Create(int delayMs, bool runOnWorker,
                                                             std::function<void()> method, QObject* context,
                                                             TWorkerThreadPool* pool) {
  auto item = std::make_shared<TDelayedProcedure>(delayMs, runOnWorker, std::move(method), context);
  (pool != nullptr ? *pool : GlobalThreadPool()).AddWorkItem(item);
  return item;
}

void TDelayedProcedure::PerformWork() {
  // Sleeps in steps of 50 ms, FDelay / 50 + 1 of them, then the rest. A delay of 120 sleeps 3 × 50
  // + 20 = 170 ms, and a delay of 0 sleeps 50 ms. If either call answers true, the method never
  // runs.
  for (int i = 0; i < FDelay / 50 + 1; ++i)
    if (SleepUnlessAborted(50) || WaitWhilePaused()) return;
  if (SleepUnlessAborted(FDelay % 50) || WaitWhilePaused()) return;
  if (!FMethod) return;
  if (FRunOnWorker) {
    FMethod();
    return;
  }
  // The context is checked where the call runs, on the user-interface thread.
  platform::PostToMainThread([method = FMethod, context = FContext, guarded = FGuarded] {
    if (guarded && context.isNull()) return;
    method();
  });
}

}  // namespace shell
