// libFuzzer target for the reading path of a received message: the raw bytes parsed into Msg,
// then what reading a message does with it (text parts, attachment names made safe, bytes).
// Built only with clang and -DVANTREL_FUZZ=ON (see fuzz/CMakeLists.txt).
#include "platform/mail/Pop3Client.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const Msg m = parseReceivedMessage(raw);
        qsizetype total = m.subject.size() + m.from.display().size();
        for (const MsgTextPart &p : m.textParts)
            total += p.text.size();
        for (const MsgAttachment &a : m.attachments)
            total += a.fileName.size() + a.data.size();
        for (const QString &line : m.body)
            total += line.size();
        // Nothing read may outgrow the input by much: decoding only shrinks or widens to UTF-16.
        if (total > 8 * qsizetype(size) + 4096)
            __builtin_trap();
    } catch (const std::exception &) {
        // A message that cannot be read is refused; that is fine.
    }
    return 0;
}
