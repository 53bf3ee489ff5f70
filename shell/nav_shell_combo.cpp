/*
 * An editable combo box that lists shell places as a tree: the desktop at indent 0, the folders it
 * holds at 1, and the children of Computer at 2 beneath it, plus temporary entries for the
 * ancestors of a selected folder that is not listed. FItems holds one item per row at the same
 * index, and every insert and removal changes both together. FBrowser enumerates the places, the
 * global thread pool fetches icons that come back through IconReady matched by item address, and a
 * change notifier refills the tree when volumes or media come and go. Choosing an entry, typing a
 * path or a change from a linked control all end in SelectIDList and then Select, which fires
 * OnSelect and tells the TNavShellLink unless FFollowing marks the change as coming from it.
 */
#include "shell/nav_shell_combo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyledItemDelegate>

#include "platform/file_names.h"
#include "shell/mounts.h"
#include "shell/nav_shell_list.h"
#include "shell/nav_system_image_list.h"
#include "shell/path_completion.h"
#include "shell/shell_data.h"

namespace shell {

namespace {

// Model role holding each row's indent level, read by the delegate and by DrawItem.
constexpr int kIndentRole = Qt::UserRole + 1;
// A combo narrower than this gets a drop-down at least this many pixels wide.
constexpr int kMinimumDropDownWidth = 250;
constexpr int kDropDownCount = 24;

/// Draws the drop-down's entries indented by their level: 2 pixels plus 8 per level.
/// On a ground of the combo's own colour the combo draws them itself (DrawItem).
class TIndentDelegate : public QStyledItemDelegate {
 public:
  explicit TIndentDelegate(TNavShellCombo* combo) : QStyledItemDelegate(combo), FCombo(combo) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (FCombo->palette().color(QPalette::Base) != QApplication::palette(FCombo).color(QPalette::Base)) {
      FCombo->DrawItem(*painter, index.row(), option.rect, option.state);
      return;
    }
    QStyleOptionViewItem shifted(option);
    // Level 2 starts 18 pixels in: 2 plus 8 per level.
    shifted.rect.setLeft(option.rect.left() + 2 + 8 * index.data(kIndentRole).toInt());
    // The rows are as high as the combo's icons (sizeHint): the view's own icon size, which is
    // larger, would draw each icon over its neighbours.
    shifted.decorationSize = FCombo->iconSize();
    QStyledItemDelegate::paint(painter, shifted, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The width grows by the same indent, so an indented caption is not clipped.
    size.rwidth() += 2 + 8 * index.data(kIndentRole).toInt();
    size.setHeight(FCombo->GetItemHeight());
    return size;
  }

 private:
  TNavShellCombo* FCombo;
};

bool IsVolume(const INavItemIdList& list) {
  // A null or empty id list is not a volume; otherwise the kind of its last segment decides.
  return list && !list->GetIdList().empty() && list->GetIdList().back().Kind == TNavSegmentKind::Volume;
}

}  // namespace

// An entry without an id list uses its caption as its path.
QString TNavComboItem::Path(const QString& caption) const { return IdList ? IdList->GetPath() : caption; }

TNavShellCombo::TNavShellCombo(QWidget* parent) : QComboBox(parent), FBrowser(this), FNotifier(this) {
  // The combo reports its own errors; its browser stays quiet.
  FBrowser.SetShowErrorMessages(false);
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setMaxVisibleItems(kDropDownCount);
  setItemDelegate(new TIndentDelegate(this));
  // Volumes coming and going refill the tree; nothing else is watched.
  FNotifier.SetRecursive(false);
  FNotifier.SetEventFilter(NotificationBit(TNotificationEvent::neDriveAdd) |
                           NotificationBit(TNotificationEvent::neDriveRemove) |
                           NotificationBit(TNotificationEvent::neShellDriveAdd) |
                           NotificationBit(TNotificationEvent::neMediaInsert) |
                           NotificationBit(TNotificationEvent::neMediaRemove));
  FNotifier.AddPath(QString());
  // Every watched event rebuilds the whole list; the event and the paths it carries are not looked
  // at.
  FNotifier.OnChange = [this](TNavShellChangeNotifier&, TNotificationEvent, const QString&, const QString&) {
    Refill();
  };
  FNotifier.SetEnabled(true);
  // Choosing from the list goes through EntryChosen; typing only reaches Change.
  connect(this, qOverload<int>(&QComboBox::activated), this, &TNavShellCombo::EntryChosen);
  connect(this, &QComboBox::editTextChanged, this, [this] { Change(); });
  SetUpEditField();
  SetUseSystemFont(true);
  // The tree is listed when the combo is first shown, or when a folder is set before that.
}

TNavShellCombo::~TNavShellCombo() {
  // Unregistered so the link no longer calls into it, and its icon jobs are cancelled so none
  // reports to a destroyed combo.
  if (FShellLink) FShellLink->UnregisterControl(this);
  GlobalThreadPool().CancelWorkItems(nullptr, this);
}

void TNavShellCombo::SetShellLink(TNavShellLink* link) {
  // Setting the same link again does nothing; the old link is unregistered before the new one
  // registers.
  if (FShellLink == link) return;
  if (FShellLink) FShellLink->UnregisterControl(this);
  FShellLink = link;
  if (link) link->RegisterControl(this);
}

void TNavShellCombo::LinkedPathChanged(const INavItemIdList& folder) {
  // While FFollowing is set, Select does not broadcast, so a change that came from the link is not
  // sent back to it.
  FFollowing = true;
  SelectIDList(folder);
  FFollowing = false;
}

void TNavShellCombo::LinkedItemChanged(const INavItemIdList& folder, const INavItemIdList&) {
  // A null folder is ignored; the second id list is not used.
  if (folder) LinkedPathChanged(folder);
}

void TNavShellCombo::SetFileSystemOnly(bool value) {
  // Refills even when the value did not change.
  FBrowser.SetFileSystemOnly(value);
  Refill();
}

void TNavShellCombo::SetShowHidden(bool value) {
  if (FShowHidden == value) return;
  FShowHidden = value;
  Refill();
}

void TNavShellCombo::SetShowRecycleBin(bool value) {
  if (FShowRecycleBin == value) return;
  FShowRecycleBin = value;
  Refill();
}

// Shared setter: it refills only when the value changes.
void TNavShellCombo::SetOption(bool& option, bool value) {
  if (option == value) return;
  option = value;
  Refill();
}

void TNavShellCombo::SetShowNethood(bool value) { SetOption(FShowNethood, value); }
void TNavShellCombo::SetShowContextMenuOnTop(bool value) { SetOption(FShowContextMenuOnTop, value); }
void TNavShellCombo::SetColorCompressed(bool value) { SetOption(FColorCompressed, value); }
void TNavShellCombo::SetColorEncrypted(bool value) { SetOption(FColorEncrypted, value); }

void TNavShellCombo::SetUseSystemFont(bool value) {
  FUseSystemFont = value;
  // Turning it off keeps the current font as it is.
  if (!value) return;
  FParentFont = false;
  setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

void TNavShellCombo::SetParentFont(bool value) {
  FParentFont = value;
  if (value) {
    FUseSystemFont = false;
    setFont(QFont());  // nothing of its own: the parent's font, as it changes
  } else {
    QFont own = font();  // the font shown now, kept when the parent's changes
    // Marking every property as set stops the font from following the parent.
    own.setResolveMask(QFont::AllPropertiesResolved);
    setFont(own);
  }
}

void TNavShellCombo::SetNoFillOnStartup(bool value) { FNoFillOnStartup = value; }

void TNavShellCombo::SetEditable(bool value) {
  if (value == isEditable()) return;
  setEditable(value);
  // Qt creates or drops the line edit with the editable state, so completion and the event filter
  // are attached to the new field.
  SetUpEditField();
}

void TNavShellCombo::SetAutoCompleteOptions(TAutoCompleteOptions value) {
  if (value == FAutoCompleteOptions) return;
  FAutoCompleteOptions = value;
  AttachCompletion();
}

void TNavShellCombo::SetCompletesFoldersOnly(bool value) {
  if (value == FCompletesFoldersOnly) return;
  FCompletesFoldersOnly = value;
  AttachCompletion();
}

void TNavShellCombo::AttachCompletion() {
  if (QLineEdit* edit = lineEdit())
    AttachPathCompletion(edit, FAutoCompleteOptions.testFlag(TAutoCompleteOption::acoAutoSuggest),
                         FAutoCompleteOptions.testFlag(TAutoCompleteOption::acoAutoAppend),
                         FCompletesFoldersOnly);
}

void TNavShellCombo::SetUpEditField() {
  QLineEdit* edit = lineEdit();
  if (edit == nullptr) return;  // a drop-down list has no field
  AttachCompletion();
  edit->installEventFilter(this);
}

bool TNavShellCombo::eventFilter(QObject* watched, QEvent* event) {
  // Entering or leaving the field selects the entry its text names; the event still goes on to Qt.
  if (watched == lineEdit() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    SelectByText();
  return QComboBox::eventFilter(watched, event);
}

void TNavShellCombo::SelectByText() {
  const int match = FindEntryByText(currentText());
  // Only a match other than the current entry is chosen, through EntryChosen, which ignores
  // entries without an id list.
  if (match >= 0 && match != currentIndex()) EntryChosen(match);
}

void TNavShellCombo::SelectAll() {
  if (QLineEdit* edit = lineEdit()) edit->selectAll();
  setFocus();
}

void TNavShellCombo::showEvent(QShowEvent* event) {
  // The list is filled lazily, on the first show.
  EnsureFilled();
  QComboBox::showEvent(event);
}

void TNavShellCombo::EnsureFilled() {
  // The first call marks the list filled and fills it unless NoFillOnStartup is set, so with that
  // option it stays empty until FillForUse; later calls fill only an empty list.
  if (FFilled) {
    if (count() == 0) Fill();
    return;
  }
  FFilled = true;
  if (!FNoFillOnStartup) Fill();
}

void TNavShellCombo::FillForUse() {
  // Fills an empty list even with NoFillOnStartup, for callers about to select in it.
  FFilled = true;
  if (count() == 0) Fill();
}

void TNavShellCombo::Refill() {
  // With NoFillOnStartup and nothing listed yet, option changes do not fill; otherwise the whole
  // list is rebuilt.
  if (FNoFillOnStartup && count() == 0) return;
  Fill();
}

const TNavComboItem* TNavShellCombo::Item(int index) const {
  return index >= 0 && index < static_cast<int>(FItems.size()) ? FItems[index].get() : nullptr;
}

const TNavComboItem* TNavShellCombo::CurrentItem() const { return Item(currentIndex()); }

QString TNavShellCombo::GetPath() const {
  const TNavComboItem* item = CurrentItem();
  // With no current entry (index -1), the typed text is the path.
  return item ? item->Path(itemText(currentIndex())) : currentText();
}

void TNavShellCombo::InsertFolderEntry(std::unique_ptr<TNavComboItem> item, const QString& caption, int position,
                                       int imageIndex) {
  // A position out of range appends.
  if (position < 0 || position > count()) position = count();
  // Signals are blocked so the insertion fires no index or text change.
  const QSignalBlocker blocker(this);
  insertItem(position, caption);
  setItemData(position, item->Indent, kIndentRole);
  const QString path = item->Path(caption);
  if (FColorCompressed || FColorEncrypted) {
    const QColor color = NavFileSystemFlagColor(path.isEmpty() ? 0u : NavFileSystemFlags(path), FColorCompressed,
                                                FColorEncrypted);
    if (color.isValid()) setItemData(position, color, Qt::ForegroundRole);
  }
  // A negative index means no icon was given: the folder icon is shown now and a pool job is
  // queued, tagged with the item's address, which IconReady later compares.
  if (imageIndex < 0) {
    // The folder icon until the pool has looked at the place (a volume, a special folder).
    SetEntryImage(position, TNavSystemImageList::GetFolderIconIndex());
    if (item->IdList)
      GlobalThreadPool().AddWorkItem(
          std::make_shared<TIconWorkItem>(item->IdList, this, item.get(), this, this, TIconWorkItem::Normal));
    else
      GlobalThreadPool().AddWorkItem(
          std::make_shared<TIconWorkItem>(path, this, item.get(), this, this, TIconWorkItem::Normal));
  } else {
    SetEntryImage(position, imageIndex);
  }
  // Inserted at the same position as the row, keeping FItems parallel to the rows; the item stays
  // where it is on the heap, so the tag given to the job keeps naming it.
  FItems.insert(FItems.begin() + position, std::move(item));
}

void TNavShellCombo::SetEntryImage(int index, int imageIndex) {
  // A change to the current entry makes the combo write its caption into the edit field: what
  // is there (a full path shown, a path being typed) is put back, with its cursor and selection.
  QLineEdit* edit = index == currentIndex() ? lineEdit() : nullptr;
  // Text, cursor and selection are saved only for the current entry.
  const QString text = edit != nullptr ? edit->text() : QString();
  const int cursor = edit != nullptr ? edit->cursorPosition() : 0;
  const int selectionStart = edit != nullptr ? edit->selectionStart() : -1;
  const int selectionLength = edit != nullptr ? edit->selectionLength() : 0;
  // The field's signals are blocked, so writing the text back does not reach Change.
  const QSignalBlocker blocker(edit);
  setItemData(index, imageIndex, kImageIndexRole);
  setItemIcon(index, TNavSystemImageList::GetGlobalSystemImageList().Icon(imageIndex));
  if (edit == nullptr || edit->text() == text) return;
  edit->setText(text);
  // A cursor at the selection's start is restored by selecting backwards: start 3, length 4 and
  // cursor 3 give setSelection(7, -4), the same range with the cursor at 3.
  if (selectionStart >= 0 && selectionLength > 0)
    edit->setSelection(cursor == selectionStart ? selectionStart + selectionLength : selectionStart,
                       cursor == selectionStart ? -selectionLength : selectionLength);
  else
    edit->setCursorPosition(cursor);
}

void TNavShellCombo::IconReady(int iconIndex, int kind, const void* itemTag) {
  // Only kind 0 with a valid index is shown; other kinds and negative indexes are dropped.
  if (kind != 0 || iconIndex < 0) return;
  try {
    for (int i = 0; i < count(); ++i) {
      // The row is found by comparing the tag with each item's address; a tag that matches no item
      // is ignored.
      if (FItems[i].get() != itemTag) continue;
      // An unchanged icon is not set again, which spares the saving and restoring of the edit
      // field.
      if (itemData(i, kImageIndexRole).toInt() != iconIndex) SetEntryImage(i, iconIndex);
      return;
    }
  } catch (const std::exception&) {
    // An icon that cannot be shown leaves the folder icon.
  }
}

void TNavShellCombo::RemoveEntry(int index) {
  // Its icon is no longer wanted; a later entry may even be given the same address.
  GlobalThreadPool().CancelWorkItems(FItems[index].get(), this);
  const QSignalBlocker blocker(this);
  // Row and item are removed together, with signals blocked.
  removeItem(index);
  FItems.erase(FItems.begin() + index);
}

void TNavShellCombo::ClearEntries() {
  // Backwards, so each index is still valid when it is reached.
  for (int i = count() - 1; i >= 0; --i) RemoveEntry(i);
}

// Drops the temporary ancestor entries added by InsertAncestors; the tree built by Fill stays.
void TNavShellCombo::RemoveNonPersistent() {
  for (int i = count() - 1; i >= 0; --i)
    if (!FItems[i]->Persistent) RemoveEntry(i);
}

bool TNavShellCombo::PassesFilter() const {
  // Judges the object FBrowser has reached in its enumeration: it must be a folder, be hidden only
  // with ShowHidden, have an id list, and not be the SF_BITBUCKET folder unless ShowRecycleBin is
  // set.
  if (!FBrowser.IsFolder()) return false;
  if (!FShowHidden && FBrowser.IsHidden()) return false;
  const INavItemIdList list = FBrowser.GetAbsoluteObjectIDList();
  if (!list) return false;
  if (!FShowRecycleBin && list->IsSpecialFolder(TNavShellFolder::SF_BITBUCKET)) return false;
  // The network neighbourhood here: the shares mounted over the network.
  const QString path = list->GetPath();
  if (!FShowNethood && !path.isEmpty() && TMounts::IsMountRoot(path) && TMounts::IsRemote(path)) return false;
  // File-system only: places with a path, and Computer, which holds the volumes.
  if (FileSystemOnly() && path.isEmpty() && !list->IsSpecialFolder(TNavShellFolder::SF_DRIVES))
    return false;
  return true;
}

int TNavShellCombo::AddFolders(int position, int indent) {
  // Volumes go in at drivePosition and push position on, the others at position: starting from 1,
  // a folder X and then a volume V end up with V at 1 and X at 2.
  int drivePosition = position;
  int added = 0;
  FBrowser.ResetEnumeration();
  while (FBrowser.Next()) {
    if (!PassesFilter()) continue;
    auto item = std::make_unique<TNavComboItem>();
    item->IdList = FBrowser.GetAbsoluteObjectIDList();
    item->Indent = indent;
    bool canAdd = true;
    // OnAddFolder sees the item with its id list and indent already set, may change it, and can
    // veto it.
    if (OnAddFolder) OnAddFolder(*this, *item, canAdd);
    if (!canAdd) continue;
    const QString caption = FBrowser.GetObjectDisplayName(true);
    if (IsVolume(item->IdList)) {
      // Volumes come first, in the order they were found; the other folders after them.
      InsertFolderEntry(std::move(item), caption, drivePosition++);
      ++position;
    } else {
      InsertFolderEntry(std::move(item), caption, position++);
    }
    ++added;
  }
  return added;
}

void TNavShellCombo::Fill() {
  FFilled = true;
  INavItemIdList remembered;
  // The current entry's id list is kept so that the same place can be selected after the rebuild.
  if (const TNavComboItem* item = CurrentItem()) remembered = item->IdList;
  ClearEntries();
  const INavItemIdList desktop = TNavItemIdList::Create({});
  auto root = std::make_unique<TNavComboItem>();
  root->IdList = desktop;
  // The desktop goes first, with an icon looked up now, so no pool job is queued for it.
  InsertFolderEntry(std::move(root), desktop->GetDisplayName(), 0,
                    TNavSystemImageList::GetIconIndex(desktop, false, false));
  try {
    FBrowser.SetFolderIDList(desktop);
    AddFolders(1, 1);
    // Only the first Computer entry among the desktop's children is expanded, its children placed
    // right after it at indent 2.
    for (int i = 1; i < count(); ++i) {
      if (!FItems[i]->IdList || !FItems[i]->IdList->IsSpecialFolder(TNavShellFolder::SF_DRIVES)) continue;
      FBrowser.SetFolderIDList(FItems[i]->IdList);
      AddFolders(i + 1, 2);
      break;
    }
  } catch (const EShellBrowserError&) {
    // A place that went while it was listed: the rest of the tree still shows.
  }
  if (remembered) {
    const bool following = FFollowing;
    FFollowing = true;  // the linked controls already show it
    try {
      SelectIDList(remembered);
    } catch (const EShellBrowserError&) {
      // A remembered place that can no longer be reached leaves the desktop selected.
      SelectEntry(0);
    }
    FFollowing = following;
  } else {
    // Without a remembered place, the last Computer entry found is selected, or else the last
    // entry (the desktop when nothing else is listed).
    int computer = count() - 1;
    for (int i = 1; i < count(); ++i)
      if (FItems[i]->IdList && FItems[i]->IdList->IsSpecialFolder(TNavShellFolder::SF_DRIVES)) computer = i;
    SelectEntry(computer);
  }
}

void TNavShellCombo::SelectEntry(int index) {
  {
    // The index changes with signals blocked, so neither currentIndexChanged nor editTextChanged
    // goes out.
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
  }
  const TNavComboItem* item = Item(index);
  // The desktop entry keeps its caption; the full path is written outside the blocker, so it does
  // reach Change.
  if (FShowFullPath && item && index > 0) {
    // By its name as text: a byte that is not UTF-8 shows as U+FFFD (SetPath reads it back).
    const QString path = platform::DisplayFileName(item->Path(itemText(index)));
    if (!path.isEmpty() && path != currentText()) setEditText(path);
  }
}

void TNavShellCombo::SelectIDList(const INavItemIdList& folder) {
  if (!folder || folder->IsEmpty()) return;
  FillForUse();
  // Earlier temporary entries go first, so only the ancestors of this folder are inserted.
  RemoveNonPersistent();
  int found = -1;
  for (int i = 0; i < count(); ++i)
    if (FItems[i]->IdList && FItems[i]->IdList->IsEqual(folder)) {
      found = i;
      break;
    }
  if (found >= 0)
    SelectEntry(found);
  else
    InsertAncestors(folder);
  // Select runs whether the folder was found, inserted or neither, firing OnSelect and possibly a
  // broadcast.
  Select();
}

void TNavShellCombo::InsertAncestors(const INavItemIdList& folder) {
  int depth = folder->GetCount();
  int previous = -1;
  // Works from the folder itself upwards to find the deepest ancestor already listed.
  for (; depth >= 0 && previous < 0; --depth) {
    const INavItemIdList ancestor = folder->GetAncestor(depth);
    for (int i = 0; i < count(); ++i)
      if (FItems[i]->IdList && FItems[i]->IdList->IsEqual(ancestor)) {
        previous = i;
        break;
      }
  }
  // With no ancestor listed, nothing is inserted or selected.
  if (previous < 0) return;
  // depth stepped one past the ancestor found.
  for (int level = depth + 2; level <= folder->GetCount(); ++level) {
    const INavItemIdList ancestor = folder->GetAncestor(level);
    auto item = std::make_unique<TNavComboItem>();
    item->IdList = ancestor;
    item->Persistent = false;
    item->Indent = FItems[previous]->Indent + 1;
    const QString caption = ancestor->GetDisplayName();
    InsertFolderEntry(std::move(item), caption, ++previous);
  }
  SelectEntry(previous);
}

int TNavShellCombo::FindEntryByText(const QString& text) const {
  // A trailing slash is dropped except on "/" alone: "/home/" looks for "/home".
  const QString wanted = text.size() > 1 && text.endsWith(QLatin1Char('/')) ? text.chopped(1) : text;
  for (int i = 0; i < count(); ++i) {
    const TNavComboItem& item = *FItems[i];
    // The desktop entry, an id list with no segments, is matched by caption only.
    const bool desktop = item.IdList && item.IdList->GetCount() == 0 && !item.IdList->IsEmpty();
    const QString path = item.Path(itemText(i));
    if (!desktop && !wanted.isEmpty() && (path == wanted || platform::DisplayFileName(path) == wanted))
      return i;
    // Captions match without regard to case, against the text as given.
    if (itemText(i).compare(text, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

void TNavShellCombo::SetPath(const QString& text) {
  // Macros are expanded, spaces trimmed and one pair of surrounding quotes removed, so a quoted
  // /tmp becomes /tmp.
  QString path = ExpandPathMacros(text).trimmed();
  if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
    path = path.mid(1, path.size() - 2);
  // A path typed (or shown) with U+FFFD for a byte that is not UTF-8: the name on disk it stands for.
  if (!path.isEmpty() && !platform::FileNameTaken(path)) {
    const QString named = platform::FileNameFromShown(path);
    // When no name can be found for the shown text, the path is kept as typed.
    if (!named.isEmpty()) path = named;
  }
  try {
    FBrowser.SetFolder(path);
    SelectIDList(FBrowser.GetFolderIDList());
  } catch (const EShellBrowserError& error) {
    // On failure, an entry whose caption equals the raw text, case included, is chosen instead;
    // only when there is none is the error shown.
    const int match = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (match >= 0)
      SelectIDList(FItems[match]->IdList);
    else if (ShowErrorMessages())
      ShowError(QString::fromStdString(error.what()));
  }
}

void TNavShellCombo::EntryChosen(int index) {
  const TNavComboItem* item = Item(index);
  if (!item || !item->IdList) return;
  // The id list is copied first: SelectIDList removes temporary entries, which may include this
  // item.
  const INavItemIdList list = item->IdList;
  SelectIDList(list);
}

void TNavShellCombo::showPopup() {
  // DropDown runs before Qt shows the list, so the width and OnDropDown apply to this opening.
  DropDown();
  QComboBox::showPopup();
}

void TNavShellCombo::hidePopup() {
  QComboBox::hidePopup();
  if (OnCloseUp) OnCloseUp(*this);
}

void TNavShellCombo::DropDown() {
  setFocus();
  // A value of 0 lifts the minimum, so a wide combo's drop-down follows its own width.
  view()->setMinimumWidth(width() < kMinimumDropDownWidth ? kMinimumDropDownWidth : 0);
  FDroppedOrEscaped = true;
  if (OnDropDown) OnDropDown(*this);
}

void TNavShellCombo::SetItemIndex(int index) {
  // When the index is out of range or already current, nothing happens, not even Select.
  if (index < 0 || index >= count() || index == currentIndex()) return;
  SelectEntry(index);
  Select();
}

void TNavShellCombo::Select() {
  if (currentIndex() < 0) return;
  FDroppedOrEscaped = false;
  if (OnSelect) OnSelect(*this);
  if (FShellLink && !FFollowing && CurrentItem() && CurrentItem()->IdList)
    FShellLink->BroadcastPathChanged(this, CurrentItem()->IdList);
}

void TNavShellCombo::Change() {
  FDroppedOrEscaped = false;
  if (OnChange) OnChange(*this);
}

int TNavShellCombo::GetItemHeight() const {
  // Two pixels more than the taller of a text line and an icon.
  return std::max(fontMetrics().height(), iconSize().height()) + 2;
}

void TNavShellCombo::DrawItem(QPainter& painter, int index, const QRect& rect, QStyle::State state,
                              bool editPart) const {
  // The edit part is never drawn highlighted and is not indented.
  const bool selected = (state & QStyle::State_Selected) && !editPart;
  painter.fillRect(rect, palette().color(selected ? QPalette::Highlight : QPalette::Base));
  if (index == -1) index = currentIndex();
  if (index < 0 || index >= count()) return;
  int x = rect.left() + 2 + (editPart ? 0 : 8 * itemData(index, kIndentRole).toInt());
  const QIcon icon = itemIcon(index);
  if (!icon.isNull()) {
    const QSize size = iconSize();
    // Centred vertically: a 16-pixel icon in a 20-pixel row starts 2 pixels down.
    icon.paint(&painter, QRect(QPoint(x, rect.top() + (rect.height() - size.height()) / 2), size));
    x += size.width();
  }
  x += 2;
  painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
  painter.setFont(font());
  const int textHeight = painter.fontMetrics().height();
  painter.drawText(QRect(x, rect.top() + (rect.height() - textHeight) / 2, rect.right() - x + 1, textHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, itemText(index));
}

void TNavShellCombo::SelectPath(const QString& path) {
  if (path.isEmpty()) return;
  FillForUse();
  RemoveNonPersistent();
  // The deepest folder of the path that exists: the folders below it cannot be shown.
  INavItemIdList folder;
  // Climbs until an id list can be made for the folder: "/a/b/c" with no c gives "/a/b"; after "/"
  // the text becomes empty and the loop stops.
  for (QString p = path; !p.isEmpty() && !folder; p = p == QLatin1String("/") ? QString() : NavParentFolder(p))
    folder = TNavItemIdList::CreateFromPath(p);
  if (NavIsEmpty(folder)) return;
  bool held = false;
  // Goes on only when a listed volume is the folder or one of its ancestors, found by comparing
  // the volume with the folder's ancestor at the volume's depth.
  for (int i = 0; i < count() && !held; ++i)
    held = IsVolume(FItems[static_cast<size_t>(i)]->IdList) &&
           FItems[static_cast<size_t>(i)]->IdList->GetCount() <= folder->GetCount() &&
           FItems[static_cast<size_t>(i)]->IdList->IsEqual(folder->GetAncestor(FItems[static_cast<size_t>(i)]->IdList->GetCount()));
  // Paths on no listed volume are not shown.
  if (!held) return;
  InsertAncestors(folder);
  Select();
}

void TNavShellCombo::keyPressEvent(QKeyEvent* event) {
  // Escape is noted and then still handled by Qt.
  if (event->key() == Qt::Key_Escape) FDroppedOrEscaped = true;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Return and Enter are consumed: the text is taken as a path.
    SetPath(currentText());
    return;
  }
  if (event->matches(QKeySequence::Paste)) {
    // Pasting files puts the first one's path in the field; other clipboard content falls through
    // to Qt.
    const QStringList files = GetClipboardFiles();
    if (!files.isEmpty()) {
      setEditText(files.first());
      return;
    }
  }
  QComboBox::keyPressEvent(event);
}

void TNavShellCombo::contextMenuEvent(QContextMenuEvent* event) {
  const TNavComboItem* item = CurrentItem();
  // Without ShowContextMenu or an entry with an id list, Qt's own menu is shown.
  if (!FShowContextMenu || !item || !item->IdList) {
    QComboBox::contextMenuEvent(event);
    return;
  }
  try {
    FBrowser.SetFolderIDList(item->IdList);
    // The folder itself is made the object, so the menu is for the entry's folder.
    FBrowser.SelectFolderAsObject();
    FBrowser.SetShowContextMenuOnTop(FShowContextMenuOnTop);
    QString command;
    FBrowser.ShowContextMenu(event->globalPos(), nullptr, command);
  } catch (const EShellBrowserError& error) {
    if (ShowErrorMessages()) ShowError(QString::fromStdString(error.what()));
  }
}

void TNavShellCombo::ShowError(const QString& message) {
  // OnError, when set, replaces the message box.
  if (OnError)
    OnError(message);
  else
    QMessageBox::critical(this, QString(), message);
}

}  // namespace shell
