# lumvar_expose_headers(<target> <prefix>): lets the target's users include its headers as
# "<prefix>/Name.h", and nothing else from the source tree. The include root is a folder in the
# build tree holding one link, <prefix> -> the target's source folder, so a header of a folder the
# target does not link is not found and an include that points back up fails to build.
function(lumvar_expose_headers target prefix)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${prefix} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${prefix} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
