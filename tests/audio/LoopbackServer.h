/*
 * Runs one background thread that serves connections strictly in turn. The constructor gets a port
 * and starts the thread, which waits for a client, collects the request head, stores it for
 * requests() and calls the script on that same thread. The listening socket needs no lock because
 * it is set before the thread starts and closed after it has ended; stop_ is atomic, and lock_
 * guards the list of requests.
 */
#pragma once
// A scripted TCP server on 127.0.0.1 (a free port) for the network tests: it accepts one
// connection at a time, reads the request head, and hands the socket to the script. Every
// wait is bounded, so a wrong client cannot hang a test.
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nettest {

inline void sendAll(int fd, const std::string& s)
{
    size_t done = 0;
    while (done < s.size()) {
        // send may take only part of the data, so the loop goes on from done. MSG_NOSIGNAL turns a
        // closed peer into an error return instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

class LoopbackServer {
public:
    // script(socket, request head, connection index); the socket closes when it returns.
    using Script = std::function<void(int, const std::string&, int)>;

    explicit LoopbackServer(Script script) : script_(std::move(script))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(fd_, 8);
        // The port was left at 0, so the system's choice is known only after bind.
        socklen_t len = sizeof at;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len);
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~LoopbackServer()
    {
        // The flag must come before the join, or run() would not end. A script still running holds
        // the join up; a long one can poll stopping().
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    uint16_t port() const { return port_; }
    std::string url(const std::string& path = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> l(lock_);
        return requests_;
    }
    bool stopping() const { return stop_.load(); }

private:
    void run()
    {
        int index = 0;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1)
                continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                continue;
            std::string head;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // The head ends at the blank line, once it has 64 KiB, or after 5 seconds. An
            // incomplete head is still recorded and handed to the script.
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
                   std::chrono::steady_clock::now() < deadline) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 20) != 1)
                    continue;
                char b[512];
                ssize_t n = ::recv(c, b, sizeof b, 0);
                if (n <= 0)
                    break;
                head.append(b, size_t(n));
            }
            {
                std::lock_guard<std::mutex> l(lock_);
                requests_.push_back(head);
            }
            script_(c, head, index++);
            ::close(c);
        }
    }

    Script script_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace nettest
