/*
 * Accepts a client's Kerberos security context through GSS-API, one token per request, for
 * requests 186 and 187 of a peer session. The context lives in context_ between tokens and is
 * deleted by the destructor. Each reply carries whether the exchange may go on, the output token's
 * length and its bytes. The client name, each request code and the last failure are kept under
 * mutex_ for the accessors.
 */
#include "peer_kerberos_acceptor.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>

namespace peer {

PeerKerberosAcceptor::PeerKerberosAcceptor(PeerSession &session) {
  auto handler = [this](const PeerCommand &c, PeerReply &r) { onToken(c, r); };
  // Both requests take two items and share one handler, so either may carry any step of the
  // exchange.
  session.on(186, 2, handler);
  session.on(187, 2, handler);
}

PeerKerberosAcceptor::~PeerKerberosAcceptor() {
  gss_ctx_id_t context = static_cast<gss_ctx_id_t>(context_);
  OM_uint32 minor = 0;
  if (context != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
}

void PeerKerberosAcceptor::onToken(const PeerCommand &cmd, PeerReply &reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(cmd.code);
  bool goOn = false;
  gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
  OM_uint32 minor = 0;
  // Item 0 must give the byte length of item 1, the token; a mismatch records a failure and
  // replies false with an empty token.
  if (cmd.items.size() != 2 || cmd.items[0].scalar != cmd.items[1].bytes.size()) {
    failure_ = "the token's items do not agree";
  } else {
    std::vector<uint8_t> token = cmd.items[1].bytes;
    gss_buffer_desc in{token.size(), token.data()};
    gss_ctx_id_t context = static_cast<gss_ctx_id_t>(context_);
    gss_name_t client = GSS_C_NO_NAME;
    const OM_uint32 major = gss_accept_sec_context(&minor, &context, GSS_C_NO_CREDENTIAL, &in,
                                                   GSS_C_NO_CHANNEL_BINDINGS, &client, nullptr,
                                                   &out, nullptr, nullptr, nullptr);
    // Stored even on error, because the first call creates the context out of GSS_C_NO_CONTEXT.
    context_ = context;
    if (GSS_ERROR(major)) {
      failure_ =
          "accept failed, major " + std::to_string(major) + " minor " + std::to_string(minor);
    } else {
      goOn = true;
      // Without CONTINUE_NEEDED the context is complete, so the client name is final.
      if (!(major & GSS_S_CONTINUE_NEEDED)) {
        gss_buffer_desc name = GSS_C_EMPTY_BUFFER;
        gss_display_name(&minor, client, &name, nullptr);
        client_.assign(static_cast<const char *>(name.value), name.length);
        gss_release_buffer(&minor, &name);
      }
    }
    if (client != GSS_C_NO_NAME) gss_release_name(&minor, &client);
  }
  reply.out.boolItem(goOn ? 1 : 0);
  reply.out.uint32(static_cast<uint32_t>(out.length));
  if (out.length > 0) {
    reply.out.byteArray(std::string_view(static_cast<const char *>(out.value), out.length));
  }
  gss_release_buffer(&minor, &out);
}

std::string PeerKerberosAcceptor::client() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return client_;
}

std::vector<int> PeerKerberosAcceptor::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::string PeerKerberosAcceptor::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

}  // namespace peer
