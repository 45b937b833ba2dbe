# Installs the built tree into a scratch prefix, then builds and runs the C
# consumer against it twice: through find_package and through pkg-config,
# the latter with nothing but the flags pkg-config prints, as the C guide
# shows, and no loader path of the caller's.
# CONSUMER_FLAGS carries the library's sanitizer flags, whose runtime the
# consumer must then link as well.
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/consumer
    -DCMAKE_PREFIX_PATH=${prefix}
    "-DCMAKE_C_FLAGS=${CONSUMER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
find_program(consumer_exe consumer PATHS ${WORK_DIR}/consumer NO_DEFAULT_PATH REQUIRED)
run(${consumer_exe})

find_program(PKG_CONFIG pkg-config)
find_program(CC_EXE NAMES cc gcc clang)
if(PKG_CONFIG AND CC_EXE)
  file(GLOB pc_dirs ${prefix}/lib*/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "${pc_dirs}")
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs tavrik
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not find tavrik")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(consumer_flags UNIX_COMMAND "${CONSUMER_FLAGS}")
  run(${CC_EXE} ${consumer_flags} ${SOURCE_DIR}/consumer/main.c ${flags} -o ${WORK_DIR}/consumer_pc)
  unset(ENV{LD_LIBRARY_PATH})
  run(${WORK_DIR}/consumer_pc)
else()
  message(WARNING "pkg-config or a C compiler is missing: pkg-config check skipped")
endif()
