// The thread-safe password login: TwkTsLogin and TwkTsLogin_.
//
// The steps before the network (texts, flags, password) post into the
// caller's record; from the launcher on a failure is a PlxException whose
// error the transport has recorded, and the export copies it into the
// caller's record.  Either way a failed login gives its record back and
// answers null.
//
// A warning of the first reply is kept aside, not left in the transport's
// record: the transport records only the first error of a call, so a warning
// left there would hide the error of a later step from the caller.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "err_msg.h"
#include "err_num.h"
#include "host_process.h"
#include "host_time.h"
#include "login_flags.h"
#include "login_secrets.h"
#include "net_launcher.h"
#include "nrs.h"
#include "plx_ssl_state.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "socket.h"
#include "ts_exception_filter.h"
#include "ts_login.h"
#include "twk_login.h"
#include "utl_string.h"

namespace {

constexpr int kTsFilterBase = 12000;

constexpr int32_t kProtocolNumber = 37000;
// The first reply's header size must equal this, or the login fails with TWK_ERR_OBJ_REP_SIZE.
constexpr int32_t kObjRepHdrSize = 40;
constexpr int kRequestLogin = 0;
constexpr int kRequestFinishLogin = 177;
constexpr uint32_t kDebugLoginFlag = 0x4000;
constexpr size_t kNrsSize = 6144;
constexpr int kLauncherTimeoutSecs = 90;
constexpr const char *kLoginRefused =
    "Login failed:  the userId/password combination is invalid or expired.";

// Bits of the first reply's capability word (kCap) and of the final reply's word (kFinal).
constexpr uint32_t kCapByteOrder = 0x1;
constexpr uint32_t kCapSrp = 0x2;
constexpr uint32_t kFinalWarning = 0x4;
constexpr uint32_t kFinalSuccess = 0x8;
constexpr uint32_t kFinalKeepTls = 0x10;
constexpr uint32_t kFinalReadOnly = 0x20;

// State of one login, handed through each step: the texts with defaults applied, the flags and
// password once checkArguments accepts them, and the resource type connectToVell finds for
// finishLogin.
struct LoginRun : TsLoginReplies {
  TwkSession *s;
  const char *holt;
  const char *hostUser;
  const char *service;
  const char *user;
  const char *password;  // resolved
  const char *extraNrs;
  uint32_t flags;
  bool passwordless;
  uint32_t resourceType = 0;
};

// A negative socket means none was opened. Any close error is dropped, so the error being reported
// stays the one the caller sees.
void closeQuietly(SocketType sock) {
  if (sock < 0) return;
  HostError err;
  HostErrorClear(&err);
  SocketClose(sock, &err);
}

// A warning record announced by a reply goes aside (see the file comment);
// 2231 when it cannot be read.
void readWarning(TsTransport *t, TsLoginReplies *replies, const char *failure) {
  // An unreadable record is thrown as TWK_ERR_PACKET_KIND with the failure text; otherwise the
  // record is copied aside and the transport's error number cleared.
  TwkErrorSType record;
  memset(&record, 0, sizeof record);
  if (!PlxReadErrRecord(t, &record)) plxThrowError(t, TWK_ERR_PACKET_KIND, failure);
  memcpy(&replies->warningRecord, &record, sizeof record);
  replies->warning = true;
  t->errorRecord.number = 0;
}

// The launcher, and the connection to the session process.
void connectToVell(LoginRun *run) {
  // Resolves the holt and service names, asks the launcher for the service, connects to the port
  // it names, then sends the login request and reads the first reply.
  TsTransport *t = &run->s->transport;
  char errText[1024] = "";
  char holt[kNrsSize] = "";
  // A solo login skips the holt name, which then goes out as an empty text.
  if (!(run->flags & TWK_LOGIN_SOLO) &&
      !tsHoltNrs(run->holt, run->hostUser, run->extraNrs, holt, sizeof holt, errText)) {
    plxErrorTs(t, TWK_ERR_LOGIN, "invalid HoltName", errText);
  }
  char service[kNrsSize] = "";
  uint32_t resourceType = 0;
  if (!tsServiceNrs(run->service, run->hostUser, run->extraNrs, &resourceType, service,
                    sizeof service, errText)) {
    plxErrorTs(t, TWK_ERR_LOGIN, "invalid VellService", errText);
  }
  char port[NET_PORT_TEXT_SIZE] = "";
  char node[NET_NODE_NAME_SIZE] = "";
  SocketType sock = -1;
  if (!NetRequestService(service, port, node, errText, &sock, kLauncherTimeoutSecs, nullptr,
                         NET_CK_STARTTLS_ANON)) {
    closeQuietly(sock);
    plxErrorTs(t, TWK_ERR_LOGIN, "error contacting VellService", errText);
  }
  // A port text that is empty or starts with '0' keeps the launcher's socket. Any other port
  // closes it and opens a plain connection to that port and node, which must report
  // NET_STATUS_READY. The timeout is 90 seconds, given in milliseconds: 90000.
  if (port[0] != '\0' && port[0] != '0') {
    closeQuietly(sock);
    sock = -1;
    int status = 0;
    int sslKind = 0;
    HostError err;
    HostErrorClear(&err);
    const int ok = NetSConnect(port, node, NET_CK_PLAINTEXT, NET_SVC_VELL,
                               kLauncherTimeoutSecs * 1000, 0, &sock, &status, &err, &sslKind);
    if (!ok || status != NET_STATUS_READY) {
      closeQuietly(sock);
      char msg[1200];
      snprintf(msg, sizeof msg, "NetConnect to vell failed, rejectCode %d, %s", status,
               HostErrorText(&err));
      plxThrowError(t, TWK_ERR_LOGIN, msg);
    }
  }
  // Whichever socket survived becomes the transport's connection.
  t->netConnection.socket = sock;
  SocketSetBufferSizesFromEnv(sock);

  auto text = [t](const char *s) {
    PlxSendByteArray(t, reinterpret_cast<const uint8_t *>(s), static_cast<int64_t>(strlen(s)));
  };
  // -1 is sent when the process id cannot be had.
  int pid = -1;
  if (!HostGetPid(&pid)) pid = -1;
  // Field order of the login request: protocol number, holt, user, service, client name, a zero,
  // the flags with TWK_TS_CLIENT added, halt number, process id.
  PlxBeginCmdTs(t, kRequestLogin);
  PlxSendCanonInt(t, kProtocolNumber);
  text(holt);
  text(run->user);
  text(service);
  text("TwkTs");
  PlxSendCanonInt(t, 0);
  PlxSendCanonInt(t, static_cast<int32_t>(run->flags | TWK_TS_CLIENT));
  PlxSendCanonInt(t, static_cast<int32_t>(run->s->haltOnErrNum));
  PlxSendCanonInt(t, pid);
  PlxFinishCmdTs(t);

  // The resource type is stored only after the first reply was read without a throw.
  tsReadFirstReply(t, run);
  PlxReleaseRecv(t);
  run->resourceType = resourceType;
}

// TLS with SRP, then request 177 and the final reply.
void finishLogin(LoginRun *run) {
  // Sets SRP credentials when needed, completes TLS, sends request 177 and reads the final reply.
  TsTransport *t = &run->s->transport;
  if (!t->vellUsesSrp) {
    // The session process checks the password itself (request 177); TLS is
    // keyed by the default SRP password.
    char srp[LOGIN_PASSWORD_SIZE];
    LoginDefaultSrpPassword(srp, sizeof srp);
    const int ok = PlxSslSetSrpCredentials(&t->netConnection, run->user, srp);
    LoginWipe(srp, sizeof srp);
    if (!ok) plxThrowError(t, TWK_ERR_LOGIN_FAILED, "ssl library initialization failed");
  }
  if (!PlxSslConnect(&t->netConnection, PLX_SSL_SRP_CLIENT))
    plxThrowError(t, TWK_ERR_LOGIN_FAILED, kLoginRefused);
  if (run->passwordless) tsDoPasswordlessLogin(t);
  // Password kind: passwordless 3, else onetime 9, else JWT 17, else 1; passwordless wins when
  // several apply.
  int32_t kind = 1;
  if (run->passwordless) {
    kind = 3;
  } else if (run->flags & TWK_ONETIME_PASSWORD) {
    kind = 9;
  } else if (run->flags & TWK_JWT_PASSWORD) {
    kind = 17;
  }
  // The password is sent only when the session process does not use SRP and the login is not
  // passwordless.
  const bool withPassword = !t->vellUsesSrp && !run->passwordless;
  PlxBeginCmdTs(t, kRequestFinishLogin);
  PlxSendInt32(t, static_cast<uint32_t>(kind), PlxArg::INT);
  PlxSendByteArray(t, reinterpret_cast<const uint8_t *>(run->user),
                   static_cast<int64_t>(strlen(run->user)));
  if (withPassword) {
    PlxSendByteArray(t, reinterpret_cast<const uint8_t *>(run->password),
                     static_cast<int64_t>(strlen(run->password)));
  }
  PlxFinishCmdTs(t);
  // The command went out whole; its copy in the output buffer held the
  // password.
  if (withPassword && t->outputBuf != nullptr) {
    LoginWipe(t->outputBuf, static_cast<size_t>(t->outBufSize));
  }

  // Fork resources skip the TLS shutdown; for others the keep-TLS bit is passed as keep. That bit
  // also turns on full compression with an 8192-byte send threshold.
  const uint32_t final = tsReadFinalReply(t, run, run->s->loginOutFlag);
  if (run->resourceType != NRS_RES_FORK) {
    const int keep = (final & kFinalKeepTls) ? 1 : 0;
    if (!PlxSslGracefulShutdown(&t->netConnection, keep)) {
      plxThrowError(t, TWK_ERR_TLS_SHUTDOWN, ErrMsgTextOf(TWK_ERR_TLS_SHUTDOWN));
    }
  }
  if (final & kFinalKeepTls) {
    t->fullCompressionEnabled = 1;
    t->sendThreshold = 8192;
  }
  PlxReleaseRecv(t);
  // loggedIn is written under the transport lock, after every reply has been read.
  PlxLockTs(t);
  t->loggedIn = 1;
  PlxUnlockTs(t);
}

// Prints the session and transport addresses and the process id, plus any warning, to stdout
// unless quiet and to the trace file if one is open. Pointers are padded to 2 * sizeof(void *) hex
// digits, 16 on a 64-bit build.
void printLoginLines(LoginRun *run) {
  TsTransport *t = &run->s->transport;
  const bool quiet = t->quietLogin != 0;
  FILE *trace = t->netConnection.traceFile;
  if (quiet && trace == nullptr) return;
  char line[256];
  snprintf(line, sizeof line,
           " twkts login: session 0x%0*" PRIxPTR " plx 0x%0*" PRIxPTR " rpc vell processId %d\n",
           static_cast<int>(2 * sizeof(void *)), reinterpret_cast<uintptr_t>(run->s),
           static_cast<int>(2 * sizeof(void *)), reinterpret_cast<uintptr_t>(t),
           run->vellProcessId);
  char warn[2 * TWK_ERR_STR_SIZE + 64] = "";
  if (run->warning) {
    snprintf(warn, sizeof warn, "Login warning %d, %s %s\n", run->warningRecord.number,
             run->warningRecord.message, run->warningRecord.reason);
  }
  if (!quiet) {
    fputs(line, stdout);
    if (run->warning) fputs(warn, stdout);
    fflush(stdout);
  }
  if (trace != nullptr) {
    fputs(line, trace);
    if (run->warning) {
      char stamp[HOST_TIME_STAMP_SIZE];
      fprintf(trace, "%s plx: %s", HostTimeStamp(stamp), warn);
    }
    fflush(trace);
  }
}

// Steps before the network.  False after posting into err.
bool checkArguments(LoginRun *run, uint32_t flags, const char *passwordArg, char *resolved,
                    TwkErrorSType *err) {
  // Each failure posts through tsPostError and answers false, leaving run's flags and password
  // unset.
  auto fail = [err](int number, const char *text) {
    tsPostError(err, number, text, TsGuard::ifNotFatal);
    return false;
  };
  if (run->service[0] != '\0' && tsIsLinkableService(run->service)) {
    return fail(TWK_ERR_LOGIN, "linkable login (twklnkobj) not supported in TwkTs library");
  }
  // The debug bit is added before validation, so the validator sees it.
  if (getenv("TW_DEBUG_LOGIN") != nullptr) flags |= kDebugLoginFlag;
  char msg[1024] = "";
  if (!validateLoginFlags(flags, msg, sizeof msg, 1)) return fail(TWK_ERR_LOGIN, msg);
  if (flags & TWK_LOGIN_PW_ENCRYPTED_NOT_USED) {
    return fail(TWK_ERR_LOGIN, "unsupported login flag TWK_LOGIN_PW_ENCRYPTED");
  }
  run->s->transport.quietLogin = (flags & TWK_LOGIN_QUIET) ? 1 : 0;
  const char *failure = nullptr;
  const char *password = tsResolvePassword(passwordArg, flags, resolved, &failure);
  if (password == nullptr) return fail(TWK_ERR_LOGIN, failure);
  // An empty resolved password means a passwordless login, except with a onetime password, which
  // must be set and exactly 64 characters long.
  if (password[0] == '\0') {
    if (flags & TWK_ONETIME_PASSWORD) {
      return fail(TWK_ERR_LOGIN_FAILED, "Password must be set for onetime password");
    }
    flags |= TWK_PASSWORDLESS_LOGIN;
    run->passwordless = true;
  }
  if (run->user == nullptr || run->user[0] == '\0') {
    return fail(TWK_ERR_LOGIN_FAILED, "tarnwellUsername is NULL or empty");
  }
  if ((flags & TWK_ONETIME_PASSWORD) && strlen(password) != 64) {
    return fail(TWK_ERR_LOGIN_FAILED, "invalid onetime password length");
  }
  // Credentials are set here from the resolved password; finishLogin replaces them with the
  // default SRP password when the session process does not use SRP.
  if (!PlxSslSetSrpCredentials(&run->s->transport.netConnection, run->user, password)) {
    return fail(TWK_ERR_LOGIN_FAILED, "ssl library initialization failed");
  }
  // Stored only after every check has passed.
  run->password = password;
  run->flags = flags;
  run->s->loginFlags = flags;
  return true;
}

TwkSession *tsLogin(const char *holt, const char *hostUser, const char *hostPassword,
                    const char *unused, const char *service, const char *user, const char *password,
                    const char *extraNrs, uint32_t flags, uint32_t haltOnErrNum, int *outFlag,
                    TwkErrorSType *err) {
  (void)unused;
  // Allocates the session, records the caller's texts and output pointers on it, checks the
  // arguments, then runs the two network steps. A PlxException or bad_alloc becomes the caller's
  // error; on any failure the warning is wiped, the session discarded and null returned.
  TwkSession *s = tsSessionAlloc(err);
  if (s == nullptr) {
    tsPostError(err, TS_ERR_MALLOC, "unable to malloc TwkTs session", TsGuard::ifNotFatal);
    return nullptr;
  }
  LoginRun run{};
  run.s = s;
  // Defaults for a null holt or service, so run.service is never null when checkArguments reads
  // it.
  run.holt = holt != nullptr ? holt : "tw64holt";
  run.hostUser = hostUser;
  run.service = service != nullptr ? service : "vellnetobject";
  run.user = user;
  run.extraNrs = extraNrs;
  s->loginArgs[0] = holt;
  s->loginArgs[1] = hostUser;
  s->loginArgs[2] = hostPassword;
  s->loginArgs[3] = service;
  s->loginArgs[4] = user;
  s->loginArgs[5] = password;
  s->loginArgs[6] = extraNrs;
  s->haltOnErrNum = haltOnErrNum;
  s->loginOutFlag = reinterpret_cast<int32_t *>(outFlag);
  // Zeroed now so a failed login leaves 0; finishLogin writes the read-only bit through
  // loginOutFlag.
  if (outFlag != nullptr) *outFlag = 0;
  s->loginErr = err;

  char resolved[TS_PASSWORD_SIZE];
  bool ok = checkArguments(&run, flags, password, resolved, err);
  if (ok) {
    try {
      connectToVell(&run);
      finishLogin(&run);
    } catch (const PlxException &e) {
      tsSessionSetError(s, err, e);
      ok = false;
    } catch (const std::bad_alloc &) {
      tsSessionSetNoMemory(s, err);
      ok = false;
    }
  }
  // The resolved password is wiped on success and failure alike.
  LoginWipe(resolved, sizeof resolved);
  if (!ok) {
    LoginWipe(&run.warningRecord, sizeof run.warningRecord);
    tsLoginDiscard(s);
    return nullptr;
  }
  // On success, a kept warning becomes the caller's error record.
  if (run.warning && err != nullptr) memcpy(err, &run.warningRecord, sizeof *err);
  printLoginLines(&run);
  // After login the session holds no pointer to the caller's error record or texts.
  s->loginErr = nullptr;
  for (const char *&a : s->loginArgs) a = nullptr;  // the texts stay the caller's
  return s;
}

}  // namespace

// Reads the result, capabilities, header size, warning flag, process id and one ignored integer,
// in that order, before any warning record. Caps 0x3, for example, sets swapping, big-endian and
// swizzling to 1 and marks SRP in use. The header size is checked only after the warning record
// has been consumed.
void tsReadFirstReply(TsTransport *t, TsLoginReplies *replies) {
  PlxReadResult(t);
  const uint32_t caps = static_cast<uint32_t>(PlxReadCanonInt(t));
  const uint8_t order = (caps & kCapByteOrder) ? 1 : 0;
  t->swapMode = order;
  t->serverIsBigEndian = order;
  t->swizzleTravBufs = order;
  t->vellUsesSrp = (caps & kCapSrp) ? 1 : 0;
  const int32_t hdrSize = PlxReadCanonInt(t);
  const uint8_t warning = PlxReadBool(t);
  replies->vellProcessId = PlxReadCanonInt(t);
  t->vellProcessId = replies->vellProcessId;
  (void)PlxReadCanonInt(t);
  if (warning) readWarning(t, replies, "error reading login warning packet");
  if (hdrSize != kObjRepHdrSize) {
    plxThrowError(t, TWK_ERR_OBJ_REP_SIZE, "mismatch in sizeof(TwkObjRepHdrSType)");
  }
}

uint32_t tsReadFinalReply(TsTransport *t, TsLoginReplies *replies, int32_t *readOnly) {
  // The read-only bit is written before the success check, so it is set even for a refused login.
  const uint32_t final = static_cast<uint32_t>(PlxReadCanonInt(t));
  if (readOnly != nullptr) *readOnly = (final & kFinalReadOnly) ? 1 : 0;
  // The classic login's rule: a final reply without the success bit is a
  // refused login, whatever else it says.
  if (!(final & kFinalSuccess)) plxThrowError(t, TWK_ERR_LOGIN_FAILED, kLoginRefused);
  if (final & kFinalWarning) readWarning(t, replies, "error reading login warning2 packet");
  return final;
}

// Any error from acquiring the session lands in a scratch record, not the caller's.
void tsLoginDiscard(TwkSession *s) {
  TwkErrorSType scratch;
  memset(&scratch, 0, sizeof scratch);
  TwkSession *owned = tsSessionAcquire(s, &scratch, true);
  if (owned != nullptr) tsSessionRetire(owned);
}

extern "C" {

TWK_EXPORT TwkSession *TwkTsLogin_(const char *holt, const char *hostUser, const char *hostPassword,
                                   const char *unused, const char *service, const char *user,
                                   const char *password, const char *extraNrs, uint32_t flags,
                                   uint32_t haltOnErrNum, int *outFlag, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return tsLogin(holt, hostUser, hostPassword, unused, service, user, password, extraNrs, flags,
                 haltOnErrNum, outFlag, err);
}

// Same as TwkTsLogin_, with no extra NRS text.
TWK_EXPORT TwkSession *TwkTsLogin(const char *holt, const char *hostUser, const char *hostPassword,
                                  const char *unused, const char *service, const char *user,
                                  const char *password, uint32_t flags, uint32_t haltOnErrNum,
                                  int *outFlag, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return tsLogin(holt, hostUser, hostPassword, unused, service, user, password, nullptr, flags,
                 haltOnErrNum, outFlag, err);
}

}  // extern "C"
