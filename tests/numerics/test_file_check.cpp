// The opening of input files: regular files only, decided on the opened file (a FIFO without a
// writer never blocks the open), whole reads with a size limit, and lines cut to a length; the
// names of outputs and the opening of files that records are added to.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "numerics/file_check.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

TEST(InputFile, KindsOfNames) {
  test::scratch_dir dir;
  test::write_file("plain.txt", "one\ntwo\n");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  std::filesystem::create_directory("folder");
  std::filesystem::create_symlink("plain.txt", "link.txt");
  struct kind_case {
    std::string name;
    input_kind kind;
    read_status status;
  };
  const kind_case cases[] = {
      {"plain.txt", input_kind::regular, read_status::ok},
      {"plain.txt  ", input_kind::regular, read_status::ok},  // trailing blanks are no part of a name
      {"link.txt", input_kind::regular, read_status::ok},
      {"pipe", input_kind::not_regular, read_status::not_regular},
      {"folder", input_kind::not_regular, read_status::not_regular},
      {"/dev/zero", input_kind::not_regular, read_status::not_regular},
      {"nothing.txt", input_kind::missing, read_status::missing},
      {"", input_kind::missing, read_status::missing},
      {std::string("plain.txt\0x", 11), input_kind::missing, read_status::missing},
  };
  for (const kind_case& c : cases) {
    SCOPED_TRACE(c.name);
    const input_file f(c.name);
    EXPECT_EQ(f.kind(), c.kind);
    EXPECT_EQ(f.is_open(), c.kind == input_kind::regular);
    std::string text = "old";
    EXPECT_EQ(read_input_file(c.name, text), c.status);
    EXPECT_EQ(text, c.status == read_status::ok ? "one\ntwo\n" : "");
  }
  EXPECT_EQ(not_regular_file_text("pipe  "), " ERROR: pipe is not a regular file\n");
}

TEST(InputFile, SizeLimitAndStreams) {
  test::scratch_dir dir;
  test::write_file("ten.txt", "0123456789");
  std::string text;
  EXPECT_EQ(read_input_file("ten.txt", text, 10), read_status::ok);
  EXPECT_EQ(text, "0123456789");
  EXPECT_EQ(read_input_file("ten.txt", text, 9), read_status::too_large);
  EXPECT_EQ(text, "");

  input_file f("ten.txt");
  EXPECT_EQ(f.size(), 10u);
  std::FILE* stream = f.release_stream();
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(f.is_open());
  char buf[16] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, stream), 10u);
  std::fclose(stream);
  EXPECT_EQ(input_file("missing").release_stream(), nullptr);
}

TEST(InputFile, LinesCutToTheirLength) {
  test::scratch_dir dir;
  test::write_file("lines.txt", "short\r\n" + std::string(10000, 'x') + "\nlast");
  input_file f("lines.txt");
  std::FILE* stream = f.release_stream();
  ASSERT_NE(stream, nullptr);
  std::string line;
  bool cut = true;
  ASSERT_TRUE(read_line_capped(stream, line, 100, &cut));
  EXPECT_EQ(line, "short");
  EXPECT_FALSE(cut);
  ASSERT_TRUE(read_line_capped(stream, line, 100, &cut));
  EXPECT_EQ(line, std::string(100, 'x'));
  EXPECT_TRUE(cut);
  ASSERT_TRUE(read_line_capped(stream, line, 100, &cut));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(cut);
  EXPECT_FALSE(read_line_capped(stream, line, 100, &cut));
  std::fclose(stream);

  EXPECT_EQ(count_lines(""), 0u);
  EXPECT_EQ(count_lines("a\nb"), 2u);
  EXPECT_EQ(count_lines("a\nb\n"), 2u);
  std::vector<std::string> lines;
  for_each_line("a\r\n\nb", [&lines](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "b"}));
}

// Names of outputs are looked at themselves (a link is not followed); a new file is created only
// in the place of a regular file or a link (the link removed, never its target), and a file that
// is only added to (not created) is opened only when a regular file stands under the name.
TEST(OutputNames, KindsAndNewFiles) {
  test::scratch_dir dir;
  test::write_file("plain.txt", "one\n");
  test::write_file("target.txt", "target\n");
  std::filesystem::create_symlink("target.txt", "link.txt");
  std::filesystem::create_symlink("nowhere.txt", "dangling.txt");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  std::filesystem::create_directory("folder");
  struct output_case {
    std::string name;
    output_kind kind;
    open_outcome added;  // open_appending of the name, nothing created
    int error;           // its error when it failed
    bool created;        // create_new_file succeeds
  };
  const output_case cases[] = {
      {"plain.txt", output_kind::regular, open_outcome::opened, 0, true},
      {"link.txt", output_kind::link, open_outcome::failed, ENOENT, true},
      {"dangling.txt", output_kind::link, open_outcome::failed, ENOENT, true},
      {"absent.txt", output_kind::absent, open_outcome::failed, ENOENT, true},
      {"pipe", output_kind::special, open_outcome::not_regular, 0, false},
      {"/dev/null", output_kind::special, open_outcome::not_regular, 0, false},
      {"folder", output_kind::directory, open_outcome::failed, EISDIR, false},
  };
  for (const output_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(output_file_kind(c.name), c.kind);
    const regular_file added = open_appending(c.name, false);
    EXPECT_EQ(added.outcome, c.added);
    if (added.outcome == open_outcome::failed) {
      EXPECT_EQ(added.error, c.error);
    }
    if (added.fd >= 0) ::close(added.fd);
    EXPECT_EQ(output_file_kind(c.name), c.kind);  // nothing removed or created
    if (c.name == "/dev/null") continue;  // never removed, not even tried below
    const int fd = create_new_file(c.name, O_WRONLY);
    EXPECT_EQ(fd >= 0, c.created);
    if (fd < 0) continue;
    EXPECT_TRUE(write_to_descriptor(fd, "new\n"));
    ::close(fd);
    EXPECT_EQ(output_file_kind(c.name), output_kind::regular);
    EXPECT_EQ(test::read_file(c.name), "new\n");
  }
  EXPECT_EQ(test::read_file("target.txt"), "target\n");
  EXPECT_FALSE(std::filesystem::exists("nowhere.txt"));
  EXPECT_TRUE(std::filesystem::is_fifo("pipe"));
  EXPECT_TRUE(std::filesystem::is_directory("folder"));
}

// A regular file is opened and left blocking; a link is followed only when asked; a FIFO without
// a writer, a directory or a device is closed again without blocking.
TEST(OpenRegular, RegularFilesOnly) {
  test::scratch_dir dir;
  test::write_file("plain.txt", "one\n");
  std::filesystem::create_symlink("plain.txt", "link.txt");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  std::filesystem::create_directory("folder");
  const regular_file plain = open_regular("plain.txt", O_RDONLY, false);
  ASSERT_EQ(plain.outcome, open_outcome::opened);
  EXPECT_EQ(plain.size, 4u);
  EXPECT_EQ(::fcntl(plain.fd, F_GETFL) & O_NONBLOCK, 0);
  struct stat st {};
  ASSERT_EQ(::stat("plain.txt", &st), 0);
  EXPECT_EQ(plain.device, static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(plain.inode, static_cast<std::uint64_t>(st.st_ino));
  ::close(plain.fd);

  const regular_file followed = open_regular("link.txt", O_RDONLY, true);
  EXPECT_EQ(followed.outcome, open_outcome::opened);
  if (followed.fd >= 0) ::close(followed.fd);
  const regular_file link = open_regular("link.txt", O_RDONLY, false);
  EXPECT_EQ(link.outcome, open_outcome::failed);
  EXPECT_EQ(link.error, ELOOP);
  EXPECT_EQ(open_regular("absent.txt", O_RDONLY, true).error, ENOENT);
  for (const char* name : {"pipe", "folder", "/dev/null"}) {
    SCOPED_TRACE(name);
    const regular_file f = open_regular(name, O_RDONLY, false);
    EXPECT_EQ(f.outcome, open_outcome::not_regular);
    EXPECT_EQ(f.fd, -1);
  }
}

// A file opened to be added to: created when missing, a link under the name (symbolic or hard)
// replaced by a new file (its target, or the name a dangling link points at, untouched), a FIFO
// refused without blocking whether or not it has a reader, a directory failing; records go to
// the end whole.
TEST(OpenAppending, RecordsGoToTheEndOfARegularFile) {
  test::scratch_dir dir;
  test::write_file("target.txt", "target\n");
  std::filesystem::create_symlink("target.txt", "link.txt");
  test::write_file("named_twice.txt", "elsewhere\n");
  std::filesystem::create_hard_link("named_twice.txt", "hard.txt");
  std::filesystem::create_symlink("nowhere.txt", "dangling.txt");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  ASSERT_EQ(::mkfifo("read_pipe", 0600), 0);
  const int reader = ::open("read_pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::filesystem::create_directory("folder");
  test::write_file("plain.txt", "one\n");
  struct append_case {
    std::string name;
    open_outcome outcome;
    std::string text;  // the file's text after two records
  };
  const append_case cases[] = {
      {"plain.txt", open_outcome::opened, "one\ntwo\nthree\n"},
      {"absent.txt", open_outcome::opened, "two\nthree\n"},
      {"link.txt", open_outcome::opened, "two\nthree\n"},
      {"dangling.txt", open_outcome::opened, "two\nthree\n"},
      {"hard.txt", open_outcome::opened, "two\nthree\n"},
      {"pipe", open_outcome::not_regular, ""},
      {"read_pipe", open_outcome::not_regular, ""},
      {"folder", open_outcome::failed, ""},
  };
  for (const append_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* record : {"two\n", "three\n"}) {
      const regular_file f = open_appending(c.name, true);
      EXPECT_EQ(f.outcome, c.outcome);
      if (f.outcome != open_outcome::opened) continue;
      EXPECT_TRUE(append_record(f.fd, record));
      ::close(f.fd);
    }
    if (c.outcome == open_outcome::opened) {
      EXPECT_EQ(output_file_kind(c.name), output_kind::regular);
      EXPECT_EQ(test::read_file(c.name), c.text);
    }
  }
  ::close(reader);
  EXPECT_EQ(test::read_file("target.txt"), "target\n");
  EXPECT_EQ(test::read_file("named_twice.txt"), "elsewhere\n");
  EXPECT_FALSE(std::filesystem::exists("nowhere.txt"));
  EXPECT_TRUE(std::filesystem::is_fifo("pipe"));
  EXPECT_TRUE(std::filesystem::is_directory("folder"));
}

}  // namespace
}  // namespace quorvin
