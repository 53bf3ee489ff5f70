/*
 * Downloads the owner's enabled items one after another on a worker thread and scans each saved
 * page. run() drives the loop and creates the network manager on this thread. Download runs a
 * nested event loop for each fetch and streams the body into a QSaveFile; the fetch ends on
 * completion, an error status, the size limit, the timeout or a write error. Scan reads the file
 * back, fills the item and the owner's image and link lists, and fires OnProgress and OnData.
 * Abort may come from any thread: it sets an atomic flag and quits the loop that Download
 * published in FLoop under FLoopMutex. Items that follow each other with the same URL share one
 * download and one file.
 */
#include "components/web_data_thread.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "components/web_data.h"

namespace components {

namespace {

// Bytes taken from the reply per read, and the most Qt buffers ahead of us: the body streams to
// the local file and never piles up in memory.
constexpr qint64 kChunkSize = 4096;
constexpr qint64 kReadBufferSize = 64 * 1024;
// Used when the proxy text names no port, so a bare "host" becomes host:8080.
constexpr quint16 kDefaultProxyPort = 8080;

bool IsLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// The system's proxy settings, with the proxy credentials of the component, and never a proxy for
// the loopback host.
class TSystemProxyFactory : public QNetworkProxyFactory {
 public:
  TSystemProxyFactory(QString user, QString password)
      : FUser(std::move(user)), FPassword(std::move(password)) {}
  // Loopback peers get a single NoProxy entry so local servers are reached directly. Credentials
  // are added only to real proxy entries and only when a user is set; NoProxy entries stay bare.
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    if (IsLoopbackHost(query.peerHostName())) return {QNetworkProxy(QNetworkProxy::NoProxy)};
    QList<QNetworkProxy> proxies = systemProxyForQuery(query);
    for (QNetworkProxy& proxy : proxies) {
      if (proxy.type() != QNetworkProxy::NoProxy && !FUser.isEmpty()) {
        proxy.setUser(FUser);
        proxy.setPassword(FPassword);
      }
    }
    return proxies;
  }

 private:
  QString FUser;
  QString FPassword;
};

// "host:port", "host" or "http://host:port/" as a proxy.
QNetworkProxy NamedProxy(const QString& text, const QString& user, const QString& password) {
  // fromUserInput gives a bare "host" or "host:port" a scheme, so host() and port() parse the same
  // way as for a full URL.
  QUrl url = QUrl::fromUserInput(text.trimmed());
  const quint16 port = static_cast<quint16>(url.port(kDefaultProxyPort));
  return QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), port, user, password);
}

// The file is created and kept (auto-remove off) so its name stays reserved after the object
// closes it. An empty result means creation failed, and run() ends the whole run on it.
QString NewTempFile() {
  QTemporaryFile file(QDir::tempPath() + QStringLiteral("/WDXXXXXX"));
  file.setAutoRemove(false);
  if (!file.open()) return {};
  return file.fileName();
}

// Deletes a local page file; a folder in its place (a link to one) is removed as a folder.
void DeleteLocalFile(const QString& path) {
  // QFile::remove fails on a folder; rmdir is then tried only for a real folder, never a link, and
  // it removes only an empty one.
  if (QFile::remove(path)) return;
  const QFileInfo info(path);
  if (info.isDir() && !info.isSymLink()) QDir().rmdir(path);
}

}  // namespace

TWDInetThread::TWDInetThread(TWebData* owner) : FOwner(owner) {}

// Aborting first makes a fetch blocked in loop.exec() return at once instead of running to its
// timeout.
TWDInetThread::~TWDInetThread() {
  Abort();
  wait();
  // run() has returned; taking the lock it held for its whole run orders everything it did before
  // what the destruction does, also for ThreadSanitizer, which cannot see QThread::wait.
  std::lock_guard ran(FRunLock);
}

void TWDInetThread::Abort() {
  // The flag is set before the lock is taken. A Download that publishes its loop after this point
  // sees Aborted() and skips exec. One that published earlier gets a queued quit, which runs on
  // the worker thread when its loop runs.
  FAborted = true;
  std::lock_guard lock(FLoopMutex);
  if (FLoop) QMetaObject::invokeMethod(FLoop, &QEventLoop::quit, Qt::QueuedConnection);
}

void TWDInetThread::Fail(int i, TWebDataItem& item, int code, const QString& text) {
  // The text is stored before the handler runs, so OnCollectError can read the item's FErrorText.
  // The handler runs on the worker thread.
  item.FErrorText = text;
  if (FOwner->OnCollectError) FOwner->OnCollectError(FOwner, i, code);
}

void TWDInetThread::run() {
  std::lock_guard running(FRunLock);
  TWebData& web = *FOwner;
  TWebDataCollection& data = web.FData;
  // An empty collection returns before the previous run's images and links are cleared.
  if (data.Count() == 0) return;
  web.FImages.clear();
  web.FHyperLinks.clear();

  QNetworkAccessManager manager;
  if (!web.FProxy.trimmed().isEmpty())
    manager.setProxy(NamedProxy(web.FProxy, web.FProxyUserID, web.FProxyPassword));
  else
    manager.setProxyFactory(
        new TSystemProxyFactory(web.FProxyUserID, web.FProxyPassword));  // manager owns it
  // Plain http may move to https, never back.
  manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);

  // prevUrl holds the URL of the last successful download only, so an item that repeats a failed
  // URL fetches it again.
  QString prevUrl;
  QString prevFile;
  TWebDataItem* prevItem = nullptr;  // the last item that used prevFile
  for (int i = 0; i < data.Count() && !Aborted(); ++i) {
    TWebDataItem& item = *data.Items(i);
    item.FFound = false;
    if (!item.FEnable) continue;
    QString file;
    TResult result = TResult::Ok;
    if (item.FURL != prevUrl) {
      // For example, items A and B on URL u, then C on URL v. A downloads into file f, and B
      // reuses f with no fetch. At C, f is deleted if B, the last user, has FAutoDelete; A's flag
      // is not consulted.
      if (!prevFile.isEmpty() && prevItem && prevItem->FAutoDelete) DeleteLocalFile(prevFile);
      item.FStatusCode = 0;
      item.FSize = 0;
      item.FErrorText.clear();
      file = item.FFileName.isEmpty() ? NewTempFile() : item.FFileName;
      if (file.isEmpty()) {
        Fail(i, item, kWebDataNotOpened,
             QStringLiteral("Cannot create a temporary file in %1.").arg(QDir::tempPath()));
        prevFile.clear();
        // Without a file no item can be fetched, so the whole run ends here, not just this item.
        break;
      }
      result = Download(manager, i, item, file);
    } else {
      file = prevFile;
    }
    // The path is stored even when the fetch fails. A later run therefore writes this item to the
    // same path instead of a new temporary file.
    item.FFileName = file;
    prevFile = file;
    prevItem = &item;
    // Only an abort or a write failure ends the run; Failed and NoData go on with the next item.
    if (result == TResult::Aborted || result == TResult::WriteFailed) break;
    const bool ok = result == TResult::Ok;
    prevUrl = ok ? item.FURL : QString();
    // An item with no URL fails its fetch but still scans whatever already sits at its file.
    if ((ok || item.FURL.isEmpty()) && QFile::exists(file)) Scan(i, item, file);
  }
  // The final file is checked with exists() because a break or a cancelled write may have left
  // nothing there.
  if (!prevFile.isEmpty() && prevItem && prevItem->FAutoDelete && QFileInfo::exists(prevFile))
    DeleteLocalFile(prevFile);
}

TWDInetThread::TResult TWDInetThread::Download(QNetworkAccessManager& manager, int i, TWebDataItem& item,
                                               const QString& file) {
  const TWebData& web = *FOwner;
  const QUrl url(item.FURL, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // StrictMode parsing rejects malformed URLs. Schemes other than http or https, and URLs without
  // a host, fail before any request is made.
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    Fail(i, item, kWebDataNotOpened,
         QStringLiteral("Cannot fetch \"%1\": only http and https addresses can be fetched.").arg(item.FURL));
    return TResult::Failed;
  }

  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, web.FAgent);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // A negative limit becomes 0, so no redirect is followed.
  request.setMaximumRedirectsAllowed(std::max(0, web.FMaxRedirects));

  enum class TEnd { None, Finished, Status, TooLarge, TimedOut, WriteFailed };
  TEnd end = TEnd::None;
  qint64 received = 0;
  // A negative FMaxSize becomes 0, so the first byte of a body already counts as too large.
  const qint64 maxSize = std::max<qint64>(0, web.FMaxSize);
  // QSaveFile writes to a temporary file and replaces the target only on commit(). Each
  // cancelWriting() below therefore leaves the previous page untouched.
  QSaveFile out(file);
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  reply->setReadBufferSize(kReadBufferSize);

  const auto status = [&reply] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
  const auto stop = [&](TEnd why) {
    end = why;
    loop.quit();
  };
  // Streams what has arrived to the local file, as long as the answer is a success.
  const auto readBody = [&] {
    if (end != TEnd::None) return;
    // The status is checked before the output is opened, so an error answer never starts a file.
    if (status() >= 300) return stop(TEnd::Status);
    if (!out.isOpen() && !out.open(QIODevice::WriteOnly)) return stop(TEnd::WriteFailed);
    std::array<char, kChunkSize> chunk{};
    while (reply->bytesAvailable() > 0) {
      const qint64 n = reply->read(chunk.data(), kChunkSize);
      if (n <= 0) break;
      // The limit is checked before writing. With maxSize 1000 and 900 bytes received, a 200-byte
      // chunk ends the fetch as TooLarge and is not written.
      if (received + n > maxSize) return stop(TEnd::TooLarge);
      if (out.write(chunk.data(), n) != n) return stop(TEnd::WriteFailed);
      received += n;
    }
  };
  // The loop is the context object, so these lambdas run on the worker thread and are dropped
  // along with the loop.
  QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, readBody);
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, [&] {
    // An erroneous reply's body is not read; end becomes Finished, and the reply's error is judged
    // after the loop.
    if (reply->error() == QNetworkReply::NoError) readBody();
    if (end == TEnd::None) stop(TEnd::Finished);
  });
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    if (end == TEnd::None) stop(TEnd::TimedOut);
  });
  // The single-shot deadline covers the whole fetch, redirects included; a negative timeout counts
  // as 0.
  deadline.start(std::max(0, web.FTimeout));
  {
    std::lock_guard lock(FLoopMutex);
    FLoop = &loop;
  }
  if (!Aborted()) loop.exec();
  {
    std::lock_guard lock(FLoopMutex);
    FLoop = nullptr;
  }
  // Disconnecting first stops the finished signal that abort() emits from reaching the lambdas
  // after their loop has ended.
  QObject::disconnect(reply.get(), nullptr, &loop, nullptr);
  if (!reply->isFinished()) reply->abort();
  // The status and byte count are recorded for failed fetches too.
  item.FStatusCode = status();
  item.FSize = received;

  if (Aborted()) {
    out.cancelWriting();
    return TResult::Aborted;
  }
  const QString name = item.FURL;
  switch (end) {
    case TEnd::None:
    case TEnd::Finished:
      break;
    case TEnd::Status:
      out.cancelWriting();
      Fail(i, item, item.FStatusCode,
           QStringLiteral("The server answered %1 with HTTP status %2.").arg(name).arg(item.FStatusCode));
      return TResult::Failed;
    case TEnd::TooLarge:
      out.cancelWriting();
      Fail(i, item, kWebDataNotOpened,
           QStringLiteral("The page %1 is larger than %2 bytes.").arg(name).arg(maxSize));
      return TResult::Failed;
    case TEnd::TimedOut:
      out.cancelWriting();
      Fail(i, item, kWebDataNotOpened,
           QStringLiteral("No complete answer from %1 within %2 ms.").arg(name).arg(web.FTimeout));
      return TResult::Failed;
    case TEnd::WriteFailed:
      Fail(i, item, kWebDataNotOpened,
           QStringLiteral("Cannot write \"%1\": %2").arg(file, out.errorString()));
      out.cancelWriting();
      return TResult::WriteFailed;
  }
  // A redirect that is not followed (one too many, or from https to http) leaves the page unreached.
  const bool redirectRefused = reply->error() == QNetworkReply::TooManyRedirectsError ||
                               reply->error() == QNetworkReply::InsecureRedirectError;
  // A server error (5xx) is a failure like any other status from 300 on, whatever its body says.
  if (item.FStatusCode >= 300 && !redirectRefused) {
    out.cancelWriting();
    Fail(i, item, item.FStatusCode,
         QStringLiteral("The server answered %1 with HTTP status %2.").arg(name).arg(item.FStatusCode));
    return TResult::Failed;
  }
  if (reply->error() != QNetworkReply::NoError) {
    out.cancelWriting();
    Fail(i, item, kWebDataNotOpened, QStringLiteral("Cannot fetch %1: %2").arg(name, reply->errorString()));
    return TResult::Failed;
  }
  // NoData sets the error text but fires no OnCollectError, and the item is not scanned.
  if (received == 0) {
    // Nothing arrived: the local file is left as it was.
    out.cancelWriting();
    item.FErrorText = QStringLiteral("The page %1 is empty.").arg(name);
    return TResult::NoData;
  }
  // commit() moves the written bytes onto file; a failure here ends the run just as a failed write
  // does.
  if (!out.commit()) {
    Fail(i, item, kWebDataNotOpened, QStringLiteral("Cannot write \"%1\": %2").arg(file, out.errorString()));
    return TResult::WriteFailed;
  }
  return TResult::Ok;
}

void TWDInetThread::Scan(int i, TWebDataItem& item, const QString& file) {
  TWebData& web = *FOwner;
  QFile page(file);
  // An unreadable file is skipped silently, with no error and no events.
  if (!page.open(QIODevice::ReadOnly)) return;
  // One character per byte: the page's own encoding is not known here.
  const QString content = QString::fromLatin1(page.readAll());
  page.close();
  // The old text is cleared before OnProgress, so the handler never sees the previous run's
  // result.
  item.FExtractedText.clear();
  if (web.OnProgress) web.OnProgress(&web, i);
  item.FContent = content;
  // When nothing is found, FFound stays false (run() reset it) and OnData does not fire. Images
  // and links are collected either way.
  if (std::optional<QString> text = ExtractText(content, item.FScanFirst, item.FScanFrom, item.FScanTo)) {
    item.FExtractedText = *text;
    item.FFound = true;
    if (web.OnData && !Aborted()) web.OnData(&web, i, item.FExtractedText);
  }
  web.FImages += ScanImages(content, item.FURL, web.FImageType);
  web.FHyperLinks += ScanLinks(content, item.FURL, web.FHyperLinkType);
}

}  // namespace components
