// Placeholder resource compiler: writes an empty resource blob. Replaced by the real one.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) out = argv[++i];
  }
  if (!out) return 2;
  FILE* f = std::fopen(out, "w");
  if (!f) return 1;
  std::fputs(
      "#include <stdint.h>\n"
      "extern \"C\" __attribute__((visibility(\"default\"))) const unsigned char "
      "TvModuleResources[] = {0};\n"
      "extern \"C\" __attribute__((visibility(\"default\"))) const uint32_t "
      "TvModuleResourcesSize = 0;\n",
      f);
  std::fclose(f);
  return 0;
}
