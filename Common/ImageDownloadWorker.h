#pragma once
// The one thread that image downloads run on. It belongs to the process and is joined at exit, so
// no download outlives the program's teardown; a download still running then is cancelled.
//
// A download holds its image view for as long as it runs, but only ever hands it back to the main
// queue: the view is never used or released on the worker thread. The answer (printed line,
// image) is applied on the main thread.

#include "platform/foundation/Url.h"
#include "platform/ui/ImageView.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class ImageDownloadWorker
{
public:
    static ImageDownloadWorker& shared();

    // Any thread. Queues a download of `url` for `view` (within the time limits below); on the main
    // thread later:
    // a transport error prints its description (the view keeps its image); otherwise an HTTP 200
    // answer prints "Fetched image successfully", and whatever the status the view's image becomes
    // the image in the body, none when the body holds no image.
    void download(platform::Url url, std::shared_ptr<platform::ui::ImageView> view);

    // Any thread. The limits of the downloads that start from now on: seconds a transfer may stall
    // (and wait for its connection), and seconds it may take in all, 60 s each by default. The
    // second is what bounds the wait of a queued image behind one whose server trickles its bytes.
    void setTimeLimits(double idleSeconds, double totalSeconds);

    // Tests: blocks until every queued download has finished and posted its answer.
    void waitUntilIdle();

    ~ImageDownloadWorker();
    ImageDownloadWorker(const ImageDownloadWorker&) = delete;
    ImageDownloadWorker& operator=(const ImageDownloadWorker&) = delete;

private:
    ImageDownloadWorker();
    struct Job
    {
        platform::Url url;
        std::shared_ptr<platform::ui::ImageView> view;
    };
    void run();
    void perform(Job& job);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::atomic<bool> cancel_{false};
    std::atomic<double> idleSeconds_{60.0};
    std::atomic<double> totalSeconds_{60.0};
    std::thread thread_;
};
