#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace wrenfal::rtc {

// One thread that runs posted work in order. The GStreamer engine uses it to
// leave webrtcbin's own threads before acting on what they report. Whoever
// drops it last waits for the queued work, unless that is posted work itself:
// then the thread finishes the queue and ends on its own.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> work);

private:
    struct Queue; // shared with the thread, which may outlive this handle
    std::shared_ptr<Queue> queue_;
    std::thread thread_;
};

} // namespace wrenfal::rtc
