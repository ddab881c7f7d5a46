# The command-line tool is the engine without a UI: none of its sources
# include the QML bridge, and nothing of the bridge is linked into it.
# cmake -DCLI_SOURCES=DIR -DCLI_BINARY=FILE -DNM=nm -P cli_layering.cmake
file(GLOB_RECURSE sources "${CLI_SOURCES}/*.cpp" "${CLI_SOURCES}/*.h")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "#include.*qmlmanagers")
  if(includes)
    message(FATAL_ERROR "${source} includes the QML bridge: ${includes}")
  endif()
endforeach()

execute_process(COMMAND "${NM}" -C "${CLI_BINARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${CLI_BINARY}")
endif()
string(REGEX MATCHALL "vorna::managers::[A-Za-z_:]+" bridge "${symbols}")
if(bridge)
  list(REMOVE_DUPLICATES bridge)
  message(FATAL_ERROR "vorna-cli carries the QML bridge: ${bridge}")
endif()
message(STATUS "vorna-cli: no QML bridge in sources or binary")
