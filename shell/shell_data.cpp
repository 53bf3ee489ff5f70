/*
 * Helpers for paths and for the clipboard and drag data that carry them. AddDropFilesToDataObject
 * writes the same paths as a uri-list, as a GNOME copied-files text whose first line is "copy" or
 * "cut", as a KDE cut flag and as plain text. GetFilesFromDataObject and IsCutData read them back,
 * preferring the uri-list. The clipboard readers return nothing without a QGuiApplication. The
 * rest are path tests (existence, mount readiness, network), a natural-order compare, macro
 * expansion, size text, link resolution and line-edit completion.
 */
#include "shell/shell_data.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "platform/file_names.h"
#include "platform/shell_open.h"
#include "shell/mounts.h"
#include "shell/path_completion.h"
#include "shell/xdg_dirs.h"

namespace shell {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");
const QString kGnomeCopied = QStringLiteral("x-special/gnome-copied-files");
const QString kKdeCut = QStringLiteral("application/x-kde-cutselection");

// A local path from one line of a uri-list; empty for anything else.
QString LocalPathOf(const QString& line) {
  const QString text = line.trimmed();
  // A uri-list line starting with "#" is a comment and gives no path.
  if (text.isEmpty() || text.startsWith(QLatin1Char('#'))) return {};
  // StrictMode refuses malformed text, and any URL that is not a local file (http, smb) is
  // dropped.
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || !url.isLocalFile()) return {};
  // The name's own bytes from the percent-encoding (toLocalFile loses those that are not UTF-8).
  const QString path = platform::FileNameFromUrl(url);
  // A name holding a line break would split into several lines when written back as a uri-list or
  // plain text, so it is refused.
  if (path.isEmpty() || path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'))) return {};
  return path;
}

// The lines of a text ended by "\r\n", "\n" or "\r", empty ones left out. Split by characters, not
// by a regular expression: the matcher gives up on a text that holds a byte that is not UTF-8
// (its stand-in is a lone surrogate), and the whole text would be one line.
QStringList NonEmptyLines(QString text) {
  // "\r\n" becomes "\n\n", and SkipEmptyParts drops the empty piece between, so "a\r\nb" still
  // gives two lines.
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList PathsOfLines(const QString& text) {
  QStringList paths;
  for (const QString& line : NonEmptyLines(text))
    if (const QString path = LocalPathOf(line); !path.isEmpty()) paths.append(path);
  return paths;
}

}  // namespace

std::unique_ptr<QMimeData> GetDropFiles(const QStringList& paths, bool cut) {
  // The caller owns the data returned.
  auto data = std::make_unique<QMimeData>();
  AddDropFilesToDataObject(paths, data.get(), cut);
  return data;
}

void AddDropFilesToDataObject(const QStringList& paths, QMimeData* data, bool cut) {
  if (data == nullptr) return;
  QByteArray uris;
  QByteArray copied = cut ? "cut" : "copy";
  QString plain;  // the names themselves, for a text field
  for (const QString& path : paths) {
    const QByteArray url = platform::ShellUrl(path).toEncoded();  // the name's own bytes
    uris += url + "\r\n";
    copied += '\n' + url;
    plain += path + QLatin1Char('\n');
  }
  data->setData(kUriList, uris);
  data->setData(kGnomeCopied, copied);
  // The KDE flag is written only for a cut; without it a reader takes the data as a copy.
  if (cut) data->setData(kKdeCut, "1");
  platform::SetFileNameText(*data, plain);
}

void TWideStringBuilder::Append(const QString& text) {
  const auto length = static_cast<size_t>(text.size());
  const size_t used = static_cast<size_t>(FLength);
  // Room for the text and its zero, grown by whole steps.
  if ((used + length + 1) * 2 >= FBuffer.size() * 2) {
    size_t bytes = FBuffer.size() * 2;
    while ((used + length + 1) * 2 >= bytes) bytes += static_cast<size_t>(kStepBytes);
    FBuffer.resize(bytes / 2, u'\0');
  }
  std::copy(text.utf16(), text.utf16() + length, FBuffer.data() + used);
  FBuffer[used + length] = u'\0';
  // With FIncludeZero the zero is counted, and the next text starts after it: "a" then "b" gives
  // "a\0b\0". Without it, the next text overwrites the zero and the texts run together.
  FLength += static_cast<qsizetype>(length) + (FIncludeZero ? 1 : 0);
}

void TWideStringBuilder::AppendStrings(const QStringList& texts) {
  for (const QString& text : texts) Append(text);
  // The empty Append adds one more zero, ending the list with a double zero when FIncludeZero is
  // set.
  Append(QString());
}

std::unique_ptr<QMimeData> GetDataObjectForPaths(const QStringList& paths) {
  QStringList places;
  for (const QString& path : paths) {
    // A relative path is taken from the process's current folder.
    const QString full = path.startsWith(QLatin1Char('/')) ? path : platform::CurrentFolderName() + QLatin1Char('/') + path;
    const INavItemIdList list = NavPathToIdList(nullptr, full);
    // One path that maps to no list, or to a place without a disk path, fails the whole call. The
    // message is the ENOENT text, a line break and that path.
    if (NavIsEmpty(list) || list->GetPath().isEmpty())
      throw EShellBrowserError((NavSystemErrorText(ENOENT) + QStringLiteral("\r\n") + path).toStdString());
    places << list->GetPath();
  }
  return GetDropFiles(places);
}

QStringList GetFilesFromDataObject(const QMimeData* data) {
  if (data == nullptr) return {};
  // The GNOME text is read only when there is no uri-list.
  if (data->hasFormat(kUriList)) return PathsOfLines(QString::fromUtf8(data->data(kUriList)));
  if (data->hasFormat(kGnomeCopied)) {
    QStringList lines = QString::fromUtf8(data->data(kGnomeCopied)).split(QLatin1Char('\n'));
    // The first line is the "copy" or "cut" word, not a path.
    if (!lines.isEmpty()) lines.removeFirst();  // "copy" or "cut"
    return PathsOfLines(lines.join(QLatin1Char('\n')));
  }
  return {};
}

bool IsCutData(const QMimeData* data) {
  if (data == nullptr) return false;
  // Either the KDE flag "1" or a GNOME text starting with "cut" marks the data as cut.
  if (data->hasFormat(kKdeCut) && data->data(kKdeCut).startsWith('1')) return true;
  return data->hasFormat(kGnomeCopied) && data->data(kGnomeCopied).startsWith("cut");
}

QStringList GetClipboardFiles() {
  // Without a GUI application there is no clipboard to read.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return {};
  return GetFilesFromDataObject(QGuiApplication::clipboard()->mimeData());
}

QStringList GetExistingPathsFromText(const QString& text) {
  QStringList paths;
  for (const QString& line : NonEmptyLines(text)) {
    QString word = line.trimmed();
    // A terminal quotes a name with blanks: '/v/a b.mp4'.
    if (word.size() > 2 && (word.front() == QLatin1Char('\'') || word.front() == QLatin1Char('"')) &&
        word.back() == word.front())
      word = word.mid(1, word.size() - 2);
    // Address bars write file URLs with %20 for a blank, editors often with the blank itself.
    const QString path = word.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)
                             ? platform::FileNameFromUrl(QUrl(word, QUrl::TolerantMode))
                             : word;
    // Relative words and paths that do not exist are skipped; cleanPath turns "/a//b/" into
    // "/a/b".
    if (!path.startsWith(QLatin1Char('/')) || !PathExists(path)) continue;
    paths.append(QDir::cleanPath(path));
  }
  return paths;
}

QStringList GetClipboardPaths() {
  const QStringList files = GetClipboardFiles();
  // Text is looked at only when the clipboard holds no files.
  if (!files.isEmpty() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
    return files;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // The text's own bytes: a path copied as text keeps a byte that is not UTF-8.
  return data != nullptr && data->hasText() ? GetExistingPathsFromText(platform::FileNameText(*data)) : QStringList();
}

bool IsDriveRoot(const QString& path) { return !path.isEmpty() && TMounts::IsMountRoot(path); }

bool IsDriveReady(const QString& path) {
  if (path.isEmpty()) return false;
  const QString root = TMounts::ForPath(path).Root;
  // A volume is ready when its mount root can be both read and entered.
  return platform::AccessFileName(root, R_OK | X_OK);
}

bool PathExists(const QString& path) {
  if (path.isEmpty()) return false;
  // A mount root counts as existing only while its volume is ready.
  if (IsDriveRoot(path)) return IsDriveReady(path);
  return platform::FileNameTaken(path);
}

bool NavForceDirectories(const QString& path) {
  if (path.isEmpty()) throw EInvalidOperation("NavForceDirectories() cannot be called with an empty path.");
  return platform::MakeFolderPath(path);
}

// A path starting with "//" is left to IsUncPath.
bool IsDrivePath(const QString& path) { return path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1String("//")); }

bool IsUncPath(const QString& path) {
  // A second slash must follow a server name: "//s/x" qualifies, while "//server" (no slash) and
  // "///x" (index 2) do not.
  return path.startsWith(QLatin1String("//")) && path.indexOf(QLatin1Char('/'), 2) > 2;
}

// A local-looking path also counts when the mount holding it is remote.
bool IsNetworkPath(const QString& path) { return IsUncPath(path) || (IsDrivePath(path) && TMounts::IsRemote(path)); }

bool HasExtension(const QString& path, const QString& extension) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  // "mkv" and ".mkv" mean the same, and the compare ignores case.
  const QString wanted = extension.startsWith(QLatin1Char('.')) ? extension : QLatin1Char('.') + extension;
  const QString name = QFileInfo(p).fileName();
  const int dot = static_cast<int>(name.lastIndexOf(QLatin1Char('.')));
  // A name without a dot matches only an extension of "" or ".". Otherwise only the last dot
  // counts: "a.tar.gz" has ".gz".
  if (dot < 0) return wanted == QLatin1String(".");
  return name.mid(dot).compare(wanted, Qt::CaseInsensitive) == 0;
}

bool SamePath(const QString& a, const QString& b) {
  auto strip = [](QString p) {
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
  };
  // Only trailing slashes are forgiven: "/a/" equals "/a", but case and "." segments still differ.
  return strip(a) == strip(b);
}

int64_t GetFileSize64(const QString& path) {
  const platform::TFileNameInfo info = platform::FileNameInfo(path);
  // -1 marks a missing file, which FormatSizeText turns into "".
  if (!info.Exists) return -1;
  return info.Size;
}

QString FormatSizeText(bool kilobytes, int64_t value) {
  if (value < 0) return {};
  const QLocale locale;
  if (kilobytes) {
    // Rounds up: 1 byte gives "1 KB", 1025 gives "2 KB", 0 gives "0 KB".
    const int64_t kb = (value + 1023) / 1024;
    return locale.toString(static_cast<qlonglong>(kb)) + QStringLiteral(" KB");
  }
  return locale.formattedDataSize(value, 1, QLocale::DataSizeTraditionalFormat);
}

// Digit runs compare as numbers and other characters case-folded, so "file9" sorts before
// "file10".
int CompareLogical(const QString& a, const QString& b) {
  int i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      int si = i, sj = j;
      while (si < a.size() && a[si] == QLatin1Char('0')) ++si;
      while (sj < b.size() && b[sj] == QLatin1Char('0')) ++sj;
      int ei = si, ej = sj;
      while (ei < a.size() && a[ei].isDigit()) ++ei;
      while (ej < b.size() && b[ej].isDigit()) ++ej;
      // Leading zeros are skipped, so the longer run is the bigger number: "10" against "9" has
      // lengths 2 and 1 and returns 1.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
      if (c != 0) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    const QChar ca = a[i].toCaseFolded();
    const QChar cb = b[j].toCaseFolded();
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  // When one text is a prefix of the other, the shorter one comes first.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  // Texts equal so far, such as "File01" and "file1", are ordered by a plain compare, so only
  // identical texts give 0.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QString ExpandPathMacros(const QString& text) { return ExpandPathMacros(text, QDateTime::currentDateTime()); }

QString ExpandPathMacros(const QString& text, const QDateTime& now) {
  QString result = text;
  result.replace(QStringLiteral("%DATE%"), now.toString(QStringLiteral("yyyy-MM-dd")), Qt::CaseInsensitive);
  // "-" rather than ":" separates the time, so the result can be part of a file name.
  result.replace(QStringLiteral("%TIME%"), now.toString(QStringLiteral("HH-mm-ss")), Qt::CaseInsensitive);
  result.replace(QStringLiteral("%MYDOCUMENTS%"), GetSpecialFolderPath(TNavShellFolder::SF_PERSONAL),
                 Qt::CaseInsensitive);
  // %VAR% and $VAR / ${VAR} from the environment; unknown names stay as they are.
  static const QRegularExpression variable(QStringLiteral(R"(%([A-Za-z_][A-Za-z0-9_]*)%|\$\{([A-Za-z_][A-Za-z0-9_]*)\}|\$([A-Za-z_][A-Za-z0-9_]*))"));
  QString expanded;
  qsizetype last = 0;
  for (auto it = variable.globalMatch(result); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    QString name = match.captured(1);
    if (name.isEmpty()) name = match.captured(2);
    if (name.isEmpty()) name = match.captured(3);
    expanded += result.mid(last, match.capturedStart() - last);
    const QByteArray value = qgetenv(name.toLocal8Bit().constData());
    // A variable set but empty expands to ""; an unset one keeps its text, so "%NOPE%" stays
    // "%NOPE%".
    expanded += qEnvironmentVariableIsSet(name.toLocal8Bit().constData()) ? QString::fromLocal8Bit(value) : match.captured(0);
    last = match.capturedEnd();
  }
  expanded += result.mid(last);
  // Only "~" alone or "~/" at the start becomes the home folder; "~user" is left unchanged.
  if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
    expanded = TXdgDirs::Home() + expanded.mid(1);
  return expanded;
}

QString ResolveLinkTarget(const QString& link) {
  // The link's own bytes (QFileInfo cannot find a name that is not UTF-8); a relative target is
  // taken from the link's folder, as QFileInfo::symLinkTarget does.
  const QString target = platform::FileNameLinkTarget(link);
  if (target.isEmpty()) return {};
  // A relative target is joined to the link's folder and cleaned: link "/m/a/l" pointing at
  // "x/../y" gives "/m/a/y".
  return QDir::cleanPath(QDir::isAbsolutePath(target) ? target : NavParentFolder(link) + QLatin1Char('/') + target);
}

bool SetAutoComplete(QLineEdit* edit, bool fileSystem, bool /*urls*/) {
  if (edit == nullptr) return false;
  if (fileSystem)
    AttachPathCompletion(edit);
  else
    edit->setCompleter(nullptr);
  return true;
}

QString GetSpecialFolderPath(TNavShellFolder folder) {
  const INavItemIdList list = GetSpecialFolderItemIdList(folder);
  // A special folder without a list gives "".
  return NavIsEmpty(list) ? QString() : list->GetPath();
}

}  // namespace shell
