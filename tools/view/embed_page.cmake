# Writes OUT, a C++ source that holds the files of the page (FILES, in
# DIR) as byte arrays, for the server to answer from memory:
#   cmake -DDIR=... -DOUT=... -DFILES="index.html;app.js;app.css" -P embed_page.cmake
set(body "// Generated from tools/view/page by embed_page.cmake: do not edit.\n#include \"page_files.h\"\n\nnamespace kiv::tool::view {\nnamespace {\n")
set(table "")
set(n 0)
foreach(name IN LISTS FILES)
  file(READ "${DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" chars)
  math(EXPR bytes "${chars} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  # One line of 16 bytes at a time keeps the source readable by tools.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" hex "${hex}")
  string(APPEND body "const unsigned char kFile${n}[] = {\n${hex}0x00};\n")
  string(APPEND table "    {\"/${name}\", kFile${n}, ${bytes}},\n")
  math(EXPR n "${n} + 1")
endforeach()
string(APPEND body "}  // namespace\n\nconst PageFile kPageFiles[] = {\n${table}};\nconst size_t kPageFileCount = ${n};\n\n}  // namespace kiv::tool::view\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
