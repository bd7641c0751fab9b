# Debian packages from the install components: `cpack -G DEB` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr (so that the libraries go to lib/<multiarch>) writes
# velmora_<version>-1_<arch>.deb (runtime) and velmora-dev_<version>-1_<arch>.deb.
set(VELMORA_PACKAGE_MAINTAINER "Velmora developers <velmora-dev@lists.velmora.org>"
  CACHE STRING "Maintainer field of the packages")

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "embedded in-memory database delivered as an in-process component")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELMORA_PACKAGE_MAINTAINER})
# velmora-dev depends on velmora of exactly the same version (cpack_add_component DEPENDS below).
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME velmora)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME velmora-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
find_program(VELMORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VELMORA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)  # libc6, libstdc++6, ... with their versions
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

# The extended descriptions below the shared summary line (cpack wraps them).
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "Velmora keeps a database of typed tables in memory and saves it as one XML file. This package holds the component library and the velmora and velmora-regsvr command-line tools with their manual pages.")
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "Velmora keeps a database of typed tables in memory and saves it as one XML file. This package holds the headers, the static client wrapper and runtime libraries, and the CMake and pkg-config files for programs that use the component.")

# python3-velmora: the Python package, for the interpreter it was built against.
if(VELMORA_BUILD_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-velmora)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  math(EXPR nextPythonMinor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${nextPythonMinor})")
  if(VELMORA_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
  endif()
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Velmora keeps a database of typed tables in memory and saves it as one XML file. This package holds the velmora module for Python 3, which loads the component library of the velmora package.")
endif()

include(CPack)
cpack_add_component(runtime DISPLAY_NAME "Velmora runtime")
cpack_add_component(dev DISPLAY_NAME "Velmora development files" DEPENDS runtime)
if(VELMORA_BUILD_PYTHON)
  cpack_add_component(python DISPLAY_NAME "Velmora for Python" DEPENDS runtime)
endif()
