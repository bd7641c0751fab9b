# Installs BUILD_DIR into PREFIX and imports the velmora package from PREFIX/PACKAGE_DIR with the
# PYTHONPATH a user would set, from a folder outside both trees.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${err}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PREFIX}/${PACKAGE_DIR}
          ${PYTHON} -c "import velmora; print(velmora.__version__); print(velmora.__file__)"
  WORKING_DIRECTORY ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^${VERSION}\n${PREFIX}/${PACKAGE_DIR}/velmora/__init__.py\n$")
  message(FATAL_ERROR "import from ${PREFIX} failed (${rc}): ${out}${err}")
endif()
