# Writes a C++ source that holds the bytes of files of packaging/, so the programs can register
# them for one user without an installed copy. Run by the build: cmake -DSOURCE_DIR=packaging
# -DOUTPUT=file.cpp -DFILES="a|b|c" -P embed_files.cmake (names relative to SOURCE_DIR).
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
set(table "")
set(index 0)
foreach(name IN LISTS FILES)
  file(READ "${SOURCE_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "const char kFile${index}[] = {${bytes}'\\0'};\n")
  string(APPEND table "    {\"${name}\", std::string_view(kFile${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from packaging/ by embed_files.cmake; do not edit.
#include \"app/packaged_files.h\"

namespace lodexa {
namespace {
${body}
struct TEntry {
  std::string_view Name;
  std::string_view Bytes;
};
const TEntry kEntries[] = {
${table}};
}  // namespace

std::string_view PackagedFile(std::string_view name) {
  for (const TEntry& e : kEntries)
    if (e.Name == name) return e.Bytes;
  return {};
}

std::vector<std::string> PackagedFileNames(std::string_view prefix) {
  std::vector<std::string> names;
  for (const TEntry& e : kEntries)
    if (e.Name.substr(0, prefix.size()) == prefix) names.emplace_back(e.Name);
  return names;
}

}  // namespace lodexa
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
