#pragma once
// Keys as the window system delivers them, for the cases where that is what matters: Qt hands a
// key from the window that has the keyboard to the list of suggestions while one is up, and to the
// focused widget otherwise. QTest's keys sent to a widget go to that widget alone.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace testing_support {

/// A key (or, with text, the key of that character) as the window system delivers it.
inline void WindowKey(int key, char text = 0) {
  QWidget* target = QApplication::activePopupWidget() != nullptr ? QApplication::activePopupWidget()
                                                                  : QApplication::focusWidget();
  ASSERT_NE(target, nullptr);
  if (text != 0)
    QTest::keyClick(target->window()->windowHandle(), text);
  else
    QTest::keyClick(target->window()->windowHandle(), Qt::Key(key));
  QCoreApplication::processEvents();
}

}  // namespace testing_support
