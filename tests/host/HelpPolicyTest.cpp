/*
 * Checks HelpPolicy's three decisions with tables of cases: the extension it reads from an
 * address, whether a web response may be shown, and whether a navigation may be followed. Each row
 * is checked on its own, streaming its inputs so a failing row names itself. The navigation test
 * builds a real folder tree with a symlink, so local-page decisions are made against files on
 * disk.
 */
#include "HelpPolicy.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using platform::Url;
using platform::web::NavigationActionPolicy;
using platform::web::NavigationResponse;
using platform::web::NavigationResponsePolicy;

// Only the path counts: query and fragment are dropped, a trailing slash is ignored, and the text
// after the last dot of the last component comes back with its case kept. So "v1.2/" gives "2",
// "a.tar.gz" gives "gz", the escaped dot of "manual%2EPDF" still splits off "PDF", and ".hidden"
// has none.
TEST(HelpPolicy, PathExtensionTakesTheLastComponentWithoutQueryFragmentOrTrailingSlash)
{
    const struct
    {
        const char* address;
        const char* extension;
    } cases[] = {
        {"https://www.example.com/DYNAMICS/", ""},
        {"https://www.example.com/", ""},
        {"https://www.example.com", ""},
        {"https://www.example.com/docs/guide.pdf", "pdf"},
        {"https://www.example.com/index.Html?lang=de#top", "Html"},
        {"https://www.example.com/v1.2/", "2"},
        {"https://www.example.com/a.tar.gz", "gz"},
        {"https://www.example.com/manual%2EPDF", "PDF"},
        {"https://www.example.com/page?file=x.php", ""},
        {"https://www.example.com/.hidden", ""},
    };
    for (const auto& c : cases)
    {
        // The parse result is dereferenced unchecked, so every address in the table must be one
        // Url::parse accepts.
        EXPECT_EQ(HelpPolicy::pathExtension(*Url::parse(c.address)), c.extension) << c.address;
    }
}

// In these rows a response passes just when the view can show it, it is no attachment, and its
// address has no extension or html or pdf in any case. The type stays text/html outside the
// attachment rows, so the extension decides: "htm", "php", "png", "txt" and the "2" of "v1.2/" are
// cancelled.
TEST(HelpPolicy, ResponsesArePagesAndDocumentsOfAShowableTypeAndNoAttachments)
{
    const HelpPolicy policy(std::nullopt);
    const struct
    {
        const char* address; // "" for a response without an address
        const char* type;
        // False when the view cannot display the type itself; such a row is cancelled even at an
        // allowed address.
        bool showable;
        bool attachment;
        bool allowed;
    } cases[] = {
        {"https://www.example.com/DYNAMICS/", "text/html", true, false, true},
        {"https://www.example.com/about", "text/html", true, false, true},
        {"https://www.example.com/guide.pdf", "text/html", true, false, true},
        {"https://www.example.com/index.Html", "text/html", true, false, true},
        {"https://www.example.com/manual.PDF", "text/html", true, false, true},
        {"https://www.example.com/index.html?x=1#y", "text/html", true, false, true},
        {"https://www.example.com/index.htm", "text/html", true, false, false},
        {"https://www.example.com/page.php", "text/html", true, false, false},
        {"https://www.example.com/image.png", "text/html", true, false, false},
        {"https://www.example.com/notes.txt", "text/html", true, false, false},
        {"https://www.example.com/v1.2/", "text/html", true, false, false},
        {"https://www.example.com/setup.pdf", "text/html", false, false, false}, // would be a download
        {"https://www.example.com/DYNAMICS/", "text/html", false, false, false},
        {"", "text/html", true, false, false},
        // Marked as attachments: cancelled whatever the type, the address and the view's abilities.
        {"https://www.example.com/DYNAMICS/", "text/html", true, true, false},
        {"https://www.example.com/index.html", "text/html", true, true, false},
        {"https://www.example.com/manual.pdf", "application/pdf", true, true, false},
        {"https://www.example.com/about", "text/plain", true, true, false},
    };
    for (const auto& c : cases)
    {
        const NavigationResponse response{Url::parse(c.address), c.type, c.showable, true, c.attachment};
        EXPECT_EQ(policy.navigationResponse(response),
                  c.allowed ? NavigationResponsePolicy::allow : NavigationResponsePolicy::cancel)
            << c.address << " " << c.type << " showable " << c.showable << " attachment " << c.attachment;
    }
}

// Any https host and about:blank pass. A file address passes only inside the resource folder,
// whether or not the file exists. Every other scheme, plain http and a missing address are
// cancelled.
TEST(HelpPolicy, NavigationFollowsHttpsBlankAndPagesFromTheResourceFolderOnly)
{
    yoxtest::TempFolder temp;
    const auto resources = temp / "Resources";
    std::filesystem::create_directories(resources / "pages");
    std::ofstream(resources / "help.html") << "<p>help</p>";
    std::ofstream(temp / "secret.html") << "secret";
    // The link points from inside the folder back to its parent, so "escape/secret.html" names a
    // file outside. Its row expects cancel, which a check on the path text alone would not give.
    std::filesystem::create_directory_symlink(temp.path(), resources / "escape");
    const HelpPolicy policy(resources);
    // Kept without a trailing slash, so that inside + "x/help.html" names the sibling
    // "Resourcesx", whose path merely starts with the resource folder's.
    const std::string inside = "file://" + resources.string();

    const struct
    {
        std::string address; // "" for an action without an address
        bool allowed;
    } cases[] = {
        {"https://www.example.com/DYNAMICS/", true},
        {"https://anywhere.example.org/x?y#z", true},
        {"about:blank", true},
        {inside + "/help.html", true},
        {inside + "/pages/missing.html", true},
        {inside + "/", true},
        {"file://" + temp.path().string() + "/secret.html", false},
        {inside + "/../secret.html", false},
        {inside + "/escape/secret.html", false},
        {inside + "x/help.html", false},
        {"file:///etc/passwd", false},
        {"http://www.example.com/", false},
        {"about:config", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<p>x</p>", false},
        {"yox-custom://open", false},
        {"ftp://www.example.com/", false},
        {"", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(policy.navigationAction(Url::parse(c.address)),
                  c.allowed ? NavigationActionPolicy::allow : NavigationActionPolicy::cancel)
            << c.address;
    }
    // Without a resource folder no local page is allowed.
    EXPECT_EQ(HelpPolicy(std::nullopt).navigationAction(Url::parse(inside + "/help.html")),
              NavigationActionPolicy::cancel);
}
