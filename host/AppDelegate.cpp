/*
 * Implements the delegate's lifecycle callbacks as empty bodies; only the launch callback returns
 * a value, true, so every launch counts as a success.
 */
#include "AppDelegate.h"

bool AppDelegate::applicationDidFinishLaunching(platform::ui::Application&,
                                                const platform::ui::LaunchOptions&)
{
    return true;
}

void AppDelegate::applicationWillResignActive(platform::ui::Application&) {}

void AppDelegate::applicationDidEnterBackground(platform::ui::Application&) {}

void AppDelegate::applicationWillEnterForeground(platform::ui::Application&) {}

void AppDelegate::applicationDidBecomeActive(platform::ui::Application&) {}

void AppDelegate::applicationWillTerminate(platform::ui::Application&) {}
