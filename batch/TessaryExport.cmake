# tessary_export(OUTPUT file SCENE file [KIND xml|binary] [TRIANGULATE] [OBJECTS object...])
#
# Adds the custom command that writes the mesh of SCENE to OUTPUT with tessary-batch
# (Tessary::Batch). The command writes a depfile next to OUTPUT, so the export runs again when
# the scene or any file it pulled in changes (an OBJ's material files, a glTF's buffers), and only
# then; make -j and Ninja run the exports side by side. A relative OUTPUT is in the current binary
# folder, a relative SCENE in the current source folder. KIND is xml for an OUTPUT ending in .xml
# and binary otherwise unless given. TRIANGULATE splits polygons of more than three corners on
# reading. OBJECTS names the meshes or transforms to export, passed to the Tessary command as its
# objects. Something must depend on OUTPUT for the command to run, as with any custom command:
#   tessary_export(OUTPUT ship.mrf SCENE ship.gltf)
#   add_custom_target(assets ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/ship.mrf)
function(tessary_export)
  cmake_parse_arguments(PARSE_ARGV 0 arg "TRIANGULATE" "OUTPUT;SCENE;KIND" "OBJECTS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tessary_export: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_OUTPUT OR NOT arg_SCENE)
    message(FATAL_ERROR "tessary_export: OUTPUT and SCENE are needed")
  endif()
  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(scene "${arg_SCENE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT arg_KIND)
    if(output MATCHES "\\.[xX][mM][lL]$")
      set(arg_KIND xml)
    else()
      set(arg_KIND binary)
    endif()
  endif()
  if(arg_KIND STREQUAL "xml")
    set(type 0)
  elseif(arg_KIND STREQUAL "binary")
    set(type 1)
  else()
    message(FATAL_ERROR "tessary_export: KIND is xml or binary, not \"${arg_KIND}\"")
  endif()

  # One line of host script: each name a quoted string, so that any name survives.
  set(line "Tessary -t ${type} -f")
  foreach(word IN ITEMS "${output}" LISTS arg_OBJECTS)
    string(REPLACE "\\" "\\\\" word "${word}")
    string(REPLACE "\"" "\\\"" word "${word}")
    string(APPEND line " \"${word}\"")
  endforeach()
  set(options)
  if(arg_TRIANGULATE)
    list(APPEND options --triangulate)
  endif()

  get_filename_component(folder "${output}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(RELATIVE_PATH shown "${CMAKE_BINARY_DIR}" "${output}")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND Tessary::Batch ${options} "${scene}" -c "${line}" --depfile "${output}.d"
    DEPENDS "${scene}" Tessary::Batch
    DEPFILE "${output}.d"
    COMMENT "Exporting ${shown}"
    VERBATIM)
endfunction()
