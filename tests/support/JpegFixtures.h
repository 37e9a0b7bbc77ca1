#pragma once
// Builds JPEG files the way cameras write them: an APP1 "Exif" segment with IFD0 (orientation)
// and IFD1 pointing at an embedded thumbnail JPEG. Shared by the image tests and benchmark.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

namespace fixtures {

// Quadrants: top left red, top right blue, bottom left green, bottom right yellow.
inline QImage quadrants(int width, int height, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    QPainter p(&image);
    const int w = width / 2, h = height / 2;
    p.fillRect(0, 0, w, h, QColor(220, 30, 30));
    p.fillRect(w, 0, width - w, h, QColor(30, 40, 220));
    p.fillRect(0, h, w, height - h, QColor(30, 200, 40));
    p.fillRect(w, h, width - w, height - h, QColor(240, 230, 40));
    return image;
}

inline QByteArray encodeJpeg(const QImage &image, int quality = 90) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

class TiffBuilder {
public:
    explicit TiffBuilder(bool bigEndian) : m_big(bigEndian) {}

    void u16(quint16 v) {
        if (m_big) {
            m_out.append(char(v >> 8));
            m_out.append(char(v & 0xFF));
        } else {
            m_out.append(char(v & 0xFF));
            m_out.append(char(v >> 8));
        }
    }
    void u32(quint32 v) {
        if (m_big) {
            u16(quint16(v >> 16));
            u16(quint16(v & 0xFFFF));
        } else {
            u16(quint16(v & 0xFFFF));
            u16(quint16(v >> 16));
        }
    }
    void shortEntry(quint16 tag, quint16 value) {
        u16(tag);
        u16(3);
        u32(1);
        u16(value);
        u16(0);
    }
    void longEntry(quint16 tag, quint32 value) {
        u16(tag);
        u16(4);
        u32(1);
        u32(value);
    }
    QByteArray &bytes() { return m_out; }

private:
    bool m_big;
    QByteArray m_out;
};

// The APP1 segment (marker included). orientation 0 leaves the tag out; an empty thumbnail
// leaves IFD1 out.
inline QByteArray exifSegment(int orientation, const QByteArray &thumbnail, bool bigEndian = false) {
    TiffBuilder t(bigEndian);
    t.bytes().append(bigEndian ? "MM" : "II", 2);
    t.u16(42);
    t.u32(8);
    const quint16 ifd0Count = orientation > 0 ? 1 : 0;
    const quint32 ifd1 = 8 + 2 + 12 * ifd0Count + 4;
    t.u16(ifd0Count);
    if (orientation > 0)
        t.shortEntry(0x0112, quint16(orientation));
    t.u32(thumbnail.isEmpty() ? 0 : ifd1);
    if (!thumbnail.isEmpty()) {
        const quint32 thumbOffset = ifd1 + 2 + 3 * 12 + 4;
        t.u16(3);
        t.shortEntry(0x0103, 6);  // JPEG compression
        t.longEntry(0x0201, thumbOffset);
        t.longEntry(0x0202, quint32(thumbnail.size()));
        t.u32(0);
        t.bytes().append(thumbnail);
    }
    QByteArray payload("Exif\0\0", 6);
    payload.append(t.bytes());
    QByteArray segment("\xFF\xE1", 2);
    const int length = int(payload.size()) + 2;
    segment.append(char(length >> 8));
    segment.append(char(length & 0xFF));
    segment.append(payload);
    return segment;
}

// Inserts the EXIF segment right after the start-of-image marker.
inline QByteArray withExif(const QByteArray &jpeg, int orientation, const QByteArray &thumbnail,
                           bool bigEndian = false) {
    QByteArray out = jpeg.left(2);
    out.append(exifSegment(orientation, thumbnail, bigEndian));
    out.append(jpeg.mid(2));
    return out;
}

// A complete progressive JPEG of a few hundred bytes declaring width x height (4:4:4, three
// components): one AC scan of the first component whose blocks are all end-of-band runs. libjpeg
// must hold the whole coefficient buffer (6 bytes a pixel) and decodes it as a grey picture, so
// a full-size decode costs the buffer and the picture, and even a 1/8 thumbnail costs the buffer.
inline QByteArray progressiveEobBomb(int width, int height) {
    QByteArray j("\xFF\xD8", 2);
    j.append("\xFF\xDB\x00\x43\x00", 5).append(QByteArray(64, '\x01'));
    j.append("\xFF\xC2\x00\x11\x08", 5);
    j.append(char(height >> 8)).append(char(height & 0xFF)).append(char(width >> 8)).append(char(width & 0xFF));
    j.append("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
    // One AC code of length 1 ("0"): an end-of-band run of 2^14 plus 14 more bits.
    j.append("\xFF\xC4\x00\x14\x10\x01", 6).append(QByteArray(15, '\0')).append('\xE0');
    j.append("\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x00", 10);
    qint64 blocks = qint64((width + 7) / 8) * ((height + 7) / 8);
    QByteArray data;
    quint32 acc = 0;
    int bits = 0;
    auto put = [&](quint32 value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1u);
            if (++bits == 8) {
                data.append(char(acc));
                if ((acc & 0xFF) == 0xFF)
                    data.append('\0');  // byte stuffing
                acc = 0;
                bits = 0;
            }
        }
    };
    while (blocks > 0) {
        // The one symbol means runs of 16384 to 32767 blocks; a run longer than the blocks left
        // simply ends with the scan.
        const qint64 run = qBound(qint64(16384), blocks, qint64(32767));
        put(0, 1);
        put(quint32(run - 16384), 14);
        blocks -= run;
    }
    if (bits > 0)
        put(0xFF, 8 - bits);  // pad with ones
    j.append(data);
    j.append("\xFF\xD9", 2);
    return j;
}

}  // namespace fixtures
