// Build-time generator: reads UnicodeData.txt and writes the simple upper- and lower-case mappings
// of the BMP as two-level tables (pages of 256 units; pages without a mapping share the identity).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ';')) out.push_back(field);
  if (!line.empty() && line.back() == ';') out.push_back("");
  return out;
}

void writeTable(std::ostream& out, const char* name, const std::vector<unsigned>& map) {
  std::vector<int> pageOf(256, -1);
  int pages = 0;
  for (int page = 0; page < 256; ++page) {
    for (int i = 0; i < 256; ++i) {
      unsigned c = static_cast<unsigned>(page * 256 + i);
      if (map[c] != c) {
        pageOf[page] = pages++;
        break;
      }
    }
  }
  out << "static const char16_t " << name << "Pages[" << (pages == 0 ? 1 : pages) << "][256] = {\n";
  for (int page = 0; page < 256; ++page) {
    if (pageOf[page] < 0) continue;
    out << "  {";
    for (int i = 0; i < 256; ++i) out << "0x" << std::hex << map[page * 256 + i] << std::dec << (i < 255 ? "," : "");
    out << "},\n";
  }
  if (pages == 0) out << "  {0},\n";
  out << "};\n";
  out << "static const short " << name << "Index[256] = {";
  for (int page = 0; page < 256; ++page) out << pageOf[page] << (page < 255 ? "," : "");
  out << "};\n";
  out << "char16_t " << name << "(char16_t c) {\n"
      << "  short page = " << name << "Index[c >> 8];\n"
      << "  return page < 0 ? c : " << name << "Pages[page][c & 0xFF];\n}\n";
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: casetables UnicodeData.txt output.cpp\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<unsigned> upper(65536), lower(65536);
  for (unsigned c = 0; c < 65536; ++c) upper[c] = lower[c] = c;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f = fields(line);
    if (f.size() < 14) continue;
    unsigned code = std::stoul(f[0], nullptr, 16);
    if (code > 0xFFFF) continue;
    // Simple mappings only, and only those that stay in the BMP (one UTF-16 unit to one).
    if (!f[12].empty()) {
      unsigned u = std::stoul(f[12], nullptr, 16);
      if (u <= 0xFFFF) upper[code] = u;
    }
    if (!f[13].empty()) {
      unsigned l = std::stoul(f[13], nullptr, 16);
      if (l <= 0xFFFF) lower[code] = l;
    }
  }
  std::ofstream out(argv[2]);
  out << "// Generated from " << argv[1] << " by winsim/gen/casetables.cpp; do not edit.\n";
  out << "#include \"strings/casemap.h\"\n\nnamespace winsim {\n\n";
  writeTable(out, "simpleUpper", upper);
  writeTable(out, "simpleLower", lower);
  out << "\n}  // namespace winsim\n";
  return out ? 0 : 1;
}
