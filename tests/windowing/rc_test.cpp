// talven-rc, run as the build runs it: resource scripts in, binary resources (or a C++
// source) out, and every fault of a script reported with its line and a nonzero status.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "system/ui/resource_format.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace res = talven::res;

// Fixture that runs the compiler as a child process through the shell. gtest builds a new fixture
// for each test, so every test starts with its own temporary directory. Compile saves a script
// there and hands it to CompileFile, which runs the tool and gathers the three things a test can
// judge.
class RcTest : public ::testing::Test {
 protected:
  struct Result {
    // The exit code, or -1 when the command did not exit normally, which no test expects.
    int status;
    std::string output;  // the file written, "" when none
    std::string errors;  // stderr
  };

  // The fixed name test.rc matters: the fault test searches stderr for "test.rc:LINE: ".
  Result Compile(const std::string& script, const std::string& mode = "--bin") {
    const fs::path in = dir_.Path() / "test.rc";
    // The temporary stream is destroyed at the end of this statement, so the script is flushed and
    // closed before the compiler opens it.
    std::ofstream(in, std::ios::binary) << script;
    return CompileFile(in, mode);
  }

  Result CompileFile(const fs::path& in, const std::string& mode = "--bin") {
    const fs::path out = dir_.Path() / "out";
    const fs::path err = dir_.Path() / "err";
    // A test may compile many times in one directory. Without this, a run that writes nothing
    // would show the previous run's output as its own. The error file needs no such step, since
    // the shell's redirection truncates it.
    fs::remove(out);
    // Single quotes let the paths hold spaces, though not a single quote. The mode stays unquoted.
    const std::string command = std::string("'") + TALVEN_RC + "' " + mode + " -o '" +
                                out.string() + "' '" + in.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    return Result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Read(out), Read(err)};
  }

  // A missing file reads as "", the same as an empty one, so a failed run needs no special case.
  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  testsupport::TempDir dir_{"rc"};
};

// A view, not a copy: the string must outlive the span.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// (type, id) of every resource in the blob, in directory order.
std::vector<std::pair<res::Type, uint16_t>> Directory(const std::string& blob) {
  std::vector<std::pair<res::Type, uint16_t>> entries;
  const auto b = Bytes(blob);
  // A failed run gives an empty blob; it yields an empty list instead of a read past its end.
  if (b.size() < res::kHeaderSize)
    return entries;
  // The entry count is the 16-bit word at byte 6, after the four-byte signature and the version.
  for (size_t i = 0; i < res::Get16(b.data() + 6); ++i) {
    const uint8_t* e = b.data() + res::kHeaderSize + i * res::kDirectoryEntrySize;
    entries.emplace_back(static_cast<res::Type>(res::Get16(e)), res::Get16(e + 2));
  }
  return entries;
}

// Copies the resource's bytes out of the blob. An absent resource gives an empty vector, so
// callers assert the size before they index.
std::vector<uint8_t> Resource(const std::string& blob, res::Type type, uint16_t id) {
  const auto found = res::FindInBlob(Bytes(blob), type, id);
  return found ? std::vector<uint8_t>(found->begin(), found->end()) : std::vector<uint8_t>{};
}

TEST_F(RcTest, ModuleScriptHoldsExactlyItsEightResources) {
  const Result r = CompileFile(KELMARIS_RC);
  ASSERT_EQ(r.status, 0) << r.errors;
  using T = res::Type;
  EXPECT_EQ(Directory(r.output), (std::vector<std::pair<T, uint16_t>>{{T::Dialog, 315},
                                                                      {T::Dialog, 316},
                                                                      {T::Dialog, 317},
                                                                      {T::StringBundle, 1},
                                                                      {T::HelpTable, 900},
                                                                      {T::HelpSubtable, 910},
                                                                      {T::HelpSubtable, 920},
                                                                      {T::HelpSubtable, 930}}));
  // The head of template 315 in its documented byte form.
  const std::vector<uint8_t> t = Resource(r.output, T::Dialog, 315);
  // An ASSERT, since the checks below index the bytes directly, up to byte 23 for the height.
  ASSERT_GE(t.size(), 24u);
  EXPECT_EQ(res::Get16(&t[0]), 1);       // template version
  EXPECT_EQ(res::Get16(&t[2]), 850);     // code page
  EXPECT_EQ(res::Get16(&t[4]), 315);     // window id
  EXPECT_EQ(res::Get16(&t[6]), 0xFFFF);  // no focus item
  // The flag words are compared whole, so a flag too many fails as surely as one missing.
  EXPECT_EQ(res::Get32(&t[8]), res::kFrameTitleBar | res::kFrameDialogBorder);
  EXPECT_EQ(res::Get32(&t[12]), res::kStyleVisible | res::kStyleClipSiblings | res::kStyleSaveBits);
  EXPECT_EQ(res::Get16(&t[20]), 240);  // width
  EXPECT_EQ(res::Get16(&t[22]), 60);   // height
}

// The host's help table 900 is the module's, row for row, with one row more at its end:
// the missing-program box (window 1312, subtable 920, panel 1316), which the module's
// table leaves without help.
TEST_F(RcTest, HostScriptCarriesTheModulesHelpTableAndARowFor1312) {
  const Result module = CompileFile(KELMARIS_RC);
  const Result host = CompileFile(HOST_RC);
  ASSERT_EQ(host.status, 0) << host.errors;
  EXPECT_EQ(Directory(host.output).size(), 4u);  // table 900 and its three subtables
  std::vector<uint8_t> expected = Resource(module.output, res::Type::HelpTable, 900);
  ASSERT_GE(expected.size(), 2u);
  // Two bytes go and ten come, so the host's table is eight bytes longer than the module's.
  expected.resize(expected.size() - 2);  // before the zero that ends the rows
  // 1312 (0x0520), subtable 920 (0x0398) in resource-id form, panel 1316 (0x0524), zero.
  expected.insert(expected.end(), {0x20, 0x05, 0x98, 0x03, 0xFF, 0xFF, 0x24, 0x05, 0, 0});
  EXPECT_EQ(Resource(host.output, res::Type::HelpTable, 900), expected);
  // A subtable missing from both blobs would compare equal as two empty vectors; the module
  // script's directory test rules that out.
  for (uint16_t id : {910, 920, 930}) {
    EXPECT_EQ(Resource(host.output, res::Type::HelpSubtable, id),
              Resource(module.output, res::Type::HelpSubtable, id));
  }
}

TEST_F(RcTest, TextsBecomeCodePage850) {
  // The first literal is split after \x9F because the following 'e' is a hex digit and would be
  // read as part of the escape.
  const Result r = Compile(
      "stringtable\n"
      "  0 \"Gr\xC3\xBC\xC3\x9F"
      "e\\x9b\"          # UTF-8 letters and a raw byte\n"
      "  1 \"a \\\"quoted\\\" \" \\\n"
      "    \"back\\\\slash\"                  # joined across lines\n"
      "  17 \"in bundle 2\"\n"
      "end\n");
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::vector<uint8_t> b1 = Resource(r.output, res::Type::StringBundle, 1);
  // The code page comes first, low byte first: 0x0352 is 850. The length byte counts the closing
  // zero, so six characters give 7. The two UTF-8 letters shrink to one byte each, while the
  // escaped 0x9B passes unchanged.
  std::vector<uint8_t> expected = {0x52, 0x03, 7, 'G', 'r', 0x81, 0xE1, 'e', 0x9B, 0};
  // The two quoted pieces join into one text of 21 characters, so its length byte is 22.
  const std::string second = "a \"quoted\" back\\slash";
  expected.push_back(static_cast<uint8_t>(second.size() + 1));
  expected.insert(expected.end(), second.begin(), second.end());
  expected.push_back(0);
  // Ids 2 to 15 still take their places: a length byte of 1 and the zero.
  for (int i = 2; i < 16; ++i)
    expected.insert(expected.end(), {1, 0});  // empty ids
  EXPECT_EQ(b1, expected);
  const std::vector<uint8_t> b2 = Resource(r.output, res::Type::StringBundle, 2);
  // Code page 2, empty id 16 and the length byte of id 17 together 3, text 11, its zero 1, then
  // fourteen empty ids of 2 bytes: 45.
  ASSERT_EQ(b2.size(), 2u + 3 + 11 + 1 + 14 * 2);
  // Two bytes of code page and two of the empty id 16 lead to offset 4; 12 is the 11 characters
  // plus the zero.
  EXPECT_EQ(b2[2 + 2], 12);  // id 17 is the second entry of bundle 2
}

TEST_F(RcTest, CppOutputDefinesTheResourceSymbols) {
  const Result bin = CompileFile(KELMARIS_RC);
  const Result cpp = CompileFile(KELMARIS_RC, "--cpp");
  ASSERT_EQ(cpp.status, 0) << cpp.errors;
  EXPECT_NE(cpp.output.find("__attribute__((visibility(\"default\"), "), std::string::npos);
  EXPECT_NE(cpp.output.find("extern \"C\" TV_RESOURCE_DATA const unsigned char\n"
                            "    TvModuleResources[]"),
            std::string::npos);
  // The size constant must equal the length of the --bin output for the same script, which ties
  // the two modes together.
  EXPECT_NE(cpp.output.find("TvModuleResourcesSize = " + std::to_string(bin.output.size()) + ";"),
            std::string::npos);
}

TEST_F(RcTest, EveryFaultNamesItsLineAndWritesNothing) {
  struct Case {
    std::string script;
    int line;
    std::string message;
  };
  const std::string dialogHead = "dialog 10 \"D\" at 0 0 size 100 50\n";
  const Case cases[] = {
      {dialogHead + "  buton 1 \"a\" at 0 0 size 1 1\nend\n", 2, "unknown control kind"},
      {dialogHead + "  static none \"a\" at 0 0 size 1 1\n", 1, "not closed by 'end'"},
      {dialogHead + "  pushbutton 1 \"x\" at 0 0 size 1 1 wordbreak\nend\n", 2, "does not apply"},
      {dialogHead +
           "  pushbutton 1 \"x\" at 0 0 size 1 1\n  pushbutton 1 \"y\" at 0 0 size 1 1\nend\n",
       3, "used twice"},
      {dialogHead + "  entryfield 5 \"\" at 0 0 size -1 1\nend\n", 2, "never negative"},
      {dialogHead + "  frame titlebar wings\nend\n", 2, "unknown frame flag"},
      {dialogHead + "  focus 7\nend\n", 1, "lacks"},
      {"dialog 70000 \"D\" at 0 0 size 1 1\nend\n", 1, "out of range"},
      {"dialog 10 \"D\" at 0 0 size 1 1\nend\n" + dialogHead + "end\n", 3, "defined twice"},
      {"stringtable\n  3 \"a\"\n  3 \"b\"\nend\n", 3, "defined twice"},
      {"stringtable\n  3 \"" + std::string(255, 'x') + "\"\nend\n", 2, "longer than 254"},
      {"stringtable\n  3 \"price \xE2\x82\xAC\"\nend\n", 2, "code page 850 lacks"},
      {"stringtable\n  3 \"open\nend\n", 2, "not closed"},
      {"stringtable\n  3 \"bad \\q\"\nend\n", 2, "unknown escape"},
      {"stringtable\n  3 \"nul \\x00\"\nend\n", 2, "no zero byte"},
      {"\n\ncodepage 437\n", 3, "only code page 850"},
      {"helptable 900\n  100 910 1300\nend\n", 2, "910 is not defined"},
      {"helptable 900\n  0 910 1300\nend\nhelpsubtable 910 itemsize 2\nend\n", 2, "out of range"},
      {"helpsubtable 910 itemsize 2\n  5 6 7\nend\n", 2, "has 2 words"},
      {"bitmap 1 \"x\"\n", 1, "unknown statement"},
      {"stringtable \\", 1, "ends in '\\'"},
      {"stringtable\n  1 \"a\" junk\nend\n", 2, "unexpected 'junk'"},
      {"stringtable\n  1 \"a\" ; \nend\n", 2, "unexpected character ';'"},
  };
  for (const Case& c : cases) {
    const Result r = Compile(c.script);
    // Exactly 1, as a bad command line gives 2.
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.errors.find("test.rc:" + std::to_string(c.line) + ": "), std::string::npos)
        << r.errors << " (wanted line " << c.line << ")";
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_TRUE(r.output.empty()) << c.message;
  }
}

TEST_F(RcTest, ABadCommandLineIsRefused) {
  // The command is built by hand because the fixture's helpers always pass an output and a script.
  const std::string rc = std::string("'") + TALVEN_RC + "'";
  // In turn: no arguments, neither output nor script, no script, and an unknown mode with the rest
  // in place.
  for (const std::string args : {"", " --bin", " --bin -o x", " --asm -o x y.rc"}) {
    const int raw = std::system((rc + args + " 2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 2) << args;
  }
  EXPECT_EQ(Compile("", "--bin").status, 0);  // an empty script is fine: no resources
}

}  // namespace
