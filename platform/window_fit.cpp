#include "platform/window_fit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace platform {

QRect FitFrameInto(const QRect& wanted, const QMargins& frame, const QRect& available) {
  if (available.isEmpty()) return wanted;
  const QSize room(std::max(1, available.width() - frame.left() - frame.right()),
                   std::max(1, available.height() - frame.top() - frame.bottom()));
  QRect fitted(wanted.topLeft(), wanted.size().boundedTo(room));
  // The frame's edges, then moved inside the area: left and top win when it cannot fit at all.
  QRect outer = fitted.marginsAdded(frame);
  if (outer.right() > available.right()) outer.moveRight(available.right());
  if (outer.bottom() > available.bottom()) outer.moveBottom(available.bottom());
  if (outer.left() < available.left()) outer.moveLeft(available.left());
  if (outer.top() < available.top()) outer.moveTop(available.top());
  fitted.moveTopLeft(outer.topLeft() + QPoint(frame.left(), frame.top()));
  return fitted;
}

QMargins FrameMargins(const QWidget& window) {
  if (!window.isVisible()) return {};
  const QRect frame = window.frameGeometry();
  const QRect client = window.geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

QRect AvailableArea(const QWidget& window) {
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

namespace {

// The frame a dialog had when it was last fitted (a dynamic property of the dialog).
const char* const kFittedFrame = "platformFittedFrame";

// The frame a window has, or will have once the window manager frames it: its parent window's
// while its own is not known yet.
QMargins ExpectedFrame(const QWidget& window) {
  const QMargins own = FrameMargins(window);
  if (!own.isNull()) return own;
  const QWidget* parent = window.parentWidget() != nullptr ? window.parentWidget()->window() : nullptr;
  return parent != nullptr ? FrameMargins(*parent) : QMargins();
}

QVariant FrameValue(const QMargins& frame) {
  return QRect(frame.left(), frame.top(), frame.right(), frame.bottom());
}

// The room a window has on its screen, less the frame.
QSize Room(const QWidget& window) {
  const QRect area = AvailableArea(window);
  const QMargins frame = ExpectedFrame(window);
  return {area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom()};
}

// Every event of the application passes the fitter, also those other threads post: made there and
// handed over inside Qt, under Qt Core's own lock, which ThreadSanitizer cannot see in an
// uninstrumented Qt. Only their type is read, unchecked.
__attribute__((no_sanitize("thread"), noipa)) QEvent::Type TypeOf(const QEvent& event) { return event.type(); }

class TDialogFitter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = TypeOf(*event);
    if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (dialog == nullptr || !dialog->isWindow()) return false;
    if (type == QEvent::Show) {
      FitWindowIntoScreen(*dialog);
    } else if (dialog->isVisible()) {
      // Fitted again when the window manager has framed it since (or framed it anew), and when
      // it grew past its room (a message box sizes itself to its text as it shows). Moves the
      // user gives leave the frame as it was and are left alone.
      const QVariant fitted = dialog->property(kFittedFrame);
      const QSize room = Room(*dialog);
      if ((fitted.isValid() && fitted != FrameValue(FrameMargins(*dialog))) ||
          (type == QEvent::Resize && (dialog->width() > room.width() || dialog->height() > room.height())))
        FitWindowIntoScreen(*dialog);
    }
    return false;
  }
};

}  // namespace

void FitWindowIntoScreen(QWidget& window, const QScreen* screen) {
  if (window.isMaximized() || window.isFullScreen() || window.isMinimized()) return;
  const QMargins frame = ExpectedFrame(window);
  window.setProperty(kFittedFrame, FrameValue(FrameMargins(window)));
  // pos() is where the frame goes (QWidget::move), also before the window is framed.
  const QPoint inside(frame.left(), frame.top());
  const QRect wanted(window.pos() + inside, window.size());
  if (screen == nullptr) screen = QGuiApplication::screenAt(wanted.center());
  if (screen == nullptr) screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect fitted = FitFrameInto(wanted, frame, screen->availableGeometry());
  if (fitted.size() != wanted.size()) {
    // A window whose least size is more than the room gets less: its buttons on the screen
    // matter more than room for all that it holds.
    if (window.minimumWidth() > fitted.width() || window.minimumHeight() > fitted.height())
      window.setMinimumSize(window.minimumSize().boundedTo(fitted.size()));
    window.resize(fitted.size());
  }
  if (fitted.topLeft() != wanted.topLeft()) window.move(fitted.topLeft() - inside);
}

void KeepDialogsOnScreen() {
  // Goes with its application: a later one (the tests make them anew) is given its own.
  static QPointer<TDialogFitter> fitter;
  if (!fitter.isNull() || QCoreApplication::instance() == nullptr) return;
  fitter = new TDialogFitter(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(fitter);
}

}  // namespace platform
