#pragma once
// The UrlLoader over libcurl (see UrlLoader.h for what it allows and refuses). One transfer per call
// on the calling thread; calls from several threads at once are fine.

#include "platform/foundation/UrlLoader.h"

namespace platform
{

class CurlUrlLoader final : public UrlLoader
{
public:
    CurlUrlLoader();
    Result<UrlResponse> load(const UrlRequest& request) override;
};

} // namespace platform
