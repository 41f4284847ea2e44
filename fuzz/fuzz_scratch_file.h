// A file that a fuzz target fills with each input, for the readers that
// take a file name.  Made once, exclusively, in the current directory (the
// fuzz script runs each target in a scratch folder of its own), and removed
// when the process exits.
#ifndef TW_FUZZ_FUZZ_SCRATCH_FILE_H
#define TW_FUZZ_FUZZ_SCRATCH_FILE_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_file {

class Scratch {
 public:
  explicit Scratch(const char *stem) {
    path_ = std::string(stem) + ".XXXXXX";
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) std::abort();
  }
  ~Scratch() {
    close(fd_);
    unlink(path_.c_str());
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  // Replaces the file's contents with the bytes; answers the path.
  const char *fill(const uint8_t *data, size_t size) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    return path_.c_str();
  }
  const char *path() const { return path_.c_str(); }
  int fd() const { return fd_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace fuzz_file

#endif
