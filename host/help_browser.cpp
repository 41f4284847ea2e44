// The help-file browser.  The file is read whole into lines at the start; the
// dialogue then walks topics by line index.  Help text is data: it reaches
// the print callback as it stands and never passes through a format.
#include "host_help.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_errno_map.h"
#include "host_error.h"
#include "host_file.h"
#include "utl_string.h"

namespace {

constexpr int kAnswerSize = 200;  // the user's answer, terminator included
constexpr int kLineSize = 200;    // lines are read in pieces of at most 199 characters
constexpr size_t kPathMax = 39;   // topic path shown in prompts and headers
constexpr int kPageLines = 60;    // lines of text between two page breaks
constexpr int kPageRows = 60;     // rows of a subtopic listing between two page breaks
constexpr int kColumnWidth = 13;
constexpr int kColumnsPerRow = 6;

struct HelpLine {
  std::string text;  // without the line end
  int level = 0;     // > 0: a topic line of this level
  std::string name;  // topic name
};

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::vector<HelpLine> readHelpFile(FILE *f) {
  std::vector<HelpLine> lines;
  char buf[kLineSize];
  bool first = true;
  while (fgets(buf, sizeof buf, f) != nullptr) {
    HelpLine line;
    line.text = buf;
    if (!line.text.empty() && line.text.back() == '\n') line.text.pop_back();
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    const char *p = line.text.c_str();
    if (!first && isdigit(static_cast<unsigned char>(*p))) {
      int level = 0;
      while (isdigit(static_cast<unsigned char>(*p))) {
        if (level < 1000000) level = level * 10 + (*p - '0');
        ++p;
      }
      while (*p == ' ' || *p == '\t') ++p;
      line.level = level > 0 ? level : 1;
      line.name = p;
      while (!line.name.empty() && isBlank(line.name.back())) line.name.pop_back();
    }
    first = false;
    lines.push_back(std::move(line));
  }
  return lines;
}

class HelpBrowser {
 public:
  HelpBrowser(std::vector<HelpLine> lines, HostHelpPromptFn prompt, HostHelpPrintFn print)
      : lines_(std::move(lines)), prompt_(prompt), print_(print) {
    findSubtreeEnds();
  }

  void run(const char *topicWords) {
    UtlStrlcpy(answer_, topicWords != nullptr ? topicWords : "", sizeof answer_);
    pos_ = 0;
    // The top is the whole file: its text runs from the second line.
    browse(1, 0, "");
  }

 private:
  // The dialogue's state at one topic level.  The levels entered are kept in
  // a vector, not on the call stack: a help file may nest its topics as
  // deep as it has lines.
  struct Level {
    size_t textStart;
    int level;
    std::string path;
    std::vector<size_t> subs;
    bool entered;
    bool listAgain;
  };

  void print(const std::string &text) { print_(text.c_str()); }

  // For every topic line, the index of the first topic line after it whose
  // level is not deeper (or the number of lines): its subtree ends there.
  void findSubtreeEnds() {
    subtreeEnd_.assign(lines_.size(), lines_.size());
    std::vector<size_t> open;
    for (size_t j = 0; j < lines_.size(); ++j) {
      const int level = lines_[j].level;
      if (level == 0) continue;
      while (!open.empty() && lines_[open.back()].level >= level) {
        subtreeEnd_[open.back()] = j;
        open.pop_back();
      }
      open.push_back(j);
    }
  }

  // Next word of the pending answer, or false when it is used up.
  bool nextWord(std::string *word) {
    const char *p = answer_ + pos_;
    while (*p != '\0' && isBlank(*p)) ++p;
    if (*p == '\0') {
      pos_ = static_cast<size_t>(p - answer_);
      return false;
    }
    const char *start = p;
    while (*p != '\0' && !isBlank(*p)) ++p;
    word->assign(start, static_cast<size_t>(p - start));
    pos_ = static_cast<size_t>(p - answer_);
    return true;
  }

  void dropAnswer() {
    answer_[0] = '\0';
    pos_ = 0;
  }

  void ask(const std::string &promptText, char *buffer) {
    buffer[0] = '\0';
    if (prompt_(promptText.c_str(), buffer, kAnswerSize) == nullptr) buffer[0] = '\0';
    buffer[kAnswerSize - 1] = '\0';
  }

  void pageBreak() {
    char scratch[kAnswerSize];
    print("\n");
    ask("press RETURN to continue...", scratch);
    print("\n\n");
  }

  bool isComment(const HelpLine &line) const {
    return !line.text.empty() && (line.text[0] == '!' || line.text[0] == '#');
  }

  // Lines [from, end of the topic) are its text: up to the next topic line.
  void showText(size_t from) {
    int count = 0;
    for (size_t i = from; i < lines_.size() && lines_[i].level == 0; ++i) {
      const HelpLine &line = lines_[i];
      if (isComment(line)) continue;
      if (!line.text.empty() && line.text[0] == '\f') {
        pageBreak();
        count = 0;
        continue;
      }
      if (count == kPageLines) {
        pageBreak();
        count = 0;
      }
      print(line.text + "\n");
      ++count;
    }
  }

  // Subtopics of a topic of level `level` whose text starts at `from`: the
  // topics of level + 1 up to the next topic of level `level` or lower.  A
  // deeper topic's subtree is stepped over whole: nothing in it is either.
  std::vector<size_t> subtopics(size_t from, int level) const {
    std::vector<size_t> found;
    size_t i = from;
    while (i < lines_.size()) {
      const int l = lines_[i].level;
      if (l == 0) {
        ++i;
        continue;
      }
      if (l <= level) break;
      if (l == level + 1) found.push_back(i);
      i = subtreeEnd_[i];
    }
    return found;
  }

  int listSubtopics(const std::vector<size_t> &subs) {
    int used = 0;
    int rows = 0;
    for (size_t k = 0; k < subs.size(); ++k) {
      const std::string &name = lines_[subs[k]].name;
      if (k == 0) print("\n\nHelp is available for:\n");
      int need = static_cast<int>(name.size()) / kColumnWidth + 1;
      if (used > 0 && used + need > kColumnsPerRow) {
        print("\n");
        used = 0;
        if (++rows > kPageRows) {
          pageBreak();
          rows = 0;
        }
      }
      std::string cell = name;
      cell.append(static_cast<size_t>(need * kColumnWidth) - name.size(), ' ');
      print(cell);
      used += need;
    }
    if (!subs.empty()) print("\n");
    return static_cast<int>(subs.size());
  }

  static std::string childPath(const std::string &path, const std::string &name) {
    std::string sep = path.empty() ? "" : " ";
    if (path.size() + sep.size() + name.size() <= kPathMax) return path + sep + name;
    if (path.size() + 3 <= kPathMax) return path + "...";
    return path;
  }

  Level enter(size_t textStart, int level, std::string path) const {
    return Level{textStart, level, std::move(path), subtopics(textStart, level), true, false};
  }

  // The dialogue: a topic's words lead down a level, an exhausted answer at a
  // topic without subtopics (or an empty one) leads back up.
  void browse(size_t textStart, int level, const std::string &path) {
    std::vector<Level> levels;
    levels.push_back(enter(textStart, level, path));
    while (!levels.empty()) {
      Level &at = levels.back();
      std::string word;
      if (!nextWord(&word)) {
        if (at.entered) {
          if (!at.path.empty()) print("\n" + at.path + "\n\n");
          showText(at.textStart);
          listSubtopics(at.subs);
        } else if (at.listAgain) {
          listSubtopics(at.subs);
        }
        if (at.subs.empty()) {
          levels.pop_back();
          continue;
        }
        at.entered = false;
        at.listAgain = false;
        ask(at.path + (at.path.empty() ? "" : " ") + "Topic? ", answer_);
        pos_ = 0;
        std::string peek;
        if (!nextWord(&peek)) {
          levels.pop_back();
          continue;
        }
        pos_ = 0;
        continue;
      }
      at.entered = false;
      if (word == "?") {
        at.listAgain = true;
        continue;
      }
      size_t match = SIZE_MAX;
      for (size_t i : at.subs) {
        int cmp = UtlPartialStrCmp(word.c_str(), lines_[i].name.c_str());
        if (cmp == 0 || cmp == -1) {
          match = i;
          break;
        }
      }
      if (match == SIZE_MAX) {
        print("Sorry, no help is available on that topic.\n");
        dropAnswer();
        continue;
      }
      // `at` is not used past this point: the push may move it.
      Level child = enter(match + 1, lines_[match].level, childPath(at.path, lines_[match].name));
      levels.push_back(std::move(child));
    }
  }

  std::vector<HelpLine> lines_;
  std::vector<size_t> subtreeEnd_;
  HostHelpPromptFn prompt_;
  HostHelpPrintFn print_;
  char answer_[kAnswerSize] = {};
  size_t pos_ = 0;
};

}  // namespace

int HostHelp(const char *dirOrPath, const char *topicWords, HostHelpPromptFn prompt,
             HostHelpPrintFn print, const char *fileName) {
  char path[2048];
  size_t len = UtlStrlcpy(path, dirOrPath != nullptr ? dirOrPath : "", sizeof path);
  if (fileName != nullptr && len < sizeof path) len = UtlStrlcat(path, fileName, sizeof path);

  int err = 0;
  FILE *f = nullptr;
  if (len >= sizeof path) {
    // A path cut to fit would name another file.
    err = HostRuntimeErrFromErrno(ENAMETOOLONG);
  } else {
    f = HostFopen(path, "rb", &err);
  }
  if (f == nullptr) {
    const int openErrno = errno;
    std::string head = "An error occurred when opening file ";
    head += path;
    head += ":\n";
    print(head.c_str());
    char text[HOST_ERROR_MESSAGE_SIZE];
    int32_t code = err;
    HostErrCodeText(&code, text, sizeof text);
    print(text);
    print("\n");
    errno = openErrno;
    return 0;
  }
  std::vector<HelpLine> lines = readHelpFile(f);
  HostFclose(f);
  HelpBrowser browser(std::move(lines), prompt, print);
  browser.run(topicWords);
  return 1;
}
