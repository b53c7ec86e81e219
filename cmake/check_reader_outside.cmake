# Fails when the data file's reader (qLT/converter/qLTDumpPagesRead.cpp) is built
# into the qvt library: it belongs to the tests and tools only.
# Run as: cmake -DAR=<ar> -DLIB=<path of libqlt.a> -P check_reader_outside.cmake
execute_process(COMMAND "${AR}" t "${LIB}" OUTPUT_VARIABLE members RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list ${LIB} with ${AR}")
endif()
if(NOT members MATCHES "qLTDumpPages")
  message(FATAL_ERROR "${LIB} holds none of the converter's objects: not the qvt library?")
endif()
if(members MATCHES "qLTDumpPagesRead")
  message(FATAL_ERROR "${LIB} holds the data file's reader (qLTDumpPagesRead)")
endif()
message(STATUS "the qvt library holds no part of the data file's reader")
