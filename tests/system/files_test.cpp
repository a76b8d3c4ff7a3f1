// Files, the boot drive, current directories, SearchPath along PATH, hard-error pop-ups
// and heap block sizes, through the services of platform/os_services.h.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/os_services.h"
#include "system/machine.h"
#include "system/os/dos_path.h"
#include "system/os/test_hooks.h"
#include "tests/system/standard_machine.h"

namespace system_test {
namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
 protected:
  void SetUp() override { Select(m_); }
  TestMachine m_ = StandardMachine();
};

std::string ReadWhole(TvFile file) {
  uint32_t size = 0;
  EXPECT_EQ(QueryFileSize(file, &size), 0u);
  std::string bytes(size + 16, '\0');
  uint32_t actual = 0;
  EXPECT_EQ(ReadFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &actual), 0u);
  bytes.resize(actual);
  return bytes;
}

TEST_F(Files, CreateWriteReadAndReplace) {
  TvFile file = 0;
  ASSERT_EQ(OpenFile("C:\\script.bat", TV_OPEN_CREATE_REPLACE, &file), 0u);
  EXPECT_NE(file, 0u);
  uint32_t written = 0;
  ASSERT_EQ(WriteFile(file, "0123456789", 10, &written), 0u);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(CloseFile(file), 0u);
  // New names are created in upper case.
  EXPECT_EQ(m_.Read("drives/C/SCRIPT.BAT"), "0123456789");

  // Replacing a file leaves exactly the new content, however long the old one was.
  ASSERT_EQ(OpenFile("c:\\SCRIPT.bat", TV_OPEN_CREATE_REPLACE, &file), 0u);
  ASSERT_EQ(WriteFile(file, "abc", 3, &written), 0u);
  EXPECT_EQ(CloseFile(file), 0u);
  EXPECT_EQ(m_.Read("drives/C/SCRIPT.BAT"), "abc");

  ASSERT_EQ(OpenFile("C:\\SCRIPT.BAT", TV_OPEN_READ_EXISTING, &file), 0u);
  EXPECT_EQ(ReadWhole(file), "abc");
  // A file opened for reading cannot be written.
  EXPECT_EQ(WriteFile(file, "x", 1, &written), TV_ERROR_ACCESS_DENIED);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(CloseFile(file), 0u);
  EXPECT_EQ(CloseFile(file), TV_ERROR_INVALID_HANDLE);
  EXPECT_EQ(ReadFile(file, nullptr, 0, &written), TV_ERROR_INVALID_HANDLE);
}

TEST_F(Files, OpenFailures) {
  TvFile file = 0;
  EXPECT_EQ(OpenFile("C:\\ABSENT.TXT", TV_OPEN_READ_EXISTING, &file), TV_ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(fs::exists(m_.Path("drives/C/ABSENT.TXT"))) << "never created";
  EXPECT_EQ(OpenFile("C:\\NODIR\\X.TXT", TV_OPEN_CREATE_REPLACE, &file), TV_ERROR_PATH_NOT_FOUND);
  m_.MakeDir("drives/C/TALVEN");
  EXPECT_EQ(OpenFile("C:\\TALVEN", TV_OPEN_READ_EXISTING, &file), TV_ERROR_ACCESS_DENIED);
  EXPECT_EQ(OpenFile("C:\\TALVEN", TV_OPEN_CREATE_REPLACE, &file), TV_ERROR_ACCESS_DENIED);
  EXPECT_EQ(OpenFile("C:\\X.TXT", 7, &file), TV_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(OpenFile(nullptr, TV_OPEN_READ_EXISTING, &file), TV_ERROR_INVALID_PARAMETER);
  // A FIFO in a drive folder is not opened (it would block the reader).
  ASSERT_EQ(::mkfifo(m_.Path("drives/C/PIPE").c_str(), 0644), 0);
  EXPECT_EQ(OpenFile("C:\\PIPE", TV_OPEN_READ_EXISTING, &file), TV_ERROR_ACCESS_DENIED);
  // A write-protected file cannot be replaced (unless the tests run as root, who may).
  m_.Write("drives/C/LOCKED.TXT", "keep");
  fs::permissions(m_.Path("drives/C/LOCKED.TXT"), fs::perms::owner_read);
  if (::geteuid() != 0) {
    EXPECT_EQ(OpenFile("C:\\LOCKED.TXT", TV_OPEN_CREATE_REPLACE, &file), TV_ERROR_ACCESS_DENIED);
    EXPECT_EQ(m_.Read("drives/C/LOCKED.TXT"), "keep");
  }
}

// Only regular files are opened, whether the path names the entry itself or a link to it
// inside the drive: the kind of a link's target is its own, not the link's.
TEST_F(Files, OnlyRegularFilesOpenThroughLinksToo) {
  m_.Write("drives/C/TALVEN/REAL.TXT", "real");
  ASSERT_EQ(::mkfifo(m_.Path("drives/C/TALVEN/PIPE").c_str(), 0644), 0);
  fs::create_symlink("TALVEN/REAL.TXT", m_.Path("drives/C/TOREAL"));
  fs::create_symlink("TALVEN/PIPE", m_.Path("drives/C/TOPIPE"));
  fs::create_symlink("TALVEN", m_.Path("drives/C/TODIR"));
  struct Case {
    const char* path;
    uint32_t kind;
    TvResult expected;
  };
  const Case cases[] = {
      {"C:\\TALVEN\\REAL.TXT", TV_OPEN_READ_EXISTING, TV_NO_ERROR},
      {"C:\\TOREAL", TV_OPEN_READ_EXISTING, TV_NO_ERROR},
      {"C:\\TODIR\\REAL.TXT", TV_OPEN_READ_EXISTING, TV_NO_ERROR},
      {"C:\\TALVEN\\PIPE", TV_OPEN_READ_EXISTING, TV_ERROR_ACCESS_DENIED},
      {"C:\\TALVEN\\PIPE", TV_OPEN_CREATE_REPLACE, TV_ERROR_ACCESS_DENIED},
      {"C:\\TOPIPE", TV_OPEN_READ_EXISTING, TV_ERROR_ACCESS_DENIED},
      {"C:\\TOPIPE", TV_OPEN_CREATE_REPLACE, TV_ERROR_ACCESS_DENIED},
      {"C:\\TODIR", TV_OPEN_READ_EXISTING, TV_ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TvFile file = 0;
    ASSERT_EQ(OpenFile(c.path, c.kind, &file), c.expected);
    if (c.expected == TV_NO_ERROR) {
      EXPECT_EQ(ReadWhole(file), c.kind == TV_OPEN_READ_EXISTING ? "real" : "");
      EXPECT_EQ(CloseFile(file), 0u);
    }
  }
  // A copy neither reads from nor writes onto a FIFO, named or linked.
  EXPECT_EQ(CopyFile("C:\\TOPIPE", "C:\\COPY.TXT"), TV_ERROR_ACCESS_DENIED);
  EXPECT_EQ(CopyFile("C:\\TOREAL", "C:\\TOPIPE"), TV_ERROR_ACCESS_DENIED);
  EXPECT_FALSE(fs::exists(m_.Path("drives/C/COPY.TXT")));
  EXPECT_EQ(m_.Read("drives/C/TALVEN/REAL.TXT"), "real");
}

// A file opened for reading is reached by one open beneath its drive's folder where every
// name exists in exactly the case given and no link is on the way, and by the walk
// otherwise. Both ways give one answer: each row states it, and it is also checked against
// what the resolution alone says of the path (refused, not a regular file, or the file
// whose bytes are read).
TEST_F(Files, ReadingOpensWhatTheResolutionNames) {
  m_.Write("drives/C/TALVEN/SVGADATA.PMI", "exact");
  m_.Write("drives/C/TALVEN/Mixed.Txt", "mixed");
  m_.Write("drives/C/TALVEN/SUB/DEEP.TXT", "deep");
  m_.Write("outside/SECRET.TXT", "secret");
  m_.MakeDir("drives/C/TALVEN/DIR");
  ASSERT_EQ(::mkfifo(m_.Path("drives/C/TALVEN/PIPE").c_str(), 0644), 0);
  fs::create_symlink("SVGADATA.PMI", m_.Path("drives/C/TALVEN/LINKIN"));
  fs::create_symlink(m_.Path("drives/C/TALVEN/SUB"), m_.Path("drives/C/ABSIN"));
  fs::create_directory_symlink("TALVEN", m_.Path("drives/C/RELDIR"));
  fs::create_symlink("../../outside/SECRET.TXT", m_.Path("drives/C/LINKOUT"));
  fs::create_directory_symlink("../../outside", m_.Path("drives/C/DIROUT"));
  fs::create_symlink("PIPE", m_.Path("drives/C/TALVEN/TOPIPE"));
  struct Case {
    const char* path;
    TvResult rc;
    const char* bytes;  // when rc is 0
  };
  const Case cases[] = {
      {"C:\\TALVEN\\SVGADATA.PMI", 0, "exact"},        // the short way
      {"C:\\talven\\svgadata.pmi", 0, "exact"},        // case differs: the walk
      {"C:\\TALVEN\\svgadata.PMI", 0, "exact"},        // the last name's case differs
      {"C:\\TALVEN\\Mixed.Txt", 0, "mixed"},           // the host's mixed case as it stands
      {"C:\\TALVEN\\MIXED.TXT", 0, "mixed"},           // ... and in upper case
      {"C:\\TALVEN\\SVGADATA.PMI.", 0, "exact"},       // trailing dot dropped
      {"C:/TALVEN//SUB/../SVGADATA.PMI", 0, "exact"},  // separators and ".."
      {"C:\\TALVEN\\SUB\\DEEP.TXT", 0, "deep"},
      {"C:\\TALVEN\\LINKIN", 0, "exact"},        // link inside the drive
      {"C:\\ABSIN\\DEEP.TXT", 0, "deep"},        // absolute link inside the drive
      {"C:\\RELDIR\\SVGADATA.PMI", 0, "exact"},  // directory link on the way
      {"C:\\LINKOUT", TV_ERROR_ACCESS_DENIED, nullptr},
      {"C:\\DIROUT\\SECRET.TXT", TV_ERROR_ACCESS_DENIED, nullptr},
      {"C:\\TALVEN\\PIPE", TV_ERROR_ACCESS_DENIED, nullptr},  // exact name, not waited on
      {"C:\\TALVEN\\pipe", TV_ERROR_ACCESS_DENIED, nullptr},
      {"C:\\TALVEN\\TOPIPE", TV_ERROR_ACCESS_DENIED, nullptr},
      {"C:\\TALVEN\\DIR", TV_ERROR_ACCESS_DENIED, nullptr},
      {"C:\\TALVEN", TV_ERROR_ACCESS_DENIED, nullptr},
      {"C:\\TALVEN\\ABSENT.TXT", TV_ERROR_FILE_NOT_FOUND, nullptr},
      {"C:\\NODIR\\SVGADATA.PMI", TV_ERROR_PATH_NOT_FOUND, nullptr},
      {"C:\\TALVEN\\SVGADATA.PMI\\X", TV_ERROR_PATH_NOT_FOUND, nullptr},
      {"C:\\..\\outside\\SECRET.TXT", TV_ERROR_PATH_NOT_FOUND, nullptr},
      {"C:\\TALVEN\\NUL", TV_ERROR_INVALID_NAME, nullptr},
      {"A:\\X", TV_ERROR_NOT_READY, nullptr},
  };
  talven::DosPathResolver resolver(talven::CurrentMachine());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TvFile file = 0;
    ASSERT_EQ(OpenFile(c.path, TV_OPEN_READ_EXISTING, &file), c.rc);
    talven::HostPath resolved;
    TvResult walked = resolver.Resolve(c.path, talven::PathUse::Existing, resolved);
    if (c.rc != TV_NO_ERROR) {
      EXPECT_TRUE(walked == c.rc || (walked == 0 && !resolved.isRegular));
      continue;
    }
    ASSERT_EQ(walked, 0u);
    EXPECT_TRUE(resolved.isRegular);
    std::string bytes = ReadWhole(file);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(bytes, m_.Read(fs::path(resolved.host).lexically_relative(m_.Dir()).string()));
    EXPECT_EQ(CloseFile(file), 0u);
  }
}

// The size a read's open has seen answers the first query; a later query asks the file,
// which may have grown since.
TEST_F(Files, LaterSizeQueriesSeeTheFileAsItIsNow) {
  m_.Write("drives/C/GROWS.TXT", "12345");
  TvFile file = 0;
  ASSERT_EQ(OpenFile("C:\\GROWS.TXT", TV_OPEN_READ_EXISTING, &file), 0u);
  uint32_t size = 0;
  ASSERT_EQ(QueryFileSize(file, &size), 0u);
  EXPECT_EQ(size, 5u);
  m_.Write("drives/C/GROWS.TXT", "1234567890");  // rewritten in place, same file
  ASSERT_EQ(QueryFileSize(file, &size), 0u);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(CloseFile(file), 0u);
}

// The descriptors of this process open on file (the name the kernel gives them, which
// says "(deleted)" for a removed file).
int DescriptorsOn(const fs::path& file) {
  std::string wanted = fs::weakly_canonical(file).string();
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    fs::path target = fs::read_symlink(entry.path(), ec);
    if (!ec && (target == wanted || target == wanted + " (deleted)"))
      ++count;
  }
  return count;
}

std::string ReadByPath(const char* dosPath, TvResult& rc) {
  TvFile file = 0;
  rc = OpenFile(dosPath, TV_OPEN_READ_EXISTING, &file);
  if (rc != TV_NO_ERROR)
    return "";
  std::string bytes = ReadWhole(file);
  EXPECT_EQ(CloseFile(file), 0u);
  return bytes;
}

// A closed read's descriptor is kept for the next read of the same path. Whatever happens
// to the path between two reads, the second read gives what a read in a process that has
// kept nothing gives: the same result, the same bytes, the file's size now.
TEST_F(Files, ASecondReadSeesWhatThePathNamesNow) {
  const char* kPath = "C:\\TALVEN\\SVGADATA.PMI";
  const fs::path file = m_.Path("drives/C/TALVEN/SVGADATA.PMI");
  struct Case {
    const char* what;
    std::function<void()> change;
    TvResult rc;
    const char* bytes;  // when rc is 0
  };
  const Case cases[] = {
      {"unchanged", [] {}, 0, "first"},
      {"rewritten longer", [&] { m_.Write("drives/C/TALVEN/SVGADATA.PMI", "second, longer"); }, 0,
       "second, longer"},
      {"rewritten shorter", [&] { m_.Write("drives/C/TALVEN/SVGADATA.PMI", "2"); }, 0, "2"},
      {"replaced by a rename",
       [&] {
         m_.Write("drives/C/TALVEN/NEW.TMP", "renamed");
         fs::rename(m_.Path("drives/C/TALVEN/NEW.TMP"), file);
       },
       0, "renamed"},
      {"removed", [&] { fs::remove(file); }, TV_ERROR_FILE_NOT_FOUND, nullptr},
      {"replaced by a FIFO",
       [&] {
         fs::remove(file);
         ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
       },
       TV_ERROR_ACCESS_DENIED, nullptr},
      {"replaced by a directory",
       [&] {
         fs::remove(file);
         fs::create_directory(file);
       },
       TV_ERROR_ACCESS_DENIED, nullptr},
      {"replaced by a link inside the drive",
       [&] {
         m_.Write("drives/C/OTHER.TXT", "other");
         fs::remove(file);
         fs::create_symlink("../OTHER.TXT", file);
       },
       0, "other"},
      {"replaced by a link out of the drive",
       [&] {
         m_.Write("outside/SVGADATA.PMI", "first");
         fs::remove(file);
         fs::create_symlink(m_.Path("outside/SVGADATA.PMI"), file);
       },
       TV_ERROR_ACCESS_DENIED, nullptr},
      {"its folder replaced by a link out of the drive to the same names",
       [&] {
         m_.Write("outside/TALVEN/SVGADATA.PMI", "first");
         fs::remove_all(m_.Path("drives/C/TALVEN"));
         fs::create_directory_symlink(m_.Path("outside/TALVEN"), m_.Path("drives/C/TALVEN"));
       },
       TV_ERROR_ACCESS_DENIED, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(m_.Path("drives/C/TALVEN"));
    fs::remove_all(m_.Path("outside"));
    m_.Write("drives/C/TALVEN/SVGADATA.PMI", "first");
    TvResult rc = 1;
    ASSERT_EQ(ReadByPath(kPath, rc), "first");
    ASSERT_EQ(rc, 0u);
    c.change();
    std::string bytes = ReadByPath(kPath, rc);
    EXPECT_EQ(rc, c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(bytes, c.bytes);
    }
    // The same again with nothing kept.
    talven::CloseKeptReads();
    TvResult fresh = 1;
    std::string freshBytes = ReadByPath(kPath, fresh);
    EXPECT_EQ(fresh, rc);
    EXPECT_EQ(freshBytes, bytes);
    talven::CloseKeptReads();
  }
}

// A kept descriptor is taken again only for the very file it was open on, unchanged: a
// folder on the way moved out of the drive and linked back gives the bytes that the file
// gave inside it, and nothing that is written there since.
TEST_F(Files, AKeptReadGivesNothingWrittenOutsideTheDrive) {
  m_.Write("drives/C/TALVEN/SVGADATA.PMI", "inside");
  TvResult rc = 1;
  ASSERT_EQ(ReadByPath("C:\\TALVEN\\SVGADATA.PMI", rc), "inside");
  fs::create_directories(m_.Path("outside"));
  fs::rename(m_.Path("drives/C/TALVEN"), m_.Path("outside/TALVEN"));
  fs::create_directory_symlink(m_.Path("outside/TALVEN"), m_.Path("drives/C/TALVEN"));
  std::string bytes = ReadByPath("C:\\TALVEN\\SVGADATA.PMI", rc);
  EXPECT_TRUE(rc == TV_ERROR_ACCESS_DENIED || (rc == 0 && bytes == "inside")) << rc;
  m_.Write("outside/TALVEN/SVGADATA.PMI", "written outside");
  EXPECT_EQ(ReadByPath("C:\\TALVEN\\SVGADATA.PMI", rc), "");
  EXPECT_EQ(rc, TV_ERROR_ACCESS_DENIED);
  talven::CloseKeptReads();
}

// A kept descriptor is taken again only for the very names it was opened by, beneath the
// same drive's folder: a path that its names begin or end with, the same names on another
// drive, or the names in another case each give their own answer, the one a read with
// nothing kept gives.
TEST_F(Files, AKeptReadIsTakenOnlyForItsOwnNames) {
  m_.Write("drives/C/TALVEN/AB.TXT", "ab");
  m_.Write("drives/C/TALVEN/AB.TXTX", "abx");
  m_.Write("drives/C/TALVEN/SUB/AB.TXT", "sub");
  m_.Write("drives/D/TALVEN/AB.TXT", "d");
  struct Case {
    const char* first;  // read and closed, so that its descriptor is kept
    const char* then;
    TvResult rc;
    const char* bytes;  // when rc is 0
  };
  const Case cases[] = {
      {"C:\\TALVEN\\AB.TXT", "C:\\TALVEN\\AB.TXT", 0, "ab"},
      {"C:\\TALVEN\\AB.TXT", "C:\\TALVEN\\AB.TX", TV_ERROR_FILE_NOT_FOUND, nullptr},
      {"C:\\TALVEN\\AB.TXT", "C:\\TALVEN\\AB.TXTX", 0, "abx"},
      {"C:\\TALVEN\\AB.TXTX", "C:\\TALVEN\\AB.TXT", 0, "ab"},
      {"C:\\TALVEN\\SUB\\AB.TXT", "C:\\TALVEN\\SUB", TV_ERROR_ACCESS_DENIED, nullptr},
      {"C:\\TALVEN\\SUB\\AB.TXT", "C:\\TALVEN\\AB.TXT", 0, "ab"},
      {"C:\\TALVEN\\SUB\\AB.TXT", "C:\\TALVEN\\SUBAB.TXT", TV_ERROR_FILE_NOT_FOUND, nullptr},
      {"C:\\TALVEN\\AB.TXT", "C:\\TALVEN\\SUB\\AB.TXT", 0, "sub"},
      {"C:\\TALVEN\\AB.TXT", "D:\\TALVEN\\AB.TXT", 0, "d"},
      {"D:\\TALVEN\\AB.TXT", "C:\\TALVEN\\AB.TXT", 0, "ab"},
      {"C:\\TALVEN\\AB.TXT", "C:\\talven\\ab.txt", 0, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.then);
    talven::CloseKeptReads();
    TvResult rc = 1;
    ReadByPath(c.first, rc);
    ASSERT_EQ(rc, 0u);
    std::string bytes = ReadByPath(c.then, rc);
    EXPECT_EQ(rc, c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
  talven::CloseKeptReads();
}

// Paths of many names, around the number that a read takes without building a string for
// each (16): each is read twice (the second time from the kept descriptor where the first
// kept one), and both reads give what the resolution alone says of the path.
TEST_F(Files, PathsOfManyNamesReadAsTheirResolutionSays) {
  // F1<separator>F2<separator>...F<count>
  auto chain = [](int count, const std::string& separator) {
    std::string path = "F1";
    for (int i = 2; i <= count; ++i)
      path += separator + "F" + std::to_string(i);
    return path;
  };
  for (int depth : {15, 16, 17, 20})
    m_.Write("drives/C/" + chain(depth, "/") + "/N.TXT", std::to_string(depth));
  m_.Write("drives/D/WORK/" + chain(16, "/") + "/N.TXT", "d16");
  std::string lower = chain(17, "\\");
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string up18;
  for (int i = 0; i < 18; ++i)
    up18 += "\\..";
  struct Case {
    std::string path;
    TvResult rc;
    const char* bytes;  // when rc is 0
  };
  const Case cases[] = {
      {"C:\\" + chain(15, "\\") + "\\N.TXT", 0, "15"},  // 16 names
      {"C:\\" + chain(16, "\\") + "\\N.TXT", 0, "16"},  // 17
      {"C:\\" + chain(20, "\\") + "\\N.TXT", 0, "20"},  // 21
      {"c:\\" + lower + "\\n.txt", 0, "17"},            // 18, in another case: the walk
      {"C:\\" + chain(20, "\\") + "\\..\\..\\..\\..\\N.TXT", 0, "16"},
      {"D:" + chain(16, "\\") + "\\N.TXT", 0, "d16"},  // 17 after the current directory
      {"C:\\" + chain(17, "\\") + up18, TV_ERROR_PATH_NOT_FOUND, nullptr},  // above the root
      {"C:\\" + chain(20, "\\") + "\\ABSENT.TXT", TV_ERROR_FILE_NOT_FOUND, nullptr},
      {"C:\\" + chain(17, "\\") + "\\NUL", TV_ERROR_INVALID_NAME, nullptr},
  };
  talven::DosPathResolver resolver(talven::CurrentMachine());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    talven::HostPath resolved;
    TvResult walked = resolver.Resolve(c.path, talven::PathUse::Existing, resolved);
    EXPECT_EQ(walked, c.rc);
    for (int read = 0; read < 2; ++read) {
      SCOPED_TRACE(read);
      TvResult rc = 1;
      std::string bytes = ReadByPath(c.path.c_str(), rc);
      EXPECT_EQ(rc, c.rc);
      if (c.rc == 0 && walked == 0) {
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(bytes, m_.Read(fs::path(resolved.host).lexically_relative(m_.Dir()).string()));
      }
    }
  }
  talven::CloseKeptReads();
}

// Of a file read and closed again and again one descriptor stays open, taken again by each
// read; a few files' are kept at most, and removing a file through the services lets every
// kept one go, so that no removed file keeps its space.
TEST_F(Files, ClosedReadsKeepAFewDescriptorsUntilAFileIsRemoved) {
  talven::CloseKeptReads();
  const fs::path file = m_.Path("drives/C/TALVEN/SVGADATA.PMI");
  m_.Write("drives/C/TALVEN/SVGADATA.PMI", "data");
  TvResult rc = 1;
  for (int read = 0; read < 3; ++read) {
    EXPECT_EQ(ReadByPath("C:\\TALVEN\\SVGADATA.PMI", rc), "data");
    EXPECT_EQ(DescriptorsOn(file), 1);
  }
  const char* others[] = {"C:\\A.TXT", "C:\\B.TXT", "C:\\C.TXT", "C:\\D.TXT", "C:\\E.TXT"};
  int kept = 0;
  for (const char* other : others) {
    std::string name = std::string(other).substr(3);
    m_.Write("drives/C/" + name, name);
    EXPECT_EQ(ReadByPath(other, rc), name);
  }
  for (const char* other : others)
    kept += DescriptorsOn(m_.Path("drives/C/" + std::string(other).substr(3)));
  kept += DescriptorsOn(file);
  EXPECT_GE(kept, 1);
  EXPECT_LE(kept, 4);

  EXPECT_EQ(ReadByPath("C:\\TALVEN\\SVGADATA.PMI", rc), "data");
  ASSERT_EQ(DeleteFile("C:\\TALVEN\\SVGADATA.PMI"), 0u);
  EXPECT_EQ(DescriptorsOn(file), 0);
  EXPECT_FALSE(fs::exists(file));
  for (const char* other : others)
    EXPECT_EQ(DescriptorsOn(m_.Path("drives/C/" + std::string(other).substr(3))), 0) << other;
}

// Each handle reads from its own position, also when two are open on one file at once and
// when the file's kept descriptor stands at its end.
TEST_F(Files, EveryHandleReadsFromItsOwnPosition) {
  m_.Write("drives/C/DATA.TXT", "0123456789");
  TvFile first = 0;
  TvFile second = 0;
  char bytes[16] = {};
  uint32_t actual = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(OpenFile("C:\\DATA.TXT", TV_OPEN_READ_EXISTING, &first), 0u);
    ASSERT_EQ(ReadFile(first, bytes, 4, &actual), 0u);
    EXPECT_EQ(std::string(bytes, actual), "0123");
    ASSERT_EQ(OpenFile("C:\\DATA.TXT", TV_OPEN_READ_EXISTING, &second), 0u);
    ASSERT_EQ(ReadFile(second, bytes, 3, &actual), 0u);
    EXPECT_EQ(std::string(bytes, actual), "012");
    ASSERT_EQ(ReadFile(first, bytes, sizeof bytes, &actual), 0u);
    EXPECT_EQ(std::string(bytes, actual), "456789");
    ASSERT_EQ(ReadFile(first, bytes, sizeof bytes, &actual), 0u);
    EXPECT_EQ(actual, 0u);
    EXPECT_EQ(CloseFile(first), 0u);
    ASSERT_EQ(ReadFile(second, bytes, sizeof bytes, &actual), 0u);
    EXPECT_EQ(std::string(bytes, actual), "3456789");
    EXPECT_EQ(CloseFile(second), 0u);
  }
}

TEST_F(Files, CopyReplacesTheTargetAndDeleteRemovesIt) {
  m_.Write("drives/C/CONFIG.SYS", "DEVICE=X\r\n");
  m_.Write("drives/C/TALVEN/CONFIG.DSP", "a much longer earlier copy\r\n");
  ASSERT_EQ(CopyFile("C:\\config.sys", "C:\\TALVEN\\CONFIG.DSP"), 0u);
  EXPECT_EQ(m_.Read("drives/C/TALVEN/CONFIG.DSP"), "DEVICE=X\r\n");
  ASSERT_EQ(CopyFile("C:\\CONFIG.SYS", "D:\\new.sys"), 0u);
  EXPECT_EQ(m_.Read("drives/D/NEW.SYS"), "DEVICE=X\r\n");
  // Onto itself: the file stays as it is.
  EXPECT_EQ(CopyFile("C:\\CONFIG.SYS", "c:\\Config.Sys"), 0u);
  EXPECT_EQ(m_.Read("drives/C/CONFIG.SYS"), "DEVICE=X\r\n");
  EXPECT_EQ(CopyFile("C:\\ABSENT", "C:\\X"), TV_ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(fs::exists(m_.Path("drives/C/X")));

  EXPECT_EQ(DeleteFile("C:\\TALVEN\\config.dsp"), 0u);
  EXPECT_FALSE(fs::exists(m_.Path("drives/C/TALVEN/CONFIG.DSP")));
  EXPECT_EQ(DeleteFile("C:\\TALVEN\\CONFIG.DSP"), TV_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DeleteFile("C:\\TALVEN"), TV_ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::is_directory(m_.Path("drives/C/TALVEN")));
}

TEST_F(Files, MoveRenamesWithinADriveAndReplacesTheTarget) {
  m_.Write("drives/C/TALVEN/SVGADATA.PMI", "new modes\r\n");
  m_.Write("drives/C/TALVEN/SVGADATA.OLD", "earlier modes\r\n");
  // The kept copy back over the new file: one name, the old bytes.
  ASSERT_EQ(MoveFile("C:\\TALVEN\\svgadata.old", "C:\\TALVEN\\SVGADATA.PMI"), 0u);
  EXPECT_EQ(m_.Read("drives/C/TALVEN/SVGADATA.PMI"), "earlier modes\r\n");
  EXPECT_FALSE(fs::exists(m_.Path("drives/C/TALVEN/SVGADATA.OLD")));
  // To a name that is free, in another folder of the drive.
  ASSERT_EQ(MoveFile("C:\\TALVEN\\SVGADATA.PMI", "C:\\KEPT.PMI"), 0u);
  EXPECT_EQ(m_.Read("drives/C/KEPT.PMI"), "earlier modes\r\n");
  EXPECT_FALSE(fs::exists(m_.Path("drives/C/TALVEN/SVGADATA.PMI")));

  EXPECT_EQ(MoveFile("C:\\ABSENT", "C:\\X"), TV_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(MoveFile("C:\\KEPT.PMI", "C:\\NOFOLDER\\X"), TV_ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(MoveFile("C:\\TALVEN", "C:\\T2"), TV_ERROR_ACCESS_DENIED);
  EXPECT_EQ(MoveFile("C:\\KEPT.PMI", "C:\\TALVEN"), TV_ERROR_ACCESS_DENIED);
  // Not from one drive to another, although both are folders of one host file system.
  EXPECT_EQ(MoveFile("C:\\KEPT.PMI", "D:\\KEPT.PMI"), TV_ERROR_NOT_SAME_DEVICE);
  EXPECT_EQ(m_.Read("drives/C/KEPT.PMI"), "earlier modes\r\n");
  EXPECT_FALSE(fs::exists(m_.Path("drives/D/KEPT.PMI")));
  EXPECT_TRUE(fs::is_directory(m_.Path("drives/C/TALVEN")));
}

TEST_F(Files, BootDriveAndCurrentDirectories) {
  uint32_t drive = 0;
  ASSERT_EQ(QueryBootDrive(&drive), 0u);
  EXPECT_EQ(drive, 3u);
  char buffer[260];
  ASSERT_EQ(QueryCurrentDir(4, buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "WORK");
  ASSERT_EQ(QueryCurrentDir(3, buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "");
  ASSERT_EQ(QueryCurrentDir(0, buffer, sizeof buffer), 0u);  // the current drive, C:
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(QueryCurrentDir(2, buffer, sizeof buffer), TV_ERROR_INVALID_DRIVE);
  EXPECT_EQ(QueryCurrentDir(27, buffer, sizeof buffer), TV_ERROR_INVALID_DRIVE);
  EXPECT_EQ(QueryCurrentDir(4, buffer, 4), TV_ERROR_BUFFER_OVERFLOW);  // "WORK" and its zero
  ASSERT_EQ(SetHardErrorPopups(TV_HARDERROR_OFF), 0u);
  EXPECT_EQ(QueryCurrentDir(1, buffer, sizeof buffer), TV_ERROR_NOT_READY);
  ASSERT_EQ(SetHardErrorPopups(TV_HARDERROR_ON), 0u);

  TestMachine bootD = StandardMachine(StandardWith("boot_drive = \"C\"", "boot_drive = \"D\""));
  Select(bootD);
  ASSERT_EQ(QueryBootDrive(&drive), 0u);
  EXPECT_EQ(drive, 4u);
  // Without a drive a path is on the boot drive, in its current directory.
  bootD.Write("drives/D/WORK/HERE.TXT", "x");
  EXPECT_EQ(QueryPathInfo("HERE.TXT"), 0u);
  EXPECT_EQ(QueryPathInfo("\\WORK\\HERE.TXT"), 0u);
  EXPECT_EQ(QueryPathInfo("\\HERE.TXT"), TV_ERROR_FILE_NOT_FOUND);
}

// Records the hard-error boxes the system asks for.
class BoxRecorder : public talven::SystemEvents {
 public:
  void HardErrorBox(char drive) override { drives.push_back(drive); }
  void SessionStarted(const std::string&, const std::string&, unsigned, uint32_t) override {}
  std::vector<char> drives;
};

TEST_F(Files, NoMediumDriveShowsTheHardErrorBoxOnlyWhilePopupsAreOn) {
  BoxRecorder boxes;
  talven::SetSystemEventsForTests(&boxes);
  EXPECT_EQ(QueryPathInfo("A:\\KELMARIS.DLL"), TV_ERROR_NOT_READY);
  EXPECT_EQ(boxes.drives, std::vector<char>{'A'});
  ASSERT_EQ(SetHardErrorPopups(TV_HARDERROR_OFF), 0u);
  EXPECT_EQ(QueryPathInfo("a:\\KELMARIS.DLL"), TV_ERROR_NOT_READY);
  TvFile file = 0;
  EXPECT_EQ(OpenFile("A:\\X", TV_OPEN_CREATE_REPLACE, &file), TV_ERROR_NOT_READY);
  EXPECT_EQ(boxes.drives.size(), 1u);
  ASSERT_EQ(SetHardErrorPopups(TV_HARDERROR_ON), 0u);
  EXPECT_EQ(OpenFile("A:\\X", TV_OPEN_READ_EXISTING, &file), TV_ERROR_NOT_READY);
  EXPECT_EQ(boxes.drives, (std::vector<char>{'A', 'A'}));
  EXPECT_EQ(SetHardErrorPopups(2), TV_ERROR_INVALID_PARAMETER);
  // A drive that does not exist is no hard error.
  EXPECT_EQ(QueryPathInfo("B:\\X"), TV_ERROR_INVALID_DRIVE);
  EXPECT_EQ(boxes.drives.size(), 2u);
  talven::SetSystemEventsForTests(nullptr);
}

struct SearchCase {
  const char* name;
  const char* path;  // the machine's PATH
  const char* file;
  uint32_t bufferLength;
  TvResult rc;
  const char* found;
};

// The drives for the searches: C:\TALVEN\SVGA.EXE, D:\TOOLS\SVGA.EXE and D:\TOOLS\ONLY.EXE,
// C:\ROOT.EXE in C's current directory (the root), D:\WORK\CWD.EXE in D's, and a
// directory D:\TOOLS\SUB.
const SearchCase kSearches[] = {
    {"FirstDirectoryWins", "C:\\TALVEN;D:\\TOOLS", "SVGA.EXE", 260, 0, "C:\\TALVEN\\SVGA.EXE"},
    {"OrderOfPathDecides", "D:\\TOOLS;C:\\TALVEN", "SVGA.EXE", 260, 0, "D:\\TOOLS\\SVGA.EXE"},
    {"LaterDirectory", "C:\\TALVEN;D:\\TOOLS", "ONLY.EXE", 260, 0, "D:\\TOOLS\\ONLY.EXE"},
    {"NameWithoutRegardToCase", "C:\\TALVEN", "svga.exe", 260, 0, "C:\\TALVEN\\svga.exe"},
    {"DirectoryAsPathWritesIt", "c:\\talven\\", "SVGA.EXE", 260, 0, "c:\\talven\\SVGA.EXE"},
    {"EmptyAndBlankEntriesSkipped", ";; ;C:\\TALVEN", "SVGA.EXE", 260, 0, "C:\\TALVEN\\SVGA.EXE"},
    {"NoMediumDriveSkipped", "A:\\;C:\\TALVEN", "SVGA.EXE", 260, 0, "C:\\TALVEN\\SVGA.EXE"},
    {"MissingDirectorySkipped", "C:\\NONE;Q:\\X;D:\\TOOLS", "ONLY.EXE", 260, 0,
     "D:\\TOOLS\\ONLY.EXE"},
    {"DriveWithoutDirectoryIsItsCurrentOne", "D:", "CWD.EXE", 260, 0, "D:CWD.EXE"},
    {"CurrentDirectoryNotSearched", "C:\\TALVEN;D:\\TOOLS", "ROOT.EXE", 260,
     TV_ERROR_FILE_NOT_FOUND, nullptr},
    {"CurrentDirectoryOfOtherDriveNotSearched", "C:\\TALVEN", "CWD.EXE", 260,
     TV_ERROR_FILE_NOT_FOUND, nullptr},
    {"DirectoryIsNoMatch", "D:\\TOOLS", "SUB", 260, TV_ERROR_FILE_NOT_FOUND, nullptr},
    {"EmptyPath", "", "SVGA.EXE", 260, TV_ERROR_FILE_NOT_FOUND, nullptr},
    {"ExactFit", "C:\\TALVEN", "SVGA.EXE", 19, 0, "C:\\TALVEN\\SVGA.EXE"},
    {"BufferTooSmall", "C:\\TALVEN", "SVGA.EXE", 18, TV_ERROR_BUFFER_OVERFLOW, nullptr},
    {"NameWithDrive", "C:\\TALVEN", "C:SVGA.EXE", 260, TV_ERROR_INVALID_NAME, nullptr},
    {"NameFromRoot", "C:\\TALVEN", "\\TALVEN\\SVGA.EXE", 260, TV_ERROR_INVALID_NAME, nullptr},
    {"WildcardName", "C:\\TALVEN", "SVGA.*", 260, TV_ERROR_FILE_NOT_FOUND, nullptr},
    // What DOS programs do not see under that name is not found there: DOSBox shows such
    // entries under made-up short names, and the DOS session could not run the result.
    {"LongDirectoryNameSkipped", "C:\\TALVENTOOLS;D:\\TOOLS", "SVGA.EXE", 260, 0,
     "D:\\TOOLS\\SVGA.EXE"},
    {"DirectoryWithBlankSkipped", "C:\\MY TOOLS;D:\\TOOLS", "SVGA.EXE", 260, 0,
     "D:\\TOOLS\\SVGA.EXE"},
    {"DirectoryWithTwoDotsSkipped", "C:\\A.B.C;D:\\TOOLS", "SVGA.EXE", 260, 0,
     "D:\\TOOLS\\SVGA.EXE"},
    {"LongExtensionSkipped", "C:\\TOOL.KITS;D:\\TOOLS", "SVGA.EXE", 260, 0, "D:\\TOOLS\\SVGA.EXE"},
    {"ShortNameWithMarksFound", "C:\\V_1-2~3.$#!;D:\\TOOLS", "SVGA.EXE", 260, 0,
     "C:\\V_1-2~3.$#!\\SVGA.EXE"},
    {"LongFileNameNotFound", "C:\\TALVEN", "SVGADRIVER.EXE", 260, TV_ERROR_FILE_NOT_FOUND, nullptr},
    {"DotAndDotDotAreNoNames", "D:\\TOOLS\\SUB\\..\\.", "ONLY.EXE", 260, 0,
     "D:\\TOOLS\\SUB\\..\\.\\ONLY.EXE"},
};

class SearchPathCases : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchPathCases, Search) {
  const SearchCase& c = GetParam();
  TestMachine m =
      StandardMachine(StandardWith("'C:\\TALVEN;D:\\TOOLS'", std::string("'") + c.path + "'"));
  m.Write("drives/C/TALVEN/SVGA.EXE", "x");
  m.Write("drives/D/TOOLS/SVGA.EXE", "x");
  m.Write("drives/D/TOOLS/ONLY.EXE", "x");
  m.Write("drives/C/ROOT.EXE", "x");
  m.Write("drives/D/WORK/CWD.EXE", "x");
  m.MakeDir("drives/D/TOOLS/SUB");
  for (const char* dir : {"TALVENTOOLS", "MY TOOLS", "A.B.C", "TOOL.KITS", "V_1-2~3.$#!"})
    m.Write(std::string("drives/C/") + dir + "/SVGA.EXE", "x");
  m.Write("drives/C/TALVEN/SVGADRIVER.EXE", "x");
  Select(m);
  ASSERT_EQ(SetHardErrorPopups(TV_HARDERROR_OFF), 0u);
  std::vector<char> buffer(c.bufferLength, '#');
  EXPECT_EQ(SearchPath("PATH", c.file, buffer.data(), c.bufferLength), c.rc);
  if (c.found) {
    EXPECT_STREQ(buffer.data(), c.found);
  }
  ASSERT_EQ(SetHardErrorPopups(TV_HARDERROR_ON), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchPathCases, ::testing::ValuesIn(kSearches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Files, SearchPathKnowsOnlyThePathVariable) {
  m_.Write("drives/C/TALVEN/SVGA.EXE", "x");
  char buffer[260];
  EXPECT_EQ(SearchPath("path", "SVGA.EXE", buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "C:\\TALVEN\\SVGA.EXE");
  EXPECT_EQ(SearchPath("LIBPATH", "SVGA.EXE", buffer, sizeof buffer), TV_ERROR_ENVVAR_NOT_FOUND);
}

TEST_F(Files, BlockSizeIsTheHeapBlocksUsableSize) {
  char* block = static_cast<char*>(std::malloc(37));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0, 37);
  uint32_t size = 0;
  ASSERT_EQ(QueryBlockSize(block, &size), 0u);
  EXPECT_GE(size, 37u);
  EXPECT_EQ(size, ::malloc_usable_size(block));
  std::free(block);
  ASSERT_EQ(QueryBlockSize(nullptr, &size), 0u);
  EXPECT_EQ(size, 0u);
}

// Files of 2 GiB and more (sparse, so they take no room) open in every build, the 32-bit
// one too; the size is told while it fits 32 bits, and refused (111) rather than cut
// beyond.
TEST_F(Files, LargeFilesOpenAndTellTheirSize) {
  struct Case {
    const char* name;
    uint64_t size;
    TvResult sizeResult;
  };
  const Case cases[] = {
      {"TWOGIB.DAT", 0x80000000ull, TV_NO_ERROR},
      {"FOURGIB.DAT", 0xFFFFFFFFull, TV_NO_ERROR},
      {"HUGE.DAT", 0x100000001ull, TV_ERROR_BUFFER_OVERFLOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_.Write(std::string("drives/C/") + c.name, "MZ");
    fs::resize_file(m_.Path(std::string("drives/C/") + c.name), c.size);
    TvFile file = 0;
    ASSERT_EQ(OpenFile((std::string("C:\\") + c.name).c_str(), TV_OPEN_READ_EXISTING, &file), 0u);
    uint32_t size = 0;
    EXPECT_EQ(QueryFileSize(file, &size), c.sizeResult);
    if (c.sizeResult == TV_NO_ERROR) {
      EXPECT_EQ(size, c.size);
    }
    char head[2] = {};
    uint32_t actual = 0;
    EXPECT_EQ(ReadFile(file, head, sizeof head, &actual), 0u);
    EXPECT_EQ(std::string(head, actual), "MZ");
    EXPECT_EQ(CloseFile(file), 0u);
  }
}

}  // namespace
}  // namespace system_test
