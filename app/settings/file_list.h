#pragma once
// File lists (".fls"): plain text, one full path per line, in list order.

#include <QString>
#include <QStringList>
#include <functional>

namespace app {

/// Open and save dialog filter and default suffix of file lists.
inline constexpr const char* kFileListFilter = "VC Filelist (*.fls)";
inline constexpr const char* kFileListSuffix = "fls";

/// Writes paths as the file system holds them (UTF-8, or the bytes of a name that is not),
/// one per line, atomically. Returns false when the file could not be written; an existing file
/// then stays as it was.
bool SaveFileList(const QString& fileName, const QStringList& paths);
/// The largest file read as a list. 64 MiB is 16,384 paths of PATH_MAX (4096 bytes, the longest
/// name the system opens) or a million paths of 64 bytes: far more than a list of files anyone
/// converts holds, and little enough to read whole.
inline constexpr qint64 kFileListMaxBytes = qint64(64) << 20;

/// Why a file was not read as a list.
struct TFileListError {
  /// The file itself could not be read: "no such file", "is a folder", "not a regular file (a
  /// pipe or socket)", "not a regular file (a device)", or the system's text ("Permission denied").
  /// Empty when it was read, or when it is no list (below).
  QString Unreadable;
  /// The file was there but is no list of paths (what follows "not a list of files: "): "it holds
  /// NUL bytes, which no path has" (a video or disc image renamed .fls), "larger than 64 MiB".
  QString NotAList;
  bool Any() const { return !Unreadable.isEmpty() || !NotAList.isEmpty(); }
};

/// Reads one path per line (UTF-8, with or without a byte-order mark); carriage returns are
/// dropped, so CRLF files read the same. A line that is not UTF-8 keeps its bytes when they name
/// an existing file (a relative line: in the list's folder), as a name from an old disk does;
/// otherwise it is Latin-1, which is what lists written by older versions and plain editors
/// hold. A file that cannot be read, or is no list (see TFileListError), gives an empty list at
/// once, with *error saying why; a pipe or device is never opened, and no more than
/// kFileListMaxBytes is ever read. stopAsked, when given, is asked between pieces of the work (a
/// megabyte read, a thousand lines): when it answers true the reading ends there, with an empty
/// list and no error.
QStringList LoadFileList(const QString& fileName, TFileListError* error = nullptr,
                         const std::function<bool()>& stopAsked = {});

}  // namespace app
