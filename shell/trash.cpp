/*
 * Moves a file or folder into a freedesktop-style trash and reads the record of a trashed item
 * back. MoveToTrash picks the home trash when the item lies on the same device as the data home
 * folder, and otherwise a ".Trash-<uid>" folder at the root of the item's mount, which must be on
 * the item's device. Prepare makes that trash's files/ and info/ folders. MoveInto then claims a
 * free name by creating the .trashinfo file exclusively, and only afterwards renames the item into
 * files/. ReadInfo reads records of the home trash only.
 */
#include "shell/trash.h"

#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_names.h"
#include "shell/mounts.h"
#include "shell/nav_item_id_list.h"
#include "shell/xdg_dirs.h"

namespace shell {

namespace {

// The device number decides which trash can take the item, since a rename only works within one
// device.
bool DeviceOf(const QString& path, dev_t& device) {
  struct stat st {};
  if (!platform::StatFileName(path, st, false)) return false;
  device = st.st_dev;
  return true;
}

// A trash folder with files/ and info/, made when missing; false when that cannot be.
bool Prepare(const QString& trash, bool topdirTrash) {
  if (topdirTrash) {
    struct stat st {};
    const QByteArray name = platform::FileNameToBytes(trash);
    // lstat does not follow a link, so a link in that place counts as a non-folder. A missing
    // folder is made with mode 0700, so only its owner can enter it.
    if (::lstat(name.constData(), &st) == 0) {
      // Another user's or a linked folder is not ours to fill.
      if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    } else if (::mkdir(name.constData(), 0700) != 0) {
      return false;
    }
  }
  // Both subfolders are needed; a trash with only one of them is reported as unusable.
  return platform::MakeFolderPath(trash + QStringLiteral("/files")) &&
         platform::MakeFolderPath(trash + QStringLiteral("/info"));
}

bool MoveInto(const QString& trash, const QString& path, const QString& recordedPath, QString& error) {
  const QString base = QFileInfo(path).fileName();  // only the text is cut
  // Names tried are "a.txt", then "a.txt.2", "a.txt.3" and so on up to 9999 ("a.txt.1" is never
  // used). When all of them are taken, EEXIST is reported.
  for (int n = 1; n < 10000; ++n) {
    const QString name = n == 1 ? base : base + QLatin1Char('.') + QString::number(n);
    const QString infoFile = trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
    // The info file claims the name: made only when it does not exist yet.
    const int fd =
        ::open(platform::FileNameToBytes(infoFile).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Any error other than an existing name ends the search at once.
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = NavSystemErrorText(errno);
      return false;
    }
    // The path keeps its '/' unencoded. The date is cut to 19 characters, which drops any
    // time-zone suffix.
    const QByteArray info = "[Trash Info]\nPath=" + platform::FileNameToBytes(recordedPath).toPercentEncoding("/") + "\nDeletionDate=" +
                            QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toUtf8() + "\n";
    const bool written = ::write(fd, info.constData(), static_cast<size_t>(info.size())) == info.size();
    ::close(fd);
    const QString target = trash + QStringLiteral("/files/") + name;
    if (written && platform::RenameFileName(path, target)) return true;
    // After a failed write, errno need not describe a rename, so EIO is reported. A rename failing
    // with EEXIST, meaning the files/ name is taken, removes the claimed info file and tries the
    // next name.
    const int failure = written ? errno : EIO;
    platform::RemoveFileName(infoFile);
    if (failure == EEXIST) continue;
    error = NavSystemErrorText(failure);
    return false;
  }
  error = NavSystemErrorText(EEXIST);
  return false;
}

}  // namespace

QString TTrash::HomeTrash() { return TXdgDirs::DataHome() + QStringLiteral("/Trash"); }

bool TTrash::MoveToTrash(const QString& path, QString& error) {
  const QString full = QFileInfo(path).absoluteFilePath();  // text only: the working folder put before
  dev_t itemDevice = 0;
  if (!DeviceOf(full, itemDevice)) {
    error = NavSystemErrorText(errno);
    return false;
  }
  const QString home = HomeTrash();
  dev_t homeDevice = 0;
  // The folder is made first so its device can be read even on first use.
  platform::MakeFolderPath(TXdgDirs::DataHome());
  if (DeviceOf(TXdgDirs::DataHome(), homeDevice) && homeDevice == itemDevice) {
    if (!Prepare(home, false)) {
      error = QStringLiteral("The trash folder \"") + platform::DisplayFileName(home) +
              QStringLiteral("\" cannot be used.");
      return false;
    }
    return MoveInto(home, full, full, error);
  }
  // Another volume: its own trash at the top of it, with paths relative to that top.
  const QString top = TMounts::ForPath(full).Root;
  // Root "/" gives "/.Trash-1000" for uid 1000 rather than "//.Trash-1000".
  const QString trash = (top == QLatin1String("/") ? QString() : top) + QStringLiteral("/.Trash-") +
                        QString::number(::getuid());
  dev_t topDevice = 0;
  if (!DeviceOf(top, topDevice) || topDevice != itemDevice || !Prepare(trash, true)) {
    error = QStringLiteral("There is no trash for \"") + platform::DisplayFileName(full) + QStringLiteral("\".");
    return false;
  }
  // Root "/media/usb" with full path "/media/usb/a/b" records "a/b"; with root "/" only the
  // leading slash is dropped.
  const QString relative = top == QLatin1String("/") ? full.mid(1) : full.mid(top.size() + 1);
  return MoveInto(trash, full, relative, error);
}

TTrash::TInfo TTrash::ReadInfo(const QString& name) {
  TInfo info;
  QByteArray bytes;
  // An unreadable record gives a default TInfo. Within a record, a later line with the same key
  // overrides an earlier one.
  if (!platform::ReadFileName(HomeTrash() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"), bytes))
    return info;
  for (const QByteArray& raw : bytes.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.startsWith("Path="))  // percent-encoded bytes of the name
      info.OriginalPath = platform::FileNameFromBytes(QByteArray::fromPercentEncoding(line.mid(5)));
    else if (line.startsWith("DeletionDate="))
      info.Deleted = QDateTime::fromString(QString::fromUtf8(line.mid(13)), Qt::ISODate);
  }
  return info;
}

}  // namespace shell
