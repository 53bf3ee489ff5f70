#include "app/settings/file_list.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

#include "platform/file_names.h"

namespace app {

namespace {

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The whole file into bytes, when it is a regular file of a list's size without a NUL byte. The
// name is opened by its bytes (the list's own name may come from the file system too), without
// waiting for a writer (a pipe put at the name after the look), and only a regular file is read.
// A read this long at most between two looks at stopAsked.
constexpr qsizetype kReadPiece = qsizetype(1) << 20;
// Lines decoded between two looks at stopAsked.
constexpr int kLinesPerLook = 1024;

bool ReadListBytes(const QString& fileName, QByteArray& bytes, TFileListError& why,
                   const std::function<bool()>& stopAsked) {
  const QByteArray name = platform::FileNameToBytes(fileName);
  struct stat info {};
  if (::stat(name.constData(), &info) != 0) {
    why.Unreadable = errno == ENOENT ? QStringLiteral("no such file") : SystemReason(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    why.Unreadable = platform::FileKindProblem(info.st_mode);
    return false;
  }
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why.Unreadable = SystemReason(errno);
    return false;
  }
  const auto fail = [&](const QString& notAList, const QString& unreadable = QString()) {
    ::close(fd);
    why.NotAList = notAList;
    why.Unreadable = unreadable;
    return false;
  };
  if (::fstat(fd, &info) != 0) return fail(QString(), SystemReason(errno));
  if (!S_ISREG(info.st_mode)) return fail(QString(), platform::FileKindProblem(info.st_mode));
  const QString tooLarge = QStringLiteral("larger than %1 MiB").arg(kFileListMaxBytes >> 20);
  if (info.st_size > kFileListMaxBytes) return fail(tooLarge);
  // Read to its end, which may lie past the size seen (a file still growing), up to one byte more
  // than a list may have.
  bytes.resize(qsizetype(info.st_size) + 1);
  qsizetype filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      if (bytes.size() > kFileListMaxBytes) return fail(tooLarge);
      bytes.resize(std::min<qsizetype>(bytes.size() * 2, kFileListMaxBytes + 1));
    }
    if (stopAsked && stopAsked()) return fail(QString());
    const ssize_t got =
        ::read(fd, bytes.data() + filled, size_t(std::min(bytes.size() - filled, kReadPiece)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(QString(), SystemReason(errno));
    if (got == 0) break;
    filled += got;
  }
  ::close(fd);
  bytes.truncate(filled);
  if (bytes.contains('\0')) {
    bytes.clear();
    why.NotAList = QStringLiteral("it holds NUL bytes, which no path has");
    return false;
  }
  return true;
}

}  // namespace

bool SaveFileList(const QString& fileName, const QStringList& paths) {
  QByteArray bytes;
  for (const QString& path : paths) bytes += platform::FileNameToBytes(path) + '\n';
  // Saved by the list's own bytes, whole or not at all.
  return platform::SaveFileName(fileName, bytes);
}

QStringList LoadFileList(const QString& fileName, TFileListError* error,
                         const std::function<bool()>& stopAsked) {
  TFileListError ignored;
  TFileListError& why = error != nullptr ? *error : ignored;
  why = {};
  QByteArray bytes;
  if (!ReadListBytes(fileName, bytes, why, stopAsked)) return {};
  bytes.replace("\r", "");
  // Byte-order marks, also behind a stray carriage return, are no part of the first path (and a
  // saved list would lose it on the next read).
  while (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  QList<QByteArray> lines = bytes.split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();  // the final line end
  const QDir listFolder = QFileInfo(fileName).absoluteDir();  // text only: the names are joined to it
  QStringList paths;
  for (const QByteArray& line : lines) {
    if (stopAsked && paths.size() % kLinesPerLook == 0 && stopAsked()) return {};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(line);
    if (!utf8.hasError()) {
      paths.append(text);
      continue;
    }
    const QString raw = platform::FileNameFromBytes(line);
    paths.append(platform::FileNameExists(listFolder.absoluteFilePath(raw)) ? raw
                                                                            : QString::fromLatin1(line));
  }
  return paths;
}

}  // namespace app
