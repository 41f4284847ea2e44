// Kerberos single sign-on through GSSAPI (MIT Kerberos).  The trace keeps the
// system's lines: where it names a security-interface call or status, the
// call is the GSSAPI routine that stands for it and the status is the GSS
// major and minor status with their texts.
#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sso_context.h"
#include "tw_debug.h"
#include "utl_memory.h"
#include "utl_string.h"

struct SspiSupHandles {
  gss_cred_id_t credentials;  // outbound Kerberos credentials of the user
  int trace;                  // the SSO trace is on
  char *targetName;           // copy of the service principal
  gss_name_t target;          // the imported principal, after the first step
  gss_ctx_id_t context;       // the security context, after the first step
};

namespace {

constexpr const char *kPackage = "kerberos";

gss_OID_set_desc krb5MechSet() {
  return gss_OID_set_desc{1, const_cast<gss_OID>(gss_mech_krb5)};
}

const char *routineErrorName(OM_uint32 major) {
  switch (GSS_ROUTINE_ERROR(major)) {
    case 0:
      return (major & GSS_S_CONTINUE_NEEDED) ? "GSS_S_CONTINUE_NEEDED" : "GSS_S_COMPLETE";
    case GSS_S_BAD_MECH:
      return "GSS_S_BAD_MECH";
    case GSS_S_BAD_NAME:
      return "GSS_S_BAD_NAME";
    case GSS_S_BAD_NAMETYPE:
      return "GSS_S_BAD_NAMETYPE";
    case GSS_S_BAD_BINDINGS:
      return "GSS_S_BAD_BINDINGS";
    case GSS_S_BAD_STATUS:
      return "GSS_S_BAD_STATUS";
    case GSS_S_BAD_SIG:
      return "GSS_S_BAD_SIG";
    case GSS_S_NO_CRED:
      return "GSS_S_NO_CRED";
    case GSS_S_NO_CONTEXT:
      return "GSS_S_NO_CONTEXT";
    case GSS_S_DEFECTIVE_TOKEN:
      return "GSS_S_DEFECTIVE_TOKEN";
    case GSS_S_DEFECTIVE_CREDENTIAL:
      return "GSS_S_DEFECTIVE_CREDENTIAL";
    case GSS_S_CREDENTIALS_EXPIRED:
      return "GSS_S_CREDENTIALS_EXPIRED";
    case GSS_S_CONTEXT_EXPIRED:
      return "GSS_S_CONTEXT_EXPIRED";
    case GSS_S_FAILURE:
      return "GSS_S_FAILURE";
    case GSS_S_BAD_QOP:
      return "GSS_S_BAD_QOP";
    case GSS_S_UNAUTHORIZED:
      return "GSS_S_UNAUTHORIZED";
    case GSS_S_UNAVAILABLE:
      return "GSS_S_UNAVAILABLE";
    case GSS_S_DUPLICATE_ELEMENT:
      return "GSS_S_DUPLICATE_ELEMENT";
    case GSS_S_NAME_NOT_MN:
      return "GSS_S_NAME_NOT_MN";
    default:
      return nullptr;
  }
}

// Appends every message that gss_display_status gives for one status to
// the text in out (size bytes, always terminated; what does not fit is
// dropped).
void appendDisplayStatus(char *out, size_t size, OM_uint32 code, int type) {
  OM_uint32 more = 0;
  do {
    OM_uint32 minor = 0;
    gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
    const OM_uint32 major = gss_display_status(
        &minor, code, type,
        type == GSS_C_MECH_CODE ? const_cast<gss_OID>(gss_mech_krb5) : GSS_C_NO_OID, &more, &text);
    if (GSS_ERROR(major)) break;
    const size_t used = strlen(out);
    snprintf(out + used, size - used, "%s%.*s", used != 0 ? "; " : "",
             static_cast<int>(text.length), static_cast<const char *>(text.value));
    gss_release_buffer(&minor, &text);
  } while (more != 0);
}

// The status as the trace shows it: the major status's name, both numbers
// and, for a failure, the texts of both (at most 256 characters of text).
// Written into out (kStatusTextSize bytes), never the heap: a status is
// traced also while a session is released after memory ran out.
constexpr size_t kStatusTextSize = 96 + 2 + 256 + 1;

const char *statusText(OM_uint32 major, OM_uint32 minor, char *out) {
  const char *name = routineErrorName(major);
  if (name != nullptr) {
    snprintf(out, kStatusTextSize, "%s (major 0x%x, minor %u)", name, major, minor);
  } else {
    snprintf(out, kStatusTextSize, "Unknown GSS status (major 0x%x, minor %u)", major, minor);
  }
  if (GSS_ERROR(major)) {
    char text[256 + 1] = "";
    appendDisplayStatus(text, sizeof text, major, GSS_C_GSS_CODE);
    if (minor != 0) appendDisplayStatus(text, sizeof text, minor, GSS_C_MECH_CODE);
    if (text[0] != '\0') {
      const size_t used = strlen(out);
      snprintf(out + used, kStatusTextSize - used, ": %s", text);
    }
  }
  return out;
}

// Good when complete, or when more steps are wanted and that is allowed.
bool checkStatus(const SspiSupHandles *h, OM_uint32 major, OM_uint32 minor, const char *call,
                 bool continueAllowed) {
  const bool good =
      !GSS_ERROR(major) &&
      (major == GSS_S_COMPLETE || (continueAllowed && (major & ~GSS_S_CONTINUE_NEEDED) == 0));
  if (h != nullptr && h->trace) {
    char text[kStatusTextSize];
    TwDebugPrintTsFlush(TW_DEBUG_KIND_SSO, "  %s() result=%s success=%s\n", call,
                        statusText(major, minor, text), good ? "ok" : "fail");
  }
  return good;
}

void traceCredentialName(SspiSupHandles *h) {
  OM_uint32 minor = 0;
  gss_name_t name = GSS_C_NO_NAME;
  const OM_uint32 major =
      gss_inquire_cred(&minor, h->credentials, &name, nullptr, nullptr, nullptr);
  gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
  if (!GSS_ERROR(major) && !GSS_ERROR(gss_display_name(&minor, name, &text, nullptr))) {
    TwDebugPrintTsFlush(TW_DEBUG_KIND_SSO, "QueryCredentialsHandle returned '%.*s'\n",
                        static_cast<int>(text.length), static_cast<const char *>(text.value));
    gss_release_buffer(&minor, &text);
  } else {
    TwDebugPrintTsFlush(TW_DEBUG_KIND_SSO, "QueryCredentialsAttributes() failure\n");
  }
  if (name != GSS_C_NO_NAME) gss_release_name(&minor, &name);
}

}  // namespace

int SspiSupClientInit(SsoSupContext *ctx, const char *targetPrincipal) {
  auto *h = static_cast<SspiSupHandles *>(UtlMalloc(sizeof(SspiSupHandles), "SspiSupClientInit"));
  memset(h, 0, sizeof *h);
  h->credentials = GSS_C_NO_CREDENTIAL;
  h->target = GSS_C_NO_NAME;
  h->context = GSS_C_NO_CONTEXT;
  ctx->handles = h;

  h->trace = TwDebugInit(TW_DEBUG_KIND_SSO);
  if (h->trace) TwDebugPrintTsFlush(TW_DEBUG_KIND_SSO, "*** Start SSPI tracing ***\n");

  const char *target = targetPrincipal != nullptr ? targetPrincipal : "";
  const size_t n = strlen(target) + 1;
  h->targetName = static_cast<char *>(UtlMalloc(n, "SspiSupClientInit"));
  memcpy(h->targetName, target, n);
  TwDebugPrint(TW_DEBUG_KIND_SSO, "service name is: '%s'\n", h->targetName);

  if (h->trace) {
    TwDebugPrintTsFlush(TW_DEBUG_KIND_SSO, "Calling AcquireCredentialsHandle with package='%s'\n",
                        kPackage);
  }
  // The user's own credentials from the default credential cache, for
  // Kerberos only and for starting contexts only.
  gss_OID_set_desc mechs = krb5MechSet();
  OM_uint32 minor = 0;
  const OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs,
                                           GSS_C_INITIATE, &h->credentials, nullptr, nullptr);
  if (!checkStatus(h, major, minor, "AcquireCredentialsHandle", false)) return 0;
  if (h->trace) traceCredentialName(h);
  return 1;
}

int SspiSupClientConnect(SsoSupContext *ctx) {
  SspiSupHandles *h = ctx->handles;
  // Without the user's credentials no step is made: the mechanism would
  // otherwise look for other credentials of its own.
  if (h == nullptr || h->credentials == GSS_C_NO_CREDENTIAL) return 0;
  OM_uint32 minor = 0;
  const bool first = h->context == GSS_C_NO_CONTEXT;
  gss_buffer_desc input = GSS_C_EMPTY_BUFFER;
  if (first) {
    if (h->trace) {
      TwDebugPrintTsFlush(TW_DEBUG_KIND_SSO,
                          "    SspiSupClientConnect: requesting security context for server "
                          "'%s'\n",
                          h->targetName);
    }
  } else {
    input.length = ctx->inputSize;
    input.value = ctx->inputToken;
  }
  if (h->trace) {
    TwDebugPrintTsFlush(TW_DEBUG_KIND_SSO, "  SspiSupClientConnect: sending %d bytes to the peer\n",
                        static_cast<int>(first ? 0 : ctx->inputSize));
  }

  OM_uint32 major = GSS_S_COMPLETE;
  if (h->target == GSS_C_NO_NAME) {
    // The service is a Kerberos principal name ("TARNWELL64/<host>"), not a
    // host-based service: its host part is used as given, with no lookup.
    gss_buffer_desc nameText{strlen(h->targetName), h->targetName};
    major = gss_import_name(&minor, &nameText, const_cast<gss_OID>(GSS_KRB5_NT_PRINCIPAL_NAME),
                            &h->target);
  }
  gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
  if (!GSS_ERROR(major)) {
    // No flags beyond the mechanism's defaults: the peer sees one token and
    // the context is complete on the client's side after the first step.
    major = gss_init_sec_context(&minor, h->credentials, &h->context, h->target,
                                 const_cast<gss_OID>(gss_mech_krb5), 0, GSS_C_INDEFINITE,
                                 GSS_C_NO_CHANNEL_BINDINGS, first ? GSS_C_NO_BUFFER : &input,
                                 nullptr, &output, nullptr, nullptr);
  }
  if (!first) SsoSupFreeInputToken(ctx);
  const bool good = checkStatus(h, major, minor, "InitializeSecurityContext", true);

  SsoSupFreeOutputToken(ctx);
  if (output.length > 0) {
    ctx->outputToken = static_cast<uint8_t *>(UtlMalloc(output.length, "SspiSupClientConnect"));
    memcpy(ctx->outputToken, output.value, output.length);
    ctx->outputLength = output.length;
  }
  OM_uint32 ignored = 0;
  gss_release_buffer(&ignored, &output);
  if (!good) {
    ctx->continueNeeded = 0;
    ctx->established = 0;
    return 0;
  }
  ctx->continueNeeded = (major & GSS_S_CONTINUE_NEEDED) ? 1 : 0;
  ctx->established = major == GSS_S_COMPLETE ? 1 : 0;
  return 1;
}

void SspiSupFreeCredentials(SsoSupContext *ctx) {
  SspiSupHandles *h = ctx->handles;
  if (h == nullptr) return;
  OM_uint32 minor = 0;
  if (h->credentials != GSS_C_NO_CREDENTIAL) {
    const OM_uint32 major = gss_release_cred(&minor, &h->credentials);
    checkStatus(h, major, minor, "FreeCredentialsHandle", false);
  }
  // The security context is deleted too: the handle alone would leave the
  // mechanism's context behind.
  if (h->context != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &h->context, GSS_C_NO_BUFFER);
  if (h->target != GSS_C_NO_NAME) gss_release_name(&minor, &h->target);
  free(h->targetName);
  free(h);
  ctx->handles = nullptr;
}
