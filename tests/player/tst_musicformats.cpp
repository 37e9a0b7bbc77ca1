// Every music format a show accepts plays to its end through the show window's player.
#include "AppFixture.h"
#include "player/Ombrix1.h"

#include <QMediaPlayer>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {
// Half a second of tone in the given container, made by GStreamer's own encoders.
bool encodeTone(const QString &path, const QStringList &encoder) {
    const QString launch = QStandardPaths::findExecutable("gst-launch-1.0");
    if (launch.isEmpty())
        return false;
    QStringList args = {"-q", "audiotestsrc", "num-buffers=25", "!", "audioconvert", "!", "audioresample", "!"};
    args += encoder;
    args += {"!", "filesink", "location=" + path};
    return QProcess::execute(launch, args) == 0 && QFileInfo(path).size() > 0;
}

// One quarter note of middle C; an .rmi file wraps it in a RIFF "RMID" chunk.
void writeMidi(const QString &path) {
    const QByteArray track = QByteArray::fromHex("00903c64"
                                                 "60803c40"
                                                 "00ff2f00");
    QByteArray data = QByteArray::fromHex("4d546864000000060000000100604d54726b");
    const quint32 n = quint32(track.size());
    data.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    data += track;
    if (path.endsWith(".rmi")) {
        auto le32 = [](quint32 v) { return QByteArray(1, char(v)) + char(v >> 8) + char(v >> 16) + char(v >> 24); };
        data = "RIFF" + le32(quint32(data.size() + 12)) + "RMID" + "data" + le32(quint32(data.size())) + data;
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}
}  // namespace

class TestMusicFormats : public QObject {
    Q_OBJECT
private slots:
    void playsToTheEnd_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("encoder");
        QTest::newRow("wav") << "tone.wav" << QStringList{"wavenc"};
        QTest::newRow("mp3") << "tone.mp3" << QStringList{"lamemp3enc"};
        QTest::newRow("wma") << "tone.wma" << QStringList{"avenc_wmav2", "!", "asfmux"};
        QTest::newRow("mp4") << "tone.mp4" << QStringList{"avenc_aac", "!", "mp4mux"};
        QTest::newRow("mid") << "tune.mid" << QStringList{};
        QTest::newRow("rmi") << "tune.rmi" << QStringList{};
    }
    void playsToTheEnd() {
        QFETCH(QString, name);
        QFETCH(QStringList, encoder);
        AppFixture app;
        app.start(false);
        const QString path = app.path(name);
        if (encoder.isEmpty())
            writeMidi(path);
        else
            QVERIFY2(encodeTone(path, encoder), "the GStreamer encoder for the fixture is missing");

        Vantrel1->MUSIC_ARR[0] = path;
        Ombrix1->MUSIC_CTN = 1;
        Ombrix1->MPLAY_CTN = 0;
        QList<QMediaPlayer::MediaStatus> seen;
        connect(Ombrix1->MediaPlayer1, &QMediaPlayer::mediaStatusChanged, this,
                [&](QMediaPlayer::MediaStatus s) { seen << s; });
        Ombrix1->Timer2Timer();
        QCOMPARE(Ombrix1->MPLAY_CTN, 1);
        QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QMediaPlayer::EndOfMedia) || seen.contains(QMediaPlayer::InvalidMedia),
                                 20000);
        QVERIFY2(!seen.contains(QMediaPlayer::InvalidMedia), qPrintable(Ombrix1->MediaPlayer1->errorString()));
        QVERIFY(app.dialogs.errors.isEmpty());
    }
};

QTEST_MAIN(TestMusicFormats)
#include "tst_musicformats.moc"
