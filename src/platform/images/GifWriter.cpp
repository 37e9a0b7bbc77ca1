#include "platform/images/GifWriter.h"

#include <array>
#include <vector>

namespace Picture::detail {
namespace {

void putU16(QByteArray &out, int value) {
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

// Variable-length LZW codes, least significant bit first, packed into sub-blocks of 255 bytes.
class CodeWriter {
public:
    explicit CodeWriter(QByteArray &out) : m_out(out) {}

    void put(int code, int bits) {
        m_acc |= quint32(code) << m_count;
        m_count += bits;
        while (m_count >= 8) {
            pushByte(char(m_acc & 0xFF));
            m_acc >>= 8;
            m_count -= 8;
        }
    }
    void finish() {
        if (m_count > 0)
            pushByte(char(m_acc & 0xFF));
        m_acc = 0;
        m_count = 0;
        flushBlock();
        m_out.append('\0');  // block terminator
    }

private:
    void pushByte(char byte) {
        m_block[m_blockLength++] = byte;
        if (m_blockLength == 255)
            flushBlock();
    }
    void flushBlock() {
        if (m_blockLength == 0)
            return;
        m_out.append(char(m_blockLength));
        m_out.append(m_block.data(), m_blockLength);
        m_blockLength = 0;
    }

    QByteArray &m_out;
    quint32 m_acc = 0;
    int m_count = 0;
    std::array<char, 255> m_block{};
    int m_blockLength = 0;
};

// LZW over 8-bit indexes; the dictionary is an open-addressed table keyed by (prefix, byte).
void compress(const QImage &indexed, QByteArray &out) {
    constexpr int MinCodeSize = 8;
    constexpr int ClearCode = 1 << MinCodeSize;
    constexpr int EndCode = ClearCode + 1;
    constexpr int MaxCode = 4096;
    constexpr int TableSize = 8192;  // at most 4096 entries: load stays below one half

    out.append(char(MinCodeSize));
    CodeWriter writer(out);
    std::vector<qint32> keys(TableSize, -1);
    std::vector<quint16> codes(TableSize, 0);
    int codeSize = MinCodeSize + 1;
    int nextCode = EndCode + 1;

    auto reset = [&] {
        std::fill(keys.begin(), keys.end(), -1);
        codeSize = MinCodeSize + 1;
        nextCode = EndCode + 1;
    };

    writer.put(ClearCode, codeSize);
    int prefix = -1;
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar *line = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x) {
            const int c = line[x];
            if (prefix < 0) {
                prefix = c;
                continue;
            }
            const qint32 key = (prefix << 8) | c;
            int slot = int((quint32(key) * 2654435761u) >> 19) & (TableSize - 1);
            while (keys[slot] != -1 && keys[slot] != key)
                slot = (slot + 1) & (TableSize - 1);
            if (keys[slot] == key) {
                prefix = codes[slot];
                continue;
            }
            writer.put(prefix, codeSize);
            if (nextCode < MaxCode) {
                keys[slot] = key;
                codes[slot] = quint16(nextCode);
                // The reader widens its codes once its table reaches the current limit; it
                // adds each entry one code later than we do, hence "greater than".
                if (nextCode++ == (1 << codeSize) && codeSize < 12)
                    ++codeSize;
            } else {
                writer.put(ClearCode, codeSize);
                reset();
            }
            prefix = c;
        }
    }
    if (prefix >= 0)
        writer.put(prefix, codeSize);
    writer.put(EndCode, codeSize);
    writer.finish();
}

}  // namespace

QByteArray encodeGif(const QImage &source) {
    if (source.isNull())
        return QByteArray();
    QImage indexed = source.format() == QImage::Format_Indexed8
                         ? source
                         : source.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    if (indexed.isNull())
        return QByteArray();

    QList<QRgb> palette = indexed.colorTable();
    palette.resize(256, qRgb(0, 0, 0));
    int transparent = -1;
    for (int i = 0; i < indexed.colorCount(); ++i) {
        if (qAlpha(palette[i]) < 128) {
            transparent = i;
            break;
        }
    }

    QByteArray out;
    out.reserve(int(qMin<qint64>(qint64(indexed.width()) * indexed.height() + 1024, 1 << 26)));
    out.append("GIF89a", 6);
    putU16(out, indexed.width());
    putU16(out, indexed.height());
    out.append(char(0xF7));  // global colour table of 256 entries, 8 bits per primary
    out.append('\0');        // background colour index
    out.append('\0');        // no aspect ratio
    for (QRgb rgb : palette) {
        out.append(char(qRed(rgb)));
        out.append(char(qGreen(rgb)));
        out.append(char(qBlue(rgb)));
    }
    if (transparent >= 0) {
        out.append("\x21\xF9\x04", 3);  // graphic control extension
        out.append(char(0x01));         // transparent colour present
        putU16(out, 0);                 // no delay
        out.append(char(transparent));
        out.append('\0');
    }
    out.append(char(0x2C));  // image descriptor
    putU16(out, 0);
    putU16(out, 0);
    putU16(out, indexed.width());
    putU16(out, indexed.height());
    out.append('\0');  // no local colour table, not interlaced
    compress(indexed, out);
    out.append(char(0x3B));  // trailer
    return out;
}

}  // namespace Picture::detail
