# Install rules and the Debian packages. One cpack run makes a package per component:
#   clients -> quarbel         (the programs a player runs)
#   server  -> quarbel-server  (the servers and the bot, with their systemd services)
include(GNUInstallDirs)

find_program(QUARBEL_HELP2MAN help2man REQUIRED)
find_program(QUARBEL_GZIP gzip REQUIRED)
find_program(QUARBEL_PARSECHANGELOG dpkg-parsechangelog REQUIRED)

# Debian puts every program of a game, its servers included, in /usr/games.
set(QUARBEL_INSTALL_GAMESDIR games)
set(QUARBEL_DEB_RELEASE 1)  # the Debian revision, as in packaging/changelog
set(quarbel_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
execute_process(COMMAND ${QUARBEL_PARSECHANGELOG} -l ${quarbel_changelog} -S Version
  OUTPUT_VARIABLE quarbel_changelog_version OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT quarbel_changelog_version STREQUAL "${PROJECT_VERSION}-${QUARBEL_DEB_RELEASE}")
  message(FATAL_ERROR "packaging/changelog is at ${quarbel_changelog_version}, the project at "
    "${PROJECT_VERSION}-${QUARBEL_DEB_RELEASE}: add a changelog entry")
endif()
# Generated pages carry the date of the release, not of the build, so builds are reproducible.
execute_process(COMMAND ${QUARBEL_PARSECHANGELOG} -l ${quarbel_changelog} -S Timestamp
  OUTPUT_VARIABLE QUARBEL_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# quarbel_install_program(TARGET COMPONENT (SUMMARY text | PAGE file)): installs the program in
# the component's package with its man page in section 6: the written PAGE, or else one that
# help2man makes from the program's --help and --version at build time, so the page always
# lists the flags the program has, with the sections written in packaging/man/TARGET.h2m
# (FILES, EXIT STATUS, SIGNALS, EXAMPLES).
function(quarbel_install_program target component)
  cmake_parse_arguments(ARG "" "SUMMARY;PAGE" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${QUARBEL_INSTALL_GAMESDIR} COMPONENT ${component})
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.6)
  if(ARG_PAGE)
    # The written page names the version as @PROJECT_VERSION@.
    configure_file(${ARG_PAGE} ${page}.written @ONLY)
    set(make_page ${CMAKE_COMMAND} -E copy ${page}.written ${page})
    set(page_source ${page}.written)
  else()
    set(sections ${PROJECT_SOURCE_DIR}/packaging/man/${target}.h2m)
    set(make_page ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QUARBEL_RELEASE_EPOCH}
      ${QUARBEL_HELP2MAN} --no-info --section=6 --manual=Games --source=quarbel
      --name=${ARG_SUMMARY} --include=${sections} --output=${page} $<TARGET_FILE:${target}>)
    set(page_source ${target} ${sections})
  endif()
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${make_page}
    COMMAND ${QUARBEL_GZIP} -9nf ${page}
    DEPENDS ${page_source}
    COMMENT "Man page of ${target}"
    VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT ${component})
endfunction()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL clients server)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Unstripped here: cpack moves the debug symbols into a -dbgsym package of each (a .ddeb, as
# Debian names them) and strips the programs itself.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/dbgsym.cmake)
set(CPACK_PACKAGE_CONTACT "quarbel developers <dev@quarbel.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUARBEL_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE quarbel)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quarbel.invalid/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLIENTS_PACKAGE_NAME quarbel)
set(CPACK_DEBIAN_CLIENTS_PACKAGE_SUGGESTS quarbel-server)
set(CPACK_DEBIAN_CLIENTS_DESCRIPTION "terminal paddle-and-ball game with a chat lobby
quarbel is a two-player paddle-and-ball game for the Linux terminal. Players
join a lobby with a name, see who is there, chat and invite each other; an
accepted invitation starts a match on the game server, where each player moves
a paddle with the keyboard.
.
This package holds the clients: quarbel, a line-by-line client, and
quarbel-board, a full-screen one that also shows others' matches. They reach
the lobby at 127.0.0.1:12345 and the game server at 127.0.0.1:42069; the
servers come in quarbel-server, or from another machine through an ssh port
forward.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quarbel-server)
# systemd-sysusers makes the bot's account; the services want systemd in any case.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "systemd | systemd-standalone-sysusers")
# The host's NATS leaf runs Debian's nats-server. Recommended, not required: the servers and
# the bot need no NATS, and a host that joins no network runs none; but a host that joins
# one finds the leaf's unit ready to run.
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "nats-server")
# The clients to play on it; sqlite3 for the online backup that README.Debian shows.
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "quarbel, sqlite3")
set(CPACK_DEBIAN_SERVER_DESCRIPTION "servers and bot for the quarbel terminal game
quarbel is a two-player paddle-and-ball game for the Linux terminal with a
chat lobby.
.
This package holds what the players' clients connect to: quarbel-lobby, the
lobby server where players chat and agree on matches; quarbel-game, the game
server that runs each match; and quarbel-bot, a player that accepts every
invitation. Each comes with a systemd service that runs it in a sandbox, with
its flags in /etc/default; quarbel.target starts all three.
.
Lobbies on many hosts can be one lobby, over NATS: quarbel-network writes the
configurations of a network's hub and of each host's NATS leaf, which
quarbel-nats-leaf.service runs once the host is configured.")

set(quarbel_server_scripts ${PROJECT_SOURCE_DIR}/packaging/scripts)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/conffiles
  ${quarbel_server_scripts}/postinst
  ${quarbel_server_scripts}/prerm
  ${quarbel_server_scripts}/postrm)
