// Browsing, filing out and compiling against the stand-in's code model:
// the real vantor program, its output, the files it writes, and what the
// session process was asked to compile.
#include <unistd.h>

#include "peer_code_layout.h"
#include "vantor_peer_fixture.h"

namespace {

using VantorCode = VantorPeerTest;

// The script turns DISPLAY CLASSOOPS on after the first four reports and OMIT CLASSOOPS off before
// STRINGSIC. So the exact ExpectPrinted checks cover only reports printed without references, and
// the reports printed in between are checked with Has as a prefix ending in "[".
TEST_F(VantorCode, ReportCommandsWithClassOopsOffAndOn) {
  // The plain code model gives the Object, Animal, Dog hierarchy, the TGreeting trait and the
  // methods that every expected listing below relies on.
  auto peer = startPeer({"--code", "plain"});
  VtRunResult r = session(*peer,
                          "IMPLEMENTORS printOn:\nIMPLEMENTORS #printOn:\nIMPLEMENTORS zork\n"
                          "SUBHIERARCHY Object\nDISPLAY CLASSOOPS\nIMPLEMENTORS printOn:\n"
                          "SUBCLASSES Object\nLOOKUP Animal >> name\nOMIT CLASSOOPS\n"
                          "STRINGSIC CAF\nSENDERS name\n"
                          "HIERARCHY Dog 3\nHIERARCHY 8\nLITERALS Animal\nLITERALS\n");
  // IMPLEMENTORS takes the selector with or without a leading "#" and prints the same list. A
  // selector that is no existing Symbol gets a message rather than an empty list.
  ExpectPrinted(r.out, {
                           {"IMPLEMENTORS printOn:", "Animal >> printOn:\nDog >> printOn:\n"},
                           {"IMPLEMENTORS #printOn:", "Animal >> printOn:\nDog >> printOn:\n"},
                           {"IMPLEMENTORS zork", "argument is not an existing Symbol\n"},
                           {"SUBHIERARCHY Object", "Animal\n  Dog\n"},
                       });
  // With CLASSOOPS the organizer is asked for references, and the
  // hierarchy reports carry them.
  EXPECT_TRUE(Has(After(r.out, "DISPLAY CLASSOOPS\nvantor 1> IMPLEMENTORS printOn:"),
                  "Animal >> printOn: ["))
      << r.out;
  // SUBCLASSES lists only the direct subclass Animal, not Dog. The "[" shows that references are
  // still on at this point.
  EXPECT_TRUE(Has(After(r.out, "SUBCLASSES Object"), "Animal ["));
  // LOOKUP's closing line carries the method's reference.
  EXPECT_TRUE(Has(After(r.out, "LOOKUP Animal >> name"), "        ^name\n%   [TwNMethod objId "))
      << r.out;
  // These reports run after OMIT CLASSOOPS, so they carry no references. STRINGSIC finds "CAF" in
  // cafe whatever the case. HIERARCHY echoes the environment it was given, and 8 is refused as
  // outside 0..7.
  ExpectPrinted(r.out, {
                           {"STRINGSIC CAF", "Animal >> cafe\n"},
                           {"SENDERS name", "Animal >> printOn:\n"},
                           {"HIERARCHY Dog 3", "Object\n  Animal\n    Dog\nenv 3\n"},
                           {"HIERARCHY 8", "envId must be >= 0 and <= 7\n"},
                           {"LITERALS Animal", "literal Animal\n"},
                           {"LITERALS", "missing argument\n"},
                       });
  // The peer's exit status is 0 only after a clean end, and its error stream is the log of what it
  // was asked. Later checks read that log.
  EXPECT_EQ(peer->wait(), 0) << peer->err();
  // This shows that CLASSOOPS reached the session as a flag on the report request, not only as a
  // change in how vantor prints.
  EXPECT_TRUE(Has(peer->err(), "code: includeMethodOops:true")) << peer->err();
}

// Class arguments and LITERALS take any object specification: a defined
// name, "^", a quoted String, a Symbol; an instance-of token names no class.
TEST_F(VantorCode, ArgumentsAreObjectSpecifications) {
  // Each refused specification below adds one to ERRORCOUNT, and the order matters because "pet"
  // and "^" depend on the current class set by earlier lines.
  auto peer = startPeer({"--code", "plain"});
  VtRunResult r = session(*peer,
                          "HIERARCHY %Animal\nDEFINE pet Animal\nHIERARCHY pet\nSUBHIERARCHY ^\n"
                          "HIERARCHY %Dog\nSUBCLASSES 'Animal'\nSUBCLASSES 5\n"
                          "SUBCLASSES Nowhere\nLITERALS pet\nLITERALS 'dog'\nLITERALS #name\n"
                          "LITERALS Nowhere\nLIMIT BYTES 12\nIMPLEMENTORS printOn:\nERRORCOUNT\n");
  // The five errors counted are %Animal, 'Animal', 5 and the two Nowhere lookups. LIMIT BYTES 12
  // cuts the 35-byte report "Animal >> printOn:\nDog >> printOn:\n" after "Animal >> pr", which
  // leaves 35 - 12 = 23 bytes.
  ExpectPrinted(r.out,
                {
                    {"HIERARCHY %Animal", "No class has been specified.\n"},
                    {"HIERARCHY pet", "Object\n  Animal\nenv 0\n"},
                    {"SUBHIERARCHY ^", "Dog\n"},
                    {"SUBCLASSES 'Animal'", "The object specified is not a class.\n"},
                    {"SUBCLASSES 5", "The object specified is not a class.\n"},
                    {"SUBCLASSES Nowhere", "Could not find an object named Nowhere\n"},
                    {"LITERALS pet", "literal object\n"},
                    {"LITERALS 'dog'", "literal 'dog'\nDog >> printOn:\n"},
                    {"LITERALS #name", "literal #name\nAnimal >> name\nAnimal >> printOn:\n"},
                    {"LITERALS Nowhere", "Could not find an object named Nowhere\n"},
                    // The report goes through the object display and its byte limit.
                    {"IMPLEMENTORS printOn:", "Animal >> pr ...(23 more bytes)\n"},
                    {"ERRORCOUNT", "5\n"},
                });
  // After "pet" made Animal the current class, %Dog leaves it so.
  EXPECT_EQ(After(r.out, "HIERARCHY %Dog"), "Object\n  Animal\nenv 0\n");
  EXPECT_EQ(peer->wait(), 0) << peer->err();
}

// A repository without the report selectors: the commands end quietly.
TEST_F(VantorCode, ReportCommandsEndQuietlyWithoutTheReportSelector) {
  // The noreports model lacks the report selectors. Each command prints nothing, and ERRORCOUNT
  // stays 0, so the missing selector is not counted as an error.
  auto peer = startPeer({"--code", "noreports"});
  VtRunResult r =
      session(*peer, "IMPLEMENTORS printOn:\nSUBCLASSES Object\nSTRINGS caf\nERRORCOUNT\n");
  ExpectPrinted(r.out, {
                           {"IMPLEMENTORS printOn:", ""},
                           {"SUBCLASSES Object", ""},
                           {"STRINGS caf", ""},
                           {"ERRORCOUNT", "0\n"},
                       });
  EXPECT_EQ(peer->wait(), 0) << peer->err();
}

// The first "LOOKUP ^ >> name" runs before any class is current. "LOOKUP Animal class >> new" then
// makes Animal current, so the bare "meth" and "cmeth" forms resolve against Animal.
TEST_F(VantorCode, MethodReferenceFormsAndTheirRefusals) {
  auto peer = startPeer({"--code", "plain"});
  VtRunResult r = session(*peer,
                          "LOOKUP ^ >> name\n"
                          "LOOKUP Dog >> printOn:\nLOOKUP Dog (Animal) >> printOn:\n"
                          "LOOKUP Animal class >> new\nLOOKUP ^ >> name\nLOOKUP meth printOn:\n"
                          "LOOKUP cmeth new\nLOOKUP Animal printOn:\nLOOKUP Nowhere >> x\n"
                          "LOOKUP Animal >> name 8\nLOOKUP Animal >> zork\n");
  // After returns the text printed after the first occurrence of the command, which here is the
  // one issued with no current class.
  EXPECT_EQ(After(r.out, "LOOKUP ^ >> name"), "The current class is not set.\n");
  // The listing has the category line indented, a "method:" header, the source with tabs widened,
  // and a closing "%". That is the shape a later test reads back as a script.
  EXPECT_EQ(After(r.out, "LOOKUP Dog >> printOn:"),
            "    category: 'printing'\nmethod: Dog\nprintOn: aStream\n        aStream nextPutAll: "
            "'dog'\n%\n");
  // The parenthesised class names where the lookup starts, so Animal's printOn: is listed although
  // the receiver class named is Dog.
  EXPECT_TRUE(Has(After(r.out, "LOOKUP Dog (Animal) >> printOn:"),
                  "method: Animal\nprintOn: aStream\n        aStream nextPutAll: name\n%\n"));
  // "class >>" selects the class side, and the header becomes "classmethod:".
  EXPECT_TRUE(Has(After(r.out, "LOOKUP Animal class >> new"),
                  "    category: 'instance creation'\nclassmethod: Animal\nnew\n"));
  EXPECT_TRUE(Has(After(r.out, "LOOKUP meth printOn:"), "method: Animal\nprintOn: aStream\n"));
  EXPECT_TRUE(Has(After(r.out, "LOOKUP cmeth new"), "classmethod: Animal\n"));
  // A class name with neither ">>" nor "class >>" is a syntax refusal. The environment argument
  // after the selector is range-checked like HIERARCHY's, and an unknown selector on a known class
  // gives "method not found".
  ExpectPrinted(r.out,
                {
                    {"LOOKUP Animal printOn:", "expected '>>' or 'class >>' after class name \n"},
                    {"LOOKUP Nowhere >> x", "Could not find an object named Nowhere\n"},
                    {"LOOKUP Animal >> name 8", "envId must be >= 0 and <= 7\n"},
                    {"LOOKUP Animal >> zork", "method not found\n"},
                });
  EXPECT_EQ(peer->wait(), 0) << peer->err();
}

// LIST keywords are matched by prefix: an ambiguous prefix prints its candidates and a full
// keyword runs. LIST ICATEGORIES: Dog makes Dog the current class, so the later selector forms
// list Dog's methods.
TEST_F(VantorCode, ListTablesAndSelectorsAndCategories) {
  auto peer = startPeer({"--code", "plain"});
  VtRunResult r =
      session(*peer,
              "LIST\nLIST name\nLIST C\nLIST CL\nLIST CLASSE\nLIST CLASSES\n"
              "LIST ICATEGORIES: Dog\nLIST SEL\nLIST SE\nLIST CSEL\n"
              "LIST CLASSMETHOD: new\nLIST METHOD: printOn:\nLIST LINENUMBERS: printOn:\n"
              "LIST STEPS printOn:\nLIST BREAKS printOn:\nLIST STEPIPS printOn:\n"
              "LISTW printOn:\nLISTW\n"
              "LIST\n"
              "TRLIST C\nTRLIST TR\nTRLIST TRAITS\nTRLIST CATEGORIESIN: TGreeting\n"
              "TRLOOKUP TGreeting >> greet\nTRLOOKUP TGreeting class >> make\n"
              "TRLOOKUP ^ x\nERRORCOUNT\n");
  // "LIST SE" is taken as a selector and not found, while "LIST SEL" lists Dog's one selector.
  // "LIST CSEL" prints nothing because Dog has no class-side methods, and new lives on Animal's
  // class side.
  ExpectPrinted(
      r.out, {
                 {"LIST", "Stack is not active\n"},
                 {"LIST name", "You must set a class to list methods.\n"},
                 {"LIST C",
                  "argument could be any of  CATEGORIESIN:  CCATEGORIES: CLASSES  CLASSESIN:  "
                  "CLASSMETHOD:\n"},
                 {"LIST CL", "argument could be any of  CLASSES  CLASSESIN:  CLASSMETHOD:\n"},
                 {"LIST CLASSE", "argument could be any of  CLASSES  CLASSESIN:\n"},
                 {"LIST CLASSES", "Object\nAnimal\nDog\n"},
                 {"LIST ICATEGORIES: Dog",
                  "----------------- Instance Methods:\ncategory printing\n  printOn:\n"},
                 {"LIST SEL", "  printOn:\n"},
                 {"LIST SE", "method not found\n"},
                 {"LIST CSEL", ""},
                 {"LIST CLASSMETHOD: new", "method not found\n"},
                 {"LIST METHOD: printOn:", "printOn: aStream\n        aStream nextPutAll: 'dog'\n"},
                 {"LIST STEPS printOn:",
                  "steps tab 8\nprintOn: aStream\n        aStream nextPutAll: 'dog'\n"},
             });
  // BREAKS and STEPIPS print a heading with the tab width and then more lines, so only the heading
  // is checked.
  EXPECT_TRUE(Has(After(r.out, "LIST BREAKS printOn:"), "breaks tab 8\n"));
  EXPECT_TRUE(Has(After(r.out, "LIST STEPIPS printOn:"), "step ips tab 8\n"));
  EXPECT_TRUE(Has(After(r.out, "LISTW printOn:"), "printOn: aStream\n"));
  // LISTW alone lists around the frame's step point, and no frame is kept.
  ExpectPrinted(r.out,
                {
                    {"LISTW", "unable to obtain method source\n"},
                    {"LIST LINENUMBERS: printOn:",
                     "1 printOn: aStream\n2         aStream nextPutAll: 'dog'\n"},
                    {"TRLIST C", "argument could be any of  CATEGORIESIN:  CLASSMETHOD:\n"},
                    {"TRLIST TR", "argument could be any of  TRAITS  TRAITSIN:\n"},
                    {"TRLIST TRAITS", "TGreeting\n"},
                    {"TRLIST CATEGORIESIN: TGreeting",
                     "----------------- Instance Methods:\ncategory greeting\n  greet\n"
                     "----------------- Class Methods:\ncategory making\n  make\n"},
                    {"TRLOOKUP TGreeting >> greet",
                     "    category: 'greeting'\nmethod: TGreeting\ngreet\n        ^'hi'\n%\n"},
                });
  // TRLOOKUP follows LOOKUP's forms for traits, including "class >>" for the trait's class side.
  EXPECT_TRUE(Has(After(r.out, "TRLOOKUP TGreeting class >> make"), "classmethod: TGreeting\n"));
  // "^" is not followed by ">>" here, so the form is refused before any current trait is looked
  // at.
  EXPECT_EQ(After(r.out, "TRLOOKUP ^ x"), "expected '>>' or 'class >>' after trait name \n");
  EXPECT_EQ(peer->wait(), 0) << peer->err();
}

// The expected listing, made independently of the tool's layout code.
std::string expanded(const std::string &src, int tab) {
  std::string out;
  for (size_t i = 0; i < src.size(); ++i) {
    // Each tab becomes exactly tab spaces, whatever the column, so with tab 4 "a\tb" gives "a
    // b".
    if (src[i] == '\t') {
      out += std::string(size_t(tab), ' ');
    } else if (src[i] == '\r' && (i + 1 == src.size() || src[i + 1] != '\n')) {
      out += "\r\n";
    } else {
      out += src[i];
    }
  }
  // The listing always ends in a newline. This relies on src being non-empty, because back() is
  // read without a check.
  if (out.back() != '\n') out += '\n';
  return out;
}

TEST_F(VantorCode, SourceListedWithTabsAndLoneCarriageReturnsAtEveryTabWidth) {
  auto peer = startPeer({"--code", "plain"});
  // LOOKUP makes Animal the current class, so "LIST layout" lists Animal's layout method at each
  // tab width set before it.
  VtRunResult r = session(*peer,
                          "LOOKUP Animal >> name\nSET TAB 4\nLIST layout\nSET TAB 8\nLIST layout\n"
                          "SET TAB 16\nLIST layout\nSET TAB 17\nSET TAB 0\n");
  // This is the raw source, with its tabs and lone carriage returns, that the peer hands to
  // vantor.
  const std::string src = peer::PeerCodeLayoutSource();
  for (int tab : {4, 8, 16}) {
    // "LIST layout" appears three times in the output, so the preceding SET TAB and prompt are
    // part of the key that picks each one.
    const std::string cmd = "SET TAB " + std::to_string(tab) + "\nvantor 1> LIST layout";
    EXPECT_EQ(After(r.out, cmd), expanded(src, tab)) << tab;
  }
  // Widths 17 and 0 are both refused, while 4, 8 and 16 are accepted above.
  EXPECT_EQ(After(r.out, "SET TAB 17"), "illegal size for SET TAB\n");
  EXPECT_EQ(After(r.out, "SET TAB 0"), "illegal size for SET TAB\n");
  EXPECT_EQ(peer->wait(), 0) << peer->err();
}

// A method named by its object number, as LOOKUP shows it with CLASSOOPS
// (the code model hands out the same references in every stand-in).
TEST_F(VantorCode, ListByObjectNumberAndPackageLookup) {
  auto peer = startPeer({"--code", "plain"});
  // The first session only harvests the reference printed with CLASSOOPS. The number is then used
  // in a second, separate session.
  VtRunResult first = session(*peer, "DISPLAY CLASSOOPS\nLOOKUP Dog >> printOn:\n");
  const std::string mark = "[TwNMethod objId ";
  size_t at = first.out.find(mark);
  ASSERT_NE(at, std::string::npos) << first.out;
  // With mark of 17 characters and output "...[TwNMethod objId 1234]", the substring starts 17
  // past the "[" and runs to the "]", which gives "1234".
  const std::string oop =
      first.out.substr(at + mark.size(), first.out.find(']', at) - at - mark.size());
  EXPECT_EQ(peer->wait(), 0) << peer->err();

  auto again = startPeer({"--code", "plain"});
  // LIST @ takes a raw object number. PKGLOOKUP is checked to print the same listing as LOOKUP for
  // the same method.
  VtRunResult r = session(*again, "LIST @" + oop + "\nLIST @74753\nLIST @" +
                                      std::to_string(0x7fff01) + "\nPKGLOOKUP Animal >> name\n");
  // Listing by reference prints the source alone, without the category and header lines that
  // LOOKUP adds.
  EXPECT_EQ(After(r.out, "LIST @" + oop), "printOn: aStream\n        aStream nextPutAll: 'dog'\n");
  // 74753 is the String class, no method; 0x7fff01 is no object at all.
  ExpectPrinted(r.out, {
                           {"LIST @74753", "object is not a TwNMethod\n"},
                           {"LIST @" + std::to_string(0x7fff01), "object does not exist\n"},
                           {"PKGLOOKUP Animal >> name",
                            "    category: 'accessing'\nmethod: Animal\nname\n        ^name\n%\n"},
                       });
  EXPECT_EQ(again->wait(), 0) << again->err();
}

// A block is listed with its own source; its home method becomes the
// current method, which LIST alone then shows.
TEST_F(VantorCode, BlockListedWithItsOwnSourceAndItsHomeMethodBecomesCurrent) {
  auto peer = startPeer({"--code", "plain"});
  // The block's number comes from the peer's layout header, so the test and the peer agree on it.
  const std::string listBlock = "LIST @" + std::to_string(peer::kPeerCodeBlock);
  VtRunResult r = session(*peer, listBlock + "\nLIST\n");
  // The block's own source is printed with one newline added, not its home method's source.
  EXPECT_EQ(After(r.out, listBlock), std::string(peer::PeerCodeBlockSource()) + "\n") << r.out;
  // LIST with no argument now shows Dog's printOn:, which is the block's home method made current
  // by the previous command.
  EXPECT_EQ(After(r.out, "LIST"), "printOn: aStream\n        aStream nextPutAll: 'dog'\n");
  EXPECT_EQ(peer->wait(), 0) << peer->err();
}

// A repository whose state says it is being converted: the login sets
// nothing up in the session, sources are read from the method objects,
// classes are recognised by their shape, the category check is skipped,
// and the state's second element disables the remove-all commands.  The
// stand-in fails every source selector, includesCategory: and isBehavior.
TEST_F(VantorCode, RepositoryInConversionIsBrowsedWithoutRunningItsCode) {
  // "plain,conversion" marks the repository as being converted. The state "true,true" also sets
  // the second element that disables the remove-all commands.
  auto peer = startPeer({"--code", "plain,conversion", "--repository-state", "true,true"});
  VtRunResult r = session(*peer,
                          "LOOKUP Animal >> name\nLIST LINENUMBERS: name\nSET CLASS Dog\n"
                          "METHOD:\nbark\n\t^1\n%\nLIST bark\n"
                          "FILEOUT CATEGORY: nothing TOFILE: none.gs\n"
                          "REMOVEALLMETHODS Dog\nERRORCOUNT\n");
  // Vantor tells the user that conversion was detected; the tests outside conversion check that
  // this message is absent.
  EXPECT_TRUE(Has(r.out, "because TwkDllDbInConversion() returned 1")) << r.out;
  // The sources here come from the method objects, yet they match the plain LOOKUP output, tabs
  // widened included.
  ExpectPrinted(r.out, {
                           {"LOOKUP Animal >> name",
                            "    category: 'accessing'\nmethod: Animal\nname\n        ^name\n%\n"},
                           {"LIST LINENUMBERS: name", "name\n        ^name\n"},
                           {"SET CLASS Dog", ""},
                           {"LIST bark", "bark\n        ^1\n"},
                           {"FILEOUT CATEGORY: nothing TOFILE: none.gs", ""},
                       });
  // The category check is skipped in conversion, so the file is written with its header. Outside
  // conversion the same command prints an error and writes no file.
  EXPECT_EQ(VtReadFile(path("none.gs")).substr(0, 11), "fileformat ");
  EXPECT_EQ(After(r.out, "REMOVEALLMETHODS Dog"),
            "warning: removeallmethods disabled by database upgrade.\n");
  EXPECT_EQ(After(r.out, "ERRORCOUNT"), "0\n") << r.out;
  EXPECT_EQ(peer->wait(), 0) << peer->err();
  // The absence of these requests in the peer's log is what shows the login set nothing up and no
  // remove-all was sent. The compile request still reached the session.
  EXPECT_FALSE(Has(peer->err(), "__sessionStateAt:put:")) << peer->err();
  EXPECT_FALSE(Has(peer->err(), "code: removeAll")) << peer->err();
  EXPECT_TRUE(Has(peer->err(), "code: compile Dog env 0/0")) << peer->err();
}

// A repository that is not in conversion: the session keeps the tool's
// holders, and the state's second element alone disables the remove-all
// commands.
TEST_F(VantorCode, RepositoryStateOutsideConversion) {
  struct Case {
    const char *state;
    const char *removeAll;
  };
  // Only the second element of the state decides the warning, and the first is false in both
  // cases.
  const Case cases[] = {
      {"false,false", ""},
      {"false,true", "warning: removeallmethods disabled by database upgrade.\n"},
  };
  for (const Case &c : cases) {
    auto peer = startPeer({"--code", "plain", "--repository-state", c.state});
    VtRunResult r = session(*peer, "REMOVEALLMETHODS Dog\nERRORCOUNT\n");
    EXPECT_FALSE(Has(r.out, "TwkDllDbInConversion")) << c.state << r.out;
    EXPECT_EQ(After(r.out, "REMOVEALLMETHODS Dog"), c.removeAll) << c.state;
    EXPECT_EQ(After(r.out, "ERRORCOUNT"), "0\n") << c.state << r.out;
    EXPECT_EQ(peer->wait(), 0) << peer->err();
    EXPECT_TRUE(Has(peer->err(), "__sessionStateAt:put:")) << c.state << peer->err();
    // The remove-all request reaches the peer exactly in the case whose expected warning text is
    // empty.
    EXPECT_EQ(Has(peer->err(), "code: removeAll Dog env 0"), *c.removeAll == 0)
        << c.state << peer->err();
  }
}

// A report runs code in the session: a Ctrl-C while it runs sends a break
// there, and the session goes on afterwards.
TEST_F(VantorCode, InterruptDuringAReportBreaksItInTheSession) {
  // Sending Ctrl-C through a terminal is skipped under emulation, where the interrupt cannot be
  // relied on.
  VT_SKIP_INTERRUPTS_UNDER_EMULATION();
  const std::string mark = path("long.mark");
  // The peer creates the mark file when the long report starts, and soft breaks make it answer a
  // break with a soft-break error.
  auto peer = startPeer({"--code", "plain,mark=" + mark, "--breaks", "soft"});
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send(LoginLines(*peer) + "STRINGS long\n");
  // Waiting for the mark keeps the Ctrl-C from arriving before the report is running in the
  // session.
  ASSERT_TRUE(VtFileAppears(mark)) << tty.output();
  // The stand-in may have the report's command before vantor has let go of
  // its transport lock, where the break would be dropped: the Ctrl-C comes
  // once vantor waits for the answer.
  ASSERT_TRUE(tty.waitUntilReading()) << tty.output();
  // "\x03" is the terminal's Ctrl-C. Vantor answers it by sending a soft break to the session
  // rather than ending.
  tty.send("\x03");
  ASSERT_TRUE(tty.expect("[Sending soft break]")) << tty.output();
  ASSERT_TRUE(tty.expect("soft break")) << tty.output();
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();
  // A report after the break still answers, which shows the session survived the interrupt.
  tty.send("IMPLEMENTORS printOn:\nEXIT\n");
  tty.wait();
  EXPECT_TRUE(Has(tty.output(), "Dog >> printOn:")) << tty.output();
  EXPECT_EQ(peer->wait(), 0) << peer->err();
  EXPECT_TRUE(Has(peer->err(), "session: break 5")) << peer->err();
}

// LOOKUP's output read back as a script compiles the same method again.
TEST_F(VantorCode, LookupOutputReadBackCompilesTheSameMethod) {
  // Three sessions log in to this one peer below: the two LOOKUPs and the INPUT of the file they
  // produce.
  auto peer = startPeer({"--code", "plain"}, 3);
  VtRunResult first = session(*peer, "LOOKUP Animal >> name\n");
  std::string listing = After(first.out, "LOOKUP Animal >> name");
  ASSERT_EQ(listing, "    category: 'accessing'\nmethod: Animal\nname\n        ^name\n%\n");
  VtRunResult classSide = session(*peer, "LOOKUP Animal class >> new\n");
  // Both listings end in "%", so their concatenation reads back as two separate method
  // definitions.
  file("back.vtr", listing + After(classSide.out, "LOOKUP Animal class >> new"));
  VtRunResult second = session(*peer, "INPUT back.vtr\n");
  EXPECT_FALSE(Has(second.out, "ERROR")) << second.out;
  EXPECT_EQ(peer->wait(), 0) << peer->err();
  // Sizes count the read-back text, whose tabs are now spaces. "name\n" is 5 bytes, 8 spaces,
  // "^name" 5 and a newline 1, which gives 19. Likewise "new\n" is 4 and the indented "^super new
  // init" line is 24, which gives 28.
  EXPECT_TRUE(Has(peer->err(), "code: compile Animal env 0/0 [accessing]\ncode: source name 19\n"))
      << peer->err();
  // A category of two words and the class side come back as they were.
  EXPECT_TRUE(Has(peer->err(),
                  "code: compile Animal class env 0/0 [instance creation]\n"
                  "code: source new 28\n"))
      << peer->err();
}

// FORMAT: is accepted in any letter case, and each file starts with a header naming the format.
// LOOKUP Animal >> cafe makes Animal current for the selector forms that follow.
TEST_F(VantorCode, FileOutToFilesInBothFormats) {
  auto peer = startPeer({"--code", "plain"});
  VtRunResult r = session(*peer,
                          "FILEOUT CLASS: Dog TOFILE: dog.gs FORMAT: 8bit\n"
                          "LOOKUP Animal >> cafe\n"
                          "FILEOUT CATEGORY: accessing TOFILE: cat8.gs FORMAT: 8BIT\n"
                          "FILEOUT CATEGORY: accessing TOFILE: catu.gs FORMAT: utf8\n"
                          "FILEOUT cafe TOFILE: m.gs FORMAT: UTF8\n"
                          "FILEOUT CLASSM new TOFILE: cm.gs FORMAT: 8BIT\n"
                          "FILEOUT CATEGORY: nothing TOFILE: none.gs\n"
                          "FILEOUT zork TOFILE: zork.gs FORMAT: 8BIT\n"
                          "FILEOUT name ELSEWHERE\n"
                          "FILEOUT name TOFILE: bad.gs SIDEWAYS\n"
                          "FILEOUT name TOFILE: fmt.gs FORMAT: LATIN1\n"
                          "FILEFORMAT LATIN1\nFILEOUT CL\nFILEOUT c\n"
                          "TRFILEOUT C\nTRFILEOUT CLA\nTRFILEOUT greet\n"
                          "TRFILEOUT TRAIT: TGreeting TOFILE: t.gs FORMAT: 8BIT\n"
                          "TRFILEOUT CLASSMETHOD: make TOFILE: tc.gs FORMAT: 8BIT\n"
                          "TRFILEOUT CLASSCATEGORY: making TOFILE: tcc.gs FORMAT: UTF8\n");
  const std::string h8 = "fileformat 8bit\nset sourcestringclass String\n\n";
  const std::string hu = "fileformat utf8\nset sourcestringclass String\n\n";
  // The same source character in cafe is written as one byte in the 8bit files and as a two-byte
  // sequence in the utf8 files, while the headers differ only in the format name.
  EXPECT_EQ(VtReadFile(path("cat8.gs")),
            h8 + "category: 'accessing'\nmethod: Animal\nname\n\t^name\n%\n"
                 "category: 'accessing'\nmethod: Animal\ncafe\n\t^'caf\xE9'\n%\n");
  EXPECT_EQ(VtReadFile(path("catu.gs")),
            hu + "category: 'accessing'\nmethod: Animal\nname\n\t^name\n%\n"
                 "category: 'accessing'\nmethod: Animal\ncafe\n\t^'caf\xC3\xA9'\n%\n");
  // Only the header of the class file-out is checked, because the rest follows from the category
  // and method forms above.
  EXPECT_EQ(VtReadFile(path("dog.gs")).substr(0, h8.size()), h8);
  EXPECT_EQ(VtReadFile(path("m.gs")),
            hu + "category: 'accessing'\nmethod: Animal\ncafe\n\t^'caf\xC3\xA9'\n%\n");
  EXPECT_EQ(VtReadFile(path("cm.gs")),
            h8 + "category: 'instance creation'\nclassmethod: Animal\nnew\n\t^super new init\n%\n");
  // A category missing from the current class is reported, and no file is created at all.
  EXPECT_EQ(After(r.out, "FILEOUT CATEGORY: nothing TOFILE: none.gs"),
            "Class Animal has no category named nothing\n");
  EXPECT_FALSE(VtFileExists(path("none.gs")));
  // The file-out goes on after "method not found".
  EXPECT_EQ(After(r.out, "FILEOUT zork TOFILE: zork.gs FORMAT: 8BIT"), "method not found\n");
  // A missing method is reported, but the file was already opened, so it holds the header alone.
  EXPECT_EQ(VtReadFile(path("zork.gs")), h8);
  EXPECT_EQ(After(r.out, "FILEOUT name ELSEWHERE"), "Expected TOFILE: for output redirection.\n");
  EXPECT_EQ(After(r.out, "FILEOUT name TOFILE: bad.gs SIDEWAYS"),
            "Expected FORMAT: specifier for fileout\n");
  // FORMAT: is checked after TOFILE:, so "SIDEWAYS" is refused with no method text written.
  EXPECT_EQ(VtReadFile(path("bad.gs")), "");
  ExpectPrinted(
      r.out,
      {
          {"FILEOUT name TOFILE: fmt.gs FORMAT: LATIN1",
           "argument to FORMAT must be either UTF8 or 8BIT\n"},
          {"FILEFORMAT LATIN1", "argument to FILEFORMAT must be either UTF8 or 8BIT\n"},
          {"FILEOUT CL", "argument could be any of  CLASS:  CLASSMETHOD:  CLASSCATEGORY \n"},
          {"FILEOUT c",
           "argument could be any of  CATEGORY:  CLASS:  CLASSMETHOD:  CLASSCATEGORY: \n"},
          {"TRFILEOUT C", "argument could be any of  CATEGORY:  CLASSMETHOD:  CLASSCATEGORY: \n"},
          {"TRFILEOUT CLA", "argument could be any of CLASSMETHOD:  CLASSCATEGORY \n"},
          {"TRFILEOUT greet", "No trait has been specified.\n"},
      });
  // A trait file-out starts with a definition comment line and then lists instance methods before
  // class methods, each with its category.
  EXPECT_EQ(VtReadFile(path("t.gs")),
            h8 + "! Class definition of TGreeting\ncategory: 'greeting'\nmethod: TGreeting\n"
                 "greet\n\t^'hi'\n%\ncategory: 'making'\nclassmethod: TGreeting\nmake\n"
                 "\t^self new\n%\n");
  // CLASSMETHOD: and CLASSCATEGORY: give the same method text, and only the header differs with
  // the requested format.
  const std::string make = "category: 'making'\nclassmethod: TGreeting\nmake\n\t^self new\n%\n";
  EXPECT_EQ(VtReadFile(path("tc.gs")), h8 + make);
  EXPECT_EQ(VtReadFile(path("tcc.gs")), hu + make);
  EXPECT_EQ(peer->wait(), 0) << peer->err();
}

// FILEFORMAT sets the format FILEOUT uses without FORMAT:.
TEST_F(VantorCode, FileFormatDecidesTheFileOutHeader) {
  // Neither FILEOUT here has FORMAT:, so each header comes from the last FILEFORMAT before it.
  auto peer = startPeer({"--code", "plain"});
  VtRunResult r = session(*peer,
                          "LOOKUP Animal >> name\nFILEFORMAT UTF8\nFILEOUT name TOFILE: u.gs\n"
                          "FILEFORMAT 8BIT\nFILEOUT METHOD: name TOFILE: e.gs\n");
  EXPECT_EQ(VtReadFile(path("u.gs")).substr(0, 16), "fileformat utf8\n");
  EXPECT_EQ(VtReadFile(path("e.gs")).substr(0, 16), "fileformat 8bit\n");
  EXPECT_EQ(peer->wait(), 0) << peer->err();
}

// An initialization file's FILEFORMAT sets standard input's default.
TEST_F(VantorCode, FileFormatInTheInitializationFileSetsTheDefault) {
  auto peer = startPeer({"--code", "plain"});
  // The file is written before the session starts, so its FILEFORMAT is read first and applies to
  // the standard-input session.
  file("vantorini.vtr", "FILEFORMAT UTF8\n");
  VtRunResult r = session(*peer, "LOOKUP Animal >> name\nFILEOUT name TOFILE: d.gs\n");
  EXPECT_EQ(VtReadFile(path("d.gs")).substr(0, 16), "fileformat utf8\n") << r.out;
  EXPECT_EQ(peer->wait(), 0) << peer->err();
}

TEST_F(VantorCode, TonelReaderLookUpReportsEachMissingPieceAndIsNotCached) {
  struct Case {
    const char *option;
    const char *message;
  };
  // Each tonel value makes a later step of the reader lookup fail, and the message names the piece
  // that is missing.
  const Case cases[] = {
      {"tonel=0", "symbol dictionary SorrelKernel_tonel not found in SystemUser's Globals\n"},
      {"tonel=1", "class SrVantorTonelReader not found in SystemUser's symbolList\n"},
      {"tonel=2", "'SrVantorTonelReader' does not resolve to a Class\n"},
  };
  for (const Case &c : cases) {
    auto peer = startPeer({"--code", c.option});
    // LOGOUT sits inside TMETHOD's block, so if the block were not consumed, the session would log
    // out and the prompt line checked below would appear.
    VtRunResult r = session(*peer, "TFILE a.st\nTFILE b.st\nTMETHOD\nAnimal >> x [\nLOGOUT\n]\n");
    EXPECT_TRUE(Has(After(r.out, "TFILE a.st"), c.message)) << r.out;
    // Looked up again: the failure was not kept.
    EXPECT_TRUE(Has(After(r.out, "TFILE b.st"), c.message)) << r.out;
    // TMETHOD reads its block to "]" first: the failed send leaves no line
    // of it to run as a command.
    EXPECT_TRUE(Has(After(r.out, "TMETHOD"), c.message)) << r.out;
    EXPECT_FALSE(Has(r.out, "vantor 1> LOGOUT")) << r.out;
    EXPECT_EQ(peer->wait(), 0) << peer->err();
  }
  // With tonel=3 the reader is found. TFILE prints nothing, and TMETHOD compiles a method that
  // LOOKUP then lists.
  auto peer = startPeer({"--code", "tonel=3"});
  VtRunResult r = session(*peer,
                          "TFILE pkg/Animal.class.st\nTMETHOD\nAnimal >> speak [\n  ^'hi'\n]\n"
                          "LOOKUP Animal >> speak\n");
  EXPECT_EQ(After(r.out, "TFILE pkg/Animal.class.st"), "");
  // The tonel method body keeps the blank line after the selector and its two-space indent.
  EXPECT_TRUE(Has(After(r.out, "LOOKUP Animal >> speak"), "speak\n\n  ^'hi'\n")) << r.out;
  EXPECT_EQ(peer->wait(), 0) << peer->err();
  // The log shows the file and then the method handed to the reader, in that order.
  EXPECT_TRUE(Has(peer->err(), "code: tonel file pkg/Animal.class.st\ncode: tonel method "))
      << peer->err();
}

TEST_F(VantorCode, MethodCompilesAndRefusalsConsumeTheirBlocks) {
  auto peer = startPeer({"--code", "plain"});
  // Each refused METHOD: block is still read to its "%", so lines such as LOGOUT inside it never
  // run as commands.
  VtRunResult r = session(*peer,
                          "METHOD:\nnoClass\n  ^1\n%\n"
                          "METHOD: Nowhere\nLOGOUT\n%\n"
                          "CATEGORY: : barking\n"
                          "METHOD: Dog dictionaryEnv: 8\nbark\n  ^'woof'\n%\n"
                          "METHOD: Dog whatever\nwag\n  ^1\n%\n"
                          "CLASSMETHOD: Dog dictionaryEnv: 2\nmake\n  ^self new\n%\n"
                          "METHOD: Dog\nbroken xyz\n%\n"
                          "METHOD: Dog\nwarn | unusedTemp |\n  ^1\n%\n"
                          "TRMETHOD:\ngreet2\n%\n"
                          "TRMETHOD: TGreeting\nwave\n  ^'o/'\n%\n"
                          "LIST bark\nERRORCOUNT\n");
  EXPECT_TRUE(Has(r.out, "noClass\n  ^1\n%\nNo class has been specified.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Could not find an object named Nowhere\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "vantor 1> LOGOUT")) << r.out;
  // An out-of-range dictionaryEnv: is reported, yet the log below shows bark compiled in env 0,
  // and LIST bark finds it.
  EXPECT_TRUE(Has(r.out, "ERROR: arg to dictionaryEnv: not in range 0..7\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "ERROR: unrecognized token 'whatever' after method directive\n")) << r.out;
  // Compile errors and warnings come back from the session. The warning may go to either stream,
  // so both are searched.
  EXPECT_TRUE(Has(r.out, "ERROR: undefined symbol  xyz")) << r.out;
  EXPECT_TRUE(Has(r.err + r.out, "WARNING: unused temporary unusedTemp")) << r.out;
  EXPECT_TRUE(Has(r.out, "greet2\n%\nNo trait has been specified.\n")) << r.out;
  EXPECT_EQ(After(r.out, "LIST bark"), "bark\n  ^'woof'\n");
  EXPECT_EQ(peer->wait(), 0) << peer->err();
  const std::string &log = peer->err();
  // "bark\n  ^'woof'\n" is 5 + 2 + 7 + 1 = 15 bytes. The category set by CATEGORY: applies to
  // every later compile, class side and trait included.
  EXPECT_TRUE(Has(log, "code: compile Dog env 0/0 [barking]\ncode: source bark 15\n")) << log;
  EXPECT_TRUE(Has(log, "code: compile Dog env 0/0 [barking]\ncode: source wag")) << log;
  // The "0/2" carries the dictionaryEnv: 2 given on the CLASSMETHOD: line.
  EXPECT_TRUE(Has(log, "code: compile Dog class env 0/2 [barking]\ncode: source make")) << log;
  EXPECT_TRUE(Has(log, "code: trait compile TGreeting\ncode: source wave")) << log;
}

// The echo of a text block widens tabs to the tab width of the moment.
TEST_F(VantorCode, TextBlockEchoWidensTabs) {
  auto peer = startPeer({"--code", "plain"});
  VtRunResult r = session(*peer,
                          "METHOD: Dog\nsit\n\t^0\n%\nSET TAB 3\nMETHOD: Dog\nsit\n\t\t^1 \t\n%\n"
                          "RUN\n\t2\n%\n");
  // At the default width the single tab is echoed as 8 spaces.
  EXPECT_TRUE(Has(r.out, "sit\n        ^0\n%\n")) << r.out;
  // At width 3, "\t\t^1 \t" echoes as 6 spaces, "^1", one space and 3 spaces. Each tab becomes
  // three spaces whatever its column.
  EXPECT_TRUE(Has(r.out, "sit\n      ^1    \n%\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "RUN\n   2\n%\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "\t")) << r.out;
  EXPECT_EQ(peer->wait(), 0) << peer->err();
  // The session still gets the tabs (sizes of the sources compiled).
  EXPECT_TRUE(Has(peer->err(), "code: source sit 8\n")) << peer->err();
  EXPECT_TRUE(Has(peer->err(), "code: source sit 11\n")) << peer->err();
}

TEST_F(VantorCode, RemoveAllAndProtect) {
  auto peer = startPeer({"--code", "plain"});
  // With ENABLEREMOVEALL OFF, all four remove-all commands only warn. After ON, the two commands
  // that follow reach the session.
  VtRunResult r = session(*peer,
                          "SET ENABLEREMOVEALL OFF\nREMOVEALLMETHODS Dog\nREMOVEALLCLASSMETHODS\n"
                          "TRREMOVEALLMETHODS TGreeting\nTRREMOVEALLCLASSMETHODS\n"
                          "SET ENABLEREMOVEALL ON\nREMOVEALLMETHODS Dog\nTRREMOVEALLCLASSMETHODS\n"
                          "PROTECTMETHODS\nUNPROTECTMETHODS\nERRORCOUNT\n");
  EXPECT_TRUE(Has(r.out, "warning: removeallmethods disabled by database upgrade.\n"));
  EXPECT_TRUE(Has(r.out, "warning: removeallclassmethods disabled by database upgrade.\n"));
  EXPECT_TRUE(Has(r.out, "warning:trremoveallmethods disabled by database upgrade.\n"));
  EXPECT_TRUE(Has(r.out, "warning: trremoveallclassmethods disabled by database upgrade.\n"));
  // The four warnings do not count as errors.
  EXPECT_EQ(After(r.out, "ERRORCOUNT"), "0\n") << r.out;
  EXPECT_EQ(peer->wait(), 0) << peer->err();
  // The bare TRREMOVEALLCLASSMETHODS uses TGreeting, the trait named by the earlier
  // TRREMOVEALLMETHODS, and it clears that trait's class side.
  EXPECT_TRUE(Has(peer->err(),
                  "code: removeAll Dog env 0\ncode: removeAllMethods TGreeting class\n"
                  "code: protect\ncode: unprotect\n"))
      << peer->err();
}

}  // namespace
