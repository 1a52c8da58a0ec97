# embed_file(<target> <file> <symbol>)
# Links the bytes of <file> into <target> without a C array: an assembler
# .incbin. C++ code declares them with framework/embedded.h:
#   FRAMEWORK_EMBEDDED(<symbol>)  ->  std::span<const std::uint8_t> <symbol>()
function(embed_file target file symbol)
  set(asm "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S")
  file(WRITE "${asm}.in"
"    .section .rodata.${symbol},\"a\"
    .balign 16
    .global ${symbol}_begin
${symbol}_begin:
    .incbin \"@EMBED_FILE@\"
    .global ${symbol}_end
${symbol}_end:
    .byte 0
    .section .note.GNU-stack,\"\",@progbits
")
  set(EMBED_FILE "${file}")
  configure_file("${asm}.in" "${asm}" @ONLY)
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${file}" LANGUAGE ASM)
  target_sources(${target} PRIVATE "${asm}")
endfunction()
