# Takes the freshly linked stub NEW as OUT when it is at most LIMIT bytes;
# otherwise removes it and fails the build.
# Run as: cmake -DNEW=<linked> -DOUT=<stub> -DLIMIT=<bytes> -P check_stub.cmake
file(SIZE "${NEW}" size)
if(size GREATER LIMIT)
  file(REMOVE "${NEW}")
  message(FATAL_ERROR "the stub is ${size} bytes, more than its limit of ${LIMIT}")
endif()
file(RENAME "${NEW}" "${OUT}")
message(STATUS "stub pelsfx: ${size} bytes (limit ${LIMIT})")
