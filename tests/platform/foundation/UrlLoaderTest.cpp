/*
 * Tests URL parsing, the dataContentsOf helper and the curl-based loader. Url::fromString is
 * checked against a table of accepted and refused texts. dataContentsOf reads file: URLs from disk
 * and passes http(s) URLs to the installed loader; here that is a FakeUrlLoader whose recorded
 * requests show which URLs reached it. CurlUrlLoaderTest talks to a LoopbackHttpServer to check
 * status handling, redirects, body-size caps, both timeouts and cancellation.
 */
#include "platform/foundation/UrlLoader.h"
#include "platform/foundation/CurlUrlLoader.h"
#include "platform/foundation/Url.h"
#include "tests/support/FakeUrlLoader.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using platform::CurlUrlLoader;
using platform::Url;
using platform::UrlLoader;
using platform::UrlRequest;

namespace
{

// Copies the text's bytes unchanged into a body vector for the fake loader.
std::vector<uint8_t> bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(UrlFromString, AcceptsUrlsAndRelativeReferencesAndRefusesMalformedText)
{
    struct Case
    {
        std::string text;
        bool valid;
        std::string scheme;
        std::string path;
    };
    // Percent escapes in the path are decoded (%20 to a space, %2F to a slash), and the query and
    // fragment are not part of the path. Text with no scheme is accepted as a relative reference
    // with an empty scheme. Refused: empty text, a raw space or tab, non-ASCII bytes, a bad or
    // cut-off escape, '<', '>' and '|'.
    const Case cases[] = {
        {"https://example.com/a%20b.png?x=1", true, "https", "/a b.png"},
        {"file:///tmp/picture.png", true, "file", "/tmp/picture.png"},
        {"/tmp/x.png", true, "", "/tmp/x.png"},
        {"images/a%2Fb.png#top", true, "", "images/a/b.png"},
        {"", false, "", ""},
        {"http://example.com/a b.png", false, "", ""},
        {"file:///tmp/x\ty", false, "", ""},
        {"http://example.com/\xC3\xA4.png", false, "", ""},
        {"http://example.com/%zz", false, "", ""},
        {"http://example.com/50%", false, "", ""},
        {"http://example.com/<x>", false, "", ""},
        {"http://example.com/a|b", false, "", ""},
    };
    for (const Case& c : cases)
    {
        const std::optional<Url> url = Url::fromString(c.text);
        // ASSERT stops the case before a missing value could be dereferenced.
        ASSERT_EQ(url.has_value(), c.valid) << c.text;
        if (url)
        {
            EXPECT_EQ(url->scheme(), c.scheme) << c.text;
            EXPECT_EQ(url->path(), c.path) << c.text;
        }
    }
}

TEST(DataContentsOf, ReadsFilesAndHttpBodiesAndNothingElse)
{
    yoxtest::TempFolder folder;
    std::ofstream(folder / "a.txt") << "file text";
    yoxtest::FakeUrlLoaderScope fake;
    // Only this URL has an answer; "unreachable" has none, so the fake fails that request.
    fake.loader().answer("https://example.com/missing", 404, bytes("not here"));

    struct Case
    {
        std::string url;
        std::optional<std::string> content;
    };
    const Case cases[] = {
        {"file://" + (folder / "a.txt").string(), "file text"},
        {"file://" + (folder / "missing.txt").string(), std::nullopt},
        {"file://" + folder.path().string(), std::nullopt}, // a folder
        {(folder / "a.txt").string(), std::nullopt},        // relative reference: no scheme
        {"https://example.com/missing", "not here"},        // the body whatever the status
        {"https://example.com/unreachable", std::nullopt},
        {"ftp://example.com/a.txt", std::nullopt},
        {"data:text/plain,hello", std::nullopt},
    };
    for (const Case& c : cases)
    {
        // Every text in the table is a valid URL, so the optional is dereferenced directly.
        const std::optional<std::vector<uint8_t>> data = platform::dataContentsOf(*Url::fromString(c.url));
        ASSERT_EQ(data.has_value(), c.content.has_value()) << c.url;
        if (data)
        {
            EXPECT_EQ(std::string(data->begin(), data->end()), *c.content) << c.url;
        }
    }
    // Only the two http(s) URLs reached the loader, with the 60 s timeout.
    ASSERT_EQ(fake.loader().requests().size(), 2u);
    // requests()[0] is the first http(s) case in table order, the "missing" one.
    EXPECT_EQ(fake.loader().requests()[0].timeoutSeconds, 60.0);
}

TEST(DataContentsOf, RefusesFilesAboveTheCap)
{
    yoxtest::TempFolder folder;
    const std::string path = (folder / "big.bin").string();
    std::ofstream{path}.close();
    // resize_file sets the size without writing bytes. One byte over kMaxBodyBytes is refused;
    // exactly kMaxBodyBytes is read whole.
    std::filesystem::resize_file(path, UrlLoader::kMaxBodyBytes + 1);
    EXPECT_FALSE(platform::dataContentsOf(Url::fileURL(path)));
    std::filesystem::resize_file(path, UrlLoader::kMaxBodyBytes);
    const auto data = platform::dataContentsOf(Url::fileURL(path));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), UrlLoader::kMaxBodyBytes);
}

class CurlUrlLoaderTest : public ::testing::Test
{
protected:
    // Declared before loader, so the server is built first and destroyed last.
    yoxtest::LoopbackHttpServer server;
    CurlUrlLoader loader;

    // The second field of UrlRequest is the timeout that the stall test uses as the idle limit.
    platform::Result<platform::UrlResponse> load(const std::string& text, double timeout = 60.0)
    {
        return loader.load(UrlRequest{*Url::parse(text), timeout});
    }
};

TEST_F(CurlUrlLoaderTest, AnyHttpStatusIsAnAnswerWithItsBody)
{
    server.setAnswer("/ok", 200, "picture bytes");
    server.setAnswer("/gone", 404, "<html>gone</html>");
    server.setRedirect("/moved", "/ok");
    struct Case
    {
        const char* path;
        long status;
        const char* body;
    };
    // A 404 still loads successfully with its body. /moved follows the redirect and reports /ok's
    // 200 and body.
    for (const Case& c : {Case{"/ok", 200, "picture bytes"}, Case{"/gone", 404, "<html>gone</html>"},
                          Case{"/moved", 200, "picture bytes"}})
    {
        const auto result = load(server.url(c.path));
        ASSERT_TRUE(result) << c.path << ": " << result.error().description;
        EXPECT_TRUE(result.value().isHttp);
        EXPECT_EQ(result.value().statusCode, c.status) << c.path;
        EXPECT_EQ(std::string(result.value().body.begin(), result.value().body.end()), c.body) << c.path;
    }
}

TEST_F(CurlUrlLoaderTest, RefusesOtherSchemesRedirectsAwayFromHttpAndRedirectLoops)
{
    yoxtest::TempFolder folder;
    std::ofstream(folder / "secret.txt") << "local file";
    server.setRedirect("/to-file", "file://" + (folder / "secret.txt").string());
    server.setRedirect("/loop", "/loop");
    // Refused: a file: URL, ftp, an http redirect that leads to a file: URL, and a redirect to
    // itself. Each must fail with a non-empty description.
    const std::string refused[] = {
        "file://" + (folder / "secret.txt").string(),
        "ftp://127.0.0.1/x",
        server.url("/to-file"),
        server.url("/loop"),
    };
    for (const std::string& url : refused)
    {
        const auto result = load(url);
        EXPECT_FALSE(result) << url;
        if (!result)
        {
            EXPECT_FALSE(result.error().description.empty()) << url;
        }
    }
}

TEST_F(CurlUrlLoaderTest, RefusesBodiesAboveTheCapWithOrWithoutALength)
{
    // The header announces one byte over the cap while only two bytes follow, so the refusal must
    // come from the announced length alone.
    server.setRawAnswer("/announced", "HTTP/1.0 200 OK\r\nContent-Length: " +
                                          std::to_string(UrlLoader::kMaxBodyBytes + 1) + "\r\n\r\nxx");
    // These bodies carry no length to check, so the cap is enforced while reading: kMaxBodyBytes +
    // 1 fails and exactly kMaxBodyBytes loads.
    server.setUnsizedBody("/endless", UrlLoader::kMaxBodyBytes + 1);
    server.setUnsizedBody("/at-cap", UrlLoader::kMaxBodyBytes);
    EXPECT_FALSE(load(server.url("/announced")));
    EXPECT_FALSE(load(server.url("/endless")));
    const auto atCap = load(server.url("/at-cap"));
    ASSERT_TRUE(atCap);
    EXPECT_EQ(atCap.value().body.size(), UrlLoader::kMaxBodyBytes);
}

TEST_F(CurlUrlLoaderTest, AStalledTransferFailsAfterTheIdleTimeoutOrWhenCancelled)
{
    server.setStall("/stall");
    // The server never answers, so a 1 s idle timeout ends the load with a failure.
    EXPECT_FALSE(load(server.url("/stall"), 1.0));

    std::atomic<bool> cancel{false};
    std::thread canceller(
        [&cancel]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            cancel = true;
        });
    // The third field points at the cancel flag. With a 60 s timeout, only the flag, set after 50
    // ms, can end this load early.
    const auto result = loader.load(UrlRequest{*Url::parse(server.url("/stall")), 60.0, &cancel});
    canceller.join();
    EXPECT_FALSE(result);
}

TEST_F(CurlUrlLoaderTest, ATransferThatNeverStallsStillEndsAtItsTotalTimeLimit)
{
    // A byte every 100 ms: never idle, but it would take 4 s in all.
    server.setTrickle("/trickle", 40, 100);
    server.setAnswer("/ok", 200, "picture bytes");
    UrlRequest request{*Url::parse(server.url("/trickle")), 60.0};
    // The total limit is separate from the idle one. 40 bytes at one per 100 ms take 4 s, beyond
    // 0.5 s, and the error says "timed out".
    request.totalTimeoutSeconds = 0.5;
    const auto trickled = loader.load(request);
    ASSERT_FALSE(trickled);
    EXPECT_NE(trickled.error().description.find("timed out"), std::string::npos)
        << trickled.error().description;

    // The same request, still with its 0.5 s total limit, loads a quick URL, so the limit does not
    // fail short transfers.
    request.url = *Url::parse(server.url("/ok"));
    const auto quick = loader.load(request);
    ASSERT_TRUE(quick) << quick.error().description;
    EXPECT_EQ(std::string(quick.value().body.begin(), quick.value().body.end()), "picture bytes");
}

} // namespace
