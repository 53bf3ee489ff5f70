#include "platform/settings_location.h"

#include <QDir>

#include "platform/file_names.h"

namespace platform {

QString UserConfigFolder() {
  // The base-directory specification tells to ignore a relative XDG_CONFIG_HOME.
  const QString xdg = FileNameFromBytes(qgetenv("XDG_CONFIG_HOME"));  // a name's own bytes
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
  const QString home = FileNameFromBytes(qgetenv("HOME"));
  if (!home.isEmpty() && QDir::isAbsolutePath(home)) return QDir::cleanPath(home + QLatin1String("/.config"));
  return QString();
}

}  // namespace platform
