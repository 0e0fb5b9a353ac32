# Debian's build flags (dpkg-buildflags, all hardening on: stack protector, fortified libc
# calls, read-only relocations bound at start) for every optimized build that is not a
# sanitizer build, so the programs that are packaged are built as Debian builds its own.
# The build type keeps its optimization level: Debian's -O2 is left out. Its -g stays, for the
# -dbgsym packages.
find_program(QUARBEL_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

if(QUARBEL_SANITIZE STREQUAL "" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  foreach(kind CPPFLAGS CXXFLAGS CFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
        ${QUARBEL_DPKG_BUILDFLAGS} --get ${kind}
      # Its file prefix map names the source folder as ".", so no build path lands in a binary.
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-O")
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    elseif(kind STREQUAL "CPPFLAGS")
      add_compile_options(${flags})
    elseif(kind STREQUAL "CXXFLAGS")
      add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${flags}>")
    else()
      add_compile_options("$<$<COMPILE_LANGUAGE:C>:${flags}>")
    endif()
  endforeach()
endif()
