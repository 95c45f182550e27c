# verdane_embed_scripts(<target> <name> <file> [<name> <file> ...])
# Embeds source files into <target> as read-only data through .incbin, so the
# page scripts stay real files in the tree. Each <name> gives the symbols
# verdane_script_<name> and verdane_script_<name>_end.
function(verdane_embed_scripts target)
  set(asm "${CMAKE_BINARY_DIR}/generated/embedded_scripts_${target}.S")
  set(text "\t.section .rodata.verdane_scripts,\"a\",@progbits\n")
  set(files)
  list(LENGTH ARGN count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET ARGN ${i} name)
    list(GET ARGN ${j} file)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND files "${file}")
    string(APPEND text
      "\t.global verdane_script_${name}\nverdane_script_${name}:\n\t.incbin \"${file}\"\n"
      "\t.global verdane_script_${name}_end\nverdane_script_${name}_end:\n\t.byte 0\n")
  endforeach()
  string(APPEND text "\t.section .note.GNU-stack,\"\",@progbits\n")
  file(CONFIGURE OUTPUT "${asm}" CONTENT "${text}")
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${files}")
  target_sources(${target} PRIVATE "${asm}")
endfunction()
