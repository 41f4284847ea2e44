// Object specifications, DEFINE and the object display, run by the real
// vantor against the stand-in's object space (tools/vantor_demo).  Each
// test runs one session; every command's output is compared whole, with
// the references of objects of the session process (nine digits or more)
// masked as "N".
#include <regex>

#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

namespace {

struct Step {
  const char *command;
  const char *output;
};

class VantorObjects : public VantorTest {
 protected:
  // Builds the lines that log in: the account settings, then the peer's service numbers from
  // serviceNrs(), then LOGIN. runSteps and the tests that run their own session all log in this
  // way, so the first "vantor 1> " prompt follows these lines.
  std::string login(const VtStandIn &peer) const {
    return "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\nSET VELLNETID: " +
           peer.serviceNrs() + "\nLOGIN\n";
  }
  // Runs the steps in one session and compares each command's output.
  void runSteps(const std::vector<Step> &steps) {
    // Each call starts its own peer in the test's directory, so no object changed by an earlier
    // test carries over.
    VtStandIn peer(dir_, 1);
    ASSERT_TRUE(peer.started());
    std::string input = login(peer);
    // Every command goes on its own line after the login, and EXIT 0 closes the input. Because all
    // input is given at once, the output is checked only after vantor has ended.
    for (const Step &s : steps) input += std::string(s.command) + "\n";
    VtRunResult r = run({"-q"}, input + "EXIT 0\n");
    // References of nine digits or more differ from run to run. Masking them lets the expected
    // outputs fix every other character.
    const std::regex oop("[0-9]{9,}");
    std::string out = std::regex_replace(r.out, oop, "N");
    // The login's own output comes before the first session prompt and is not compared.
    size_t at = out.find("vantor 1> ");
    ASSERT_NE(at, std::string::npos) << r.out << r.err;
    for (const Step &s : steps) {
      // The echoed command is masked too, since a command may itself hold a long number. For
      // example, "OBJECT @99999999999999999999" appears in the output as "vantor 1> OBJECT @N".
      std::string echo = std::regex_replace("vantor 1> " + std::string(s.command) + "\n", oop, "N");
      // The echo must sit exactly where the last step's output ended. This is an ASSERT because
      // every later position would be off if it failed.
      ASSERT_EQ(out.compare(at, echo.size(), echo), 0) << "expected " << echo << "at\n"
                                                       << out.substr(at);
      at += echo.size();
      // The step's output runs up to the next prompt. After the last step that prompt is the one
      // before EXIT 0; if no prompt follows, npos makes substr take the rest of the output.
      size_t next = out.find("vantor 1> ", at);
      // EXPECT rather than ASSERT, so one wrong output still lets the later steps be checked.
      EXPECT_EQ(out.substr(at, next - at), s.output) << s.command;
      at = next;
    }
    // The peer must end with status 0 once vantor has exited.
    EXPECT_EQ(peer.wait(), 0) << peer.err();
  }
};

// Numbers, strings, symbols, characters, references given after '@', names and class tokens given
// after '%'. Every form that is refused must give its own message. "OBJECT **" answers the last
// result, here the String from "OBJECT abc".
TEST_F(VantorObjects, SpecificationsAndTheirMessages) {
  runSteps({
      {"OBJECT 42", "42\n"},
      {"OBJECT -7", "-7\n"},
      {"OBJECT +3", "3\n"},
      {"OBJECT 1.5", "[N primitiveSize:3  Float] 1.5\n"},
      {"OBJECT 99999999999999999999", "[N primitiveSize:20  Float] N\n"},
      {"OBJECT 'it''s'", "[N size:4  String] it's\n"},
      {"OBJECT #sym", "[N size:3  Symbol] sym\n"},
      {"OBJECT $a", "$a\n"},
      {"OBJECT $", "A character is missing in the character constant.\n"},
      {"OBJECT $\xc3\xa9", "Character codePoint: 1114111\n"},
      {"OBJECT @76828", "Character codePoint: 300\n"},
      {"OBJECT @2588", "Character codePoint: 10\n"},
      {"OBJECT @abc", "Expected a numeric argument.\n"},
      {"OBJECT @12ab", "invalid character in integer\n"},
      {"OBJECT @-4", "unexpected minus sign in unsigned number.\n"},
      {"OBJECT @99999999999999999999", "The number is too big.\n"},
      {"OBJECT true", "true\n"},
      {"OBJECT nil", "nil\n"},
      {"OBJECT Abc", "Could not find an object named Abc\n"},
      {"OBJECT abc", "[N size:3  String] abc\n"},
      {"OBJECT **", "[N size:3  String] abc\n"},
      {"OBJECT ^", "The current class is not set.\n"},
      {"OBJECT ?x", "The object specification is illegal.\n"},
      {"OBJECT", "Parameter in command is missing.\n"},
      {"OBJECT %pt", "specifed value for instance-of or kind-of token is not a Class\n"},
      {"OBJECT %Point", "[N  Point class] Point\n"},
  });
}

// Definitions are case-sensitive: Foo is defined, yet foo is not found. A definition may be an
// expression: "x abc size" stores 3. LastResult can be neither changed nor deleted, while
// CurrentClassOrganizer can be changed. In the listing, the user's definitions come above the
// dashes and the session's own below them.
TEST_F(VantorObjects, DefineAddsChangesRefusesDeletesAndLists) {
  runSteps({
      {"DEFINE x 5", ""},
      {"DEFINE Foo abc", ""},
      {"OBJECT foo", "Could not find an object named foo\n"},
      {"DEFINE x abc size", ""},
      {"OBJECT x", "3\n"},
      {"DEFINE 1x 5", "definition must begin with '_' or a letter(a..z or A..Z)\n"},
      {"DEFINE LastResult 5", "You may not modify that definition with the DEFINE command\n"},
      {"DEFINE CurrentClassOrganizer 7", ""},
      {"DEFINE LastResult", "You can't delete that definition.\n"},
      {"DEFINE nothere", "There is no defined variable with that name.\n"},
      {"DEFINE x", ""},
      {"OBJECT x", "Could not find an object named x\n"},
      {"DEFINE",
       "Current definitions are:\n"
       " Foo                     = N\n"
       "------------------------\n"
       " SorrelFileReader        = nil\n"
       " CurrentClassOrganizer   = 58\n"
       " CurrentTraitMethod      = nil\n"
       " CurrentMethod           = nil\n"
       " ErrorCount              = 50\n"
       " CurrentCategory         = nil\n"
       " CurrentTrait            = nil\n"
       " CurrentClass            = nil\n"
       " LastResult              = 26\n"
       " LastText                = nil\n"
       " myUserProfile           = N\n"
       "\n"},
  });
}

// OBJ1 and OBJ2 show one and two levels of slots, and LEVEL sets the depth for OBJECT. Runs of
// equal elements collapse, as in "#4..6 nil". "at:" and "at:put:" read and store elements, with
// their error messages. The OMIT and DISPLAY switches hold for the rest of the session.
TEST_F(VantorObjects, PointerObjectsAtLevelsZeroOneAndTwo) {
  // At level 0 only the header and the printString appear. The point is later changed by "at: 2
  // put: 9", and the following steps show y as 9.
  runSteps({
      {"OBJECT pt", "[N  Point]       a Point\n"},
      {"OBJ1 pt", "[N  Point]       a Point\n  x                   3\n  y                   4\n"},
      {"OBJ1 nils10", "[N size:10  Array] an Array\n  #1..10 nil \n"},
      {"OBJ1Z nils10", "[N size:10  Array] an Array\n  #0..9 nil \n"},
      {"OBJ1 mixed",
       "[N size:7  Array] an Array\n  #1 42\n  #2 $a\n  #3 [N size:3  String] abc\n"
       "  #4..6 nil \n  #7 true\n"},
      {"OBJ2 nested",
       "[N size:2  Array] an Array\n"
       "  #1 [N  Point]       a Point\n    x                   3\n    y                   4\n"
       "  #2 [N size:2  Array] an Array\n    #1 [N  Point]       a Point\n    #2 7\n"},
      {"OBJ1 named",
       "[N  Named]       a Named\n"
       "  aVeryLongInstanceVariableName [N  Point]       a Point\n"
       "  b                   [N size:3  String] abc\n"},
      {"LEVEL 1", ""},
      {"OBJECT arr10 at: 3", "33\n"},
      {"OBJECT abc at: 2", "$b\n"},
      {"OBJECT 7 at: 1", "You can't use 'at:' on special objects.\n"},
      {"OBJECT arr10 foo: 3", "The keyword 'at:' was expected at position 14.\n"},
      {"OBJECT arr10 at: x", "Expected a numeric argument.\n"},
      {"OBJECT arr10 at: 1152921504606846976", "number is too big\n"},
      {"OBJECT pt at: 2 put: 9",
       "[N  Point]       a Point\n  x                   3\n  y                   9\n"},
      {"OBJECT abc at: 1 put: 300", "The integer 300 is too big to store as a byte in object N.\n"},
      {"LEVEL 0", ""},
      {"OBJECT abc at: 2 put: $z", "[N size:3  String] azc\n"},
      {"OBJECT abc at: 2 put: 'QR'", "[N size:3  String] aQR\n"},
      {"OBJECT abc at: 1 put: pt", "unknown command: cannot store object N into byte object N\n"},
      {"OBJECT abc at: 1 put: 97", "[N size:3  String] aQR\n"},
      {"OBJECT selfie", "[N  SelfPrinter]  (asString returned self), oop = N \n"},
      {"OMIT OOPS", ""},
      {"OBJ1 pt", "a Point\n  x                   3\n  y                   9\n"},
      {"OMIT NAMES", ""},
      {"OBJ1 pt", "a Point\n  ivOfs1 3\n  ivOfs2 9\n"},
      {"DISPLAY NAMES", ""},
      {"DISPLAY CLASSOOPS", ""},
      {"OBJECT 42", "[338 primitiveSize:0 cls: 74241 SmallInteger] 42 == 0x2a\n"},
      {"OBJ1 pt",
       "[N primitiveSize:2 cls: N Point] a Point\n"
       "  x                   [26 primitiveSize:0 cls: 74241 SmallInteger] 3 == 0x3\n"
       "  y                   [74 primitiveSize:0 cls: 74241 SmallInteger] 9 == 0x9\n"},
      {"OMIT CLASSOOPS", ""},
      {"DISPLAY ZEROBASED", ""},
      {"OBJ1 arr10",
       "[N size:10  Array] an Array\n  #1 11\n  #2 22\n  #3 33\n  #4 44\n  #5 55\n"
       "  #6 66\n  #7 77\n  #8 88\n  #9 99\n  #10 110\n"},
      {"LEVEL 1", ""},
      {"OBJECT arr10",
       "[N size:10  Array] an Array\n  #0 11\n  #1 22\n  #2 33\n  #3 44\n  #4 55\n"
       "  #5 66\n  #6 77\n  #7 88\n  #8 99\n  #9 110\n"},
      {"LIMIT OOPS 3", ""},
      {"OBJECT arr10",
       "[N size:10  Array] an Array\n  #0 11\n  #1 22\n  #2 33  ... 7 more instVars\n"},
      {"LIMIT OOPS 0", ""},
      {"LIMIT LEV2OOPS 1", ""},
      {"OBJ2 nested",
       "[N size:2  Array] an Array\n"
       "  #1 [N  Point]       a Point\n    x                   3 ...\n"
       "  #2 [N size:2  Array] an Array\n    #1 [N  Point]       a Point ...\n"},
  });
}

// LIMIT BYTES cuts a String's text and adds the count that was left out; LIMIT BYTES 0 lifts the
// cut. For "latin" the cut keeps whole UTF-8 characters and gives no count. With DISPLAY BYTES,
// rows of twenty bytes appear as text and in hex, or in decimal with DECIMALBYTES. Word objects
// show as words, with a warning about the trailing partial word.
TEST_F(VantorObjects, ByteObjectsTextBytesWordsAndLimits) {
  runSteps({
      {"OBJECT str300",
       std::string("[N size:300  String] " + std::string(300, 'x') + "\n").c_str()},
      {"LIMIT BYTES 100", ""},
      {"OBJECT str300",
       std::string("[N size:300  String] " + std::string(100, 'x') + " ...(200 more bytes)\n\n")
           .c_str()},
      {"OBJ1 lines", "[N size:13  String] one\ntwo.three\n"},
      // Text with characters above 127 comes as UTF-8 from a converted copy.
      {"LIMIT BYTES 5", ""},
      {"OBJECT latin", "[N size:10  String] caf\xc3\xa9 ...(more UTF-8 bytes)\n\n"},
      {"LIMIT BYTES 0", ""},
      {"OBJECT latin", "[N size:10  String] caf\xc3\xa9 cr\xc3\xa8me\n"},
      {"LIMIT LEV1BYTES 5", ""},
      {"OBJ1 mixed",
       "[N size:7  Array] an Array\n  #1 42\n  #2 $a\n  #3 [N size:3  String] abc\n"
       "  #4..6 nil \n  #7 true\n"},
      {"DISPLAY BYTES", ""},
      {"OBJECT bytes45",
       "[N size:45  ByteArray] \n"
       "  1 '.....#*18?FMT[bipw~.'      0  7  e 15 1c  23 2a 31 38 3f   46 4d 54 5b 62  69 70 77 "
       "7e 85\n"
       "  21 '....................'  8c 93 9a a1 a8  af b6 bd c4 cb   d2 d9 e0 e7 ee  f5 fc  3  "
       "a 11\n"
       "  41 '..&-4'                 18 1f 26 2d 34\n"},
      {"DISPLAY ZEROBASED", ""},
      {"OBJECT abc", "[N size:3  String] \n  0 'abc'                   61 62 63\n"},
      {"OMIT ZEROBASED", ""},
      {"DISPLAY DECIMALBYTES", ""},
      {"OBJECT abc", "[N size:3  String] \n  1 'abc'                       97  98  99\n"},
      {"OMIT BYTES", ""},
      {"OBJECT w4",
       "[N primitiveSize:14  Words4] a Words4\n"
       "  1: 16r        1        2 ffffffff WARNING partial word, bytes: 16r 9 8\n"},
      {"OBJECT w8",
       "[N primitiveSize:16  Words8] a Words8\n  1: 16r                1                2\n"},
      {"OBJECT badWord0", "[N primitiveSize:7  BadWord0] a BadWord0\n"},
      {"OBJECT badWordNeg", "[N primitiveSize:7  BadWordNeg] a BadWordNeg\n"},
      {"OBJECT badWord21", "[N primitiveSize:7  BadWord21] a BadWord21\n"},
      {"OBJECT badWordBig", "[N primitiveSize:7  BadWordBig] a BadWordBig\n"},
      {"DISPLAY BYTES", ""},
      {"OBJECT badWordBig",
       "[N primitiveSize:7  BadWordBig] a BadWordBig\n  1 '.......'                   1  2  3  4  "
       "5   6  7\n"},
      {"OMIT BYTES", ""},
      {"OBJECT 1.5", "[N primitiveSize:3  Float] 1.5\n"},
  });
}

// Each way a read can fail gives its own bracketed text in place of the object. With OMIT OOPS the
// reference is dropped from that text as well.
TEST_F(VantorObjects, AccessFailuresAndTheLostSession) {
  runSteps({
      {"OBJECT gone", "[Oop: N Object Does Not Exist]\n"},
      {"OBJECT unreadable", "[Oop: N Read Authorization Failure]\n"},
      {"OBJECT guarded", "[Oop: N Protected Object]\n"},
      {"OBJECT broken", "[Oop: N Error accessing Object]\n"},
      // Another category than the client's: the display goes on with a
      // cleared record (no class, no size), not with the last object's.
      {"OBJECT otherCategory", "[N  a UndefinedObject] an Array\n"},
      {"OMIT OOPS", ""},
      {"OBJECT guarded", "[Protected Object]\n"},
      {"DISPLAY OOPS", ""},
      {"OBJECT pt", "[N  Point]       a Point\n"},
  });
  // The lost session is run on its own, because it ends the session that runSteps would still use.
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-q"}, login(peer) + "OBJECT lostSession\nEXIT 0\n");
  // The regex is searched for in the unmasked output, so the reference may have any number of
  // digits.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\\[Oop: [0-9]+ Invalid Session Error\\]\n"
                                                  "lost session during object display\n")))
      << r.out;
  // The error report after the lost session must carry this error number.
  EXPECT_TRUE(Has(r.out, "Number: 4061")) << r.out;
  // The peer's status is not checked here.
  peer.wait();
}

// A single run with several commands. Its output is checked only by the parts it must contain,
// because the wide object's display is too long to compare whole.
TEST_F(VantorObjects, ManyNamedValuesAndDumpObjAndInspect) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-q"}, login(peer) +
                                  "OBJ1 wide\nINSPECT pt\nOBJECT **\nLIMIT OOPS 3\n"
                                  "DUMPOBJ arr20\nRUN\nnested\n%\nPRINTIT\npt\n%\n"
                                  "DUMPOBJ arr3000\nEXIT 0\n");
  // At most 2,034 names are fetched; the slots after them are labelled by
  // their offset.
  EXPECT_TRUE(Has(r.out, "\n  v2034               2034\n  ivOfs2035 2035\n")) << r.out;
  // The display of "wide" ends with slot 2040, right before the INSPECT command.
  EXPECT_TRUE(Has(r.out, "\n  ivOfs2040 2040\nvantor 1> INSPECT pt\n   a Point\n")) << r.out;
  // Right after INSPECT, "OBJECT **" must show an object in brackets rather than an error.
  EXPECT_TRUE(Has(r.out, "OBJECT **\n[")) << "INSPECT's answer is the last result\n" << r.out;
  // Masked only after the checks above, which contain no long numbers.
  std::string dump = std::regex_replace(r.out, std::regex("[0-9]{9,}"), "N");
  // The first eight and the last five elements, with ".." after the
  // elements left out.
  EXPECT_TRUE(Has(dump,
                  "DUMPOBJ arr20\n[N size:20 sz:20  Array] an Array\n  #1 1\n  #2 2\n"
                  "  #3 3\n  #4 4\n  #5 5\n  #6 6\n  #7 7\n  #8 8\n..#16 16\n  #17 17\n"
                  "  #18 18\n  #19 19\n  #20 20\nvantor 1> "))
      << dump;
  // RUN shows its result's header with the Array's size.
  EXPECT_TRUE(Has(dump, "nested\n%\n[N size:2  Array] an Array\n")) << dump;
  EXPECT_TRUE(Has(dump,
                  "pt\n%\n[N  Point]       a Point\n  x                   3\n"
                  "  y                   4\n"))
      << "PRINTIT shows one level\n"
      << dump;
  // At most 2,500 elements are counted.
  EXPECT_TRUE(Has(dump,
                  "  #8 5\n..#2496 5\n  #2497 5\n  #2498 5\n  #2499 5\n  #2500 5\n"
                  "vantor 1> EXIT"))
      << dump;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
}

}  // namespace

namespace {

// A Ctrl-C typed while a long display runs ends the command at the next
// element: the prompt comes back and the rest of the Array is never shown.
TEST_F(VantorObjects, InterruptDuringALongDisplay) {
  // The interrupt is skipped when the machine is emulated, as the macro's name says.
  VT_SKIP_INTERRUPTS_UNDER_EMULATION();
  // Unlike the other tests, the peer is started with further arguments; the "endless" object is
  // read from this peer.
  VtStandIn peer(dir_, 1, "VantorR", 0x230, {"--big-objects", "1"});
  ASSERT_TRUE(peer.started());
  // A terminal rather than a pipe, so that the Ctrl-C byte sent below reaches vantor as an
  // interrupt.
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send(login(peer));
  ASSERT_TRUE(tty.expect("successful login")) << tty.output();
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();
  // Login was seen above, so the session prompt stands and this command runs in the session.
  tty.send("OBJ1 endless\n");
  // Waiting for element 100 makes sure the display is under way before the interrupt is sent.
  ASSERT_TRUE(tty.expect("  #100 ")) << tty.output();
  // 0x03 is Ctrl-C, which the terminal turns into an interrupt.
  tty.send("\x03");
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();
  // Only the output seen so far is searched. Element 200000 missing shows that the display stopped
  // early.
  EXPECT_FALSE(Has(tty.output(), "  #200000 ")) << "the display went on to the end";
  tty.send("OBJECT pt\n");
  // The point is shown at once, so the interrupt ended only the display and not the session.
  ASSERT_TRUE(tty.expect("a Point")) << "the session goes on\n" << tty.output();
  tty.send("EXIT 0\n");
  EXPECT_EQ(tty.wait(), 0) << tty.output();
  // The peer's status is not checked.
  peer.wait();
}

}  // namespace
