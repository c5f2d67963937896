// A small HTTP server on 127.0.0.1 for tests of the program's web requests:
// it answers every request with one fixed answer, after a delay when asked,
// and notes the paths it was asked for. Started by its constructor on a free
// port, stopped and joined by its destructor.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cantorello::testing {

// One background thread does the socket work, one connection at a time: it accepts, reads to the
// blank line that ends the request's headers, notes the path, waits out the delay, replies and
// closes. The constructor binds and listens before starting that thread, so a client may connect
// as soon as started() is true. The test's thread and the server's share paths_ under mutex_ and
// the atomic stop_; the answer, listener and port are set before the thread starts and not changed
// after.
class LocalHttpServer {
public:
    struct Answer {
        std::string status = "200 OK";
        std::string body;
        std::string headers;  // extra lines, each ending with "\r\n"
        std::chrono::milliseconds delay{0};
    };

    explicit LocalHttpServer(Answer answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose; getsockname below writes the chosen port back into the
        // address.
        address.sin_port = 0;
        socklen_t length = sizeof address;
        // On failure port_ stays 0 and no thread runs, which started() reports; the destructor
        // still closes a socket that was opened.
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LocalHttpServer() {
        stop_ = true;
        // Joined before the listener is closed, since serve() polls it until it sees stop_.
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    bool started() const { return port_ != 0; }
    int port() const { return port_; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> paths() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return paths_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            // The 20 ms limit lets the loop notice stop_ when no client comes.
            if (::poll(&waiting, 1, 20) <= 0) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            answer(client);
            ::close(client);
        }
    }
    void answer(int client) {
        std::string request;
        char buffer[2048];
        // After two seconds without a blank line, whatever has arrived is parsed and answered.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until &&
               !stop_) {
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<size_t>(n));
        }
        // "GET /a?b=1 HTTP/1.1" has spaces at 3 and 10, so "/a?b=1" is noted, query included.
        const size_t from = request.find(' ');
        const size_t to = from == std::string::npos ? from : request.find(' ', from + 1);
        if (to != std::string::npos) {
            std::lock_guard<std::mutex> lock(mutex_);
            paths_.push_back(request.substr(from + 1, to - from - 1));
        }
        // The path is already noted, so a test can see a request whose answer is still delayed.
        const auto sendAt = std::chrono::steady_clock::now() + answer_.delay;
        while (std::chrono::steady_clock::now() < sendAt)
            if (stop_) return;
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string reply = "HTTP/1.1 " + answer_.status + "\r\nContent-Type: text/plain\r\n" +
                                  "Content-Length: " + std::to_string(answer_.body.size()) + "\r\n" +
                                  answer_.headers + "Connection: close\r\n\r\n" + answer_.body;
        for (size_t sent = 0; sent < reply.size();) {
            // send may take only part of the reply; MSG_NOSIGNAL turns a client's hang-up into an
            // error return instead of a SIGPIPE.
            const ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
};

}  // namespace cantorello::testing
