/*
 * Runs image downloads one at a time on a single background thread. download() appends a job to a
 * queue under the mutex and signals wake_. run() takes the front job, releases the lock while
 * perform() loads it through the shared loader, then signals idle_ once the queue is empty. The
 * destructor sets stopping and cancel, takes the remaining jobs, joins the thread, and hands their
 * views back to the main queue.
 */
#include "Common/ImageDownloadWorker.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PrintableText.h"
#include "platform/foundation/UrlLoader.h"
#include "platform/ui/Image.h"

#include <utility>

namespace
{

// The view goes back to the main queue whatever happens, so that it is never released here.
void handBack(std::shared_ptr<platform::ui::ImageView> view)
{
    platform::dispatchMainAsync([view = std::move(view)] {});
}

} // namespace

ImageDownloadWorker& ImageDownloadWorker::shared()
{
    static ImageDownloadWorker worker;
    return worker;
}

ImageDownloadWorker::ImageDownloadWorker()
{
    // The loader's process-wide slot must outlive this worker, which uses it until it is joined:
    // making it first puts its destruction after ours.
    platform::UrlLoader::shared();
    // The thread starts in the body, after every member is initialized, so run() never sees a
    // half-built queue or mutex.
    thread_ = std::thread([this] { run(); });
}

ImageDownloadWorker::~ImageDownloadWorker()
{
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // cancel_ is passed into each loader request, so setting it interrupts the download that
        // is running now.
        cancel_ = true;
        // Queued jobs are moved out under the lock; their views are handed back only after the
        // join, outside the lock.
        dropped.swap(jobs_);
    }
    wake_.notify_all();
    thread_.join();
    for (Job& job : dropped)
    {
        handBack(std::move(job.view));
    }
}

void ImageDownloadWorker::download(platform::Url url, std::shared_ptr<platform::ui::ImageView> view)
{
    {
        std::lock_guard lock(mutex_);
        // After shutdown has begun, a new job is refused, but its view still goes back to the main
        // queue.
        if (stopping_)
        {
            handBack(std::move(view));
            return;
        }
        jobs_.push_back(Job{std::move(url), std::move(view)});
    }
    wake_.notify_one();
}

void ImageDownloadWorker::setTimeLimits(double idleSeconds, double totalSeconds)
{
    idleSeconds_ = idleSeconds;
    totalSeconds_ = totalSeconds;
}

void ImageDownloadWorker::waitUntilIdle()
{
    std::unique_lock lock(mutex_);
    // Also returns once stopping_ is set, so a waiting test cannot hang during teardown.
    idle_.wait(lock, [this] { return (jobs_.empty() && !busy_) || stopping_; });
}

void ImageDownloadWorker::run()
{
    std::unique_lock lock(mutex_);
    for (;;)
    {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_)
        {
            // Stopping takes precedence over any jobs still queued; the destructor has already
            // taken them.
            break;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // busy_ stays true while the lock is released, so waitUntilIdle() cannot return between
        // taking a job and posting its answer.
        busy_ = true;
        lock.unlock();
        perform(job);
        lock.lock();
        busy_ = false;
        // Waiters wake only when the queue is empty, and their predicate also needs busy_ to be
        // false.
        if (jobs_.empty())
        {
            idle_.notify_all();
        }
    }
    idle_.notify_all();
}

void ImageDownloadWorker::perform(Job& job)
{
    const std::string& scheme = job.url.scheme();
    if (scheme != "http" && scheme != "https")
    {
        // Only web addresses are downloaded; anything else fails like an unreachable address.
        platform::dispatchMainAsync(
            [view = std::move(job.view),
             text = platform::printableText("unsupported URL: " + job.url.absoluteString())]
            { platform::printLine(text); });
        return;
    }
    const std::shared_ptr<platform::UrlLoader> loader = platform::UrlLoader::shared();
    platform::Result<platform::UrlResponse> answer =
        loader->load(platform::UrlRequest{job.url, idleSeconds_.load(), &cancel_, totalSeconds_.load()});
    if (!answer)
    {
        platform::dispatchMainAsync(
            [view = std::move(job.view), text = platform::printableText(answer.error().description)]
            { platform::printLine(text); });
        return;
    }
    const platform::UrlResponse& response = answer.value();
    // fetched only selects the printed line; the view's image is set either way, possibly to none.
    const bool fetched = response.isHttp && response.statusCode == 200;
    std::shared_ptr<const platform::ui::Image> image = platform::ui::Image::fromData(response.body);
    platform::dispatchMainAsync(
        [view = std::move(job.view), image = std::move(image), fetched]
        {
            if (fetched)
            {
                platform::printLine("Fetched image successfully");
            }
            view->setImage(image);
        });
}
