// The command line: options, usage, exit statuses and both streams.
#include "support/vt_fixture.h"

namespace {

const char kUsageHead[] =
    "Usage:\n  vantor [-h | -v] [-r] [-i | -I vantoriniFile] [-q] [-u useName] [-S scriptFile]\n";

class VantorOptions : public VantorTest {};

TEST_F(VantorOptions, TableOfOptions) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
    bool posix;
    int status;
    const char *out;  // must appear on standard output ("" = nothing required)
    const char *err;  // must appear on standard error
    bool usageOnStdout;
    bool usageOnStderr;
  };
  const Case cases[] = {
      {"-h prints the usage", {"-h"}, false, 0, kUsageHead, "", true, false},
      {"-? asks for the usage", {"-?"}, false, 0, kUsageHead, "", true, false},
      // A failure, never reported as success: the scanner's line, then the
      // usage on standard error.
      {"unknown letter is a usage error",
       {"-z"},
       false,
       3,
       "",
       "Error " VANTOR_PATH ": invalid option -z\nUsage:\n",
       false,
       true},
      {"missing argument is a usage error",
       {"-q", "-I"},
       false,
       3,
       "",
       VANTOR_PATH "[Error]: option -I requires an argument \nUsage:\n",
       false,
       true},
      {"-v prints the version", {"-v"}, false, 0, "vantor 4.0.0.a8", "", false, false},
      {"a stray word is a usage error",
       {"-q", "stray"},
       false,
       3,
       "",
       "Error: invalid vantor command line arguments: problem in parsing arguments\n",
       false,
       true},
      {"options after a stray word are still read",
       {"stray", "-h"},
       false,
       0,
       kUsageHead,
       "",
       true,
       false},
      {"POSIXLY_CORRECT stops at the stray word",
       {"stray", "-h"},
       true,
       3,
       "",
       "problem in parsing arguments",
       false,
       true},
      {"-- ends the options", {"-q", "--", "stray", "-h"}, false, 1, "", "", false, false},
      {"-X with one ';'",
       {"-q", "-X", "a;b"},
       false,
       3,
       "invalid arg to -X, CaCertPaths must contain 3 paths separated by ';'\n",
       "",
       false,
       false},
      // Refused, never cut: a cut path names another file.
      {"-X with a path too long",
       {"-q", "-X", "ca.pem;c.pem;" + std::string(2049, 'k')},
       false,
       3,
       "invalid arg to -X, a path is longer than 2048 characters\n",
       "",
       false,
       false},
      {"missing -I file",
       {"-q", "-I", "nothere.vtr"},
       false,
       1,
       "",
       "initialization file not found, file nothere.vtr , ",
       false,
       false},
      {"-I directory",
       {"-q", "-I", "."},
       false,
       1,
       "",
       "initialization file is a directory, .\n",
       false,
       false},
      {"-i with -I runs no init file",
       {"-q", "-i", "-I", "nothere.vtr"},
       false,
       1,
       "",
       "",
       false,
       false},
  };
  for (const Case &c : cases) {
    VtRunOptions o = opts(c.args);
    if (c.posix) {
      o.unsetEnv.clear();
      o.env.push_back({"POSIXLY_CORRECT", "1"});
    }
    VtRunResult r = VtRun(o);
    EXPECT_EQ(r.status, c.status) << c.name << "\nout: " << r.out << "\nerr: " << r.err;
    EXPECT_TRUE(Has(r.out, c.out)) << c.name << "\nout: " << r.out;
    EXPECT_TRUE(Has(r.err, c.err)) << c.name << "\nerr: " << r.err;
    EXPECT_EQ(Has(r.out, kUsageHead), c.usageOnStdout) << c.name;
    EXPECT_EQ(Has(r.err, kUsageHead), c.usageOnStderr) << c.name;
  }
}

// Quiet drops the banner; the TLS library is bound quietly either way, so
// its loader's notice never reaches standard output.
TEST_F(VantorOptions, QuietDropsTheBannerThatIsOtherwisePrinted) {
  VtRunResult loud = run({}, "EXIT\n");
  VtRunResult quiet = run({"-q"}, "EXIT\n");
  EXPECT_EQ(loud.status, 0);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_TRUE(Has(loud.out, "Linear Tarnwell Interface (Remote Session)")) << loud.out;
  EXPECT_FALSE(Has(quiet.out, "Linear Tarnwell Interface")) << quiet.out;
  EXPECT_EQ(quiet.out, "vantor> EXIT\n") << quiet.out;
  EXPECT_FALSE(Has(loud.out, "Loaded")) << loud.out;
}

// The library loads the TLS library from its own folder: a copy of it in a
// folder without one (found first through LD_LIBRARY_PATH) cannot start.
TEST_F(VantorOptions, AFailedLibraryStartEndsWithStatus3) {
  const std::string lib = TWKRPC_PATH;
  const std::string copy = path(lib.substr(lib.rfind('/') + 1));
  VtWriteFile(copy, VtReadFile(lib));
  VtRunOptions o = opts({"-q"}, "EXIT\n");
  o.env.push_back({"LD_LIBRARY_PATH", dir_});
  o.unsetEnv.push_back("TARNWELL_LIB");
  o.unsetEnv.push_back("TARNWELL");
  VtRunResult r = VtRun(o);
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_TRUE(Has(r.err, "TwkInit() failed.\nReason: Errors in loading libraries\n")) << r.err;
  EXPECT_FALSE(Has(r.out, "vantor> EXIT")) << "no command ran\n" << r.out;
}

}  // namespace
