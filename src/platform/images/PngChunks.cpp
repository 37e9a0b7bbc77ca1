#include "platform/images/PngChunks.h"

#include <QIODevice>
#include <QtEndian>
#include <cstring>

namespace Picture::detail {

bool pngChunksFit(QIODevice *device) {
    if (!device || device->isSequential())
        return true;
    const qint64 size = device->size();
    const qint64 start = device->pos();
    bool fits = true;
    qint64 pos = 8;  // past the signature
    while (pos + 8 <= size) {
        char header[8];
        if (!device->seek(pos) || device->read(header, 8) != 8)
            break;
        const qint64 length = qFromBigEndian<quint32>(header);
        // The data and its 4-byte checksum must be in the file. Image data is streamed, not
        // allocated whole, so a file cut short there is left to the decoder to report.
        if (length > size - pos - 12) {
            fits = std::memcmp(header + 4, "IDAT", 4) == 0;
            break;
        }
        if (std::memcmp(header + 4, "IEND", 4) == 0)
            break;
        pos += 12 + length;
    }
    device->seek(start);
    return fits;
}

}  // namespace Picture::detail
