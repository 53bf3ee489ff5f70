# Precompiled headers for the libraries with many sources: Qt's widget headers and the standard
# library take most of the time of each of their sources, and are read once per library instead
# (the test programs do without: tests/CMakeLists.txt). GCC says "not used because"
# (-Winvalid-pch) when a source cannot use the header, and then reads the headers itself.
option(CONVERTER_PCH "Precompiled headers for the libraries" ON)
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

# AUTOMOC compiles one more source per target, mocs_compilation.cpp, which is empty for most
# targets (the test programs include their moc output themselves). With the precompiled header
# forced in, GCC still loads the whole header for it (100-220 MB), several seconds each: more than
# a tenth of a sanitizer tree's compile time went to these files. They are compiled without it.
function(converter_mocs_without_pch target)
  get_target_property(folder ${target} BINARY_DIR)
  set_source_files_properties(${folder}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
if(CONVERTER_PCH)
  foreach(library platform components shell app_lib media media_engine)
    if(TARGET ${library})
      converter_mocs_without_pch(${library})
    endif()
  endforeach()
endif()
