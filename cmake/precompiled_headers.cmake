# Precompiled headers for the libraries with many sources: Qt's widget headers and the standard
# library take most of the time of each of their sources, and are read once per library instead
# (the test programs have theirs: tests/CMakeLists.txt). GCC says "not used because"
# (-Winvalid-pch) when a source cannot use the header, and then reads the headers itself.
option(CONVERTER_PCH "Precompiled headers for the libraries and the test programs" ON)
if(CONVERTER_PCH)
  set(converter_pch_std <algorithm> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex>
      <optional> <string> <vector>)
  set(converter_pch_qt <QApplication> <QDir> <QFile> <QFileInfo> <QHBoxLayout> <QLabel> <QLineEdit>
      <QObject> <QPainter> <QPixmap> <QPushButton> <QString> <QStringList> <QTimer> <QUrl>
      <QVBoxLayout> <QWidget>)
  foreach(library platform components shell app_lib)
    if(TARGET ${library})
      target_precompile_headers(${library} PRIVATE ${converter_pch_std} ${converter_pch_qt})
    endif()
  endforeach()
  foreach(library media media_engine)
    if(TARGET ${library})
      target_precompile_headers(${library} PRIVATE ${converter_pch_std})
    endif()
  endforeach()
endif()
