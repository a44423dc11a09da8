# zorva_library(NAME [GLOB dir...] [GLOB_RECURSE dir...] DEPS targets...)
# Builds a static library from every .cpp in the named folders. A library whose
# folders hold no source yet becomes an interface target, so that the tree builds
# while subsystems are still being written.
function(zorva_library name)
  cmake_parse_arguments(ARG "" "" "GLOB;GLOB_RECURSE;DEPS" ${ARGN})
  set(sources)
  foreach(dir ${ARG_GLOB})
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(dir ${ARG_GLOB_RECURSE})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  set(includes ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/server ${PROJECT_SOURCE_DIR})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${includes})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${includes})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# zorva_pack_movie(source_dir output): packs a QML movie folder (main.qml at
# its top; a tests/ folder inside stays out) with rcc into one binary
# resource bundle, rebuilt when a file of the folder changes.
function(zorva_pack_movie source_dir output)
  file(GLOB_RECURSE movie_files CONFIGURE_DEPENDS ${source_dir}/*)
  list(FILTER movie_files EXCLUDE REGEX "^${source_dir}/tests/")
  get_filename_component(output_name ${output} NAME_WE)
  string(MAKE_C_IDENTIFIER "${output}" qrc_name)
  set(qrc ${PROJECT_BINARY_DIR}/movies/${qrc_name}.qrc)
  set(qrc_text "<RCC>\n  <qresource prefix=\"/\">\n")
  foreach(movie_file ${movie_files})
    file(RELATIVE_PATH relative ${source_dir} ${movie_file})
    string(APPEND qrc_text "    <file alias=\"${relative}\">${movie_file}</file>\n")
  endforeach()
  string(APPEND qrc_text "  </qresource>\n</RCC>\n")
  file(GENERATE OUTPUT ${qrc} CONTENT "${qrc_text}")
  get_filename_component(output_dir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND ${ZORVA_RCC} --binary --no-zstd -o ${output} ${qrc}
    DEPENDS ${movie_files} ${qrc}
    COMMENT "Packing the movie ${output_name}"
    VERBATIM)
endfunction()
