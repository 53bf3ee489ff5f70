/*
 * The background menu of a file list: the constructor builds every entry once and wires it to the
 * list it was made for, and Prepare shows, hides and ticks the entries before each showing. The
 * New submenu holds Folder, Shortcut and one entry per readable regular file of the Templates
 * folder. New files, shortcuts and pasted links all take a name from FreeNewFileName and are
 * opened so they never replace an existing file. A path gets a symbolic link as its shortcut, and
 * an address gets a desktop Link entry. After a file or shortcut is made, the list is refreshed
 * and the new item is selected for renaming.
 */
#include "shell/nav_background_context_menu.h"

#include <QActionGroup>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cerrno>
#include <algorithm>
#include <memory>
#include <unistd.h>

#include "platform/file_names.h"
#include "shell/nav_item_id_list.h"
#include "shell/nav_shell_list.h"
#include "shell/nav_system_image_list.h"
#include "shell/path_completion.h"
#include "shell/shell_data.h"

namespace shell {

namespace {

// The numbered names tried after the plain one, so six names in all.
constexpr int kMaxNumberedName = 5;

// Drops one trailing slash so names can be joined to the folder: "/home/u/" becomes "/home/u",
// while "/" keeps its only character and stays the root.
QString FolderOf(const TNavShellList& list) {
  QString folder = list.Path();
  if (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  return folder;
}

// An address of another kind than file: ("https://host/...", "smb://server/share"): it has a host.
bool IsAddress(const QString& text) {
  const QString typed = text.trimmed();
  const QUrl url(typed);
  // "//host/path" parses with a host, and the check on the leading slash keeps it a path.
  return url.isValid() && !url.isLocalFile() && !url.host().isEmpty() && !typed.startsWith(QLatin1Char('/'));
}

}  // namespace

TNavNewFileMenuItem::TNavNewFileMenuItem(const QString& displayName, const QString& extension,
                                         const QString& templatePath, QObject* parent)
    : QAction(displayName, parent), FDisplayName(displayName), FExtension(extension), FTemplatePath(templatePath) {}

TNavBackgroundContextMenu::TNavBackgroundContextMenu(TNavShellList& list, QWidget* parent)
    : QMenu(parent), FList(list) {
  // View.
  QMenu* view = addMenu(QStringLiteral("View"));
  // The group makes the four view entries exclusive; their order must match the indexes Prepare
  // ticks.
  auto* viewGroup = new QActionGroup(this);
  const QString viewNames[4] = {QStringLiteral("Thumbnails"), QStringLiteral("Icons"), QStringLiteral("List"),
                                QStringLiteral("Details")};
  for (int i = 0; i < 4; ++i) {
    FViewItems[i] = view->addAction(viewNames[i]);
    FViewItems[i]->setCheckable(true);
    viewGroup->addAction(FViewItems[i]);
  }
  // Thumbnails and Icons both use the icon style and differ only in the thumbnails flag.
  connect(FViewItems[0], &QAction::triggered, this, [this] {
    FList.SetViewStyle(TNavViewStyle::vsIcon);
    FList.SetThumbnails(true);
  });
  connect(FViewItems[1], &QAction::triggered, this, [this] {
    FList.SetViewStyle(TNavViewStyle::vsIcon);
    FList.SetThumbnails(false);
  });
  connect(FViewItems[2], &QAction::triggered, this, [this] { FList.SetViewStyle(TNavViewStyle::vsList); });
  connect(FViewItems[3], &QAction::triggered, this, [this] { FList.SetViewStyle(TNavViewStyle::vsReport); });
  addSeparator();

  // Sort: one entry per column, only when the list has columns.
  if (FList.columnCount() > 1) {
    // Built only with more than one column; otherwise FSortMenu and FSortAction stay null, and
    // Prepare checks for that.
    FSortMenu = addMenu(QStringLiteral("Sort by"));
    FSortAction = FSortMenu->menuAction();
    auto* sortGroup = new QActionGroup(this);
    for (int c = 0; c < FList.columnCount(); ++c) {
      QAction* action = FSortMenu->addAction(FList.headerItem()->text(c));
      action->setObjectName(QStringLiteral("_SortColumnPopupMenuItem") + QString::number(c));
      action->setCheckable(true);
      // The column index, which Prepare compares with the list's sort column to tick one entry.
      action->setData(c);
      sortGroup->addAction(action);
      connect(action, &QAction::triggered, this, [this, c] { FList.SortByColumn(c); });
    }
  }
  FRefresh = addAction(QStringLiteral("Refresh"));
  connect(FRefresh, &QAction::triggered, this, [this] { FList.FillList(); });
  addSeparator();

  FPaste = addAction(QStringLiteral("Paste"));
  connect(FPaste, &QAction::triggered, this, [this] { FList.ExecuteFolderVerb(QStringLiteral("paste")); });
  FPasteShortcut = addAction(QStringLiteral("Paste shortcut"));
  connect(FPasteShortcut, &QAction::triggered, this, [this] { PasteShortcuts(); });
  addSeparator();

  FNewMenu = addMenu(QStringLiteral("New"));
  FNew = FNewMenu->menuAction();
  QAction* folder = FNewMenu->addAction(QStringLiteral("Folder"));
  folder->setIcon(TNavSystemImageList::GetGlobalSystemImageList().Icon(TNavSystemImageList::GetFolderIconIndex()));
  connect(folder, &QAction::triggered, this, [this] { FList.CreateNewFolder(QString(), true); });
  FNewShortcut = FNewMenu->addAction(QStringLiteral("Shortcut"));
  FNewShortcut->setIcon(QIcon::fromTheme(QStringLiteral("insert-link")));
  connect(FNewShortcut, &QAction::triggered, this, &TNavBackgroundContextMenu::NewShortcut);
  // Template entries go after Folder and Shortcut, behind a separator of their own.
  BuildNewFileItems();
  addSeparator();

  FProperties = addAction(QStringLiteral("Properties"));
  connect(FProperties, &QAction::triggered, this, [this] { FList.ExecuteFolderVerb(QStringLiteral("properties")); });
}

void TNavBackgroundContextMenu::BuildNewFileItems() {
  const QString templates = SpecialFolderPlace(TNavShellFolder::SF_TEMPLATES);
  // Without a Templates folder, New offers only Folder and Shortcut.
  if (templates.isEmpty()) return;
  // Every template by its own bytes (QDir leaves out names that are not UTF-8).
  std::vector<platform::TFolderEntry> files = platform::ReadFolder(templates);
  // Keeps only regular files this process can read, so a template entry always has something to
  // copy.
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&templates](const platform::TFolderEntry& entry) {
                               return !entry.Info.IsRegularFile ||
                                      !platform::AccessFileName(templates + QLatin1Char('/') + entry.Name, R_OK);
                             }),
              files.end());
  if (files.empty()) return;
  FNewMenu->addSeparator();
  TNavSystemImageList& images = TNavSystemImageList::GetGlobalSystemImageList();
  for (const platform::TFolderEntry& entry : files) {
    const QFileInfo file(templates + QLatin1Char('/') + entry.Name);  // only cuts the text
    // "Report.odt" gives "Report" and ".odt", "a.tar.gz" gives "a.tar" and ".gz", and "Notes"
    // gives an empty extension.
    const QString extension = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
    auto* item = new TNavNewFileMenuItem(file.completeBaseName(), extension, file.filePath(), FNewMenu);
    item->setIcon(images.Icon(TNavSystemImageList::GetIconIndexForFile(file.filePath(), false, false)));
    FNewMenu->addAction(item);
    // The item is owned by FNewMenu and lives as long as this menu, so capturing its pointer is
    // enough.
    connect(item, &QAction::triggered, this, [this, item] { CreateNewFile(*item); });
    FNewFiles.push_back(item);
  }
}

void TNavBackgroundContextMenu::Prepare() {
  const QString folder = FolderOf(FList);
  const bool writable = !FList.ReadOnly();
  // A read-only list offers nothing that would change its folder.
  FNew->setVisible(writable && !folder.isEmpty() && platform::IsFolderName(folder));
  // On a writable list the Paste entries stay visible and are only disabled while the clipboard
  // holds no files.
  const bool clipboardFiles = !GetClipboardFiles().isEmpty();
  FPaste->setVisible(writable);
  FPasteShortcut->setVisible(writable);
  FPaste->setEnabled(clipboardFiles);
  FPasteShortcut->setEnabled(clipboardFiles);
  if (FSortMenu)
    for (QAction* action : FSortMenu->actions()) action->setChecked(action->data().toInt() == FList.SortColumn());
  // Details is the default. The small-icon style is shown as List (2), and icons show as
  // Thumbnails (0) or Icons (1) by the thumbnails flag.
  int view = 3;
  switch (FList.ViewStyle()) {
    case TNavViewStyle::vsIcon: view = FList.Thumbnails() ? 0 : 1; break;
    case TNavViewStyle::vsList:
    case TNavViewStyle::vsSmallIcon: view = 2; break;
    case TNavViewStyle::vsReport: view = 3; break;
  }
  FViewItems[view]->setChecked(true);
}

// Each candidate is checked only at call time, so a name can still be taken before use. The
// callers open with NewOnly so a name taken meanwhile is never overwritten.
QString TNavBackgroundContextMenu::FreeNewFileName(const QString& folder, const QString& displayName,
                                                   const QString& extension) {
  const QDir dir(folder);  // only joins the text
  const auto taken = [&dir](const QString& name) { return platform::FileNameTaken(dir.filePath(name)); };
  // For "New Text" and ".txt": "New Text.txt", then "New Text (1).txt" up to "New Text (5)".txt".
  QString name = displayName + extension;
  if (!taken(name)) return name;
  for (int n = 1; n <= kMaxNumberedName; ++n) {
    name = QStringLiteral("%1 (%2)%3").arg(displayName).arg(n).arg(extension);
    if (!taken(name)) return name;
  }
  return {};
}

bool TNavBackgroundContextMenu::CreateNewFile(const TNavNewFileMenuItem& kind) {
  const QString folder = FolderOf(FList);
  // No folder gives an empty name, which takes the same error path as six taken names.
  const QString name = folder.isEmpty() ? QString() : FreeNewFileName(folder, kind.DisplayName(), kind.Extension());
  if (name.isEmpty()) {
    FList.ShowError(QStringLiteral("File already exists"));
    return false;
  }
  const QString path = QDir(folder).filePath(name);  // QDir only joins the text
  // Made only when nothing is there: a name taken meanwhile is never overwritten.
  QFile file;
  QByteArray content;
  // An entry without a template writes empty content, so the new file is empty.
  if (!kind.TemplatePath().isEmpty()) platform::ReadFileName(kind.TemplatePath(), content);
  const bool made = platform::OpenFileName(file, path, QIODevice::WriteOnly | QIODevice::NewOnly);
  // Read at once, before any later call can change errno.
  const int error = errno;
  // A short write or failed flush leaves a partial file. Only a file this call created is removed,
  // since NewOnly never opened an existing one.
  if (!made || file.write(content) != content.size() || !file.flush()) {
    const QString reason = made ? file.errorString() : NavSystemErrorText(error);
    if (made) {
      file.close();
      platform::RemoveFileName(path);
    }
    FList.ShowError(QStringLiteral("Could not create \"") + platform::DisplayFileName(path) + QStringLiteral("\": ") +
                    reason);
    return false;
  }
  file.close();
  // The item is looked up only after the file is complete on disk.
  SelectNewItem(name);
  return true;
}

void TNavBackgroundContextMenu::SelectNewItem(const QString& name) {
  // Refreshed first so the new file has an item. It is matched by its exact caption, and nothing
  // is selected when no caption matches.
  FList.RefreshList();
  for (int i = 0; i < FList.topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = FList.topLevelItem(i);
    if (item->text(0) != name) continue;
    FList.clearSelection();
    FList.setCurrentItem(item);
    item->setSelected(true);
    // A rename editor is opened only on a visible list.
    if (FList.isVisible()) FList.EditSelectedCaption();
    break;
  }
}

QString TNavBackgroundContextMenu::CreateShortcut(const QString& folder, const QString& target,
                                                  const QString& name, QString* error) {
  // Every failure sets error when one is given and returns an empty path.
  const auto fail = [error](const QString& why) {
    if (error != nullptr) *error = why;
    return QString();
  };
  const QString typed = target.trimmed();
  if (folder.isEmpty() || typed.isEmpty()) return fail(QStringLiteral("No item was given."));
  const QUrl url(typed);
  QString file;
  QString made;
  if (IsAddress(typed)) {
    const QString shown = name.trimmed().isEmpty() ? url.host() : name.trimmed();
    file = FreeNewFileName(folder, shown.isEmpty() ? typed : shown, QStringLiteral(".desktop"));
    if (file.isEmpty()) return fail(QStringLiteral("File already exists"));
    made = QDir(folder).filePath(file);
    QFile link;
    // errno is read straight from the failed open.
    if (!platform::OpenFileName(link, made, QIODevice::WriteOnly | QIODevice::NewOnly))
      return fail(NavSystemErrorText(errno));
    // The desktop's own form of a link to an address: an entry of type Link.
    const QByteArray text = "[Desktop Entry]\nType=Link\nName=" + shown.toUtf8() +
                            "\nURL=" + url.toString(QUrl::FullyEncoded).toUtf8() + "\nIcon=text-html\n";
    // On a short write the half-written link file is removed before failing.
    if (link.write(text) != text.size() || !link.flush()) {
      const QString reason = link.errorString();
      link.close();
      platform::RemoveFileName(made);
      return fail(reason);
    }
    return made;
  }
  // A file URL's own bytes (toLocalFile would lose those that are not UTF-8).
  QString path = url.isLocalFile() ? platform::FileNameFromUrl(url) : ExpandPathMacros(typed);
  // A relative path is taken from folder: "docs/a.txt" in "/home/u" gives "/home/u/docs/a.txt".
  // cleanPath then folds "..", "." and doubled slashes.
  if (QDir::isRelativePath(path)) path = QDir(folder).filePath(path);
  path = QDir::cleanPath(path);
  // A link is made only to an item that exists now.
  if (!platform::FileNameTaken(path))
    return fail(QStringLiteral("The item \"") + platform::DisplayFileName(typed) + QStringLiteral("\" cannot be found."));
  const QString shown = name.trimmed().isEmpty() ? QFileInfo(path).fileName() : name.trimmed();  // text only
  // The link takes the target's file name without an extension. A target of "/" has an empty file
  // name and gets "Link".
  file = FreeNewFileName(folder, shown.isEmpty() ? QStringLiteral("Link") : shown, QString());
  if (file.isEmpty()) return fail(QStringLiteral("File already exists"));
  made = QDir(folder).filePath(file);
  // errno comes from the failed link call.
  if (!platform::MakeLinkName(path, made)) return fail(NavSystemErrorText(errno));
  return made;
}

void TNavBackgroundContextMenu::NewShortcut() {
  const QString folder = FolderOf(FList);
  // Without a folder, or on a read-only list, the entry does nothing.
  if (folder.isEmpty() || FList.ReadOnly()) return;
  QString error;
  const QString made = CreateShortcutWizard(folder, &FList, &error);
  if (made.isEmpty()) {
    if (!error.isEmpty()) FList.ShowError(error);  // the user's own command failed
    return;
  }
  // Selected by file name alone, since the list shows items of its own folder.
  SelectNewItem(QFileInfo(made).fileName());
}

QString CreateShortcutWizard(const QString& folder, QWidget* parent, QString* error) {
  if (folder.isEmpty()) throw EInvalidOperation("pShortcutPath is empty");
  // Cleared so that a cancel leaves error empty, which lets NewShortcut tell a cancel from a
  // failure.
  if (error != nullptr) error->clear();
  TNavNewShortcutDialog dialog(parent);
  // Anything but OK means cancelled, and nothing is made.
  if (dialog.exec() != QDialog::Accepted) return {};
  return TNavBackgroundContextMenu::CreateShortcut(folder, dialog.Target(), dialog.Name(), error);
}

TNavNewShortcutDialog::TNavNewShortcutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Create Shortcut"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(
      new QLabel(QStringLiteral("Type the location of the item (a file, a folder or a web address):"), this));
  FTarget = new QLineEdit(this);
  FTarget->setObjectName(QStringLiteral("target"));
  AttachPathCompletion(FTarget);
  layout->addWidget(FTarget);
  layout->addWidget(new QLabel(QStringLiteral("Type a name for this shortcut:"), this));
  FName = new QLineEdit(this);
  FName->setObjectName(QStringLiteral("name"));
  layout->addWidget(FName);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  // OK stays disabled until the target holds more than blanks.
  ok->setEnabled(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Until the user types a name, the name field takes the target's host for an address or its file
  // name for a path.
  connect(FTarget, &QLineEdit::textChanged, this, [this, ok](const QString& text) {
    ok->setEnabled(!text.trimmed().isEmpty());
    if (FNameTyped) return;
    const QSignalBlocker blocker(FName);  // the name follows the item, not the user
    FName->setText(IsAddress(text) ? QUrl(text.trimmed()).host() : QFileInfo(text.trimmed()).fileName());
  });
  // textEdited fires only for the user's own edits, not for the setText above, so the automatic
  // fill never sets FNameTyped.
  connect(FName, &QLineEdit::textEdited, this, [this] { FNameTyped = true; });
}

QString TNavNewShortcutDialog::Target() const { return FTarget->text(); }

QString TNavNewShortcutDialog::Name() const { return FName->text(); }

// Returns how many links were made. A failure on one file does not stop the others.
int TNavBackgroundContextMenu::PasteShortcuts() {
  const QString folder = FolderOf(FList);
  if (folder.isEmpty() || FList.ReadOnly()) return 0;
  int made = 0;
  QStringList failures;
  for (const QString& target : GetClipboardFiles()) {
    const QString base = QFileInfo(target).fileName();  // text only
    // Each link is named after its target's file name, with no extension added.
    const QString name = FreeNewFileName(folder, base, QString());
    if (name.isEmpty()) {
      failures << platform::DisplayFileName(base) + QStringLiteral(": File already exists");
      continue;
    }
    // errno is read in the failure branch right after MakeLinkName, before another call can change
    // it.
    if (platform::MakeLinkName(target, QDir(folder).filePath(name)))
      ++made;
    else
      failures << platform::DisplayFileName(name) + QStringLiteral(": ") + NavSystemErrorText(errno);
  }
  // All failures are gathered into one message rather than one error per file.
  if (!failures.isEmpty())
    FList.ShowError(QStringLiteral("Could not create these links:\n") + failures.join(QLatin1Char('\n')));
  // The list is refreshed only when at least one link was made.
  if (made > 0) FList.RefreshList();
  return made;
}

}  // namespace shell
