/*
 * Runs one HTTP or HTTPS transfer per load call with libcurl. The receive and progress callbacks
 * share one Transfer on the caller's stack: receive collects the body under a size cap, and
 * progress watches the caller's cancel flag. load refuses other schemes, sets limits on redirects,
 * time and size, performs the transfer, and turns curl's outcome into an error or a response.
 */
#include "platform/foundation/CurlUrlLoader.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>

namespace platform
{

namespace
{

struct Transfer
{
    std::vector<uint8_t> body;
    bool tooLarge = false;
    const std::atomic<bool>* cancel = nullptr;
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // Written as a subtraction so it cannot overflow; the body never grows past kMaxBodyBytes, so
    // the difference never wraps.
    if (bytes > UrlLoader::kMaxBodyBytes - transfer.body.size())
    {
        transfer.tooLarge = true;
        return 0; // makes curl fail the transfer with CURLE_WRITE_ERROR
    }
    transfer.body.insert(transfer.body.end(), data, data + bytes);
    return bytes;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto& transfer = *static_cast<const Transfer*>(user);
    // A nonzero answer makes curl abort the transfer, so load returns an error soon after the flag
    // is set.
    return transfer.cancel != nullptr && transfer.cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

struct CurlDeleter
{
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Clamps to whole seconds from 1 to 86400, rounding up: 2.3 gives 3, while 0.2, a negative value
// or NaN gives 1.
long wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 1.0)
    {
        return 1;
    }
    return seconds > 86400.0 ? 86400L : static_cast<long>(std::ceil(seconds));
}

// The same clamp in milliseconds: 1.5 gives 1500, anything under a millisecond or not finite gives
// 1, and anything above a day gives 86400000.
long wholeMilliseconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0.001)
    {
        return 1;
    }
    return seconds > 86400.0 ? 86400'000L : static_cast<long>(std::ceil(seconds * 1000.0));
}

} // namespace

CurlUrlLoader::CurlUrlLoader()
{
    static std::once_flag once;
    // curl_global_init must run once per process before any transfer; call_once keeps concurrent
    // first constructions from racing.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<UrlResponse> CurlUrlLoader::load(const UrlRequest& request)
{
    const std::string& scheme = request.url.scheme();
    if (scheme != "http" && scheme != "https")
    {
        return Error{"unsupported URL: " + request.url.absoluteString()};
    }
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
    {
        return Error{"the URL loader could not start a transfer"};
    }
    Transfer transfer;
    transfer.cancel = request.cancel;
    char errorText[CURL_ERROR_SIZE] = {};
    const long timeout = wholeSeconds(request.timeoutSeconds);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.absoluteString().c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
    // Together with the next option, a transfer moving under one byte per second for the whole
    // timeout is ended as stalled.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, wholeMilliseconds(request.totalTimeoutSeconds));
    // Lets curl refuse early when the announced size is too big; receive still enforces the cap
    // when no size is announced.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(c);
    // Checked before the general failure because receive's refusal surfaces as a write error, not
    // as a size error.
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
    {
        return Error{"the resource is larger than the URL loader accepts"};
    }
    if (code != CURLE_OK)
    {
        return Error{errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code))};
    }
    UrlResponse response;
    response.isHttp = true;
    // Any HTTP status, such as 404, comes back as a response; only transfer failures become
    // errors.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.statusCode);
    response.body = std::move(transfer.body);
    return response;
}

} // namespace platform
