#include "platform/file_dialogs.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QUrl>

#include "platform/file_names.h"
#include "platform/prompter.h"

namespace platform {

namespace {

IFileDialogs* GFileDialogs = nullptr;

// The file a Qt dialog's answer names. Qt lists a name that is not UTF-8 with U+FFFD in place of
// each stray byte and answers with that text; it is matched back to the name on disk. When that
// cannot be done the user is told, rather than the choice being lost in silence.
bool ChosenName(QWidget* parent, const QString& answer, QString& name, bool mayBeNew = false) {
  // The name the dialog was given, unchanged.
  if (!name.isEmpty() && answer == DisplayFileName(name) && answer != name) return true;
  const QString resolved = FileNameFromShown(answer, mayBeNew);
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

bool RunFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& filter,
                   const QString& defaultSuffix, QString& fileName) {
  QFileDialog dialog(parent, QString(), DisplayFileName(fileName), filter);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setDefaultSuffix(defaultSuffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  return ChosenName(parent, dialog.selectedFiles().constFirst(), fileName, mode == QFileDialog::AcceptSave);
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

bool TQtFileDialogs::PickFolder(QWidget* parent, const QString& title, QString& folder) {
  const QString chosen = QFileDialog::getExistingDirectory(parent, title, DisplayFileName(folder));
  if (chosen.isEmpty()) return false;
  return ChosenName(parent, chosen, folder);
}

bool TQtFileDialogs::BrowseForFolder(QWidget* parent, const TFolderRequest& request, QString& folder) {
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
  if (request.Left > 0 && request.Top > 0) {
    dialog.move(request.Left, request.Top);
  } else if (const QScreen* screen = parent != nullptr && parent->screen() != nullptr ? parent->screen()
                                                                                      : QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    dialog.move(area.width() / 2 - dialog.width() / 2, area.height() / 2 - dialog.height() / 2);
  }
  if (request.OnDialog) request.OnDialog(&dialog);
  const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  if (request.OnDialog) request.OnDialog(nullptr);
  if (!accepted) return false;
  return ChosenName(parent, QDir::cleanPath(dialog.selectedFiles().constFirst()), folder, !request.MustExist);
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
    if (!ChosenName(parent, answer, name)) return false;
    names.append(name);
  }
  fileNames = names;
  return true;
}

bool TQtFileDialogs::SaveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                                  QString& fileName) {
  return RunFileDialog(parent, QFileDialog::AcceptSave, filter, defaultSuffix, fileName);
}

IFileDialogs& FileDialogs() {
  static TQtFileDialogs qtDialogs;
  return GFileDialogs != nullptr ? *GFileDialogs : qtDialogs;
}

void SetFileDialogs(IFileDialogs* dialogs) { GFileDialogs = dialogs; }

}  // namespace platform
