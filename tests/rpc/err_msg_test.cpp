// Error numbers and their texts, client-made error records and the error
// report.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "err_msg.h"
#include "err_num.h"
#include "twk_error.h"
#include "twk_obj_rep.h"

namespace err_msg_test {

extern "C" {
// Helpers compiled as C, used to check that the public headers give the same layout and report
// output from C.
size_t twkErrorSizeFromC(void);
size_t twkErrorMessageOffsetFromC(void);
size_t twkErrorFatalOffsetFromC(void);
size_t twkObjRepHdrSizeFromC(void);
const char *twkErrorReportFromC(void);
}

// Several protocol error numbers share this one text.
const char *const kInternalProtocolError = "Internal protocol error in the TWK to Vell connection.";

// Each listed number must have exactly this text, byte for byte, including doubled blanks,
// trailing blanks and misspellings.
TEST(ErrMsgTable, TextsAsTheSystemHasThem) {
  // Blanks, line breaks and spellings are part of the texts.
  const struct {
    int number;
    const char *text;
  } cases[] = {
      {2004, "The object  was indexed by a subscript which is not a SmallInteger."},
      {2094, "The object was not of the expected class. "},
      {2110, "The object was indexed using structural access with a index\nthat was out of range."},
      {2189, "TwkResolveSymbol failed; the symbol is undefined:"},
      {2208, "Host memory allocation failed; there is insufficient swap space and/or RAM."},
      {2229, kInternalProtocolError},
      {2230, kInternalProtocolError},
      {2231, kInternalProtocolError},
      {2233, kInternalProtocolError},
      {2240, kInternalProtocolError},
      {2243, kInternalProtocolError},
      {2516, kInternalProtocolError},
      {2239,
       "When using the TWK, The specified size (error arg 1) is inconsistent with the size "
       "(error arg 2) implied by other arguments."},
      {2265,
       "You invoked a user action with the wrong number of arguments.\naction name, correct "
       "number, actual number are: "},
      {2347, " The password of the current UserProfile is about to expire."},
      {2485, "VM object scopes overflow, adjust VELL_TEMPOBJ_SCOPES_SIZE in config? \n"},
      {2701, "an AbstractException occurred"},
      {2718, "an ArgumentErroroccurred"},
      {2720, "a ERR_CannotReturn occurred"},
      {2759, "an SshSocketError occurred"},
      {3002, "Commits are suspended"},
      {3031,
       "When running outside of a transaction, the session failed\nto respond quickly enough to "
       "a request from holt to abort.  All object\ncaches have been cleared."},
      {4003, "Interpreter initialzation of dispatch failed"},
      {4031,
       "Another error occurred while servicing the Lost  Object Table Root error. See also "
       "error #abortErrLostOtRoot."},
      {4039, "Login failed:  the maximum number of users are already logged in."},
      {4055, " HtnCallTranSerialization: GetTranHints() call failed, error code is: "},
      {4137, "Network error - text follows:\n"},
      {4143, "Error opening Repository. "},
      {4148, "Network connection to RPC TWK client was lost"},
      {4150, "Unable to load the OpenSSL shared libraries.\n    Reason:"},
      {4152,
       "The restore from backup completed but is missing some objects because the backup file "
       "was corrupted. To commit the restore use commitRestoreWithLostData.  The user should "
       "also perform an object audit and repair the missing objects."},
      {5067, "Internal error: a syntax error occurred in a plxwire message."},
      {6003, "A soft break was received."},
      {6004, "A hard break was received."},
      {6019, "A soft break was received."},
  };
  for (const auto &c : cases) {
    // Asserted first, so that a null text ends the case before it reaches EXPECT_STREQ.
    ASSERT_NE(ErrMsgTextOf(c.number), nullptr) << c.number;
    EXPECT_STREQ(ErrMsgTextOf(c.number), c.text) << c.number;
  }
}

TEST(ErrMsgTable, NumbersWithoutText) {
  // Raised by the transport but not in the table, and numbers around it.
  for (int number : {0, -1, 2000, 2165, 2166, 2167, 2232, 2700, 2708, 2999, 3000, 4000, 5007, 6000,
                     6020, 99999}) {
    // A null answer marks a number that has no text in the table.
    EXPECT_EQ(ErrMsgTextOf(number), nullptr) << number;
  }
}

// Runs of consecutive numbers: every number inside has its text, the
// numbers just outside have none (a lookup that is off by one at either end
// of a run shows here).
TEST(ErrMsgTable, EveryRunHasItsEnds) {
  const struct {
    int first;
    int last;
  } runs[] = {{2208, 2211}, {2229, 2231}, {2701, 2707}, {2709, 2748}, {4001, 4004},
              {4007, 4021}, {4038, 4053}, {4097, 4101}, {4136, 4152}};
  // For the run 2208 to 2211, for example, 2208 through 2211 must each have a text and 2207 and
  // 2212 must have none.
  for (const auto &r : runs) {
    for (int n = r.first; n <= r.last; n++) EXPECT_NE(ErrMsgTextOf(n), nullptr) << n;
    EXPECT_EQ(ErrMsgTextOf(r.first - 1), nullptr) << r.first - 1;
    EXPECT_EQ(ErrMsgTextOf(r.last + 1), nullptr) << r.last + 1;
  }
}

// The numbers the libraries raise themselves that the system gives a text.
TEST(ErrMsgTable, NumbersRaisedHereHaveTheirTexts) {
  // Constants the client libraries raise themselves; each must find a text, so that reports built
  // from them are not empty.
  for (int number :
       {TWK_ERR_CALL_IN_PROGRESS, TWK_ERR_NO_MEMORY, TWK_ERR_JUMP_NOT_FOUND, TWK_ERR_JUMP_STACK,
        TWK_ERR_ARRAY_SIZE, TWK_ERR_TRACE_FORCED, TWK_ERR_PACKET_KIND, TWK_ERR_ARG_KIND,
        TWK_ERR_PACKET_SIZE, TWK_ERR_TRAV_BUF_SIZE, TWK_ERR_MALLOC_FAILURE, TWK_ERR_BAD_SESSION,
        TWK_ERR_INTERNAL_FATAL, TWK_ERR_CONNECTION_LOST, TWK_ERR_WOULD_BLOCK}) {
    EXPECT_NE(ErrMsgTextOf(number), nullptr) << number;
  }
}

TEST(ErrMsgCopyTextTest, ByCategory) {
  char buf[128];
  // For the client category, the table text is copied.
  ErrMsgCopyText(TWK_ERR_CATEGORY_CLIENT, 4100, buf, sizeof buf);
  EXPECT_STREQ(buf, "The given session ID is invalid.");
  // 5007 has no table text, so a fixed fallback text is copied instead.
  ErrMsgCopyText(TWK_ERR_CATEGORY_CLIENT, 5007, buf, sizeof buf);
  EXPECT_STREQ(buf, "Unknown error number; no message available.");
  // With category OOP_NIL the client table is not used, and the text shown is copied instead.
  ErrMsgCopyText(OOP_NIL, 4100, buf, sizeof buf);
  EXPECT_STREQ(buf, "errmsg.userErrTxt");
  // A buffer size of 10 leaves room for 9 characters and the terminator, cutting the text to The
  // given.
  ErrMsgCopyText(TWK_ERR_CATEGORY_CLIENT, 4100, buf, 10);
  EXPECT_STREQ(buf, "The given");
  buf[0] = 'x';
  // A size of zero writes nothing, not even a terminator, so the x stays.
  ErrMsgCopyText(TWK_ERR_CATEGORY_CLIENT, 4100, buf, 0);
  EXPECT_EQ(buf[0], 'x');
}

// A null or empty text gives the table text. A given text is appended to the table text, or stands
// alone when the number has no table text, as for 5007.
TEST(ClientErrorRecord, MessageRule) {
  const std::string tableText2208 =
      "Host memory allocation failed; there is insufficient swap space and/or RAM.";
  const struct {
    int number;
    const char *text;
    std::string message;
  } cases[] = {
      {4100, nullptr, "The given session ID is invalid."},
      {4100, "", "The given session ID is invalid."},
      {2208, "malloc failed for PlxAllocSsoContext",
       tableText2208 + "malloc failed for PlxAllocSsoContext"},
      {5007, nullptr, "Unknown error number; no message available."},
      {5007, "PlxReadErr already withinError", "PlxReadErr already withinError"},
      {2229, "array packet size -1 exceeds 2147483647",
       std::string(kInternalProtocolError) + "array packet size -1 exceeds 2147483647"},
  };
  for (const auto &c : cases) {
    TwkErrorSType err;
    // Every byte is preset to 0x55, so each field checked below must have been written by the
    // fill.
    memset(&err, 0x55, sizeof err);
    TwkErrorRecordFillClient(&err, c.number, c.text);
    EXPECT_EQ(err.message, c.message) << c.number;
    EXPECT_EQ(err.category, TWK_ERR_CATEGORY_CLIENT);
    EXPECT_EQ(err.context, OOP_NIL);
    EXPECT_EQ(err.exceptionObj, OOP_NIL);
    // The first argument slot holds OOP_ILLEGAL, and the argument count is zero.
    EXPECT_EQ(err.args[0], OOP_ILLEGAL);
    EXPECT_EQ(err.argCount, 0);
    EXPECT_EQ(err.number, c.number);
    EXPECT_STREQ(err.reason, "");
  }
}

// 5007 has no table text, so the first 1024 characters of the given text are kept. 4137 keeps its
// table text in front and is cut to 1024 characters in all.
TEST(ClientErrorRecord, MessageIsCutAt1024Characters) {
  std::string longText(1500, 'a');
  TwkErrorSType err;
  TwkErrorRecordFillClient(&err, 5007, longText.c_str());
  EXPECT_EQ(std::string(err.message), longText.substr(0, 1024));
  TwkErrorRecordFillClient(&err, 4137, longText.c_str());
  EXPECT_EQ(strlen(err.message), 1024u);
  EXPECT_EQ(std::string(err.message).rfind("Network error - text follows:\naaa", 0), 0u);
}

TEST(ClientErrorRecord, FatalExactlyInTheFatalRange) {
  // 3999, 5000 and 2208 must be nonfatal and 4000, 4137 and 4999 fatal, so both ends of 4000 to
  // 4999 count as fatal.
  for (int number : {3999, 4000, 4137, 4999, 5000, 2208}) {
    TwkErrorSType err;
    TwkErrorRecordFillClient(&err, number, nullptr);
    EXPECT_EQ(err.fatal != 0, number >= 4000 && number <= 4999) << number;
  }
}

// Clearing sets the category to OOP_NIL, number and fatal to 0, and the message to empty, even
// after a fatal fill.
TEST(ClientErrorRecord, ClearedRecordHoldsNoError) {
  TwkErrorSType err;
  TwkErrorRecordFillClient(&err, 4137, "x");
  TwkErrorRecordClear(&err);
  EXPECT_EQ(err.category, OOP_NIL);
  EXPECT_EQ(err.number, 0);
  EXPECT_EQ(err.fatal, 0);
  EXPECT_STREQ(err.message, "");
}

// ---- The error report ----

std::string gReport;
// Appends each piece of text to gReport, so that a test can compare the whole report as one
// string.
void printText(const char *text) {
  gReport += text;
}
// Prints an object argument as its decimal id through the text printer it is given.
void printObj(TwkErrPrintTextFn print, OopType obj) {
  print(std::to_string(obj).c_str());
}

const std::string kDashes = "-----------------------------------------------------\n";

// Builds a client record with argCount set and the args filled with 100, 101 and so on. The slots
// stop at TWK_MAX_ERROR_ARGS, though argCount may be larger, as with 12.
TwkErrorSType recordWithArgs(int number, int argCount) {
  TwkErrorSType err;
  TwkErrorRecordFillClient(&err, number, nullptr);
  err.argCount = argCount;
  for (int i = 0; i < argCount && i < TWK_MAX_ERROR_ARGS; i++) err.args[i] = 100 + i;
  return err;
}

// Record 1 of 1: the title has no position, the detail line names the category only as [Tarnwell],
// and each argument gets its own line. The answer 2 is the number of arguments printed.
TEST(ErrorReport, NonFatalSingleError) {
  TwkErrorSType err = recordWithArgs(2710, 2);
  gReport.clear();
  EXPECT_EQ(TwkErrMsgWriteError(printText, printObj, &err, 1, 0, 1), 2);
  EXPECT_EQ(gReport, kDashes +
                         "Tarnwell: Error         Nonfatal\n"
                         "an Error occurred\n"
                         "Error Category: [Tarnwell] Number: 2710  Arg Count: 2\n"
                         "Arg 1: 100\n"
                         "Arg 2: 101\n");
}

// A caller without an object printer still gets the whole report: most
// records have no object argument, and one that has prints as its id.
TEST(ErrorReport, WithoutAnObjectPrinterArgumentsPrintAsTheirIds) {
  // For 0, 2 and 12 arguments, the report and the count printed with a null object printer must
  // match those printed with printObj, which prints ids.
  for (const int argCount : {0, 2, 12}) {
    SCOPED_TRACE(argCount);
    const TwkErrorSType err = recordWithArgs(2710, argCount);
    gReport.clear();
    const int printed = TwkErrMsgWriteError(printText, printObj, &err, 1, 1, 1);
    const std::string withPrinter = gReport;
    gReport.clear();
    EXPECT_EQ(TwkErrMsgWriteError(printText, nullptr, &err, 1, 1, 1), printed);
    EXPECT_EQ(gReport, withPrinter);
  }
  TwkErrorSType err = recordWithArgs(2710, 1);
  // The largest 64-bit id prints as its full unsigned decimal value.
  err.args[0] = 0xFFFFFFFFFFFFFFFFull;
  gReport.clear();
  EXPECT_EQ(TwkErrMsgWriteError(printText, nullptr, &err, 1, 0, 1), 1);
  EXPECT_NE(gReport.find("\nArg 1: 18446744073709551615\n"), std::string::npos) << gReport;
}

// No record or no text printer: nothing to print, nothing printed.
TEST(ErrorReport, NothingPrintedWithoutARecordOrATextPrinter) {
  const TwkErrorSType err = recordWithArgs(2710, 2);
  gReport.clear();
  // A null record or a null text printer answers 0 and prints nothing, whichever object printer is
  // passed.
  EXPECT_EQ(TwkErrMsgWriteError(printText, printObj, nullptr, 1, 0, 1), 0);
  EXPECT_EQ(TwkErrMsgWriteError(printText, nullptr, nullptr, 1, 0, 1), 0);
  EXPECT_EQ(TwkErrMsgWriteError(nullptr, printObj, &err, 1, 0, 1), 0);
  EXPECT_EQ(TwkErrMsgWriteError(nullptr, nullptr, &err, 1, 0, 1), 0);
  EXPECT_EQ(gReport, "");
}

TEST(ErrorReport, FatalErrorOfSeveralInFull) {
  TwkErrorSType err = recordWithArgs(4137, 0);
  strcpy(err.reason, "socket");
  err.context = 20;
  err.exceptionObj = 1234;
  gReport.clear();
  // The title shows 2 of 3. With the fifth argument set, the detail line also holds the category
  // number, the reason, the context and the exception. The blank line comes from the table text's
  // own trailing line break, and 0 arguments are printed.
  EXPECT_EQ(ErrMsgWriteError(printText, printObj, &err, 2, 1, 3), 0);
  EXPECT_EQ(gReport,
            kDashes +
                "Tarnwell: Error 2 of 3  Fatal\n"
                "Network error - text follows:\n\n"
                "Error Category: 231169 [Tarnwell] Number: 4137 socket Arg Count: 0 Context : 20 "
                "exception : 1234\n");
}

// In the client category, 4126 is named Internal Fatal and 2710 Tarnwell; the other category here
// is named User.
TEST(ErrorReport, CategoryNames) {
  const struct {
    OopType category;
    int number;
    const char *name;
  } cases[] = {
      {TWK_ERR_CATEGORY_CLIENT, 4126, "[Internal Fatal]"},
      {TWK_ERR_CATEGORY_CLIENT, 2710, "[Tarnwell]"},
      {123457, 4126, "[User]"},
  };
  for (const auto &c : cases) {
    TwkErrorSType err = recordWithArgs(c.number, 0);
    err.category = c.category;
    gReport.clear();
    ErrMsgWriteError(printText, printObj, &err, 1, 0, 1);
    EXPECT_NE(gReport.find(c.name), std::string::npos) << gReport;
  }
}

TEST(ErrorReport, ShortDetailIsPaddedTo24) {
  TwkErrorSType err = recordWithArgs(2710, 0);
  // 99 is not the client category, so the report names it [User].
  err.category = 99;
  err.number = 1;
  gReport.clear();
  ErrMsgWriteError(printText, printObj, &err, 1, 0, 0);
  // "Error Category: [User] Number: 1 " is 33 characters: no padding needed;
  // the title is padded.
  EXPECT_NE(gReport.find("Error Category: [User] Number: 1  Arg Count: 0\n"), std::string::npos);
  EXPECT_NE(gReport.find("Tarnwell: Error         Nonfatal\n"), std::string::npos);
}

// With twelve arguments the count line says 12, but only Arg 1 to Arg 10 print and the answer is
// 10. A negative count prints none and answers 0.
TEST(ErrorReport, AtMostTenArguments) {
  TwkErrorSType err = recordWithArgs(2710, 12);
  gReport.clear();
  EXPECT_EQ(ErrMsgWriteError(printText, printObj, &err, 1, 0, 1), 10);
  EXPECT_NE(gReport.find("Arg Count: 12\n"), std::string::npos);
  EXPECT_NE(gReport.find("Arg 10: 109\n"), std::string::npos);
  EXPECT_EQ(gReport.find("Arg 11:"), std::string::npos);
  err.argCount = -3;
  EXPECT_EQ(ErrMsgWriteError(printText, printObj, &err, 1, 0, 1), 0);
}

TEST(PublicHeaders, UsableFromC) {
  EXPECT_EQ(twkErrorSizeFromC(), sizeof(TwkErrorSType));
  EXPECT_EQ(twkErrorMessageOffsetFromC(), offsetof(TwkErrorSType, message));
  EXPECT_EQ(twkErrorFatalOffsetFromC(), offsetof(TwkErrorSType, fatal));
  // The object header is 40 bytes from C, with idxSizeBits at byte 32.
  EXPECT_EQ(twkObjRepHdrSizeFromC(), 40u);
  // number sits after 13 eight-byte words and message 9 bytes after that; checking fixed offsets
  // catches any change of layout.
  EXPECT_EQ(offsetof(TwkErrorSType, number), 13u * 8);
  EXPECT_EQ(offsetof(TwkErrorSType, message), 13u * 8 + 9);
  EXPECT_EQ(offsetof(TwkObjRepHdrSType, idxSizeBits), 32u);
  // The report built from C shows its single argument as nil.
  EXPECT_EQ(std::string(twkErrorReportFromC()), kDashes +
                                                    "Tarnwell: Error         Nonfatal\n"
                                                    "from C\n"
                                                    "Error Category: [Tarnwell] Number: 2710  "
                                                    "Arg Count: 1\n"
                                                    "Arg 1: nil\n");
}

}  // namespace err_msg_test
