/*
 * Turns a widget's drag events, caught by an event filter, into DragEnter, DragOver, DragLeave and
 * Drop calls that read local file paths into FFiles and let the application's handlers choose an
 * effect, which ToAction maps to a Qt drop action. SetControl, SetEnabled and Register detach from
 * the widget filtered before, then attach to the current drop widget (a scroll area's viewport, or
 * the control itself) while enabled. A timer, started on attach and stopped on detach, runs
 * Reregister to follow a replaced viewport. FRefused carries a refusal made when the drag entered
 * through its moves until it leaves or is dropped.
 */
#include "shell/nav_drop_files.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <exception>

#include "platform/prompter.h"
#include "shell/shell_data.h"

namespace shell {

namespace {

// A re-created drop widget is picked up within this time.
constexpr int kReregisterMs = 5000;

// Runs a drag event handler; a handler that throws gives no effect.
void Run(const TNavDropFiles::TDragDropEvent& handler, TNavDropFiles& sender, const TNavKeyState& keys,
         const QPoint& at, TNavDropEffect& effect) {
  // With no handler the effect keeps the caller's starting value: deCopy in DragOver, deNone in
  // Drop.
  if (!handler) return;
  try {
    handler(sender, keys, at, effect);
  } catch (...) {
    // Every exception is swallowed here, so DragOver and Drop never throw from a handler.
    effect = TNavDropEffect::deNone;
  }
}

}  // namespace

TNavDropFiles::TNavDropFiles(QObject* parent) : QObject(parent) {
  // The timer only runs between Attach and Detach.
  FTimer.setInterval(kReregisterMs);
  connect(&FTimer, &QTimer::timeout, this, [this] { Reregister(); });
}

QStringList TNavDropFiles::LocalFiles(const QMimeData* data) { return GetFilesFromDataObject(data); }

QWidget* TNavDropFiles::DropWidget() const {
  if (FControl.isNull()) return nullptr;
  // A scroll area's drag events arrive at its viewport, so the filter goes there.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(FControl.data())) return area->viewport();
  return FControl.data();
}

void TNavDropFiles::Attach() {
  QWidget* widget = DropWidget();
  // When nothing is attached, the timer stays stopped, so the missing widget is not retried until
  // Register runs again.
  if (widget == nullptr || !FEnabled) return;
  widget->setAcceptDrops(true);
  widget->installEventFilter(this);
  FAttached = widget;
  FTimer.start();
}

void TNavDropFiles::Detach() {
  FTimer.stop();
  // FAttached is a QPointer, so a widget already destroyed reads as null and is skipped.
  if (QWidget* widget = FAttached.data()) {
    widget->removeEventFilter(this);
    widget->setAcceptDrops(false);
  }
  FAttached = nullptr;
}

void TNavDropFiles::Reregister() {
  if (!FEnabled || FControl.isNull()) return;
  // Example: a view replaces its viewport; DropWidget now returns the new one, which differs from
  // FAttached, so Register moves the filter to it.
  if (DropWidget() == FAttached.data()) return;
  Register();
}

void TNavDropFiles::Register() {
  Detach();
  if (FEnabled) Attach();
}

void TNavDropFiles::SetControl(QWidget* control) {
  Detach();
  FControl = control;
  Register();
}

void TNavDropFiles::SetEnabled(bool enabled) {
  // Setting the same value does not re-register.
  if (enabled == FEnabled) return;
  FEnabled = enabled;
  Register();
}

Qt::DropAction TNavDropFiles::ToAction(TNavDropEffect effect) {
  switch (effect) {
    case TNavDropEffect::deCopy: return Qt::CopyAction;
    case TNavDropEffect::deMove: return Qt::MoveAction;
    case TNavDropEffect::deLink: return Qt::LinkAction;
    default: return Qt::IgnoreAction;
  }
}

TNavDropEffect TNavDropFiles::DragEnter(const QMimeData* data, const TNavKeyState& keyState,
                                        const QPoint& mousePos) {
  // FFiles is replaced before the handler runs, so the handler sees the new paths, and a throw
  // leaves them replaced.
  FFiles = LocalFiles(data);
  TNavDropEffect effect = TNavDropEffect::deNone;
  if (OnDragEnter) OnDragEnter(*this, keyState, mousePos, effect);  // exceptions go to the caller
  return effect;
}

TNavDropEffect TNavDropFiles::DragOver(const TNavKeyState& keyState, const QPoint& mousePos) {
  // A drag that is not of local files gets deNone without OnDragOver being called.
  if (FFiles.isEmpty()) return TNavDropEffect::deNone;
  TNavDropEffect effect = TNavDropEffect::deCopy;
  Run(OnDragOver, *this, keyState, mousePos, effect);
  return effect;
}

void TNavDropFiles::DragLeave() {
  if (OnDragLeave) OnDragLeave(*this);
}

TNavDropEffect TNavDropFiles::Drop(const TNavKeyState& keyState, const QPoint& mousePos) {
  // The paths were read when the drag entered; the payload is not read again.
  TNavDropEffect effect = TNavDropEffect::deNone;
  Run(OnDrop, *this, keyState, mousePos, effect);
  return effect;
}

bool TNavDropFiles::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* drag = static_cast<QDragEnterEvent*>(event);
      TNavDropEffect effect = TNavDropEffect::deNone;
      QString error;
      try {
        // Exceptions are caught here because they cannot pass through Qt's event delivery.
        effect =
            DragEnter(drag->mimeData(), {drag->modifiers(), drag->buttons()}, drag->position().toPoint());
      } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
      } catch (...) {
        error = QStringLiteral("Unknown error");
      }
      // Only a throwing handler refuses; a deNone result does not.
      FRefused = !error.isEmpty();
      // Only a drag of local files is taken; its effect is decided while it moves.
      if (FFiles.isEmpty() || FRefused) {
        drag->ignore();
      } else {
        // Example: OnDragEnter leaving deNone still accepts the drag as a copy; DragMove then
        // settles the effect.
        drag->setDropAction(effect == TNavDropEffect::deNone ? Qt::CopyAction : ToAction(effect));
        drag->accept();
      }
      if (FRefused) {
        // Shown once the drag event is over: a window that opens inside it would hold the drag.
        QWidget* window = FAttached ? FAttached->window() : nullptr;
        // Queued, so the message box opens after this event returns; the QPointer capture becomes
        // null if the window is destroyed in between.
        QMetaObject::invokeMethod(
            this,
            [window = QPointer<QWidget>(window), error] {
              platform::Prompter().Message(window, platform::TPromptIcon::Error, QStringLiteral("Error"),
                                           error);
            },
            Qt::QueuedConnection);
      }
      // Drag events are consumed, so the widget's own drag handlers never see them.
      return true;
    }
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      const TNavDropEffect effect =
          FRefused ? TNavDropEffect::deNone
                   : DragOver({drag->modifiers(), drag->buttons()}, drag->position().toPoint());
      if (effect == TNavDropEffect::deNone) {
        drag->ignore();
      } else {
        drag->setDropAction(ToAction(effect));
        drag->accept();
      }
      return true;
    }
    case QEvent::DragLeave:
      // Clears the refusal so the next drag starts fresh.
      FRefused = false;
      DragLeave();
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const TNavDropEffect effect =
          FRefused ? TNavDropEffect::deNone
                   : Drop({drop->modifiers(), drop->buttons()}, drop->position().toPoint());
      // The drop ends the drag, so the refusal is cleared here as well.
      FRefused = false;
      if (effect == TNavDropEffect::deNone) {
        // The source is told that nothing was done.
        drop->setDropAction(Qt::IgnoreAction);
        drop->ignore();
      } else {
        drop->setDropAction(ToAction(effect));
        drop->accept();
      }
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace shell
