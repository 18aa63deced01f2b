#include "window/sounds.h"

#include "window/windowTestSupport.h"

#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using quorba::run::sound;
using quorba::window::sounds;

class soundsTest : public QObject {
    Q_OBJECT
private slots:
    void noSoundDeviceIsSilent() {
        // Whether or not this machine has a sound device, playing writes
        // nothing on standard error (ALSA tells of every missing card there).
        QTemporaryFile captured;
        QVERIFY(captured.open());
        std::fflush(stderr);
        const int kept = ::dup(STDERR_FILENO);
        QVERIFY(kept >= 0);
        ::dup2(captured.handle(), STDERR_FILENO);
        {
            sounds speaker;
            speaker.play(sound::standard);
            speaker.play(sound::warning);
        }
        std::fflush(stderr);
        ::dup2(kept, STDERR_FILENO);
        ::close(kept);
        captured.seek(0);
        QCOMPARE(QString::fromUtf8(captured.readAll()), QString());
    }
};

QUORBA_WINDOW_TEST(soundsTest)

#include "sounds_test.moc"
