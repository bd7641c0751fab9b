# Install rules, the CMake package and the pkg-config file: find_package(Velmora) gives
# Velmora::client (the client wrapper with the runtime it needs) and Velmora::headers (the public
# headers alone); pkg-config's `velmora` gives the same libraries and include folder.
#
# Every installed file belongs to one install component, which decides its Debian package:
#   runtime  velmora      the component library, the tools, man pages, documentation
#   dev      velmora-dev  headers, static libraries, CMake and pkg-config files
#   python   python3-velmora  the Python package (when VELMORA_BUILD_PYTHON)
#   sample   (none)       the sample program, installed by `cmake --install` only
# A file installed without COMPONENT lands in no package.
include(CMakePackageConfigHelpers)

set_target_properties(velmora_client PROPERTIES EXPORT_NAME client)
set_target_properties(velmora_platform PROPERTIES EXPORT_NAME platform)

install(TARGETS velmoracom LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
# The command-line tools; one not built in this configuration is skipped.
foreach(tool velmora-regsvr velmora)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  endif()
endforeach()
install(TARGETS democlient RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sample)

# Every page under docs/man (re-globbed at build time, so a new page needs no edit here).
file(GLOB manPages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
install(FILES ${manPages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
# README's links into docs/ keep working in share/doc/velmora.
install(FILES README.md CHANGELOG.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
# The licence in Debian's machine-readable form, where each package's copyright file belongs.
install(FILES cmake/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmora COMPONENT runtime)
install(FILES cmake/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmora-dev
  COMPONENT dev)
install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime
  PATTERN man EXCLUDE)

# Only what consumers link; the build's own interface targets stay out of the package.
install(TARGETS velmora_headers velmora_client velmora_platform velmora_file
  EXPORT VelmoraTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/velmora ${PROJECT_BINARY_DIR}/include/velmora
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

set(configDir ${CMAKE_INSTALL_LIBDIR}/cmake/Velmora)
install(EXPORT VelmoraTargets NAMESPACE Velmora:: DESTINATION ${configDir} COMPONENT dev)
configure_package_config_file(cmake/VelmoraConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VelmoraConfig.cmake INSTALL_DESTINATION ${configDir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VelmoraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VelmoraConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/VelmoraConfigVersion.cmake
        DESTINATION ${configDir} COMPONENT dev)

# velmora.pc finds its prefix from its own location, so an unpacked or moved tree works too.
set(pkgConfigDir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pcPrefix ${CMAKE_INSTALL_PREFIX}/${pkgConfigDir} ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH pcLibDir ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH pcIncludeDir ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
string(REGEX REPLACE "/$" "" pcPrefix "${pcPrefix}")
set(pcSystemLibs "")
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND pcSystemLibs " -l${lib}")
endforeach()
configure_file(cmake/velmora.pc.in ${CMAKE_CURRENT_BINARY_DIR}/velmora.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmora.pc DESTINATION ${pkgConfigDir} COMPONENT dev)

# What the install-time check (the first install rule, see CMakeLists.txt) needs built: every
# target installed above, by file.
set(installedTargets velmoracom democlient velmora_client velmora_platform velmora_file)
foreach(tool velmora-regsvr velmora velmora_python)
  if(TARGET ${tool})
    list(APPEND installedTargets ${tool})
  endif()
endforeach()
get_property(moreInstalled GLOBAL PROPERTY VELMORA_INSTALLED_TARGETS)
list(APPEND installedTargets ${moreInstalled})
set(installedFiles "")
foreach(target ${installedTargets})
  string(APPEND installedFiles "  \"$<TARGET_FILE:${target}>\"\n")
endforeach()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/VelmoraInstallCheck.cmake CONTENT
"# Written by cmake/VelmoraInstall.cmake: stops an install before it copies anything when a file
# it would copy has not been built.
set(velmoraMissing \"\")
foreach(built
${installedFiles})
  if(NOT EXISTS \"\${built}\")
    string(APPEND velmoraMissing \"\n  \${built}\")
  endif()
endforeach()
if(velmoraMissing)
  message(FATAL_ERROR \"nothing installed: these files are not built yet:\${velmoraMissing}\\n\"
    \"build them first: cmake --build ${PROJECT_BINARY_DIR}\")
endif()
")

include(cmake/VelmoraPackaging.cmake)
