# Every outside library comes from Debian's packages (scripts/setup installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS filesystem thread regex date_time system program_options)

pkg_check_modules(JSONC REQUIRED IMPORTED_TARGET json-c)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
pkg_check_modules(MAGICKPP REQUIRED IMPORTED_TARGET Magick++)
pkg_check_modules(BOTAN REQUIRED IMPORTED_TARGET botan-2)
pkg_check_modules(CHROMAPRINT REQUIRED IMPORTED_TARGET libchromaprint)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)

find_library(SOCI_CORE_LIB soci_core REQUIRED)
find_library(SOCI_SQLITE3_LIB soci_sqlite3 REQUIRED)
find_path(SOCI_INCLUDE_DIR soci/soci.h REQUIRED)

add_library(Zorva::Deps::Foundation INTERFACE IMPORTED)
target_link_libraries(Zorva::Deps::Foundation INTERFACE
  Boost::filesystem Boost::thread Boost::regex Boost::date_time Boost::system
  PkgConfig::JSONC PkgConfig::CURL PkgConfig::EXPAT PkgConfig::OPENSSL PkgConfig::BOTAN PkgConfig::MAGICKPP
  Threads::Threads rt)

add_library(Zorva::Deps::Database INTERFACE IMPORTED)
target_include_directories(Zorva::Deps::Database INTERFACE ${SOCI_INCLUDE_DIR})
target_link_libraries(Zorva::Deps::Database INTERFACE
  ${SOCI_SQLITE3_LIB} ${SOCI_CORE_LIB} PkgConfig::SQLITE3 ${CMAKE_DL_LIBS})

add_library(Zorva::Deps::Library INTERFACE IMPORTED)
target_link_libraries(Zorva::Deps::Library INTERFACE
  PkgConfig::TAGLIB PkgConfig::FFMPEG PkgConfig::CHROMAPRINT)

add_library(Zorva::Deps::Services INTERFACE IMPORTED)
# The web server is Boost.Beast over Asio (headers only, with Boost.System).
target_link_libraries(Zorva::Deps::Services INTERFACE Boost::system Boost::program_options Threads::Threads)

# CivetWeb serves the tests' stand-ins for outside servers. Debian's CMake
# package for it names a program that the -dev package does not ship, so the
# library is found directly.
find_library(CIVETWEB_LIB civetweb REQUIRED)
find_path(CIVETWEB_INCLUDE_DIR civetweb.h REQUIRED)
add_library(Zorva::Deps::CivetWeb INTERFACE IMPORTED)
target_include_directories(Zorva::Deps::CivetWeb INTERFACE ${CIVETWEB_INCLUDE_DIR})
target_link_libraries(Zorva::Deps::CivetWeb INTERFACE ${CIVETWEB_LIB} ${CMAKE_DL_LIBS} Threads::Threads)

# Front-end: SDL2 (window, input), OpenGL through Mesa, libpng (frame capture);
# Xlib for what SDL does not tell of an X window (wholly covered).
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)
add_library(Zorva::Deps::FrontEndCommon INTERFACE IMPORTED)
target_link_libraries(Zorva::Deps::FrontEndCommon INTERFACE PkgConfig::LIBPNG)
add_library(Zorva::Deps::FrontEndVideo INTERFACE IMPORTED)
target_link_libraries(Zorva::Deps::FrontEndVideo INTERFACE PkgConfig::SDL2 PkgConfig::X11 OpenGL::GL)
# The media player: FFmpeg with swscale, sound through SDL2.
pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale)
add_library(Zorva::Deps::Player INTERFACE IMPORTED)
target_link_libraries(Zorva::Deps::Player INTERFACE PkgConfig::FFMPEG PkgConfig::SWSCALE PkgConfig::SDL2)
# The UI kit stand-in's texts: SDL2_ttf over the fonts fontconfig finds.
pkg_check_modules(SDL2TTF REQUIRED IMPORTED_TARGET SDL2_ttf)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# The UI kit's movie player: Qt 6 Quick (QML with JavaScript); rcc packs the
# movie, qmllint and qmltestrunner check it.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Network Qml Quick)
find_program(ZORVA_RCC rcc HINTS /usr/lib/qt6/libexec ${QT6_INSTALL_PREFIX}/libexec REQUIRED)
find_program(ZORVA_QMLLINT qmllint HINTS /usr/lib/qt6/bin)
find_program(ZORVA_QMLTESTRUNNER qmltestrunner HINTS /usr/lib/qt6/bin)
add_library(Zorva::Deps::FrontEndKit INTERFACE IMPORTED)
target_link_libraries(Zorva::Deps::FrontEndKit INTERFACE PkgConfig::SDL2TTF PkgConfig::FONTCONFIG PkgConfig::SDL2 OpenGL::GL
  Qt6::Quick Qt6::Qml Qt6::Network Qt6::Gui Qt6::Core)

# Tray controller: GTK with an AppIndicator, notifications through libnotify.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
add_library(Zorva::Deps::Tray INTERFACE IMPORTED)
target_link_libraries(Zorva::Deps::Tray INTERFACE PkgConfig::GTK3 PkgConfig::APPINDICATOR PkgConfig::LIBNOTIFY PkgConfig::X11)

# The tests read the autostart entries back as the desktop does, with GLib.
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
