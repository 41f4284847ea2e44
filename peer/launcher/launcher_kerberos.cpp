// The launcher's half of the Kerberos frames: each token travels as a 4-byte
// little-endian length followed by the token.
#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>

#include <cstring>
#include <vector>

#include "launcher_peer.h"

namespace peer {

namespace {

// A received token longer than this is refused before the buffer is sized, so a wild length word
// cannot make the launcher allocate that much.
constexpr uint32_t kMaxToken = 64 * 1024;

bool writeFrame(Conn &conn, uint32_t length, const void *token) {
  // Little-endian: a length of 300 (0x12C) goes out as 2C 01 00 00, and a zero length sends the
  // head alone, the frame that means no token.
  uint8_t head[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                     static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  if (!conn.writeAll(head, 4)) return false;
  return length == 0 || conn.writeAll(token, length);
}

bool readFrame(Conn &conn, std::vector<uint8_t> *token) {
  uint8_t head[4];
  if (!conn.readExact(head, 4, 10000)) return false;
  // The top byte is widened before its shift of 24 so that a byte above 0x7F never reaches the
  // sign bit of an int; a zero length is refused too, so an empty frame from the client ends the
  // exchange.
  uint32_t length = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
  if (length == 0 || length > kMaxToken) return false;
  token->resize(length);
  return conn.readExact(token->data(), length, 10000);
}

}  // namespace

std::string LauncherAcceptKerberos(Conn &conn, int64_t lengthWord, std::string *failure) {
  std::vector<uint8_t> token;
  // The client speaks first, so even the length-word misbehaviour waits for its first token.
  if (!readFrame(conn, &token)) {
    *failure = "no first token";
    return "";
  }
  if (lengthWord >= 0) {
    // Only the four bytes of the word go out before the close: 70000 is sent as 70 11 01 00 with
    // no token after it, and the empty answer makes the caller record the failure.
    const uint32_t word = static_cast<uint32_t>(lengthWord);
    const uint8_t head[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                             static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
    conn.writeAll(head, 4);
    *failure = "sent a length word of " + std::to_string(lengthWord);
    conn.closeNow();
    return "";
  }
  OM_uint32 minor = 0;
  gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
  // With no name the acceptor is not tied to one principal of the keytab.
  if (GSS_ERROR(gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                                 GSS_C_ACCEPT, &cred, nullptr, nullptr))) {
    *failure = "no acceptor credentials";
    return "";
  }
  gss_ctx_id_t context = GSS_C_NO_CONTEXT;
  gss_name_t client = GSS_C_NO_NAME;
  std::string answer;
  for (;;) {
    gss_buffer_desc in{token.size(), token.data()};
    gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
    OM_uint32 major = gss_accept_sec_context(&minor, &context, cred, &in, GSS_C_NO_CHANNEL_BINDINGS,
                                             &client, nullptr, &out, nullptr, nullptr, nullptr);
    if (GSS_ERROR(major)) {
      *failure = "accept failed, major " + std::to_string(major);
      // A zero-length frame tells the client the launcher has no token to give; answer stays
      // empty, which the caller counts as a failure.
      writeFrame(conn, 0, nullptr);
      gss_release_buffer(&minor, &out);
      break;
    }
    bool sent = writeFrame(conn, static_cast<uint32_t>(out.length), out.value);
    gss_release_buffer(&minor, &out);
    if (!sent) {
      *failure = "frame not sent";
      break;
    }
    // The last output token has already been written above, so a complete context only leaves the
    // client's name to take.
    if (!(major & GSS_S_CONTINUE_NEEDED)) {
      gss_buffer_desc name = GSS_C_EMPTY_BUFFER;
      gss_display_name(&minor, client, &name, nullptr);
      answer.assign(static_cast<const char *>(name.value), name.length);
      gss_release_buffer(&minor, &name);
      break;
    }
    if (!readFrame(conn, &token)) {
      *failure = "no next token";
      break;
    }
  }
  if (client != GSS_C_NO_NAME) gss_release_name(&minor, &client);
  if (context != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
  gss_release_cred(&minor, &cred);
  return answer;
}

}  // namespace peer
