#include "sample_library.h"
#include "service/call_packet.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

namespace wrenfal {
namespace {

using namespace Qt::StringLiterals;

struct ToolRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(WRENFAL_LIBRARY_TOOL), arguments);
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QString pathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

class PackToolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing::writeSampleCalls(library)); }

    testing::TestFolder folder;
    WrenfalLibrary library{folder.path()};
};

TEST_F(PackToolTest, WritesTheSamePacketsAsTheApp) {
    ASSERT_TRUE(library.saveName("Ada").ok());
    const CallPacket packet = CallPacket::make(library, "b_2").value();
    const QString sdp = u"v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n"_s;

    const ToolRun review =
        runTool({u"pack"_s, u"review"_s, u"b_2"_s, u"--folder"_s, pathText(folder.path())});
    EXPECT_EQ(review.status, 0) << review.err.toStdString();
    EXPECT_EQ(review.out, CallPacket::Review::from(CallPacket(packet)).packed().value());

    const QByteArray opening = CallPacket::Opening::from(packet, sdp.toStdString(), "marin").packed().value();
    for (const QStringList& options : {QStringList{u"--sdp"_s, sdp, u"--voice"_s, u"marin"_s},
                                       QStringList{u"--voice=marin"_s, u"--sdp="_s + sdp}}) {
        const ToolRun run = runTool(
            QStringList{u"--folder"_s, pathText(folder.path()), u"pack"_s, u"opening"_s, u"b_2"_s} + options);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, opening);
    }
}

TEST_F(PackToolTest, RefusesWithOneLineAndStatus2) {
    const QString lib = pathText(folder.path());
    const QStringList noName[] = {{u"pack"_s, u"review"_s, u"b_2"_s, u"--folder"_s, lib}};
    for (const QStringList& arguments : noName) {
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains("no name")) << run.err.toStdString();
    }

    ASSERT_TRUE(library.saveName("Ada").ok());
    const QStringList refused[] = {
        {u"pack"_s, u"review"_s, u"zz"_s},
        {u"pack"_s, u"opening"_s, u"zz"_s, u"--sdp"_s, u"x"_s, u"--voice"_s, u"v"_s},
        {u"pack"_s},
        {u"pack"_s, u"answer"_s, u"b_2"_s},
        {u"pack"_s, u"review"_s},
        {u"pack"_s, u"review"_s, u"b_2"_s, u"extra"_s},
        {u"pack"_s, u"opening"_s, u"b_2"_s, u"--sdp"_s, u"x"_s},
        {u"pack"_s, u"opening"_s, u"b_2"_s, u"--voice"_s, u"v"_s, u"--sdp"_s},
        {u"pack"_s, u"opening"_s, u"b_2"_s, u"--sdp"_s, u"x"_s, u"--sdp"_s, u"y"_s, u"--voice"_s, u"v"_s},
        {u"pack"_s, u"opening"_s, u"b_2"_s, u"--sdp"_s, u"x"_s, u"--voice"_s, u"v"_s, u"--loud"_s},
    };
    for (const QStringList& arguments : refused) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const ToolRun run = runTool(QStringList{u"--folder"_s, lib} + arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }
    EXPECT_TRUE(runTool({u"--folder"_s, lib, u"pack"_s, u"review"_s, u"zz"_s})
                    .err.contains("no conversation \"zz\""));
}

} // namespace
} // namespace wrenfal
