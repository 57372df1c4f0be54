# Writes a C++ source holding each page file as a byte array and the function
# app::embedded_pages() listing them. Run as: cmake -DUI_DIR=... -DOUT=...
# "-DFILES=a|b" -P embed_pages.cmake
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
set(table "")
set(index 0)
foreach(name IN LISTS FILES)
  file(READ "${UI_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  if(name MATCHES "\\.html$")
    set(mime "text/html")
  elseif(name MATCHES "\\.js$")
    set(mime "text/javascript")
  elseif(name MATCHES "\\.css$")
    set(mime "text/css")
  elseif(name MATCHES "\\.svg$")
    set(mime "image/svg+xml")
  else()
    set(mime "application/octet-stream")
  endif()
  string(APPEND body "const unsigned char kFile${index}[] = {\n${bytes}0};\n")
  string(APPEND table "      {\"${name}\", \"${mime}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Made by embed_pages.cmake from the ui folder; do not edit.
#include \"app/embedded_pages.h\"

namespace zov_desktop::app {
namespace {
${body}}  // namespace

std::vector<platform::shell::Asset> embedded_pages() {
  return {
${table}  };
}

}  // namespace zov_desktop::app
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
