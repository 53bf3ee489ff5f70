#pragma once
// The shell's own dialog for a folder, and for a name to save under: a path box (TNavShellCombo)
// with Up and New Folder, the places (the home folder, the user's folders, the volumes; Enter or a
// click opens one here) and the folder's list (TNavShellList), which list, show and return every
// name by its bytes (a name that is not UTF-8 shows with U+FFFD). A typed folder that is not there
// is offered to be made; a name to save under that is taken is replaced only when the user says
// so, and No goes back to the dialog.

#include <QDialog>
#include <QString>
#include <QStringList>

#include "platform/file_dialogs.h"

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace shell {

class TNavShellCombo;
class TNavShellLink;
class TNavShellList;

class TNavFolderDialog : public QDialog {
  Q_OBJECT

 public:
  /// A folder as request describes (its file list shows folders only unless it includes files).
  TNavFolderDialog(QWidget* parent, const platform::TFolderRequest& request);
  /// A name to save under, of one of the filter's types, with a name field and a type box.
  TNavFolderDialog(QWidget* parent, const platform::TSaveRequest& request);
  ~TNavFolderDialog() override;

  /// Shows the folder (the nearest one that is there, of a folder that is not; the home folder
  /// when none is, or when it lies outside the root); in save mode a name that is not a folder
  /// is offered in the name field.
  void Start(const QString& name);
  /// The folder shown, without a trailing "/"; "" where the list shows a place without a path
  /// (Computer).
  QString Folder() const;
  /// After OK: the folder or the name chosen.
  const QString& Chosen() const { return FChosen; }

  TNavShellCombo* PathCombo() const { return FPathCombo; }
  TNavShellList* FolderList() const { return FList; }
  QListWidget* Places() const { return FPlaces; }
  QToolButton* UpButton() const { return FUp; }
  QToolButton* NewFolderButton() const { return FNewFolder; }
  /// Save mode only (else null).
  QLineEdit* FileNameEdit() const { return FFileName; }
  QComboBox* FileTypeCombo() const { return FFileType; }

  /// Asks for a folder in this dialog: TFolderRequest's Dialog.
  static bool BrowseForFolder(QWidget* parent, const platform::TFolderRequest& request, QString& folder);
  /// Asks for a name to save under in this dialog: TSaveRequest's Dialog.
  static bool SaveFileName(QWidget* parent, const platform::TSaveRequest& request, QString& fileName);

 public slots:
  /// OK: the folder typed in the path box (made first when it is not there, once the user
  /// agrees), else the folder picked in the list, else the one shown; in save mode the name
  /// typed, in the folder shown. A choice that cannot be taken keeps the dialog open.
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  explicit TNavFolderDialog(QWidget* parent);
  void Build(const QString& title, const QString& buttonCaption, bool save);
  void FillPlaces();
  /// Shows a folder in the list (the path box follows it).
  void Go(const QString& folder);
  /// Up, New Folder, OK and the places follow the folder shown and what is picked.
  void FolderChanged();
  void UpdateButtons();
  /// What the path box holds, when it is not the folder shown: the name it stands for (matched
  /// back to the name on disk when typed as shown, relative to the folder shown); "" otherwise.
  QString TypedPath() const;
  /// Enter in the path box: goes to the folder typed, made first when the user agrees.
  void OpenTypedPath();
  /// A folder that is not there: made when the user agrees; false when it is not there after.
  bool OfferToMake(const QString& folder);
  /// The folder or file picked in the list (one item, not the parent entry); "" when none.
  QString PickedPath() const;
  bool AcceptFolder();
  bool AcceptSaveName();
  /// The masks of the type chosen ("*.jpg;*.jpeg") for the list.
  QString TypeMasks() const;
  /// The type's first extension ("jpg"), else the default suffix.
  QString TypeSuffix() const;
  void TypeChanged(int index);
  void Report(const QString& path);

  platform::TFolderRequest FFolderRequest;
  platform::TSaveRequest FSaveRequest;
  bool FSave = false;
  QString FRoot;
  QString FProposal;  // the name the save dialog was offered
  QStringList FTypeMasks;
  QString FChosen;

  TNavShellLink* FLink = nullptr;
  TNavShellCombo* FPathCombo = nullptr;
  TNavShellList* FList = nullptr;
  QListWidget* FPlaces = nullptr;
  QToolButton* FUp = nullptr;
  QToolButton* FNewFolder = nullptr;
  QLineEdit* FFileName = nullptr;
  QComboBox* FFileType = nullptr;
  QDialogButtonBox* FButtons = nullptr;
};

}  // namespace shell
