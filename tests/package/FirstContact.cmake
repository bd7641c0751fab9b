# A first build on a machine without GoogleTest: configures SOURCE_DIR in WORK_DIR/build with
# GoogleTest hidden, builds one program and checks that an install then stops before copying
# anything, builds the `demo` target (the sample program must report success) and checks that an
# install then is whole.
file(REMOVE_RECURSE ${WORK_DIR})
macro(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endmacro()
set(build ${WORK_DIR}/build)
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
if(NOT out MATCHES "GoogleTest not found: the tests are not built")
  message(FATAL_ERROR "configuring without GoogleTest says nothing about the tests:\n${out}")
endif()

run(${CMAKE_COMMAND} --build ${build} --target democlient)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${build} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR EXISTS ${prefix})
  message(FATAL_ERROR "an install after a partial build copied files (${rc}):\n${out}\n${err}")
endif()
if(NOT err MATCHES "nothing installed: these files are not built yet")
  message(FATAL_ERROR "an install after a partial build does not say why it stopped:\n${err}")
endif()

run(${CMAKE_COMMAND} --build ${build} --target demo)
if(NOT out MATCHES "everything went fine\nthis sample program has been able to create an XML file")
  message(FATAL_ERROR "the sample program did not report success:\n${out}\n${err}")
endif()
run(${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
foreach(installed bin/democlient bin/velmora-regsvr ${LIBDIR}/libvelmoracom.so
                  ${LIBDIR}/libvelmora_client.a include/velmora/Runtime.h
                  share/doc/velmora/LICENSE)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "the install after `demo` lacks ${installed}")
  endif()
endforeach()
