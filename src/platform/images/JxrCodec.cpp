#include "platform/images/JxrCodec.h"

#include <QMutex>
#include <QMutexLocker>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// jxrlib's headers define min and max as macros; keep them after every C++ header.
#include <JXRGlue.h>
#undef min
#undef max

namespace Picture::detail {
namespace {

// jxrlib was written for one caller at a time; its use is serialised.
QMutex &jxrMutex() {
    static QMutex mutex;
    return mutex;
}

QString describe(ERR err) {
    switch (err) {
    case WMP_errOutOfMemory: return QStringLiteral("not enough memory");
    case WMP_errFileIO:
    case WMP_errBufferOverflow: return QStringLiteral("the data is damaged or ends early");
    case WMP_errUnsupportedFormat: return QStringLiteral("unsupported JPEG XR variant");
    case WMP_errIncorrectCodecVersion:
    case WMP_errIncorrectCodecSubVersion: return QStringLiteral("unsupported JPEG XR codec version");
    case WMP_errInvalidParameter:
    case WMP_errInvalidArgument: return QStringLiteral("invalid JPEG XR data");
    default: return QStringLiteral("the picture is damaged (its JPEG XR data cannot be decoded)");
    }
}

struct DecoderRelease {
    void operator()(PKImageDecode *d) const { d->Release(&d); }
};
using DecoderPtr = std::unique_ptr<PKImageDecode, DecoderRelease>;

// Opens a decoder over the stream, which it then owns (and closes).
ERR openDecoder(WMPStream *stream, DecoderPtr *out) {
    PKImageDecode *decoder = nullptr;
    ERR err = PKImageDecode_Create_WMP(&decoder);
    if (Failed(err)) {
        stream->Close(&stream);
        return err;
    }
    DecoderPtr guard(decoder);
    err = decoder->Initialize(decoder, stream);
    decoder->pStream = stream;
    decoder->fStreamOwner = !0;
    if (Failed(err))
        return err;
    *out = std::move(guard);
    return WMP_errSuccess;
}

// A growable in-memory stream for the encoder, which seeks back to patch its header.
struct ByteSink {
    QByteArray bytes;
    size_t pos = 0;
};

extern "C" {
static ERR sinkClose(WMPStream **stream) {
    delete *stream;
    *stream = nullptr;
    return WMP_errSuccess;
}
static Bool sinkEos(WMPStream *stream) {
    auto *sink = static_cast<ByteSink *>(stream->state.pvObj);
    return sink->pos >= size_t(sink->bytes.size());
}
static ERR sinkRead(WMPStream *stream, void *to, size_t count) {
    auto *sink = static_cast<ByteSink *>(stream->state.pvObj);
    if (sink->pos > size_t(sink->bytes.size()) || count > size_t(sink->bytes.size()) - sink->pos)
        return WMP_errFileIO;
    std::memcpy(to, sink->bytes.constData() + sink->pos, count);
    sink->pos += count;
    return WMP_errSuccess;
}
static ERR sinkWrite(WMPStream *stream, const void *from, size_t count) {
    auto *sink = static_cast<ByteSink *>(stream->state.pvObj);
    const size_t end = sink->pos + count;
    if (end > size_t(std::numeric_limits<qsizetype>::max()))
        return WMP_errOutOfMemory;
    if (end > size_t(sink->bytes.size()))
        sink->bytes.resize(qsizetype(end));
    std::memcpy(sink->bytes.data() + sink->pos, from, count);
    sink->pos = end;
    return WMP_errSuccess;
}
static ERR sinkSetPos(WMPStream *stream, size_t pos) {
    static_cast<ByteSink *>(stream->state.pvObj)->pos = pos;
    return WMP_errSuccess;
}
static ERR sinkGetPos(WMPStream *stream, size_t *pos) {
    *pos = static_cast<ByteSink *>(stream->state.pvObj)->pos;
    return WMP_errSuccess;
}
}

WMPStream *createSinkStream(ByteSink *sink) {
    auto *stream = new WMPStream{};
    stream->state.pvObj = sink;
    stream->fMem = FALSE;
    stream->Close = sinkClose;
    stream->EOS = sinkEos;
    stream->Read = sinkRead;
    stream->Write = sinkWrite;
    stream->SetPos = sinkSetPos;
    stream->GetPos = sinkGetPos;
    return stream;
}

extern "C" {
static ERR fileClose(WMPStream **stream) {
    std::fclose(static_cast<FILE *>((*stream)->state.pvObj));
    delete *stream;
    *stream = nullptr;
    return WMP_errSuccess;
}
static Bool fileEos(WMPStream *stream) { return std::feof(static_cast<FILE *>(stream->state.pvObj)); }
static ERR fileRead(WMPStream *stream, void *to, size_t count) {
    return std::fread(to, 1, count, static_cast<FILE *>(stream->state.pvObj)) == count ? WMP_errSuccess : WMP_errFileIO;
}
static ERR fileWrite(WMPStream *, const void *, size_t) { return WMP_errFileIO; }
static ERR fileSetPos(WMPStream *stream, size_t pos) {
    return ::fseeko(static_cast<FILE *>(stream->state.pvObj), off_t(pos), SEEK_SET) == 0 ? WMP_errSuccess
                                                                                         : WMP_errFileIO;
}
static ERR fileGetPos(WMPStream *stream, size_t *pos) {
    const off_t at = ::ftello(static_cast<FILE *>(stream->state.pvObj));
    if (at < 0)
        return WMP_errFileIO;
    *pos = size_t(at);
    return WMP_errSuccess;
}
}

// Reads through stdio, so the picture is never held whole; takes the FILE over.
WMPStream *createFileStream(FILE *file) {
    auto *stream = new WMPStream{};
    stream->state.pvObj = file;
    stream->fMem = FALSE;
    stream->Close = fileClose;
    stream->EOS = fileEos;
    stream->Read = fileRead;
    stream->Write = fileWrite;
    stream->SetPos = fileSetPos;
    stream->GetPos = fileGetPos;
    return stream;
}

bool sameFormat(const PKPixelFormatGUID &a, const PKPixelFormatGUID &b) { return IsEqualGUID(a, b); }

// Copies the decoder's pixels straight into an image of a matching layout.
ERR copyDirect(PKImageDecode *decoder, const PKRect &rect, QImage::Format format, QImage *out) {
    QImage image(rect.Width, rect.Height, format);
    if (image.isNull())
        return WMP_errOutOfMemory;
    const ERR err = decoder->Copy(decoder, &rect, image.bits(), U32(image.bytesPerLine()));
    if (!Failed(err))
        *out = image;
    return err;
}

// 48-bit RGB has no QImage format; widen it to RGBX64.
ERR copyRgb48(PKImageDecode *decoder, const PKRect &rect, QImage *out) {
    QImage image(rect.Width, rect.Height, QImage::Format_RGBX64);
    if (image.isNull())
        return WMP_errOutOfMemory;
    const size_t stride = size_t(rect.Width) * 6;
    std::vector<quint16> buffer(stride / 2 * size_t(rect.Height));
    const ERR err = decoder->Copy(decoder, &rect, reinterpret_cast<U8 *>(buffer.data()), U32(stride));
    if (Failed(err))
        return err;
    for (int y = 0; y < rect.Height; ++y) {
        const quint16 *in = buffer.data() + size_t(y) * stride / 2;
        auto *line = reinterpret_cast<quint16 *>(image.scanLine(y));
        for (int x = 0; x < rect.Width; ++x) {
            line[4 * x] = in[3 * x];
            line[4 * x + 1] = in[3 * x + 1];
            line[4 * x + 2] = in[3 * x + 2];
            line[4 * x + 3] = 0xFFFF;
        }
    }
    *out = image;
    return WMP_errSuccess;
}

// Fills the unused fourth byte of 32-bit pixels without alpha.
void makeOpaque(QImage *image, int alphaByte) {
    for (int y = 0; y < image->height(); ++y) {
        uchar *p = image->scanLine(y);
        for (int x = 0; x < image->width(); ++x)
            p[4 * x + alphaByte] = 0xFF;
    }
}

}  // namespace

bool looksLikeJxr(const unsigned char *data, size_t length) {
    return length >= 4 && data[0] == 'I' && data[1] == 'I' && data[2] == 0xBC && data[3] <= 0x01;
}

QSize jxrContainerSize(const unsigned char *d, size_t n, quint32 *ifdOffset) {
    if (!looksLikeJxr(d, n) || n < 8)
        return QSize();
    auto u16 = [d](size_t at) { return quint32(d[at]) | quint32(d[at + 1]) << 8; };
    auto u32 = [d](size_t at) {
        return quint32(d[at]) | quint32(d[at + 1]) << 8 | quint32(d[at + 2]) << 16 | quint32(d[at + 3]) << 24;
    };
    const quint32 ifd = u32(4);
    if (ifdOffset)
        *ifdOffset = ifd;
    if (ifd < 8 || size_t(ifd) + 2 > n)
        return QSize();
    const quint32 count = u16(ifd);
    quint32 width = 0, height = 0;
    for (quint32 i = 0; i < count; ++i) {
        const size_t at = size_t(ifd) + 2 + size_t(i) * 12;
        if (at + 12 > n)
            return QSize();
        const quint32 tag = u16(at), type = u16(at + 2);
        // SHORT (3) or LONG (4), one value, held in the entry itself.
        const quint32 value = type == 3 ? u16(at + 8) : type == 4 ? u32(at + 8) : 0;
        if (tag == 0xBC80)
            width = value;
        else if (tag == 0xBC81)
            height = value;
    }
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return QSize();
    return QSize(int(width), int(height));
}

namespace {

// Why the decoder's picture cannot be read, or empty when it can.
QString headerProblem(PKImageDecode *d, size_t length, const QSize &expected, qint64 maxPixels, const PKRect &rect) {
    // jxrlib decodes a file that ends early without complaint, leaving the rest grey.
    const WmpDEMisc &layout = d->WMP.wmiDEMisc;
    if (layout.uImageOffset == 0 || qint64(layout.uImageOffset) + layout.uImageByteCount > qint64(length))
        return QStringLiteral("the data ends early");
    // The memory this process may use follows the container's size: coded data of another size
    // would be decoded beyond it.
    if (expected.isValid() && QSize(rect.Width, rect.Height) != expected)
        return QStringLiteral("the picture is damaged (its sizes disagree: %1 x %2 and %3 x %4 pixels)")
            .arg(expected.width())
            .arg(expected.height())
            .arg(rect.Width)
            .arg(rect.Height);
    if (qint64(rect.Width) * rect.Height > maxPixels) {
        return QStringLiteral("the picture is too large (%1 x %2 pixels; at most %3 megapixels are read)")
            .arg(rect.Width)
            .arg(rect.Height)
            .arg(maxPixels / 1000000);
    }
    return QString();
}

// A reduced resolution level, when the picture is larger than needed: 1/2 .. 1/16 of each
// side comes straight from the lower subbands.
void chooseResolution(PKImageDecode *d, const QSize &bound, PKRect *rect) {
    if (bound.isValid() && !bound.isEmpty()) {
        int shift = 0;
        while (shift < 4) {
            const int s = 1 << (shift + 1);
            if ((rect->Width + s - 1) / s < bound.width() || (rect->Height + s - 1) / s < bound.height())
                break;
            ++shift;
        }
        if (shift > 0) {
            const int s = 1 << shift;
            d->WMP.wmiI.cThumbnailWidth = size_t((rect->Width + s - 1) / s);
            d->WMP.wmiI.cThumbnailHeight = size_t((rect->Height + s - 1) / s);
            d->WMP.wmiI.bSkipFlexbits = TRUE;
            d->WMP.wmiI_Alpha.cThumbnailWidth = d->WMP.wmiI.cThumbnailWidth;
            d->WMP.wmiI_Alpha.cThumbnailHeight = d->WMP.wmiI.cThumbnailHeight;
            d->WMP.wmiI_Alpha.bSkipFlexbits = TRUE;
            rect->Width = I32(d->WMP.wmiI.cThumbnailWidth);
            rect->Height = I32(d->WMP.wmiI.cThumbnailHeight);
        }
    }
}

// The pixels in the matching image format; false when the pixel format is not supported.
bool decodePixels(PKImageDecode *d, const PKPixelFormatGUID &format, const PKRect &rect, QImage *image, ERR *err) {
    const bool le = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    if (sameFormat(format, GUID_PKPixelFormat24bppRGB)) {
        *err = copyDirect(d, rect, QImage::Format_RGB888, image);
    } else if (sameFormat(format, GUID_PKPixelFormat24bppBGR)) {
        *err = copyDirect(d, rect, QImage::Format_BGR888, image);
    } else if (sameFormat(format, GUID_PKPixelFormat32bppRGB)) {
        *err = copyDirect(d, rect, QImage::Format_RGBX8888, image);
        if (!Failed(*err))
            makeOpaque(image, 3);
    } else if (sameFormat(format, GUID_PKPixelFormat32bppRGBA)) {
        *err = copyDirect(d, rect, QImage::Format_RGBA8888, image);
    } else if (sameFormat(format, GUID_PKPixelFormat32bppPRGBA)) {
        *err = copyDirect(d, rect, QImage::Format_RGBA8888_Premultiplied, image);
    } else if (le && sameFormat(format, GUID_PKPixelFormat32bppBGR)) {
        *err = copyDirect(d, rect, QImage::Format_RGB32, image);
        if (!Failed(*err))
            makeOpaque(image, 3);
    } else if (le && sameFormat(format, GUID_PKPixelFormat32bppBGRA)) {
        *err = copyDirect(d, rect, QImage::Format_ARGB32, image);
    } else if (le && sameFormat(format, GUID_PKPixelFormat32bppPBGRA)) {
        *err = copyDirect(d, rect, QImage::Format_ARGB32_Premultiplied, image);
    } else if (sameFormat(format, GUID_PKPixelFormat8bppGray)) {
        *err = copyDirect(d, rect, QImage::Format_Grayscale8, image);
    } else if (sameFormat(format, GUID_PKPixelFormat16bppGray)) {
        *err = copyDirect(d, rect, QImage::Format_Grayscale16, image);
    } else if (sameFormat(format, GUID_PKPixelFormatBlackWhite)) {
        *err = copyDirect(d, rect, QImage::Format_Mono, image);
        if (!Failed(*err)) {
            // The codec's default is 0 = black.
            image->setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            if (d->WMP.wmiSCP.bBlackWhite)
                image->invertPixels();
        }
    } else if (sameFormat(format, GUID_PKPixelFormat16bppRGB565)) {
        *err = copyDirect(d, rect, QImage::Format_RGB16, image);
    } else if (sameFormat(format, GUID_PKPixelFormat16bppRGB555)) {
        *err = copyDirect(d, rect, QImage::Format_RGB555, image);
    } else if (sameFormat(format, GUID_PKPixelFormat48bppRGB)) {
        *err = copyRgb48(d, rect, image);
    } else if (sameFormat(format, GUID_PKPixelFormat64bppRGBA)) {
        *err = copyDirect(d, rect, QImage::Format_RGBA64, image);
    } else if (sameFormat(format, GUID_PKPixelFormat64bppPRGBA)) {
        *err = copyDirect(d, rect, QImage::Format_RGBA64_Premultiplied, image);
    } else {
        return false;
    }
    return true;
}

QImage decodeStream(WMPStream *stream, size_t length, const QSize &bound, qint64 maxPixels, QString *error,
                    const QSize &expected) {
    QMutexLocker lock(&jxrMutex());
    DecoderPtr decoder;
    ERR err = openDecoder(stream, &decoder);
    if (Failed(err)) {
        if (error)
            *error = describe(err);
        return QImage();
    }
    PKImageDecode *d = decoder.get();
    PKPixelFormatGUID format;
    PKRect rect{0, 0, 0, 0};
    if (Failed(d->GetPixelFormat(d, &format)) || Failed(d->GetSize(d, &rect.Width, &rect.Height)) || rect.Width <= 0 ||
        rect.Height <= 0) {
        if (error)
            *error = QStringLiteral("invalid JPEG XR header");
        return QImage();
    }
    if (const QString problem = headerProblem(d, length, expected, maxPixels, rect); !problem.isEmpty()) {
        if (error)
            *error = problem;
        return QImage();
    }
    chooseResolution(d, bound, &rect);

    PKPixelInfo info;
    info.pGUIDPixFmt = &format;
    const bool hasAlpha = !Failed(PixelFormatLookup(&info, LOOKUP_FORWARD)) && (info.grBit & PK_pixfmtHasAlpha);
    // Without this the planar alpha channel is not decoded.
    d->WMP.wmiSCP.uAlphaMode = hasAlpha ? 2 : 0;

    QImage image;
    if (!decodePixels(d, format, rect, &image, &err)) {
        if (error)
            *error = QStringLiteral("unsupported JPEG XR pixel format (high dynamic range, CMYK or "
                                    "multi-channel pictures are not supported)");
        return QImage();
    }
    if (Failed(err)) {
        if (error)
            *error = describe(err);
        return QImage();
    }
    return image;
}

}  // namespace

QImage decodeJxr(const unsigned char *data, size_t length, const QSize &bound, qint64 maxPixels, QString *error,
                 const QSize &expected) {
    if (!looksLikeJxr(data, length)) {
        if (error)
            *error = QStringLiteral("not a JPEG XR picture");
        return QImage();
    }
    WMPStream *stream = nullptr;
    if (Failed(CreateWS_Memory(&stream, const_cast<unsigned char *>(data), length))) {
        if (error)
            *error = QStringLiteral("not enough memory");
        return QImage();
    }
    return decodeStream(stream, length, bound, maxPixels, error, expected);
}

QImage decodeJxrFile(FILE *file, size_t length, const QSize &bound, qint64 maxPixels, QString *error,
                     const QSize &expected) {
    return decodeStream(createFileStream(file), length, bound, maxPixels, error, expected);
}

QByteArray encodeJxr(const QImage &source, int quality, QString *error) {
    if (source.isNull()) {
        if (error)
            *error = QStringLiteral("the picture is empty");
        return QByteArray();
    }
    const bool alpha = source.hasAlphaChannel();
    // RGBA8888 keeps its byte order on every platform; swapping red and blue gives B, G, R, A.
    const QImage pixels = alpha ? source.convertToFormat(QImage::Format_RGBA8888).rgbSwapped()
                                : source.convertToFormat(QImage::Format_RGB888);
    if (pixels.isNull()) {
        if (error)
            *error = QStringLiteral("not enough memory");
        return QByteArray();
    }
    quality = qBound(0, quality, 100);
    // 1 is lossless; the step up to 10 at 90 matches a JPEG of similar quality.
    const U8 qp = quality >= 100 ? 1 : U8(2 + (99 - quality) * 9 / 10);

    QMutexLocker lock(&jxrMutex());
    PKImageEncode *encoder = nullptr;
    ERR err = PKImageEncode_Create_WMP(&encoder);
    if (Failed(err)) {
        if (error)
            *error = describe(err);
        return QByteArray();
    }
    ByteSink sink;
    WMPStream *stream = createSinkStream(&sink);

    auto params = std::make_unique<CWMIStrCodecParam>();
    std::memset(params.get(), 0, sizeof(CWMIStrCodecParam));
    params->cfColorFormat = YUV_444;
    params->bdBitDepth = BD_LONG;
    params->bfBitstreamFormat = FREQUENCY;
    params->bProgressiveMode = TRUE;
    params->olOverlap = OL_ONE;
    params->sbSubband = SB_ALL;
    params->uAlphaMode = alpha ? 2 : 0;
    params->uiDefaultQPIndex = qp;
    params->uiDefaultQPIndexAlpha = 1;

    err = encoder->Initialize(encoder, stream, params.get(), sizeof(CWMIStrCodecParam));
    if (!Failed(err)) {
        encoder->WMP.wmiSCP.uiDefaultQPIndex = qp;
        if (alpha)
            encoder->WMP.wmiSCP_Alpha.uiDefaultQPIndex = 1;
        err = encoder->SetPixelFormat(encoder, alpha ? GUID_PKPixelFormat32bppBGRA : GUID_PKPixelFormat24bppRGB);
    } else {
        // Release closes the encoder's stream, attached or not.
        encoder->pStream = stream;
    }
    if (!Failed(err))
        err = encoder->SetSize(encoder, pixels.width(), pixels.height());
    if (!Failed(err)) {
        const Float dpiX = pixels.dotsPerMeterX() > 0 ? Float(pixels.dotsPerMeterX() * 0.0254) : 96.f;
        const Float dpiY = pixels.dotsPerMeterY() > 0 ? Float(pixels.dotsPerMeterY() * 0.0254) : 96.f;
        err = encoder->SetResolution(encoder, dpiX, dpiY);
    }
    if (!Failed(err))
        err = encoder->WritePixels(encoder, U32(pixels.height()), const_cast<U8 *>(pixels.constBits()),
                                   U32(pixels.bytesPerLine()));
    encoder->Release(&encoder);  // closes the stream
    if (Failed(err)) {
        if (error)
            *error = describe(err);
        return QByteArray();
    }
    return sink.bytes;
}

}  // namespace Picture::detail
