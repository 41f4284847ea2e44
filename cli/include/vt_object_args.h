// Objects named on a command line: numbers, "@n" references, 'strings',
// #symbols, "**" (the last result), and names found through the symbol
// list, with "%" (instance of) and "/" (kind of) before a class.
#ifndef TW_VT_OBJECT_ARGS_H
#define TW_VT_OBJECT_ARGS_H

#include "twk_oop_type.h"

struct VtObjSpec {
  OopType object = OOP_ILLEGAL;
  int kind = 0;  // 0 an existing object, 1 instance of, 2 made while reading, 3 kind of
};

// Reads one specification from the command text (through
// VtParseObjectSpec).  None there: with required, "Parameter in command is
// missing."; else false and nothing read.
bool VtReadObjectSpec(bool required, VtObjSpec *out);

// The named value LastResult (held in the browsing context).
OopType &VtLastResult();
// Forgets LastResult and LastText without giving them up (their session is
// gone).
void VtForgetLastValues();

#endif
