#pragma once
// The application's folders, kept process-wide. All four are absent until `getPaths()` runs;
// the shared audio and MIDI folders stay absent.

#include "platform/foundation/Url.h"

#include <optional>

// Any thread. The current values.
std::optional<platform::Url> documentsURL();
std::optional<platform::Url> resourcesURL();
std::optional<platform::Url> sharedURLAudio();
std::optional<platform::Url> sharedURLMIDI();

// Any thread. Finds the documents folder and the main bundle's resources folder, stores both and
// logs each through safeprint (an ERROR line where one is missing). Every call recomputes both.
void getPaths();

// Any thread (logs its failure through debugprint). True if a folder exists at the URL afterwards:
// an existing folder is kept, a missing one is created with its parents. Anything else at the path,
// a failed creation or a URL that is not a file URL gives false and an ERROR line.
bool ensureDirectoryExists(const platform::Url& url);

// Tests: makes all four absent again.
void resetAppPathsForTesting();
