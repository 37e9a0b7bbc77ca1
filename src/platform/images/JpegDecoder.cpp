#include "platform/images/JpegDecoder.h"

#include "platform/images/DecodeBudget.h"
#include "platform/images/PictureLimits.h"

#include <QIODevice>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace Picture::detail {
namespace {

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
    jpeg_progress_mgr progress;
    const Cancellation *cancel = nullptr;
    // Released when the context goes, after libjpeg has freed its buffers, on every path.
    Budget::Reservation reservation;
};

// libjpeg source that pulls the file through a small buffer, so a file is never held whole.
struct DeviceSource {
    jpeg_source_mgr pub;
    QIODevice *device;
    JOCTET buffer[64 * 1024];
    bool ended;
};

extern "C" void sourceInit(j_decompress_ptr) {}

extern "C" boolean sourceFill(j_decompress_ptr cinfo) {
    auto *src = reinterpret_cast<DeviceSource *>(cinfo->src);
    const qint64 n = src->ended ? 0 : src->device->read(reinterpret_cast<char *>(src->buffer), sizeof src->buffer);
    if (n <= 0) {
        // As libjpeg's own sources do: warn (which fails the decode) and feed an end marker.
        src->ended = true;
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = size_t(n);
    return TRUE;
}

extern "C" void sourceSkip(j_decompress_ptr cinfo, long count) {
    auto *src = reinterpret_cast<DeviceSource *>(cinfo->src);
    if (count <= 0)
        return;
    while (count > long(src->pub.bytes_in_buffer)) {
        count -= long(src->pub.bytes_in_buffer);
        src->pub.bytes_in_buffer = 0;
        // Large skips (big metadata segments) seek instead of reading.
        if (!src->ended && !src->device->isSequential() && count > long(sizeof src->buffer)) {
            const qint64 to = src->device->pos() + count;
            if (to <= src->device->size() && src->device->seek(to)) {
                count = 0;
                break;
            }
        }
        sourceFill(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= size_t(count);
}

extern "C" void sourceTerm(j_decompress_ptr) {}

void useDevice(j_decompress_ptr cinfo, DeviceSource *src, QIODevice *device) {
    src->pub.init_source = sourceInit;
    src->pub.fill_input_buffer = sourceFill;
    src->pub.skip_input_data = sourceSkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = sourceTerm;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->device = device;
    src->ended = false;
    cinfo->src = &src->pub;
}

extern "C" void failDecode(j_common_ptr cinfo) {
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

extern "C" void noteMessage(j_common_ptr cinfo, int level) {
    // libjpeg pads a file that ends early with grey and only warns; missing pixel data is a
    // damaged picture here. Other warnings (stray bytes before a marker and the like) are common
    // in camera files and harmless.
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF && err->failOnEarlyEnd)
        failDecode(cinfo);
}

// libjpeg calls this between blocks of work: a decode that nobody waits for stops there.
extern "C" void checkCancelled(j_common_ptr cinfo) {
    const auto *ctx = static_cast<const DecodeContext *>(cinfo->client_data);
    if (ctx && ctx->cancel && ctx->cancel->isCancelled()) {
        auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "the load was cancelled");
        std::longjmp(err->jump, 1);
    }
}

// What the decode will hold at once besides small tables: libjpeg keeps the coefficients of the
// whole picture when it has several scans (every progressive JPEG), whatever the output scale;
// then the output picture, and row buffers proportional to the width.
qint64 decodeCost(const jpeg_decompress_struct *cinfo) {
    qint64 bytes = qint64(cinfo->output_width) * cinfo->output_height * 4;
    bytes += qint64(cinfo->image_width) * cinfo->max_v_samp_factor * DCTSIZE * cinfo->num_components * 4;
    if (cinfo->progressive_mode || cinfo->comps_in_scan < cinfo->num_components) {
        for (int ci = 0; ci < cinfo->num_components; ++ci) {
            const jpeg_component_info &c = cinfo->comp_info[ci];
            const qint64 w = (qint64(c.width_in_blocks) + c.h_samp_factor - 1) / c.h_samp_factor * c.h_samp_factor;
            const qint64 h = (qint64(c.height_in_blocks) + c.v_samp_factor - 1) / c.v_samp_factor * c.v_samp_factor;
            bytes += w * h * qint64(sizeof(JBLOCK));
        }
    }
    return bytes;
}

void cmykToRgb(const JSAMPLE *in, QRgb *out, int width, bool inverted) {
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
bool runDecode(DecodeContext *ctx, const unsigned char *data, size_t length, DeviceSource *source, int denominator,
               JpegSpeed speed) {
    jpeg_decompress_struct *cinfo = &ctx->cinfo;
    if (setjmp(ctx->err.jump))
        return false;

    jpeg_create_decompress(cinfo);
    cinfo->client_data = ctx;
    ctx->progress.progress_monitor = checkCancelled;
    cinfo->progress = &ctx->progress;
    // A progressive JPEG of a few hundred bytes can declare a picture whose coefficient buffer
    // takes gigabytes; libjpeg refuses to go beyond this.
    cinfo->mem->max_memory_to_use = long(MaxDecoderBytes);
    if (source)
        useDevice(cinfo, source, source->device);
    else
        jpeg_mem_src(cinfo, data, static_cast<unsigned long>(length));
    jpeg_read_header(cinfo, TRUE);

    // The declared size decides before jpeg_start_decompress allocates anything of that size.
    const qint64 declared = qint64(cinfo->image_width) * qint64(cinfo->image_height);
    if (declared > MaxPixels) {
        std::snprintf(ctx->err.message, sizeof ctx->err.message,
                      "the picture is too large (%u x %u pixels; at most %lld megapixels are read)", cinfo->image_width,
                      cinfo->image_height, static_cast<long long>(MaxPixels / 1000000));
        return false;
    }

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
    jpeg_calc_output_dimensions(cinfo);
    // Room in the budget shared by every decode in flight, before anything of the picture's
    // size is allocated.
    ctx->reservation = Budget::Reservation(decodeCost(cinfo), false, ctx->cancel);
    if (!ctx->reservation.granted()) {
        std::snprintf(ctx->err.message, sizeof ctx->err.message, "the load was cancelled");
        return false;
    }
    ctx->err.failOnEarlyEnd = true;
    jpeg_start_decompress(cinfo);

    const int width = static_cast<int>(cinfo->output_width);
    const int height = static_cast<int>(cinfo->output_height);
    ctx->image = QImage(width, height, QImage::Format_RGB32);
    if (ctx->image.isNull()) {
        std::snprintf(ctx->err.message, sizeof ctx->err.message, "Not enough memory for a %d x %d picture", width,
                      height);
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

}  // namespace

int jpegScaleDenominator(const QSize &stored, const QSize &needed) {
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

namespace {
QImage decode(const unsigned char *data, size_t length, QIODevice *device, int scaleDenominator, JpegSpeed speed,
              QString *error, const Cancellation *cancel) {
    auto ctx = std::make_unique<DecodeContext>();
    ctx->cancel = cancel;
    ctx->cinfo.err = jpeg_std_error(&ctx->err.pub);
    ctx->err.pub.error_exit = failDecode;
    ctx->err.pub.emit_message = noteMessage;
    ctx->err.failOnEarlyEnd = false;
    ctx->err.message[0] = '\0';

    std::unique_ptr<DeviceSource> source;
    if (device) {
        source = std::make_unique<DeviceSource>();
        source->device = device;
    }
    const bool ok = runDecode(ctx.get(), data, length, source.get(), scaleDenominator, speed);
    const bool overBudget = ctx->cinfo.err && ctx->cinfo.err->msg_code == JERR_NO_BACKING_STORE;
    jpeg_destroy_decompress(&ctx->cinfo);
    if (!ok) {
        if (error) {
            *error = overBudget ? QStringLiteral("the picture needs more memory to decode than is allowed")
                                : QString::fromLocal8Bit(ctx->err.message);
        }
        return QImage();
    }
    return std::move(ctx->image);
}
}  // namespace

QImage decodeJpeg(const unsigned char *data, size_t length, int scaleDenominator, JpegSpeed speed, QString *error,
                  const Cancellation *cancel) {
    return decode(data, length, nullptr, scaleDenominator, speed, error, cancel);
}

QImage decodeJpeg(QIODevice *device, int scaleDenominator, JpegSpeed speed, QString *error,
                  const Cancellation *cancel) {
    return decode(nullptr, 0, device, scaleDenominator, speed, error, cancel);
}

}  // namespace Picture::detail
