# Shared compile settings and test helpers for every target of the project.

set(QD_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(QD_WERROR)
  list(APPEND QD_WARNINGS -Werror)
endif()

if(WIN32)
  # Windows headers without their rarely used parts and without the min/max macros.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
endif()

if(QD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# qd_add_subfolders(): adds every subfolder of the current folder that has a CMakeLists.txt.
function(qd_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${dirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# qd_target_defaults(target): warnings and the project's include root.
function(qd_target_defaults target)
  target_compile_options(${target} PRIVATE ${QD_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

set(QD_LSAN_SUPPRESSIONS "${PROJECT_SOURCE_DIR}/tests/lsan.supp")
set(QD_TEST_ENV
  "QT_QPA_PLATFORM=offscreen"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1"
  "LSAN_OPTIONS=suppressions=${QD_LSAN_SUPPRESSIONS}:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "http_proxy=" "https_proxy=" "HTTP_PROXY=" "HTTPS_PROXY=" "all_proxy=" "ALL_PROXY=" "no_proxy=" "NO_PROXY="
  "LC_ALL=C.UTF-8")

# qd_mingw_runtime_dirs(var): the folders of the compiler's runtime DLLs (C++ library, libgcc, threads).
function(qd_mingw_runtime_dirs var)
  set(dirs)
  foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(dir "${path}" DIRECTORY)
    list(APPEND dirs "${dir}")
  endforeach()
  set(${var} ${dirs} PARENT_SCOPE)
endfunction()

# Windows programs built here run their tests through Wine (CMAKE_CROSSCOMPILING_EMULATOR) and find
# the DLLs of the Windows libraries through WINEPATH.
if(WIN32 AND CMAKE_CROSSCOMPILING AND QD_WINDOWS_PREFIX)
  qd_mingw_runtime_dirs(QD_MINGW_RUNTIME_DIRS)
  set(QD_WINE_DLL_DIRS "${QD_WINDOWS_PREFIX}/qt6/bin" "${QD_WINDOWS_PREFIX}/curl/bin" ${QD_MINGW_RUNTIME_DIRS})
  list(TRANSFORM QD_WINE_DLL_DIRS PREPEND "Z:")
  list(JOIN QD_WINE_DLL_DIRS "\\;" QD_WINEPATH)
  list(APPEND QD_TEST_ENV "WINEPATH=${QD_WINEPATH}" "QT_PLUGIN_PATH=Z:${QD_WINDOWS_PREFIX}/qt6/plugins")
endif()

# qd_add_test_executable(name SOURCES ... LIBS ... [TIMEOUT s] [ARGS ...]): one test executable run by CTest with
# the test environment (and ARGS on its command line).
function(qd_add_test_executable name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  qd_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${QD_TEST_ENV}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

# qd_add_gtest(name SOURCES ... LIBS ... [TIMEOUT s]): a GoogleTest executable run by CTest.
function(qd_add_gtest name)
  qd_add_test_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
endfunction()

# qd_add_qtest(name SOURCES ... LIBS ... [TIMEOUT s]): a Qt Test executable on the offscreen platform.
function(qd_add_qtest name)
  set(platform_args)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    # Wine hands no QT_* variable of the Linux environment to a Windows program: the platform is
    # named on the command line instead.
    set(platform_args ARGS -platform offscreen)
  endif()
  qd_add_test_executable(${name} ${ARGN} ${platform_args})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE Qt6::Test Qt6::Widgets)
endfunction()
