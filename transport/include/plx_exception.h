// PlxException: how a failure travels inside the client libraries, from the
// place that detects it to the call frame of the export, which hands it to
// the library's error path (error record and error jump, or the caller's
// record).  It carries the error number and the text that follows the
// number's table text in the message.
#ifndef TW_PLX_EXCEPTION_H
#define TW_PLX_EXCEPTION_H

#include <cstdint>
#include <exception>

class PlxException : public std::exception {
 public:
  // text may be null; it is kept up to 1,024 characters.
  explicit PlxException(int32_t number, const char *text = nullptr) noexcept;
  // text, ", " and extra (when extra is given), within 1,024 characters.
  PlxException(int32_t number, const char *text, const char *extra) noexcept;

  int32_t number() const noexcept { return number_; }
  const char *text() const noexcept { return text_; }
  // The base class's answer: the number and text are read through the
  // accessors above, never through what().
  const char *what() const noexcept override { return "Unknown exception"; }

 private:
  int32_t number_;
  char text_[1025];  // fixed: raising must not allocate (one cause is lack of memory)
};

#endif
