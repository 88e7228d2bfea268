#pragma once
// The host application's settings: the two pages of the maker's web site it shows. Their values
// are fixed when the program is built (CMake cache variables YOX_HELP_PAGE_ADDRESS and
// YOX_INFO_PAGE_ADDRESS); the defaults are the example domain's "/DYNAMICS/" and "/" pages.
// Plain value; any thread.

#include <string>

struct HostSettings
{
    // The help page: an https address whose path is "/DYNAMICS/".
    std::string helpPageAddress;
    // The information page: the same site's root, path "/". The main screen's help action opens it
    // outside the application.
    std::string infoPageAddress;

    // The values the program was built with.
    static HostSettings standard();
};
