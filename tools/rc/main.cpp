// talven-rc: compiles a resource script into a module's binary resources.
//
//   talven-rc --c -o OUT.c SCRIPT        C source defining TvModuleResources (for linking)
//   talven-rc --cpp -o OUT.cpp SCRIPT    the same as C++
//   talven-rc --bin -o OUT.bin SCRIPT    the binary resources themselves
//
// A fault in the script is reported as "SCRIPT:LINE: message" on stderr with exit status
// 1; a bad command line gives status 2; nothing is written unless the whole script is good.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/rc/parser.h"
#include "tools/rc/writer.h"

namespace {

constexpr const char kUsage[] = "usage: talven-rc (--c|--cpp|--bin) -o OUTPUT SCRIPT\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

int Help() {
  std::cout << kUsage
            << "Compiles a resource script into a module's binary resources.\n"
               "  --c     a C source defining TvModuleResources and TvModuleResourcesSize\n"
               "  --cpp   the same as C++\n"
               "  --bin   the binary resources themselves\n"
               "  -o      the file to write (nothing is written unless the script is good)\n"
               "A host links the source of its own script to hold its help table 900; see\n"
               "talven-rc(1) and kelmaris(3).\n";
  return 0;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode, output, script;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h")
      return Help();
    if (arg == "--c" || arg == "--cpp" || arg == "--bin") {
      mode = arg;
    } else if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && script.empty()) {
      script = arg;
    } else {
      return Usage();
    }
  }
  if (mode.empty() || output.empty() || script.empty())
    return Usage();

  std::ifstream in(script, std::ios::binary);
  if (!in) {
    std::cerr << script << ": cannot be read\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();

  std::vector<uint8_t> blob;
  try {
    blob = talven::rc::BuildResources(talven::rc::ParseScript(text.str()));
  } catch (const talven::rc::ScriptError& e) {
    std::cerr << script << ":" << e.line << ": " << e.message << "\n";
    return 1;
  }

  using talven::rc::Language;
  const std::string bytes = mode == "--bin"   ? std::string(blob.begin(), blob.end())
                            : mode == "--cpp" ? talven::rc::EmitSource(blob, script, Language::Cpp)
                                              : talven::rc::EmitSource(blob, script, Language::C);
  if (!WriteFile(output, bytes)) {
    std::cerr << output << ": cannot be written\n";
    std::remove(output.c_str());
    return 1;
  }
  return 0;
}
