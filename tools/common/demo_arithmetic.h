// The Smalltalk the demos' stand-in session processes can evaluate:
// "<integer> <op> <integer>", op one of + - *.
#ifndef TW_TOOLS_DEMO_ARITHMETIC_H
#define TW_TOOLS_DEMO_ARITHMETIC_H

#include <cstdint>
#include <cstdio>
#include <string>

// Evaluates the whole of `text` as "<integer> <op> <integer>"; false for
// anything else.
inline bool DemoEvaluate(const std::string &text, int64_t *value) {
  long long a = 0, b = 0;
  char op = 0;
  int used = 0;
  if (sscanf(text.c_str(), " %lld %c %lld %n", &a, &op, &b, &used) != 3 ||
      used != static_cast<int>(text.size())) {
    return false;
  }
  switch (op) {
    case '+':
      *value = a + b;
      return true;
    case '-':
      *value = a - b;
      return true;
    case '*':
      *value = a * b;
      return true;
    default:
      return false;
  }
}

#endif
