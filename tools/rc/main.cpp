// talven-rc: compiles a resource script into a module's binary resources.
//
//   talven-rc --cpp -o OUT.cpp SCRIPT    C++ source defining TvModuleResources (for linking)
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

int Usage() {
  std::cerr << "usage: talven-rc (--cpp|--bin) -o OUTPUT SCRIPT\n";
  return 2;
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
    if (arg == "--cpp" || arg == "--bin") {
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

  const std::string bytes =
      mode == "--cpp" ? talven::rc::EmitCpp(blob, script) : std::string(blob.begin(), blob.end());
  if (!WriteFile(output, bytes)) {
    std::cerr << output << ": cannot be written\n";
    std::remove(output.c_str());
    return 1;
  }
  return 0;
}
