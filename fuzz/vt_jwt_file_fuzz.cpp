// SET JWTJSONFILENAME over any file and any key: the input is the key, a
// NUL, then the file's bytes.  The token is loaded as the password exactly
// when the file is JSON whose key names a string that fits; otherwise the
// command fails and the password stays as it was.
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_scratch_file.h"
#include "vt_exception.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

// What the file's key holds, by cJSON itself; false when it is no string.
bool expected(const uint8_t *bytes, size_t size, const std::string &key, std::string *token) {
  std::unique_ptr<cJSON, void (*)(cJSON *)> json(
      cJSON_ParseWithLength(reinterpret_cast<const char *>(bytes), size), cJSON_Delete);
  if (!json) return false;
  const cJSON *value = cJSON_GetObjectItemCaseSensitive(json.get(), key.c_str());
  if (!cJSON_IsString(value) || value->valuestring == nullptr) return false;
  *token = value->valuestring;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static fuzz_file::Scratch file("token");
  const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
  if (nul == nullptr) return 0;
  const std::string key(reinterpret_cast<const char *>(data), static_cast<size_t>(nul - data));
  const uint8_t *json = nul + 1;
  const size_t jsonSize = size - static_cast<size_t>(json - data);
  file.fill(json, jsonSize);

  VtTool &t = Vt();
  t.echo = false;
  t.quiet = true;
  t.login.password = "before";
  t.login.jwt = false;
  bool loaded = true;
  try {
    VtLoadJwtFile(file.path(), key);
  } catch (const VtrException &) {
    loaded = false;
  }
  std::string token;
  const bool fits = jsonSize > 0 && key.size() <= 1023 && expected(json, jsonSize, key, &token) &&
                    token.size() < 2048;
  if (loaded != fits) std::abort();
  if (loaded && (t.login.password != token || !t.login.jwt || !t.login.passwordSet)) std::abort();
  if (!loaded && (t.login.password != "before" || t.login.jwt)) std::abort();
  return 0;
}
