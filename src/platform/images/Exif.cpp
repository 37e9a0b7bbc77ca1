#include "platform/images/Exif.h"

#include <QTransform>
#include <cstring>

namespace Picture::detail {
namespace {

struct TiffReader {
    const unsigned char *data;
    size_t length;
    bool bigEndian;

    bool has(size_t offset, size_t count) const { return offset <= length && count <= length - offset; }
    quint16 u16(size_t offset) const {
        const unsigned char *p = data + offset;
        return bigEndian ? quint16(p[0] << 8 | p[1]) : quint16(p[1] << 8 | p[0]);
    }
    quint32 u32(size_t offset) const {
        const unsigned char *p = data + offset;
        return bigEndian ? (quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3])
                         : (quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]);
    }
    // An entry's value when it is a single SHORT or LONG (stored in the entry itself).
    bool scalar(size_t entry, quint32 *value) const {
        const quint16 type = u16(entry + 2);
        const quint32 count = u32(entry + 4);
        if (count != 1)
            return false;
        if (type == 3) {  // SHORT
            *value = u16(entry + 8);
            return true;
        }
        if (type == 4) {  // LONG
            *value = u32(entry + 8);
            return true;
        }
        return false;
    }
};

enum : quint16 {
    TagCompression = 0x0103,
    TagOrientation = 0x0112,
    TagThumbOffset = 0x0201,
    TagThumbLength = 0x0202,
};

bool isSofMarker(unsigned char m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

}  // namespace

void parseExifTiff(const unsigned char *tiff, size_t length, int *orientation, size_t *thumbOffset,
                   size_t *thumbLength) {
    *orientation = 1;
    *thumbOffset = 0;
    *thumbLength = 0;
    if (length < 8)
        return;
    TiffReader r{tiff, length, false};
    if (tiff[0] == 'M' && tiff[1] == 'M')
        r.bigEndian = true;
    else if (!(tiff[0] == 'I' && tiff[1] == 'I'))
        return;
    if (r.u16(2) != 42)
        return;

    // IFD0 holds the orientation; the IFD after it (IFD1) describes the thumbnail.
    size_t ifd = r.u32(4);
    for (int index = 0; index < 2; ++index) {
        if (ifd == 0 || !r.has(ifd, 2))
            return;
        const quint16 count = r.u16(ifd);
        if (!r.has(ifd + 2, size_t(count) * 12 + 4))
            return;
        quint32 offset = 0, size = 0, compression = 6;
        for (quint16 i = 0; i < count; ++i) {
            const size_t entry = ifd + 2 + size_t(i) * 12;
            const quint16 tag = r.u16(entry);
            quint32 value = 0;
            if (!r.scalar(entry, &value))
                continue;
            if (index == 0 && tag == TagOrientation && value >= 1 && value <= 8)
                *orientation = int(value);
            else if (index == 1 && tag == TagThumbOffset)
                offset = value;
            else if (index == 1 && tag == TagThumbLength)
                size = value;
            else if (index == 1 && tag == TagCompression)
                compression = value;
        }
        if (index == 1 && compression == 6 && offset > 0 && size > 0 && r.has(offset, size)) {
            *thumbOffset = offset;
            *thumbLength = size;
        }
        const size_t next = r.u32(ifd + 2 + size_t(count) * 12);
        if (next == ifd)
            return;
        ifd = next;
    }
}

JpegHeader scanJpegHeader(const unsigned char *data, size_t length) {
    JpegHeader h;
    if (length < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return h;
    h.isJpeg = true;
    bool exifSeen = false;
    size_t pos = 2;
    while (pos + 4 <= length) {
        if (data[pos] != 0xFF)
            break;  // not at a marker: the header is damaged, stop looking
        while (pos < length && data[pos] == 0xFF)
            ++pos;  // fill bytes
        if (pos + 3 > length)
            break;
        const unsigned char marker = data[pos++];
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // markers without a length
        if (marker == 0xD9 || marker == 0xDA)
            break;  // end of image or start of scan: the header is over
        const size_t segment = size_t(data[pos]) << 8 | data[pos + 1];
        if (segment < 2 || pos + segment > length)
            break;
        const unsigned char *payload = data + pos + 2;
        const size_t payloadLength = segment - 2;
        if (marker == 0xE1 && !exifSeen && payloadLength > 6 && std::memcmp(payload, "Exif\0\0", 6) == 0) {
            exifSeen = true;
            size_t offset = 0, size = 0;
            parseExifTiff(payload + 6, payloadLength - 6, &h.orientation, &offset, &size);
            if (size > 0) {
                h.thumbOffset = size_t(payload + 6 - data) + offset;
                h.thumbLength = size;
            }
        } else if (isSofMarker(marker) && !h.size.isValid() && payloadLength >= 5) {
            const int height = payload[1] << 8 | payload[2];
            const int width = payload[3] << 8 | payload[4];
            if (width > 0 && height > 0)
                h.size = QSize(width, height);
        }
        pos += segment;
    }
    return h;
}

QImage applyOrientation(const QImage &image, int orientation) {
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.transformed(QTransform().rotate(180));
    case 4: return image.mirrored(false, true);
    case 5: return image.mirrored(false, true).transformed(QTransform().rotate(90));
    case 6: return image.transformed(QTransform().rotate(90));
    case 7: return image.mirrored(true, false).transformed(QTransform().rotate(90));
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

}  // namespace Picture::detail
