/*
 * Converts between file names held as bytes and QStrings that keep each non-UTF-8 byte as a lone
 * surrogate, and passes every system call those bytes. FileNameFromBytes decodes with
 * ValidSequence, and FileNameToBytes reverses it: runs of ordinary text become UTF-8 and each
 * escape unit becomes its byte again. DisplayFileName turns escapes into U+FFFD. The stat, open,
 * save, copy, folder and link helpers all call FileNameToBytes first, so a name from ReadFolder,
 * CurrentFolderName or a link reaches the system unchanged. FileNameFromShown goes the other way,
 * matching U+FFFD text against folder entries.
 */
#include "platform/file_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// Only bytes 0x80..0xFF are ever escaped, because a byte below 0x80 is always a valid one-byte
// sequence; for example byte 0xE9 becomes U+DCE9.
constexpr char16_t kEscapeBase = 0xDC00;  // + a byte from 0x80 to 0xFF

// A lone surrogate that stands for a byte (the caller has passed over the halves of pairs).
bool IsEscape(char16_t unit) { return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF; }

// The length of the valid UTF-8 sequence at text[0] (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0.
int ValidSequence(const unsigned char* text, qsizetype left, char32_t& code) {
  const unsigned char lead = text[0];
  int length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 could only
  // reach past U+10FFFF, so both fall to the final else and return 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the input is invalid, so its lead is escaped and scanning
  // resumes at the next byte.
  if (left < length) return 0;
  for (int i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (text[i] & 0x3F);
  }
  // Checked after accumulating: E0 80 80 decodes to 0, below 0x800, so it is overlong. ED A0 80
  // decodes to 0xD800, a surrogate, which would collide with the escape units.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// An empty name fails without calling stat; links are followed.
bool Stat(const QString& name, struct stat& info) {
  return !name.isEmpty() && ::stat(FileNameToBytes(name).constData(), &info) == 0;
}

// What fstatat says of `bytes` (relative to the folder `folder`, or AT_FDCWD).
TFileNameInfo InfoAt(int folder, const char* bytes) {
  TFileNameInfo result;
  struct stat info {};
  // The no-follow call comes first and stands alone, so a broken link still reports IsLink while
  // Exists stays false.
  result.IsLink = ::fstatat(folder, bytes, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
  // When the following call fails, the result keeps Exists, IsFolder and IsRegularFile false and
  // Size 0.
  if (::fstatat(folder, bytes, &info, 0) != 0) return result;
  result.Exists = true;
  result.IsFolder = S_ISDIR(info.st_mode);
  result.IsRegularFile = S_ISREG(info.st_mode);
  result.Size = static_cast<int64_t>(info.st_size);
  return result;
}

}  // namespace

QString FileNameFromBytes(const char* bytes, qsizetype size) {
  const auto* text = reinterpret_cast<const unsigned char*>(bytes);
  QString name;
  name.reserve(size);
  // Each invalid position escapes one byte only, so valid UTF-8 right after a stray byte still
  // decodes as text.
  for (qsizetype i = 0; i < size;) {
    char32_t code = 0;
    const int length = ValidSequence(text + i, size - i, code);
    if (length == 0) {
      name.append(QChar(char16_t(kEscapeBase + text[i])));
      ++i;
      continue;
    }
    // Code points above U+FFFF need a surrogate pair; fromUcs4 builds the pair from the single
    // code point.
    if (code >= 0x10000) {
      const char32_t both[] = {code};
      name.append(QString::fromUcs4(both, 1));
    } else {
      name.append(QChar(char16_t(code)));
    }
    i += length;
  }
  return name;
}

QString CurrentFolderName() {
  // getcwd with a null buffer and size 0 allocates the result itself; unique_ptr frees it. A null
  // result yields an empty QString.
  std::unique_ptr<char, decltype(&std::free)> bytes(::getcwd(nullptr, 0), &std::free);
  return bytes ? FileNameFromBytes(QByteArray(bytes.get())) : QString();
}

QByteArray FileNameToBytes(const QString& name) {
  QByteArray bytes;
  bytes.reserve(name.size());
  const QStringView text(name);
  qsizetype runStart = 0;  // of the text not yet written, all of it UTF-8
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    // A whole pair is skipped because its low half lies in U+DC00..U+DFFF and could otherwise be
    // taken for an escape.
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;  // a character beyond U+FFFF: its low half is no byte
    } else if (IsEscape(unit)) {
      // The text before the escape is encoded as one run, so pairs and ordinary characters keep
      // their normal UTF-8.
      bytes.append(text.mid(runStart, i - runStart).toUtf8());
      // Subtracting the base gives back the byte: U+DCE9 becomes 0xE9.
      bytes.append(char(unit - kEscapeBase));
      runStart = i + 1;
    }
  }
  // The rest after the last escape; for a name without escapes, this is the whole name's UTF-8.
  bytes.append(text.mid(runStart).toUtf8());
  return bytes;
}

// Each escape is replaced in place by one character, so the shown text keeps the same length and
// positions as the name; KeepOfferedStart relies on this.
QString DisplayFileName(QString name) {
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate())
      ++i;  // a character beyond U+FFFF
    else if (IsEscape(name[i].unicode()))
      name[i] = QChar::ReplacementCharacter;
  }
  return name;
}

QString FileNameProblem(const QString& name) {
  struct stat info {};
  if (name.isEmpty()) return QStringLiteral("no such file");
  if (::stat(FileNameToBytes(name).constData(), &info) == 0) return QString();
  // errno is read at once, before any other call can overwrite it.
  const int error = errno;
  // ENOTDIR means a part on the way is not a folder, so the name is reported as missing too.
  if (error == ENOENT || error == ENOTDIR) return QStringLiteral("no such file");
  return QString::fromLocal8Bit(std::strerror(error));
}

bool FileNameExists(const QString& name) {
  struct stat info {};
  return Stat(name, info);
}

bool FileNameTaken(const QString& name) {
  struct stat info {};
  // lstat, so a link that leads nowhere still counts as taken.
  return !name.isEmpty() && ::lstat(FileNameToBytes(name).constData(), &info) == 0;
}

bool IsFolderName(const QString& name) {
  struct stat info {};
  return Stat(name, info) && S_ISDIR(info.st_mode);
}

bool IsRegularFileName(const QString& name) {
  struct stat info {};
  return Stat(name, info) && S_ISREG(info.st_mode);
}

QString RegularFileProblem(const QString& name) {
  struct stat info {};
  // On success the mode picks the wording; on failure FileNameProblem calls stat again to obtain
  // the errno text.
  if (Stat(name, info)) return FileKindProblem(info.st_mode);
  return FileNameProblem(name);
}

QString FileKindProblem(unsigned mode) {
  if (S_ISREG(mode)) return QString();
  if (S_ISDIR(mode)) return QStringLiteral("is a folder");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("not a regular file (a device)");
  // Every mode that is not regular, a folder or a device falls here.
  return QStringLiteral("not a regular file (a pipe or socket)");
}

TFileNameInfo FileNameInfo(const QString& name) {
  if (name.isEmpty()) return {};
  return InfoAt(AT_FDCWD, FileNameToBytes(name).constData());
}

std::vector<TFolderEntry> ReadFolder(const QString& folder) {
  std::vector<TFolderEntry> entries;
  if (folder.isEmpty()) return entries;
  DIR* dir = ::opendir(FileNameToBytes(folder).constData());
  if (dir == nullptr) return entries;
  const int fd = ::dirfd(dir);
  // Each entry is examined through the folder's descriptor and its raw bytes, so its name never
  // passes through a conversion before fstatat.
  while (const dirent* entry = ::readdir(dir)) {
    const char* bytes = entry->d_name;
    if (std::strcmp(bytes, ".") == 0 || std::strcmp(bytes, "..") == 0) continue;
    entries.push_back({FileNameFromBytes(bytes, qsizetype(std::strlen(bytes))), InfoAt(fd, bytes)});
  }
  ::closedir(dir);
  // QString::compare orders by UTF-16 units, not by bytes.
  std::sort(entries.begin(), entries.end(),
            [](const TFolderEntry& a, const TFolderEntry& b) { return a.Name.compare(b.Name) < 0; });
  return entries;
}

QString FileNameFromUrl(const QUrl& url) {
  if (!url.isValid() || !url.isLocalFile()) return QString();
  // The fully encoded path keeps each %XX, so percent-decoding yields the raw bytes that
  // FileNameFromBytes then keeps.
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  if (bytes.isEmpty()) return QString();
  // A file on another host (file://server/share) keeps its host as QUrl::toLocalFile does.
  const QString host = url.host();
  return host.isEmpty() ? FileNameFromBytes(bytes) : QStringLiteral("//") + host + FileNameFromBytes(bytes);
}

namespace {

// A name typed where `own` was offered, as it is shown: its start that is shown as the start of
// `own` takes the characters of `own` (a stray byte's stand-in for U+FFFD), the rest is kept as
// typed. So an extension added, or a word typed after a stem that is not UTF-8, keeps the stem's
// bytes.
QString KeepOfferedStart(const QString& typed, const QString& own) {
  // Comparison stops at the first character where the typed text departs from the shown form of
  // `own`.
  const QString ownShown = DisplayFileName(own);
  QString name = typed;
  for (qsizetype i = 0; i < name.size() && i < ownShown.size() && name[i] == ownShown[i]; ++i)
    name[i] = own[i];
  return name;
}

}  // namespace

QString FileNameFromShown(const QString& shown, bool lastMayBeNew, const QString& proposal) {
  // An existing name, or a link even when broken, is taken literally.
  if (shown.isEmpty() || FileNameInfo(shown).Exists || FileNameInfo(shown).IsLink) return shown;
  if (!proposal.isEmpty() && shown == DisplayFileName(proposal)) return proposal;
  // Only an absolute name containing U+FFFD is resolved part by part.
  if (!shown.contains(QChar::ReplacementCharacter) || !shown.startsWith(QLatin1Char('/'))) return shown;
  // Both lists are split without empty parts, so index i means the same depth in the proposal and
  // in `shown`.
  const QStringList offered = proposal.startsWith(QLatin1Char('/'))
                                  ? proposal.split(QLatin1Char('/'), Qt::SkipEmptyParts)
                                  : QStringList();
  QString name;  // what is resolved so far
  bool onOffered = true;  // name is the start of the proposal
  const QStringList parts = shown.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString& part = parts[i];
    const bool last = i == parts.size() - 1;
    const QString candidate = name + QLatin1Char('/') + part;
    const TFileNameInfo info = FileNameInfo(candidate);
    QString match;
    // A part that exists or has no U+FFFD is taken exactly as written.
    if (info.Exists || info.IsLink || !part.contains(QChar::ReplacementCharacter)) {
      match = part;
    } else if (onOffered && i < offered.size() && DisplayFileName(offered[i]) == part) {
      match = offered[i];  // where the dialog was asked to start, even among look-alikes
    } else {
      // Lists the folder resolved so far, or the root while nothing is resolved. A second entry
      // shown the same way makes the text ambiguous.
      for (const TFolderEntry& entry : ReadFolder(name.isEmpty() ? QStringLiteral("/") : name)) {
        if (DisplayFileName(entry.Name) != part) continue;
        if (!match.isEmpty()) return QString();  // two names look the same
        match = entry.Name;
      }
      // No entry matched: only the last part of a name to save under may be new.
      if (match.isEmpty() && !(lastMayBeNew && last)) return QString();
      // A new name: typed over the name offered, it keeps the bytes of what was left of it.
      if (match.isEmpty()) match = offered.isEmpty() ? part : KeepOfferedStart(part, offered.constLast());
    }
    // Once a resolved part differs from the proposal's part, later parts are no longer matched
    // against the proposal.
    onOffered = onOffered && i < offered.size() && offered[i] == match;
    name += QLatin1Char('/') + match;
  }
  return name.isEmpty() ? shown : name;
}

void SetFileNameText(QMimeData& data, const QString& text) {
  // Stores the raw bytes, which FileNameText reads back through FileNameFromBytes.
  data.setData(QStringLiteral("text/plain"), FileNameToBytes(text));
}

QString FileNameText(const QMimeData& data) {
  // "text/plain" is what Qt makes of the clipboard's text (UTF8_STRING on X11) and of our own.
  if (data.hasFormat(QStringLiteral("text/plain"))) return FileNameFromBytes(data.data(QStringLiteral("text/plain")));
  return data.text();
}

QUrl FileNameToUrl(const QString& name) {
  return QUrl::fromEncoded("file://" + FileNameToBytes(name).toPercentEncoding("/"), QUrl::StrictMode);
}

bool StatFileName(const QString& name, struct stat& info, bool followLinks) {
  if (name.isEmpty()) {
    // errno is set as the system would set it for a missing name.
    errno = ENOENT;
    return false;
  }
  const QByteArray bytes = FileNameToBytes(name);
  return (followLinks ? ::stat(bytes.constData(), &info) : ::lstat(bytes.constData(), &info)) == 0;
}

bool AccessFileName(const QString& name, int mode) {
  return !name.isEmpty() && ::access(FileNameToBytes(name).constData(), mode) == 0;
}

QDateTime FileNameBirthTime(const QString& name) {
  struct statx info {};
  // Flags 0 follow links. A call can succeed without a birth time, so the mask is checked as well.
  if (name.isEmpty() ||
      ::statx(AT_FDCWD, FileNameToBytes(name).constData(), 0, STATX_BTIME, &info) != 0 ||
      (info.stx_mask & STATX_BTIME) == 0)
    return {};
  // Seconds and nanoseconds become milliseconds: 5 s and 250000000 ns give 5250.
  return QDateTime::fromMSecsSinceEpoch(qint64(info.stx_btime.tv_sec) * 1000 + info.stx_btime.tv_nsec / 1000000);
}

QString FileNameLinkTarget(const QString& name) {
  if (name.isEmpty()) return {};
  QByteArray target(4096, '\0');
  // readlink does not terminate the text, so only `length` bytes are decoded.
  const ssize_t length = ::readlink(FileNameToBytes(name).constData(), target.data(), size_t(target.size()));
  if (length <= 0) return {};
  return FileNameFromBytes(target.constData(), qsizetype(length));
}

QString CanonicalFileName(const QString& name) {
  if (name.isEmpty()) return {};
  // realpath with a null buffer allocates the result, which is freed after decoding.
  char* resolved = ::realpath(FileNameToBytes(name).constData(), nullptr);
  if (resolved == nullptr) return {};
  const QString result = FileNameFromBytes(resolved, qsizetype(std::strlen(resolved)));
  std::free(resolved);
  return result;
}

bool OpenFileName(QFile& file, const QString& name, QIODevice::OpenMode mode) {
  if (name.isEmpty()) {
    errno = ENOENT;
    return false;
  }
  // For example, WriteOnly gives O_WRONLY|O_CREAT|O_TRUNC, ReadWrite gives O_RDWR|O_CREAT without
  // truncating, and Append gives O_WRONLY|O_CREAT|O_APPEND.
  int flags = O_CLOEXEC;
  const bool write = (mode & (QIODevice::WriteOnly | QIODevice::Append)) != 0;
  flags |= !write ? O_RDONLY : (mode & QIODevice::ReadOnly) != 0 ? O_RDWR : O_WRONLY;
  if (write && (mode & QIODevice::ExistingOnly) == 0) flags |= O_CREAT;
  if (write && (mode & QIODevice::NewOnly) != 0) flags |= O_EXCL;
  if ((mode & QIODevice::Append) != 0)
    flags |= O_APPEND;
  else if (write && (mode & QIODevice::ReadOnly) == 0)
    flags |= O_TRUNC;
  // A created file gets 0666 less the umask.
  const int fd = ::open(FileNameToBytes(name).constData(), flags, 0666);
  if (fd < 0) return false;
  // NewOnly and ExistingOnly have already been applied as open flags. AutoCloseHandle gives QFile
  // the descriptor; if QFile refuses it, the descriptor is closed here.
  if (!file.open(fd, mode & ~(QIODevice::NewOnly | QIODevice::ExistingOnly), QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    errno = EIO;
    return false;
  }
  return true;
}

bool ReadFileName(const QString& name, QByteArray& bytes) {
  QFile file;
  if (!OpenFileName(file, name, QIODevice::ReadOnly)) return false;
  bytes = file.readAll();
  return true;
}

bool SaveFileName(const QString& name, const QByteArray& bytes) {
  if (name.isEmpty()) {
    errno = ENOENT;
    return false;
  }
  QByteArray target = FileNameToBytes(name);
  // A link is written through, as QSaveFile does: the file it leads to gets the data.
  struct stat link {};
  // For a link, the name is replaced by the file it leads to, so the rename replaces that file
  // instead of the link. If realpath fails, the link's own name stays.
  if (::lstat(target.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* resolved = ::realpath(target.constData(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  // The temporary file sits beside the target, so the rename stays within one folder. mkostemp
  // replaces XXXXXX and creates the file.
  QByteArray temporary = target + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The permissions a new file gets from the umask, or those the file has.
  struct stat info {};
  mode_t mode = 0;
  if (::stat(target.constData(), &info) == 0) {
    mode = info.st_mode & 07777;
  } else {
    // umask can only be read by setting it, so it is restored at once; with umask 022 a new file
    // gets 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0;
  // Retries partial writes and EINTR. A write of 0 counts as failure, so the loop cannot spin.
  for (qsizetype done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += n;
  }
  // Synced before the rename, so the name never leads to data still unwritten.
  ok = ok && ::fsync(fd) == 0;
  // Saved before close can change errno; close runs even after a failure, so the descriptor is
  // always released.
  int error = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temporary.constData(), target.constData()) == 0) return true;
  // When every write succeeded, the error to report is the rename's.
  if (ok) error = errno;
  ::unlink(temporary.constData());
  errno = error;
  return false;
}

bool MakeFolderName(const QString& name) {
  if (name.isEmpty()) {
    errno = ENOENT;
    return false;
  }
  return ::mkdir(FileNameToBytes(name).constData(), 0777) == 0;
}

bool MakeFolderPath(const QString& name) {
  if (name.isEmpty()) {
    errno = ENOENT;
    return false;
  }
  const QByteArray bytes = FileNameToBytes(name);
  // The search starts at index 1, so the leading slash of an absolute name yields no empty prefix.
  // For "/a/b", "/a" is made first, then "/a/b".
  for (qsizetype slash = bytes.indexOf('/', 1);; slash = bytes.indexOf('/', slash + 1)) {
    const QByteArray part = slash < 0 ? bytes : bytes.left(slash);
    struct stat info {};
    if (!part.isEmpty() && ::mkdir(part.constData(), 0777) != 0) {
      const int error = errno;
      // EEXIST is accepted only for a folder, links followed; anything else there reports ENOTDIR.
      if (error != EEXIST || ::stat(part.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        errno = error == EEXIST ? ENOTDIR : error;
        return false;
      }
    }
    if (slash < 0) return true;
  }
}

bool MakeLinkName(const QString& target, const QString& name) {
  if (target.isEmpty() || name.isEmpty()) {
    errno = ENOENT;
    return false;
  }
  return ::symlink(FileNameToBytes(target).constData(), FileNameToBytes(name).constData()) == 0;
}

bool RenameFileName(const QString& from, const QString& to) {
  if (from.isEmpty() || to.isEmpty()) {
    errno = ENOENT;
    return false;
  }
  // RENAME_NOREPLACE makes the call fail with EEXIST instead of replacing `to`.
  return ::renameat2(AT_FDCWD, FileNameToBytes(from).constData(), AT_FDCWD, FileNameToBytes(to).constData(),
                     RENAME_NOREPLACE) == 0;
}

bool RemoveFileName(const QString& name) {
  if (name.isEmpty()) {
    errno = ENOENT;
    return false;
  }
  return ::unlink(FileNameToBytes(name).constData()) == 0;
}

bool RemoveFolderTree(const QString& name) {
  if (name.isEmpty()) {
    errno = ENOENT;
    return false;
  }
  // Deepest first, links not followed.
  const auto remove = [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); };
  // FTW_DEPTH removes a folder's contents before the folder, and FTW_PHYS removes links without
  // following them. A nonzero result from remove stops the walk. nftw keeps at most 16 descriptors
  // open.
  return ::nftw(FileNameToBytes(name).constData(), remove, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

bool CopyFileName(const QString& from, const QString& to) {
  if (from.isEmpty() || to.isEmpty()) {
    errno = ENOENT;
    return false;
  }
  const int source = ::open(FileNameToBytes(from).constData(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return false;
  struct stat info {};
  // fstat on the opened descriptor checks the very file that will be read.
  if (::fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
    // A folder reports EISDIR; any other failure reports errno, or EINVAL when errno is 0.
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno != 0 ? errno : EINVAL;
    ::close(source);
    errno = error;
    return false;
  }
  const QByteArray target = FileNameToBytes(to);
  // O_EXCL refuses an existing name; the source's permissions pass through the umask.
  const int copy = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
  if (copy < 0) {
    const int error = errno;
    ::close(source);
    errno = error;
    return false;
  }
  bool ok = true;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(source, buffer, sizeof buffer);
    // EINTR retries the read; 0 is end of file and means success, while a negative result is
    // failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(copy, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += w;
    }
    if (!ok) break;
  }
  // Saved before the closes; a failing close of the copy also counts, as written data may only
  // fail then.
  int error = errno;
  ::close(source);
  if (::close(copy) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) return true;
  ::unlink(target.constData());
  errno = error;
  return false;
}

}  // namespace platform
