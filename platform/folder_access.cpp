/*
 * Tests whether a folder accepts new files by creating and removing a probe file in it, and gives
 * folder text a single trailing slash.
 */
#include "platform/folder_access.h"

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <cstdlib>

#include "platform/file_names.h"

namespace platform {

bool IsFolderWritable(const QString& folder) {
  if (folder.isEmpty()) return false;
  // QDir only joins the text; the joined name then becomes bytes, keeping the folder's stray bytes
  // for mkstemp.
  QByteArray name = FileNameToBytes(QDir(folder).filePath(QStringLiteral("$XXXXXX")));  // QDir: text only
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  ::close(fd);
  // True only when the probe file is removed again.
  return ::unlink(name.constData()) == 0;
}

QString WithTrailingSlash(const QString& folder) {
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace platform
