# Shared build settings, dependency targets and helpers for Quenmar.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SDL2_TTF REQUIRED IMPORTED_TARGET SDL2_ttf)
pkg_check_modules(SDL2_IMAGE REQUIRED IMPORTED_TARGET SDL2_image)
# The fallback fonts for characters the main font lacks.
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# Right-to-left text: its order on the screen and the Arabic joined forms.
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)

# Warnings and sanitizers for everything built here.
add_compile_options(-Wall -Wextra -Werror=format-security -Wformat=2)
if(QUENMAR_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QUENMAR_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT QUENMAR_SANITIZE STREQUAL "none")
  message(FATAL_ERROR "QUENMAR_SANITIZE must be none, address or thread")
endif()
# The test builds link well over a hundred programs, each holding every
# library: line tables only (all a sanitizer report needs), compressed, keep
# the two build trees within a few GB of disk.
if(NOT QUENMAR_SANITIZE STREQUAL "none")
  add_compile_options(-g1 -gz=zlib)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()

# Headers of the outside libraries: every library of ours compiles against
# them; which binaries the program links is chosen per executable below.
add_library(quenmar_deps_headers INTERFACE)
target_include_directories(quenmar_deps_headers INTERFACE
  ${SDL2_INCLUDE_DIRS} ${SDL2_TTF_INCLUDE_DIRS} ${SDL2_IMAGE_INCLUDE_DIRS} ${FONTCONFIG_INCLUDE_DIRS}
  ${FRIBIDI_INCLUDE_DIRS})
target_link_libraries(quenmar_deps_headers INTERFACE nlohmann_json::nlohmann_json Threads::Threads)
target_include_directories(quenmar_deps_headers INTERFACE ${OPENSSL_INCLUDE_DIR})
target_include_directories(quenmar_deps_headers INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_definitions(quenmar_deps_headers INTERFACE
  QUENMAR_VERSION="${PROJECT_VERSION}"
  QUENMAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# Dynamic linking: the usual program and the tests.
add_library(quenmar_deps_dynamic INTERFACE)
target_link_libraries(quenmar_deps_dynamic INTERFACE
  PkgConfig::SDL2_TTF PkgConfig::SDL2_IMAGE PkgConfig::SDL2 PkgConfig::FONTCONFIG PkgConfig::FRIBIDI ZLIB::ZLIB
  OpenSSL::SSL OpenSSL::Crypto OpenGL::GL Threads::Threads ${CMAKE_DL_LIBS})

# Static linking of what has an archive on Debian 12 (SDL2, SDL2_ttf,
# SDL2_image, fontconfig, FriBidi, zlib, the codecs and OpenSSL); libGL, harfbuzz and
# the audio, X11 and Wayland libraries have none and stay dynamic. OpenSSL
# linked in keeps the library this program was built with: a security update
# of Debian's libssl3 reaches quenmar-static only when it is built again.
set(QUENMAR_STATIC_ARCHIVES SDL2_ttf SDL2_image SDL2 fontconfig fribidi expat freetype png16 jpeg tiff webp
    Lerc jbig zstd lzma deflate brotlidec brotlicommon z)
execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --static --libs sdl2 SDL2_ttf SDL2_image fontconfig fribidi
  OUTPUT_VARIABLE _quenmar_static_flags OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(_quenmar_static_flags UNIX_COMMAND "${_quenmar_static_flags}")
set(_quenmar_static_link "")
set(_quenmar_dynamic_link "")
foreach(_flag IN LISTS _quenmar_static_flags)
  if(_flag MATCHES "^-l(.+)$")
    set(_lib ${CMAKE_MATCH_1})
    if(_lib IN_LIST QUENMAR_STATIC_ARCHIVES)
      find_library(_archive_${_lib} NAMES lib${_lib}.a)
      if(_archive_${_lib})
        list(APPEND _quenmar_static_link ${_archive_${_lib}})
        continue()
      endif()
    endif()
    list(APPEND _quenmar_dynamic_link ${_flag})
  elseif(NOT _flag MATCHES "^-pthread$")
    list(APPEND _quenmar_dynamic_link ${_flag})
  endif()
endforeach()
foreach(_lib IN LISTS QUENMAR_STATIC_ARCHIVES)
  find_library(_archive_${_lib} NAMES lib${_lib}.a)
endforeach()
find_library(_archive_ssl NAMES libssl.a)
find_library(_archive_crypto NAMES libcrypto.a)
if(NOT _archive_ssl OR NOT _archive_crypto)
  message(FATAL_ERROR "quenmar-static needs libssl.a and libcrypto.a (Debian's libssl-dev)")
endif()
list(REMOVE_DUPLICATES _quenmar_dynamic_link)
add_library(quenmar_deps_static INTERFACE)
target_link_libraries(quenmar_deps_static INTERFACE
  -Wl,--start-group ${_quenmar_static_link} ${_archive_z} ${_archive_ssl} ${_archive_crypto} -Wl,--end-group
  ${_quenmar_dynamic_link} OpenGL::GL Threads::Threads ${CMAKE_DL_LIBS})

# quenmar_library(<name> [DEPENDS <targets>...] [EXCLUDE <files>...])
# One static library per source folder: every .cpp and .c file directly in
# the folder except the ones excluded (subfolders are libraries of their own).
# Libraries of the framework and the lobby window and views depend on each
# other in both directions; CMake allows such cycles between static libraries.
add_library(quenmar_all INTERFACE)
function(quenmar_library name)
  cmake_parse_arguments(QL "" "" "DEPENDS;EXCLUDE" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(_ex IN LISTS QL_EXCLUDE)
    list(REMOVE_ITEM _sources ${CMAKE_CURRENT_SOURCE_DIR}/${_ex})
  endforeach()
  if(NOT _sources)
    set(_stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    if(NOT EXISTS ${_stub})
      file(WRITE ${_stub} "// This folder has no sources yet.\n")
    endif()
    set(_sources ${_stub})
  endif()
  add_library(${name} STATIC ${_sources})
  target_link_libraries(${name} PUBLIC quenmar_deps_headers ${QL_DEPENDS})
  # The cycles run through several libraries (core -> renderer -> core's
  # helpers): let the linker see each one more than twice.
  set_target_properties(${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
  target_link_libraries(quenmar_all INTERFACE ${name})
endfunction()
