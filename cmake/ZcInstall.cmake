# What `cmake --install` puts under the prefix: the device library as a bank's own capture program links
# it (libQv6Dll.so with its soname, the public header qv6dll.h, the pkg-config file qv6dll.pc) and the
# demonstration program lumivex beside it. The project's own shared libraries that these need at run time
# go to a private folder under the library folder; $ORIGIN-relative run paths find them wherever the
# prefix lands (a staged DESTDIR, /usr/local, /opt/...).
#
# Components: `library` (the device library and the private libraries it loads), `development` (the
# header, the development link, the pkg-config file) and `program` (lumivex, its link to the device
# library and the private libraries only it needs). `./build.sh install PREFIX` installs them all from a
# Release build; the first two build from the device library's targets alone, which is how the test
# install_staged_client builds and installs what a bank's program links.
include(GNUInstallDirs)

set(ZC_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/qv6dll)

set_target_properties(Qv6Dll PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  INSTALL_RPATH "$ORIGIN/qv6dll")
install(TARGETS Qv6Dll
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/devicelib/core/include/qv6/qv6dll.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

foreach(_lib_component IN ITEMS zc_platform:library zc_driver:library zc_text:program zc_simulator:program)
  string(REPLACE ":" ";" _pair ${_lib_component})
  list(GET _pair 0 _lib)
  list(GET _pair 1 _component)
  set_target_properties(${_lib} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${_lib} LIBRARY DESTINATION ${ZC_PRIVATE_LIBDIR} COMPONENT ${_component})
endforeach()

# The program loads the device library by its Windows file name from its own folder; there it is a link
# to the installed library. The link and the pkg-config file are installed as files (`file(INSTALL)` keeps
# a link a link), so both are listed in install_manifest.txt and an uninstall by the manifest takes them too.
set_target_properties(lumivex PROPERTIES
  INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR};$ORIGIN/../${ZC_PRIVATE_LIBDIR}")
install(TARGETS lumivex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
file(RELATIVE_PATH _zc_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set(_zc_install_stage ${CMAKE_BINARY_DIR}/install-stage)
file(MAKE_DIRECTORY ${_zc_install_stage})
file(CREATE_LINK ${_zc_bin_to_lib}/libQv6Dll.so.${PROJECT_VERSION_MAJOR} ${_zc_install_stage}/Qv6Dll.dll SYMBOLIC)
install(FILES ${_zc_install_stage}/Qv6Dll.dll DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)

# The pkg-config file names the prefix the install goes to (`cmake --install --prefix` included), so it is
# written when the install runs.
install(CODE "
  file(WRITE \"${_zc_install_stage}/qv6dll.pc\" \"prefix=\${CMAKE_INSTALL_PREFIX}
libdir=\\\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\\\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: Qv6Dll
Description: Device library for desktop cheque scanners (flat C interface)
Version: ${PROJECT_VERSION}
Libs: -L\\\${libdir} -lQv6Dll
Cflags: -I\\\${includedir}
\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
    FILES \"${_zc_install_stage}/qv6dll.pc\")"
  COMPONENT development)

if(ZC_TESTS)
  add_test(NAME install_staged_client
    COMMAND ${PROJECT_SOURCE_DIR}/devicelib/core/tests/run_installed_client.sh ${CMAKE_BINARY_DIR}
      ${PROJECT_SOURCE_DIR} ${CMAKE_GENERATOR})
  # Its Release build of the device library takes about 40 s on two cores with an empty compiler cache:
  # started early, so it does not run alone at the end.
  set_tests_properties(install_staged_client PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS unit COST 90)
endif()
