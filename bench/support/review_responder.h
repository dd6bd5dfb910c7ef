#pragma once

#include <QString>
#include <atomic>
#include <thread>

namespace wrenfal::bench {

// A minimal conversation service on 127.0.0.1, on a thread of its own so that nothing of it runs on the
// main thread: answers GET /status as a configured service and every POST /review with one insight;
// reads each request's body whole and closes the connection after answering.
class ReviewResponder {
public:
    ReviewResponder();
    ReviewResponder(const ReviewResponder&) = delete;
    ReviewResponder& operator=(const ReviewResponder&) = delete;
    ~ReviewResponder();

    QString baseURL() const;
    int reviews() const { return reviews_.load(); }

private:
    void serve();
    void answer(int connection);

    int listener_ = -1;
    unsigned short port_ = 0;
    std::atomic<int> reviews_{0};
    std::jthread thread_;
};

} // namespace wrenfal::bench
