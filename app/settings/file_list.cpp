#include "app/settings/file_list.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include "platform/file_names.h"

namespace app {

bool SaveFileList(const QString& fileName, const QStringList& paths) {
  QByteArray bytes;
  for (const QString& path : paths) bytes += platform::FileNameToBytes(path) + '\n';
  // Saved by the list's own bytes, whole or not at all.
  return platform::SaveFileName(fileName, bytes);
}

QStringList LoadFileList(const QString& fileName) {
  // Opened by its bytes: the list's own name may come from the file system too.
  QByteArray bytes;
  if (!platform::ReadFileName(fileName, bytes)) return {};
  bytes.replace("\r", "");
  // Byte-order marks, also behind a stray carriage return, are no part of the first path (and a
  // saved list would lose it on the next read).
  while (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  QList<QByteArray> lines = bytes.split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();  // the final line end
  const QDir listFolder = QFileInfo(fileName).absoluteDir();  // text only: the names are joined to it
  QStringList paths;
  for (const QByteArray& line : lines) {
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
