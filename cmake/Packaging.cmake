# What a Debian package of the program holds, and how CPack builds it (scripts/package).
set(CMAKE_INSTALL_DOCDIR share/doc/rovanta)
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(ROVANTA_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)

# rovanta-history: the administrators' tool that lists and restores old versions of questions.
install(TARGETS rovanta rovanta-history RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The modules the program loads when a window is first opened, where it looks for them.
install(TARGETS rovanta-reports rovanta-print LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/rovanta)
install(FILES ${ROVANTA_PACKAGING}/rovanta.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ROVANTA_PACKAGING}/org.rovanta.Rovanta.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ROVANTA_PACKAGING}/icons/rovanta.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 48 128 256)
    install(FILES ${ROVANTA_PACKAGING}/icons/rovanta-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME rovanta.png)
endforeach()

# Debian wants manual pages and changelogs compressed, reproducibly (no name or time in the header).
find_program(GZIP gzip REQUIRED)
set(ROVANTA_GZIPPED ${CMAKE_BINARY_DIR}/packaging)
foreach(pair "rovanta.1|rovanta.1.gz" "rovanta-history.1|rovanta-history.1.gz" "changelog|changelog.gz")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 target)
    add_custom_command(OUTPUT ${ROVANTA_GZIPPED}/${target}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${ROVANTA_GZIPPED}
                       COMMAND ${GZIP} -9nc ${ROVANTA_PACKAGING}/${source} > ${ROVANTA_GZIPPED}/${target}
                       DEPENDS ${ROVANTA_PACKAGING}/${source} VERBATIM)
    list(APPEND ROVANTA_GZIPPED_FILES ${ROVANTA_GZIPPED}/${target})
endforeach()
add_custom_target(packaging_files ALL DEPENDS ${ROVANTA_GZIPPED_FILES})
install(FILES ${ROVANTA_GZIPPED}/rovanta.1.gz ${ROVANTA_GZIPPED}/rovanta-history.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ROVANTA_GZIPPED}/changelog.gz ${ROVANTA_PACKAGING}/copyright
              ${ROVANTA_PACKAGING}/rovanta.conf.example
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The server side, for the centre's database administrator.
# Every file db/order lists ships, with the list itself, which db/upgrade reads.
file(STRINGS ${CMAKE_SOURCE_DIR}/db/order ROVANTA_DB_ORDER REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/db/order)
set(ROVANTA_DB_FILES ${CMAKE_SOURCE_DIR}/db/order)
foreach(name IN LISTS ROVANTA_DB_ORDER)
    string(STRIP "${name}" name)
    if(name)
        list(APPEND ROVANTA_DB_FILES ${CMAKE_SOURCE_DIR}/db/${name})
    endif()
endforeach()
install(FILES ${ROVANTA_DB_FILES} ${CMAKE_SOURCE_DIR}/db/demo.sql
              ${CMAKE_SOURCE_DIR}/db/demo-accounts.sql
              ${CMAKE_SOURCE_DIR}/db/upgrade-password-column.sql
        DESTINATION ${CMAKE_INSTALL_DATADIR}/rovanta/db)
# db/upgrade finds its .sql files beside itself.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/db/create-client-account ${CMAKE_SOURCE_DIR}/db/upgrade
        DESTINATION ${CMAKE_INSTALL_DATADIR}/rovanta/db)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rovanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Rovanta developers <dev@rovanta.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client of a drug information centre's question base")
# The summary is the synopsis line; CPack indents these lines under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Members of a drug information centre sign in, ask medical questions, and
search, read and copy the questions and answers stored on the centre's shared
MariaDB or MySQL server. The centre's team answers and edits questions,
administers accounts, publishes news and exports the question base.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://dic.rovanta.example")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The libraries the binary links (the database client library among them) come from dpkg-shlibdeps. The
# window-system plugins are loaded at run time, where it cannot see them: they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The database client library is loaded by name when the first link is made (src/server/ClientLibrary.cpp),
# where dpkg-shlibdeps cannot see it: it is named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmariadb3, qt6-qpa-plugins")
# The faces the windows' fonts map onto (src/ui/Fonts.cpp), and one that draws emoji in questions and answers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, fonts-kacst-one, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mariadb-server")
include(CPack)
