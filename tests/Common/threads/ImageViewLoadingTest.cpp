/*
 * Tests two ways of putting a picture into an image view. loadFrom reads the address and applies
 * the result on the main queue. getImageFromURLString hands web addresses to the shared download
 * worker. Each fixture holds a manual clock scope, a console capture and a fake URL loader, so
 * queued work runs only when the test drains it. Only the loopback-server test fetches over a
 * socket. The case tables pin the exact console text for each outcome and whether the view's image
 * was replaced.
 */
#include "Common/ImageViewLoading.h"
#include "Common/ImageDownloadWorker.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/FakeUrlLoader.h"
#include "tests/support/ImageBytes.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ManualClockScope.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using platform::ui::Image;
using platform::ui::ImageView;

namespace
{

// A 3 by 2 gradient PNG; the success checks compare against its width of 3.
std::vector<uint8_t> pngBytes()
{
    return yoxtest::encodePng(yoxtest::RgbaPicture::gradient(3, 2));
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // Writes the bytes as given, with no text-mode translation of line endings.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ImageViewLoadingTest : public ::testing::Test
{
protected:
    // Members are built before this body runs, so the temp folder already exists when the files
    // are written into it.
    ImageViewLoadingTest()
    {
        writeFile(folder / "picture.png", pngBytes());
        std::ofstream(folder / "notes.txt") << "not a picture";
        // A different picture is set on each view beforehand, so a test can tell "left unchanged"
        // (still previous, compared by pointer) from "replaced".
        previous = Image::fromData(yoxtest::encodeJpeg(yoxtest::RgbaPicture::gradient(4, 4)));
    }
    std::string fileUrl(const std::string& name) const { return "file://" + (folder / name).string(); }

    yoxtest::ManualClockScope scope;
    yoxtest::ConsoleCapture capture;
    yoxtest::FakeUrlLoaderScope fake;
    yoxtest::TempFolder folder;
    std::shared_ptr<const Image> previous;
};

TEST_F(ImageViewLoadingTest, LoadFromPrintsWhyNothingWasSetOrSetsTheImageSilently)
{
    // Each case has the address, whether the view is destroyed before the main queue runs, the
    // exact expected console text and whether the image must be replaced.
    struct Case
    {
        std::string text;
        bool destroyView;
        std::string printed;
        bool imageSet;
    };
    const std::string prefix = "UIImageView::loadFrom() : ";
    // Empty and space-containing text fails to encode. A newline is printed escaped as
    // backslash-n, so it cannot start a forged second line. A missing file, a bare path and an ftp
    // address fail at reading. A text file fails at assignment. With a destroyed view, readable
    // data fails at assignment and a missing file still fails at reading, so reading comes first.
    const Case cases[] = {
        {"", false, prefix + "Could not encode url string : \n", false},
        {"file:///tmp/a b.png", false, prefix + "Could not encode url string : file:///tmp/a b.png\n", false},
        {"file:///tmp/a\nUIImageView: forged.png", false,
         prefix + "Could not encode url string : file:///tmp/a\\nUIImageView: forged.png\n", false},
        {fileUrl("missing.png"), false, prefix + "Could not encode image data.\n", false},
        {(folder / "picture.png").string(), false, prefix + "Could not encode image data.\n", false},
        {"ftp://example.com/picture.png", false, prefix + "Could not encode image data.\n", false},
        {fileUrl("notes.txt"), false, prefix + "Could not assign image.\n", false},
        {fileUrl("picture.png"), false, "", true},
        {fileUrl("picture.png"), true, prefix + "Could not assign image.\n", false},
        {fileUrl("missing.png"), true, prefix + "Could not encode image data.\n", false},
    };
    for (const Case& c : cases)
    {
        auto view = std::make_shared<ImageView>();
        view->setImage(previous);
        std::weak_ptr<ImageView> weak = view;
        // Cleared on each pass, so each expectation sees only this case's output.
        capture.clear();
        loadFrom(view, c.text);
        // loadFrom only queues its work; nothing is read or printed until the drain.
        EXPECT_EQ(capture.text(), "") << "nothing happens before the main queue runs: " << c.text;
        if (c.destroyView)
        {
            view.reset();
            // Checked right after reset: the queued item must hold at most a weak reference, or
            // the view would still be alive here.
            EXPECT_TRUE(weak.expired()) << "the queued item does not keep the view alive";
        }
        scope.drain();
        EXPECT_EQ(capture.text(), c.printed) << c.text;
        if (view)
        {
            if (c.imageSet)
            {
                ASSERT_TRUE(view->image()) << c.text;
                EXPECT_EQ(view->image()->width(), 3u);
            }
            else
            {
                // Every failure leaves the previously set image in place.
                EXPECT_EQ(view->image(), previous) << c.text;
            }
        }
    }
}

TEST_F(ImageViewLoadingTest, LoadFromReadsWebAddressesThroughTheLoader)
{
    // The fake answers with status 404 but a PNG body, and the image is still set.
    fake.loader().answer("https://example.com/p.png", 404, pngBytes());
    auto view = std::make_shared<ImageView>();
    loadFrom(view, "https://example.com/p.png");
    scope.drain();
    EXPECT_EQ(capture.text(), "");
    EXPECT_TRUE(view->image()) << "the synchronous read takes the body whatever the status";
}

class ImageDownloadTest : public ImageViewLoadingTest
{
protected:
    // Order matters: the worker posts its answers to the main queue, so it must be idle before the
    // drain applies them.
    void finish()
    {
        ImageDownloadWorker::shared().waitUntilIdle();
        scope.drain();
    }
};

TEST_F(ImageDownloadTest, SetsTheImageFromAnyAnswerAndSaysSoOnlyFor200)
{
    struct Case
    {
        long status;
        std::vector<uint8_t> body;
        std::string printed;
        bool hasImage;
    };
    const std::string page = "<html>Not Found</html>";
    // The success line is printed only for status 200, whatever the body holds. The image is set
    // from any body that decodes. A non-picture body leaves the view with no image, not the
    // previous one.
    const Case cases[] = {
        {200, pngBytes(), "Fetched image successfully\n", true},
        {404, std::vector<uint8_t>(page.begin(), page.end()), "", false},
        {200, std::vector<uint8_t>(page.begin(), page.end()), "Fetched image successfully\n", false},
        {500, pngBytes(), "", true},
    };
    for (const Case& c : cases)
    {
        fake.loader().answer("https://example.com/image", c.status, c.body);
        auto view = std::make_shared<ImageView>();
        view->setImage(previous);
        capture.clear();
        getImageFromURLString(view, "https://example.com/image");
        finish();
        EXPECT_EQ(capture.text(), c.printed) << c.status;
        EXPECT_EQ(static_cast<bool>(view->image()), c.hasImage) << c.status;
        // Every answer replaces the previous image, even one whose body is not a picture.
        EXPECT_NE(view->image(), previous) << c.status;
    }
    ASSERT_FALSE(fake.loader().requests().empty());
    // The last request carried 60 seconds for both of its time limits.
    EXPECT_EQ(fake.loader().requests().back().timeoutSeconds, 60.0);
    EXPECT_EQ(fake.loader().requests().back().totalTimeoutSeconds, 60.0);
}

TEST_F(ImageDownloadTest, ATransportErrorIsPrintedAndLeavesTheImage)
{
    // A transport failure prints the error text as its own line.
    fake.loader().fail("https://example.com/down", "Could not connect to server");
    auto view = std::make_shared<ImageView>();
    view->setImage(previous);
    getImageFromURLString(view, "https://example.com/down");
    finish();
    EXPECT_EQ(capture.text(), "Could not connect to server\n");
    EXPECT_EQ(view->image(), previous);
}

TEST_F(ImageDownloadTest, InvalidTextDoesNothingAndOtherSchemesAreNotFetched)
{
    auto view = std::make_shared<ImageView>();
    view->setImage(previous);
    // Text that does not form an address is dropped without printing anything, unlike loadFrom,
    // which reports it.
    getImageFromURLString(view, "");
    getImageFromURLString(view, "http://example.com/a b");
    finish();
    EXPECT_EQ(capture.text(), "");
    // A file address is valid but is not fetched: the worker prints "unsupported URL" and the fake
    // loader gets no request.
    getImageFromURLString(view, fileUrl("picture.png"));
    finish();
    EXPECT_EQ(capture.text(), "unsupported URL: " + fileUrl("picture.png") + "\n");
    EXPECT_EQ(view->image(), previous);
    EXPECT_TRUE(fake.loader().requests().empty());
}

TEST_F(ImageDownloadTest, TheDownloadHoldsTheViewUntilItsAnswerIsApplied)
{
    fake.loader().answer("https://example.com/image", 200, pngBytes());
    auto view = std::make_shared<ImageView>();
    std::weak_ptr<ImageView> weak = view;
    getImageFromURLString(view, "https://example.com/image");
    // The caller's pointer is released before the answer arrives; unlike loadFrom, the queued
    // answer keeps the view alive.
    view.reset();
    ImageDownloadWorker::shared().waitUntilIdle();
    EXPECT_FALSE(weak.expired()) << "held (by the queued answer) until the main thread applies it";
    scope.drain();
    // Applying the answer drops the last reference, so the view expires only after the drain.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(capture.text(), "Fetched image successfully\n");
}

TEST(ImageDownloadLimits, AQueuedImageDoesNotWaitForEverBehindOneThatTrickles)
{
    yoxtest::ManualClockScope scope;
    yoxtest::ConsoleCapture capture;
    yoxtest::LoopbackHttpServer server;
    // A byte every 100 ms: never idle, but it would take 4 s in all.
    server.setTrickle("/slow.png", 40, 100);
    const std::vector<uint8_t> png = pngBytes();
    server.setAnswer("/quick.png", 200, std::string(png.begin(), png.end()));
    ImageDownloadWorker& worker = ImageDownloadWorker::shared();
    // The trickle is never idle long enough to trip the 60 s limit, but it runs past the 0.5 s
    // limit, so it times out and the quick image queued behind it still loads.
    worker.setTimeLimits(60.0, 0.5);

    auto slow = std::make_shared<ImageView>();
    auto quick = std::make_shared<ImageView>();
    getImageFromURLString(slow, server.url("/slow.png"));
    getImageFromURLString(quick, server.url("/quick.png"));
    worker.waitUntilIdle();
    // Restores long limits on the shared worker so that later tests are not cut short.
    worker.setTimeLimits(60.0, 60.0);
    scope.drain();
    EXPECT_FALSE(slow->image());
    EXPECT_TRUE(quick->image());
    const std::string printed = capture.text();
    // Both outcomes must appear in the console; their order is not checked.
    EXPECT_NE(printed.find("timed out"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Fetched image successfully\n"), std::string::npos) << printed;
}

} // namespace
