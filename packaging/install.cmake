# Installing the program.  The program finds everything it loads (the
# interface file, start-up folders, documentation, plug-ins, MIDI drivers,
# palettes, the framework, the web view's helper) in folders beside its own
# file, so all of it goes together to PREFIX/lib/ZamUlk, where the program
# is installed too; PREFIX/bin/ZamUlk is a link to it.  The framework lands
# in PREFIX/lib/ZamUlk/Frameworks, the program's private folder, which
# start-up looks in first.  A desktop entry and the document types go to
# PREFIX/share.
set(ZAM_INSTALL_DIR lib/ZamUlk)

if(TARGET ZamUlk)
  # The installed program finds the kernel library beside it.
  set_target_properties(ZamUlk PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ZamUlk RUNTIME DESTINATION ${ZAM_INSTALL_DIR})
  install(TARGETS zamkernel LIBRARY DESTINATION ${ZAM_INSTALL_DIR})
  # Everything else the build puts beside the program (folders made by
  # copying and the plug-ins built into them).
  install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/ DESTINATION ${ZAM_INSTALL_DIR} USE_SOURCE_PERMISSIONS
          PATTERN ZamUlk EXCLUDE)
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK ../${ZAM_INSTALL_DIR}/ZamUlk \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/ZamUlk\" SYMBOLIC)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/ZamUlk\")")
  # The desktop entry names the installed program by its full name.
  install(CODE "
    configure_file(${CMAKE_SOURCE_DIR}/packaging/zamulk.desktop.in
                   \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/zamulk.desktop\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/zamulk.desktop\")")
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/zamulk-mime.xml DESTINATION share/mime/packages RENAME zamulk.xml)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/zamulk.svg DESTINATION share/icons/hicolor/scalable/apps)
  # The headers plug-ins compile against.
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/zam DESTINATION include)
endif()
