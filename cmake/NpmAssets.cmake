# Copies files of an npm-installed folder (a package.json with its lock and
# node_modules, installed by scripts/setup) into the build tree at build time,
# so nothing is fetched when the application runs.
#
#   vorna_npm_assets(TARGET name SOURCE_DIR dir DESTINATION dir FILES relative paths...)
#
# Each file lands in DESTINATION under its own file name.
function(vorna_npm_assets)
  cmake_parse_arguments(ARG "" "TARGET;SOURCE_DIR;DESTINATION" "FILES" ${ARGN})
  if(NOT EXISTS ${ARG_SOURCE_DIR}/node_modules)
    message(FATAL_ERROR "${ARG_SOURCE_DIR}/node_modules is missing: run scripts/setup")
  endif()
  set(outputs)
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(name ${file} NAME)
    set(output ${ARG_DESTINATION}/${name})
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ARG_SOURCE_DIR}/${file} ${output}
      DEPENDS ${ARG_SOURCE_DIR}/${file}
      COMMENT "Copying ${name} into the application root"
      VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${ARG_TARGET} ALL DEPENDS ${outputs})
endfunction()
