// Two private network namespaces for the tests of remote hosts: the calling
// thread moves into a fresh namespace (the client's, loopback up), and a
// second one (the peer's) is joined to it by a veth pair.  The peer's
// address is not an address of the client's namespace, so the client takes
// it for a remote host; nothing outside the two namespaces is touched.
#ifndef TW_TESTS_NET_NET_NAMESPACE_H
#define TW_TESTS_NET_NET_NAMESPACE_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class PeerNamespace {
 public:
  static constexpr const char *kClientAddress = "10.99.0.1";
  static constexpr const char *kPeerAddress = "10.99.0.2";

  PeerNamespace() = default;
  // Puts the calling thread back into the namespace it came from.
  ~PeerNamespace();
  PeerNamespace(const PeerNamespace &) = delete;
  PeerNamespace &operator=(const PeerNamespace &) = delete;

  // false with error() when the machine forbids namespaces or the link
  // cannot be made.  Must be called, and the object destroyed, on the same thread.
  bool start();
  const std::string &error() const { return error_; }

  // Runs fn on the peer's thread, inside the peer's namespace, and waits for it.
  void runInPeer(const std::function<void()> &fn);

 private:
  void peerLoop();
  bool shell(const std::string &command);

  int originalNs_ = -1;
  bool moved_ = false;
  std::string error_;
  std::thread peer_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  bool peerReady_ = false;
  bool peerOk_ = false;
  int peerTid_ = 0;
};

#endif
