/*
 * Keeps a tree widget listing the objects of one folder, which an internal browser steps through.
 * SetPath, SetSpecialFolder, BrowseToIDList, BrowseParent and NavigateHistory move the browser,
 * ApplyPathChange records the move and tells the link and handler, and FillList clears the list
 * and enumerates the folder again. Icons, thumbnails and check states are requested per item from
 * the global thread pool, and that work is cancelled before an item is deleted. Change
 * notifications either edit a single item, refill at once, or restart a short timer whose expiry
 * merges the folder into the existing items. FFilling stops re-entry and keeps the notifier off
 * while a fill runs.
 */
#include "shell/nav_shell_list.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>

#include "platform/file_names.h"
#include "platform/prompter.h"
#include "shell/nav_selection_list.h"
#include "shell/thread_pool.h"

namespace shell {

namespace {

// Above this many items a refresh refills instead of merging.
constexpr int kMergeLimit = 500;
// Each notification restarts this single-shot timer, so a burst of changes closer together than
// this gives one RefreshList.
constexpr int kRefreshDelayMs = 300;

// What a details cell keeps of its typed value: numbers and dates; an invalid value for the
// others, which sort by the text they show. The texts are formatted for the locale ("1.500 KB",
// "30.11.23"), so they cannot be compared as they stand.
QVariant SortValue(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QDateTime:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
      return value;
    default:
      return {};
  }
}

}  // namespace

// Column 0 answers the folder role from a bit of FFlags; column c > 0 answers the value role from
// FValues[c - 1], e.g. column 3 reads slot 2, and a slot never set gives an invalid QVariant.
QVariant TNavShellListItem::data(int column, int role) const {
  if (role == TNavBaseShellListView::kFolderRole && column == 0) return (FFlags & kFlagFolder) != 0;
  if (role == TNavBaseShellListView::kValueRole && column > 0) {
    const size_t slot = static_cast<size_t>(column - 1);
    return slot < FValues.size() ? FValues[slot] : QVariant();
  }
  return TNavCheckableListItem::data(column, role);
}

// The value vector grows on demand: setting column 5 on an item holding 2 values resizes it to 5
// and leaves slots 2 and 3 invalid.
void TNavShellListItem::setData(int column, int role, const QVariant& value) {
  if (role == TNavBaseShellListView::kFolderRole && column == 0) {
    FFlags = value.toBool() ? (FFlags | kFlagFolder) : (FFlags & ~kFlagFolder);
  } else if (role == TNavBaseShellListView::kValueRole && column > 0) {
    const size_t slot = static_cast<size_t>(column - 1);
    if (slot >= FValues.size()) FValues.resize(slot + 1);
    FValues[slot] = value;
  } else {
    TNavCheckableListItem::setData(column, role, value);
  }
}

// Opened without following links and non-blocking, so a symbolic link fails to open and yields 0,
// and a FIFO does not hold the call up; any failed open yields 0.
unsigned NavFileSystemFlags(const QString& path) {
  const int fd =
      ::open(platform::FileNameToBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  int flags = 0;
  // Not every file system keeps these flags: the ioctl fails there and nothing is reported.
  const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  unsigned result = 0;
  if (known && (flags & FS_COMPR_FL)) result |= kNavFlagCompressed;
  if (known && (flags & FS_ENCRYPT_FL)) result |= kNavFlagEncrypted;
  return result;
}

// Compression is tested first, so an entry both compressed and encrypted with both options on is
// blue; an invalid colour means the default text colour stays.
QColor NavFileSystemFlagColor(unsigned flags, bool colorCompressed, bool colorEncrypted) {
  if (colorCompressed && (flags & kNavFlagCompressed)) return QColor(0x00, 0x00, 0xFF);
  if (colorEncrypted && (flags & kNavFlagEncrypted)) return QColor(0x00, 0x80, 0x00);
  return {};
}

// The list starts on the volumes, with the browser's own error messages off and the notifier
// watching only the listed folder, not its subfolders.
TNavShellList::TNavShellList(QWidget* parent) : TNavBaseShellListView(parent) {
  FBrowser.SetShowErrorMessages(false);
  FBrowser.SetSpecialFolder(TNavShellFolder::SF_DRIVES);
  using E = TNotificationEvent;
  TNotificationEvents filter = 0;
  // Each wanted event is turned into its bit and or-ed into the notifier's filter.
  for (E e : {E::neFileChange, E::neFileCreate, E::neFileDelete, E::neFileRename, E::neDriveAdd,
              E::neDriveRemove, E::neShellDriveAdd, E::neMediaInsert, E::neMediaRemove, E::neFolderCreate,
              E::neFolderDelete, E::neFolderRename, E::neFolderUpdate, E::neNetShare})
    filter |= NotificationBit(e);
  FNotifier.SetEventFilter(filter);
  FNotifier.SetRecursive(false);
  FNotifier.InternalHandler = [this](TNavShellChangeNotifier&, E event, const INavItemIdList& a,
                                     const INavItemIdList& b) { HandleShellChange(event, a, b); };
  FRefreshTimer.setSingleShot(true);
  FRefreshTimer.setInterval(kRefreshDelayMs);
  connect(&FRefreshTimer, &QTimer::timeout, this, [this] { RefreshTimerFired(); });
  // Activation (double-click or Enter) runs OnDblClick when it is set, in place of opening the
  // item.
  connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    if (OnDblClick)
      OnDblClick(*this);
    else
      OpenItem(item);
  });
  // A single non-parent selection locates the browser on that item and broadcasts its folder and
  // absolute list; an empty selection broadcasts nulls; a selection of several items broadcasts
  // nothing. Skipped while filling, so clear and RestoreSelection send nothing.
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (FFilling || FShellLink.isNull()) return;
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.size() == 1 && !IsParentFolderItem(selected.first())) {
      try {
        FBrowser.LocateObject(ItemName(selected.first()));
      } catch (const EShellBrowserError&) {
        // The browser is left where it was and nothing is broadcast.
        return;  // gone from disk; the next refresh removes it
      }
      FShellLink->BroadcastItemChanged(this, FBrowser.GetFolderIDList(), FBrowser.GetAbsoluteObjectIDList());
    } else if (selected.isEmpty()) {
      FShellLink->BroadcastItemChanged(this, nullptr, nullptr);
    }
  });
}

// FDestroying is set first so SetPath, FillList and HandleShellChange return early; pending work
// is cancelled and the notifier stopped before the link is told to forget the list.
TNavShellList::~TNavShellList() {
  FDestroying = true;
  CancelWork();
  FNotifier.SetEnabled(false);
  if (!FShellLink.isNull()) FShellLink->UnregisterControl(this);
}

void TNavShellList::SetPath(const QString& path) {
  if (FDestroying) return;
  // The same folder is listed again only when the list holds one item or none.
  if (SamePath(path, FBrowser.Folder()) && topLevelItemCount() > 1) return;
  // The widths of the folder being left are saved before the browser moves on.
  SaveColumnWidths();
  try {
    FBrowser.SetFolder(path);
  } catch (const EShellBrowserError& error) {
    // On failure the list keeps its folder and items; the message needs the browser's flag, which
    // the constructor clears.
    if (FBrowser.ShowErrorMessages())
      platform::Prompter().Message(this, platform::TPromptIcon::Error, QStringLiteral("Error"),
                                   QString::fromStdString(error.what()));
    return;
  }
  ApplyPathChange();
  FillList();
}

// The browser reports SF_DRIVES even after moving into a real folder; a non-empty Folder() is
// reported as SF_FILESYSTEMFOLDER.
TNavShellFolder TNavShellList::SpecialFolder() const {
  const TNavShellFolder folder = FBrowser.SpecialFolder();
  if (folder == TNavShellFolder::SF_DRIVES && !FBrowser.Folder().isEmpty())
    return TNavShellFolder::SF_FILESYSTEMFOLDER;
  return folder;
}

void TNavShellList::SetSpecialFolder(TNavShellFolder folder) {
  SaveColumnWidths();
  // SF_FILESYSTEMFOLDER leaves the browser where it is, so the list is only announced and filled
  // again.
  if (folder != TNavShellFolder::SF_FILESYSTEMFOLDER) FBrowser.SetSpecialFolder(folder);
  ApplyPathChange();
  FillList();
}

void TNavShellList::SetFilter(const QString& filter) {
  if (filter == FBrowser.Filter()) return;
  FBrowser.SetFilter(filter);
  FillList();
}

void TNavShellList::SetFileSystemOnly(bool value) {
  FBrowser.SetFileSystemOnly(value);
  FillList();
}

void TNavShellList::SetShowFolders(bool value) {
  if (value == FShowFolders) return;
  FShowFolders = value;
  FillList();
}

void TNavShellList::SetShowFiles(bool value) {
  if (value == FShowFiles) return;
  FShowFiles = value;
  FillList();
}

void TNavShellList::SetShowHidden(bool value) {
  if (value == FShowHidden) return;
  FShowHidden = value;
  FillList();
}

void TNavShellList::SetShowParentFolder(bool value) {
  if (value == FShowParentFolder) return;
  FShowParentFolder = value;
  FillList();
}

void TNavShellList::SetAutomaticRefresh(bool value) {
  FAutomaticRefresh = value;
  if (!value) FRefreshTimer.stop();
  // The notifier runs only while no fill is going on and a folder is set; FillList's end switches
  // it on again by the same rule.
  FNotifier.SetEnabled(value && !FFilling && !NavIsEmpty(FBrowser.GetFolderIDList()));
}

void TNavShellList::ApplyPathChange() {
  clearSelection();
  // A history step must not push itself onto the history it came from.
  if (!FNavigatingHistory) FHistory.Add(FBrowser.GetFolderIDList());
  // Each kind of folder keeps the column it was sorted by; the order starts ascending.
  FSortColumn = FSortColumnOf[static_cast<size_t>(FolderSlot())];
  FSortDescending = false;
  if (!FShellLink.isNull()) FShellLink->BroadcastPathChanged(this, FBrowser.GetFolderIDList());
  if (OnPathChanged) OnPathChanged(*this);
}

// The table keeps, per shell column, -3 for a hidden column and otherwise a width. The first time
// a kind of folder is shown, columns with a default width above 0 are shown and stored as 0, e.g.
// defaults {200, 0, 80} give the table {0, -3, 0} and add columns 0 and 2; later, the stored width
// is used.
void TNavShellList::CreateColumns() {
  const int slot = FolderSlot();
  auto& table = FColumnTable[static_cast<size_t>(slot)];
  const bool useDefaults = !FColumnsSetUp[static_cast<size_t>(slot)];
  ResetColumns(false);
  for (int i = 0; i < FBrowser.ColumnCount() && i < kColumnSlots; ++i) {
    Qt::Alignment alignment;
    const int defaultWidth = FBrowser.GetColumnWidth(i, alignment);
    bool shown;
    int width;
    if (useDefaults) {
      shown = defaultWidth > 0;
      width = defaultWidth;
      table[static_cast<size_t>(i)] = shown ? 0 : -3;
    } else {
      shown = table[static_cast<size_t>(i)] != -3;
      width = std::max(table[static_cast<size_t>(i)], 0);
    }
    if (!shown) continue;
    // Outside the details view only the first shown column is created.
    if (!FDetails && CreatedColumnCount() > 0) continue;
    AddColumn(i, width);
  }
  FColumnsSetUp[static_cast<size_t>(slot)] = true;
  ShowViewStyle(FViewStyle, FThumbnails);  // the new columns shown or hidden as the style wants
  if (OnCreateColumns) OnCreateColumns(*this);
  AutoSize();
}

// Matches by the item's relative list, with equal count and compare; the parent entry and items
// without a list never match.
QTreeWidgetItem* TNavShellList::FindItemByIDList(const INavItemIdList& relative) const {
  if (NavIsEmpty(relative)) return nullptr;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    auto* item = dynamic_cast<TNavCheckableListItem*>(topLevelItem(i));
    if (item == nullptr || IsParentFolderItem(item)) continue;
    const INavItemIdList own = item->RelativeIDList();
    if (!NavIsEmpty(own) && own->GetCount() == relative->GetCount() && own->Compare(relative) == 0) return item;
  }
  return nullptr;
}

// Renaming needs the base view's consent, the item still found by the browser, and the shell's
// permission for that object.
bool TNavShellList::CanEdit(QTreeWidgetItem* item) {
  if (!TNavBaseShellListView::CanEdit(item)) return false;
  try {
    FBrowser.LocateObject(ItemName(item));
  } catch (const EShellBrowserError&) {
    return false;
  }
  return FBrowser.CanRename();
}

// Judges the browser's current object, so the caller must have positioned it first, as the
// enumeration in FillList and RefreshList does.
bool TNavShellList::PassesShowFilter() const {
  if (!FShowFiles && !FBrowser.IsFolder()) return false;
  if (!FShowHidden && FBrowser.IsHidden()) return false;
  // The network neighbourhood here: the shares mounted over the network.
  const QString path = FBrowser.GetObjectPath();
  // Hides the roots of remote mounts when ShowNethood is off.
  if (!FShowNethood && !path.isEmpty() && TMounts::IsMountRoot(path) && TMounts::IsRemote(path)) return false;
  if (FShowRecycleBin) return true;
  const INavItemIdList object = FBrowser.GetAbsoluteObjectIDList();
  if (!NavIsEmpty(object) && object->IsSpecialFolder(TNavShellFolder::SF_BITBUCKET)) return false;
  // The trash folders of the volumes (".Trash-1000", ".Trash").
  return !(FBrowser.IsHidden() &&
           FBrowser.GetObjectName().startsWith(QLatin1String(".Trash"), Qt::CaseInsensitive));
}

// Items are used as TNavShellListItem through static casts, so any other class from
// OnCreateItemClass is deleted and reported by an exception.
QTreeWidgetItem* TNavShellList::CreateItem() {
  QTreeWidgetItem* item = OnCreateItemClass ? OnCreateItemClass() : new TNavShellListItem;
  if (dynamic_cast<TNavShellListItem*>(item) == nullptr) {
    delete item;
    throw EInvalidArgument(
        "Internal Error: TNavShellList.OnCreateNodeClass.ItemClass must inherit from TNavShellListItem.");
  }
  return item;
}

// Builds an item for the object the enumeration is on. It returns null for an empty caption, for a
// folder while folders are hidden, for an object the filter rejects, or when OnAddItem refuses it,
// and the unique_ptr frees a refused item.
QTreeWidgetItem* TNavShellList::AddItemForObject() {
  const QString caption = FBrowser.GetObjectDisplayName(true);
  if (caption.isEmpty()) return nullptr;
  const bool folder = FBrowser.IsFolder();
  if (!(FShowFolders || !folder) || !PassesShowFilter()) return nullptr;
  std::unique_ptr<QTreeWidgetItem> item(CreateItem());
  auto* shellItem = static_cast<TNavShellListItem*>(item.get());
  shellItem->SetRelativeIDList(FBrowser.GetObjectIDList());
  shellItem->SetAbsoluteIDList(FBrowser.GetAbsoluteObjectIDList());
  item->setText(0, caption);
  item->setData(0, kNameRole, FBrowser.GetObjectName());
  item->setData(0, kFolderRole, folder);
  FillItemDetails(item.get());
  if (OnAddItem) {
    bool canAdd = true;
    OnAddItem(item.get(), canAdd);
    if (!canAdd) return nullptr;
    // A caption rewritten by the handler is flagged on the item.
    if (item->text(0) != caption)
      shellItem->SetFlags(shellItem->Flags() | TNavShellListItem::kFlagCaptionChanged);
  }
  // Only an accepted item is given to the tree, then coloured and sent for its image and check
  // state.
  auto* added = static_cast<TNavShellListItem*>(item.release());
  addTopLevelItem(added);
  ApplyColors(added);
  RequestItemImage(added);
  if (FCheckboxes) RequestCheckState(added);
  return added;
}

// Reads each column's details from the browser's current object, so the browser must already be
// located on this item. The shell column of a view column is kept in the header's data, and
// GetColumnWidth is called here only for the alignment.
void TNavShellList::FillItemDetails(QTreeWidgetItem* item) {
  if (!FDetails || IsParentFolderItem(item)) return;
  for (int c = 1; c < columnCount(); ++c) {
    QString text;
    QVariant value;
    const int shellColumn = headerItem()->data(c, kShellColumnRole).toInt();
    FBrowser.GetDetailsOf(shellColumn, false, text, &value);
    item->setText(c, text);
    item->setData(c, kValueRole, SortValue(value));
    Qt::Alignment alignment;
    FBrowser.GetColumnWidth(shellColumn, alignment);
    item->setTextAlignment(c, alignment | Qt::AlignVCenter);
  }
}

// The parent entry and folders get the folder icon at once; the parent entry goes no further
// unless thumbnails are shown.
void TNavShellList::LoadItemImage(QTreeWidgetItem* item) {
  if (IsParentFolderItem(item) || item->data(0, kFolderRole).toBool()) {
    item->setIcon(0, FImages.Icon(TNavSystemImageList::GetFolderIconIndex()));
    if (IsParentFolderItem(item) && !ThumbnailsShown()) return;
  } else {
    // The extension's icon at once; the file's own when the pool has looked at it.
    item->setIcon(0, FImages.Icon(TNavSystemImageList::GetIconIndexForName(ItemName(item), false, false)));
  }
  const QString path = FBrowser.Folder() + ItemName(item);
  if (ThumbnailsShown() && !FBrowser.Folder().isEmpty()) {
    // The icon framed at the thumbnail size until the picture comes.
    const int index = item->data(0, kFolderRole).toBool()
                          ? TNavSystemImageList::GetFolderIconIndex()
                          : TNavSystemImageList::GetIconIndexForName(ItemName(item), true, false);
    TNavSystemImageList large;
    large.SetSize(TNavImageListSize::si_extralarge);
    const QColor base = palette().color(QPalette::Base);
    // Packs the colour as 0x00BBGGRR, e.g. a base of (0x10, 0x20, 0x30) becomes 0x302010.
    const TColor background = static_cast<TColor>(base.red() | (base.green() << 8) | (base.blue() << 16));
    // Pictures in device pixels: FitThumbnail shows them at the screen's pixel ratio.
    const qreal ratio = std::max<qreal>(1, devicePixelRatioF());
    QImage provisional = FitThumbnail(TNavSystemImageList::GetIconBitmap(
        large, index, background, clNone, FThumbnailWidth, FThumbnailHeight, ratio));
    if (OnThumbnailUpdated) OnThumbnailUpdated(*this, item, provisional);
    item->setIcon(0, QIcon(QPixmap::fromImage(provisional)));
    // Only files get a real thumbnail, sized in device pixels: 96 × 96 at a ratio of 1.5 asks for
    // 144 × 144.
    if (!item->data(0, kFolderRole).toBool() && !IsParentFolderItem(item))
      GlobalThreadPool().AddWorkItem(
          std::make_shared<TThumbnailWorkItem>(TNavItemIdList::CreateFromAnyPath(path), background, false,
                                               this, item, 0, this, this, qRound(FThumbnailHeight * ratio),
                                               qRound(FThumbnailWidth * ratio)));
    return;
  }
  if (IsParentFolderItem(item)) return;
  // In a folder without a path the icon is the one the browser gives for its current object.
  if (FBrowser.Folder().isEmpty()) {
    item->setIcon(0, FImages.Icon(FBrowser.GetIconIndex()));
    return;
  }
  // The extension's icon is already set, so the pool looks up the file's own icon only when icons
  // are not by extension; overlays are asked for separately, and with neither no work is queued.
  unsigned kinds = FIconsByExtension ? 0u : static_cast<unsigned>(TIconWorkItem::Normal);
  if (FShowOverlayIcons) kinds |= TIconWorkItem::Overlay;
  if (kinds != 0)
    GlobalThreadPool().AddWorkItem(std::make_shared<TIconWorkItem>(path, this, item, this, this, kinds));
}

// Waits until the first show when NoFillOnStartup is set. The selection is saved by name, so it
// survives the clear, which deletes the items.
void TNavShellList::FillList() {
  if (FFilling || FDestroying) return;
  if (FNoFillOnStartup && !FShownOnce) return;
  FFilling = true;
  // Whatever a handler throws, the list is left idle and watching again.
  struct TFillEnd {
    TNavShellList* List;
    ~TFillEnd() {
      List->FFilling = false;
      List->FNotifier.SetEnabled(List->FAutomaticRefresh && List->FBrowser.IsValidObject(true));
    }
  } fillEnd{this};
  FNotifier.SetEnabled(false);
  FRefreshTimer.stop();
  CancelWork();
  if (OnBeforeFullRefresh) OnBeforeFullRefresh(*this);
  const QStringList saved = SelectedNames();
  // clear() deletes the item being edited.
  FEditing = nullptr;
  clear();
  // A folder the browser cannot list leaves the list empty and unwatched.
  if (FBrowser.IsValidObject(true)) {
    CreateColumns();
    FBrowser.ResetEnumeration();
    while (FBrowser.Next()) AddItemForObject();
    const INavItemIdList folder = FBrowser.GetFolderIDList();
    // The ".." entry appears only below the root and only when the link allows going up; for a
    // folder three levels deep its list is the ancestor of two levels.
    if (FShowParentFolder && (FShellLink.isNull() || FShellLink->AllowGoingUp()) && folder->GetCount() > 0) {
      auto* up = new TNavShellListItem;
      up->SetAbsoluteIDList(folder->GetAncestor(folder->GetCount() - 1));
      up->setText(0, QStringLiteral(" .. "));
      up->setData(0, kParentRole, true);
      up->setData(0, kFolderRole, true);
      addTopLevelItem(up);
      if (FCheckboxes) up->SetCheckState(TNavSelectionState::ssDisabled);
      RequestItemImage(up);
    }
    // Sorted once, after every item including the parent entry has been added.
    SortItems();
    RestoreSelection(saved);
    if (OnPopulated) OnPopulated(*this);
    if (FAutomaticRefresh) FNotifier.WatchIDList(folder);
  }
}

// Merges the folder into the existing items, except that lists of more than kMergeLimit items are
// filled again. Items not met again during the enumeration are deleted, and new objects are added;
// the parent entry is marked seen, so it always stays.
void TNavShellList::RefreshList() {
  if (FFilling || FDestroying) return;
  if (topLevelItemCount() > kMergeLimit) {
    FillList();
    return;
  }
  // Every item not seen again in the folder goes; the parent entry always stays.
  QHash<QString, TNavShellListItem*> byName;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    auto* item = static_cast<TNavShellListItem*>(topLevelItem(i));
    item->SetSeen(IsParentFolderItem(item));
    if (!item->Seen()) byName.insert(ItemName(item), item);
  }
  bool added = false;
  FBrowser.ResetEnumeration();
  while (FBrowser.Next()) {
    const QString name = FBrowser.GetObjectName();
    if (TNavShellListItem* item = byName.value(name)) {
      item->SetSeen(true);
      // Volume captions can change, for example when a medium is inserted, so they are written
      // again.
      if (FBrowser.SpecialFolder() == TNavShellFolder::SF_DRIVES)
        item->setText(0, FBrowser.GetObjectDisplayName(true));
      continue;
    }
    // An item added earlier in this same pass is not added a second time.
    if (FindItemByName(name) == nullptr) {
      if (auto* item = static_cast<TNavShellListItem*>(AddItemForObject())) {
        item->SetSeen(true);
        added = true;
      }
    }
  }
  for (TNavShellListItem* item : byName) {
    if (item->Seen()) continue;
    // FEditing must not go on pointing at a deleted item.
    if (item == FEditing) FEditing = nullptr;
    // Pool work for the item is cancelled before the item is deleted.
    GlobalThreadPool().CancelWorkItems(item, this);
    delete item;
  }
  if (added) SortItems();
  ApplyPendingSelection();
}

QTreeWidgetItem* TNavShellList::FindItemByName(const QString& name) const {
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (!IsParentFolderItem(topLevelItem(i)) && ItemName(topLevelItem(i)) == name) return topLevelItem(i);
  return nullptr;
}

QStringList TNavShellList::SelectedNames() const {
  QStringList names;
  for (QTreeWidgetItem* item : selectedItems())
    if (!IsParentFolderItem(item)) names << ItemName(item);
  return names;
}

// Walks the names from last to first, so first ends on the item of the earliest saved name, which
// becomes current without changing the selection.
void TNavShellList::RestoreSelection(const QStringList& names) {
  QTreeWidgetItem* first = nullptr;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (QTreeWidgetItem* item = FindItemByName(*it)) {
      item->setSelected(true);
      first = item;
    }
  }
  if (first != nullptr) {
    setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
    scrollToItem(first);
  }
}

// Folder() ends with a separator, so "/data/" and "b" give "/data/b"; in a folder without a path
// the bare name is returned.
QString TNavShellList::GetItemPath(int index) const {
  const QTreeWidgetItem* item = topLevelItem(index);
  if (item == nullptr) return {};
  if (IsParentFolderItem(item)) return NavParentFolder(FBrowser.Folder());
  const QString folder = FBrowser.Folder();
  return folder.isEmpty() ? ItemName(item) : folder + ItemName(item);
}

// Moving to the folder already shown does nothing; a folder the browser refuses leaves the list
// empty.
void TNavShellList::BrowseToIDList(const INavItemIdList& folder) {
  if (!NavIsEmpty(folder) && !NavIsEmpty(FBrowser.GetFolderIDList()) &&
      folder->IsEqual(FBrowser.GetFolderIDList()))
    return;
  try {
    SaveColumnWidths();
    FBrowser.SetFolderIDList(folder);
    clearSelection();
    ApplyPathChange();
    FillList();
  } catch (const EShellBrowserError&) {
    clear();
  }
}

// The item is found by the name of the last element of its list.
void TNavShellList::BrowseToIDListAndSelect(const INavItemIdList& folder, const INavItemIdList& item) {
  BrowseToIDList(folder);
  clearSelection();
  if (NavIsEmpty(item) || item->GetCount() == 0) return;
  const QString name = item->GetIdList().back().Name;
  if (QTreeWidgetItem* found = FindItemByName(name)) {
    found->setSelected(true);
    setCurrentItem(found, 0, QItemSelectionModel::NoUpdate);
    scrollToItem(found);
    setFocus();
  }
}

// Returns false at the root or when the link forbids going up. SelectFolderAsObject makes the
// folder being left the current object, so its name is read before the fill and that item is
// selected afterwards.
bool TNavShellList::BrowseParent() {
  const INavItemIdList folder = FBrowser.GetFolderIDList();
  if (NavIsEmpty(folder) || folder->GetCount() == 0) return false;
  if (!FShellLink.isNull() && !FShellLink->AllowGoingUp()) return false;
  SaveColumnWidths();
  FBrowser.SelectFolderAsObject();
  const QString left = FBrowser.GetObjectName();
  ApplyPathChange();
  FillList();
  if (QTreeWidgetItem* item = FindItemByName(left)) {
    clearSelection();
    item->setSelected(true);
    setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    scrollToItem(item);
  }
  return true;
}

// A negative step goes back and a positive one forward; the flag keeps ApplyPathChange from
// recording the step.
void TNavShellList::NavigateHistory(int step) {
  if (!FHistory.CanGo(step)) return;
  if (step < 0)
    FHistory.Back(-step);
  else
    FHistory.Forward(step);
  FNavigatingHistory = true;
  BrowseToIDList(FHistory.Current());
  FNavigatingHistory = false;
}

// The parent entry goes up, a folder is entered, and a file runs its default command; an item the
// browser no longer finds is ignored.
void TNavShellList::OpenItem(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  if (IsParentFolderItem(item)) {
    BrowseParent();
    return;
  }
  try {
    FBrowser.LocateObject(ItemName(item));
  } catch (const EShellBrowserError&) {
    return;
  }
  if (FBrowser.IsFolder()) {
    BrowseToIDList(FBrowser.GetAbsoluteObjectIDList());
    return;
  }
  FBrowser.ExecuteCommand(QStringLiteral("default"));
}

// inFolder holds when the changed path's parent plus '/' equals the listed folder, e.g.
// "/data/a.txt" with "/data/". Removed volumes and shares refill at once, deletions inside the
// folder drop the single item, and changed files get their details and image again. Everything
// else starts the timer.
void TNavShellList::HandleShellChange(TNotificationEvent event, const INavItemIdList& item1,
                                      const INavItemIdList&) {
  if (FDestroying) return;
  using E = TNotificationEvent;
  const QString path = NavIsEmpty(item1) ? QString() : item1->GetPath();
  const QString folder = FBrowser.Folder();
  const bool inFolder =
      !folder.isEmpty() && !path.isEmpty() && NavParentFolder(path) + QLatin1Char('/') == folder;
  switch (event) {
    case E::neDriveRemove:
    case E::neMediaRemove:
    case E::neNetShare:
      FRefreshTimer.stop();
      FillList();
      return;
    case E::neFileDelete:
    case E::neFolderDelete:
      if (inFolder) {
        if (QTreeWidgetItem* item = FindItemByName(QFileInfo(path).fileName())) {
          GlobalThreadPool().CancelWorkItems(item, this);
          delete item;
        }
        return;
      }
      break;
    case E::neFolderUpdate:
      // Updates of any folder other than the listed one are ignored.
      if (!SamePath(path, folder)) return;
      break;
    case E::neFileChange:
      if (inFolder) {
        if (QTreeWidgetItem* item = FindItemByName(QFileInfo(path).fileName())) {
          try {
            FBrowser.LocateObject(ItemName(item));
          } catch (const EShellBrowserError&) {
            // The file cannot be located, so the delayed refresh deals with it.
            break;
          }
          FillItemDetails(item);
          LoadItemImage(item);
          return;
        }
      }
      break;
    default:
      break;
  }
  FRefreshTimer.start();  // a burst of changes gives one refresh
}

// When the listed folder has vanished and no link drives the list, the list falls back to the
// volumes; otherwise the contents are merged.
void TNavShellList::RefreshTimerFired() {
  const QString folder = FBrowser.Folder();
  if (!folder.isEmpty() && !PathExists(folder) && FShellLink.isNull()) {
    // The folder went away: show the volumes instead.
    SetSpecialFolder(TNavShellFolder::SF_DRIVES);
    return;
  }
  RefreshList();
}

void TNavShellList::LinkedPathChanged(const INavItemIdList& folder) { BrowseToIDList(folder); }

void TNavShellList::LinkedItemChanged(const INavItemIdList&, const INavItemIdList&) {}

// Kind 0 refills, kind 1 schedules a merge, and kind 2 re-reads every check state unless the list
// is toggling one itself.
void TNavShellList::LinkedNotify(int kind, const INavItemIdList&) {
  if (kind == 0) {
    FillList();
  } else if (kind == 1) {
    FRefreshTimer.start();
  } else if (kind == 2 && FCheckboxes && !FToggling) {
    // Ticks elsewhere may change any item here (a folder's content, a collapsed entry).
    for (int i = 0; i < topLevelItemCount(); ++i)
      RequestCheckState(static_cast<TNavCheckableListItem*>(topLevelItem(i)));
  }
}

// --- display switches ---

void TNavShellList::SetOption(bool& option, bool value) {
  // Shared by the display switches: only a real change refills.
  if (option == value) return;
  option = value;
  FillList();
}

void TNavShellList::SetShowNethood(bool value) { SetOption(FShowNethood, value); }
void TNavShellList::SetShowRecycleBin(bool value) { SetOption(FShowRecycleBin, value); }
void TNavShellList::SetColorCompressed(bool value) { SetOption(FColorCompressed, value); }
void TNavShellList::SetColorEncrypted(bool value) { SetOption(FColorEncrypted, value); }

// Re-reads the flags from disk and replaces only the compressed and encrypted bits, keeping the
// item's other flags.
void TNavShellList::ApplyColors(TNavShellListItem* item) const {
  if (!FColorCompressed && !FColorEncrypted) return;
  const unsigned flags = NavFileSystemFlags(FBrowser.Folder() + ItemName(item));
  quint8 bits = item->Flags() & ~(TNavShellListItem::kFlagCompressed | TNavShellListItem::kFlagEncrypted);
  if (flags & kNavFlagCompressed) bits |= TNavShellListItem::kFlagCompressed;
  if (flags & kNavFlagEncrypted) bits |= TNavShellListItem::kFlagEncrypted;
  item->SetFlags(bits);
  const QColor color = NavFileSystemFlagColor(flags, FColorCompressed, FColorEncrypted);
  if (color.isValid()) item->SetTextColor(color);
}

// FShownOnce also releases FillList under NoFillOnStartup; the background is laid out once the
// viewports have their size.
void TNavShellList::showEvent(QShowEvent* event) {
  const bool first = !FShownOnce;
  FShownOnce = true;
  TNavBaseShellListView::showEvent(event);
  if (first) BackgroundImageChanged();
}

// --- hints ---

QString TNavShellList::InfoTipOf(QTreeWidgetItem* item) const {
  if (IsParentFolderItem(item)) return QDir::toNativeSeparators(NavParentFolder(FBrowser.Folder()));
  // A copy is located on the item, so the list's own browser keeps its current object.
  auto probe = TShellBrowser::CreateCopy(FBrowser);  // in the list's folder
  try {
    probe->LocateObject(ItemName(item));
  } catch (const EShellBrowserError&) {
    return {};
  }
  return probe->GetInfoTip(false);
}

// --- background picture ---

void TNavShellList::SetBackgroundImage(const QImage& image) {
  FBackgroundImage = image;
  BackgroundImageChanged();
}

void TNavShellList::SetBackgroundImageStyle(TNavBackgroundImageStyle style) {
  FBackgroundImageStyle = style;
  BackgroundImageChanged();
}

// Sets the picture as the Base brush of both the list's and the grid's viewport. Tiled uses it as
// a pattern; the other styles paint it once onto a canvas of the viewport's size, at the top left
// or the bottom right (400 × 300 with a 100 × 50 picture puts it at 300, 250). Without a picture
// the plain palette is set.
void TNavShellList::BackgroundImageChanged() {
  for (QWidget* shown : {viewport(), GridView()->viewport()}) {
    QPalette colours = palette();
    if (FBackgroundImage.width() > 0) {
      const QPixmap picture = QPixmap::fromImage(FBackgroundImage);
      if (FBackgroundImageStyle == TNavBackgroundImageStyle::bisTiled) {
        colours.setBrush(QPalette::Base, QBrush(picture));
      } else {
        // One picture in a corner of the visible area: painted onto a canvas of the area's size.
        QPixmap canvas(shown->size().expandedTo(QSize(1, 1)));
        canvas.fill(palette().color(QPalette::Base));
        QPainter painter(&canvas);
        const QPoint at = FBackgroundImageStyle == TNavBackgroundImageStyle::bisLeftTop
                              ? QPoint(0, 0)
                              : QPoint(canvas.width() - picture.width(), canvas.height() - picture.height());
        painter.drawPixmap(at, picture);
        painter.end();
        colours.setBrush(QPalette::Base, QBrush(canvas));
      }
    }
    shown->setPalette(colours);
    shown->setAutoFillBackground(true);
    shown->update();
  }
}

// A canvas picture is sized to the viewport, so it is rebuilt after each resize; a tiled one needs
// no rebuild.
void TNavShellList::resizeEvent(QResizeEvent* event) {
  TNavBaseShellListView::resizeEvent(event);
  if (FBackgroundImage.width() > 0 && FBackgroundImageStyle != TNavBackgroundImageStyle::bisTiled)
    BackgroundImageChanged();
}

}  // namespace shell
