# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS): makes each -dbgsym
# package it wrote (.ddeb) as Debian makes its own. CPack 3.25 lists the debug files in md5sums
# under the paths it built them at, leaves them executable, and gives the package no
# documentation folder; Debian's points to the one of the package whose symbols it holds.
find_program(dpkg_deb dpkg-deb REQUIRED)
# CPACK_PACKAGE_FILES are the packages as made, before cpack copies them to where it was asked.
set(ddebs ${CPACK_PACKAGE_FILES})
list(FILTER ddebs INCLUDE REGEX "\\.ddeb$")
foreach(ddeb IN LISTS ddebs)
  set(tree "${ddeb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${dpkg_deb} --raw-extract "${ddeb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${dpkg_deb} --field "${ddeb}" Package
    OUTPUT_VARIABLE package OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "-dbgsym$" "" owner "${package}")

  file(GLOB_RECURSE debug_files RELATIVE "${tree}" "${tree}/usr/*")
  list(SORT debug_files)
  set(md5sums "")
  foreach(file IN LISTS debug_files)
    file(CHMOD "${tree}/${file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MD5 "${tree}/${file}" sum)
    string(APPEND md5sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")
  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK "${owner}" "${tree}/usr/share/doc/${package}" SYMBOLIC)

  # gzip as cpack's own, at its fastest: debug symbols are many megabytes and seldom fetched.
  execute_process(COMMAND ${dpkg_deb} --root-owner-group -Zgzip -z1 --build "${tree}" "${ddeb}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
