#include "platform/images/JpegDecoder.h"

#include <csetjmp>
#include <memory>
#include <cstdio>
#include <vector>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace Picture::detail {
namespace {

// Largest pixel buffer a decode may ask for; protects against headers that claim absurd sizes.
constexpr qint64 MaxDecodedBytes = qint64(1) << 30;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool failOnEarlyEnd;
    char message[JMSG_LENGTH_MAX];
};

// Everything the decode touches lives here, outside the frame that calls setjmp, so that
// nothing it relies on after a longjmp is an automatic variable of that frame.
struct DecodeContext {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    QImage image;
    std::vector<JSAMPLE> cmykRow;
};

extern "C" void failDecode(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

extern "C" void noteMessage(j_common_ptr cinfo, int level)
{
    // libjpeg pads a file that ends early with grey and only warns; missing pixel data is a
    // damaged picture here. Other warnings (stray bytes before a marker and the like) are common
    // in camera files and harmless.
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF && err->failOnEarlyEnd)
        failDecode(cinfo);
}

void cmykToRgb(const JSAMPLE *in, QRgb *out, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, in += 4) {
        int c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
    }
}

// Returns false after a libjpeg error; ctx->err.message then holds the text.
bool runDecode(DecodeContext *ctx, const unsigned char *data, size_t length, int denominator,
               JpegSpeed speed)
{
    jpeg_decompress_struct *cinfo = &ctx->cinfo;
    if (setjmp(ctx->err.jump))
        return false;

    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(length));
    jpeg_read_header(cinfo, TRUE);

    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
#else
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_ARGB;
#endif
    cinfo->scale_num = 1;
    cinfo->scale_denom = static_cast<unsigned int>(denominator);
    if (speed == JpegSpeed::Fast) {
        cinfo->dct_method = JDCT_IFAST;
        cinfo->do_fancy_upsampling = FALSE;
        cinfo->do_block_smoothing = FALSE;
    }
    ctx->err.failOnEarlyEnd = true;
    jpeg_start_decompress(cinfo);

    const int width = static_cast<int>(cinfo->output_width);
    const int height = static_cast<int>(cinfo->output_height);
    if (qint64(width) * height * 4 > MaxDecodedBytes) {
        std::snprintf(ctx->err.message, sizeof ctx->err.message,
                      "The picture is too large to decode (%d x %d)", width, height);
        return false;
    }
    ctx->image = QImage(width, height, QImage::Format_RGB32);
    if (ctx->image.isNull()) {
        std::snprintf(ctx->err.message, sizeof ctx->err.message,
                      "Not enough memory for a %d x %d picture", width, height);
        return false;
    }
    if (cmyk)
        ctx->cmykRow.resize(size_t(width) * 4);
    const bool inverted = cinfo->saw_Adobe_marker;

    while (cinfo->output_scanline < cinfo->output_height) {
        const int y = static_cast<int>(cinfo->output_scanline);
        if (cmyk) {
            JSAMPROW row = ctx->cmykRow.data();
            jpeg_read_scanlines(cinfo, &row, 1);
            cmykToRgb(row, reinterpret_cast<QRgb *>(ctx->image.scanLine(y)), width, inverted);
        } else {
            JSAMPROW row = ctx->image.scanLine(y);
            jpeg_read_scanlines(cinfo, &row, 1);
        }
    }
    // Every pixel is in; whatever follows (the end marker, trailing bytes) is not needed.
    return true;
}

} // namespace

int jpegScaleDenominator(const QSize &stored, const QSize &needed)
{
    if (needed.isEmpty() || stored.isEmpty())
        return 1;
    for (int d : {8, 4, 2}) {
        const int w = (stored.width() + d - 1) / d;
        const int h = (stored.height() + d - 1) / d;
        if (w >= needed.width() && h >= needed.height())
            return d;
    }
    return 1;
}

QImage decodeJpeg(const unsigned char *data, size_t length, int scaleDenominator, JpegSpeed speed,
                  QString *error)
{
    auto ctx = std::make_unique<DecodeContext>();
    ctx->cinfo.err = jpeg_std_error(&ctx->err.pub);
    ctx->err.pub.error_exit = failDecode;
    ctx->err.pub.emit_message = noteMessage;
    ctx->err.failOnEarlyEnd = false;
    ctx->err.message[0] = '\0';

    const bool ok = runDecode(ctx.get(), data, length, scaleDenominator, speed);
    jpeg_destroy_decompress(&ctx->cinfo);
    if (!ok) {
        if (error)
            *error = QString::fromLocal8Bit(ctx->err.message);
        return QImage();
    }
    return std::move(ctx->image);
}

} // namespace Picture::detail
