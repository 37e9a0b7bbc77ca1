// The message object: building and parsing back, address lists, encodings, header safety.
#include "MailSamples.h"
#include "SmtpFixture.h"
#include "platform/mail/MailSession.h"
#include "platform/mail/Msg.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>

#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <vmime/vmime.hpp>

class TestMsg : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void readByPython();
    void addressLists_data();
    void addressLists();
    void lineBreaksNeverAddHeaders();
    void missingAttachmentFile();
    void attachmentSavesItself();
    void wireSizeIsExact_data();
    void wireSizeIsExact();
    void nestingCountsTheStructure_data();
    void nestingCountsTheStructure();
    void readsFromAFile_data();
    void readsFromAFile();
    void bareNamesAreTheReadMessagesOwn();
    void noSenderReadsEmpty();
    void bareNamesAreNotCompleted();
    void mailAddresses_data();
    void mailAddresses();
};

void TestMsg::roundTrip_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("cc");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QStringList>("body");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("fileNames");

    // clang-format off
    QTest::newRow("plain ascii")
        << "sender@example.org" << "a@example.org" << "" << "Hello" << QStringList{"Line one", "", "Line three"} << ""
        << QStringList{};
    QTest::newRow("display names, two lists")
        << "Ann Smith <ann@example.org>" << "Bob <bob@example.org>; carl@example.org"
        << "\"Doe, Jane\" <jane@example.org>, dan@example.org" << "Re: plans" << QStringList{"Hi"} << ""
        << QStringList{};
    QTest::newRow("non-ASCII everywhere")
        << QString::fromUtf8("Jürgen Größe <jg@example.org>") << QString::fromUtf8("Zoë <zoe@example.org>") << ""
        << QString::fromUtf8("Grüße aus Köln – 日本語の件名 that is long enough to be folded across lines")
        << QStringList{QString::fromUtf8("Schöne Grüße"), QString::fromUtf8("日本語")} << ""
        << QStringList{QString::fromUtf8("Fotos Sommer Ä.jpg"), QString::fromUtf8("日本.mp3")};
    QTest::newRow("html alternative and attachments")
        << "s@example.org" << "t@example.org" << "" << "Show" << QStringList{"plain text"} << "<p>rich <b>text</b></p>"
        << QStringList{"a.jpg", "Transfer2.Zip"};
    QTest::newRow("empty body")
        << "s@example.org" << "t@example.org" << "" << "" << QStringList{} << "" << QStringList{"only.bin"};
    // clang-format on
}

void TestMsg::roundTrip() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, cc);
    QFETCH(QString, subject);
    QFETCH(QStringList, body);
    QFETCH(QString, html);
    QFETCH(QStringList, fileNames);

    QTemporaryDir dir;
    QList<QByteArray> contents;
    Msg m;
    m.setFrom(from);
    m.setReplyTo(from);
    m.setTo(to);
    m.setCc(cc);
    m.subject = subject;
    m.body = body;
    if (!html.isEmpty())
        m.textParts << MsgTextPart{"text/html", html};
    for (const QString &name : fileNames) {
        contents << randomBytes(5000 + 977 * int(contents.size()));
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents.last());
        f.close();
        m.attachFile(f.fileName());
    }
    m.date = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone(3600));

    const QByteArray raw = m.toRaw();
    QVERIFY(!raw.isEmpty());
    // Every header line is 7-bit: non-ASCII travels encoded.
    const QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
    for (char c : head)
        QVERIFY2(uchar(c) < 128, head.constData());

    const Msg back = Msg::fromRaw(raw);
    QCOMPARE(back.from, m.from);
    QCOMPARE(back.replyTo, m.replyTo);
    QCOMPARE(back.to, m.to);
    QCOMPARE(back.cc, m.cc);
    QCOMPARE(back.subject, subject);
    QCOMPARE(back.body, body);
    QCOMPARE(back.htmlText(), html);
    QCOMPARE(back.date, m.date);
    QVERIFY(!back.messageId.isEmpty());
    QCOMPARE(back.attachments.size(), fileNames.size());
    for (int i = 0; i < fileNames.size(); ++i) {
        QCOMPARE(back.attachments[i].fileName, fileNames[i]);
        QCOMPARE(back.attachments[i].data, contents[i]);
    }
}

// What Msg writes, a different MIME parser reads the same way.
void TestMsg::readByPython() {
    QTemporaryDir dir;
    const QByteArray bytes = randomBytes(40000);
    const QString name = QString::fromUtf8("Ürlaub 2026 – Strand.jpg");
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    Msg m;
    m.setFrom(QString::fromUtf8("Jürgen <jg@example.org>"));
    m.setTo("a@example.org;b@example.org");
    m.subject = QString::fromUtf8("Grüße – 日本");
    m.body = QStringList{QString::fromUtf8("Zeile ä"), "second"};
    m.attachFile(f.fileName());
    QFile out(dir.filePath("m.eml"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(m.toRaw());
    out.close();

    const QJsonObject j = parseWithPython(out.fileName());
    QCOMPARE(eightBitHeaders(j), QString());
    QCOMPARE(j["subject"].toString(), m.subject);
    QCOMPARE(j["from"].toString(), QString::fromUtf8("Jürgen <jg@example.org>"));
    QCOMPARE(j["to"].toString(), QString("a@example.org, b@example.org"));
    QCOMPARE(j["body"].toString().trimmed(), QString::fromUtf8("Zeile ä\nsecond"));
    const QJsonArray atts = j["attachments"].toArray();
    QCOMPARE(atts.size(), 1);
    QCOMPARE(atts[0]["filename"].toString(), name);
    QCOMPARE(atts[0]["sha256"].toString().toLatin1(), sha256Hex(bytes));
}

void TestMsg::addressLists_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("displays");
    QTest::newRow("comma") << "a@x.org, b@x.org" << QStringList{"a@x.org", "b@x.org"};
    QTest::newRow("semicolon, trailing") << "a@x.org;b@x.org;" << QStringList{"a@x.org", "b@x.org"};
    QTest::newRow("mixed and blanks") << " a@x.org ;, b@x.org ,; " << QStringList{"a@x.org", "b@x.org"};
    QTest::newRow("quoted comma in name")
        << "\"Doe, Jane\" <j@x.org>; k@x.org" << QStringList{"Doe, Jane <j@x.org>", "k@x.org"};
    QTest::newRow("name without quotes") << "Ann Smith <ann@x.org>" << QStringList{"Ann Smith <ann@x.org>"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("only separators") << " ; , ;" << QStringList{};
}

void TestMsg::addressLists() {
    QFETCH(QString, text);
    QFETCH(QStringList, displays);
    QStringList got;
    for (const MailAddress &a : Msg::parseAddressList(text))
        got << a.display();
    QCOMPARE(got, displays);
}

// A line break typed or pasted into any box stays inside its own header.
void TestMsg::lineBreaksNeverAddHeaders() {
    Msg m;
    m.setFrom("Mallory\r\nBcc: victim1@x.org <m@x.org>");
    m.setTo("a@x.org\nBcc: victim2@x.org");
    m.setCc("c@x.org\r\nX-Injected: yes");
    m.subject = "Hello\r\nBcc: victim3@x.org\n\nbody start";
    m.body = QStringList{"text"};
    const QByteArray raw = m.toRaw();
    const QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
    for (const QByteArray &line : head.split('\n')) {
        QVERIFY2(!line.toLower().startsWith("bcc:"), line.constData());
        QVERIFY2(!line.toLower().startsWith("x-injected:"), line.constData());
    }
    QTemporaryDir dir;
    QFile out(dir.filePath("m.eml"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(raw);
    out.close();
    const QJsonObject j = parseWithPython(out.fileName());
    for (const QJsonValue &h : j["header_names"].toArray()) {
        QVERIFY(h.toString().compare("Bcc", Qt::CaseInsensitive) != 0);
        QVERIFY(h.toString().compare("X-Injected", Qt::CaseInsensitive) != 0);
    }
    QCOMPARE(j["body"].toString().trimmed(), QString("text"));
}

void TestMsg::missingAttachmentFile() {
    QTemporaryDir dir;
    Msg m;
    m.setFrom("s@x.org");
    m.setTo("t@x.org");
    m.attachFile(dir.filePath("gone.jpg"));
    try {
        m.toRaw();
        QFAIL("a missing attachment must stop the message");
    } catch (const EInOutError &e) {
        QVERIFY2(e.message().contains("gone.jpg"), qPrintable(e.message()));
    }
}

void TestMsg::attachmentSavesItself() {
    QTemporaryDir dir;
    MsgAttachment a;
    a.fileName = "x.bin";
    a.data = randomBytes(1234);
    a.saveToFile(dir.filePath("x.bin"));
    QFile f(dir.filePath("x.bin"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), a.data);
    QVERIFY_THROWS_EXCEPTION(EInOutError, a.saveToFile(dir.filePath("no/such/folder/x.bin")));
}

// Depth is the structure the parser walks, found after unfolding headers; mentions of MIME in
// a text and flat lists of embedded messages are no depth. Too deep is refused unread, and
// whatever is accepted reads the same from memory and from a file.
void TestMsg::nestingCountsTheStructure_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("depth");  // -1: past the limit
    QTest::newRow("plain") << samples::plain(1) << 0;
    QTest::newRow("alternative") << samples::alternative() << 1;
    QTest::newRow("with files") << samples::withFiles({{"a.bin", "x"}}) << 1;
    QTest::newRow("70 mentions in a text") << samples::mentions(70) << 0;
    QTest::newRow("digest of 70 messages") << samples::digest(70) << 1;
    QTest::newRow("folded, at the limit") << samples::deepFolded(MaxMimeNesting) << MaxMimeNesting;
    QTest::newRow("folded, one past") << samples::deepFolded(MaxMimeNesting + 1) << -1;
    QTest::newRow("folded, 20000 levels") << samples::deepFolded(20000) << -1;
    QTest::newRow("boundaries never appear") << samples::deepWithoutBoundaryLines(500) << -1;
    QTest::newRow("boundaries guessed") << samples::deepGuessed(500) << -1;
    QTest::newRow("LF line ends") << QByteArray(samples::deepFolded(300)).replace("\r\n", "\n") << -1;
}

void TestMsg::nestingCountsTheStructure() {
    QFETCH(QByteArray, raw);
    QFETCH(int, depth);
    QBuffer in(&raw);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const int found = Msg::nestingDepth(in, MaxMimeNesting);
    QTemporaryDir dir;
    const QString file = dir.filePath("m.eml");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(raw);
    }
    if (depth >= 0) {
        QCOMPARE(found, depth);
        const Msg inMemory = parseReceivedMessage(raw);
        const Msg fromFile = parseReceivedFile(file, dir.filePath("parts"));
        QCOMPARE(fromFile.subject, inMemory.subject);
        QCOMPARE(fromFile.body, inMemory.body);
        QCOMPARE(fromFile.attachments.size(), inMemory.attachments.size());
        QVERIFY(!inMemory.subject.isEmpty());
    } else {
        QVERIFY2(found > MaxMimeNesting, qPrintable(QString::number(found)));
        QVERIFY_THROWS_EXCEPTION(EMailError, parseReceivedMessage(raw));
        QVERIFY_THROWS_EXCEPTION(EMailError, parseReceivedFile(file, dir.filePath("parts")));
    }
}

// Attachments of a message read from a file land in files of their own, byte for byte, whatever
// their transfer encoding; nothing of them stays in memory.
void TestMsg::readsFromAFile_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QList<QByteArray>>("files");
    const QByteArray big = randomBytes(3 << 20), small = randomBytes(777);
    // clang-format off
    QTest::newRow("base64")
        << samples::withFiles({{"big.bin", big}, {"small.bin", small}}) << QList<QByteArray>{big, small};
    const QByteArray qp =
        "From: q@example.org\r\nSubject: QP\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
        "boundary=\"q\"\r\n\r\n"
        "--q\r\nContent-Type: text/plain\r\n\r\nbody\r\n--q\r\nContent-Type: text/csv; name=\"t.csv\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\nContent-Disposition: attachment; filename=\"t.csv\"\r\n\r\n"
        "a=3Db;caf=C3=A9\r\nlong=\r\n line\r\n--q--\r\n";
    QTest::newRow("quoted-printable") << qp << QList<QByteArray>{QByteArray("a=b;caf\xC3\xA9\r\nlong line")};
    // clang-format on
    // Base64 as senders really write it: odd line lengths, blanks and stray characters, bare line
    // feeds, a last group without padding.
    auto oneFile = [](const QByteArray &body) {
        return "From: b@example.org\r\nSubject: B\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
               "boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n--b\r\n"
               "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
               "Content-Disposition: attachment; filename=\"x.bin\"\r\n\r\n" +
               body + "\r\n--b--\r\n";
    };
    const QByteArray text = "Many hands make light work, said the miller.";
    QByteArray ragged;
    const QByteArray b64 = text.toBase64();
    for (qsizetype i = 0; i < b64.size(); i += 7)
        ragged += b64.mid(i, 7) + (i % 2 ? "\n" : " \t!\r\n");
    QTest::newRow("base64, ragged lines and stray characters") << oneFile(ragged) << QList<QByteArray>{text};
    QTest::newRow("base64, one byte without padding") << oneFile("QQ") << QList<QByteArray>{QByteArray("A")};
    QTest::newRow("base64, two bytes without padding") << oneFile("QUI") << QList<QByteArray>{QByteArray("AB")};
    QTest::newRow("base64, padded") << oneFile("QUJD\r\nRA==") << QList<QByteArray>{QByteArray("ABCD")};
}

void TestMsg::readsFromAFile() {
    QFETCH(QByteArray, raw);
    QFETCH(QList<QByteArray>, files);
    QTemporaryDir dir;
    const QString file = dir.filePath("m.eml");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(raw);
    }
    const Msg m = parseReceivedFile(file, dir.filePath("parts"));
    QCOMPARE(m.attachments.size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        const MsgAttachment &a = m.attachments[i];
        QVERIFY(a.data.isEmpty());
        QVERIFY2(a.filePath.startsWith(dir.filePath("parts") + "/"), qPrintable(a.filePath));
        QCOMPARE(a.bytes(), files[i]);
        // The in-memory reader agrees on well-formed base64; on ragged input it garbles what
        // the file reader decodes.
        if (!QByteArray(QTest::currentDataTag()).startsWith("base64,"))
            QCOMPARE(a.bytes(), Msg::fromRaw(raw).attachments[i].data);
        a.saveToFile(dir.filePath("saved.bin"));
        QFile saved(dir.filePath("saved.bin"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), files[i]);
    }
}

// A bare name on the attachment list is the read message's attachment of that name, never a
// local file that happens to share it; only full paths are read from disk.
void TestMsg::bareNamesAreTheReadMessagesOwn() {
    QTemporaryDir dir;
    const QString keep = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    struct Back {
        QString path;
        ~Back() { QDir::setCurrent(path); }
    } back{keep};
    for (const char *name : {"EMailCfg.cds", "Vantrel.ini", "local.txt"}) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("LOCAL SECRET " + QByteArray(name));
    }
    QList<MsgAttachment> read;
    for (const char *name : {"EMailCfg.cds", "Vantrel.ini"}) {
        MsgAttachment a;
        a.fileName = name;
        a.data = "received " + QByteArray(name);
        read << a;
    }
    Msg out;
    out.setFrom("me@example.org");
    out.setTo("you@example.org");
    out.attachListed("EMailCfg.cds", read);
    out.attachListed("Vantrel.ini", read);
    out.attachListed(dir.filePath("local.txt"), read);
    QVERIFY_THROWS_EXCEPTION(EInOutError, out.attachListed("local.txt", read));
    const Msg back2 = Msg::fromRaw(out.toRaw());
    QCOMPARE(back2.attachments.size(), 3);
    QCOMPARE(back2.attachments[0].data, QByteArray("received EMailCfg.cds"));
    QCOMPARE(back2.attachments[1].data, QByteArray("received Vantrel.ini"));
    QCOMPARE(back2.attachments[2].data, QByteArray("LOCAL SECRET local.txt"));
}

// What the library would complete with this machine's name stays as it was written.
void TestMsg::bareNamesAreNotCompleted() {
    const QString host = QSysInfo::machineHostName();
    const Msg bare = Msg::fromRaw("From: tester\r\nTo: bob\r\nReply-To: tess\r\nSubject: s\r\n\r\nb\r\n");
    QCOMPARE(bare.from.address, QString("tester"));
    QCOMPARE(bare.to.value(0).address, QString("bob"));
    QCOMPARE(bare.replyTo.value(0).address, QString("tess"));
    // An address that really is on this machine keeps its domain.
    const QByteArray local = "From: root@" + host.toUtf8() + "\r\nTo: bob@example.org\r\n\r\nb\r\n";
    QCOMPARE(Msg::fromRaw(local).from.address, "root@" + host);
    // Built messages never get the name either: not in an address, not in the Message-ID.
    Msg out;
    out.setFrom("tester");
    out.setTo("bob@example.org");
    const QByteArray raw = out.toRaw();
    QVERIFY2(!raw.contains("@" + host.toUtf8()), raw.constData());
    out.setFrom("me@example.org");
    QVERIFY2(Msg::fromRaw(out.toRaw()).messageId.endsWith("@example.org"),
             qPrintable(Msg::fromRaw(out.toRaw()).messageId));
}

void TestMsg::mailAddresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("address");
    const QList<QPair<const char *, bool>> cases{
        {"ann@example.org", true},
        {"ann.b+tag@mail.example.org", true},
        {"\"ann b\"@example.org", true},
        {"ann@localhost", true},
        {"ann@[192.0.2.1]", true},
        {"j\u00f6rg@b\u00fccher.example", true},
        {"tester", false},
        {"ann@", false},
        {"@example.org", false},
        {"ann@@example.org", false},
        {"ann smith@example.org", false},
        {"ann..b@example.org", false},
        {".ann@example.org", false},
        {"ann@example..org", false},
        {"ann@-example.org", false},
        {"ann@exa mple.org", false},
        {"ann@example.org>", false},
        {"<ann@example.org>", false},
    };
    for (const auto &[text, address] : cases)
        QTest::newRow(text) << QString::fromUtf8(text) << address;
}

void TestMsg::mailAddresses() {
    QFETCH(QString, text);
    QFETCH(bool, address);
    QCOMPARE(Msg::isMailAddress(text), address);
}

// A message without From has no sender, not the library's "@".
void TestMsg::noSenderReadsEmpty() {
    const Msg m = parseReceivedMessage("To: reader@example.org\r\nSubject: anonymous\r\n\r\nbody\r\n");
    QVERIFY(m.from.isEmpty());
    QCOMPARE(m.from.display(), QString());
    QCOMPARE(m.subject, QString("anonymous"));
}

QTEST_GUILESS_MAIN(TestMsg)
#include "tst_msg.moc"

// The size announced to the server is counted without reading the files; it must still be the
// length of what is written, whatever the attachment sizes do to the last base64 line.
void TestMsg::wireSizeIsExact_data() {
    QTest::addColumn<QList<int>>("fileSizes");
    QTest::addColumn<int>("memorySize");  // an attachment held in memory (forwarded), -1 none
    QTest::newRow("text only") << QList<int>{} << -1;
    QTest::newRow("empty file") << QList<int>{0} << -1;
    QTest::newRow("one byte") << QList<int>{1} << -1;
    QTest::newRow("one full line") << QList<int>{57} << -1;
    QTest::newRow("a line and a byte") << QList<int>{58} << -1;
    QTest::newRow("many lines, partial last group") << QList<int>{57 * 1000 + 2} << -1;
    QTest::newRow("past one read block") << QList<int>{57 * 16384 * 2 + 5} << -1;
    QTest::newRow("files and memory") << QList<int>{100, 3000} << 4097;
}

void TestMsg::wireSizeIsExact() {
    QFETCH(QList<int>, fileSizes);
    QFETCH(int, memorySize);
    QTemporaryDir dir;
    Msg m;
    m.setFrom(QString::fromUtf8("Jürgen <jg@example.org>"));
    m.setTo("a@example.org");
    m.subject = QString::fromUtf8("Größen – sizes");
    m.body = QStringList{QString::fromUtf8("Zeile ä"), "second"};
    QList<QByteArray> contents;
    for (int i = 0; i < fileSizes.size(); ++i) {
        const QByteArray bytes = randomBytes(fileSizes[i]);
        const QString path = dir.filePath(QString::fromUtf8("Datei %1 ü.bin").arg(i));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        m.attachFile(path);
        contents << bytes;
    }
    if (memorySize >= 0) {
        MsgAttachment a;
        a.fileName = "kept.bin";
        a.mimeType = "application/octet-stream";
        a.data = randomBytes(memorySize);
        m.attachments << a;
        contents << a.data;
    }
    const auto built = m.toVmime();
    const std::string wire = Msg::generate(*built);
    QCOMPARE(Msg::wireSize(*built), wire.size());
    // And what was written reads back byte for byte.
    const Msg back = Msg::fromRaw(QByteArray::fromStdString(wire));
    QCOMPARE(back.attachments.size(), contents.size());
    for (int i = 0; i < contents.size(); ++i)
        QCOMPARE(back.attachments[i].data, contents[i]);
}
