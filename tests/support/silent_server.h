// A plain HTTP server on 127.0.0.1 that takes one request and never answers: a time-stamp
// authority that hangs, for tests that stop a signing while it waits.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace velmora_test {

// A listening socket on 127.0.0.1 whose connections are accepted and read, never answered.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          listen(fd_, 4) == 0 && getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() {
    stop();
    if (client_ >= 0) close(client_);
    if (fd_ >= 0) close(fd_);
  }
  // Wakes a wait_for_request blocked in another thread, which then returns false.
  void stop() {
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (const int c = client_.load(); c >= 0) shutdown(c, SHUT_RDWR);
  }
  bool ok() const { return ok_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/tsa"; }
  // Blocks until a client has connected and sent a request head with some body after it.
  bool wait_for_request() {
    client_ = accept(fd_, nullptr, nullptr);
    if (client_ < 0) return false;
    std::string got;
    char buf[4096];
    for (;;) {
      const ssize_t n = read(client_, buf, sizeof buf);
      if (n <= 0) return false;
      got.append(buf, static_cast<size_t>(n));
      const size_t head_end = got.find("\r\n\r\n");
      if (got.rfind("POST ", 0) == 0 && head_end != std::string::npos && got.size() > head_end + 4)
        return true;
    }
  }

 private:
  int fd_ = -1;
  std::atomic<int> client_ = -1;
  int port_ = 0;
  bool ok_ = false;
};

}  // namespace velmora_test
