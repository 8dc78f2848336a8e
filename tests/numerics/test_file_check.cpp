// The opening of input files: regular files only, decided on the opened file (a FIFO without a
// writer never blocks the open), whole reads with a size limit, and lines cut to a length.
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
// in the place of a regular file or a link (the link removed, never its target), and the text read
// before more is added never comes through a link.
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
    read_status before;  // read_output_text of the name
    std::string text;    // its text
    bool created;        // create_new_file succeeds
  };
  const output_case cases[] = {
      {"plain.txt", output_kind::regular, read_status::ok, "one\n", true},
      {"link.txt", output_kind::link, read_status::missing, "", true},
      {"dangling.txt", output_kind::link, read_status::missing, "", true},
      {"absent.txt", output_kind::absent, read_status::missing, "", true},
      {"pipe", output_kind::special, read_status::not_regular, "", false},
      {"/dev/null", output_kind::special, read_status::not_regular, "", false},
      {"folder", output_kind::directory, read_status::not_regular, "", false},
  };
  for (const output_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(output_file_kind(c.name), c.kind);
    std::string text = "stale";
    EXPECT_EQ(read_output_text(c.name, text), c.before);
    EXPECT_EQ(text, c.text);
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

}  // namespace
}  // namespace quorvin
