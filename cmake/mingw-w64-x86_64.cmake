# Cross-compiles for 64-bit Windows with Debian's mingw-w64 posix-thread compilers (Qt needs std::thread).
# QD_WINDOWS_PREFIX names the folder that scripts/windows-toolchain fills: qt6/, curl/, openssl/ and
# googletest/.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(PKG_CONFIG_EXECUTABLE x86_64-w64-mingw32-pkg-config CACHE FILEPATH "pkg-config for the Windows libraries")

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QD_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(QD_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${QD_WINDOWS_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${QD_WINDOWS_PREFIX}/qt6" "${QD_WINDOWS_PREFIX}/googletest")
  # libcrypto is static: it brings its Windows system libraries along (FindOpenSSL adds them).
  set(OPENSSL_ROOT_DIR "${QD_WINDOWS_PREFIX}/openssl")
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  # Only the cross-built libraries' own .pc files, never the host's.
  set(ENV{PKG_CONFIG_LIBDIR} "${QD_WINDOWS_PREFIX}/curl/lib/pkgconfig")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
