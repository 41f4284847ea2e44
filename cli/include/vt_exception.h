// The one exception that unwinds a failed command to the command frame.
#ifndef TW_VT_EXCEPTION_H
#define TW_VT_EXCEPTION_H

#include <exception>

enum VtExceptionKind { VT_EXC_LIBRARY = 0, VT_EXC_COMMAND = 1, VT_EXC_INTERRUPT = 2 };

struct VtrException : std::exception {
  VtrException(int number, int kind) : number(number), kind(kind) {}
  const char *what() const noexcept override { return "VtrException"; }
  int number;
  int second = 0;
  int kind;
};

#endif
