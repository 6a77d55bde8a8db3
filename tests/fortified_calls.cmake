# Builds the object of tests/fortify_probe.cpp with the build's own flags and
# reads its undefined symbols: each call must be the checked one of the C
# library. Run as cmake -DBUILD_DIR=... -DTARGET=... -DNM=... -DOBJECT=... -P.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the probe did not compile")
endif()
execute_process(COMMAND ${NM} --undefined-only ${OBJECT} OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY)
set(missing)
foreach(call read pread readlink memcpy)
  if(NOT symbols MATCHES "[ \n]__${call}(64)?_chk[@\n]")
    list(APPEND missing ${call})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not fortified: ${missing}; the object's undefined symbols:\n${symbols}")
endif()
message(STATUS "every call fortified")
