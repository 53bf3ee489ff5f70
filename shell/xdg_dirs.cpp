/*
 * Resolves the XDG base folders and the user folders. Environment values and file contents are
 * read as raw name bytes through the platform helpers. Home falls back to QDir::homePath when HOME
 * is empty. Each base folder uses its variable only when that value is absolute, and otherwise
 * Home plus the default subpath.
 */
#include "shell/xdg_dirs.h"

#include <QDir>

#include "platform/file_names.h"

namespace shell {

namespace {

QString EnvDir(const char* name, const QString& fallback) {
  const QString value = platform::FileNameFromBytes(qgetenv(name));  // a name's own bytes
  // An empty or relative value falls back. cleanPath drops a trailing slash and resolves "..".
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  return fallback;
}

// One value of user-dirs.dirs: "$HOME/Name" or "/absolute", with \" \\ \$ escapes.
QString ParseValue(const QString& raw, const QString& home) {
  QString text = raw.trimmed();
  // Unquoted values give an empty result.
  if (text.size() < 2 || !text.startsWith(QLatin1Char('"'))) return {};
  QString value;
  for (int i = 1; i < text.size(); ++i) {
    const QChar c = text[i];
    // A backslash takes the next character literally; a backslash at the very end is kept as is.
    // Without a closing quote, the rest of the text is taken.
    if (c == QLatin1Char('\\') && i + 1 < text.size()) {
      value += text[++i];
    } else if (c == QLatin1Char('"')) {
      break;
    } else {
      value += c;
    }
  }
  // "$HOME/Music" becomes Home() + "/Music"; any other non-absolute value is rejected.
  if (value.startsWith(QLatin1String("$HOME")))
    value = home + value.mid(5);
  else if (!value.startsWith(QLatin1Char('/')))
    return {};
  return QDir::cleanPath(value);
}

}  // namespace

QString TXdgDirs::Home() {
  const QString home = platform::FileNameFromBytes(qgetenv("HOME"));
  return QDir::cleanPath(home.isEmpty() ? QDir::homePath() : home);
}

QString TXdgDirs::ConfigHome() { return EnvDir("XDG_CONFIG_HOME", Home() + QLatin1String("/.config")); }
QString TXdgDirs::DataHome() { return EnvDir("XDG_DATA_HOME", Home() + QLatin1String("/.local/share")); }
QString TXdgDirs::CacheHome() { return EnvDir("XDG_CACHE_HOME", Home() + QLatin1String("/.cache")); }

QString TXdgDirs::UserDir(const QString& key) {
  QByteArray bytes;
  if (!platform::ReadFileName(ConfigHome() + QLatin1String("/user-dirs.dirs"), bytes)) return {};
  const QString home = Home();
  const QString wanted = QLatin1String("XDG_") + key + QLatin1String("_DIR");
  QString result;
  // Line by line, a folder's stray bytes kept as its name keeps them.
  for (const QByteArray& raw : bytes.split('\n')) {
    const QString line = platform::FileNameFromBytes(raw).trimmed();
    if (line.startsWith(QLatin1Char('#'))) continue;
    const int eq = line.indexOf(QLatin1Char('='));
    // Lines without '=' or starting with '=' are skipped.
    if (eq <= 0 || line.left(eq).trimmed() != wanted) continue;
    result = ParseValue(line.mid(eq + 1), home);  // the last assignment wins, as in the shell
  }
  // A missing file gives an empty result, and so does a folder set to the home folder itself,
  // which counts as unset.
  if (result == home) return {};
  return result;
}

}  // namespace shell
