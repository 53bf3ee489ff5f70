#pragma once
// Fitting a window into its screen's free area with its frame: the title bar and the borders the
// window manager puts around the window take room too, so the window itself gets the area less
// its frame. A window whose frame is not known yet (not shown, or not yet framed by the window
// manager) fits with the frame its parent's window has, and fits again once its own is known.

#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace platform {

/// The window geometry (client area, as QWidget::geometry) that puts the whole frame of a window
/// wanting wanted.size() at wanted.topLeft() into available: the size is cut down to what the
/// area leaves after frame, never grown, and the window is moved as little as brings its frame
/// into the area.
QRect FitFrameInto(const QRect& wanted, const QMargins& frame, const QRect& available);

/// The frame around window now: its frame geometry less its geometry (none before it is shown).
QMargins FrameMargins(const QWidget& window);

/// The free area (less panels and docks) of the screen window is on, or of the primary screen;
/// empty without a screen.
QRect AvailableArea(const QWidget& window);

/// Cuts window down and moves it as little as puts it with its frame into the free area of
/// screen, or of the screen that holds its middle (else its own screen). The frame is its own once
/// known, else its parent window's (the window manager frames them alike). Maximised and
/// full-screen windows are left alone.
void FitWindowIntoScreen(QWidget& window, const QScreen* screen = nullptr);

/// From now on (once per application) every dialog is fitted so as it shows, at any scale
/// factor, and again once the window manager has framed it: no button of it lies off the screen.
void KeepDialogsOnScreen();

}  // namespace platform
