# cmake -DOUTPUT=<file.cpp> -DAGENT=<program> -DLAUNCHER=<program> -P EmbedPrograms.cmake
# Writes a source file that holds the bytes of the two device programs.
function(embed_bytes file name out)
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    # 32 bytes a line keeps the generated file readable by editors and diff tools.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REPEAT "0x..," 32 line)
    string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
    set(${out} "extern const unsigned char ${name}[] = {\n    ${bytes}\n};\nextern const size_t ${name}Size = ${size};\n" PARENT_SCOPE)
endfunction()

embed_bytes("${AGENT}" kAgentProgram agent)
embed_bytes("${LAUNCHER}" kLauncherProgram launcher)
file(WRITE "${OUTPUT}.tmp" "// Generated at build time from the device programs; do not edit.\n#include <cstddef>\n\nnamespace wizard::embedded {\n\n${agent}\n${launcher}\n} // namespace wizard::embedded\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
