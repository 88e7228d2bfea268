#include "platform/ui/Image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace platform::ui
{

namespace
{

bool hasPngSignature(std::span<const uint8_t> data)
{
    return data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0;
}

bool hasJpegSignature(std::span<const uint8_t> data)
{
    return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool sizeAllowed(uint32_t width, uint32_t height)
{
    return width > 0 && height > 0 && width <= Image::kMaxDimension && height <= Image::kMaxDimension &&
           uint64_t{width} * height <= Image::kMaxPixels;
}

// libpng's simplified reader: it expands palettes, grey, 16-bit samples and transparency to RGBA
// and reports every error through the control structure (no longjmp reaches our frames).
std::shared_ptr<const Image> decodePng(std::span<const uint8_t> data)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data.data(), data.size()))
    {
        return nullptr;
    }
    if (!sizeAllowed(png.width, png.height))
    {
        png_image_free(&png);
        return nullptr;
    }
    png.format = PNG_FORMAT_RGBA;
    std::shared_ptr<Image> image;
    try
    {
        image = std::make_shared<Image>(png.width, png.height);
    }
    catch (const std::bad_alloc&)
    {
        png_image_free(&png);
        return nullptr;
    }
    if (!png_image_finish_read(&png, nullptr, image->pixels(), static_cast<png_int_32>(image->stride()),
                               nullptr))
    {
        png_image_free(&png);
        return nullptr;
    }
    return image;
}

struct JpegError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Messages are not printed. A warning that the data ended early is a failure: the decoder would
// make up the rest of the picture.
void jpegMessage(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
    {
        jpegFail(info);
    }
}

// Called while the decoder reads its input: a JPEG of too many scans is a failure before it costs
// a pass over the picture for each of them.
void jpegProgress(j_common_ptr info)
{
    if (info->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > Image::kMaxJpegScans)
    {
        jpegFail(info);
    }
}

// Everything that could be skipped by the longjmp lives in the caller or is plain data: the
// decoder's own memory is released by jpeg_destroy_decompress on both paths.
bool decodeJpegInto(std::span<const uint8_t> data, jpeg_decompress_struct& info, std::shared_ptr<Image>& out)
{
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
    {
        return false;
    }
    if (!sizeAllowed(info.image_width, info.image_height))
    {
        return false;
    }
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    try
    {
        out = std::make_shared<Image>(info.output_width, info.output_height);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = out->pixels() + std::size_t{info.output_scanline} * out->stride();
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

std::shared_ptr<const Image> decodeJpeg(std::span<const uint8_t> data)
{
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFail;
    error.manager.emit_message = jpegMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = jpegProgress;
    // The result lives on the heap and `decoded` is volatile: locals that change between setjmp and
    // a longjmp back to it would have no defined value afterwards.
    const auto image = std::make_unique<std::shared_ptr<Image>>();
    jpeg_create_decompress(&info);
    info.progress = &progress;
    volatile bool decoded = false;
    if (setjmp(error.jump) == 0)
    {
        decoded = decodeJpegInto(data, info, *image);
    }
    jpeg_destroy_decompress(&info);
    if (!decoded)
    {
        return nullptr;
    }
    return std::move(*image);
}

} // namespace

Image::Image(uint32_t width, uint32_t height)
    : width_(std::min(width, kMaxDimension)), height_(std::min(height, kMaxDimension)),
      pixels_(std::size_t{width_} * height_ * 4, 0)
{
}

std::shared_ptr<const Image> Image::fromData(std::span<const uint8_t> data)
{
    try
    {
        if (hasPngSignature(data))
        {
            return decodePng(data);
        }
        if (hasJpegSignature(data))
        {
            return decodeJpeg(data);
        }
    }
    catch (const std::bad_alloc&)
    {
        // The decoders catch the failures that would leave their own state behind; this is the
        // small bookkeeping around them.
    }
    return nullptr;
}

} // namespace platform::ui
