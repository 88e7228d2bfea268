/*
 * Keeps the application's folder URLs process-wide behind one mutex. getPaths() asks the file
 * manager for the user documents folder and the main bundle for its resources folder, stores each
 * and logs it. The accessors return copies under the lock. ensureDirectoryExists() checks what is
 * at a file URL and creates a missing folder, logging any failure.
 */
#include "Common/AppPaths.h"

#include "Common/SafePrint.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PrintableText.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

namespace
{

// The process-wide folders; getPaths() may run on any thread, so every access takes the lock.
struct Paths
{
    std::mutex mutex;
    std::optional<platform::Url> documents;
    std::optional<platform::Url> resources;
    std::optional<platform::Url> sharedAudio;
    std::optional<platform::Url> sharedMIDI;
};

Paths& paths()
{
    // A function-local static is initialized exactly once, even when the first calls race on
    // several threads.
    static Paths shared;
    return shared;
}

// A pointer to member lets this single locked reader serve all four folders.
std::optional<platform::Url> read(std::optional<platform::Url> Paths::*member)
{
    Paths& all = paths();
    std::lock_guard lock(all.mutex);
    // Returning a copy means no caller holds a reference into the shared struct once the lock is
    // released.
    return all.*member;
}

void store(std::optional<platform::Url> Paths::*member, std::optional<platform::Url> value)
{
    Paths& all = paths();
    std::lock_guard lock(all.mutex);
    all.*member = std::move(value);
}

void logPath(const std::optional<platform::Url>& url, const char* what)
{
    const std::string prefix = "AudioUnitViewController::getPaths() : ";
    if (url)
    {
        safeprint(prefix + "Audio Unit's " + what + " path is: " + platform::printableText(url->path()));
    }
    else
    {
        safeprint(prefix + "ERROR: Audio Unit's " + what + " path is nil.");
    }
}

// Always returns false, so a caller can return its result directly as the failure value.
bool reportCreationFailure(const platform::Url& url, const std::string& description)
{
    debugprint("ensureDirectoryExists() : ERROR: Creating required directory '" +
               platform::printableText(url.path()) + "' failed: " + description);
    return false;
}

} // namespace

std::optional<platform::Url> documentsURL()
{
    return read(&Paths::documents);
}

std::optional<platform::Url> resourcesURL()
{
    return read(&Paths::resources);
}

std::optional<platform::Url> sharedURLAudio()
{
    return read(&Paths::sharedAudio);
}

std::optional<platform::Url> sharedURLMIDI()
{
    return read(&Paths::sharedMIDI);
}

void getPaths()
{
    const std::vector<platform::Url> documents = platform::FileManager::defaultManager().urlsForDirectory(
        platform::SearchPathDirectory::documentDirectory, platform::SearchPathDomainMask::userDomainMask);
    // Only the first URL in the list is used; an empty list stores "absent".
    const std::optional<platform::Url> firstDocuments =
        documents.empty() ? std::nullopt : std::optional<platform::Url>(documents.front());
    // Each store takes the lock on its own, so a reader that runs between the two stores can see
    // the new documents folder alongside the old resources folder.
    store(&Paths::documents, firstDocuments);
    logPath(firstDocuments, "documents");

    const std::optional<platform::Url> resources = platform::Bundle::main().resourceURL();
    store(&Paths::resources, resources);
    logPath(resources, "resources");
}

bool ensureDirectoryExists(const platform::Url& url)
{
    const platform::FileManager& files = platform::FileManager::defaultManager();
    bool isDirectory = false;
    // fileExists reports through isDirectory whether the existing item is a folder.
    if (url.isFileURL() && files.fileExists(url.path(), isDirectory))
    {
        // Something that is not a folder does not count as the folder existing.
        return isDirectory ? true : reportCreationFailure(url, std::generic_category().message(ENOTDIR));
    }
    // The second argument asks for missing parent folders to be created too; a returned error
    // means creation failed.
    if (const std::optional<platform::Error> failure = files.createDirectory(url, true))
    {
        return reportCreationFailure(url, failure->description);
    }
    return true;
}

void resetAppPathsForTesting()
{
    Paths& all = paths();
    // Clearing all four under one lock means no reader ever sees a partly reset set.
    std::lock_guard lock(all.mutex);
    all.documents.reset();
    all.resources.reset();
    all.sharedAudio.reset();
    all.sharedMIDI.reset();
}
