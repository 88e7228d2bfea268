#pragma once
// Fetching the resource at a URL: the shared loader that the system's downloads go through, and
// `dataContentsOf`, the synchronous whole-resource read.
//
// The shared loader is libcurl (CurlUrlLoader): http and https only, also across redirects (at most
// kMaxRedirects), TLS peers always verified, a connect timeout and an idle timeout of the request's
// `timeoutSeconds`, a cap on the whole transfer's time of its `totalTimeoutSeconds`, and a body cap
// of kMaxBodyBytes. Tests put a fake loader in its place.

#include "platform/foundation/Result.h"
#include "platform/foundation/Url.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform
{

struct UrlRequest
{
    Url url;
    // Seconds to wait for the connection, and seconds the transfer may stall (receive less than one
    // byte per second) before it fails.
    double timeoutSeconds = 60.0;
    // When given and set (from any thread), the transfer stops soon and fails.
    const std::atomic<bool>* cancel = nullptr;
    // Seconds the whole transfer may take, however steadily the bytes come (a server trickling a
    // byte now and then never stalls, yet must not hold the request for ever).
    double totalTimeoutSeconds = 60.0;
};

struct UrlResponse
{
    // True for an HTTP(S) answer; then `statusCode` is its status (200, 404 ...), else 0.
    bool isHttp = false;
    long statusCode = 0;
    std::vector<uint8_t> body;
};

class UrlLoader
{
public:
    static constexpr std::size_t kMaxBodyBytes = std::size_t{32} << 20;
    static constexpr long kMaxRedirects = 10;

    virtual ~UrlLoader() = default;

    // Any thread; blocks until the whole answer is there. An Error (with a description for people)
    // for a refused scheme, a transport failure, a timeout, a body above kMaxBodyBytes or a
    // cancellation. Any HTTP status is an answer, not an error.
    virtual Result<UrlResponse> load(const UrlRequest& request) = 0;

    // Any thread. The loader the system uses (libcurl unless a test replaced it).
    static std::shared_ptr<UrlLoader> shared();
    // Tests: the loader `shared()` answers; an empty pointer restores libcurl.
    static void setSharedForTesting(std::shared_ptr<UrlLoader> loader);
};

// Any thread; blocks. The whole resource at `url`, or none when it cannot be read:
// - file URLs: the regular file at the path, at most UrlLoader::kMaxBodyBytes;
// - http and https: the body of the shared loader's answer, whatever its status (timeout 60 s);
// - anything else, relative references included: none.
std::optional<std::vector<uint8_t>> dataContentsOf(const Url& url);

} // namespace platform
