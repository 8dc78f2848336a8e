#pragma once
// What stands behind the name of an input file, and the opening of input files. Every reader
// opens regular files only: a FIFO would block a read for ever, a device such as /dev/zero never
// ends, and a directory is no input; none of them is reported as a missing file.
//
// The kind is decided on the opened descriptor, not on the name alone: the name is opened
// without blocking (the open of a FIFO that no one writes would otherwise wait for a writer),
// and anything but a regular file is closed again at once. A name that is replaced by a FIFO or
// a device between an earlier check and the open therefore cannot make a reader block either.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace quorvin {

enum class input_kind {
  missing,      // nothing under that name (or a name holding a NUL byte)
  regular,      // a regular file, or a link to one
  not_regular,  // a directory, FIFO, socket or device
};

// The kind of the file named `name` (trailing blanks removed).
input_kind input_file_kind(std::string_view name);

// The readers' message for a name that exists but is not a regular file:
// " ERROR: <name> is not a regular file\n".
std::string not_regular_file_text(std::string_view name);

// True when the names `a` and `b` name one file: equal once made normal (or absolute and normal),
// or one file on disk when both exist. The name-conflict checks of the runs use it.
bool same_file(const std::string& a, const std::string& b);

// How open_regular ended.
enum class open_outcome {
  opened,       // a regular file, open
  failed,       // the name could not be opened (`error` tells why)
  not_regular,  // the name opened on a directory, FIFO, socket or device (closed again)
  no_status,    // the opened file's status could not be read (closed again)
};

// A file opened by open_regular: its descriptor (close-on-exec, blocking reads and writes) and
// status when opened.
struct regular_file {
  open_outcome outcome = open_outcome::failed;
  int fd = -1;
  int error = 0;  // errno of the failed open
  std::uint64_t size = 0, device = 0, inode = 0;
  std::uint64_t links = 0;  // names of the file (hard links)
};

// Opens the regular file `name` with `flags` (O_RDONLY, O_RDWR | O_APPEND, ...; a file created
// with O_CREAT gets the permissions of a plain file, 0666 less the umask): without blocking (a
// FIFO that no one writes would make the open wait), anything but a regular file closed again at
// once, then the descriptor set back to blocking. With `follow` false a link under the name is not
// followed (the open fails with ELOOP).
regular_file open_regular(const std::string& name, int flags, bool follow);

// An input file opened for reading (the name as given, trailing blanks removed). kind() tells
// what stood behind the name; only a regular file stays open. A file that exists but cannot be
// opened (no permission) is regular and not open.
class input_file {
 public:
  input_file() = default;
  explicit input_file(std::string_view name) { open(name); }
  ~input_file();
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;

  // Opens `name` (closing what was open before) and returns its kind.
  input_kind open(std::string_view name);
  input_kind kind() const { return kind_; }
  bool is_open() const { return fd_ >= 0; }
  // Size in bytes when opened.
  std::uint64_t size() const { return size_; }

  // Reads everything from the current position into `out`; false on a read error. A file larger
  // than `max_bytes` is not read (false, `out` empty): side inputs of a few kilobytes are then
  // never loaded whole when the name holds gigabytes.
  bool read_all(std::string& out, std::uint64_t max_bytes = UINT64_MAX);

  // Hands the descriptor over as a stdio stream for reading (the caller closes it); null when
  // nothing is open or the stream cannot be made.
  std::FILE* release_stream();

 private:
  void close();
  int fd_ = -1;
  input_kind kind_ = input_kind::missing;
  std::uint64_t size_ = 0;
};

// How the reading of a whole input file ended.
enum class read_status {
  ok,
  missing,      // no file of that name
  not_regular,  // a directory, FIFO, socket or device (not_regular_file_text is its message)
  unreadable,   // a regular file that cannot be opened or read
  too_large,    // a regular file larger than the limit given
};

// Reads the whole regular file `name` into `out` (see input_file::read_all for `max_bytes`).
read_status read_input_file(std::string_view name, std::string& out, std::uint64_t max_bytes = UINT64_MAX);

// The readers' message for a regular file that cannot be opened (no read permission):
// " ERROR: <name> cannot be opened\n".
std::string cannot_open_file_text(std::string_view name);

// Output files. An output is never written through whatever stands under its name: a link is
// replaced (the link itself removed, never the file it points at), and a directory, FIFO, socket
// or device is refused (not_regular_file_text), so that no run blocks on a FIFO or writes into a
// device or into a file of another folder.

// What stands under the name `name` of an output, the name itself looked at (a link is not
// followed).
enum class output_kind {
  absent,     // nothing under that name (or a folder of the name that cannot be searched)
  regular,    // a regular file
  link,       // a symbolic link, whatever it points at
  directory,  // a directory
  special,    // a FIFO, socket or device
};
output_kind output_file_kind(const std::string& name);

// True when a file can be put under the output name `name` in place of what stands there: the
// folder of the name (the part before its last '/', the working directory when it has none) can
// be written and searched, and an entry under the name can be removed from it (in a folder with
// the sticky bit, as /tmp has, only by the entry's owner, the folder's owner or root). A read-only
// folder or file system, or another user's file in /tmp, makes it false.
bool can_replace(const std::string& name);

// Creates `name` as a new empty file, open with `flags` (O_WRONLY, or O_RDWR | O_APPEND ...),
// and returns its descriptor (close-on-exec): a regular file or a link under the name is removed
// first, then the file is created with O_CREAT | O_EXCL | O_NOFOLLOW, so that nothing put under
// the name meanwhile is opened either. -1 when it cannot be created, and when a directory, FIFO,
// socket or device stands under the name (left as it is).
int create_new_file(const std::string& name, int flags);

// Writes the whole of `text` to the descriptor `fd`; false on a write error.
bool write_to_descriptor(int fd, std::string_view text);

// Files that runs add lines to ("print_results", the notebook's LDM lines, the memory log). Each
// record goes to the end of the file with one write through a descriptor opened for appending, so
// that runs adding to one file at once never lose one another's lines (a file read, extended and
// renamed would keep the lines of the last run only).
//
// Opens `name` for appending (open_regular with O_WRONLY | O_APPEND, O_CREAT when `create`, and
// O_NOFOLLOW): a symbolic link under the name, or a file that has other names (a hard link),
// stands for no file and is replaced by a new one when `create` (the name removed, never the
// file it names elsewhere); a directory fails (EISDIR); a
// FIFO, socket or device is not_regular, never blocked on (a FIFO without a reader as well). A
// file that does not exist and is not to be created fails with ENOENT.
regular_file open_appending(const std::string& name, bool create);

// Adds `text` at the end of the file open for appending on `fd`: one write (more only when the
// system takes part of it). False with errno set when it cannot be written whole; what was
// written of it is removed again when the file still ends with it.
bool append_record(int fd, std::string_view text);

// Splits a text into lines without their line ends (a carriage return before a line end is
// dropped too); a text that does not end with a line end has its last line all the same.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    start = end + 1;
  }
}

// The next line of the stream `f` without its line end (nor a carriage return before it), cut
// to its first `keep` characters: the rest of a longer line is read and dropped, and `*cut` (when
// given) tells that it was. Only `keep` characters are ever held, however long the line. False at
// the end of the file.
bool read_line_capped(std::FILE* f, std::string& line, std::size_t keep, bool* cut = nullptr);

// Number of lines of a text as for_each_line counts them.
std::size_t count_lines(std::string_view text);

// Opens /dev/null (read and write) on each of the standard descriptors 0, 1 and 2 that is closed,
// so that no file the program opens later takes one of them: with the screen closed (">&-") the
// report would otherwise be opened as descriptor 1 and receive the screen lines. Called first in
// every program, before anything is opened; a system without /dev/null leaves them as they are.
void open_standard_descriptors();

}  // namespace quorvin
