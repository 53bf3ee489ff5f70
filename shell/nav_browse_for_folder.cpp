/*
 * Wraps a platform folder-picking dialog: Execute fills a platform::TFolderRequest from the stored
 * title, caption, options, position and root, hands it to platform::FileDialogs().BrowseForFolder,
 * and stores the chosen path and its special folder. While the dialog is open, the request's
 * callbacks reach DialogOpened and SelectionChanged, which keep FDialog pointing at it, so the
 * title, position and button caption setters act on it at once. A mutex-guarded, process-wide last
 * path seeds each new object's Path and is updated after a successful choice. UsesModernDialog
 * decides whether selection moves update Path and raise OnChange, or only steer the OK button.
 */
#include "shell/nav_browse_for_folder.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QPushButton>
#include <QWidget>
#include <cerrno>

#include "platform/file_dialogs.h"
#include "platform/file_names.h"
#include "shell/nav_folder_dialog.h"
#include "shell/shell_data.h"

namespace shell {

namespace {
// Every read and write of GLastPath goes through LastPath or SetLastPath under this lock.
QMutex GLastPathLock;
QString GLastPath;
}  // namespace

QString TNavBrowseForFolder::LastPath() {
  QMutexLocker lock(&GLastPathLock);
  return GLastPath;
}

void TNavBrowseForFolder::SetLastPath(const QString& path) {
  QMutexLocker lock(&GLastPathLock);
  GLastPath = path;
}

// A new object opens where the last successful Execute in the process ended, or with an empty path
// if none has succeeded yet.
TNavBrowseForFolder::TNavBrowseForFolder(QObject* owner) : QObject(owner), FPath(LastPath()) {}

void TNavBrowseForFolder::SetRootedAtFileSystemFolder(const QString& path) {
  FRootedAtFileSystemFolder = path;
  // Switching RootedAt away from SF_DESKTOP makes UsesModernDialog false, so Execute shows the
  // folder tree rooted here whenever the folder exists.
  FRootedAt = TNavShellFolder::SF_FILESYSTEMFOLDER;
}

void TNavBrowseForFolder::SetOptions(TNavBrowseFlags options) {
  using F = TNavBrowseFlag;
  // Example: passing bfNewDialogStyle alone drops the new style when the old options had
  // bfEditBox; otherwise it adds bfEditBox, giving bfNewDialogStyle|bfEditBox.
  if (options.testFlag(F::bfNewDialogStyle) && !options.testFlag(F::bfEditBox)) {
    if (FOptions.testFlag(F::bfEditBox))
      options &= ~TNavBrowseFlags(F::bfNewDialogStyle);
    else
      options |= F::bfEditBox;
  }
  // This runs after the edit-box rule, so browsing for computers drops the new style even when
  // bfEditBox was just added; the edit box stays.
  if (options.testFlag(F::bfBrowseForComputer)) options &= ~TNavBrowseFlags(F::bfNewDialogStyle);
  FOptions = options;
}

QWidget* TNavBrowseForFolder::OwnerWindow() const {
  // Walks up the owner chain to the first widget and uses its top-level window; with no widget in
  // the chain it falls back to the active window, which may be null.
  for (QObject* object = parent(); object != nullptr; object = object->parent())
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window();
  return QApplication::activeWindow();
}

bool TNavBrowseForFolder::UsesModernDialog() const {
  // With the defaults (SF_DESKTOP, bfNewDialogStyle|bfEditBox) this is true; rooting at a folder
  // or browsing for computers gives the folder tree.
  return FRootedAt == TNavShellFolder::SF_DESKTOP && !FOptions.testFlag(TNavBrowseFlag::bfBrowseForComputer) &&
         FOptions.testFlag(TNavBrowseFlag::bfNewDialogStyle);
}

// While a dialog is open, its live position wins over the stored value.
int TNavBrowseForFolder::DialogLeft() const { return FDialog ? FDialog->x() : FDialogLeft; }

int TNavBrowseForFolder::DialogTop() const { return FDialog ? FDialog->y() : FDialogTop; }

void TNavBrowseForFolder::SetDialogLeft(int left) {
  FDialogLeft = left;
  if (FDialog) FDialog->move(left, FDialog->y());
}

void TNavBrowseForFolder::SetDialogTop(int top) {
  FDialogTop = top;
  if (FDialog) FDialog->move(FDialog->x(), top);
}

void TNavBrowseForFolder::SetWindowTitle(const QString& title) {
  FWindowTitle = title;
  if (FDialog) FDialog->setWindowTitle(title);
}

void TNavBrowseForFolder::SetDialogButtonCaption(const QString& caption) {
  FDialogButtonCaption = caption;
  if (!FDialog) return;
  // A QFileDialog takes its accept caption through setLabelText; any other dialog has its OK
  // button found by role.
  if (auto* files = qobject_cast<QFileDialog*>(FDialog.data()))
    files->setLabelText(QFileDialog::Accept, caption);
  else if (QPushButton* ok = OkButton())
    ok->setText(caption);
}

QPushButton* TNavBrowseForFolder::OkButton() const {
  if (!FDialog) return nullptr;
  // Returns the first AcceptRole button in any button box, or nullptr when that button is not a
  // QPushButton.
  for (auto* box : FDialog->findChildren<QDialogButtonBox*>())
    for (QAbstractButton* button : box->buttons())
      if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) return qobject_cast<QPushButton*>(button);
  return nullptr;
}

void TNavBrowseForFolder::EnableOk(bool enabled) {
  if (QPushButton* ok = OkButton()) ok->setEnabled(enabled);
}

void TNavBrowseForFolder::DialogOpened(QDialog* dialog, bool modern) {
  // FDialog is assigned even for nullptr, so after a close the setters stop touching the dialog.
  FDialog = dialog;
  if (dialog == nullptr) return;
  const bool fileSystemOnly = FOptions.testFlag(TNavBrowseFlag::bfFileSystemOnly);
  // The folder tree with bfFileSystemOnly opens with OK disabled while Path is empty.
  if (!modern && fileSystemOnly) EnableOk(!FPath.isEmpty());
  auto* files = qobject_cast<QFileDialog*>(dialog);
  if (files == nullptr) return;
  // Entering a place changes what OK would choose, as pointing at an item does
  // (request.OnSelectionChanged). Computer, above "/", has no path: QFileDialog names it by its
  // caption. QFileDialog updates its OK button before it tells us.
  connect(files, &QFileDialog::directoryEntered, this, [this, modern](const QString& dir) {
    // A place with no absolute path, such as Computer, is reported as an empty path, which
    // disables OK under bfFileSystemOnly.
    SelectionChanged(QDir::isAbsolutePath(dir) ? dir : QString(), modern);
  });
}

void TNavBrowseForFolder::SelectionChanged(const QString& path, bool modern) {
  // This runs before the modern check, so the OK button follows the place in both dialogs.
  if (FOptions.testFlag(TNavBrowseFlag::bfFileSystemOnly)) EnableOk(!path.isEmpty());
  if (modern) return;  // the modern dialog reports only its result
  FPath = path;
  const INavItemIdList list = TNavItemIdList::CreateFromPath(path);
  // A path that gives no item list gets SF_INVALID.
  FSpecialFolder = NavIsEmpty(list) ? TNavShellFolder::SF_INVALID : list->GetSpecialFolder();
  // Raised only for the folder tree and only after Path and SpecialFolder change, so the handler
  // reads the new values.
  if (OnChange) OnChange(*this);
}

bool TNavBrowseForFolder::Execute() { return Execute(OwnerWindow()); }

bool TNavBrowseForFolder::Execute(QWidget* parent) {
  platform::TFolderRequest request;
  request.WindowTitle = FWindowTitle.isEmpty() ? FTitle : FWindowTitle;
  request.ButtonCaption = FDialogButtonCaption;
  request.IncludeFiles = FOptions.testFlag(TNavBrowseFlag::bfBrowseIncludeFiles);
  // Without bfReturnInvalidPath the dialog must return an existing folder.
  request.MustExist = !FOptions.testFlag(TNavBrowseFlag::bfReturnInvalidPath);
  // The shell's own dialog, which lists and returns every name by its bytes, in place of Qt's.
  if (FEveryName) request.Dialog = &TNavFolderDialog::BrowseForFolder;
  // The -1 defaults are passed as they are.
  request.Left = FDialogLeft;
  request.Top = FDialogTop;
  const bool modern = UsesModernDialog();
  if (!modern) {
    // The tree starts at the root folder: a given folder that exists, else the special folder
    // (Computer and the Desktop show the whole file system).
    if (!FRootedAtFileSystemFolder.isEmpty() && platform::IsFolderName(FRootedAtFileSystemFolder))
      request.Root = FRootedAtFileSystemFolder;
    else
      request.Root = GetSpecialFolderPath(FRootedAt);
  }
  request.OnSelectionChanged = [this, modern](const QString& path) { SelectionChanged(path, modern); };
  request.OnDialog = [this, modern](QDialog* dialog) { DialogOpened(dialog, modern); };
  // The current Path is the folder the dialog starts at, and the same variable receives the
  // choice.
  QString chosen = FPath;
  if (!platform::FileDialogs().BrowseForFolder(parent, request, chosen)) {
    // On cancel FPath keeps its old value and only the special folder and errno are reset.
    FSpecialFolder = TNavShellFolder::SF_INVALID;
    errno = 0;
    return false;
  }
  FPath = chosen;
  const INavItemIdList list = TNavItemIdList::CreateFromPath(FPath);
  FSpecialFolder = NavIsEmpty(list) ? TNavShellFolder::SF_INVALID : list->GetSpecialFolder();
  // A typed folder that does not exist (bfReturnInvalidPath) is returned, but the tree does not
  // start there next time.
  if (!FPath.isEmpty() && (modern || platform::FileNameExists(FPath))) SetLastPath(FPath);
  return true;
}

}  // namespace shell
