// libFuzzer harness for the peer protocol's parsers: discovery datagrams and the frames of a
// paired connection, fed in arbitrary pieces. Built and run by scripts/fuzz-peers.sh.
// The first input byte picks the parser; the rest is the untrusted input.
#include "platform/tethering/PeerProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace PeerProtocol;

namespace {
void check(bool ok) {
    if (!ok)
        std::abort();
}

// Whatever parses must survive its own encoding unchanged.
void datagram(const QByteArray &in) {
    const auto d = parseDatagram(in);
    if (!d)
        return;
    const auto again = parseDatagram(encodeDatagram(*d));
    check(again && again->manager == d->manager && again->text == d->text && again->port == d->port &&
          again->round == d->round && again->kind == d->kind);
}

void payload(FrameType t, const QByteArray &p) {
    switch (t) {
    case FrameType::Hello:
        if (const auto h = parseHello(p))
            check(parseHello(encodeHello(*h)).has_value());
        break;
    case FrameType::Proof:
        if (const auto m = parseProof(p))
            check(m->size() == 32);
        break;
    case FrameType::Profiles:
        if (const auto l = parseProfiles(p))
            check(l->size() <= MaxProfiles && parseProfiles(encodeProfiles(*l)).has_value());
        break;
    case FrameType::Begin:
        if (const auto b = parseBegin(p)) {
            check(b->size >= 0);
            const auto again = parseBegin(encodeBegin(*b));
            check(again && again->size == b->size && again->id == b->id);
        }
        break;
    case FrameType::Accept: (void)parseAccept(p); break;
    case FrameType::Done:
        if (const auto d = parseDone(p))
            check(parseDone(encodeDone(*d)).has_value());
        break;
    default: break;
    }
}

void frames(const QByteArray &in) {
    // Bytes arrive in pieces whose sizes come from the input itself.
    FrameReader reader;
    qsizetype pos = 0;
    std::size_t total = 0;
    while (pos < in.size()) {
        const qsizetype piece = 1 + (uchar(in[pos]) % 64);
        reader.feed(in.mid(pos, piece));
        pos += piece;
        while (auto f = reader.next()) {
            check(f->payload.size() <= qsizetype(f->type == FrameType::Data ? MaxDataPayload : MaxControlPayload));
            total += std::size_t(f->payload.size());
            payload(f->type, f->payload);
        }
        if (reader.failed())
            break;
        // Never more buffered than one frame's worth of what was fed.
        check(reader.buffered() <= qsizetype(in.size()));
    }
    check(total <= std::size_t(in.size()));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const QByteArray in(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: datagram(in); break;
    case 1: frames(in); break;
    default: payload(FrameType(1 + (size % 9)), in); break;
    }
    return 0;
}
