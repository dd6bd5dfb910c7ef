// VoicePermission against real PulseAudio servers, one private server per case.

#include "spin_until.h"
#include "voice/voice_permission.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace wrenfal::testing {
namespace {

// A private server in a temporary folder; `modules` is its whole configuration.
class PrivatePulse {
public:
    // Returns once the process has been asked to start, so a caller has to wait for the server's
    // socket before it connects. Each %1 in the modules text becomes the temporary folder's path,
    // which exists only from here on.
    explicit PrivatePulse(const QString& modules) {
        QFile config(dir_.filePath(u"pa.conf"_s));
        config.open(QIODevice::WriteOnly);
        config.write(QString(modules).replace(u"%1"_s, dir_.path()).toUtf8());
        // Closing flushes the configuration to disk before the server is started and reads it.
        config.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both variables point into the temporary folder, so the server keeps its files there and
        // its default Unix socket appears as pulse/native below that folder, where the tests look
        // for it.
        environment.insert(u"HOME"_s, dir_.path());
        environment.insert(u"XDG_RUNTIME_DIR"_s, dir_.path());
        server_.setProcessEnvironment(environment);
        // Without daemonizing, the server stays a direct child, so state() and terminate() speak
        // of the real process. The idle time of -1 keeps it running with no client, and -n leaves
        // out the default startup script.
        server_.start(u"pulseaudio"_s,
                      {u"--daemonize=no"_s, u"--exit-idle-time=-1"_s, u"-n"_s, u"-F"_s, config.fileName(),
                       u"--log-target=file:"_s + dir_.filePath(u"pulse.log"_s)});
    }
    // Waits up to 5 s for the server to exit, because the folder it writes to is deleted when the
    // members are destroyed right after this body.
    ~PrivatePulse() {
        server_.terminate();
        server_.waitForFinished(5000);
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    bool running() const { return server_.state() == QProcess::Running; }

private:
    // Declared before server_ and therefore destroyed after it, so the folder outlasts the process
    // object.
    QTemporaryDir dir_;
    QProcess server_;
};

// The client's view of the sound server, restored afterwards.
class ClientEnvironment {
public:
    // The old values are read in the initializer list, before the body overwrites them. The
    // variables belong to the whole process, so two overlapping instances must end in reverse
    // order of creation.
    ClientEnvironment(const QByteArray& server, const QByteArray& cookie)
        : server_(qgetenv("PULSE_SERVER"))
        , cookie_(qgetenv("PULSE_COOKIE")) {
        qputenv("PULSE_SERVER", server);
        qputenv("PULSE_COOKIE", cookie);
    }
    ~ClientEnvironment() {
        qputenv("PULSE_SERVER", server_);
        qputenv("PULSE_COOKIE", cookie_);
    }

private:
    QByteArray server_;
    QByteArray cookie_;
};

// Blocks until the coroutine has stored its answer, for at most 10 s. A timeout gives nullopt,
// which equals no expected value and so fails the comparison in the test.
std::optional<VoicePermission::Value> ask() {
    std::optional<VoicePermission::Value> answer;
    // The lambda has a name because a coroutine lambda reads its captures from the closure object.
    // A temporary would be gone by the time the coroutine resumes after co_await.
    auto run = [&answer]() -> QCoro::Task<> {
        answer = co_await VoicePermission::request();
    };
    run();
    spinUntil([&] { return answer.has_value(); }, 10s);
    return answer;
}

// Listening on port 0 lets the system choose a free port. The probe closes on return, which
// releases the number for the sound server to bind.
quint16 freeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

TEST(VoicePermissionTest, AnswersWhatTheSoundServerOffers) {
    if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed";
    // The protocol module comes last, so a listening socket means every device is loaded.
    const QString nullSink = u"load-module module-null-sink sink_name=speaker\n"_s;
    const QString nullSource = u"load-module module-null-source source_name=mic\n"_s;
    const QString anonymousSocket = u"load-module module-native-protocol-unix auth-anonymous=1\n"_s;
    // The field named server is just the label in failure traces; the address is worked out in the
    // loop.
    struct Case {
        const char* server;
        QString modules; // empty: no server at all
        bool overTcp;
        VoicePermission::Value expected;
    };
    // The placeholders are filled in two places: %2, the port, in the loop below, and %1, the
    // folder, in PrivatePulse.
    const Case cases[] = {
        {"a capture source", nullSink + nullSource + anonymousSocket, false, VoicePermission::granted},
        {"only a null sink, whose monitor is no microphone", nullSink + anonymousSocket, false,
         VoicePermission::noDevice},
        {"no sound server", {}, false, VoicePermission::noDevice},
        // Over TCP no credentials pass, so a wrong cookie is refused even for the same user.
        {"a server that refuses this client",
         nullSink + nullSource +
             u"load-module module-native-protocol-tcp listen=127.0.0.1 port=%2 auth-anonymous=0 "
             "auth-cookie=%1/server-cookie\n"_s,
         true, VoicePermission::denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        const quint16 port = freeLoopbackPort();
        // Lives for one round of the loop, so each server is stopped before the next case starts.
        // The case without modules leaves it empty and keeps the nonexistent address below.
        std::optional<PrivatePulse> pulse;
        QByteArray address = "unix:/nonexistent/wrenfal/native";
        if (!c.modules.isEmpty()) {
            pulse.emplace(QString(c.modules).replace(u"%2"_s, QString::number(port)));
            address = c.overTcp ? "tcp:127.0.0.1:" + QByteArray::number(port)
                                : "unix:" + pulse->path(u"pulse/native"_s).toUtf8();
            const bool listening = spinUntil(
                [&] {
                    if (!c.overTcp)
                        return QFile::exists(pulse->path(u"pulse/native"_s));
                    // A TCP listener leaves no file to look for, so readiness is tested by
                    // connecting, with 100 ms for each try.
                    QTcpSocket probe;
                    probe.connectToHost(QHostAddress::LocalHost, port);
                    return probe.waitForConnected(100);
                },
                10s);
            if (!listening)
                GTEST_SKIP() << "the private PulseAudio server did not start";
        }
        // A cookie of the right length that no server made.
        QTemporaryDir clientDir;
        QFile cookie(clientDir.filePath(u"cookie"_s));
        cookie.open(QIODevice::WriteOnly);
        cookie.write(QByteArray(256, 'w'));
        cookie.close();
        // Made after the server, so the environment is restored before the server stops. The
        // cookie matters to the TCP case alone, since auth-anonymous=1 admits clients of the Unix
        // socket without it.
        const ClientEnvironment client(address, cookie.fileName().toUtf8());
        EXPECT_EQ(ask(), c.expected);
        if (pulse) {
            EXPECT_TRUE(pulse->running()) << "the server must outlive the question";
        }
    }
}

// Works like ask(). The optional keeps a timeout (nullopt) apart from a finished request that
// found no source (an empty vector).
std::optional<std::vector<VoicePermission::Source>> listSources() {
    std::optional<std::vector<VoicePermission::Source>> listed;
    auto run = [&listed]() -> QCoro::Task<> {
        listed = co_await VoicePermission::sources();
    };
    run();
    spinUntil([&] { return listed.has_value(); }, 10s);
    return listed;
}

// Each null sink brings a monitor source of its own. Two sinks are loaded between the two real
// sources, so the expected list shows that both monitors are left out and that the sources keep
// their load order.
TEST(VoicePermissionTest, ListsTheCaptureSourcesWithoutTheSinksMonitors) {
    if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed";
    PrivatePulse pulse(u"load-module module-null-sink sink_name=speaker\n"
                       "load-module module-null-source source_name=desk description=Desk\n"
                       "load-module module-null-sink sink_name=headphones\n"
                       "load-module module-null-source source_name=headset "
                       "description=Headset\n"
                       "load-module module-native-protocol-unix auth-anonymous=1\n"_s);
    if (!spinUntil([&] { return QFile::exists(pulse.path(u"pulse/native"_s)); }, 10s))
        GTEST_SKIP() << "the private PulseAudio server did not start";
    QFile cookie(pulse.path(u"client-cookie"_s));
    cookie.open(QIODevice::WriteOnly);
    cookie.write(QByteArray(256, 'w'));
    cookie.close();
    {
        const ClientEnvironment client("unix:" + pulse.path(u"pulse/native"_s).toUtf8(),
                                       cookie.fileName().toUtf8());
        EXPECT_EQ(listSources(),
                  (std::vector<VoicePermission::Source>{{"desk", "Desk"}, {"headset", "Headset"}}));
    }
    // The block above has ended, so the first environment is already restored. The private server
    // still runs, but the client is now pointed at a socket that does not exist.
    const ClientEnvironment gone("unix:/nonexistent/wrenfal/native", cookie.fileName().toUtf8());
    EXPECT_EQ(listSources(), std::vector<VoicePermission::Source>{}) << "no server lists nothing";
}

} // namespace
} // namespace wrenfal::testing
