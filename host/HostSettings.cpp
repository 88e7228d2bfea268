/*
 * Builds the settings from the two address macros, which fall back to fixed defaults unless
 * defined at build time.
 */
#include "HostSettings.h"

#ifndef YOX_HELP_PAGE_ADDRESS
#define YOX_HELP_PAGE_ADDRESS "https://www.example.com/DYNAMICS/"
#endif
#ifndef YOX_INFO_PAGE_ADDRESS
#define YOX_INFO_PAGE_ADDRESS "https://www.example.com/"
#endif

HostSettings HostSettings::standard()
{
    return HostSettings{YOX_HELP_PAGE_ADDRESS, YOX_INFO_PAGE_ADDRESS};
}
