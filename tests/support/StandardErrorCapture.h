#pragma once
// Captures everything written to the process's standard error (file descriptor 2) while it lives,
// where libraries print their own lines (FFmpeg's log unless it is routed, ALSA's, JACK's), into
// an anonymous temporary file; restores standard error after.
//
// One capture at a time; the thread that made it takes it.

#include <cstdio>
#include <string>

#include <unistd.h>

namespace yoxtest
{

class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = file_ ? ::dup(STDERR_FILENO) : -1;
        if (saved_ >= 0)
            ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~StandardErrorCapture()
    {
        restore();
        if (file_)
            std::fclose(file_);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Restores standard error and answers what was written to it.
    std::string take()
    {
        restore();
        std::string text;
        if (!file_)
            return text;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;)
            text.push_back(static_cast<char>(c));
        return text;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

} // namespace yoxtest
