/*
 * Handles the commands, context menus, folder creation and drag-and-drop of TNavShellList, the
 * file list of one folder. Keys become verbs. ExecuteVerb runs a verb on the selected items
 * through FBrowser, and ExecuteFolderVerb runs it on the shown folder through a copy of that
 * browser. After a successful change the code calls ReportOperation and starts FRefreshTimer, so
 * the list refills later rather than at once. A drag goes from startDrag to BeginOleDrag, which
 * sets FDraggingHere for the run. That flag lets DropFolderAt refuse a drop back into the same
 * folder. Incoming drops pick their target through DropFolderAt and their action through
 * DropActionFor, then move the files with NavTransferFiles.
 */
#include "platform/file_names.h"
#include "shell/nav_shell_list_commands.h"

#include <sys/stat.h>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <cerrno>

#include "shell/nav_background_context_menu.h"
#include "shell/nav_shell_list.h"
#include "shell/thread_pool.h"

namespace shell {

// Any mode other than the three named ones allows all three actions.
Qt::DropActions CopyModeActions(TNavCopyMode mode) {
  switch (mode) {
    case TNavCopyMode::cmCopy:
      return Qt::CopyAction;
    case TNavCopyMode::cmMove:
      return Qt::MoveAction;
    case TNavCopyMode::cmLink:
      return Qt::LinkAction;
    default:
      return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  }
}

// A key handled here is accepted at the end. Every other key returns early through QTreeWidget's
// own handling, so navigation and selection keys keep working.
void TNavShellList::keyPressEvent(QKeyEvent* event) {
  if (FEditing != nullptr) {
    // The name editor passes on the keys it leaves alone (Enter among them): they belong to
    // the edit, not to the items.
    event->ignore();
    return;
  }
  const Qt::KeyboardModifiers mods = event->modifiers();
  const bool ctrl = mods & Qt::ControlModifier;
  const bool altOnly = mods == Qt::AltModifier;
  const int key = event->key();
  // With Ctrl held, Space matches no branch here and reaches the base class, which handles it
  // itself.
  if (key == Qt::Key_Space && FCheckboxes && !FShellLink.isNull() && !(mods & Qt::ControlModifier)) {
    ToggleChecks(nullptr);
  } else if (key == Qt::Key_Backspace) {
    BrowseParent();
  } else if (altOnly && key == Qt::Key_Left) {
    NavigateHistory(-1);
  } else if (altOnly && key == Qt::Key_Right) {
    NavigateHistory(1);
  } else if (altOnly && key == Qt::Key_Up) {
    BrowseParent();
  } else if (key == Qt::Key_F5) {
    FillList();
    // The folder's ID list goes to the shell link with this list as sender, but only when a link
    // is attached.
    if (!FShellLink.isNull()) FShellLink->BroadcastNotify(this, 0, FBrowser.GetFolderIDList());
  } else if (key == Qt::Key_Delete) {
    // Delete, cut and paste change the folder, so they are skipped for a read-only list; copy
    // still works.
    if (!ReadOnly()) ExecuteVerb(QStringLiteral("delete"));
  } else if (ctrl && key == Qt::Key_A) {
    SelectAll();
  } else if (ctrl && key == Qt::Key_C) {
    ExecuteVerb(QStringLiteral("copy"));
  } else if (ctrl && key == Qt::Key_X) {
    if (!ReadOnly()) ExecuteVerb(QStringLiteral("cut"));
  } else if (ctrl && key == Qt::Key_V) {
    if (!ReadOnly()) ExecuteFolderVerb(QStringLiteral("paste"));  // into the shown folder itself
  } else if (key == Qt::Key_F2) {
    EditSelectedCaption();
  } else if (key == Qt::Key_F10 && (mods & Qt::ShiftModifier) && FShellContextMenu &&
             !selectedItems().isEmpty()) {
    QString verb;
    // The menu opens at the top-left corner of the first selected item, mapped from viewport to
    // screen coordinates. The chosen verb is not used here.
    ShowItemContextMenu(viewport()->mapToGlobal(visualItemRect(selectedItems().first()).topLeft()), verb);
  } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (mods & Qt::AltModifier)) {
    ExecuteVerb(QStringLiteral("properties"));
  } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    ExecuteVerb(QStringLiteral("default"));
  } else {
    QTreeWidget::keyPressEvent(event);
    return;
  }
  event->accept();
}

// Returns false for an empty selection, an item that can't be located, a veto or a failed command.
// A lone ".." item always gives true; only "default" acts on it, by browsing up.
bool TNavShellList::ExecuteVerb(const QString& verb) {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  if (selected.isEmpty()) return false;
  if (selected.size() == 1 && IsParentFolderItem(selected.first())) {
    if (verb.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0) BrowseParent();
    return true;
  }
  // Lower-cased so the comparisons below also match "Delete" or "COPY".
  const QString v = verb.toLower();
  const QStringList names = SelectedNames();
  QStringList files;
  // The full paths are built before the command runs, because the items may be gone afterwards and
  // the report still needs them.
  for (const QString& name : names) files << FBrowser.Folder() + name;
  // Keeps a rename callback from any earlier menu out of this plain verb.
  FBrowser.OnRename = nullptr;
  bool ran = false;
  // With one name the browser points at that object; with several, MultiObjects holds them all.
  if (names.size() == 1) {
    try {
      FBrowser.LocateObject(names.first());
    } catch (const EShellBrowserError& error) {
      ShowError(QString::fromStdString(error.what()));  // gone from disk meanwhile
      return false;
    }
    // Opening a folder browses into it within this list instead of running a shell command. The
    // trash is the exception and gets the command. OnBeforeShellCommand can veto the browse.
    if ((v == QLatin1String("default") || v == QLatin1String("open")) && FBrowser.IsFolder() &&
        FBrowser.SpecialFolder() != TNavShellFolder::SF_BITBUCKET) {
      bool allow = true;
      if (FBrowser.OnBeforeShellCommand)
        FBrowser.OnBeforeShellCommand(FBrowser, v, FBrowser.GetPathList(), allow);
      if (!allow) return false;
      BrowseToIDList(FBrowser.GetAbsoluteObjectIDList());
      return true;
    }
    ran = FBrowser.ExecuteCommand(v);
  } else {
    FBrowser.MultiObjects() = names;
    ran = FBrowser.ExecuteCommand(v);
  }
  if (!ran) return false;
  using O = TNavShellOperation;
  // Delete also restarts the refresh timer, since items vanish. Copy changes nothing in the folder
  // and needs no refresh.
  if (v == QLatin1String("delete")) {
    ReportOperation(OperationBit(O::sopDelete) | OperationBit(O::sopRemove), files, QString());
    FRefreshTimer.start();
  } else if (v == QLatin1String("copy")) {
    ReportOperation(OperationBit(O::sopCopy), files, FBrowser.Folder());
  } else if (v == QLatin1String("cut")) {
    // Cut items are greyed with the disabled text brush until a refresh redraws them.
    for (QTreeWidgetItem* item : selected)
      item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
    ReportOperation(OperationBit(O::sopCut), files, FBrowser.Folder());
  }
  return true;
}

// Runs a verb with the shown folder itself as the object, as paste needs.
bool TNavShellList::ExecuteFolderVerb(const QString& verb) {
  const bool paste = verb.compare(QLatin1String("paste"), Qt::CaseInsensitive) == 0;
  // What the clipboard holds now: the paste may change it (a cut is taken once).
  const QStringList files = paste ? GetClipboardFiles() : QStringList();
  // The cut state is also read before the command, for the same reason as the file list above.
  const bool cut = paste && IsCutData(QGuiApplication::clipboard()->mimeData());
  // A browser of its own: the list's keeps its object.
  auto browser = TShellBrowser::CreateCopy(FBrowser);
  bool ran = false;
  try {
    browser->SetFolderIDList(FBrowser.GetFolderIDList());
    // The copy is pointed at the folder and then takes the folder as its object, so the verb acts
    // on the folder and not on any item.
    browser->SelectFolderAsObject();
    ran = browser->ExecuteCommand(verb);
  } catch (const EShellBrowserError&) {
    ran = false;
  }
  // A paste is reported only when the clipboard held files. A cut is reported as a move and
  // anything else as a copy, with the shown folder as destination.
  if (ran && paste && !files.isEmpty())
    ReportOperation(OperationBit(TNavShellOperation::sopPaste) | OperationBit(TNavShellOperation::sopAdd) |
                        OperationBit(cut ? TNavShellOperation::sopMove : TNavShellOperation::sopCopy),
                    files, FBrowser.Folder());
  FRefreshTimer.start();
  return ran;
}

// A menu set by the owner in FBackgroundPopupMenu takes precedence. Always returns true.
bool TNavShellList::ShowBackgroundMenu(const QPoint& globalPos) {
  if (!FBackgroundPopupMenu.isNull()) {
    FBackgroundPopupMenu->popup(globalPos);
    return true;
  }
  // Made afresh each time: the folder and the clipboard decide what it offers.
  auto* menu = new TNavBackgroundContextMenu(*this, this);
  // WA_DeleteOnClose frees each made-afresh menu once it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->Prepare();
  menu->popup(globalPos);
  return true;
}

void TNavShellList::ShowItemContextMenu(const QPoint& globalPos, QString& verb) {
  const QStringList names = SelectedNames();
  // Nothing is selected, so there is no menu.
  if (names.isEmpty()) return;
  QStringList files;
  for (const QString& name : names) files << FBrowser.Folder() + name;
  try {
    if (names.size() == 1)
      FBrowser.LocateObject(names.first());
    else
      FBrowser.MultiObjects() = names;
  } catch (const EShellBrowserError&) {
    // A selected name no longer exists, so the list refreshes instead of offering a menu for it.
    RefreshList();
    return;
  }
  if (OnContextPopup) {
    bool handled = false;
    // The handler gets the position in widget coordinates and can set handled to suppress the
    // shell menu.
    OnContextPopup(*this, mapFromGlobal(globalPos), handled);
    if (handled) return;
  }
  // The menu's rename entry starts the in-place editor only for a writable list. The callback is
  // cleared right after the menu, so later verbs don't inherit it.
  FBrowser.OnRename =
      ReadOnly() ? std::function<void(TShellBrowser&)>() : [this](TShellBrowser&) { EditSelectedCaption(); };
  const bool ran = FBrowser.ShowContextMenu(globalPos, FPopupMenu, verb);
  FBrowser.OnRename = nullptr;
  if (!ran) return;
  using O = TNavShellOperation;
  const QString v = verb.toLower();
  if (v == QLatin1String("delete")) {
    ReportOperation(OperationBit(O::sopDelete) | OperationBit(O::sopRemove), files, QString());
    FRefreshTimer.start();
  } else if (v == QLatin1String("undelete") || v == QLatin1String("paste") || v == QLatin1String("link")) {
    FRefreshTimer.start();
  } else if (v == QLatin1String("cut")) {
    for (QTreeWidgetItem* item : selectedItems())
      item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
  }
}

bool TNavShellList::CreateNewFolder(QString name, bool startRename) {
  const QString folder = FBrowser.Folder();
  if (folder.isEmpty()) {
    // errno is set as a failed mkdir would set it, before the generic message.
    errno = ENOENT;  // no folder to make it in
    ShowError(QStringLiteral("Unable to create directory"));
    return false;
  }
  const QString base = name.isEmpty() ? NavNewFolderText() : name;
  // The name is claimed by mkdir itself: a folder made meanwhile by someone else moves us on.
  QString made;
  // Only EEXIST moves on to the next name, and any other error stops at once. Up to 10000 names
  // are tried. Example with base "X" when "X" and "X (1)" exist: "X" and "X (1)" fail with EEXIST,
  // and "X (2)" is made.
  for (int n = 0; n < 10000 && made.isEmpty(); ++n) {
    const QString candidate = n == 0 ? base : base + QStringLiteral(" (%1)").arg(n);
    if (platform::MakeFolderName(folder + candidate))
      made = candidate;
    else if (errno != EEXIST)
      break;
  }
  if (made.isEmpty()) {
    // With the system's reason.
    ShowError(QStringLiteral("Unable to create directory") + QStringLiteral("\r") + NavSystemErrorText(errno));
    return false;
  }
  ReportOperation(OperationBit(TNavShellOperation::sopAdd), {folder + made}, folder);
  if (startRename) {
    // The refresh runs at once so the new folder's item exists to select and edit. If it is not
    // found, the folder still counts as made.
    RefreshList();
    if (QTreeWidgetItem* item = FindItemByName(made)) {
      clearSelection();
      item->setSelected(true);
      setCurrentItem(item);
      EditSelectedCaption();
    }
  }
  return true;
}

// Uses a probe browser so FBrowser's current object is left alone. Any name that can't be located
// cancels the drag. Example: copy mode allows all three, and an item without CanMove leaves
// Copy|Link.
Qt::DropActions TNavShellList::AllowedDragActions() const {
  Qt::DropActions actions = CopyModeActions(FCopyMode);
  // Every item must allow the effect.
  auto probe = TShellBrowser::CreateCopy(FBrowser);
  probe->SetFolderIDList(FBrowser.GetFolderIDList());
  for (const QString& name : SelectedNames()) {
    try {
      probe->LocateObject(name);
    } catch (const EShellBrowserError&) {
      return Qt::IgnoreAction;
    }
    if (!probe->GetAttributes(sfgao::CanCopy)) actions &= ~Qt::CopyAction;
    if (!probe->GetAttributes(sfgao::CanMove)) actions &= ~Qt::MoveAction;
    if (!probe->GetAttributes(sfgao::CanLink)) actions &= ~Qt::LinkAction;
  }
  return actions;
}

QStringList TNavShellList::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

// Skips the ".." item and gives nothing when there is no folder. The caller takes ownership of the
// released object.
QMimeData* TNavShellList::mimeData(const QList<QTreeWidgetItem*>& items) const {
  QStringList paths;
  for (const QTreeWidgetItem* item : items)
    if (!IsParentFolderItem(item) && !FBrowser.Folder().isEmpty())
      paths << FBrowser.Folder() + ItemName(item);
  if (paths.isEmpty()) return nullptr;
  return GetDropFiles(paths).release();
}

Qt::DropActions TNavShellList::supportedDropActions() const { return CopyModeActions(FCopyMode); }

void TNavShellList::startDrag(Qt::DropActions) {
  // Qt's proposed actions are ignored; only the button still held, right or left, is passed on.
  BeginOleDrag(QGuiApplication::mouseButtons() & Qt::RightButton ? Qt::RightButton : Qt::LeftButton);
}

bool TNavShellList::BeginOleDrag(Qt::MouseButton button) {
  // No drag starts when drag-and-drop is off, no action is allowed, or there are no paths.
  if (!FOleDragDrop) return false;
  const Qt::DropActions actions = AllowedDragActions();
  if (actions == Qt::IgnoreAction) return false;
  const QList<QTreeWidgetItem*> selected = selectedItems();
  QMimeData* data = mimeData(selected);
  if (data == nullptr) return false;
  TNavBaseShellListView::BeginOleDrag(button);
  QPointer<QDrag> drag = new QDrag(this);  // Qt deletes it when the drag ends
  drag->setMimeData(data);
  for (QTreeWidgetItem* item : selected)
    if (!IsParentFolderItem(item) && !item->icon(0).isNull()) {
      // The pixmap comes from the first selected item, other than "..", that has an icon. It is
      // drawn at 32×32 when the view's icon size is invalid.
      drag->setPixmap(item->icon(0).pixmap(iconSize().isValid() ? iconSize() : QSize(32, 32)));
      break;
    }
  // The flag covers the whole drag, so drops onto this folder's background or onto the dragged
  // folders are refused. The proposed action is Move when allowed, else Copy.
  FDraggingHere = true;
  const Qt::DropAction done = RunDrag(*drag, actions, actions & Qt::MoveAction ? Qt::MoveAction : Qt::CopyAction);
  FDraggingHere = false;
  FDragButton = Qt::NoButton;
  // A refresh follows only a drag the target accepted.
  if (done != Qt::IgnoreAction) FRefreshTimer.start();
  return true;
}

// An empty result means no drop. Folder items are recognised by kFolderRole, and ".." drops into
// the parent. The background gives the shown folder without its trailing "/"; for example
// "/home/u/" becomes "/home/u", and "/" stays as it is.
QString TNavShellList::DropFolderAt(const QPoint& pos) const {
  if (ReadOnly()) return {};
  const QTreeWidgetItem* item = itemAt(pos);
  if (item != nullptr && item->data(0, kFolderRole).toBool()) {
    if (IsParentFolderItem(item)) return NavParentFolder(FBrowser.Folder());
    if (item->isSelected() && FDraggingHere) return {};  // onto itself
    return FBrowser.Folder() + ItemName(item);
  }
  // The list's own background: files dragged from here are there already.
  if (FDraggingHere) return {};
  QString folder = FBrowser.Folder();
  if (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  return folder;
}

Qt::DropAction TNavShellList::DropActionFor(const QDropEvent* event, const QString& folder) const {
  const Qt::DropActions allowed = event->possibleActions() & supportedDropActions();
  const Qt::KeyboardModifiers mods = event->modifiers();
  Qt::DropAction wanted;
  // Modifiers decide the action: Ctrl+Shift makes a link, Shift a move and Ctrl a copy.
  if ((mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier))
    wanted = Qt::LinkAction;
  else if (mods & Qt::ShiftModifier)
    wanted = Qt::MoveAction;
  else if (mods & Qt::ControlModifier)
    wanted = Qt::CopyAction;
  else {
    // As file managers do: within one volume a move, across volumes a copy.
    const QStringList files = GetFilesFromDataObject(event->mimeData());
    const bool sameVolume =
        !files.isEmpty() && TMounts::ForPath(files.first()).Root == TMounts::ForPath(folder).Root;
    wanted = sameVolume ? Qt::MoveAction : Qt::CopyAction;
  }
  // When the wanted action is not allowed, the first allowed one of Copy, Move, Link is taken.
  // Example: Shift held on a source that offers only Copy gives Copy.
  if (allowed & wanted) return wanted;
  for (Qt::DropAction a : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction})
    if (allowed & a) return a;
  return Qt::IgnoreAction;
}

void TNavShellList::dragEnterEvent(QDragEnterEvent* event) {
  // Entry needs file names in the data. The position is judged later, in dragMoveEvent.
  if (!FOleDragDrop || ReadOnly() || GetFilesFromDataObject(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->accept();
}

void TNavShellList::dragMoveEvent(QDragMoveEvent* event) {
  // Re-evaluated at each move, since the item under the cursor and the modifiers change.
  const QString folder = DropFolderAt(event->position().toPoint());
  const Qt::DropAction action = folder.isEmpty() ? Qt::IgnoreAction : DropActionFor(event, folder);
  if (action == Qt::IgnoreAction) {
    event->ignore();
    return;
  }
  event->setDropAction(action);
  event->accept();
}

void TNavShellList::dropEvent(QDropEvent* event) {
  // Both are worked out again rather than taken from the last move event.
  const QString folder = DropFolderAt(event->position().toPoint());
  const Qt::DropAction action = folder.isEmpty() ? Qt::IgnoreAction : DropActionFor(event, folder);
  const QStringList files = GetFilesFromDataObject(event->mimeData());
  if (action == Qt::IgnoreAction || files.isEmpty()) {
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    return;
  }
  if (OnBeforeShellDrop) {
    bool executeDrop = true;
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    // The handler gets the target only when it is a folder item, and null for the background or a
    // file.
    if (target != nullptr && !target->data(0, kFolderRole).toBool()) target = nullptr;
    try {
      OnBeforeShellDrop(*this, target, event->modifiers(), executeDrop, files);
    } catch (const std::exception& error) {
      // The handler's failure is the drop's: nothing is transferred.
      ShowError(QString::fromStdString(error.what()));
      executeDrop = false;
    }
    if (!executeDrop) {
      event->setDropAction(Qt::IgnoreAction);
      event->ignore();
      return;
    }
  }
  const TNavCopyMode mode = action == Qt::MoveAction   ? TNavCopyMode::cmMove
                            : action == Qt::LinkAction ? TNavCopyMode::cmLink
                                                       : TNavCopyMode::cmCopy;
  QStringList failed, reasons;
  // failed and reasons are filled in parallel, one reason per failed file. made holds what was
  // created.
  const QStringList made = NavTransferFiles(files, folder, mode, &failed, &reasons);
  // Into the shown folder: the new items are selected once the refresh brings them.
  if (SamePath(folder, FBrowser.Folder())) SetPendingSelection(made);
  for (qsizetype i = 0; i < failed.size(); ++i)
    ShowError(QStringLiteral("Could not drop \"") + platform::DisplayFileName(failed[i]) + QStringLiteral("\": ") +
              reasons[i]);
  if (made.isEmpty()) {
    // With nothing made, the drag's source sees IgnoreAction.
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    return;
  }
  // What was done, not what was asked for.
  using O = TNavShellOperation;
  // A link is reported as sopAdd.
  const O done = mode == TNavCopyMode::cmMove   ? O::sopMove
                 : mode == TNavCopyMode::cmLink ? O::sopAdd
                                                : O::sopCopy;
  ReportOperation(OperationBit(O::sopDrop) | OperationBit(done), files, folder);
  event->setDropAction(action);
  event->accept();
  FRefreshTimer.start();
}

}  // namespace shell
