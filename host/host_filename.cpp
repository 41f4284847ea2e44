// Expansion of file names and the search of a file along a path.
//
// Names are POSIX names: there are no drive letters, and '\' is rewritten to
// '/' so that names written for the system's original platform keep working.
#include "host_filename.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "host_env.h"
#include "host_wide_text.h"
#include "utl_string.h"

namespace {

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

bool currentDirectory(std::string *cwd) {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return false;
  *cwd = buf;
  return true;
}

// Replaces every %NAME% reference of a set, non-empty variable by its value;
// a '%' that starts no such reference stays and scanning goes on after it,
// so "%UNSET%" is kept as written.  Answers false when the result would not
// fit limit bytes with its terminator.
bool expandPercentRefs(std::string_view name, size_t limit, std::string *out) {
  std::string result;
  size_t i = 0;
  while (i < name.size()) {
    if (name[i] == '%') {
      const size_t close = name.find('%', i + 1);
      if (close != std::string_view::npos && close > i + 1) {
        const std::string var(name.substr(i + 1, close - i - 1));
        const char *value = var.find('=') == std::string::npos ? getenv(var.c_str()) : nullptr;
        if (value != nullptr && value[0] != '\0') {
          result += value;
          i = close + 1;
          if (result.size() >= limit) return false;
          continue;
        }
      }
    }
    result += name[i++];
    if (result.size() >= limit) return false;
  }
  *out = std::move(result);
  return true;
}

// A leading $NAME: the name runs to the first '/', ':' or '\' (or the end).
// An unset variable, an empty name or one longer than HOST_ENV_REF_NAME_MAX
// leaves the text as it is.
void expandDollarRef(std::string *text) {
  if (text->empty() || (*text)[0] != '$') return;
  size_t end = text->find_first_of("/:\\", 1);
  if (end == std::string::npos) end = text->size();
  const size_t nameLen = end - 1;
  if (nameLen == 0 || nameLen > HOST_ENV_REF_NAME_MAX) return;
  const std::string var = text->substr(1, nameLen);
  char value[HOST_PATH_BUF_SIZE];
  if (HostGetEnv(var.c_str(), value, sizeof value) == 0) return;
  *text = value + text->substr(end);
}

// Every '\' becomes '/'; the leading separators stay as they are (a leading
// pair names a network share), any later run of '/' becomes one.
std::string normalizeSeparators(const std::string &text) {
  std::string result;
  result.reserve(text.size());
  size_t i = 0;
  for (; i < text.size() && isSeparator(text[i]); ++i) result += '/';
  for (; i < text.size(); ++i) {
    const char c = text[i] == '\\' ? '/' : text[i];
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result += c;
  }
  return result;
}

// The whole expansion.  limit bounds the %NAME% step only (its result must
// fit the caller's buffer, else the name goes on as given).
bool expandName(const char *name, size_t limit, std::string *result) {
  std::string text;
  if (strchr(name, '%') == nullptr || !expandPercentRefs(name, limit, &text)) {
    text = name;
    expandDollarRef(&text);
  }
  if (text.empty() || !isSeparator(text[0])) {
    std::string cwd;
    if (!currentDirectory(&cwd)) return false;
    // The root is the one directory that ends in '/'; a second one there
    // would make a leading pair, which names a network share.
    if (cwd.back() != '/') cwd += '/';
    text = cwd + text;
  }
  *result = normalizeSeparators(text);
  return true;
}

bool isPlainFile(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// dir + "/" + name, with the directory made absolute and its "." steps and
// doubled separators dropped, as the platform's full-name call gives it.
std::string fullName(std::string_view dir, const std::string &name, const std::string &cwd) {
  std::string joined;
  if (dir.empty() || dir[0] != '/') joined = cwd + "/";
  joined.append(dir);
  joined += "/";
  joined += name;
  std::string result;
  size_t i = 0;
  while (i < joined.size()) {
    if (joined[i] == '/') {
      if (result.empty() || result.back() != '/') result += '/';
      ++i;
      continue;
    }
    size_t end = joined.find('/', i);
    if (end == std::string::npos) end = joined.size();
    const std::string_view part(joined.data() + i, end - i);
    if (part != ".") result.append(part);
    i = end;
  }
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

void recordSearchFailure(HostError *err, int code, const char *text) {
  if (err == nullptr) return;
  HostErrorClear(err);
  HostErrorSetErrno(err, code);
  HostErrorPrintf(err, "%s", text);
}

}  // namespace

// The expansion works in std::strings but answers as a C function does:
// it runs inside cleanups too (the exit's removal of its child log), where
// nothing may be thrown.  Memory that runs out answers 0 with errno ENOMEM.
int HostExpandFileName(const char *name, char *out, size_t size) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  if (name == nullptr) return 0;
  try {
    std::string result;
    if (!expandName(name, size, &result) || result.size() >= size) return 0;
    memcpy(out, result.c_str(), result.size() + 1);
    return 1;
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return 0;
  }
}

int HostExpandFileNameW(const wchar_t *name, wchar_t *out) {
  if (out == nullptr) return 0;
  out[0] = L'\0';
  std::string narrow;
  if (!HostWideToUtf8(name, &narrow)) return 0;
  std::string result;
  if (!expandName(narrow.c_str(), SIZE_MAX, &result)) return 0;
  const std::wstring wide = HostUtf8ToWide(result.c_str());
  if (wide.size() >= HOST_WPATH_BUF_SIZE) return 0;
  wmemcpy(out, wide.c_str(), wide.size() + 1);
  return 1;
}

int HostCygpathToWindows(const char *name, char *out, size_t size) {
  if (out == nullptr || size == 0) return 0;
  if (name == nullptr || UtlStrlcpy(out, name, size) >= size) {
    out[0] = '\0';
    return 0;
  }
  return 1;
}

int HostSearchPath(const char *pathList, const char *fileName, const char *extension, char *out,
                   size_t size, HostError *err) {
  if (out != nullptr && size > 0) out[0] = '\0';
  if (fileName == nullptr || fileName[0] == '\0') {
    recordSearchFailure(err, 20000 + 87, "SearchPath()");
    return 0;
  }
  std::string name = fileName;
  const size_t lastSep = name.rfind('/');
  const size_t base = lastSep == std::string::npos ? 0 : lastSep + 1;
  if (extension != nullptr && name.find('.', base) == std::string::npos) name += extension;

  std::string cwd;
  if (!currentDirectory(&cwd)) cwd = "/";
  std::string found;
  if (name[0] == '/') {
    if (isPlainFile(name)) found = fullName("/", name, cwd);
  } else {
    const char *list = pathList;
    char listSep = ';';
    if (list == nullptr) {
      list = getenv("PATH");
      listSep = ':';
    }
    std::string_view rest = list != nullptr ? list : "";
    while (found.empty() && !rest.empty()) {
      size_t end = rest.find(listSep);
      if (end == std::string_view::npos) end = rest.size();
      const std::string_view dir = rest.substr(0, end);
      rest.remove_prefix(end < rest.size() ? end + 1 : end);
      if (dir.empty()) continue;
      const std::string candidate = fullName(dir, name, cwd);
      if (isPlainFile(candidate)) found = candidate;
    }
  }
  char text[HOST_ERROR_MESSAGE_SIZE];
  if (found.empty()) {
    snprintf(text, sizeof text, "SearchPath(%s)", fileName);
    recordSearchFailure(err, 20000 + 2, text);
    return 0;
  }
  if (out == nullptr || found.size() >= size) {
    // The text is the system's own, word for word.
    snprintf(text, sizeof text, "SearchPath(%s) failed because the name found was too int.",
             fileName);
    recordSearchFailure(err, -1, text);
    return 0;
  }
  memcpy(out, found.c_str(), found.size() + 1);
  return 1;
}
