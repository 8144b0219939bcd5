#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rovanta::test {

// A loopback forwarder to a server on 127.0.0.1 that can be told to drop the next links it is given (a
// connect that fails once, then succeeds, as when a server restarts or a network blinks), or to hold back
// the server's answer on the link that next sends a given text for as long as the link lasts (once the
// server ends the link, the answer is let through and the link closed, as a client sees an answer that
// was on its way when its link was ended). It runs on a thread of its own with plain sockets, so a client
// that blocks on the test's thread is still served.
class FlakyForwarder
{
public:
    explicit FlakyForwarder(int serverPort)
        : m_serverPort(serverPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (m_listener >= 0 && ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::listen(m_listener, 8) == 0
            && ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        if (m_port > 0)
            m_thread = std::thread([this]() { serve(); });
    }
    ~FlakyForwarder()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const Pair& pair : m_pairs) {
            ::close(pair.client);
            ::close(pair.server);
        }
        if (m_listener >= 0)
            ::close(m_listener);
    }
    FlakyForwarder(const FlakyForwarder&) = delete;
    FlakyForwarder& operator=(const FlakyForwarder&) = delete;

    int port() const { return m_port; }

    // The next `count` links are closed as soon as they are taken, before the server hears of them.
    void dropNext(int count) { m_toDrop = count; }
    // How many links were dropped so far.
    int dropped() const { return m_dropped; }

    void holdAnswerTo(std::string text)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_marker = std::move(text);
    }
    // The text was sent, and the answer to it is held back.
    bool holding() const { return m_holding; }
    // A held answer went through, as its link ended.
    bool letThrough() const { return m_letThrough; }

private:
    struct Pair
    {
        int client;
        int server;
        bool held = false;
    };

    static sockaddr_in loopback(int port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        return address;
    }

    void serve()
    {
        while (!m_stop) {
            std::vector<pollfd> watched { { m_listener, POLLIN, 0 } };
            for (const Pair& pair : m_pairs) {
                watched.push_back({ pair.client, POLLIN, 0 });
                // A held answer stays in the socket, unread, until the server ends the link.
                watched.push_back({ pair.server, static_cast<short>(pair.held ? POLLRDHUP : POLLIN), 0 });
            }
            if (::poll(watched.data(), watched.size(), 20) <= 0)
                continue;
            const size_t watchedPairs = m_pairs.size();
            std::vector<Pair> kept;
            for (size_t i = 0; i < watchedPairs; ++i) {
                Pair pair = m_pairs[i];
                bool open = pass(watched[1 + 2 * i], pair.client, pair.server, &pair);
                if (open && pair.held && (watched[2 + 2 * i].revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                    while (pass({ pair.server, POLLIN, POLLIN }, pair.server, pair.client, nullptr)) {
                    }
                    m_letThrough = true;
                    open = false;
                } else if (open && !pair.held) {
                    open = pass(watched[2 + 2 * i], pair.server, pair.client, nullptr);
                }
                if (open) {
                    kept.push_back(pair);
                } else {
                    ::close(pair.client);
                    ::close(pair.server);
                }
            }
            m_pairs = std::move(kept);
            if (watched[0].revents & POLLIN)
                take();
        }
    }

    void take()
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        if (m_toDrop > 0) {
            --m_toDrop;
            ++m_dropped;
            ::close(client);
            return;
        }
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = loopback(m_serverPort);
        if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (server >= 0)
                ::close(server);
            ::close(client);
            return;
        }
        m_pairs.push_back({ client, server });
    }

    // Moves what `from` has to `to`; false once either side is gone. What a client sends (`sentBy`) is
    // looked at for the text whose answer is to be held.
    bool pass(const pollfd& watched, int from, int to, Pair* sentBy)
    {
        if (!(watched.revents & (POLLIN | POLLHUP | POLLERR)))
            return true;
        char bytes[16384];
        const ssize_t n = ::recv(from, bytes, sizeof bytes, 0);
        if (n <= 0)
            return false;
        if (sentBy) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_marker.empty() && std::search(bytes, bytes + n, m_marker.begin(), m_marker.end()) != bytes + n) {
                m_marker.clear();
                sentBy->held = true;
                m_holding = true;
            }
        }
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t m = ::send(to, bytes + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
            if (m <= 0)
                return false;
            sent += m;
        }
        return true;
    }

    int m_serverPort = 0;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_toDrop { 0 };
    std::atomic<int> m_dropped { 0 };
    std::mutex m_mutex;
    std::string m_marker;
    std::atomic<bool> m_holding { false };
    std::atomic<bool> m_letThrough { false };
    std::atomic<bool> m_stop { false };
    std::vector<Pair> m_pairs;
    std::thread m_thread;
};

} // namespace rovanta::test
