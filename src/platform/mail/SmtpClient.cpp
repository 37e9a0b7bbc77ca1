#include "platform/mail/SmtpClient.h"

#include <vmime/vmime.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// MAIL FROM is the From address; RCPT TO every To and CC address.
void envelope(vmime::message &message, vmime::mailbox &expeditor, vmime::mailboxList &recipients) {
    auto hdr = message.getHeader();
    if (hdr->hasField(vmime::fields::FROM))
        if (auto from = vmime::dynamicCast<const vmime::mailbox>(hdr->From()->getValue()))
            expeditor = *from;
    for (const char *name : {vmime::fields::TO, vmime::fields::CC}) {
        if (!hdr->hasField(name))
            continue;
        auto list = vmime::dynamicCast<const vmime::addressList>(hdr->getField(name)->getValue());
        if (!list)
            continue;
        auto boxes = list->toMailboxList();
        for (size_t i = 0; i < boxes->getMailboxCount(); ++i)
            recipients.appendMailbox(vmime::make_shared<vmime::mailbox>(*boxes->getMailboxAt(i)));
    }
}

// The message made while it is sent: one thread writes it (reading attachment files as it
// goes), the transport reads it, through a few megabytes of buffer. A large attachment is then
// neither held whole in memory nor encoded before the first byte goes out.
class StreamedWire : public vmime::utility::inputStream {
public:
    // `drained` runs (on the reading thread) once the last byte of the message has been read.
    StreamedWire(const std::shared_ptr<vmime::message> &message, std::function<void()> drained)
        : m_buffer(Capacity), m_drained(std::move(drained)) {
        m_maker = std::thread([this, message] {
            Writer out(*this);
            try {
                Msg::generate(*message, out);
            } catch (const Cancelled &) {
            } catch (...) {
                std::lock_guard lock(m_mutex);
                m_error = std::current_exception();
            }
            std::lock_guard lock(m_mutex);
            m_done = true;
            m_readable.notify_all();
        });
    }
    ~StreamedWire() override {
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
            m_writable.notify_all();
        }
        m_maker.join();
    }

    bool eof() const override {
        std::lock_guard lock(m_mutex);
        return m_done && m_used == 0 && !m_error;
    }
    void reset() override { throw std::logic_error("the message stream cannot be read twice"); }
    size_t read(vmime::byte_t *const data, const size_t count) override {
        std::unique_lock lock(m_mutex);
        // The transport's dot stuffing doubles a '.' that ends one piece when the next piece
        // starts with a line break ("x.\r\n" went out as "x..\r\n"): no piece ends with '.'
        // while more of the message may follow.
        m_readable.wait(lock, [this] { return m_used > 1 || m_done || (m_used == 1 && at(0) != '.'); });
        if (m_used == 0) {
            if (m_error)
                std::rethrow_exception(std::exchange(m_error, nullptr));
            drain();
            return 0;
        }
        size_t n = std::min(count, m_used);
        if (n > 1 && at(n - 1) == '.' && !(m_done && n == m_used))
            --n;
        for (size_t i = 0; i < n;) {
            const size_t run = std::min(n - i, Capacity - m_head);
            std::memcpy(data + i, m_buffer.data() + m_head, run);
            m_head = (m_head + run) % Capacity;
            i += run;
        }
        m_used -= n;
        m_writable.notify_all();
        if (m_used == 0 && m_done && !m_error)
            drain();
        return n;
    }
    size_t skip(const size_t count) override {
        std::vector<vmime::byte_t> sink(std::min<size_t>(count, 65536));
        size_t done = 0;
        while (done < count && !eof())
            done += read(sink.data(), std::min(sink.size(), count - done));
        return done;
    }

private:
    static constexpr size_t Capacity = 4 << 20;
    struct Cancelled {};

    vmime::byte_t at(size_t i) const { return m_buffer[(m_head + i) % Capacity]; }

    void drain() {
        if (m_drained)
            std::exchange(m_drained, nullptr)();
    }

    class Writer : public vmime::utility::outputStream {
    public:
        explicit Writer(StreamedWire &wire) : m_wire(wire) {}
        void flush() override {}

    protected:
        void writeImpl(const vmime::byte_t *const data, const size_t count) override {
            StreamedWire &w = m_wire;
            size_t i = 0;
            while (i < count) {
                std::unique_lock lock(w.m_mutex);
                w.m_writable.wait(lock, [&w] { return w.m_used < Capacity || w.m_cancelled; });
                if (w.m_cancelled)
                    throw Cancelled{};
                const size_t tail = (w.m_head + w.m_used) % Capacity;
                const size_t run = std::min({count - i, Capacity - w.m_used, Capacity - tail});
                std::memcpy(w.m_buffer.data() + tail, data + i, run);
                w.m_used += run;
                i += run;
                w.m_readable.notify_all();
            }
        }

    private:
        StreamedWire &m_wire;
    };

    std::vector<vmime::byte_t> m_buffer;
    std::function<void()> m_drained;
    size_t m_head = 0, m_used = 0;
    bool m_done = false, m_cancelled = false;
    std::exception_ptr m_error;
    mutable std::mutex m_mutex;
    std::condition_variable m_readable, m_writable;
    std::thread m_maker;
};

}  // namespace

void SmtpClient::send(const Msg &msg) {
    m_secured = false;
    m_dataSent = false;
    if (msg.from.isEmpty())
        throw EAppError(QStringLiteral("The message has no sender: fill in the From address"));
    if (!Msg::isMailAddress(msg.from.address))
        throw EAppError(
            QStringLiteral("The sender \"%1\" is not an e-mail address; nothing was sent").arg(msg.from.address));
    if (msg.to.isEmpty() && msg.cc.isEmpty())
        throw EAppError(QStringLiteral("The message has no recipient: fill in the To or CC address"));
    // Every recipient is checked before anything goes out: one that is not an address would
    // otherwise be refused by the server after the others, or completed by the library.
    for (const QList<MailAddress> *list : {&msg.to, &msg.cc, &msg.replyTo})
        for (const MailAddress &a : *list)
            if (!Msg::isMailAddress(a.address))
                throw EAppError(
                    QStringLiteral("\"%1\" is not an e-mail address; nothing was sent").arg(a.display().left(200)));
    if (m_server.host.trimmed().isEmpty() || m_server.port <= 0)
        throw EAppError(QStringLiteral("No SMTP server is set up for the current mail account"));

    // Built first: a missing attachment stops the send before any connection. The transport is
    // handed the bytes, not the message: given the message it writes raw UTF-8 headers to any
    // server that offers SMTPUTF8.
    const auto message = msg.toVmime();
    const size_t size = Msg::wireSize(*message);
    vmime::mailbox expeditor;
    vmime::mailboxList recipients;
    envelope(*message, expeditor, recipients);

    MailSession session(m_watch);
    auto transport = session.smtpTransport(m_server);
    session.connect(transport, m_server);
    m_secured = transport->isSecuredConnection();
    try {
        // The whole send is one command of the watch: the server's answers are short lines, so
        // what it sends stays capped while the message goes out. Its time follows the upload at
        // no less than SendCreditBytesPerSecond; once the last byte is out, the answer to it is
        // a command of its own, so a server that drips that answer gets no credit from the upload.
        m_watch->setCreditBytesPerSecond(SendCreditBytesPerSecond);
        m_watch->beginCommand();
        m_watch->setReceiveCap(qint64(1) << 20);
        MailSession::guarded(
            m_server, QStringLiteral("sending the message"),
            [&] {
                StreamedWire in(message, [this] {
                    m_dataSent = true;
                    m_watch->beginCommand();
                });
                transport->send(expeditor, recipients, in, size);
            },
            m_watch.get());
    } catch (...) {
        try {
            transport->disconnect();
        } catch (...) {}
        throw;
    }
    m_watch->beginCommand();
    MailSession::guarded(
        m_server, QStringLiteral("disconnecting"), [&] { transport->disconnect(); }, m_watch.get());
}
