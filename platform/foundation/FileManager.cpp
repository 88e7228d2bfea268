#include "platform/foundation/FileManager.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProcessInfo.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace platform
{

FileManager& FileManager::defaultManager()
{
    static FileManager manager;
    return manager;
}

std::vector<Url> FileManager::urlsForDirectory(SearchPathDirectory directory,
                                               SearchPathDomainMask domain) const
{
    if (directory != SearchPathDirectory::documentDirectory || domain != SearchPathDomainMask::userDomainMask)
    {
        return {};
    }
    {
        std::lock_guard lock(mutex_);
        if (documentOverride_)
        {
            return documentOverride_->empty() ? std::vector<Url>{}
                                              : std::vector<Url>{Url::fileURL(documentOverride_->string())};
        }
    }
    const ProcessInfo& process = ProcessInfo::processInfo();
    std::filesystem::path dataHome;
    if (auto configured = process.environmentValue("XDG_DATA_HOME"); configured && configured->front() == '/')
    {
        dataHome = *configured;
    }
    else if (auto home = process.homeDirectory())
    {
        dataHome = *home / ".local" / "share";
    }
    else
    {
        return {};
    }
    const std::filesystem::path folder =
        dataHome / "YOX_Gate" / Bundle::main().bundleIdentifier() / "Documents";
    return {Url::fileURL(folder.string())};
}

bool FileManager::fileExists(const std::string& path) const
{
    bool isDirectory = false;
    return fileExists(path, isDirectory);
}

bool FileManager::fileExists(const std::string& path, bool& isDirectory) const
{
    struct stat status
    {
    };
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
    {
        isDirectory = false;
        return false;
    }
    isDirectory = S_ISDIR(status.st_mode);
    return true;
}

std::optional<std::vector<uint8_t>> FileManager::contents(const std::string& path) const
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
    {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
    {
        return std::nullopt;
    }
    return bytes;
}

Result<std::vector<std::string>> FileManager::contentsOfDirectory(const std::string& path) const
{
    std::error_code error;
    std::filesystem::directory_iterator entries(path, error);
    if (error)
    {
        return Error::fromErrorCode(error);
    }
    std::vector<std::string> names;
    for (const auto& entry : entries)
    {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<Error> FileManager::createDirectory(const Url& url, bool withIntermediates) const
{
    if (!url.isFileURL())
    {
        return Error{"The URL is not a file URL", 0};
    }
    std::error_code error;
    if (withIntermediates)
    {
        std::filesystem::create_directories(url.path(), error);
    }
    else if (!std::filesystem::create_directory(url.path(), error) && !error)
    {
        error = std::make_error_code(std::errc::file_exists);
    }
    if (error)
    {
        return Error::fromErrorCode(error);
    }
    return std::nullopt;
}

void FileManager::setDocumentDirectoryForTesting(std::optional<std::filesystem::path> folder)
{
    std::lock_guard lock(mutex_);
    documentOverride_ = std::move(folder);
}

} // namespace platform
