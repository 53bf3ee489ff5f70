#pragma once
// File names as the file system holds them. A Linux name is a string of bytes that need not be
// UTF-8 (names from old disks and archives are often Latin-1), and Qt decodes such a name to a
// text that no longer names the file. Here a name is a QString in which every byte that is not
// part of valid UTF-8 stands as the lone surrogate U+DC80..U+DCFF (0xDC00 + the byte), so the
// bytes come back exactly; valid UTF-8 decodes as Qt decodes it. Shown as text (DisplayFileName),
// such a byte is the replacement character U+FFFD.
//
// Qt's own file classes (QFile, QFileInfo, QDir) encode such a name wrongly: a name that may
// come from the file system goes to the system through FileNameBytes or the functions below.

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class QFile;
class QMimeData;
class QUrl;
struct stat;

namespace platform {

/// The name for these bytes: UTF-8 decoded, every other byte kept as its surrogate.
QString FileNameFromBytes(const char* bytes, qsizetype size);
inline QString FileNameFromBytes(const QByteArray& bytes) {
  return FileNameFromBytes(bytes.data(), bytes.size());
}
inline QString FileNameFromBytes(const std::string& bytes) {
  return FileNameFromBytes(bytes.data(), qsizetype(bytes.size()));
}
/// The bytes of a name from FileNameFromBytes (any other text: its UTF-8).
QByteArray FileNameToBytes(const QString& name);
/// FileNameToBytes as the std::string that media/ and the finder take.
inline std::string FileNameBytes(const QString& name) { return FileNameToBytes(name).toStdString(); }

/// The process's current folder by its bytes (QDir::currentPath would lose the bytes that are not
/// UTF-8); "" when the system cannot say (the folder was removed).
QString CurrentFolderName();

/// The name as text for people: each byte that is not UTF-8 shows as U+FFFD (Qt's toUtf8 alone
/// would write "?").
QString DisplayFileName(QString name);

/// Why the system cannot look at the name (stat, links followed): "" when it can, "no such file"
/// when nothing has that name, else the system's own text ("Permission denied": a folder on the
/// way may not be searched).
QString FileNameProblem(const QString& name);
/// What the system says of the name (stat, links followed): false when it cannot be asked.
bool FileNameExists(const QString& name);
/// Something has the name: a file, a folder, or a link, even one that leads nowhere.
bool FileNameTaken(const QString& name);
bool IsFolderName(const QString& name);
bool IsRegularFileName(const QString& name);
/// Why the name cannot be read as a file's data: "" for a regular file, "is a folder", what
/// FileNameProblem says, or what FileKindProblem says of a device, pipe or socket.
QString RegularFileProblem(const QString& name);
/// Why a file of this kind (stat's st_mode) is not read as data, in the one wording used wherever
/// such a file is met: "" for a regular file, "is a folder", "not a regular file (a device)" (a
/// character or block device), "not a regular file (a pipe or socket)".
QString FileKindProblem(unsigned mode);

/// What the system says of a name.
struct TFileNameInfo {
  bool Exists = false;       // stat, links followed
  bool IsFolder = false;     // a folder, or a link to one
  bool IsRegularFile = false;
  bool IsLink = false;       // the name itself is a symbolic link (lstat), even a broken one
  int64_t Size = 0;          // of what the name leads to
};
TFileNameInfo FileNameInfo(const QString& name);

/// One entry of a folder.
struct TFolderEntry {
  QString Name;  // FileNameFromBytes of the bytes the folder holds
  TFileNameInfo Info;
};
/// The entries of a folder as the system lists them (readdir), hidden ones included, "." and
/// ".." left out, in name order (QString::compare); empty when the folder cannot be read.
/// Unlike QDir, which leaves out every name that is not UTF-8, it lists every entry.
std::vector<TFolderEntry> ReadFolder(const QString& folder);

/// The name a shown text stands for. Qt's own file dialogs list a name that is not UTF-8 with
/// U+FFFD for each stray byte, and hand back that text, which names no file: each part of `shown`
/// that does not exist is matched against its folder's entries as DisplayFileName shows them.
/// `shown` itself when it exists or when no part needs a match; "" when a part matches no entry or
/// more than one. With lastMayBeNew (a name to save under) a last part that matches nothing is
/// a new name, kept as it is shown.
/// proposal is the name the dialog was offered: shown as it, the answer is it; a part shown as the
/// proposal's part at the same place is that part; and a new last name keeps the characters of
/// the proposal's last part where it starts as that part is shown ("caf\uFFFD.bmp" for the
/// offered "caf\xE9" is "caf\xE9.bmp": Qt's save dialog adds its default extension to the
/// shown text, and the user may type a word or an extension beside it).
QString FileNameFromShown(const QString& shown, bool lastMayBeNew = false,
                          const QString& proposal = QString());

/// The local file a file: URL names, its percent-encoded bytes kept (QUrl::toLocalFile decodes
/// them as UTF-8 and loses those that are not); "" for any other URL.
QString FileNameFromUrl(const QUrl& url);
/// The file: URL of an absolute name, its bytes percent-encoded (QUrl::fromLocalFile would encode
/// a stray byte as its stand-in's UTF-8, a name no file has).
QUrl FileNameToUrl(const QString& name);

/// Puts text that holds file names on data as plain text: the names' own bytes (setText would
/// write U+FFFD's bytes for a byte that is not UTF-8).
void SetFileNameText(QMimeData& data, const QString& text);
/// The plain text of data with the stray bytes of the names it holds kept; "" without text.
QString FileNameText(const QMimeData& data);

// --- the system's answers on a name's bytes; each failure leaves errno as the system set it ---

/// stat (lstat when followLinks is false) of the name; false when the system cannot answer.
bool StatFileName(const QString& name, struct stat& info, bool followLinks = true);
/// access(2) of the name.
bool AccessFileName(const QString& name, int mode);
/// When the file was made (statx), of what a link leads to; invalid where the file system keeps
/// no such time.
QDateTime FileNameBirthTime(const QString& name);
/// The text a symbolic link holds; "" when the name is no link.
QString FileNameLinkTarget(const QString& name);
/// The name with every link, "." and ".." resolved (realpath); "" when it leads nowhere.
QString CanonicalFileName(const QString& name);

// --- changes on a name's bytes; each returns false with errno set when it fails ---

/// Opens the file as QFile::open would (WriteOnly creates and truncates, Append appends, NewOnly
/// refuses an existing name); QFile::fileName() stays empty.
bool OpenFileName(QFile& file, const QString& name, QIODevice::OpenMode mode);
/// The whole data of a file.
bool ReadFileName(const QString& name, QByteArray& bytes);
/// Replaces the file's data whole or not at all (a temporary file beside it, renamed over it), as
/// QSaveFile does; an existing file keeps its permissions, and a link is written through.
bool SaveFileName(const QString& name, const QByteArray& bytes);
bool MakeFolderName(const QString& name);
/// The folder and every missing folder above it; true when it is there already.
bool MakeFolderPath(const QString& name);
/// A symbolic link `name` that holds `target`.
bool MakeLinkName(const QString& target, const QString& name);
/// Renames, never over an existing name.
bool RenameFileName(const QString& from, const QString& to);
/// Removes a file or a link (not what it leads to).
bool RemoveFileName(const QString& name);
/// Removes a folder with everything in it; links inside are removed, not followed.
bool RemoveFolderTree(const QString& name);
/// Copies a regular file's data and permissions to a new name, never over an existing one.
bool CopyFileName(const QString& from, const QString& to);

}  // namespace platform
