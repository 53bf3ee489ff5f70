#include "platform/file_dialogs.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "platform/file_names.h"
#include "platform/prompter.h"
#include "platform/window_fit.h"

namespace platform {

namespace {

IFileDialogs* GFileDialogs = nullptr;

}  // namespace

bool ChosenFileName(QWidget* parent, const QString& answer, QString& name, bool mayBeNew) {
  const QString resolved = FileNameFromShown(answer, mayBeNew, name);
  if (!resolved.isEmpty()) {
    name = resolved;
    return true;
  }
  Prompter().Message(parent, TPromptIcon::Warning, QStringLiteral("Warning"),
                     QStringLiteral("\"") + answer +
                         QStringLiteral("\" cannot be chosen here: its name is not valid text, and more than one "
                                        "name on disk, or none, is shown as it."));
  return false;
}

namespace {

// Qt cannot enter a folder whose name is not UTF-8 (it asks the system for U+FFFD's bytes) and
// opens a dialog given one in the program's own folder. Such a folder is shown to Qt through a
// link to it whose name Qt can use, in a private temporary folder; an answer under the link is an
// answer under the folder itself.
class TFolderAlias {
 public:
  explicit TFolderAlias(const QString& folder) {
    if (folder.isEmpty() || FileNameToBytes(folder) == DisplayFileName(folder).toUtf8() ||
        !IsFolderName(folder))
      return;
    FPlace = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/converter-XXXXXX"));
    // Removed by hand: a file saved in it by a user who went up from the link is kept.
    FPlace->setAutoRemove(false);
    if (!FPlace->isValid()) return;
    const QString shown = FPlace->path() + QLatin1Char('/') +
                          DisplayFileName(folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1));
    if (MakeLinkName(folder, shown)) {
      FFolder = folder;
      FLink = shown;
    }
  }
  ~TFolderAlias() {
    if (!FLink.isEmpty()) RemoveFileName(FLink);                    // the link only, never what it leads to
    if (FPlace && FPlace->isValid()) QDir().rmdir(FPlace->path());  // only when nothing else is in it
  }
  /// The name Qt can open for a name under the folder; name itself when there is no link.
  QString Shown(const QString& name) const {
    if (FLink.isEmpty() || !(name == FFolder || name.startsWith(FFolder + QLatin1Char('/'))))
      return DisplayFileName(name);
    return FLink + DisplayFileName(name.mid(FFolder.size()));
  }
  /// An answer of Qt's dialog with a name under the link turned into one under the folder.
  QString Answer(const QString& answer) const {
    if (FLink.isEmpty() || !(answer == FLink || answer.startsWith(FLink + QLatin1Char('/')))) return answer;
    return DisplayFileName(FFolder) + answer.mid(FLink.size());
  }

 private:
  std::unique_ptr<QTemporaryDir> FPlace;
  QString FFolder, FLink;
};

bool RunFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& filter,
                   const QString& defaultSuffix, QString& fileName) {
  QString offered = fileName;
  for (;;) {
    // The folder the dialog opens in: the name's own, or the name when it is a folder.
    const QString folder = IsFolderName(offered)
                               ? offered
                               : offered.left(std::max<qsizetype>(offered.lastIndexOf(QLatin1Char('/')), 0));
    const TFolderAlias alias(folder);
    QFileDialog dialog(parent, QString(), alias.Shown(offered), filter);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    const QString answer = dialog.selectedFiles().constFirst();
    QString chosen = offered;
    if (!ChosenFileName(parent, alias.Answer(answer), chosen, mode == QFileDialog::AcceptSave)) return false;
    // Qt asks before replacing the file it sees; a name that is not UTF-8 it does not see. No
    // goes back to the dialog, as Qt's own question does.
    if (mode == QFileDialog::AcceptSave && !FileNameTaken(answer) && FileNameTaken(chosen) &&
        !Prompter().Question(
            parent, TPromptIcon::Warning, QStringLiteral("Confirm Save As"),
            DisplayFileName(chosen) + QStringLiteral(" already exists.\rDo you want to replace it?"))) {
      offered = chosen;
      continue;
    }
    fileName = chosen;
    return true;
  }
}

// In folder mode QFileDialog accepts only folders that exist; this one returns a typed folder
// that does not exist too when asked to.
class TFolderDialog : public QFileDialog {
 public:
  TFolderDialog(QWidget* parent, const QString& caption, bool acceptMissing)
      : QFileDialog(parent, caption), FAcceptMissing(acceptMissing) {}
  /// Call once the file mode is set. QFileDialog turns OK off for a typed folder that does not
  /// exist; it updates the button first, so ours runs after it.
  void AllowMissing() {
    if (!FAcceptMissing || fileMode() != QFileDialog::Directory) return;
    // "fileNameEdit": the name field of QFileDialog's own widgets.
    auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* box = findChild<QDialogButtonBox*>();
    if (edit == nullptr || box == nullptr) return;
    connect(edit, &QLineEdit::textChanged, this, [box](const QString& text) {
      for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole && !text.isEmpty()) button->setEnabled(true);
    });
  }
  void accept() override {
    const QStringList files = selectedFiles();
    if (FAcceptMissing && fileMode() == QFileDialog::Directory && !files.isEmpty() &&
        !files.constFirst().isEmpty() && !FileNameExists(FileNameFromShown(files.constFirst()))) {
      QDialog::accept();
      return;
    }
    QFileDialog::accept();
  }

 private:
  bool FAcceptMissing;
};

}  // namespace

void PlaceDialog(QDialog& dialog, QWidget* parent, int left, int top) {
  if (left > 0 && top > 0) {
    dialog.move(left, top);
    FitWindowIntoScreen(dialog);  // of the screen at that place
    return;
  }
  const QScreen* screen =
      parent != nullptr && parent->screen() != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  FitWindowIntoScreen(dialog, screen);  // cut down first, so that what is left is centred
  const QRect area = screen->geometry();
  dialog.move(area.x() + area.width() / 2 - dialog.width() / 2, area.y() + area.height() / 2 - dialog.height() / 2);
  FitWindowIntoScreen(dialog, screen);
}

void PlaceFolderDialog(QDialog& dialog, QWidget* parent, const TFolderRequest& request) {
  PlaceDialog(dialog, parent, request.Left, request.Top);
}

bool TQtFileDialogs::PickFolder(QWidget* parent, const QString& title, QString& folder) {
  const QString chosen = QFileDialog::getExistingDirectory(parent, title, DisplayFileName(folder));
  if (chosen.isEmpty()) return false;
  return ChosenFileName(parent, chosen, folder);
}

bool TQtFileDialogs::BrowseForFolder(QWidget* parent, const TFolderRequest& request, QString& folder) {
  if (request.Dialog) return request.Dialog(parent, request, folder);
  TFolderDialog dialog(parent, request.WindowTitle, !request.MustExist);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  if (request.IncludeFiles) {
    dialog.setFileMode(request.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  } else {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
  }
  dialog.AllowMissing();
  if (!request.ButtonCaption.isEmpty()) dialog.setLabelText(QFileDialog::Accept, request.ButtonCaption);
  QString start = folder;
  if (!request.Root.isEmpty()) {
    const QString root = QDir::cleanPath(request.Root);
    if (start.isEmpty() || !(QDir::cleanPath(start) + QLatin1Char('/')).startsWith(root + QLatin1Char('/')))
      start = root;
    dialog.setSidebarUrls({FileNameToUrl(root)});
  }
  if (!start.isEmpty()) {
    // A folder is shown open: accepting without picking anything chooses it. (QFileInfo only cuts
    // the text here; Qt shows a name that is not UTF-8 as its DisplayFileName.)
    const bool isFolder = IsFolderName(start);
    dialog.setDirectory(DisplayFileName(isFolder ? start : QFileInfo(start).absolutePath()));
    if (!isFolder) dialog.selectFile(DisplayFileName(start));
  }
  if (request.OnSelectionChanged)
    QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, request.OnSelectionChanged);
  dialog.adjustSize();
  PlaceFolderDialog(dialog, parent, request);
  if (request.OnDialog) request.OnDialog(&dialog);
  const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  if (request.OnDialog) request.OnDialog(nullptr);
  if (!accepted) return false;
  return ChosenFileName(parent, QDir::cleanPath(dialog.selectedFiles().constFirst()), folder,
                        !request.MustExist);
}

bool TQtFileDialogs::OpenFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                                  QString& fileName) {
  return RunFileDialog(parent, QFileDialog::AcceptOpen, filter, defaultSuffix, fileName);
}

bool TQtFileDialogs::OpenFileNames(QWidget* parent, const QString& title, const QString& folder,
                                   const QString& filter, QStringList& fileNames) {
  const QStringList chosen = QFileDialog::getOpenFileNames(parent, title, DisplayFileName(folder), filter);
  if (chosen.isEmpty()) return false;
  QStringList names;
  for (const QString& answer : chosen) {
    QString name;
    if (!ChosenFileName(parent, answer, name)) return false;
    names.append(name);
  }
  fileNames = names;
  return true;
}

bool TQtFileDialogs::SaveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                                  QString& fileName) {
  return RunFileDialog(parent, QFileDialog::AcceptSave, filter, defaultSuffix, fileName);
}

bool TQtFileDialogs::SaveFileName(QWidget* parent, const TSaveRequest& request, QString& fileName) {
  if (request.Dialog) return request.Dialog(parent, request, fileName);
  return SaveFileName(parent, request.Filter, request.DefaultSuffix, fileName);
}

IFileDialogs& FileDialogs() {
  static TQtFileDialogs qtDialogs;
  return GFileDialogs != nullptr ? *GFileDialogs : qtDialogs;
}

void SetFileDialogs(IFileDialogs* dialogs) { GFileDialogs = dialogs; }

}  // namespace platform
