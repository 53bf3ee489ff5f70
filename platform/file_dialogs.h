#pragma once
// The open, save and folder dialogs behind one small interface, so tests can answer them.

#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QWidget;

namespace platform {

/// What a folder picker shows and accepts.
struct TFolderRequest {
  QString WindowTitle;
  QString ButtonCaption;      // the OK button's text; empty keeps the dialog's own
  QString Root;               // empty: the whole file system
  bool IncludeFiles = false;  // files can be chosen too
  bool MustExist = true;      // false: a typed name that does not exist is returned too
  int Left = -1, Top = -1;    // either at or below 0: centred on the screen
  std::function<void(const QString&)> OnSelectionChanged;
  /// Called with the dialog once it is set up, before it shows, and with nullptr once it has
  /// closed: the caller may change its title, button and place while it is open.
  std::function<void(QDialog*)> OnDialog;
  /// The dialog that asks, when the caller brings its own in place of Qt's (the shell's, which
  /// lists, shows and returns every name by its bytes, where Qt's leaves out a name that is not
  /// UTF-8 and cannot enter it). Dialogs answered from a script answer without it.
  std::function<bool(QWidget* parent, const TFolderRequest& request, QString& folder)> Dialog;
};

/// What a dialog for a name to save under shows and accepts.
struct TSaveRequest {
  QString Filter;         // Qt's form: "Bitmaps (*.bmp);;JPEG Image File (*.jpg *.jpeg)"
  QString DefaultSuffix;  // no dot; added to a name that has none
  /// The dialog that asks, as TFolderRequest's. It asks itself before a file is replaced; No
  /// goes back to it.
  std::function<bool(QWidget* parent, const TSaveRequest& request, QString& fileName)> Dialog;
};

class IFileDialogs {
 public:
  virtual ~IFileDialogs() = default;
  /// Asks for a folder as described, starting at folder; true with folder set when one was
  /// chosen. The default asks PickFolder with the window title.
  virtual bool BrowseForFolder(QWidget* parent, const TFolderRequest& request, QString& folder) {
    return PickFolder(parent, request.WindowTitle, folder);
  }
  /// Asks for an existing folder, starting at folder; true with folder set when one was chosen.
  virtual bool PickFolder(QWidget* parent, const QString& title, QString& folder) = 0;
  /// Asks for an existing file. filter uses Qt's form ("VC Filelist (*.fls)"); defaultSuffix has
  /// no dot. True with fileName set when confirmed.
  virtual bool OpenFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                            QString& fileName) = 0;
  /// Asks for one or more existing files, starting in folder; true with fileNames set when
  /// confirmed.
  virtual bool OpenFileNames(QWidget* parent, const QString& title, const QString& folder,
                             const QString& filter, QStringList& fileNames) = 0;
  /// Asks for a file to write; the dialog itself asks before replacing a file. True with fileName
  /// set (defaultSuffix added when the name has none) when confirmed.
  virtual bool SaveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                            QString& fileName) = 0;
  /// The same as described; the default asks SaveFileName with the filter and the suffix.
  virtual bool SaveFileName(QWidget* parent, const TSaveRequest& request, QString& fileName) {
    return SaveFileName(parent, request.Filter, request.DefaultSuffix, fileName);
  }
};

/// QFileDialog.
class TQtFileDialogs : public IFileDialogs {
 public:
  /// The request's own dialog when it brings one; else Qt's own (non-native) dialog in folder
  /// mode, so it looks alike on every desktop and runs without a portal.
  bool BrowseForFolder(QWidget* parent, const TFolderRequest& request, QString& folder) override;
  bool PickFolder(QWidget* parent, const QString& title, QString& folder) override;
  bool OpenFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                    QString& fileName) override;
  bool OpenFileNames(QWidget* parent, const QString& title, const QString& folder, const QString& filter,
                     QStringList& fileNames) override;
  /// Qt's dialog asks before replacing a file; for a name it does not see (not UTF-8) the
  /// question is asked here, and No goes back to the dialog.
  bool SaveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                    QString& fileName) override;
  /// The request's own dialog when it brings one, else the one above.
  bool SaveFileName(QWidget* parent, const TSaveRequest& request, QString& fileName) override;
};

/// The file a Qt dialog's answer names, name being the name the dialog was offered. Qt lists a
/// name that is not UTF-8 with U+FFFD in place of each stray byte and answers with that text; it
/// is matched back to the name on disk or to the name offered (FileNameFromShown). When that
/// cannot be done the user is told (through Prompter()) and false returned, rather than the choice
/// being lost in silence. mayBeNew: a name to save under, which need not exist.
bool ChosenFileName(QWidget* parent, const QString& answer, QString& name, bool mayBeNew = false);

/// Puts a dialog at left and top when both are above 0, else in the middle of the parent's screen
/// (or the primary one); cut down and moved so far that it fits that screen's free area with its
/// frame (FitWindowIntoScreen).
void PlaceDialog(QDialog& dialog, QWidget* parent, int left = -1, int top = -1);
/// PlaceDialog where the request asks (Left and Top).
void PlaceFolderDialog(QDialog& dialog, QWidget* parent, const TFolderRequest& request);

/// The dialogs the windows use; TQtFileDialogs until others are installed.
IFileDialogs& FileDialogs();
/// Installs dialogs (not owned; nullptr goes back to the default). Tests install scripted ones.
void SetFileDialogs(IFileDialogs* dialogs);

}  // namespace platform
