/*
 * Answers are keyed by the request URL's absoluteString, and a later answer or fail for the same
 * URL replaces the earlier one. Every load, hit or miss, is appended to requests_ under the same
 * mutex that guards the table.
 */
#pragma once
// A UrlLoader that answers from a table instead of the network, installed as the shared loader
// while the scope lives. Unknown URLs fail like an unreachable host. Any thread may load.

#include "platform/foundation/UrlLoader.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace yoxtest
{

class FakeUrlLoader final : public platform::UrlLoader
{
public:
    struct Answer
    {
        bool fails = false; // a transport error with `errorText`
        std::string errorText;
        platform::UrlResponse response;
    };

    void answer(const std::string& url, long status, std::vector<uint8_t> body)
    {
        std::lock_guard lock(mutex_);
        answers_[url] = Answer{false, {}, platform::UrlResponse{true, status, std::move(body)}};
    }
    void fail(const std::string& url, std::string errorText)
    {
        std::lock_guard lock(mutex_);
        answers_[url] = Answer{true, std::move(errorText), {}};
    }
    // Returns a copy, so a test can read it while other threads keep loading.
    std::vector<platform::UrlRequest> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    platform::Result<platform::UrlResponse> load(const platform::UrlRequest& request) override
    {
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so unknown and failing URLs show up too.
        requests_.push_back(request);
        // Exact string match: a URL spelled even slightly differently misses.
        const auto found = answers_.find(request.url.absoluteString());
        if (found == answers_.end())
        {
            return platform::Error{"Could not resolve host"};
        }
        if (found->second.fails)
        {
            return platform::Error{found->second.errorText};
        }
        // Copied out of the table, so one answer serves any number of loads.
        return found->second.response;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<platform::UrlRequest> requests_;
};

class FakeUrlLoaderScope
{
public:
    FakeUrlLoaderScope() : loader_(std::make_shared<FakeUrlLoader>())
    {
        platform::UrlLoader::setSharedForTesting(loader_);
    }
    // Passes null, so a loader installed before the scope is not put back.
    ~FakeUrlLoaderScope() { platform::UrlLoader::setSharedForTesting(nullptr); }
    FakeUrlLoaderScope(const FakeUrlLoaderScope&) = delete;
    FakeUrlLoaderScope& operator=(const FakeUrlLoaderScope&) = delete;

    // A const scope still hands out a changeable loader, because the scope owns it through a
    // shared_ptr.
    FakeUrlLoader& loader() const { return *loader_; }

private:
    std::shared_ptr<FakeUrlLoader> loader_;
};

} // namespace yoxtest
