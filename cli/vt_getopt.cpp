// A getopt-style scanner that keeps its state in a record (no globals), so
// that it can be driven from tests and fuzzers.
#include "vt_getopt.h"

#include <cstdio>
#include <cstring>

#include "host_env.h"

namespace {

// Text is always kept in state->messages; it also goes to stderr only when printMessages is set.
void message(VtOptionState *state, const std::string &text) {
  state->messages += text;
  if (state->printMessages) {
    std::fputs(text.c_str(), stderr);
  }
}

}  // namespace

int VtGetopt(VtOptionState *state, int argc, char **argv, const char *options) {
  // A leading '+' or POSIXLY_CORRECT stops the scan at the first non-option. Otherwise non-options
  // are skipped and their indices recorded in nonOptions, and argv is not reordered. A leading '-'
  // is only stripped.
  bool stopAtNonOption = options[0] == '+' || HostEnvIsSet("POSIXLY_CORRECT");
  if (options[0] == '+' || options[0] == '-') {
    ++options;
  }
  const char *prog = argc > 0 && argv[0] != nullptr ? argv[0] : "vantor";
  state->argument.clear();
  state->rejected = false;
  // nextChar 0 means a new word must be found. A lone "-" counts as a non-option; "--" ends the
  // scan and is consumed.
  while (state->nextChar == 0) {
    if (state->index >= argc) {
      return -1;
    }
    const char *word = argv[state->index];
    if (std::strcmp(word, "--") == 0) {
      state->dashDashSeen = true;
      ++state->index;
      return -1;
    }
    if (word[0] != '-' || word[1] == '\0') {
      if (stopAtNonOption) {
        return -1;
      }
      state->nonOptions.push_back(state->index);
      ++state->index;
      continue;
    }
    state->nextChar = 1;
  }
  const char *word = argv[state->index];
  // Clustered letters such as "-ab" give 'a' on this call and 'b' on the next; the word is left
  // once its last letter is taken.
  char letter = word[state->nextChar++];
  bool clusterEnds = word[state->nextChar] == '\0';
  // ':' is never an option letter, even though it appears in the specification.
  const char *spec = letter == ':' ? nullptr : std::strchr(options, letter);
  if (spec == nullptr) {
    if (clusterEnds) {
      state->nextChar = 0;
      ++state->index;
    }
    message(state, std::string("Error ") + prog + ": invalid option -" + letter + "\n");
    state->rejected = true;
    return '?';
  }
  if (spec[1] != ':') {
    if (clusterEnds) {
      state->nextChar = 0;
      ++state->index;
    }
    return letter;
  }
  bool optional = spec[2] == ':';
  if (!clusterEnds) {
    // An attached argument such as "-fname" yields "name" for both required and optional
    // arguments.
    state->argument = word + state->nextChar;
    state->nextChar = 0;
    ++state->index;
    return letter;
  }
  state->nextChar = 0;
  ++state->index;
  // The argument is the next word; lone "-" words are passed over.
  while (state->index < argc && std::strcmp(argv[state->index], "-") == 0) {
    ++state->index;
  }
  // An optional argument is taken from the next word only if that word does not start with '-'. A
  // required argument takes the next word whatever it starts with.
  if (state->index < argc && !(optional && argv[state->index][0] == '-')) {
    state->argument = argv[state->index++];
    return letter;
  }
  if (optional) {
    return letter;
  }
  message(state, std::string(prog) + "[Error]: option -" + letter + " requires an argument \n");
  state->rejected = true;
  return '?';
}

// Counts the non-options skipped so far plus every word from the current index on.
int VtGetoptRemaining(const VtOptionState &state, int argc) {
  int after = argc > state.index ? argc - state.index : 0;
  return static_cast<int>(state.nonOptions.size()) + after;
}
