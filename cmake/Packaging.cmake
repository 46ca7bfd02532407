# The Debian package varnholt-pdf: programs, bus activation files, desktop files, icons, AppStream
# metainfo, the file managers' menu entries, the CUPS
# backend and PPD, man pages; its maintainer scripts create and remove the queue PRINZO.
#   cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build/release && (cd build/release && cpack -G DEB)

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Packaging: configure with -DCMAKE_INSTALL_PREFIX=/usr for a package whose bus activation files name /usr/bin")
endif()

# cupsd runs a backend of mode 0700 as root, which this one needs to become each job's user. The
# backend folder is /usr/lib/cups on Debian whatever the library folder.
# Installed under its own name from a stripped copy (a renamed program is not stripped by the
# package generator as targets are).
if(TARGET prinzo-cups-backend)
  set(vh_backend ${PROJECT_BINARY_DIR}/cups-backend/prinzo)
  add_custom_command(OUTPUT ${vh_backend}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/cups-backend
    COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${vh_backend} $<TARGET_FILE:prinzo-cups-backend>
    DEPENDS prinzo-cups-backend VERBATIM)
  add_custom_target(cups_backend_stripped ALL DEPENDS ${vh_backend})
  install(PROGRAMS ${vh_backend} DESTINATION lib/cups/backend
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  install(FILES ${PROJECT_SOURCE_DIR}/prinzo/cups/PRINZO.ppd DESTINATION ${CMAKE_INSTALL_DATADIR}/ppd/varnholt)
endif()

# Man pages, compressed as Debian keeps them.
find_program(VH_GZIP gzip)
file(GLOB vh_man_pages ${PROJECT_SOURCE_DIR}/doc/man/*.1)
set(vh_man_outputs)
foreach(page IN LISTS vh_man_pages)
  get_filename_component(name ${page} NAME)
  set(out ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${VH_GZIP} -9nc ${page} > ${out}
    DEPENDS ${page} VERBATIM)
  list(APPEND vh_man_outputs ${out})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${vh_man_outputs})
install(FILES ${vh_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's copyright and changelog where Debian keeps them (a native package: changelog.gz).
set(vh_changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${vh_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
  COMMAND ${VH_GZIP} -9nc ${PROJECT_SOURCE_DIR}/cmake/debian/changelog > ${vh_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${vh_changelog})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${vh_changelog}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/varnholt-pdf)
# Debian's checks: what the package does on purpose, and why, in its overrides.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME varnholt-pdf)
endif()

set(CPACK_PACKAGE_NAME varnholt-pdf)
set(CPACK_PACKAGE_VENDOR "Varnholt")
set(CPACK_PACKAGE_CONTACT "Varnholt PDF toolkit <pdf@varnholt.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PDF toolkit around the PRINZO PostScript PDF printer")
# Lines of at most 80 columns, as Debian shows them.
set(CPACK_PACKAGE_DESCRIPTION
  "Dropwell turns dropped office documents into PDFs through the Ferrox\nconversion server; Belltap tells Ferrox when a PDF is done; Inkrest sets up\nthe PRINZO printer and works on the last document printed. PRINZO is a CUPS\nqueue every application prints to.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries from the programs themselves; the programs they run listed by hand. The queue needs
# the scheduler configured (and, on a booted machine, running) before the postinst creates it,
# and its filters to take PDFs and text: a recommended package may be configured after ours.
# The office suite's full packages, not the -nogui builds: those leave out the layouts of the
# suite's own windows, and a document with a comment in its margin needs one to be laid out
# (without it the engine stops on such a document).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "ghostscript, poppler-utils, libreoffice-writer, libreoffice-calc, libreoffice-impress, libqt6widgets6, libqt6dbus6, libqt6printsupport6, libsqlite3-0, libcups2, cups-client, cups-daemon, cups-filters, xdg-utils, dbus")
# Chinese and Japanese fonts: without them the office suite draws those characters as boxes.
# qt6-wayland lets both windows run natively on a Wayland desktop (without it Qt falls back to
# XWayland); python3-nautilus loads the Nautilus menu entries.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "cups-core-drivers, fonts-dejavu-core, fonts-wqy-zenhei, fonts-ipafont-gothic, fonts-ipafont-mincho, qt6-wayland, python3-nautilus")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/debian/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/prerm
  ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
