// vantrel-wmp-helper: decodes one WMP (JPEG XR) picture from standard input and writes it to
// standard output (the protocol is in WmpHelper.h). jxrlib runs here, in a process of its own
// with the limits its parent set, so a damaged file can crash only this process.
#include "platform/images/JxrCodec.h"
#include "platform/images/PictureLimits.h"
#include "platform/images/WmpHelper.h"

#include <QtEndian>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(const void *data, size_t count) {
    const char *p = static_cast<const char *>(data);
    while (count > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, count);
        if (n <= 0)
            return false;
        p += n;
        count -= size_t(n);
    }
    return true;
}

void put32(char *to, quint32 value) { qToLittleEndian(value, to); }

int replyError(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    char head[9];
    std::memcpy(head, Picture::detail::WmpReplyMagic, 4);
    head[4] = 1;
    put32(head + 5, quint32(utf8.size()));
    writeAll(head, sizeof head);
    writeAll(utf8.constData(), size_t(utf8.size()));
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // The helper's address space is limited to what the program reserved for it: one malloc
    // arena, not one of 64 MB for each thread that Qt's picture conversion starts.
    mallopt(M_ARENA_MAX, 1);
    QSize bound, declared;
    if (argc >= 3) {
        const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
        if (w > 0 && h > 0)
            bound = QSize(w, h);
    }
    if (argc >= 5) {
        const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
        if (w > 0 && h > 0)
            declared = QSize(w, h);
    }
    QImage image;
    QString error;
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
        FILE *file = ::fdopen(STDIN_FILENO, "rb");
        if (!file)
            return replyError(QStringLiteral("the picture cannot be read"));
        image = Picture::detail::decodeJxrFile(file, size_t(st.st_size), bound, Picture::MaxPixels, &error, declared);
    } else {
        std::string data;
        char block[65536];
        ssize_t n;
        while ((n = ::read(STDIN_FILENO, block, sizeof block)) > 0)
            data.append(block, size_t(n));
        image = Picture::detail::decodeJxr(reinterpret_cast<const unsigned char *>(data.data()), data.size(), bound,
                                           Picture::MaxPixels, &error, declared);
    }
    if (image.isNull())
        return replyError(error.isEmpty() ? QStringLiteral("the JPEG XR data is damaged") : error);
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return replyError(QStringLiteral("not enough memory"));
    char head[13];
    std::memcpy(head, Picture::detail::WmpReplyMagic, 4);
    head[4] = 0;
    put32(head + 5, quint32(image.width()));
    put32(head + 9, quint32(image.height()));
    if (!writeAll(head, sizeof head))
        return 1;
    for (int y = 0; y < image.height(); ++y)
        if (!writeAll(image.constScanLine(y), size_t(image.width()) * 4))
            return 1;
    return 0;
}
