// vantor's code commands against the stand-in's code model, each next to a
// C program doing the same work through the library with the same stand-in
// (in its own process):
//   - 10 FILEOUT CLASS: of a class of 5,000 methods to a file, against the
//     file-out String fetched through the exports in the pieces vantor
//     asks for and written with fwrite;
//   - 200 LISTs of a 100 KB method, against 200 single fetches of its
//     source;
//   - 20 EDITs of that method with an editor that changes nothing (the
//     answer to "compile?" is no: standard input is empty), against its
//     category and source asked as EDIT asks them, the source fetched in
//     256 KB blocks to a temporary file, and the same editor run by the
//     shell over it.
// Start-up and login are counted on neither side: vantor starts a process
// and loads the library before it logs in, which the library's side does
// not do, and that would drown the commands' work.  So each
// round also times vantor over the login lines alone and the library's
// login alone, and compares what the commands add to each.  The two sides
// alternate; the median of the ratios is printed for each.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "bench_measure.h"
#include "bench_vantor.h"
#include "twk_err_jump.h"
#include "twk_login.h"
#include "twk_messages.h"
#include "twk_object.h"
#include "twk_symbols.h"

namespace {

constexpr int kRounds = 15;
constexpr int kFileOuts = 10;
constexpr int kLists = 200;
constexpr int kEdits = 20;
// The pieces vantor asks for when it prints a String.
constexpr int64_t kFetch = 256 * 1024;
constexpr uint64_t kNil = 0x14;
constexpr uint64_t kFalse = 0x0C;

OopType send(OopType receiver, const char *selector, std::vector<OopType> args) {
  return TwkPerformNoDebug_(receiver, selector, args.data(), static_cast<int32_t>(args.size()), 1,
                            0);
}

// The class named Big, as the tool finds it.
OopType bigClass() {
  OopType name = TwkNewString("Big");
  OopType assoc = TwkResolveSymbolToAssoc(name, kNil);
  return TwkFetchOop(assoc, 2);
}

bool fileOutWithLibrary(const std::string &service, const std::string &path) {
  if (!BenchLibraryLogin(service)) return false;
  std::vector<uint8_t> buffer(kFetch);
  bool ok = true;
  for (int i = 0; i < kFileOuts && ok; ++i) {
    OopType header = TwkNewString("fileformat 8bit\nset sourcestringclass String\n\n");
    OopType text = send(bigClass(), "_vantorFileoutClass:asUtf8:env:", {header, kFalse, 2});
    FILE *f = std::fopen(path.c_str(), "wb");
    int64_t pos = 1;
    while (f != nullptr) {
      int64_t n = TwkFetchBytes_(text, pos, buffer.data(), kFetch);
      if (n > 0) std::fwrite(buffer.data(), 1, size_t(n), f);
      if (n < kFetch) break;
      pos += n;
    }
    ok = f != nullptr && std::fclose(f) == 0;
  }
  TwkLogout();
  return ok && !TwkErr(nullptr);
}

bool listWithLibrary(const std::string &service) {
  if (!BenchLibraryLogin(service)) return false;
  OopType cls = bigClass();
  std::vector<uint8_t> buffer(200000);
  for (int i = 0; i < kLists; ++i) {
    OopType sel = TwkNewString("huge");
    OopType method = send(cls, "_vantorMethodAt:env:", {sel, 2});
    OopType source = send(method, "_sourceStringWithFileName", {});
    if (TwkFetchBytes_(source, 1, buffer.data(), int64_t(buffer.size())) < 100000) return false;
  }
  TwkLogout();
  return !TwkErr(nullptr);
}

bool editWithLibrary(const std::string &service, const std::string &dir) {
  if (!BenchLibraryLogin(service)) return false;
  OopType cls = bigClass();
  std::vector<uint8_t> buffer(kFetch);
  bool ok = true;
  for (int i = 0; i < kEdits && ok; ++i) {
    OopType sel = TwkNewString("huge");
    send(cls, "categoryOfSelector:environmentId:", {sel, 2});
    OopType source = send(cls, "_vantorSourceCodeAt:environmentId:", {sel, 2});
    std::string path = dir + "/libedit_XXXXXX";
    const int fd = mkstemp(path.data());
    ok = fd >= 0;
    OopType copy = OOP_NIL;
    for (int64_t pos = 1; ok;) {
      OopType converted = OOP_NIL;
      const int64_t n = TwkFetchUtf8Bytes__(copy != OOP_NIL ? copy : source, pos, buffer.data(),
                                            kFetch, &converted, 0, INT64_MAX);
      if (converted != OOP_NIL && converted != source) copy = converted;
      ok = n >= 0 && write(fd, buffer.data(), size_t(n)) == n;
      if (n < kFetch) break;
      pos += n;
    }
    if (fd >= 0) close(fd);
    const std::string editor = "true '" + path + "'";
    ok = ok && std::system(editor.c_str()) == 0;
    unlink(path.c_str());
  }
  TwkLogout();
  return ok && !TwkErr(nullptr);
}

}  // namespace

int main() {
  BenchVantorRig rig(VANTOR_PATH, STAND_IN_PATH, TW_BENCH_LIB_DIR);
  if (!rig.begin("vantor_code_bench")) return 1;
  if (!rig.startStandIn({"--flags", "0x230", "--connections", std::to_string(12 * kRounds), "--code",
                         "big=5000,huge=100000"},
                        "/dev/null")) {
    return 1;
  }
  const std::string service = rig.service();
  std::string lists = rig.loginLines() + "LOOKUP Big >> m0\n";
  for (int i = 0; i < kLists; ++i) lists += "LIST huge\n";
  std::string edits = rig.loginLines() + "SET EDITORNAME: true\n";
  for (int i = 0; i < kEdits; ++i) edits += "EDIT Big >> huge\n";
  std::string fileOuts = rig.loginLines() + "LOOKUP Big >> m0\n";
  for (int i = 0; i < kFileOuts; ++i) fileOuts += "FILEOUT CLASS: Big TOFILE: tool.gs FORMAT: 8BIT\n";
  bool ok = rig.writeFile("fileout.vtr", fileOuts) &&
            rig.writeFile("list.vtr", lists) && rig.writeFile("edit.vtr", edits);

  std::vector<double> fileOutRatios, listRatios, editRatios;
  for (int round = 0; round < kRounds && ok; ++round) {
    ok =
        rig.compareWork(
            round, "FILEOUT ", "fileout.vtr",
            [&] { return fileOutWithLibrary(service, rig.dir() + "/lib.gs"); }, &fileOutRatios) &&
        rig.compareWork(
            round, "LIST ", "list.vtr", [&] { return listWithLibrary(service); }, &listRatios) &&
        rig.compareWork(
            round, "EDIT ", "edit.vtr", [&] { return editWithLibrary(service, rig.dir()); },
            &editRatios);
  }
  if (rig.finish(ok) != 0) return 1;
  std::printf("median ratio FILEOUT vantor / library: %.2f\n", BenchMedian(fileOutRatios));
  std::printf("median ratio LIST vantor / library: %.2f\n", BenchMedian(listRatios));
  std::printf("median ratio EDIT vantor / library: %.2f\n", BenchMedian(editRatios));
  return 0;
}
