# The Debian package: the same install rules as the build folder, made by
# CPack's DEB generator (scripts/package.sh).

# bin/ links to the programs, which find their tool folder beside themselves.
foreach(program sonoq sonoq-cli sonoq-shell)
    install(CODE "
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
        file(CREATE_LINK \"../${SONOQ_PROGRAM_DIR}/${program}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\" SYMBOLIC)")
endforeach()

# The manual page of sonoq-cli, from its own help text.
set(SONOQ_MAN_PAGE ${CMAKE_BINARY_DIR}/sonoq-cli.1.gz)
add_custom_command(OUTPUT ${SONOQ_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:sonoq-cli> -DOUT=${SONOQ_MAN_PAGE}
            -DVERSION=${PROJECT_VERSION}.${SONOQ_BUILD_NUMBER} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS sonoq-cli ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    COMMENT "Writing the sonoq-cli manual page")
add_custom_target(sonoq_man_page ALL DEPENDS ${SONOQ_MAN_PAGE})
install(FILES ${SONOQ_MAN_PAGE} DESTINATION share/man/man1)
# The two window programs get a short page each.
foreach(program sonoq sonoq-shell)
    set(page ${CMAKE_BINARY_DIR}/${program}.1)
    if(program STREQUAL "sonoq")
        set(what "the Sonoquill window: test, inspect and prepare lossless audio files, make and check torrents")
    else()
        set(what "hands files and folders to a running Sonoquill window, or starts one")
    endif()
    file(WRITE ${page} ".TH ${program} 1 \"\" \"Sonoquill ${PROJECT_VERSION}.${SONOQ_BUILD_NUMBER}\" \"User Commands\"
.SH NAME
${program} \\- ${what}
.SH SYNOPSIS
\\fB${program}\\fR [\\fIFILE\\fR|\\fIFOLDER\\fR]...
.SH SEE ALSO
sonoq-cli(1); the manual in /usr/lib/sonoquill/Manual/index.html.
")
    add_custom_command(OUTPUT ${page}.gz COMMAND gzip -9 -n -f -k ${page} DEPENDS ${page})
    add_custom_target(sonoq_man_${program} ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION share/man/man1)
endforeach()

# Debian's copyright file and a changelog, as its policy asks.
set(SONOQ_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
file(WRITE ${SONOQ_DOC_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Sonoquill

Files: *
Copyright: 2026 Sonoquill developers
License: GPL-3.0-or-later
 On Debian systems, the full text of the GNU General Public License version 3
 can be found in the file /usr/share/common-licenses/GPL-3.
")
file(WRITE ${SONOQ_DOC_DIR}/changelog
"sonoquill (${PROJECT_VERSION}.${SONOQ_BUILD_NUMBER}) unstable; urgency=medium

  * Release ${PROJECT_VERSION} build ${SONOQ_BUILD_NUMBER}.

 -- Sonoquill developers <support@sonoquill.example.org>  Thu, 24 Dec 2026 12:00:00 +0000
")
add_custom_command(OUTPUT ${SONOQ_DOC_DIR}/changelog.gz
    COMMAND gzip -9 -n -c ${SONOQ_DOC_DIR}/changelog > ${SONOQ_DOC_DIR}/changelog.gz
    DEPENDS ${SONOQ_DOC_DIR}/changelog)
add_custom_target(sonoq_changelog ALL DEPENDS ${SONOQ_DOC_DIR}/changelog.gz)
install(FILES ${SONOQ_DOC_DIR}/copyright ${SONOQ_DOC_DIR}/changelog.gz DESTINATION share/doc/sonoquill)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonoquill)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}.${SONOQ_BUILD_NUMBER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Sonoquill developers <support@sonoquill.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools it drives (the libraries are found by dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "flac, wavpack, sox, libsox-fmt-all, ca-certificates")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "toolbox for collectors and traders of lossless audio recordings")
# CPack puts the one blank of a continuation line in front of each line itself.
set(CPACK_PACKAGE_DESCRIPTION "Sonoquill tests lossless audio files (FLAC, WAVE, WavPack, Monkey's Audio,
Shorten) by decoding them, shows their properties, checks CD sector
alignment, strips WAVE headers, writes Shorten seek tables, draws
spectrograms, detects WAVE files that went through a lossy encoder, and
creates and checks BitTorrent files. sonoq-cli does the same from scripts.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://sonoquill.example.org/")
set(CPACK_STRIP_FILES ON)
include(CPack)
