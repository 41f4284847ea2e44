// The masking of a command line before it is echoed or shown: the line is
// walked as the command loop runs it, so the words the commands would take
// as secrets are the words hidden.
#include <cctype>

#include "vt_commands.h"
#include "vt_set_options.h"
#include "vt_text.h"

namespace {

// Reads the words of one command's text; the masked copy is written apart
// from the line the words are read from.
struct CommandWords {
  std::string_view text;
  size_t pos = 0;
  std::string *out;
  size_t offset;  // where text starts in *out

  bool next(std::string *word) { return VtReadWord(text, &pos, word, nullptr); }
  void skip(int count) {
    std::string word;
    for (int i = 0; i < count && next(&word); ++i) {
    }
  }
  void hideNext() {
    std::string word;
    size_t begin = 0;
    if (VtReadWord(text, &pos, &word, &begin)) {
      out->replace(offset + begin, pos - begin, pos - begin, '*');
    }
    VtWipe(&word);
  }
};

// SET's options left to right, each taking the words its row gives.  A word
// that selects no option is refused and the next word is read as an option,
// as the command reads it; after a refusal that ends the command the walk
// goes on all the same, which can only hide more.
void maskSet(CommandWords *w) {
  std::string word;
  while (w->next(&word)) {
    const VtSetOption *option = VtFindSetOption(VtUpperWord(word));
    switch (option == nullptr ? VT_SET_NO_VALUE : option->values) {
      case VT_SET_NO_VALUE:
        break;
      case VT_SET_ONE_VALUE:
        w->skip(1);
        break;
      case VT_SET_TWO_VALUES:
        w->skip(2);
        break;
      case VT_SET_CATEGORY_VALUE:
        if (w->next(&word) && word == ":") {
          w->skip(1);
        }
        break;
      case VT_SET_SECRET_VALUE:
        w->hideNext();
        break;
    }
  }
}

}  // namespace

std::string VtMaskSecrets(std::string_view line) {
  std::string out(line);
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (VtIsBlank(line[i]) || line[i] == ';')) {
      ++i;
    }
    size_t start = i;
    while (i < line.size() && !VtIsBlank(line[i]) && line[i] != ';') {
      ++i;
    }
    if (i == start) {
      break;
    }
    VtParseOutcome parsed = VtParseWord(line.substr(start, i - start), true);
    int code = parsed.kind == VtParseOutcome::CODE ? parsed.code : 0;
    size_t next = 0;
    size_t end = VtCommandTextEnd(code, line, i, &next);
    CommandWords w{line.substr(i, end - i), 0, &out, i};
    if (code == VT_CMD_IFERROR || code == VT_CMD_IFERR) {
      // The kept text is a line that the replay runs: it is walked as the
      // rest of this line.
      if (code == VT_CMD_IFERR) {
        w.skip(1);
      }
      i += w.pos;
      continue;
    }
    if (code == VT_CMD_SET) {
      maskSet(&w);
    } else if (code == VT_CMD_DEBUGVELL) {
      // The process id, then the token that lets a debugger attach.
      w.skip(1);
      w.hideNext();
    }
    i = next;
  }
  return out;
}
