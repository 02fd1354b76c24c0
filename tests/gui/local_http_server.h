// A small HTTP/1.1 server on 127.0.0.1 for tests: each path answers with a fixed status and body,
// or never answers (the connection is accepted and left open). One thread serves every request;
// the server counts the requests of each path and keeps their targets.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lodexa::test {

// Listens on a port the system picks and answers from a table that a test fills with Set(), while
// Url() gives the address to request. The constructor starts Serve() on its own thread. Serve()
// waits for a connection or the wake pipe and passes each connection to Handle(), which parses the
// target, records it, looks up the answer and sends it or parks the socket. The mutex guards the
// answers, counts and targets shared with the test's thread. The destructor wakes and joins the
// thread before closing descriptors.
class TLocalHttpServer {
 public:
  struct TAnswer {
    int Status = 200;
    std::string Body;
    bool Silent = false;  // accept, read the request, never answer
  };

  TLocalHttpServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, so tests running side by side do not collide;
    // getsockname() then writes the chosen port back into addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 16) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::perror("test server");
      std::abort();
    }
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wake_, O_CLOEXEC) != 0) std::abort();
    // Started last, because Serve() uses the listening socket and the pipe at once.
    thread_ = std::thread([this] { Serve(); });
  }
  ~TLocalHttpServer() {
    stop_ = true;
    (void)!::write(wake_[1], "x", 1);
    // After the join no other thread touches silent_ or the descriptors, so they can be closed
    // without the lock.
    thread_.join();
    for (int fd : silent_) ::close(fd);
    ::close(listen_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  TLocalHttpServer(const TLocalHttpServer&) = delete;
  TLocalHttpServer& operator=(const TLocalHttpServer&) = delete;

  // The answer for `path` (the target without its query); paths without one get 404.
  void Set(const std::string& path, TAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = std::move(answer);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int Requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
  }
  // Every request target in order, queries included.
  std::vector<std::string> Targets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) <= 0) continue;
      // The wake pipe is checked first: a connection still pending at shutdown is not accepted.
      if (fds[1].revents) break;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Handle(fd);
    }
  }
  void Handle(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    // "GET /path?query HTTP/1.1"
    const size_t sp1 = request.find(' ');
    const size_t sp2 = sp1 == std::string::npos ? std::string::npos : request.find(' ', sp1 + 1);
    const std::string target = sp2 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
    // "/a?x=1" gives the path "/a"; without a '?' find() returns npos and the whole target is the
    // path.
    const std::string path = target.substr(0, target.find('?'));
    TAnswer answer{404, "not found", false};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted before the answer goes out, so a client that has its answer is already included in
      // Requests().
      ++counts_[path];
      targets_.push_back(target);
      auto it = answers_.find(path);
      if (it != answers_.end()) answer = it->second;
    }
    if (answer.Silent) {
      silent_.push_back(fd);
      return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(answer.Status) + (answer.Status == 200 ? " OK" : " Error") +
                       "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(answer.Body.size()) + "\r\nConnection: close\r\n\r\n";
    const std::string all = head + answer.Body;
    size_t sent = 0;
    while (sent < all.size()) {
      // MSG_NOSIGNAL turns a client that hung up into an error return instead of a SIGPIPE that
      // would end the test. send() may take only part of the data, hence the loop.
      const ssize_t n = ::send(fd, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::close(fd);
  }

  int listen_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, TAnswer> answers_;
  std::map<std::string, int> counts_;
  std::vector<std::string> targets_;
  std::vector<int> silent_;
};

}  // namespace lodexa::test
