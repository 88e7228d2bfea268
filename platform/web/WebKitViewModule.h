#pragma once
// The WebKitGTK web view (WebKitGtkWebView) lives in a shared library of its own,
// libyox_webkit_view.so in the folder of the running executable, loaded (dlopen, never unloaded:
// WebKit keeps threads) the first time one is made. A program that never shows a page never maps
// WebKit, nor what WebKit links (its speech synthesiser brings alsa-lib).
//
// Main thread only.

#include "platform/web/WebView.h"

#include <memory>

namespace platform::web
{

// The library's file name, beside the executable.
constexpr const char* kWebKitViewModule = "libyox_webkit_view.so";

// A new WebKit web view; null, with one line naming the library and why, when the library cannot be
// loaded (the next call tries again).
std::shared_ptr<WebView> makeWebKitWebView();

} // namespace platform::web

// The library's one entry: stores a new WebKitGtkWebView in `made`.
extern "C" void yoxMakeWebKitWebView(std::shared_ptr<platform::web::WebView>* made);
