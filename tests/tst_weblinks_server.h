#pragma once
// A small HTTP server on 127.0.0.1 serving scripted replies from its own
// thread, since a page fetch blocks the thread that asks.
#include <QByteArray>
#include <QList>
#include <QMap>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

// A socket bound to a free port of 127.0.0.1, listening when backlog > 0.
inline int loopbackSocket(int backlog, quint16& port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (backlog > 0)
        ::listen(s, backlog);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return s;
}

class PageServer {
public:
    struct Request {
        QByteArray target; // the request line's path and query
        QByteArray userAgent;
    };

    PageServer()
    {
        listener_ = loopbackSocket(16, port_);
        thread_ = std::thread([this] { serve(); });
    }

    ~PageServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    // "127.0.0.1:port"
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(port_); }

    // The raw reply for a request target, sent after delayMs; an unknown
    // target gets a 404 at once.
    void setReply(const QByteArray& target, const QByteArray& raw, int delayMs = 0)
    {
        std::lock_guard lock(mutex_);
        replies_[target] = raw;
        delays_[target] = delayMs;
    }

    QList<Request> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    static QByteArray ok(const QByteArray& body, const QByteArray& contentType = "text/html")
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType
            + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    void serve()
    {
        for (;;) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            answer(client);
            ::close(client);
        }
    }

    void answer(int client)
    {
        QByteArray head;
        char buffer[4096];
        while (!head.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            head.append(buffer, n);
            // Anything but a plain HTTP request (a TLS hello, say) is not answered.
            if (head.size() >= 4 && !head.startsWith("GET "))
                return;
        }
        Request request;
        const QList<QByteArray> lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
        request.target = lines.value(0).split(' ').value(1);
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("user-agent:"))
                request.userAgent = line.mid(11).trimmed();
        QByteArray reply;
        int delayMs = 0;
        {
            std::lock_guard lock(mutex_);
            requests_.append(request);
            reply = replies_.value(request.target, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            delayMs = delays_.value(request.target);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        for (qsizetype sent = 0; sent < reply.size();) {
            const ssize_t n = ::send(client, reply.constData() + sent, size_t(reply.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += n;
        }
        ::shutdown(client, SHUT_WR);
        // Wait for the client to close, so it reads the whole reply before the reset.
        while (::recv(client, buffer, sizeof buffer, 0) > 0) {}
    }

    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    QMap<QByteArray, QByteArray> replies_;
    QMap<QByteArray, int> delays_;
    QList<Request> requests_;
};
