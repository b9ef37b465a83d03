# What `cmake --install` (and `make install PREFIX=...`) puts where: the program, its manual
# pages in English and in Chinese, the READMEs, their docs/ and the licence. Included from the top-level
# CMakeLists.txt once the targets exist.
include(GNUInstallDirs)

# The version is defined once, by project(); the program prints it for --version.
target_compile_definitions(labequip_core PUBLIC LABEQUIP_VERSION="${PROJECT_VERSION}")

if(WIN32)
  # The Windows zip unpacks to one folder: the program beside what to read about it.
  install(TARGETS labequip RUNTIME DESTINATION .)
  install(FILES README.md README.zh-CN.md DESTINATION .)
  install(DIRECTORY docs DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  install(TARGETS labequip RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS labequip_labels LIBRARY DESTINATION ${LABEQUIP_LABEL_MODULE_DIR})
  install(FILES man/labequip.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES man/zh_CN/labequip.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/zh_CN/man1)
  install(FILES README.md README.zh-CN.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The program is built as Debian builds its own (dpkg-buildflags' hardening): libc's checked
# variants of memory and string functions where the compiler optimises, and a read-only table
# of library addresses resolved at start. Not under the sanitizers, which check more already.
if(NOT WIN32 AND NOT LABEQUIP_SANITIZE AND NOT LABEQUIP_FUZZ)
  target_compile_definitions(labequip_core PUBLIC $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  target_link_options(labequip PRIVATE LINKER:-z,relro,-z,now)
  # The labels' module alike, and every name it uses found in a library it names.
  target_compile_definitions(labequip_labels PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  target_link_options(labequip_labels PRIVATE LINKER:-z,relro,-z,now LINKER:--no-undefined)
endif()
