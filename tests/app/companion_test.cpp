/*
 * Checks the pieces that let the app run its own local service and stay a single instance.
 * LocalCompanion is run with the real program and with ones that fail, and its listener records
 * each address and each loss in order, so the tests read restarts from that sequence.
 * SingleInstance is claimed several times within one process, where a refused claim reaches the
 * holder through the event loop. The last test runs the built application as a child process and
 * judges it by its requests, its output and the files it leaves.
 */
#include "app/local_companion.h"
#include "app/single_instance.h"
#include "store_fixture.h"
#include "test_service.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wrenfal::testing {
namespace {

using namespace Qt::StringLiterals;

const QString peerMain = QStringLiteral(WRENFAL_SOURCE_PEER "/src/main.js");

bool nodeModulesInstalled() {
    return QFileInfo::exists(QStringLiteral(WRENFAL_SOURCE_PEER "/node_modules/@roamhq/wrtc/package.json"));
}

// The test for a positive pid is needed because kill with 0 addresses the caller's own process
// group and would succeed. A companion that is not running reports 0.
bool alive(qint64 pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// What the companion reported, in order: addresses, and absent for each time it stopped answering.
struct Heard {
    std::vector<std::optional<QString>> addresses;
    // The returned function holds a pointer to this object, so it must outlive the companion that
    // calls it. The tests declare it first for that reason.
    std::function<void(std::optional<QString>)> listener() {
        return [this](std::optional<QString> address) {
            addresses.push_back(std::move(address));
        };
    }
};

// Spinning keeps the event loop running, without which the reply could never finish. With no HTTP
// answer the attribute is empty and the result is 0.
int statusOf(QNetworkAccessManager& network, const QString& base) {
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(base + u"/status"_s)));
    spinUntil([&] { return reply->isFinished(); });
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}

TEST(LocalCompanion, AnswersOnAFreeLoopbackPortIsStartedAgainWhenItDiesAndEndsWithItsOwner) {
    if (!nodeModulesInstalled())
        GTEST_SKIP() << "the companion's npm packages are not installed (scripts/deps.sh)";
    const std::optional<CompanionLaunch> launch = findCompanion(QStringLiteral(WRENFAL_BUILD_APP_DIR));
    ASSERT_TRUE(launch.has_value()) << "a binary in the build folder finds the source tree's companion";
    // The script's path is compared in canonical form, since the source folder may be reached
    // through a link or a relative path.
    EXPECT_EQ(launch->arguments,
              (QStringList{QFileInfo(peerMain).canonicalFilePath(), u"--exit-with-stdin"_s}));

    QNetworkAccessManager network;
    Heard heard;
    qint64 first = 0;
    {
        // The short first retry keeps the restart below from holding up the test.
        LocalCompanion companion(*launch, network, heard.listener(), {.firstRetryMs = 50});
        companion.start();
        EXPECT_TRUE(companion.address().startsWith(u"http://127.0.0.1:"_s)) << "known before it answers";
        ASSERT_TRUE(spinUntil([&] { return heard.addresses.size() == 1; }, std::chrono::seconds(30)));
        ASSERT_TRUE(heard.addresses[0].has_value());
        EXPECT_EQ(*heard.addresses[0], companion.address()) << "it listens where it was told";
        EXPECT_TRUE(heard.addresses[0]->startsWith(u"http://127.0.0.1:"_s))
            << heard.addresses[0]->toStdString();
        EXPECT_EQ(statusOf(network, *heard.addresses[0]), 200);
        companion.start(); // running: nothing more
        EXPECT_EQ(companion.starts(), 1);

        // Killed from outside: it stops answering, and a new one answers.
        first = companion.processId();
        // This must hold before the kill below: a pid of 0 would send SIGKILL to the test's own
        // process group.
        ASSERT_TRUE(alive(first));
        ::kill(static_cast<pid_t>(first), SIGKILL);
        // Three entries are one whole cycle: the first address, an absent one for the loss, and
        // the address of the replacement.
        ASSERT_TRUE(spinUntil([&] { return heard.addresses.size() == 3; }, std::chrono::seconds(30)));
        EXPECT_EQ(heard.addresses[1], std::nullopt);
        ASSERT_TRUE(heard.addresses[2].has_value());
        EXPECT_EQ(*heard.addresses[2], companion.address());
        EXPECT_EQ(statusOf(network, *heard.addresses[2]), 200);
        EXPECT_EQ(companion.starts(), 2);
        EXPECT_FALSE(companion.gaveUp());
        // The variable now holds the replacement's pid, so the check after the scope is about the
        // process the owner left running.
        first = companion.processId();
        ASSERT_TRUE(alive(first));
    }
    // Its owner gone, so is it (reaped by the owner's wait).
    EXPECT_FALSE(alive(first));
}

TEST(LocalCompanion, GivesUpAfterAFewRestartsAndStartsAfreshWhenAsked_WithFailingProgram) {
    QNetworkAccessManager network;
    Heard heard;
    // A program that exits at once, as a broken installation would.
    LocalCompanion companion({u"/bin/false"_s, {}}, network, heard.listener(),
                             {.firstRetryMs = 10, .maxRestarts = 3});
    companion.start();
    ASSERT_TRUE(spinUntil([&] { return companion.gaveUp(); }, std::chrono::seconds(20)));
    // With maxRestarts at 3 the first start is not counted as a restart, which gives 1 + 3 = 4
    // starts.
    EXPECT_EQ(companion.starts(), 4) << "the first start and three more";
    EXPECT_EQ(heard.addresses, std::vector<std::optional<QString>>(4, std::nullopt))
        << "each failed start is heard";
    EXPECT_EQ(companion.processId(), 0);

    // Asking again clears the giving up and allows a full new round. The count of starts carries
    // on, so it goes from 4 to 8.
    companion.start();
    EXPECT_FALSE(companion.gaveUp());
    ASSERT_TRUE(spinUntil([&] { return companion.gaveUp(); }, std::chrono::seconds(20)));
    EXPECT_EQ(companion.starts(), 8);

    // A program that is not there gives up the same way.
    LocalCompanion missing({u"/nonexistent/node"_s, {}}, network, heard.listener(),
                           {.firstRetryMs = 10, .maxRestarts = 1});
    missing.start();
    ASSERT_TRUE(spinUntil([&] { return missing.gaveUp(); }, std::chrono::seconds(20)));
    // One start and one restart make 2, although no process ever came into being: a failed launch
    // uses up an attempt as an exit does.
    EXPECT_EQ(missing.starts(), 2);
}

TEST(FindCompanion, AnInstalledBinaryUsesTheCompanionBesideIt) {
    QTemporaryDir prefix;
    ASSERT_TRUE(QDir().mkpath(prefix.filePath(u"bin"_s)));
    const QString bin = prefix.filePath(u"bin"_s);
    EXPECT_EQ(findCompanion(bin), std::nullopt) << "nothing installed beside it, and not the build folder";

    ASSERT_TRUE(QDir().mkpath(prefix.filePath(u"lib/wrenfal/peer/src"_s)));
    QFile main(prefix.filePath(u"lib/wrenfal/peer/src/main.js"_s));
    // An empty file is enough, because the search only looks for the script and nothing here runs
    // it.
    ASSERT_TRUE(main.open(QIODevice::WriteOnly));
    main.close();
    const std::optional<CompanionLaunch> launch = findCompanion(bin);
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->arguments.value(0), QFileInfo(main.fileName()).canonicalFilePath());
}

TEST(SingleInstance, ASecondClaimOnTheSameFolderRaisesTheFirstAndGetsNothing) {
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.filePath(u"data/Wrenfal"_s)));
    const std::filesystem::path folder = home.filePath(u"data/Wrenfal"_s).toStdString();
    // The callback refers to this counter, so it is declared before the claim that keeps the
    // callback.
    int raised = 0;
    std::unique_ptr<SingleInstance> first = SingleInstance::claim(folder, [&] { ++raised; });
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(QFileInfo(home.filePath(u"data/Wrenfal/wrenfal.lock"_s)).isFile());

    EXPECT_EQ(SingleInstance::claim(folder, [] {}), nullptr);
    // The refusal returns at once, but the first holder hears of it only when the event loop runs.
    ASSERT_TRUE(spinUntil([&] { return raised == 1; }));

    // Another folder is another library.
    QTemporaryDir other;
    // The claim is a temporary and is released at the end of the statement.
    EXPECT_NE(SingleInstance::claim(other.filePath(u"Wrenfal"_s).toStdString(), [] {}), nullptr);

    // Once the first has gone, the folder can be claimed again.
    first.reset();
    // The reset above must come first, as a claim lasts as long as its object. The counter staying
    // at 1 shows that this claim disturbed nobody.
    EXPECT_NE(SingleInstance::claim(folder, [] {}), nullptr);
    EXPECT_EQ(raised, 1);
}

TEST(SingleInstance, AMissingFolderIsNotMadeAndTheSocketStillGuardsIt) {
    QTemporaryDir home;
    // A first start, or a drive that is not plugged in: the folder is not there.
    const std::filesystem::path folder = home.filePath(u"media/Wrenfal"_s).toStdString();
    int raised = 0;
    std::unique_ptr<SingleInstance> first = SingleInstance::claim(folder, [&] { ++raised; });
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(QFileInfo::exists(home.filePath(u"media"_s))) << "nothing made";

    EXPECT_EQ(SingleInstance::claim(folder, [] {}), nullptr);
    ASSERT_TRUE(spinUntil([&] { return raised == 1; }));

    // The folder made meanwhile (onboarding) changes nothing: the first still answers.
    ASSERT_TRUE(QDir().mkpath(home.filePath(u"media/Wrenfal"_s)));
    // The first claim was made when there was no folder to hold a lock file, so a lock alone would
    // let this one through. The socket is what refuses it.
    EXPECT_EQ(SingleInstance::claim(folder, [] {}), nullptr);
    ASSERT_TRUE(spinUntil([&] { return raised == 2; }));
}

TEST(SingleInstance, ALockLeftByAProcessThatIsGoneIsTakenOver) {
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.filePath(u"Wrenfal"_s)));
    // The pid of a process that has ended, in the lock file's own form.
    const pid_t gone = ::fork();
    // The child leaves with _exit so that it does not run the exit handlers and static destructors
    // it shares with the test process.
    if (gone == 0)
        ::_exit(0);
    // A failed fork gives -1, which must not reach waitpid, where it means any child. The wait
    // then reaps the child, since an unreaped one would still look alive.
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    QFile lock(home.filePath(u"Wrenfal/wrenfal.lock"_s));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // The host name has to be this machine's, because a pid can only be checked on the host it
    // belongs to.
    lock.write(QByteArray::number(gone) + "\nwrenfal\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();

    int raised = 0;
    const std::unique_ptr<SingleInstance> taken =
        SingleInstance::claim(home.filePath(u"Wrenfal"_s).toStdString(), [&] { ++raised; });
    EXPECT_NE(taken, nullptr);
    // Nobody was there to be raised, and taking over a stale lock must not call the new holder's
    // own callback.
    EXPECT_EQ(raised, 0);
}

TEST(AppBinary, TheServerOptionNamesTheServiceForOneRunAndStartsNoCompanion) {
    QTemporaryDir home;
    TestService service;
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"WRENFAL_SERVER_URL"_s, u"http://127.0.0.1:9"_s); // the option stands above it
    app.setProcessEnvironment(environment);
    // Both output streams end up in one, so the search for the companion's message below covers
    // either.
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(WRENFAL_BUILD_APP_DIR "/wrenfal"), {u"--server"_s, service.baseURL()});
    ASSERT_TRUE(app.waitForStarted());
    // A failure here does not end the test, so the child is still told to stop below.
    EXPECT_TRUE(spinUntil([&] { return service.statusRequests >= 1; }, std::chrono::seconds(30)))
        << app.readAll().toStdString();
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(10000));
    // Read only after the process has ended, so that the log is complete before the message is
    // said to be absent.
    const QString log = QString::fromUtf8(app.readAll());
    EXPECT_FALSE(log.contains(u"local companion"_s)) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.filePath(u"config/org.wrenfal.Wrenfal.ini"_s)))
        << "nothing is stored";
}

} // namespace
} // namespace wrenfal::testing
