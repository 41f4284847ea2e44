/*
 * Moves the calling thread into a fresh network namespace, starts a peer thread that unshares a
 * second one, and joins the two with a veth pair set up through ip commands. The peer thread then
 * serves a task queue guarded by mutex_ and cv_; runInPeer hands it a closure and blocks until it
 * has run, so all work in the peer's namespace happens on that one thread. The destructor stops
 * the loop, joins the thread and puts the caller back into its original namespace.
 */
#include "support/net_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>

PeerNamespace::~PeerNamespace() {
  if (peer_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    peer_.join();
  }
  // setns moves only the calling thread, which is why start and the destructor must run on the
  // same thread.
  if (moved_) setns(originalNs_, CLONE_NEWNET);
  if (originalNs_ >= 0) close(originalNs_);
}

bool PeerNamespace::shell(const std::string &command) {
  // Runs in the namespace of the calling thread: the child inherits it.
  std::string quiet = command + " >/dev/null 2>&1";
  if (std::system(quiet.c_str()) != 0) {
    error_ = "command failed: " + command;
    return false;
  }
  return true;
}

void PeerNamespace::peerLoop() {
  bool ok = unshare(CLONE_NEWNET) == 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    peerOk_ = ok;
    peerReady_ = true;
    peerTid_ = static_cast<int>(syscall(SYS_gettid));
  }
  cv_.notify_all();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      // Once stop_ is set, queued tasks are still run first; only an empty queue ends the loop.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void PeerNamespace::runInPeer(const std::function<void()> &fn) {
  std::promise<void> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The closure refers to fn and done on this stack frame; the wait below keeps both alive until
    // the closure has run.
    tasks_.push_back([&] {
      fn();
      done.set_value();
    });
  }
  cv_.notify_all();
  done.get_future().wait();
}

bool PeerNamespace::start() {
  if (geteuid() != 0) {
    error_ = "network namespaces need root here";
    return false;
  }
  // Opened before unshare so that the descriptor names the namespace the thread came from;
  // thread-self, because unshare moves only this thread.
  originalNs_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (originalNs_ < 0 || unshare(CLONE_NEWNET) != 0) {
    error_ = std::string("this machine forbids network namespaces: ") + std::strerror(errno);
    return false;
  }
  moved_ = true;
  // The new thread starts in the caller's new namespace and unshares again, so the peer's
  // namespace is apart from both the client's and the original.
  peer_ = std::thread([this] { peerLoop(); });
  {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return peerReady_; });
  }
  if (!peerOk_) {
    error_ = "the peer's namespace cannot be made";
    return false;
  }
  // The peer thread's id is given to ip as the process whose namespace twp moves into.
  const std::string tid = std::to_string(peerTid_);
  if (!shell("ip link set lo up") || !shell("ip link add twc type veth peer name twp") ||
      !shell("ip link set twp netns " + tid) ||
      !shell(std::string("ip addr add ") + kClientAddress + "/24 dev twc") ||
      !shell("ip link set twc up")) {
    return false;
  }
  bool peerOk = false;
  // The peer's side must be configured on its thread, because the command run by system inherits
  // the namespace of the thread that calls it.
  runInPeer([&] {
    peerOk = shell("ip link set lo up") &&
             shell(std::string("ip addr add ") + kPeerAddress + "/24 dev twp") &&
             shell("ip link set twp up");
  });
  return peerOk;
}
