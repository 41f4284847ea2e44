/*
 * Acts as a scripted session peer: the constructor registers handlers on a PeerSession for
 * requests 190 (login carrying a DER private key), 177, 75 and 36. Each handler checks the
 * request's items against expected values and writes a fixed reply. Mismatches are recorded
 * through fault(); only a login with the wrong item count or a key that fails the certificate
 * check cuts the reply short. One mutex guards every recorded value (faults, key size and match,
 * logouts, declared names), so the accessors can be called from another thread while the session
 * runs.
 */
#include "peer_x509_login.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>

namespace peer {

namespace {

// Whether the DER private key belongs to the PEM certificate.
bool keyMatchesCertificate(const std::vector<uint8_t> &der, const std::string &certPem) {
  // d2i_AutoPrivateKey advances the pointer it is given, so a local copy is passed and der itself
  // is left as it is.
  const unsigned char *p = der.data();
  EVP_PKEY *key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
  BIO *bio = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
  X509 *cert = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  // True only when both parse and OpenSSL confirms the pair; the OpenSSL free calls below accept
  // null, so every path releases whatever was made.
  const bool ok = key != nullptr && cert != nullptr && X509_check_private_key(cert, key) == 1;
  X509_free(cert);
  BIO_free(bio);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace

PeerX509Login::PeerX509Login(PeerSession &session, PeerX509LoginConfig config)
    : config_(std::move(config)) {
  // Each handler captures this, so the object must outlive the session's use of these handlers.
  session.on(190, 6, [this](const PeerCommand &c, PeerReply &r) { onLogin(c, r); });
  session.on(177, 1, [this](const PeerCommand &c, PeerReply &r) {
    // A mismatch is only recorded; the flags reply is still written.
    if (c.items.size() != 1 || c.items[0].kind != ArgKind::int32 || c.items[0].asInt() != 4) {
      fault("request 177 is not one INT 4");
    }
    r.out.canonInt(config_.finalFlags);
    // Bit 0x4 of finalFlags appends the warning record after the flags.
    if (config_.finalFlags & 0x4) r.out.errorRecord(config_.finalWarningRecord);
  });
  session.on(75, 3, [this](const PeerCommand &c, PeerReply &r) { onDeclare(c, r); });
  session.on(36, 0, [this](const PeerCommand &, PeerReply &r) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      logouts_++;
    }
    r.out.result();
  });
}

void PeerX509Login::onLogin(const PeerCommand &cmd, PeerReply &reply) {
  const auto &it = cmd.items;
  if (it.size() != 6) {
    fault("request 190 has " + std::to_string(it.size()) + " items, not 6");
    reply.delivery.ending = PeerEnding::close;
    return;
  }
  // The fifth item must carry this process's id unless the client runs elsewhere.
  const uint32_t want[5] = {37000, 0, config_.flags, 0, uint32_t(getpid())};
  for (size_t i = 0; i < 5; ++i) {
    // For a client in another process any positive id passes; for example, a scalar of 0x80000001
    // reads as a negative int32 and still faults.
    const bool anyProcess = i == 4 && !config_.clientInThisProcess && int32_t(it[i].scalar) > 0;
    // A wrong kind faults even when the value matches; the loop goes on after a fault.
    if (it[i].kind != ArgKind::canonInt || (uint32_t(it[i].scalar) != want[i] && !anyProcess)) {
      fault("request 190: item " + std::to_string(i + 1) + " is " +
            std::to_string(uint32_t(it[i].scalar)) + ", not the CanonINT " +
            std::to_string(want[i]));
    }
  }
  const std::vector<uint8_t> &key = it[5].bytes;
  // With no configured certificate the key is never parsed, matched stays false and the login
  // succeeds.
  const bool matched =
      !config_.clientCertPem.empty() && keyMatchesCertificate(key, config_.clientCertPem);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    keySize_ = key.size();
    keyMatched_ = matched;
  }
  // A failed check sends only a fatal error packet, with no result or capabilities.
  if (!config_.clientCertPem.empty() && !matched) {
    fault("request 190: the private key does not match the client's certificate");
    PeerErrorRecord refusal;
    refusal.category = 231169;
    refusal.number = 4051;
    refusal.fatal = true;
    refusal.message = "the private key does not match";
    reply.out.errorPacket(refusal);
    return;
  }
  reply.out.result();
  reply.announceOrder(config_.capabilities);
  reply.out.canonInt(40);
  reply.out.boolItem(0);
  reply.out.canonInt(uint32_t(config_.vellProcessId));
  reply.out.canonInt(0);
}

// Request 75 (name, argument count, flags) after the login: the name is
// taken, and the answer says the session process had none of that name.
void PeerX509Login::onDeclare(const PeerCommand &cmd, PeerReply &reply) {
  const auto &it = cmd.items;
  // An empty name arrives as emptyArray, so both kinds are accepted.
  const bool bytes =
      !it.empty() && (it[0].kind == ArgKind::byteArray || it[0].kind == ArgKind::emptyArray);
  if (it.size() != 3 || !bytes || it[1].kind != ArgKind::int32 || it[2].kind != ArgKind::int32) {
    fault("request 75 is not BYTE_ARRAY, INT, INT");
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    declared_.push_back(it[0].asText());
  }
  // The answer is false whether or not the request was well formed.
  reply.out.boolItem(0);
}

void PeerX509Login::fault(const std::string &what) {
  // Printed before the lock is taken; faults_ keeps the messages in arrival order.
  fprintf(stderr, "peer: protocol fault: %s\n", what.c_str());
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(what);
}

std::vector<std::string> PeerX509Login::faults() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_;
}

size_t PeerX509Login::keySize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keySize_;
}

bool PeerX509Login::keyMatched() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keyMatched_;
}

int PeerX509Login::logouts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logouts_;
}

std::vector<std::string> PeerX509Login::declared() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return declared_;
}

}  // namespace peer
