// SET JWTJSONFILENAME: a JSON Web Token read from a JSON file, by key.
#include <cJSON.h>

#include <cstdio>
#include <memory>
#include <string>

#include "host_file.h"
#include "host_filename.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

constexpr size_t kPasswordSize = 2048;

struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
struct JsonDeleter {
  void operator()(cJSON *j) const { cJSON_Delete(j); }
};

// The token, or false with the reason in *why.
bool readToken(const std::string &name, const std::string &key, std::string *token,
               std::string *why) {
  char errText[512] = {0};
  std::unique_ptr<FILE, FileCloser> f(
      HostFopenErrText(name.c_str(), "rb", errText, sizeof errText));
  if (!f) {
    *why = errText;
    return false;
  }
  std::string text;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    text.append(buf, n);
  }
  if (std::ferror(f.get())) {
    *why = "error reading file";
    return false;
  }
  if (text.empty()) {
    *why = "file is empty";
    return false;
  }
  std::unique_ptr<cJSON, JsonDeleter> json(cJSON_ParseWithLength(text.data(), text.size()));
  if (!json) {
    *why = "JSON parse error";
    return false;
  }
  const cJSON *value = cJSON_GetObjectItemCaseSensitive(json.get(), key.c_str());
  if (!cJSON_IsString(value) || value->valuestring == nullptr) {
    *why = "key '" + key + "' was not found or is not a string";
    return false;
  }
  std::string found = value->valuestring;
  if (found.size() >= kPasswordSize) {
    *why = "buffer too small: need " + std::to_string(found.size() + 1) + ", have " +
           std::to_string(kPasswordSize);
    return false;
  }
  *token = std::move(found);
  return true;
}

}  // namespace

// The token becomes the password of a JWT login; the certificate paths,
// which exclude a password login, are cleared.
void VtLoadJwtFile(const std::string &fileName, const std::string &key) {
  VtTool &t = Vt();
  VtLoginSettings &s = t.login;
  // Never cut: a cut file name names another file, a cut key another key.
  if (fileName.size() > 2047) {
    VtCommandFailed(
        "SET JWTJSONFILENAME: the file name is longer than 2047 characters; the setting is "
        "unchanged\n");
  }
  if (key.size() > 1023) {
    VtCommandFailed(
        "SET JWTJSONFILENAME: the key is longer than 1023 characters; the setting is "
        "unchanged\n");
  }
  s.jwtFileName = fileName;
  s.jwtFileKey = key;
  char expanded[2048 + 1];
  std::string name = s.jwtFileName;
  if (HostExpandFileName(name.c_str(), expanded, sizeof expanded)) {
    name = expanded;
  }
  std::string token, why;
  if (!readToken(name, s.jwtFileKey, &token, &why)) {
    VtCommandFailed("[Error]: failed to load JWT from JSON file " + s.jwtFileName + ": " + why);
  }
  std::fill(s.password.begin(), s.password.end(), '\0');
  s.password = token;
  std::fill(token.begin(), token.end(), '\0');
  s.passwordSet = true;
  VtWrite("[Info]: JWT password set\n");
  s.cert.clear();
  s.caCert.clear();
  s.key.clear();
  s.directory.clear();
  s.logFile.clear();
  s.extraArgs.clear();
  if (t.loginSettingsCleared) {
    // -X cleared every login setting before it applied its paths.
    t.loginSettingsCleared = false;
    s.netId = "vellnetobject";
    if (t.initFilesRunning) {
      VtWrite(
          "WARNING, X509 login settings from -X cleared by SET JWTJSONFILENAME from "
          "initialization file.\n");
    }
  }
  s.jwt = true;
  s.oneTime = false;
}
